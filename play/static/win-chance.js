// Written by tools/fit-win-chance: the win chance of a value (the engine's, from the side it
// names) is 1 / (1 + exp(-value / scale)), fitted to 2476 moves of 200 referee games.
(function (root) {
  const curve = { scale: 803, moves: 2476, games: 200 };
  if (typeof module === "object" && module.exports) module.exports = curve;
  else root.LumoWinChance = curve;
})(typeof self !== "undefined" ? self : this);

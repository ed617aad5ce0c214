// Written by tools/fit-win-chance: the win chance of a value (the engine's, from the side it
// names) is 1 / (1 + exp(-value / scale)), fitted to 4325 moves of 240 referee games.
(function (root) {
  const curve = { scale: 526, moves: 4325, games: 240 };
  if (typeof module === "object" && module.exports) module.exports = curve;
  else root.LumoWinChance = curve;
})(typeof self !== "undefined" ? self : this);

// Written by tools/fit-win-chance: the win chance of a value (the engine's, from the side it
// names) is 1 / (1 + exp(-value / scale)), fitted to 6358 moves of 304 referee games.
(function (root) {
  const curve = { scale: 558, moves: 6358, games: 304 };
  if (typeof module === "object" && module.exports) module.exports = curve;
  else root.LumoWinChance = curve;
})(typeof self !== "undefined" ? self : this);

// The rules the board judges by, as the manager's `INFO rule` numbers them: freestyle (five or
// more wins), standard (exactly five, for both colours) and renju (White wins with five or more,
// Black only with exactly five and never on a forbidden point). Main functions: winningLine()
// judges a placed stone, forbiddenReason() one point for Black, forbiddenPoints() all of them.
// Boards are indexed [x][y] and hold 0 (empty), 1 (black) or 2 (white). The same judge as the
// Python tools'; tests/positions/forbidden.txt checks both. Runs in the page and under Node.
(function (root, factory) {
  const api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.LumoRules = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  const FREESTYLE = 0, STANDARD = 1, RENJU = 4;
  const RULE_NAMES = { [FREESTYLE]: "freestyle", [STANDARD]: "standard", [RENJU]: "renju" };
  const BLACK = 1, WHITE = 2;
  const DIRECTIONS = [[1, 0], [0, 1], [1, 1], [1, -1]];

  // The rule for a name or number as people and board programs write it, or null.
  function ruleByName(text) {
    text = String(text).trim().toLowerCase();
    const aliases = { gomoku: FREESTYLE, free: FREESTYLE, "exact five": STANDARD };
    for (const [rule, name] of Object.entries(RULE_NAMES)) {
      aliases[name] = aliases[rule] = Number(rule);
    }
    return Object.prototype.hasOwnProperty.call(aliases, text) ? aliases[text] : null;
  }

  function onBoard(size, x, y) {
    return x >= 0 && x < size && y >= 0 && y < size;
  }

  // The unbroken run of colour through (x, y) along (dx, dy) as [cells back, cells forward];
  // (x, y) itself counts as colour's whatever it holds.
  function runThrough(board, size, x, y, dx, dy, colour) {
    const reach = [];
    for (const sign of [-1, 1]) {
      let count = 0, cx = x + sign * dx, cy = y + sign * dy;
      while (onBoard(size, cx, cy) && board[cx][cy] === colour) {
        count++;
        cx += sign * dx;
        cy += sign * dy;
      }
      reach.push(count);
    }
    return reach;
  }

  function runLength(board, size, x, y, dx, dy, colour) {
    const [back, forward] = runThrough(board, size, x, y, dx, dy, colour);
    return back + 1 + forward;
  }

  function winsWith(length, colour, rule) {
    if (rule === FREESTYLE || (rule === RENJU && colour === WHITE)) return length >= 5;
    return length === 5;
  }

  // The cells of the longest line through the stone on (x, y) that wins for its colour under
  // the rule, as [x, y] pairs in board order, or [] when none does.
  function winningLine(board, size, x, y, rule) {
    const colour = board[x][y];
    let best = [];
    if (!colour) return best;
    for (const [dx, dy] of DIRECTIONS) {
      const [back, forward] = runThrough(board, size, x, y, dx, dy, colour);
      const length = back + 1 + forward;
      if (winsWith(length, colour, rule || FREESTYLE) && length > best.length) {
        best = [];
        for (let i = -back; i <= forward; i++) best.push([x + i * dx, y + i * dy]);
        best.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
      }
    }
    return best;
  }

  // The cells of a run of six or more through the stone on (x, y), in board order, or []:
  // under standard (and for Black under renju) such a run is no win.
  function overline(board, size, x, y) {
    const colour = board[x][y];
    if (!colour) return [];
    for (const [dx, dy] of DIRECTIONS) {
      const [back, forward] = runThrough(board, size, x, y, dx, dy, colour);
      if (back + 1 + forward < 6) continue;
      const cells = [];
      for (let i = -back; i <= forward; i++) cells.push([x + i * dx, y + i * dy]);
      return cells.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
    }
    return [];
  }

  // -- renju's forbidden points for Black

  // Why Black may not play the empty point (x, y) under renju: "overline", "double four" or
  // "double three", the first that applies; null when it may. A stone that makes exactly five
  // is always allowed. The board is borrowed during the call and left as it was.
  function forbiddenReason(board, size, x, y) {
    board[x][y] = BLACK;
    try {
      const lengths = DIRECTIONS.map(([dx, dy]) => runLength(board, size, x, y, dx, dy, BLACK));
      if (lengths.includes(5)) return null;
      if (Math.max(...lengths) > 5) return "overline";
      let fours = 0;
      for (const [dx, dy] of DIRECTIONS) fours += foursAlong(board, size, x, y, dx, dy);
      if (fours >= 2) return "double four";
      let threes = 0;
      for (const [dx, dy] of DIRECTIONS) {
        threes += isThree(board, size, x, y, dx, dy) ? 1 : 0;
        if (threes >= 2) return "double three";
      }
      return null;
    } finally {
      board[x][y] = 0;
    }
  }

  function makesExactFive(board, size, x, y) {
    return DIRECTIONS.some(([dx, dy]) => runLength(board, size, x, y, dx, dy, BLACK) === 5);
  }

  // How many fours the black stone on (x, y) is part of along one line: groups of four stones
  // with it that one more stone turns into exactly five. An open four is one four with two such
  // points; X.XXX.X is two fours in one line.
  function foursAlong(board, size, x, y, dx, dy) {
    const fours = new Set();
    for (let step = -4; step <= 4; step++) {
      const qx = x + step * dx, qy = y + step * dy;
      if (step === 0 || !onBoard(size, qx, qy) || board[qx][qy]) continue;
      board[qx][qy] = BLACK;
      const [back, forward] = runThrough(board, size, x, y, dx, dy, BLACK);
      board[qx][qy] = 0;
      if (back + 1 + forward === 5 && -back <= step && step <= forward) {
        const group = [];
        for (let i = -back; i <= forward; i++) if (i !== step) group.push(i);
        fours.add(group.join(","));
      }
    }
    return fours.size;
  }

  // Whether the black stone on (x, y) is part of a three along this line: one more stone makes
  // an open four with it, and that stone is neither forbidden nor a five of its own.
  function isThree(board, size, x, y, dx, dy) {
    for (let step = -3; step <= 3; step++) {
      const qx = x + step * dx, qy = y + step * dy;
      if (step === 0 || !onBoard(size, qx, qy) || board[qx][qy]) continue;
      board[qx][qy] = BLACK;
      const open4 = isOpenFour(board, size, x, y, dx, dy, step);
      const five = open4 && makesExactFive(board, size, qx, qy);
      board[qx][qy] = 0;
      // The definition is recursive: the stone that would open the four must itself be legal.
      if (open4 && !five && forbiddenReason(board, size, qx, qy) === null) return true;
    }
    return false;
  }

  // Whether the run through (x, y) is four stones that include the one `step` away, with an
  // empty point at each end where a stone makes exactly five (not six).
  function isOpenFour(board, size, x, y, dx, dy, step) {
    const [back, forward] = runThrough(board, size, x, y, dx, dy, BLACK);
    if (back + 1 + forward !== 4 || step < -back || step > forward) return false;
    for (const end of [-back - 1, forward + 1]) {
      const ex = x + end * dx, ey = y + end * dy;
      if (!onBoard(size, ex, ey) || board[ex][ey]) return false;
      const sign = end > 0 ? 1 : -1;
      const bx = ex + sign * dx, by = ey + sign * dy;
      if (onBoard(size, bx, by) && board[bx][by] === BLACK) return false;
    }
    return true;
  }

  // Every point Black may not play under renju, as [x, y, reason] in board order.
  function forbiddenPoints(board, size) {
    const points = [];
    for (let x = 0; x < size; x++) {
      for (let y = 0; y < size; y++) {
        if (board[x][y] || blackStonesInReach(board, size, x, y) < 2) continue;
        const reason = forbiddenReason(board, size, x, y);
        if (reason) points.push([x, y, reason]);
      }
    }
    return points;
  }

  // Black stones up to four points away along the point's lines: a forbidden shape needs at
  // least two of them.
  function blackStonesInReach(board, size, x, y) {
    let count = 0;
    for (const [dx, dy] of DIRECTIONS) {
      for (const step of [-4, -3, -2, -1, 1, 2, 3, 4]) {
        const cx = x + step * dx, cy = y + step * dy;
        if (onBoard(size, cx, cy) && board[cx][cy] === BLACK) count++;
      }
    }
    return count;
  }

  // The verdict on colour playing the empty point (x, y): "five" when it wins, a forbidden
  // shape's name when Black may not play it, "" otherwise. The board is left as it was.
  function judgeMove(board, size, x, y, colour, rule) {
    if (rule === RENJU && colour === BLACK) {
      const reason = forbiddenReason(board, size, x, y);
      if (reason) return reason;
    }
    board[x][y] = colour;
    const five = winningLine(board, size, x, y, rule);
    board[x][y] = 0;
    return five.length ? "five" : "";
  }

  return {
    FREESTYLE, STANDARD, RENJU, RULE_NAMES, BLACK, WHITE,
    ruleByName, winningLine, overline, forbiddenReason, forbiddenPoints, judgeMove,
  };
});

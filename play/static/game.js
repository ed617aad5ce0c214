// One game of a person against an engine kept in the page, refereed as the board server does:
// the board and its moves, the verdict under the rule, Black's forbidden points, undo, the
// engine's lines as the panel shows them, its values and comments (forced moves and proven
// results named as such), SGF, and state(): the same object the server sends.
// Driving the engine is local-engine.js's business. Runs in the page and under Node.
(function (root, factory) {
  const node = typeof module === "object" && module.exports;
  const api = node
    ? factory(require("./rules.js"), require("./sgf.js"), require("./win-chance.js"))
    : factory(root.LumoRules, root.LumoSgf, root.LumoWinChance);
  if (node) module.exports = api;
  else root.LumoGame = api;
})(typeof self !== "undefined" ? self : this, function (rules, sgf, curve) {
  "use strict";

  const MIN_SIZE = 5, MAX_SIZE = 20;
  const MIN_TURN_MS = 100, MAX_TURN_MS = 60000;
  const MAX_LINES = 600;
  const WIN_VALUE = 10000000;
  const LETTERS = "ABCDEFGHIJKLMNOPQRST";

  // GBK pairs in engine messages, seen through latin-1, and what the page shows for them.
  const GBK_SYMBOLS = {
    "\xa1\xef": "★", "\xa1\xf8": "▲", "\xa1\xf0": "○", "\xa1\xf1": "●",
  };
  const LEVEL_LINE = new RegExp("^level (\\d+), value (-?\\d+), \\((-?\\d+) ?,(-?\\d+)\\), " +
    "speed (-?\\d+) k, cost (-?\\d+) ms$");
  const SUMMARY_LINE = new RegExp("^○● level (\\d+)\\((\\d+)\\) value (-?\\d+) " +
    "\\((-?\\d+),(-?\\d+)\\) speed (-?\\d+) k \\((-?\\d+)\\) ●○$");
  const BOARD_LINE = /^[.xo*]{5,20}$/;
  // One of the N best root moves of a multi-line analysis (INFO multipv N), its pv stripped.
  const MULTIPV_LINE = new RegExp("^multipv (\\d+)/(\\d+) level (\\d+), value (-?\\d+), " +
    "\\((-?\\d+) ?,(-?\\d+)\\),?$");
  const PV_TAIL = /^(.*?)\s*\bpv((?:\s+-?\d+,-?\d+)+)$/;

  // Board-program notation: column letters from the left, rows counted from the bottom.
  function cellName(size, x, y) {
    return x >= 0 && x < size && y >= 0 && y < size ? LETTERS[x] + (size - y) : `${x},${y}`;
  }

  // The chance that the side whose value it is wins, 0 to 1, by the curve tools/fit-win-chance
  // fitted to the referee's games (win-chance.js); a proven result is 0 or 1.
  function winChance(value) {
    if (value >= WIN_VALUE) return 1;
    if (value <= -WIN_VALUE) return 0;
    return 1 / (1 + Math.exp(-Math.max(-50, Math.min(50, value / curve.scale))));
  }

  // A chance in whole percent, 1 to 99 short of a proof: a search's value is no certainty.
  function percent(chance, proven) {
    const shown = Math.round(100 * chance);
    return proven ? shown : Math.max(1, Math.min(99, shown));
  }

  // A multi-line analysis's candidate as the page keeps it, its value from the side to move's
  // view (colour): {rank, move, value, colour, outcome, depth, pv}.
  function candidateOf(shown, colour) {
    const { value } = shown;
    const outcome = value >= WIN_VALUE ? "win" : value <= -WIN_VALUE ? "loss" : "value";
    return { rank: shown.rank, move: shown.move, value, colour, outcome, depth: shown.depth,
      pv: shown.pv || [shown.move] };
  }

  function valueText(value) {
    if (value >= WIN_VALUE) return "win";
    if (value <= -WIN_VALUE) return "loss";
    return value ? (value > 0 ? "+" : "") + value : "0";
  }

  const colourName = (colour) => (colour === rules.BLACK ? "Black" : "White");

  // What an engine's move was worth, from the mover's view: {value (null when unknown),
  // outcome ("value", "forced", "five", "win", "loss"), inMoves (the mover's own moves to the
  // end, null when unknown), depth}. summary and level: the turn's summary line and last level
  // line as describeLine gives them, or null. Null when the engine said nothing of its value.
  function judgeTurn(summary, level, madeFive) {
    if (madeFive) return { value: WIN_VALUE, outcome: "five", inMoves: 1, depth: 0 };
    const shown = summary || level;
    if (!shown) return null;
    const { value, depth } = shown;
    const outcome = value >= WIN_VALUE ? "win" : value <= -WIN_VALUE ? "loss" : "value";
    let inMoves = null;
    // Proven by the threat search at this many plies, the mover's moves among them.
    if (outcome === "win" && summary && depth === 0 && summary.threat > 0) {
      inMoves = Math.floor((summary.threat + 1) / 2);
    }
    if (outcome === "value" && summary && depth === 0 && summary.nodes === 0) {
      // No level finished and nothing searched: the move was the only one to consider.
      return { value: null, outcome: "forced", inMoves: null, depth: 0 };
    }
    return { value, outcome, inMoves, depth };
  }

  // The words for a judged move of colour's: "value +35 for White", "forced", "Black makes
  // five", "White wins in 3", "Black loses".
  function worthText(judged, colour) {
    const side = colourName(colour);
    const { outcome, inMoves } = judged;
    if (outcome === "value") return `value ${valueText(judged.value)} for ${side}`;
    if (outcome === "win" || outcome === "loss") {
      const verb = outcome === "win" ? "wins" : "loses";
      const known = inMoves !== null && inMoves !== undefined;
      return `${side} ${known ? `${verb} in ${inMoves}` : verb}`;
    }
    if (outcome === "five") return `${side} makes five`;
    return outcome;
  }

  // An engine line whose bytes arrived as latin-1 characters, with the known GBK symbols mapped;
  // other high bytes are read as UTF-8 or GBK when they make sense there.
  function decodeText(text) {
    let rest = text;
    for (const pair of Object.keys(GBK_SYMBOLS)) rest = rest.split(pair).join("");
    if (/[\x80-\xff]/.test(rest) && !/[^\x00-\xff]/.test(text)) {
      const bytes = Uint8Array.from(text, (c) => c.charCodeAt(0));
      for (const codec of ["utf-8", "gbk"]) {
        try {
          return new TextDecoder(codec, { fatal: true }).decode(bytes);
        } catch (error) {
          // not this codec (or none known here): the next, else shown as it came
        }
      }
    }
    for (const [pair, symbol] of Object.entries(GBK_SYMBOLS)) text = text.split(pair).join(symbol);
    return text;
  }

  // What the page shows for one engine line: kind, words and the numbers it carries. A line
  // that ends in "pv x,y x,y ..." carries the engine's principal variation as pv.
  function describeLine(line, size) {
    if (line.startsWith("ERROR")) return { kind: "error", text: decodeText(line) };
    if (!line.startsWith("MESSAGE")) return { kind: "other", text: decodeText(line) };
    let text = decodeText(line.slice(7).trim());
    let pv = null;
    const tail = PV_TAIL.exec(text);
    if (tail) {
      text = tail[1];
      pv = tail[2].trim().split(/\s+/).map((point) => point.split(",").map(Number));
      if (!text) {
        const names = pv.map(([x, y]) => cellName(size, x, y));
        return { kind: "pv", pv, text: "Line: " + names.join(" ") };
      }
    }
    const shown = describeText(text, size);
    if (pv && ["level", "summary", "multipv"].includes(shown.kind)) shown.pv = pv;
    return shown;
  }

  function describeText(text, size) {
    const words = text.split(/\s+/);
    const limit = words.length === 3 && words[0] === "time" && words[1] === "limit";
    if (limit && /^-?\d+$/.test(words[2])) {
      return { kind: "limit", text: `Time limit ${words[2]} ms`, ms: Number(words[2]) };
    }
    let match = MULTIPV_LINE.exec(text);
    if (match) {
      const [rank, count, level, value, x, y] = match.slice(1).map(Number);
      return { kind: "multipv", rank, count, depth: level, value, move: [x, y],
        text: `Line ${rank} of ${count}, level ${level}: value ${valueText(value)}, ` +
          `${cellName(size, x, y)} (${x},${y})` };
    }
    match = LEVEL_LINE.exec(text);
    if (match) {
      const [level, value, x, y, speed, cost] = match.slice(1).map(Number);
      return {
        kind: "level", value, move: [x, y], depth: level, speed, ms: cost,
        text: `Level ${level}: value ${valueText(value)}, ${cellName(size, x, y)} (${x},${y}), ` +
          `${speed} kn/s, ${cost} ms`,
      };
    }
    match = SUMMARY_LINE.exec(text);
    if (match) {
      const [level, threat, value, x, y, speed, nodes] = match.slice(1).map(Number);
      return {
        kind: "summary", value, move: [x, y], depth: level, threat, speed, nodes,
        text: `Plays ${cellName(size, x, y)} (${x},${y}): value ${valueText(value)}, ` +
          `depth ${level}, threat depth ${threat}, ${speed} k nodes/s, ${nodes} nodes`,
      };
    }
    if (text === "★★★") return { kind: "win", text: "The engine has proven a win" };
    if (text === "▲▲▲") return { kind: "loss", text: "The engine sees a forced loss" };
    match = /^lose point count (\d+)$/.exec(text);
    if (match) {
      return { kind: "lose", text: `Moves proven to lose: ${match[1]}`, count: Number(match[1]) };
    }
    if (BOARD_LINE.test(text)) return { kind: "board", text };
    return { kind: "message", text };
  }

  // Whether the page gets an engine line: not the board printout, nor a count of no lost
  // moves, nor the summary, which goes into the line that reports the move.
  function kept(shown) {
    return !(shown.kind === "board" || shown.kind === "summary" || shown.kind === "multipv" ||
      (shown.kind === "lose" && shown.count === 0));
  }

  function newGameId() {
    const bytes = new Uint8Array(16);
    globalThis.crypto.getRandomValues(bytes);
    return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  }

  // colour 1 is black and moves first; the person plays `human`, the engine the other. Every
  // change goes through touch(), which bumps the version and tells the listener.
  class Game {
    // moves: [x, y] pairs already played (a loaded game); throws an Error naming the first
    // move that cannot be played.
    constructor({ size, human, turnMs, rule = rules.FREESTYLE, moves = [], engineName = "Lumo" }) {
      this.id = newGameId();
      this.size = size;
      this.rule = rule;
      this.human = human;
      this.turnMs = turnMs;
      this.version = 0;
      this.board = Array.from({ length: size }, () => new Array(size).fill(0));
      this.moves = [];
      this.result = null;
      this.engineName = engineName;
      this.status = "stopped"; // stopped, starting, thinking, ready or failed
      this.error = null;
      this.thinkStarted = null; // performance.now() when the engine's turn began
      this.threads = null; // the engine's search threads, when its link knows them
      this.oneThread = null; // why the engine runs one thread, when it is said
      this.lines = []; // {seq, ply, kind, text, source}, and what level lines carry
      this.seq = 0;
      // {ply, value, colour, outcome, inMoves, depth, ms} for each engine move that reported
      this.values = [];
      this.analysis = { status: "stopped", error: null, moves: [], best: null, candidates: [],
        request: 0 };
      this.comments = {}; // ply -> SGF comment for the engine's moves
      this.forbiddenCache = { key: null, points: [] };
      this.onChange = null;
      moves.forEach(([x, y], i) => {
        if (this.result) throw new Error(`move ${i + 1} comes after the game was decided`);
        if (!this.onBoard(x, y) || this.board[x][y]) {
          throw new Error(`move ${i + 1} (${x},${y}) is not a free point`);
        }
        const reason = this.forbiddenAt(x, y);
        if (reason) {
          const name = cellName(size, x, y);
          throw new Error(`move ${i + 1} (${name}) is forbidden for black in renju: ${reason}`);
        }
        this.place(x, y);
      });
    }

    // -- the judge

    onBoard(x, y) {
      return x >= 0 && x < this.size && y >= 0 && y < this.size;
    }

    colourToMove() {
      return this.moves.length % 2 === 0 ? 1 : 2;
    }

    // The forbidden shape the empty point (x, y) makes for the colour to move, or null.
    forbiddenAt(x, y) {
      if (this.rule !== rules.RENJU || this.colourToMove() !== rules.BLACK) return null;
      return rules.forbiddenReason(this.board, this.size, x, y);
    }

    // Black's forbidden points while Black is to move in a renju game going on.
    forbiddenNow() {
      const blackToMove = this.colourToMove() === rules.BLACK;
      if (this.rule !== rules.RENJU || this.result || !blackToMove) return [];
      const key = this.moves.join(";");
      if (this.forbiddenCache.key !== key) {
        this.forbiddenCache = { key, points: rules.forbiddenPoints(this.board, this.size) };
      }
      return this.forbiddenCache.points;
    }

    place(x, y) {
      const colour = this.colourToMove();
      this.board[x][y] = colour;
      this.moves.push([x, y]);
      const five = rules.winningLine(this.board, this.size, x, y, this.rule);
      if (five.length) this.result = { winner: colour, reason: "five", five };
      else if (this.moves.length === this.size * this.size) {
        this.result = { winner: 0, reason: "full board", five: [] };
      }
    }

    unplace() {
      const [x, y] = this.moves.pop();
      this.board[x][y] = 0;
      this.result = null;
      this.values = this.values.filter((v) => v.ply <= this.moves.length);
      delete this.comments[this.moves.length + 1];
      return [x, y];
    }

    // Why the person may not play (x, y) now, or null.
    refusal(x, y) {
      if (this.result) return "the game is over";
      if (this.colourToMove() !== this.human) return "it is the engine's turn";
      if (this.busy()) return "the engine is still busy";
      if (!this.onBoard(x, y)) return `${x},${y} is off the ${this.size}x${this.size} board`;
      if (this.board[x][y]) return `${cellName(this.size, x, y)} is occupied`;
      const reason = this.forbiddenAt(x, y);
      if (reason) return `${cellName(this.size, x, y)} is forbidden for black: ${reason}`;
      return null;
    }

    // Why the engine's move (x, y) cannot stand, or null. A forbidden point is judged apart.
    engineMoveRefusal(x, y) {
      if (!this.onBoard(x, y)) return `the engine played ${x},${y}, off the board`;
      if (this.board[x][y]) {
        return `the engine played ${cellName(this.size, x, y)} (${x},${y}), an occupied point`;
      }
      return null;
    }

    // The number of moves an undo keeps: up to the person's previous turn, or null when none
    // of the person's moves is on the board.
    undoTarget() {
      for (let i = this.moves.length - 1; i >= 0; i--) if ((i % 2) + 1 === this.human) return i;
      return null;
    }

    busy() {
      return this.status === "thinking" || this.status === "starting";
    }

    // Marks a change and tells the listener.
    touch() {
      this.version++;
      if (this.onChange) this.onChange(this);
    }

    // extra: the source ("opponent" unless said) and what a level line carries.
    note(kind, text, extra) {
      this.seq++;
      const line = { seq: this.seq, ply: this.moves.length, kind, text, source: "opponent" };
      this.lines.push(Object.assign(line, extra));
      if (this.lines.length > MAX_LINES) this.lines.splice(0, this.lines.length - MAX_LINES);
    }

    // The engine's move, with how long it took and what its search found (judgeTurn's
    // summary and level lines).
    engineMove(x, y, ms, summary, level) {
      this.place(x, y);
      const ply = this.moves.length, colour = 3 - this.human;
      const judged = judgeTurn(summary, level, !!(this.result && this.result.winner === colour));
      if (judged) this.values.push({ ply, colour, ms, ...judged });
      const what = judged ? worthText(judged, colour) : null;
      this.comments[ply] = what ? `${ms} ms; ${what}` : `${ms} ms`;
      const name = cellName(this.size, x, y);
      this.note("move", `Move ${ply}: ${name} (${x},${y}) after ${ms} ms${what ? ", " + what : ""}`,
        { move: [x, y], colour, ms, ...(judged || {}) });
    }

    // The engine, as Black, chose a forbidden point: it loses, as under a referee, and the
    // stone is not placed.
    engineForbidden(x, y, reason) {
      this.result = {
        winner: this.human, reason: "forbidden point", forbidden: reason, at: [x, y], five: [],
      };
      const name = cellName(this.size, x, y);
      this.note("failure", `The engine played ${name} (${x},${y}), forbidden for black: ${reason}`);
    }

    // -- what the page sees

    state(now) {
      const thinking = this.busy() && this.thinkStarted !== null;
      return {
        id: this.id, version: this.version, size: this.size, human: this.human,
        rule: this.rule, forbidden: this.forbiddenNow().map((p) => p.slice()),
        turnMs: this.turnMs, moves: this.moves.map((m) => m.slice()),
        toMove: this.colourToMove(),
        result: this.result && { ...this.result, five: this.result.five.map((c) => c.slice()) },
        engine: {
          name: this.engineName, status: this.status, error: this.error,
          elapsedMs: thinking ? Math.round(now - this.thinkStarted) : null,
          threads: this.threads, oneThread: this.oneThread,
        },
        lines: this.lines.slice(), lastSeq: this.seq, values: this.values.map((v) => ({ ...v })),
        comments: { ...this.comments },
        analysis: { ...this.analysis, moves: this.analysis.moves.map((m) => m.slice()) },
      };
    }

    // What a reload needs to take the game up again: the record, not the engine.
    snapshot() {
      const { id, size, human, turnMs, rule, moves, result, engineName } = this;
      const { lines, seq, values, comments } = this;
      return {
        id, size, human, turnMs, rule, moves, result, engineName, lines, seq, values, comments,
      };
    }

    static fromSnapshot(saved) {
      const game = new Game(saved);
      for (const name of ["id", "lines", "seq", "values", "comments"]) {
        if (saved[name] !== undefined) game[name] = saved[name];
      }
      // A resignation or a forbidden point is not in the moves.
      if (!game.result && saved.result) game.result = saved.result;
      return game;
    }

    sgf() {
      const names = { [this.human]: "You", [3 - this.human]: this.engineName };
      let result = "";
      if (this.result) {
        const winner = this.result.winner;
        const suffix = { resignation: "R", "forbidden point": "F" }[this.result.reason] || "";
        result = winner === 0 ? "0" : "BW"[winner - 1] + "+" + suffix;
      }
      const comments = this.moves.map((_, i) => this.comments[i + 1] || "");
      return sgf.writeSgf(this.size, this.moves, names[1], names[2], result, comments,
        { AP: "Lumo board", RU: rules.RULE_NAMES[this.rule] });
    }
  }

  return {
    MIN_SIZE, MAX_SIZE, MIN_TURN_MS, MAX_TURN_MS, WIN_VALUE, MAX_LINES,
    Game, cellName, colourName, valueText, winChance, percent, describeLine, decodeText, kept,
    judgeTurn, worthText, candidateOf,
    rules, sgf,
  };
});

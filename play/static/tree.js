// The move tree the page keeps for a game: every line tried from it, the moves' comments and
// the review's values, the line shown and how far along it the board is. The game's own line
// (what the server or the in-page engine plays) is one path through it. Main functions:
// follow() takes a game's line in, play() starts or follows a variation, remove() and promote()
// edit the variations, judge() weighs a move against the engine's best there and marks() finds
// the moves that threw a win away or lost value. Kept as JSON (toJSON / new MoveTree(saved));
// runs in the page and under Node.
(function (root, factory) {
  const node = typeof module === "object" && module.exports;
  const api = factory(node ? require("./game.js") : root.LumoGame);
  if (node) module.exports = api;
  else root.LumoTree = api;
})(typeof self !== "undefined" ? self : this, function (lumo) {
  "use strict";

  const { WIN_VALUE, sgf, colourName, winChance, percent } = lumo;

  function newNode(move) {
    return { move, comment: "", children: [] };
  }

  function same(a, b) {
    return a[0] === b[0] && a[1] === b[1];
  }

  // A value as a number from the view of the colour to move in the analysed position; null
  // when none is known (a forced move is chosen without a search).
  function score(result) {
    if (!result) return null;
    if (result.outcome === "win" || result.outcome === "five") return WIN_VALUE;
    if (result.outcome === "loss") return -WIN_VALUE;
    if (result.outcome === "forced" || typeof result.value !== "number") return null;
    return Math.max(-WIN_VALUE, Math.min(WIN_VALUE, result.value));
  }

  // A result as the page says it, naming the side: a proven result for the side it is for
  // (result.colour), a value as the win chance of `colour` (1 Black, 2 White), or of the other
  // side when that one is ahead, by the curve fitted to the referee's games.
  function outcomeText(result, colour) {
    const side = colourName;
    const moves = result.inMoves ? ` in ${result.inMoves}` : "";
    switch (result.outcome) {
      case "forced": return "forced move";
      case "five": return `${side(result.colour)} makes five`;
      case "win": return `${side(result.colour)} wins${moves}`;
      case "loss": return `${side(result.colour)} loses${moves}`;
      default: {
        if (typeof result.value !== "number") return "no value";
        const chance = winChance(result.colour === colour ? result.value : -result.value);
        return chance < 0.5 ? `${side(3 - colour)} ${percent(1 - chance)}%` :
          `${side(colour)} ${percent(chance)}%`;
      }
    }
  }

  // The engine's own number behind outcomeText's chance, for a tooltip: "value +301 for Black".
  function rawText(result, colour) {
    if (result.outcome !== "value" || typeof result.value !== "number") {
      return outcomeText(result, colour);
    }
    const value = result.colour === colour ? result.value : -result.value;
    return `value ${value > 0 ? "+" : ""}${value} for ${colourName(colour)}`;
  }

  // A reviewed position's value for `colour`, or null when none is known.
  function valueFor(result, colour) {
    const value = score(result);
    if (value === null) return null;
    return result.colour === colour ? value : -value;
  }

  class MoveTree {
    // saved: what toJSON() gave, or nothing for an empty tree.
    constructor(saved) {
      this.root = (saved && saved.root) || newNode(null);
      this.props = (saved && saved.props) || null; // a loaded file's root properties
      this.line = (saved && saved.line) || []; // child indices from the root: the line shown
      this.ply = (saved && saved.ply) || 0; // the moves of the line on the board
      this.extend();
    }

    static fromSgf(text) {
      const record = sgf.readSgfTree(text);
      const tree = new MoveTree({ root: record.root, props: record.props });
      tree.ply = 0;
      return { tree, record };
    }

    toJSON() {
      return { root: this.root, props: this.props, line: this.line, ply: this.ply };
    }

    // props: root properties for a file without its own ([[name, [values]]]).
    toSgf(props) {
      return sgf.writeSgfTree(this.props || props, this.root);
    }

    // -- the line shown

    // The line goes on along the first branch to its end.
    extend() {
      let node = this.nodes().at(-1);
      while (node.children.length) {
        this.line.push(0);
        node = node.children[0];
      }
      this.ply = Math.min(this.ply, this.line.length);
    }

    // The nodes of the line, the root first.
    nodes() {
      const nodes = [this.root];
      for (const index of this.line) nodes.push(nodes.at(-1).children[index]);
      return nodes;
    }

    lineMoves() {
      return this.nodes().slice(1).map((n) => n.move);
    }

    // The position on the board: the moves of the line up to ply.
    moves() {
      return this.lineMoves().slice(0, this.ply);
    }

    current() {
      return this.nodes()[this.ply];
    }

    goTo(ply) {
      this.ply = Math.max(0, Math.min(this.line.length, ply));
    }

    // The branches at a ply of the line: the moves that could be played there instead.
    alternatives(ply) {
      const parent = this.nodes()[ply - 1];
      return parent.children.map((child, index) => ({ move: child.move, index }))
        .filter((c) => c.index !== this.line[ply - 1]);
    }

    // Shows the branch `index` at `ply` and goes to it.
    choose(ply, index) {
      this.line = this.line.slice(0, ply - 1).concat(index);
      this.extend();
      this.ply = ply;
    }

    // Drops the line's moves after `ply` with all that grew from them (an undo's moves).
    cut(ply) {
      if (ply >= this.line.length) return;
      this.nodes()[ply].children.splice(this.line[ply], 1);
      this.line = this.line.slice(0, ply);
      this.extend();
      this.ply = Math.min(this.ply, ply);
    }

    // A move on the position shown: the line's next move, another branch, or a new one.
    play(move) {
      const parent = this.current();
      let index = parent.children.findIndex((c) => same(c.move, move));
      if (index < 0) {
        parent.children.push(newNode(move.slice()));
        index = parent.children.length - 1;
      }
      this.choose(this.ply + 1, index);
    }

    // Takes in a game's line and its comments ({ply: text}), adding the moves the tree lacks.
    // With `show` the board goes to the line's end; otherwise what is shown stays.
    follow(moves, comments, show) {
      const path = [];
      let node = this.root;
      moves.forEach((move, i) => {
        let index = node.children.findIndex((c) => same(c.move, move));
        if (index < 0) {
          node.children.push(newNode(move.slice()));
          index = node.children.length - 1;
        }
        node = node.children[index];
        const comment = comments && comments[i + 1];
        if (comment) node.comment = comment;
        path.push(index);
      });
      if (show) {
        const onIt = this.line.slice(0, path.length).every((index, i) => path[i] === index);
        if (!onIt || this.line.length < path.length) this.line = path.slice();
        this.extend();
        this.ply = path.length;
      }
    }

    // -- the review

    // Results of the review are kept on the nodes: the engine's view of the position after the
    // node's move (at the root, of the empty board).
    setResult(ply, result) {
      this.nodes()[ply].review = result;
    }

    // The value from Black's side at each ply of the line, or null where none is known.
    blackValues() {
      return this.nodes().map((node) => {
        const value = score(node.review);
        if (value === null) return null;
        return node.review.colour === 1 ? value : -value;
      });
    }

    // What the move at `ply` of the line cost its mover, judged from the position before it:
    // the engine's best move there against the move played, each valued by a search of the
    // position it leads to (the review keeps the best move's as `better` on the position
    // before). Both positions have the same side to move and are searched alike, so the
    // evaluation's lean toward the side to move, which makes consecutive positions' values
    // zig-zag, cancels out. {lost, best, played (values for the mover), better (the best move),
    // pv (its line)}, or null when the move is the engine's own choice or a value is missing.
    judge(ply) {
      const nodes = this.nodes();
      const before = nodes[ply - 1].review, node = nodes[ply];
      if (!before || !before.move || !node || same(before.move, node.move)) return null;
      const mover = before.colour;
      // A forced answer to the best move has no value of its own: the best move is then worth
      // what the search of the position before found.
      let best = before.better ? valueFor(before.better, mover) : null;
      if (best === null && before.better) best = valueFor(before, mover);
      // After a forced reply to the move played its value is known one move later.
      let played = valueFor(node.review, mover);
      if (played === null && nodes[ply + 1]) played = valueFor(nodes[ply + 1].review, mover);
      if (best === null || played === null) return null;
      const reply = before.better.pv || (before.better.move ? [before.better.move] : []);
      return { lost: best - played, best, played, better: before.move,
        pv: [before.move].concat(reply) };
    }

    // The moves of the line that threw a win away ("win") or lost more than `threshold`
    // against the engine's best move ("drop"): {ply: kind}.
    marks(threshold) {
      const found = {};
      for (let ply = 1; ply < this.line.length + 1; ply++) {
        const judged = this.judge(ply);
        if (!judged) continue;
        if (judged.best >= WIN_VALUE && judged.played < WIN_VALUE) found[ply] = "win";
        else if (judged.lost > threshold) found[ply] = "drop";
      }
      return found;
    }

    // -- annotation

    // Drops the branch the line follows at `ply`, with all that grew from it; the line goes on
    // along the first branch left there.
    remove(ply) {
      if (ply < 1 || ply > this.line.length) return;
      this.nodes()[ply - 1].children.splice(this.line[ply - 1], 1);
      this.line = this.line.slice(0, ply - 1);
      this.extend();
      this.ply = Math.min(this.ply, ply - 1);
    }

    // Makes the branch the line follows at `ply` the first one there (the main line of a file).
    promote(ply) {
      if (ply < 1 || ply > this.line.length) return;
      const children = this.nodes()[ply - 1].children, index = this.line[ply - 1];
      children.unshift(children.splice(index, 1)[0]);
      this.line[ply - 1] = 0;
    }

    // Whether the line at `ply` follows a branch other than the first one.
    isVariation(ply) {
      return this.line.slice(0, ply).some((index) => index !== 0);
    }
  }

  return { MoveTree, score, outcomeText, rawText, valueFor };
});

// The move tree the page keeps for a game: every line tried from it, the moves' comments and
// the review's values, the line shown and how far along it the board is. The game's own line
// (what the server or the in-page engine plays) is one path through it. Main functions:
// follow() takes a game's line in, play() starts or follows a variation, marks() finds the moves
// that threw a win away or lost value. Kept as JSON (toJSON / new MoveTree(saved)); runs in the
// page and under Node.
(function (root, factory) {
  const node = typeof module === "object" && module.exports;
  const api = factory(node ? require("./sgf.js") : root.LumoSgf);
  if (node) module.exports = api;
  else root.LumoTree = api;
})(typeof self !== "undefined" ? self : this, function (sgf) {
  "use strict";

  const WIN_VALUE = 10000000;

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
  // (result.colour), a value from the view of `colour` (1 Black, 2 White).
  function outcomeText(result, colour) {
    const side = (c) => (c === 1 ? "Black" : "White");
    const moves = result.inMoves ? ` in ${result.inMoves}` : "";
    switch (result.outcome) {
      case "forced": return "forced move";
      case "five": return `${side(result.colour)} makes five`;
      case "win": return `${side(result.colour)} wins${moves}`;
      case "loss": return `${side(result.colour)} loses${moves}`;
      default: {
        const value = result.colour === colour ? result.value : -result.value;
        return `value ${value > 0 ? "+" : ""}${value} for ${side(colour)}`;
      }
    }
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

    // The moves of the line that threw a win away or let the mover's value fall by more than
    // `threshold`: {ply: "win" or "drop"}. A move the engine would have played itself is not
    // marked.
    marks(threshold) {
      const nodes = this.nodes(), found = {};
      for (let ply = 1; ply < nodes.length; ply++) {
        const before = nodes[ply - 1].review;
        if (!before || (before.move && same(before.move, nodes[ply].move))) continue;
        // After a forced reply the value is known again one move later.
        const after = [nodes[ply], nodes[ply + 1]].map((n) => n && n.review)
          .find((r) => score(r) !== null);
        const had = score(before), left = score(after);
        if (had === null || left === null) continue;
        const kept = after.colour === before.colour ? left : -left;
        if (had >= WIN_VALUE && kept < WIN_VALUE) found[ply] = "win";
        else if (had - kept > threshold) found[ply] = "drop";
      }
      return found;
    }
  }

  return { MoveTree, WIN_VALUE, score, outcomeText };
});

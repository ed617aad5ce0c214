// Games in SGF (FF[4], GM[4] for Gomoku), the format board programs open: writeSgf() and
// readSgf() for a game's main line, the same reading as the Python tools'; readSgfTree() and
// writeSgfTree() for the whole tree of variations with the moves' comments. Coordinates are
// letters from 'a', the first (x) then the second (y) protocol coordinate, so "B[hh]" is 7,7;
// the rule is the root's RU.
// Runs in the page and under Node.
(function (root, factory) {
  const node = typeof module === "object" && module.exports;
  const api = factory(node ? require("./rules.js") : root.LumoRules);
  if (node) module.exports = api;
  else root.LumoSgf = api;
})(typeof self !== "undefined" ? self : this, function (rules) {
  "use strict";

  const LETTERS = "abcdefghijklmnopqrstuvwxyz";
  const MAX_SIZE = 20;

  class SgfError extends Error {}

  function escape(text) {
    return String(text).replace(/\\/g, "\\\\").replace(/]/g, "\\]");
  }

  // moves: [x, y] in order, black first. result: SGF RE text ("B+", "W+F", "0" for a draw, ""
  // for none). comments: one text per move ("" for none). extra: more root properties.
  function writeSgf(size, moves, black, white, result, comments, extra) {
    const root = [`GM[4]FF[4]CA[UTF-8]SZ[${size}]`];
    for (const [name, value] of [["PB", black], ["PW", white], ["RE", result]]) {
      if (value) root.push(`${name}[${escape(value)}]`);
    }
    for (const [name, value] of Object.entries(extra || {})) root.push(`${name}[${escape(value)}]`);
    const nodes = ["(;" + root.join("")];
    moves.forEach(([x, y], i) => {
      let node = `;${"BW"[i % 2]}[${LETTERS[x]}${LETTERS[y]}]`;
      if (comments && comments[i]) node += `C[${escape(comments[i])}]`;
      nodes.push(node);
    });
    return nodes.join("\n") + ")\n";
  }

  const TOKEN = /\s*(?:([;()])|([A-Z]+)\s*((?:\[(?:[^\]\\]|\\[\s\S])*\]\s*)+))/y;
  const VALUE = /\[((?:[^\]\\]|\\[\s\S])*)\]/g;

  // The nodes of the main line (the first variation at every branch), each an object of
  // property name to its list of values.
  function parseNodes(text) {
    const nodes = [];
    const branched = []; // per open parenthesis: whether one variation inside it was read
    let skipFrom = null; // depth at which a later variation is being skipped
    text = text.trim();
    if (!text.startsWith("(")) throw new SgfError("not an SGF file: it must start with '('");
    let pos = 0;
    while (pos < text.length) {
      TOKEN.lastIndex = pos;
      const match = TOKEN.exec(text);
      if (!match) throw new SgfError(`unreadable SGF near character ${pos + 1}`);
      pos = TOKEN.lastIndex;
      const token = match[1];
      if (token === "(") {
        if (skipFrom === null && branched.length && branched[branched.length - 1]) {
          skipFrom = branched.length + 1;
        }
        branched.push(false);
      } else if (token === ")") {
        if (skipFrom === branched.length) skipFrom = null;
        branched.pop();
        if (!branched.length) break;
        branched[branched.length - 1] = true;
      } else if (skipFrom !== null) {
        continue;
      } else if (token === ";") {
        nodes.push({});
      } else {
        if (!nodes.length) throw new SgfError("property before the first node");
        const values = [...match[3].matchAll(VALUE)].map((m) => m[1].replace(/\\([\s\S])/g, "$1"));
        const node = nodes[nodes.length - 1];
        node[match[2]] = (node[match[2]] || []).concat(values);
      }
    }
    if (branched.length) throw new SgfError("unbalanced parentheses");
    if (!nodes.length) throw new SgfError("no game in the file");
    return nodes;
  }

  function rootSize(root) {
    const text = (root.SZ || ["15"])[0];
    const size = Number(text.split(":")[0].trim());
    if (!Number.isInteger(size) || !text.trim()) throw new SgfError(`bad board size SZ[${text}]`);
    if (size < 5 || size > MAX_SIZE) {
      throw new SgfError(`board size ${size} is outside 5 to ${MAX_SIZE}`);
    }
    return size;
  }

  // The colours and coordinates in playing order: set-up stones (AB, AW) first, taken as moves
  // when they alternate black and white, then the moves of the main line.
  function stonesInOrder(nodes) {
    const black = nodes[0].AB || [], white = nodes[0].AW || [];
    const diff = black.length - white.length;
    if (diff !== 0 && diff !== 1) throw new SgfError("set-up stones cannot be played in turn");
    const stones = [];
    for (let i = 0; i < black.length + white.length; i++) {
      stones.push(["BW"[i % 2], (i % 2 ? white : black)[i >> 1]]);
    }
    for (const node of nodes) {
      for (const colour of "BW") {
        for (const value of node[colour] || []) stones.push([colour, value]);
      }
    }
    return stones;
  }

  // {size, moves [[x, y]], black, white, result, rule (null without an RU)}; a bad file throws
  // SgfError with the reason.
  function readSgf(text) {
    const nodes = parseNodes(text);
    const root = nodes[0];
    if (root.GM && root.GM[0].trim() !== "4") {
      throw new SgfError(`not a Gomoku game (GM[${root.GM[0]}])`);
    }
    const size = rootSize(root);
    let rule = null;
    if (root.RU) {
      rule = rules.ruleByName(root.RU[0]);
      if (rule === null) {
        throw new SgfError(
          `unknown rule RU[${root.RU[0]}]; freestyle, standard and renju are known`);
      }
    }
    const moves = [], seen = new Set();
    stonesInOrder(nodes).forEach(([colour, value], i) => {
      if (colour !== "BW"[i % 2]) {
        const name = (c) => (c === "B" ? "black" : "white");
        throw new SgfError(
          `move ${i + 1} is ${name(colour)}'s, but it is ${name("BW"[i % 2])}'s turn`);
      }
      value = value.trim();
      const x = LETTERS.indexOf(value[0]), y = LETTERS.indexOf(value[1]);
      if (value.length !== 2 || x < 0 || x >= size || y < 0 || y >= size) {
        throw new SgfError(`move ${i + 1} [${value}] is not a point of a ${size}x${size} board`);
      }
      if (seen.has(value)) throw new SgfError(`move ${i + 1} [${value}] is on an occupied point`);
      seen.add(value);
      moves.push([x, y]);
    });
    const first = (name) => (root[name] || [""])[0];
    return { size, moves, black: first("PB"), white: first("PW"), result: first("RE"), rule };
  }

  // -- the whole tree. A node is {move: [x, y] (null at the root), comment, children}; its
  // colour follows from its depth, Black first.

  function propertyText(name, values) {
    return name + values.map((v) => `[${escape(v)}]`).join("");
  }

  function nodeText(node, ply) {
    return `;${"BW"[ply % 2]}[${LETTERS[node.move[0]]}${LETTERS[node.move[1]]}]` +
      (node.comment ? `C[${escape(node.comment)}]` : "");
  }

  // The moves below `node`: one node a line while there is no fork, then each branch in
  // parentheses. A game without variations is written as writeSgf() writes it.
  function branchText(node, ply) {
    let text = "";
    while (node.children.length === 1) {
      node = node.children[0];
      text += "\n" + nodeText(node, ply++);
    }
    for (const child of node.children.length > 1 ? node.children : []) {
      text += "\n(" + nodeText(child, ply) + branchText(child, ply + 1) + ")";
    }
    return text;
  }

  // props: the root's properties in order, [[name, [values]]].
  function writeSgfTree(props, root) {
    return "(;" + props.map(([name, values]) => propertyText(name, values)).join("") +
      branchText(root, 0) + ")\n";
  }

  // The file's tree of nodes as written: {props: {name: [values]}, order, children}.
  function parseTree(text) {
    text = text.trim();
    if (!text.startsWith("(")) throw new SgfError("not an SGF file: it must start with '('");
    const top = { children: [] };
    const open = []; // per parenthesis: [its parent, the last node of its sequence]
    let parent = top, last = null, pos = 0;
    while (pos < text.length) {
      TOKEN.lastIndex = pos;
      const match = TOKEN.exec(text);
      if (!match) throw new SgfError(`unreadable SGF near character ${pos + 1}`);
      pos = TOKEN.lastIndex;
      if (match[1] === "(") {
        open.push([parent, last]);
        parent = last || parent;
        last = null;
      } else if (match[1] === ")") {
        if (!open.length) throw new SgfError("unbalanced parentheses");
        [parent, last] = open.pop();
        if (!open.length) break;
      } else if (match[1] === ";") {
        const node = { props: {}, order: [], children: [] };
        (last || parent).children.push(node);
        last = node;
      } else {
        if (!last) throw new SgfError("property before the first node");
        const values = [...match[3].matchAll(VALUE)].map((m) => m[1].replace(/\\([\s\S])/g, "$1"));
        if (!last.props[match[2]]) last.order.push(match[2]);
        last.props[match[2]] = (last.props[match[2]] || []).concat(values);
      }
    }
    if (open.length) throw new SgfError("unbalanced parentheses");
    if (!top.children.length) throw new SgfError("no game in the file");
    return top.children[0];
  }

  function pointOf(value, size, ply) {
    value = value.trim();
    const x = LETTERS.indexOf(value[0]), y = LETTERS.indexOf(value[1]);
    if (value.length !== 2 || x < 0 || x >= size || y < 0 || y >= size) {
      throw new SgfError(`move ${ply} [${value}] is not a point of a ${size}x${size} board`);
    }
    return [x, y];
  }

  // Turns the parsed nodes below `from` into move nodes under `into`; `taken` holds the points
  // of the moves before them. A node without a move keeps its comment on the move before.
  function addMoves(from, into, ply, taken, size) {
    for (const parsed of from.children) {
      let node = into, nextPly = ply, below = taken;
      const colours = "BW".split("").filter((c) => parsed.props[c]);
      if (colours.length) {
        const colour = colours[0], value = parsed.props[colour][0];
        const name = (c) => (c === "B" ? "black" : "white");
        if (colours.length > 1 || colour !== "BW"[ply % 2]) {
          throw new SgfError(
            `move ${ply + 1} is ${name(colour)}'s, but it is ${name("BW"[ply % 2])}'s turn`);
        }
        const move = pointOf(value, size, ply + 1);
        const key = move.join(",");
        if (taken.has(key)) {
          throw new SgfError(`move ${ply + 1} [${value}] is on an occupied point`);
        }
        node = { move, comment: (parsed.props.C || []).join("\n"), children: [] };
        into.children.push(node);
        below = new Set(taken).add(key);
        nextPly = ply + 1;
      } else if (parsed.props.C && into.move) {
        into.comment = [into.comment, ...parsed.props.C].filter(Boolean).join("\n");
      }
      addMoves(parsed, node, nextPly, below, size);
    }
  }

  // {size, rule, props [[name, [values]]] of the root, root: the move tree}; set-up stones
  // (AB, AW) become the first moves, as readSgf() takes them. A bad file throws SgfError.
  function readSgfTree(text) {
    const record = readSgf(text); // the checks of the main line and the root
    const top = parseTree(text);
    const props = top.order.filter((n) => n !== "AB" && n !== "AW").map((n) => [n, top.props[n]]);
    const root = { move: null, comment: "", children: [] };
    const setup = (top.props.AB || []).length + (top.props.AW || []).length;
    let end = root;
    for (const move of record.moves.slice(0, setup)) {
      const node = { move, comment: "", children: [] };
      end.children.push(node);
      end = node;
    }
    const taken = new Set(record.moves.slice(0, setup).map((m) => m.join(",")));
    const moveless = { children: [{ props: top.props, order: [], children: top.children }] };
    if (top.props.B || top.props.W) {
      addMoves(moveless, end, setup, taken, record.size);
    } else {
      addMoves(top, end, setup, taken, record.size);
    }
    return { size: record.size, rule: record.rule, props, root };
  }

  return { SgfError, writeSgf, readSgf, writeSgfTree, readSgfTree };
});

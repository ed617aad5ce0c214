// Games in SGF (FF[4], GM[4] for Gomoku), the format board programs open: writeSgf() and
// readSgf(), the same reading as the Python tools'. Coordinates are letters from 'a', the first
// (x) then the second (y) protocol coordinate, so "B[hh]" is 7,7; the rule is the root's RU.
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

  return { SgfError, writeSgf, readSgf };
});

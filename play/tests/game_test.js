// The page's own referee under Node: renju's forbidden points against the table the Python judge
// is checked on (tests/positions/forbidden.txt), the winning lines of each rule, SGF both ways,
// and the game record's refusals and undo.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");

const { Game, rules, sgf } = require("../static/game.js");
const { MoveTree, outcomeText, rawText } = require("../static/tree.js");

const TABLE = path.join(__dirname, "..", "..", "tests", "positions", "forbidden.txt");

function boardWith(size, stones) {
  const board = Array.from({ length: size }, () => new Array(size).fill(0));
  for (const [x, y, colour] of stones) board[x][y] = colour;
  return board;
}

// The table's cases: {line, size, board, colour, x, y, verdict}.
function readForbiddenTable(file) {
  const cases = [];
  fs.readFileSync(file, "utf8").split("\n").forEach((text, i) => {
    const words = text.split("#")[0].trim().split(/\s+/).filter(Boolean);
    if (!words.length) return;
    const at = words.findIndex((w) => w === "@" || w === "@w");
    const size = Number(words[0]);
    const stones = words.slice(1, at).map((s) => {
      const [x, y, c] = s.split(",");
      return [Number(x), Number(y), { b: 1, w: 2 }[c]];
    });
    const [x, y] = words[at + 1].split(",").map(Number);
    const colour = words[at] === "@" ? 1 : 2;
    cases.push({ line: i + 1, size, board: boardWith(size, stones), colour, x, y,
      verdict: words[at + 2] });
  });
  return cases;
}

test("every case of the forbidden-point table", () => {
  const names = { "": "legal", five: "five", overline: "overline", "double four": "double-four",
    "double three": "double-three" };
  const cases = readForbiddenTable(TABLE);
  assert.ok(cases.length > 10);
  for (const c of cases) {
    const before = JSON.stringify(c.board);
    const got = names[rules.judgeMove(c.board, c.size, c.x, c.y, c.colour, rules.RENJU)];
    assert.equal(got, c.verdict, `forbidden.txt line ${c.line}`);
    assert.equal(JSON.stringify(c.board), before, `line ${c.line} left the board changed`);
  }
});

test("forbidden points of a board, and none once White takes the point", () => {
  const board = boardWith(15, [[5, 7, 1], [6, 7, 1], [7, 5, 1], [7, 6, 1]]);
  assert.deepEqual(rules.forbiddenPoints(board, 15), [[7, 7, "double three"]]);
  board[7][7] = 2;
  assert.deepEqual(rules.forbiddenPoints(board, 15), []);
});

test("which lines win under each rule", () => {
  const five = [0, 1, 2, 3, 4], six = [0, 1, 2, 3, 4, 5];
  // stones along y = 3, colour, length of the winning line under freestyle, standard, renju
  const cases = [[five, 1, [5, 5, 5]], [five, 2, [5, 5, 5]], [six, 1, [6, 0, 0]],
    [six, 2, [6, 0, 6]]];
  for (const [xs, colour, lengths] of cases) {
    const board = boardWith(7, xs.map((x) => [x, 3, colour]));
    [rules.FREESTYLE, rules.STANDARD, rules.RENJU].forEach((rule, i) => {
      assert.equal(rules.winningLine(board, 7, 2, 3, rule).length, lengths[i],
        `${xs.length} of ${colour} under rule ${rule}`);
    });
  }
  const diagonal = boardWith(7, [0, 1, 2, 3, 4].map((i) => [4 - i, i, 1]));
  assert.deepEqual(rules.winningLine(diagonal, 7, 0, 4), [[0, 4], [1, 3], [2, 2], [3, 1], [4, 0]]);
});

test("SGF round trip keeps moves, names, result, comments and rule", () => {
  const moves = [[7, 7], [0, 19], [19, 0], [8, 8]];
  const text = sgf.writeSgf(20, moves, "Lumo 7", "a]b\\c", "W+F", ["12 ms", "", "3 ms", ""],
    { RU: "renju" });
  assert.ok(text.startsWith("(;GM[4]"));
  const game = sgf.readSgf(text);
  assert.deepEqual([game.size, game.moves, game.black, game.white, game.result, game.rule],
    [20, moves, "Lumo 7", "a]b\\c", "W+F", rules.RENJU]);
  assert.match(text, /;B\[hh\]C\[12 ms\]/);
});

test("the SGF cases both readers share (tests/positions/sgf-cases.json)", () => {
  const cases = JSON.parse(fs.readFileSync(path.join(__dirname, "..", "..", "tests",
    "positions", "sgf-cases.json"), "utf8"));
  for (const { sgf: text, want } of cases.read) {
    const game = sgf.readSgf(text);
    for (const [key, value] of Object.entries(want)) assert.deepEqual(game[key], value, text);
  }
  for (const { sgf: text, reason } of cases.refuse) {
    assert.throws(() => sgf.readSgf(text),
      (error) => error instanceof sgf.SgfError && error.message.includes(reason), text);
  }
});

test("a renju game refuses Black's forbidden point; undo goes back to the person's turn", () => {
  // Black's twos 5,7 6,7 and 7,5 7,6 make 7,7 a double three; White's stones are far away.
  const moves = [[5, 7], [0, 0], [6, 7], [14, 0], [7, 5], [0, 14], [7, 6], [14, 14]];
  const renju = { size: 15, human: 1, turnMs: 1000, rule: rules.RENJU };
  const game = new Game({ ...renju, moves });
  assert.deepEqual(game.state(0).forbidden, [[7, 7, "double three"]]);
  assert.equal(game.refusal(7, 7), "H8 is forbidden for black: double three");
  assert.equal(game.refusal(5, 7), "F8 is occupied");
  assert.equal(game.undoTarget(), 6);
  assert.throws(() => new Game({ ...renju, moves: [...moves, [7, 7]] }),
    /move 9 \(H8\) is forbidden/);
  // The same stones under freestyle: 7,7 is just a move, and five ends the game.
  const free = new Game({ size: 15, human: 2, turnMs: 1000,
    moves: [...moves, [7, 7], [1, 1], [8, 7], [2, 2], [9, 7]] });
  assert.deepEqual(free.result,
    { winner: 1, reason: "five", five: [[5, 7], [6, 7], [7, 7], [8, 7], [9, 7]] });
  assert.equal(free.refusal(3, 3), "the game is over");
  assert.match(free.sgf(), /RE\[B\+\].*RU\[freestyle\]/);
});

test("SGF variations and comments: load then save gives the same file", () => {
  const files = [
    "(;GM[4]FF[4]CA[UTF-8]SZ[15]PB[You]PW[Lumo]AP[Lumo board]RU[freestyle]\n;B[hh]\n" +
      ";W[ii]C[820 ms; value +35]\n;B[jj]C[12 ms; forced]\n;W[kk]C[40 ms; wins in 3])\n",
    "(;GM[4]FF[4]SZ[9]C[a root comment]\n;B[ee]\n(;W[ff]C[5 ms; five]\n;B[dd]\n(;W[cc])\n" +
      "(;W[gg]C[a\\]b\\\\c]))\n(;W[dd]\n;B[ff]))\n",
  ];
  for (const text of files) {
    assert.equal(sgf.writeSgfTree(sgf.readSgfTree(text).props, sgf.readSgfTree(text).root), text);
  }
  // a file written without variations reads back as the main line, and as writeSgf writes it
  const plain = sgf.writeSgf(15, [[7, 7], [8, 8]], "You", "Lumo", "", ["", "9 ms; loses"]);
  assert.equal(sgf.writeSgfTree(sgf.readSgfTree(plain).props, sgf.readSgfTree(plain).root), plain);
  const tree = sgf.readSgfTree(files[1]).root;
  assert.deepEqual(tree.children[0].children.map((c) => [c.move, c.comment]),
    [[[5, 5], "5 ms; five"], [[3, 3], ""]]);
  assert.equal(tree.children[0].children[0].children[0].children[1].comment, "a]b\\c");
  // set-up stones become the first moves; other files are read with their line breaks
  const setup = sgf.readSgfTree("(;GM[4]AB[hh]AW[hi](;B[jj])(;B[kk]C[x]))");
  assert.deepEqual(setup.props, [["GM", ["4"]]]);
  assert.deepEqual(setup.root.children[0].children[0].children.map((c) => c.move),
    [[9, 9], [10, 10]]);
  for (const [text, reason] of [["(;GM[4];B[aa](;W[aa])(;W[bb]))", "occupied"],
    ["(;GM[4];B[aa](;W[bb])(;B[cc]))", "turn"], ["(;GM[4];B[aa](;W[bb]", "unbalanced"]]) {
    assert.throws(() => sgf.readSgfTree(text),
      (error) => error instanceof sgf.SgfError && error.message.includes(reason), text);
  }
});

test("the move tree: variations from an earlier position, the game followed, named values", () => {
  const tree = new MoveTree();
  tree.follow([[7, 7], [8, 8], [9, 9]], { 2: "10 ms; value +5" }, true);
  assert.equal(tree.ply, 3);
  tree.goTo(1);
  tree.play([6, 6]); // a variation at move 2; the game's line stays in the tree
  assert.deepEqual(tree.lineMoves(), [[7, 7], [6, 6]]);
  assert.deepEqual(tree.alternatives(2).map((a) => a.move), [[8, 8]]);
  tree.goTo(1);
  tree.play([8, 8]); // the line's move again: no new branch, the game's line comes back
  assert.deepEqual(tree.lineMoves(), [[7, 7], [8, 8], [9, 9]]);
  assert.equal(tree.current().comment, "10 ms; value +5");
  tree.goTo(0);
  tree.follow([[7, 7], [8, 8], [9, 9], [1, 1]], {}, false); // browsing: the board stays
  assert.equal(tree.ply, 0);
  tree.follow([[7, 7], [6, 6], [2, 2]], {}, true);
  assert.deepEqual([tree.ply, tree.moves().at(-1)], [3, [2, 2]]);
  tree.follow([[7, 7], [6, 6], [2, 2], [3, 3], [4, 4]], {}, true);
  tree.cut(3); // an undo of the last two moves
  assert.deepEqual([tree.ply, tree.lineMoves().length], [3, 3]);
  const again = new MoveTree(JSON.parse(JSON.stringify(tree)));
  assert.deepEqual(again.moves(), tree.moves());
  assert.equal(again.toSgf([["GM", ["4"]]]),
    "(;GM[4]\n;B[hh]\n(;W[ii]C[10 ms; value +5]\n;B[jj]\n;W[bb])\n(;W[gg]\n;B[cc]))\n");

  // what the page says of each: a side always named, a forced move never a value of 0, a value
  // as the chance of the side ahead by the fitted curve, never certain short of a proof
  const { scale } = require("../static/win-chance.js");
  const said = [[{ colour: 2, outcome: "value", value: 35 },
    `White ${Math.round(100 / (1 + Math.exp(-35 / scale)))}%`],
    [{ colour: 1, outcome: "value", value: 0 }, "Black 50%"],
    [{ colour: 1, outcome: "value", value: -998981 }, "White 99%"],
    [{ colour: 2, outcome: "value", value: scale * Math.log(3) }, "White 75%"],
    [{ colour: 2, outcome: "forced", value: 0 }, "forced move"],
    [{ colour: 2, outcome: "win", value: 10000000, inMoves: 3 }, "White wins in 3"],
    [{ colour: 1, outcome: "loss", value: -10000000, inMoves: null }, "Black loses"],
    [{ colour: 1, outcome: "five", value: 10000000 }, "Black makes five"]];
  for (const [result, text] of said) assert.equal(outcomeText(result, 1), text);
  assert.equal(rawText({ colour: 2, outcome: "value", value: 35 }, 1), "value -35 for Black");
  assert.equal(rawText({ colour: 2, outcome: "win", inMoves: 2 }, 1), "White wins in 2");
});

// A line reviewed as the review keeps it: each position's result, and on the position before a
// move that is not the engine's choice, the result after the engine's choice (`better`).
function reviewed(moves, results) {
  const tree = new MoveTree();
  tree.follow(moves, {}, true);
  results.forEach((result, ply) => tree.setResult(ply, result));
  return tree;
}

test("review marks weigh the move played against the best move from the same position", () => {
  const moves = [[7, 7], [8, 8], [9, 9], [1, 1], [2, 2], [3, 3]];
  // Values lean 400 toward the side to move, so consecutive positions zig-zag by 800; every
  // move differs from the engine's choice but leads where its choice leads.
  const lean = (ply) => ({ colour: ply % 2 ? 2 : 1, outcome: "value", value: 400,
    move: [10 + ply, 0] });
  const zigzag = moves.map((_, ply) => ({ ...lean(ply), better: lean(ply + 1) }))
    .concat([lean(moves.length)]);
  assert.deepEqual(reviewed(moves, zigzag).marks(300), {});

  // White had lost already (its best move leaves Black a win too); Black's move 5 throws away
  // the win Black had.
  const planted = zigzag.map((r) => ({ ...r }));
  planted[3] = { colour: 2, outcome: "loss", value: -10000000, move: [4, 4],
    better: { colour: 1, outcome: "win", value: 10000000, move: [5, 5] } };
  planted[4] = { colour: 1, outcome: "win", value: 10000000, move: [0, 9],
    better: { colour: 2, outcome: "loss", value: -10000000, move: [0, 8] } };
  planted[5] = { colour: 2, outcome: "value", value: 2000, move: [3, 3] };
  const tree = reviewed(moves, planted);
  assert.deepEqual(tree.marks(300), { 5: "win" });
  assert.deepEqual(tree.judge(5).pv, [[0, 9], [0, 8]]);
  // White's move 4 leaves Black +2000 where the best move left Black -50.
  planted[3] = { colour: 2, outcome: "value", value: 300, move: [4, 4],
    better: { colour: 1, outcome: "value", value: -50, move: [5, 5], pv: [[5, 5], [6, 6]] } };
  planted[4] = { colour: 1, outcome: "value", value: 2000, move: [2, 2] }; // Black's move 5 best
  const blunder = reviewed(moves, planted);
  assert.deepEqual(blunder.marks(300), { 4: "drop" });
  assert.deepEqual(blunder.judge(4), { lost: 2050, best: 50, played: -2000, better: [4, 4],
    pv: [[4, 4], [5, 5], [6, 6]] });
  // A forced reply to the move played: its value is the next position's.
  planted[4] = { colour: 1, outcome: "forced", value: null, move: [2, 2] };
  planted[5] = { colour: 2, outcome: "value", value: -2000, move: [3, 3] };
  assert.deepEqual(reviewed(moves, planted).marks(300), { 4: "drop" });
});

test("variations deleted and promoted", () => {
  const tree = new MoveTree();
  tree.follow([[7, 7], [8, 8], [9, 9]], {}, true);
  tree.goTo(1);
  tree.play([6, 6]);
  tree.play([5, 5]);
  assert.equal(tree.isVariation(3), true);
  tree.promote(2);
  assert.deepEqual(tree.root.children[0].children.map((c) => c.move), [[6, 6], [8, 8]]);
  assert.deepEqual([tree.lineMoves(), tree.isVariation(3)], [[[7, 7], [6, 6], [5, 5]], false]);
  tree.current().comment = "a note";
  assert.match(tree.toSgf([["GM", ["4"]]]), /;B\[ff\]C\[a note\]\)\n\(;W\[ii\]/);
  tree.remove(2);
  assert.deepEqual([tree.lineMoves(), tree.ply], [[[7, 7], [8, 8], [9, 9]], 1]);
});

test("engine lines and turns as the shared table has them", () => {
  const { describeLine, kept, judgeTurn, worthText } = require("../static/game.js");
  const table = JSON.parse(fs.readFileSync(path.join(__dirname, "..", "..", "tests",
    "positions", "engine-lines.json"), "utf8"));
  for (const { line, size, want, kept: shows = true } of table.describe) {
    const shown = describeLine(line, size);
    assert.equal(kept(shown), shows, line);
    for (const [key, value] of Object.entries(want)) {
      if (key === "text") assert.ok(shown.text.includes(value), `${line}: ${shown.text}`);
      else assert.deepEqual(shown[key], value, `${line}: ${key}`);
    }
    assert.ok(!shown.text.includes("\xa1"), line);
  }
  const read = (line) => line && describeLine(line, 15);
  for (const c of table.judge) {
    const judged = judgeTurn(read(c.summary), read(c.level), c.madeFive);
    if (!c.want) { assert.equal(judged, null); continue; }
    for (const [key, value] of Object.entries(c.want)) assert.equal(judged[key], value, c.words);
    assert.equal(worthText(judged, c.colour), c.words);
  }
});

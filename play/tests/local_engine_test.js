// The in-page engine's driver under Node, against a fake worker: the protocol lines a game sends
// (as the server sends them to an engine process), undo through TAKEBACK, and a turn that never
// ends: reported, the worker ended, and the game going on after a restart.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");

const { LocalGame } = require("../static/local-engine.js");
const { fakeWorker } = require("./fake-engine-worker.js");

// A game with fake workers; `workers` holds each one started, `states` the last state seen.
// ready: what the workers' ready messages add (threads); threaded: the opponent takes threads.
function localGame({ ready, threaded = false } = {}) {
  const workers = [];
  const seen = { state: null };
  const local = new LocalGame({
    makeWorker: () => { const w = fakeWorker(undefined, ready); workers.push(w); return w; },
    // hints and reviews: the strong engine's worker in the page
    makeAnalyst: () => {
      const w = fakeWorker(undefined, ready);
      w.analyst = true;
      workers.push(w);
      return w;
    },
    onState: (state) => { seen.state = state; },
    clock: () => performance.now(),
    threaded,
  });
  return { local, workers, seen };
}

async function until(condition, what) {
  for (let i = 0; i < 400; i++) {
    if (condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  assert.fail(`waited too long for ${what}`);
}

// The engine has replied and the game holds this many moves.
const settled = (seen, plies) => () =>
  seen.state && seen.state.moves.length === plies && seen.state.engine.status === "ready";

test("a game speaks the manager protocol as the server does; undo takes moves back", async () => {
  const { local, workers, seen } = localGame();
  await local.newGame({ size: 15, colour: "white", turnMs: 500, rule: 4 });
  await until(settled(seen, 1), "the engine's first move");
  assert.deepEqual(workers[0].sent, ["START 15", "INFO rule 4", "INFO timeout_turn 500",
    "INFO timeout_match 0", "INFO max_memory 367001600", "INFO time_left 2147483647", "BEGIN"]);
  assert.deepEqual(seen.state.moves, [[7, 7]]);
  assert.equal(seen.state.engine.name, "Fake 1");
  assert.deepEqual(seen.state.values, [{ ply: 1, value: 1, colour: 1, outcome: "value",
    inMoves: null, depth: 1, ms: seen.state.values[0].ms }]);
  assert.ok(seen.state.lines.some((l) => l.text.startsWith("Level 1: value +1, H8")));

  assert.deepEqual(await local.move({ x: 0, y: 0, ply: 0 }), { error: "the game has moved on" });
  for (const [settings, problem] of [[{ size: 21 }, /size/], [{ turnMs: 50 }, /turnMs/],
    [{ rule: 2 }, /rule/]]) {
    const refused = await local.newGame({ size: 15, colour: "black", turnMs: 500, ...settings });
    assert.match(refused.error, problem);
  }
  assert.equal((await local.move({ x: 7, y: 7, ply: 1 })).error, "H8 is occupied");
  await local.move({ x: 0, y: 0, ply: 1 });
  await until(settled(seen, 3), "the engine's reply");
  assert.equal(workers[0].sent.at(-1), "TURN 0,0");

  const reply = seen.state.moves[2];
  const undone = await local.undo();
  assert.deepEqual(undone.game.moves, [[7, 7]]);
  assert.deepEqual(workers[0].sent.slice(-2), [`TAKEBACK ${reply.join(",")}`, "TAKEBACK 0,0"]);
  await local.move({ x: 1, y: 1, ply: 1 });
  await until(settled(seen, 3), "the reply after the undo");
  assert.equal(workers[0].sent.at(-1), "TURN 1,1");
  assert.equal(workers.length, 1);
  assert.match(local.sgf(), /RU\[renju\]/);
  local.close();
});

test("a stalled turn is reported and its worker ended; a restart goes on", async () => {
  const { local, workers, seen } = localGame();
  await local.newGame({ size: 9, colour: "black", turnMs: 100 });
  await local.move({ x: 0, y: 0, ply: 0 });
  await until(settled(seen, 2), "the first reply");
  local.stallNextTurn();
  await local.move({ x: 1, y: 0, ply: 2 });
  await until(() => seen.state.engine.status === "failed", "the stall reported");
  assert.equal(seen.state.engine.error, "the engine sent no move within 1110 ms (limit 100 ms)");
  assert.ok(workers[0].terminated);
  assert.deepEqual(seen.state.moves.length, 3);

  await local.restart();
  await until(settled(seen, 4), "the restarted engine's move");
  assert.equal(workers.length, 2);
  assert.deepEqual(workers[1].sent.slice(-5), ["BOARD", "0,0,2", "4,4,1", "1,0,2", "DONE"]);
  local.close();
});

test("an engine that reports an error fails the turn; the game keeps its moves", async () => {
  const { local, workers, seen } = localGame();
  await local.newGame({ size: 15, colour: "black", turnMs: 1000 });
  local.stallNextTurn(); // the error, not a move, ends this turn
  await local.move({ x: 3, y: 3, ply: 0 });
  await until(() => seen.state.engine.status === "thinking", "the turn");
  workers[0].onmessage({ data: { error: "RuntimeError: unreachable" } });
  await until(() => seen.state.engine.status === "failed", "the failure");
  assert.equal(seen.state.engine.error, "the engine crashed (RuntimeError: unreachable)");
  assert.deepEqual(seen.state.moves, [[3, 3]]);
  assert.equal((await local.undo()).game.moves.length, 0);
  local.close();
});

test("an engine that plays Black's forbidden point in renju loses, its stone not placed", async () => {
  const { local, workers, seen } = localGame();
  // Black's twos meet at H8 (7,7), a double three, and the fake plays the free point nearest
  // the centre.
  const sgf = "(;GM[4]SZ[15]RU[renju];B[fh];W[aa];B[gh];W[oa];B[hf];W[ao];B[hg];W[oo])";
  await local.load({ sgf, colour: "white", turnMs: 1000 });
  await until(() => seen.state.result, "the verdict");
  assert.deepEqual(seen.state.result,
    { winner: 2, reason: "forbidden point", forbidden: "double three", at: [7, 7], five: [] });
  assert.equal(seen.state.moves.length, 8);
  assert.ok(workers[0].terminated);
  assert.match(local.sgf(), /RE\[W\+F\]/);
  local.close();
});

test("a move from an earlier position starts the line there; analysis runs in a second worker",
  async () => {
    const { local, workers, seen } = localGame();
    await local.newGame({ size: 9, colour: "black", turnMs: 100 });
    await local.move({ x: 0, y: 0, ply: 0 });
    await until(settled(seen, 2), "the first reply");
    await local.move({ x: 1, y: 0, ply: 2 });
    await until(settled(seen, 4), "the second reply");
    assert.equal(seen.state.values.length, 2);

    // From the position after move 1 the person plays White's move there: the engine's reply
    // and the moves after it are taken back, and the engine, Black's, waits for its turn.
    await local.move({ x: 8, y: 8, ply: 1, line: [[0, 0]] });
    assert.deepEqual(seen.state.moves, [[0, 0], [8, 8]]);
    assert.deepEqual([seen.state.values, seen.state.engine.status], [[], "ready"]);
    await local.move({ x: 2, y: 2, ply: 2, line: [[0, 0], [8, 8]] });
    await until(settled(seen, 4), "the reply on the new line");
    assert.deepEqual(workers[0].sent.slice(-5), ["BOARD", "0,0,2", "8,8,1", "2,2,2", "DONE"]);
    for (const [move, problem] of [[{ x: 0, y: 0, ply: 1, line: [[0, 0]] }, /not a free point/],
      [{ x: 2, y: 2, ply: 2, line: [[0, 0]] }, /ply moves/]]) {
      assert.match((await local.move(move)).error, problem);
    }

    // The hint: the side to move there (White after one move), the game left as it was.
    const version = seen.state.version;
    const first = local.analyse({ moves: [[0, 0]], ms: 1000 });
    const second = local.analyse({ moves: [[4, 4]], ms: 200 }); // replaces the first
    assert.deepEqual(await first, { analysis: null, cancelled: true });
    const { analysis } = await second;
    assert.deepEqual([analysis.moves, analysis.move, analysis.colour, analysis.outcome],
      [[[4, 4]], [3, 4], 2, "value"]);
    assert.equal(workers.length, 3, "one opponent, two analysis workers (the first one ended)");
    assert.deepEqual(workers.map((w) => !!w.analyst), [false, true, true]);
    assert.deepEqual(analysis.pv, [[3, 4]]);
    assert.deepEqual(workers[2].sent.slice(-3), ["BOARD", "4,4,2", "DONE"]);
    assert.ok(seen.state.lines.some((l) => l.source === "analysis" && l.kind === "level"));
    assert.equal(seen.state.analysis.status, "ready");
    assert.deepEqual(seen.state.moves.slice(0, 2), [[0, 0], [8, 8]]);
    assert.ok(seen.state.version > version);
    assert.match((await local.analyse({ moves: [[0, 0], [0, 0]], ms: 200 })).error, /free point/);
    local.close();
  });

test("the engines are sent all the threads their module runs but one; a review runs one", async () => {
  const why = "the browser does not allow shared memory here";
  // [what the worker says, whether the opponent takes threads, the count sent, the panel's]
  const cases = [
    [{ threads: 8 }, true, 7, { threads: 7, oneThread: null }],
    [{ threads: 1, oneThread: why }, true, 1, { threads: 1, oneThread: why }],
    [{ threads: 2 }, true, 1, { threads: 1, oneThread: null }],
    [{ threads: 8 }, false, null, { threads: null, oneThread: null }], // the designed engine
    [{}, true, null, { threads: null, oneThread: null }], // a worker that says nothing of threads
  ];
  for (const [ready, threaded, sent, shown] of cases) {
    const { local, workers, seen } = localGame({ ready, threaded });
    await local.newGame({ size: 9, colour: "white", turnMs: 100 });
    await until(settled(seen, 1), "the engine's first move");
    const told = (worker) => worker.sent.filter((line) => line.startsWith("INFO thread_num"));
    assert.deepEqual(told(workers[0]), sent ? [`INFO thread_num ${sent}`] : [], ready);
    const { threads, oneThread } = seen.state.engine;
    assert.deepEqual({ threads, oneThread }, shown, ready);

    // The analysis engine searches on threads whichever the opponent; a review on one.
    const hint = (await local.analyse({ moves: [[4, 4]], ms: 100 })).analysis;
    await local.analyse({ moves: [[4, 4]], ms: 100, nodes: 1000 });
    const analyst = ready.threads ? Math.max(1, ready.threads - 1) : null;
    assert.equal(hint.threads, analyst, ready);
    assert.deepEqual(told(workers[1]), analyst ? [`INFO thread_num ${analyst}`,
      "INFO thread_num 1"] : [], ready);
    local.close();
  }
});

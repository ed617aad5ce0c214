// A stand-in for the engine's worker, for tests of the page: it speaks the same messages
// ({ready, name}, {line}, {error}, the {stall: true} hook) and the manager protocol, and plays the
// free point nearest the centre. Loaded as a Worker script, or under Node through fakeWorker(),
// which also records every line it was sent.
"use strict";

// ready: what its ready message says besides its name (threads, oneThread), none by default.
function createFakeEngine(post, ready = {}) {
  let size = 0, stones = [], block = null, stall = false, turnMs = 0;
  const take = (x, y) => { stones = stones.filter(([sx, sy]) => sx !== x || sy !== y); };
  function reply() {
    post({ line: `MESSAGE time limit ${turnMs}` });
    if (stall) { stall = false; return; } // this turn never ends
    const centre = size >> 1, taken = new Set(stones.map(([x, y]) => `${x},${y}`));
    let best = null;
    for (let x = 0; x < size; x++) {
      for (let y = 0; y < size; y++) {
        const d = Math.abs(x - centre) + Math.abs(y - centre);
        if (!taken.has(`${x},${y}`) && (!best || d < best[2])) best = [x, y, d];
      }
    }
    stones.push([best[0], best[1]]);
    const [x, y] = best;
    post({ line: `MESSAGE level 1, value ${stones.length}, (${x} ,${y}), speed 1 k, cost 0 ms` });
    post({ line: `${best[0]},${best[1]}` });
  }
  const commands = {
    START: (arg) => { size = Number(arg); stones = []; post({ line: "OK" }); },
    RESTART: () => { stones = []; post({ line: "OK" }); },
    INFO: (arg, value) => { if (arg === "timeout_turn") turnMs = Number(value); },
    BEGIN: reply,
    TURN: (arg) => { stones.push(arg.split(",").map(Number)); reply(); },
    TAKEBACK: (arg) => { take(...arg.split(",").map(Number)); post({ line: "OK" }); },
    BOARD: () => { block = []; },
    DONE: () => { stones = block; block = null; reply(); },
    ABOUT: () => post({ line: 'name="Fake", version="1"' }),
    END: () => {},
  };
  setTimeout(() => post({ ready: true, name: "Fake 1", ...ready }), 0);
  return function receive(data) {
    if (data.stall) { stall = true; return; }
    const [word, arg, info] = data.line.trim().split(/\s+/, 3);
    if (block && word !== "DONE") { block.push(word.split(",").slice(0, 2).map(Number)); return; }
    if (commands[word]) commands[word](arg, info);
    else post({ line: `ERROR unknown command ${word}` });
  };
}

// A Worker-like object for Node: `sent` lists the protocol lines in order; `terminated` tells
// whether the page ended it.
function fakeWorker(log, ready) {
  const worker = { sent: log || [], terminated: false, onmessage: null, onerror: null };
  const receive = createFakeEngine((data) => {
    if (!worker.terminated && worker.onmessage) worker.onmessage({ data });
  }, ready);
  worker.postMessage = (data) => {
    if (data.line !== undefined) worker.sent.push(data.line);
    setTimeout(() => worker.terminated || receive(data), 0);
  };
  worker.terminate = () => { worker.terminated = true; };
  return worker;
}

if (typeof module === "object" && module.exports) {
  module.exports = { createFakeEngine, fakeWorker };
} else {
  const receive = createFakeEngine((data) => self.postMessage(data));
  self.onmessage = (event) => receive(event.data);
}

// The worker protocol the page relies on, driven as the page drives it: web/engine-worker.js from
// the built site (LUMO_WEB_SITE, build-web/ by default) runs in a Node worker thread that stands
// in for a Web Worker, with either of its engine modules. Run: node --no-experimental-fetch --test web/tests/engine_worker_test.js
"use strict";

const assert = require("node:assert");
const os = require("node:os");
const path = require("node:path");
const test = require("node:test");
const {Worker} = require("node:worker_threads");

const SITE = path.resolve(process.env.LUMO_WEB_SITE || path.join(__dirname, "..", "..", "build-web"));

// What a browser gives a worker script and Node does not: self, importScripts, a global
// postMessage, its URL (engine-worker.js?search=...) and navigator.hardwareConcurrency, and
// crossOriginIsolated where the page may share memory (workerData says which). The modules find
// their files in the current folder, the site.
const BROWSER_WORKER = `
const {parentPort, workerData} = require("node:worker_threads");
const fs = require("node:fs");
const os = require("node:os");
const vm = require("node:vm");
globalThis.require = require;
globalThis.self = globalThis;
globalThis.postMessage = (message) => parentPort.postMessage(message);
globalThis.location = {href: "http://127.0.0.1/engine-worker.js" + workerData.query};
globalThis.navigator = {hardwareConcurrency: os.cpus().length};
globalThis.crossOriginIsolated = workerData.isolated;
globalThis.importScripts = (name) => vm.runInThisContext(fs.readFileSync(name, "utf8"));
parentPort.on("message", (data) => self.onmessage({data}));
importScripts("engine-worker.js");
`;

process.chdir(SITE);

// A worker and what it has posted; next() waits for the next message.
class EngineWorker {
  constructor({isolated = false, query = ""} = {}) {
    this.worker = new Worker(BROWSER_WORKER, {eval: true, workerData: {isolated, query}});
    this.messages = [];
    this.waiters = [];
    this.worker.on("message", (message) => {
      const waiter = this.waiters.shift();
      if (waiter) waiter(message);
      else this.messages.push(message);
    });
  }
  send(...messages) {
    for (const message of messages) this.worker.postMessage(message);
  }
  lines(...lines) {
    this.send(...lines.map((line) => ({line})));
  }
  next() {
    if (this.messages.length) return Promise.resolve(this.messages.shift());
    return new Promise((resolve) => this.waiters.push(resolve));
  }
  // Lines up to and including the first that matches pattern.
  async linesUntil(pattern) {
    const lines = [];
    for (;;) {
      const message = await this.next();
      assert.ok(!message.error, "engine error: " + message.error);
      lines.push(message.line);
      if (pattern.test(message.line)) return lines;
    }
  }
  end() {
    return this.worker.terminate();
  }
}

test("the worker loads, keeps early lines, and answers BEGIN with the centre", async () => {
  const engine = new EngineWorker();
  try {
    engine.lines("START 15", "BEGIN");
    assert.deepStrictEqual(await engine.next(), {ready: true, name: "Lumo (WebAssembly)",
      threads: 1, oneThread: "the browser does not allow shared memory here"});
    const lines = await engine.linesUntil(/^\d+,\d+$/);
    assert.strictEqual(lines[0], "OK");
    assert.strictEqual(lines.filter((line) => /^MESSAGE [.xo*]{15}$/.test(line)).length, 15);
    assert.strictEqual(lines[lines.length - 1], "7,7");
  } finally {
    await engine.end();
  }
});

test("a BOARD block arrives line by line or in one message, and the GBK symbols as latin-1", async () => {
  const engine = new EngineWorker();
  try {
    assert.ok((await engine.next()).ready);
    // An open three of the engine's own: the threat search proves the win (a star line), and
    // the four it plays extends the three.
    engine.lines("INFO timeout_turn 500", "START 15", "BOARD", "6,7,1", "7,7,1", "8,7,1", "7,9,2", "3,3,2", "DONE");
    const lines = await engine.linesUntil(/^\d+,\d+$/);
    assert.ok(["5,7", "9,7"].includes(lines[lines.length - 1]), lines.join("\n"));
    assert.ok(lines.includes("MESSAGE \xA1\xEF\xA1\xEF\xA1\xEF"), lines.join("\n"));
    engine.lines("TAKEBACK " + lines[lines.length - 1], "RESTART\nBOARD\n7,7,2\ndone");
    assert.deepStrictEqual(await engine.linesUntil(/^OK$/), ["OK"]);
    assert.deepStrictEqual(await engine.linesUntil(/^OK$/), ["OK"]);
    await engine.linesUntil(/^\d+,\d+$/);
  } finally {
    await engine.end();
  }
});

test("after {stall: true} a searching turn never ends: the turn under way holds the worker", async () => {
  const engine = new EngineWorker();
  try {
    assert.ok((await engine.next()).ready);
    engine.lines("INFO timeout_turn 200", "START 15");
    assert.deepStrictEqual(await engine.linesUntil(/^OK$/), ["OK"]);
    engine.send({stall: true});
    engine.lines("TURN 7,7", "ABOUT");
    // Still no move when the turn's limit is ten times over: ABOUT, sent after, waits too.
    await new Promise((resolve) => setTimeout(resolve, 2000));
    const posted = engine.messages.map((message) => message.line);
    assert.ok(!posted.some((line) => /^\d+,\d+$|^name=/.test(line)), posted.join("\n"));
  } finally {
    await engine.end();
  }
});

test("where the page may share memory, the strong search runs its helpers on threads of the module's own", async () => {
  const engine = new EngineWorker({isolated: true, query: "?search=strong"});
  const cores = os.cpus().length;
  try {
    assert.deepStrictEqual(await engine.next(),
      {ready: true, name: "Lumo Strong (WebAssembly)", threads: cores});
    // The engine's processors are the browser's: a count past them is capped there.
    engine.lines(`INFO thread_num ${cores + 1}`, "INFO timeout_turn 300", "START 15");
    assert.deepStrictEqual(await engine.linesUntil(/^OK$/),
      [`MESSAGE thread_num ${cores + 1} capped at ${cores}, the cores of this machine`, "OK"]);
    // Four threads on a middle game, twice: the helpers started by the first turn are woken
    // for the second, and the turn's lines still come from the worker's own thread.
    engine.lines("INFO thread_num 4", "BOARD", "7,7,1", "8,8,2", "8,6,1", "6,8,2", "9,7,1",
      "7,9,2", "DONE");
    const first = await engine.linesUntil(/^\d+,\d+$/);
    assert.ok(first.some((line) => /^MESSAGE level \d+, value/.test(line)), first.join("\n"));
    const move = first[first.length - 1];
    engine.lines("TAKEBACK " + move, "TURN 6,6");
    assert.deepStrictEqual(await engine.linesUntil(/^OK$/), ["OK"]);
    const second = await engine.linesUntil(/^\d+,\d+$/);
    assert.ok(!["7,7", "8,8", "8,6", "6,8", "9,7", "7,9", "6,6"].includes(second[second.length - 1]),
      second.join("\n"));
  } finally {
    await engine.end();
  }
});

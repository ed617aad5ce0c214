// The engine in a Web Worker, speaking the manager protocol with the page by messages.
//
// From the page:
//   {line: "TEXT"}  one protocol line (START, INFO, BOARD, x,y,who, DONE, TURN, BEGIN, ...),
//                   handed to the engine in order. A command that asks for a move runs its whole
//                   turn before the next message is read; lines sent meanwhile wait their turn.
//   {stall: true}   test hook for the page's restart logic: the engine's clock stands still from
//                   here on, so the next turn that searches never reaches its deadline (a turn
//                   that needs no search, such as the first move on an empty board or a single
//                   forced reply, still answers at once).
// To the page:
//   {ready: true, name: "...", threads: N, oneThread: "..."}  once the engine is loaded; lines
//                   sent earlier are kept till then. threads: the most search threads the module
//                   runs (INFO thread_num; the strong search's helpers): for the strong search
//                   where the page may share memory (crossOriginIsolated), the browser's logical
//                   processors (at most 64), else 1, and then oneThread says why.
//   {line: "TEXT"}  every line the engine writes, in order, as it is written (progress lines
//                   included). Bytes are read as latin-1, as the board server reads a native
//                   engine, so the GBK symbols of MESSAGE lines arrive as the same characters.
//   {error: "TEXT"} the engine aborted (a trap, memory exhausted): it takes no further line,
//                   and the page ends this worker and starts another.
// After END the engine takes no further line either.
//
// Started as engine-worker.js?search=strong, the worker switches the module to its strong
// search (the exported lumo_use_strong_search) once it is loaded, before the first line; a
// module without that export plays its designed search and says so by its name.
//
// Two modules: lumo-engine-threads.js runs the strong search's helpers on threads of their own
// (pthreads over shared memory; the turn itself runs here, as the engine's output is a call into
// this script), lumo-engine.js runs one thread. The first needs a page the browser isolates from
// other origins (the site's service worker sends the headers for it); where it fails to load, and
// for the designed search, which runs on one thread, the second stands in.
"use strict";

const STRONG = !!self.location &&
    new URL(self.location.href).searchParams.get("search") === "strong";
let engineName = "Lumo (WebAssembly)";

let engine = null;   // the module once loaded
let waiting = [];    // messages that arrived before it
let stopped = false; // after END or an abort
let failed = false;  // the error has been posted
let partial = "";    // output after the last line feed, kept until the line is complete

function fail(what) {
  stopped = true;
  if (failed) return;
  failed = true;
  postMessage({error: String(what)});
}

// Output comes as bytes; each complete line goes to the page on its own.
function takeOutput(bytes) {
  let text = partial;
  for (let i = 0; i < bytes.length; i += 8192) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  }
  const lines = text.split("\n");
  partial = lines.pop();
  for (const line of lines) postMessage({line: line.replace(/\r$/, "")});
}

// One line to the engine as latin-1 bytes, as the board server writes to a native engine.
function runLine(text) {
  const length = text.length;
  const address = engine._malloc(length + 1);
  for (let i = 0; i < length; ++i) {
    const code = text.charCodeAt(i);
    engine.HEAPU8[address + i] = code < 256 ? code : 63;  // "?"
  }
  engine.HEAPU8[address + length] = 0;
  // A trap leaves the engine unusable: what it had allocated no longer matters.
  const more = engine._lumo_command(address);
  engine._free(address);
  if (!more) stopped = true;
}

function handle(message) {
  if (stopped) return;
  try {
    if (message.stall) {
      engine._lumo_stop_clock();
    } else if (typeof message.line === "string") {
      // A message with several lines counts as that many.
      for (const line of message.line.split("\n")) {
        if (!stopped) runLine(line);
      }
    }
  } catch (error) {
    engine = null;
    fail(error && error.message ? error.message : error);
  }
}

self.onmessage = (event) => {
  if (engine === null && !stopped) {
    waiting.push(event.data);
  } else {
    handle(event.data);
  }
};

const NOT_ISOLATED = "the browser does not allow shared memory here";
const DESIGNED = "the designed search runs on one thread";

// The module with threads for the strong search when the page may share memory; {module,
// threads, oneThread}.
async function loadEngine() {
  const settings = {
    onEngineOutput: takeOutput,
    // The engine writes through onEngineOutput; anything else is the runtime's own.
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    onAbort: (what) => {
      if (engine === null) return; // a module that fails to load rejects its promise too
      engine = null;
      fail("engine aborted: " + what);
    },
  };
  let oneThread = self.crossOriginIsolated ? DESIGNED : NOT_ISOLATED;
  if (self.crossOriginIsolated && STRONG) {
    try {
      importScripts("lumo-engine-threads.js");
      // Its helpers' Workers load this script by name, not the worker's own.
      const module = await createLumoEngineThreads({ ...settings,
        mainScriptUrlOrBlob: "lumo-engine-threads.js" });
      // The search runs at most 64 threads.
      return { module, threads: Math.min(64, Math.max(1, navigator.hardwareConcurrency || 1)) };
    } catch (error) {
      oneThread = "the engine with threads did not load (" + (error && error.message || error) + ")";
    }
  }
  importScripts("lumo-engine.js");
  return { module: await createLumoEngine(settings), threads: 1, oneThread };
}

loadEngine().then(({module, threads, oneThread}) => {
  engine = module;
  if (STRONG && typeof engine._lumo_use_strong_search === "function") {
    engine._lumo_use_strong_search();
    engineName = "Lumo Strong (WebAssembly)";
  }
  postMessage(oneThread ? {ready: true, name: engineName, threads, oneThread} :
    {ready: true, name: engineName, threads});
  const early = waiting;
  waiting = [];
  for (const message of early) handle(message);
}, (error) => fail("engine failed to load: " + (error && error.message || error)));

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
//   {ready: true, name: "..."}  once the engine is loaded; lines sent earlier are kept till then.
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

try {
  importScripts("lumo-engine.js");
  createLumoEngine({
    onEngineOutput: takeOutput,
    // The engine writes through onEngineOutput; anything else is the runtime's own.
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    onAbort: (what) => {
      engine = null;
      fail("engine aborted: " + what);
    },
  }).then((module) => {
    engine = module;
    if (STRONG && typeof engine._lumo_use_strong_search === "function") {
      engine._lumo_use_strong_search();
      engineName = "Lumo Strong (WebAssembly)";
    }
    postMessage({ready: true, name: engineName});
    const early = waiting;
    waiting = [];
    for (const message of early) handle(message);
  }, (error) => fail("engine failed to load: " + error));
} catch (error) {
  fail("engine failed to load: " + error);
}

// The page's two ways to a game, with one interface: ServerLink asks the board server (fetch,
// and server-sent events for the engine's progress); LocalLink keeps the game in the page with
// the engine in a Web Worker (local-engine.js) and its analysis engine in a second one. Both
// hand board.js the same state objects through ui.accept(state, withLines) and report refusals
// through ui.toast(text); analyse() answers {analysis}, {cancelled}, {unavailable} or {error}.
"use strict";

const SERVER_GAME_KEY = "lumo-board-game";

class ServerLink {
  // engine: the board server's id of the engine to play, null for its default.
  constructor(ui, engine) {
    this.ui = ui;
    this.kind = "native";
    this.engine = engine;
    this.id = null;
    this.events = null;
    this.lastError = null; // {status, text} of the last refused request
  }

  // The engines the page can use: {native: [{id, name}] the board server's, strongest first,
  // local: whether the engine in the page is built, threads: {default, cores} the search
  // threads of a game unless it asks for others and the server's processors, or null}. The
  // board server names them in a header of the page; a plain static server serves the site
  // with the engine in the page only.
  static async engines() {
    try {
      const response = await fetch(location.pathname, { method: "HEAD", cache: "no-store" });
      const named = response.headers.get("X-Lumo-Engines");
      if (named) {
        const offered = JSON.parse(named);
        const threads = offered.threads ? { default: offered.threads, cores: offered.cores } :
          null;
        return { native: offered.native, local: offered.inPage, threads };
      }
    } catch (error) {
      // offline: the kept site, without its server
    }
    return { native: [], local: true, threads: null };
  }

  // The reply's JSON, or {error, status} for a refusal or no answer.
  async request(path, body) {
    try {
      const response = await fetch(path, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(body),
      });
      const reply = await response.json().catch(() => ({ error: "bad reply from the server" }));
      if (response.ok) return reply;
      const status = response.status;
      return { error: reply.error || "request refused (" + status + ")", status };
    } catch (error) {
      return { error: "the board server does not answer: " + error.message, status: 0 };
    }
  }

  async post(path, body) {
    const reply = await this.request(path, body);
    if (reply.error) {
      this.lastError = { status: reply.status, text: reply.error };
      this.ui.toast(reply.error);
      if (reply.status === 409 && this.id) this.refresh(this.id);
      return null;
    }
    this.lastError = null;
    this.take(reply.game, false);
    return reply.game;
  }

  async refresh(id) {
    try {
      const response = await fetch("/api/game?id=" + encodeURIComponent(id));
      if (!response.ok) return false;
      this.take((await response.json()).game, true);
      return true;
    } catch (error) {
      return false;
    }
  }

  take(state, withLines) {
    if (state && state.id !== this.id) {
      this.id = state.id;
      localStorage.setItem(SERVER_GAME_KEY, state.id);
      this.listen(state.id);
    }
    this.ui.accept(state, withLines);
  }

  listen(id) {
    if (this.events) this.events.close();
    const events = this.events = new EventSource("/api/events?id=" + encodeURIComponent(id));
    events.onopen = () => this.ui.connection(true);
    events.onerror = () => this.ui.connection(false);
    events.onmessage = (message) => {
      this.ui.connection(true);
      const state = JSON.parse(message.data);
      if (state.id === this.id) this.ui.accept(state, true);
    };
    events.addEventListener("gone", async () => {
      events.close();
      if (this.events === events) this.events = null;
      const stored = localStorage.getItem(SERVER_GAME_KEY);
      if (stored && stored !== id && await this.refresh(stored)) return;
      this.ui.closed();
    });
  }

  resume() {
    const stored = localStorage.getItem(SERVER_GAME_KEY);
    return stored ? this.refresh(stored) : Promise.resolve(false);
  }

  // The settings sent with a new game: the engine chosen, the game it replaces.
  settings(body) {
    const sent = this.engine ? { ...body, engine: this.engine } : { ...body };
    return this.id ? { ...sent, replace: this.id } : sent;
  }

  newGame(body) { return this.post("/api/new", this.settings(body)); }
  load(body) { return this.post("/api/load", this.settings(body)); }
  // line: the moves before this one, when it is played from an earlier position.
  move(x, y, ply, line) {
    const body = { id: this.id, x, y, ply };
    return this.post("/api/move", line ? { ...body, line } : body);
  }

  // options: {nodes, fresh} for a review, {lines} for a hint (see Study).
  async analyse(moves, ms, options = {}) {
    const body = { id: this.id, moves, ms };
    for (const key of ["nodes", "fresh", "lines"]) {
      if (options[key] !== undefined) body[key] = options[key];
    }
    const reply = await this.request("/api/analyse", body);
    if (reply.status === 404 && !/game/.test(reply.error)) return { unavailable: true };
    return reply;
  }

  async stopAnalysis() {
    const reply = await this.request("/api/analyse/stop", { id: this.id });
    if (reply.game) this.take(reply.game, false);
  }

  // The page goes (closed, reloaded, navigated away): the server ends the game's idle engines
  // unless a page watches it again within a few seconds. Sent so that it outlives the page.
  leave() {
    if (!this.id) return;
    fetch("/api/leave", { method: "POST", keepalive: true,
      headers: { "Content-Type": "application/json" }, body: JSON.stringify({ id: this.id }) })
      .catch(() => null);
  }

  // Ends the game on the server: its engines stopped, its slot freed.
  async closeGame() {
    const id = this.id;
    const reply = await this.request("/api/close", { id });
    if (reply.error && reply.status !== 404) {
      this.ui.toast(reply.error);
      return false;
    }
    this.close();
    if (localStorage.getItem(SERVER_GAME_KEY) === id) localStorage.removeItem(SERVER_GAME_KEY);
    return true;
  }
  undo() { return this.post("/api/undo", { id: this.id }); }
  resign() { return this.post("/api/resign", { id: this.id }); }
  restart() { return this.post("/api/restart", { id: this.id }); }

  close() {
    if (this.events) this.events.close();
    this.events = null;
    this.id = null;
  }
}

// The in-page engine's worker: the strong search or the designed one.
const workerFor = (engine) =>
  new Worker(engine === "strong" ? "engine-worker.js?search=strong" : "engine-worker.js");

class LocalLink {
  // engine: "strong" or "lumo", the worker that plays; hints and reviews use the strong one.
  constructor(ui, engine) {
    this.ui = ui;
    this.kind = "local";
    this.engine = engine;
    this.local = new LumoLocalEngine.LocalGame({
      makeWorker: () => workerFor(engine),
      makeAnalyst: () => workerFor("strong"),
      name: LOCAL_ENGINES.find((e) => e.id === engine).name,
      threaded: engine === "strong",
      onState: (state) => ui.accept(state, true),
      storage: localStorage,
    });
  }

  async answer(reply) {
    const { game, error } = await reply;
    if (error) {
      this.ui.toast(error);
      if (this.local.game) this.ui.accept(this.local.state(), true);
      return null;
    }
    this.ui.accept(game, true);
    return game;
  }

  resume() { return this.local.resume(); }
  newGame(body) { return this.answer(this.local.newGame(body)); }
  load(body) { return this.answer(this.local.load(body)); }
  move(x, y, ply, line) { return this.answer(this.local.move({ x, y, ply, line })); }
  analyse(moves, ms, options) { return this.local.analyse({ moves, ms, ...options }); }
  leave() {} // the workers end with the page
  stopAnalysis() { return this.local.stopAnalysis(); }
  async closeGame() {
    await this.local.closeGame();
    return true;
  }
  undo() { return this.answer(this.local.undo()); }
  resign() { return this.answer(this.local.resign()); }
  restart() { return this.answer(this.local.restart()); }
  stallNextTurn() { this.local.stallNextTurn(); }

  close() {
    this.local.close();
  }
}

// The engine in the page: a Web Worker spoken to through the manager protocol exactly as the
// board server speaks to an engine process (START, INFO, BEGIN, TURN, BOARD ... DONE, TAKEBACK,
// RESTART). EngineSession is one worker and its lines; LocalGame referees one game with it and
// answers the page's actions as the server does, with the same state object. A worker that runs
// past its turn limit plus a margin, or reports an error, is ended and the failure reported; a
// restart starts a new one on the position. Runs in the page and, with a fake worker, under Node.
(function (root, factory) {
  const node = typeof module === "object" && module.exports;
  const api = factory(node ? require("./game.js") : root.LumoGame);
  if (node) module.exports = api;
  else root.LumoLocalEngine = api;
})(typeof self !== "undefined" ? self : this, function (lumo) {
  "use strict";

  const LOAD_MS = 30000; // fetching and compiling the engine on a slow phone
  const START_REPLY_MS = 5000;
  const TAKEBACK_REPLY_MS = 3000;
  // A move may come this much after the turn's limit before the engine counts as hung: the
  // same allowance the server gives an engine process (percent of the limit, then
  // milliseconds), with more on the first move of a worker, when the engine allocates its
  // tables.
  const LATE_TOLERANCE = 10, LATE_MS = 1000, FIRST_MOVE_MS = 3000;
  const UNLIMITED_TIME_LEFT = 2147483647;
  const MAX_MEMORY = 367001600;
  const MOVE_LINE = /^(-?\d+),(-?\d+)$/;
  const SUPERSEDED = "superseded"; // a newer action took over; its outcome is dropped
  const RULE_NAMES = lumo.rules.RULE_NAMES;

  // The search threads a worker's engine is sent (INFO thread_num): every processor its module
  // runs but one, left to the page, and at least 1; 0 (none sent) when its worker says nothing
  // of threads.
  function threadsFor(ready) {
    return ready && ready.threads ? Math.max(1, ready.threads - 1) : 0;
  }

  // How long after a request for a move of limitMs the move may come: the limit and its
  // allowance, as the server's TimeControl.allowedMs gives them.
  function allowedMs(limitMs, firstMove) {
    return Math.round(limitMs * (1 + LATE_TOLERANCE / 100) + LATE_MS +
      (firstMove ? FIRST_MOVE_MS : 0));
  }

  // One worker: what it posts, queued in order with the time it arrived.
  class EngineSession {
    constructor(makeWorker, clock) {
      this.clock = clock;
      this.items = [];
      this.waiter = null;
      this.boardSize = null;
      this.ended = false;
      this.threads = 0; // its engine's search threads, once it is ready (threadsFor)
      this.oneThread = null; // why its module runs one thread, when it says
      this.worker = makeWorker();
      this.worker.onmessage = (event) => this.receive(event.data || {});
      this.worker.onerror = (event) => {
        if (event && event.preventDefault) event.preventDefault();
        this.receive({ error: (event && event.message) || "the engine's script did not load" });
      };
    }

    receive(data) {
      const item = { ...data, at: this.clock() };
      if (this.waiter) this.waiter(item);
      else this.items.push(item);
    }

    // The worker's first item: {ready, name, threads, oneThread}, an {error}, or null when it did
    // not load by the deadline.
    async ready(deadline) {
      const item = await this.next(deadline);
      if (item && item.ready) {
        [this.threads, this.oneThread] = [threadsFor(item), item.oneThread || null];
      }
      return item;
    }

    // The next item ({line}, {error} or {ready, name}), or null when the deadline passes first.
    next(deadline) {
      if (this.items.length) return Promise.resolve(this.items.shift());
      if (this.ended) return Promise.resolve({ error: "the engine was stopped", at: this.clock() });
      return new Promise((resolve) => {
        const timer = setTimeout(() => {
          this.waiter = null;
          resolve(null);
        }, Math.max(0, deadline - this.clock()));
        this.waiter = (item) => {
          clearTimeout(timer);
          this.waiter = null;
          resolve(item);
        };
      });
    }

    // The reply to a command: the first OK or ERROR line, or the failure that came instead.
    async reply(ms) {
      const deadline = this.clock() + ms;
      for (;;) {
        const item = await this.next(deadline);
        if (!item || item.error !== undefined) return item;
        if (item.line !== undefined && /^(OK|ERROR)/.test(item.line)) return item;
      }
    }

    send(...lines) {
      if (!this.ended) for (const line of lines) this.worker.postMessage({ line });
    }

    drain() {
      this.items = this.items.filter((item) => item.error !== undefined);
    }

    stop() {
      if (this.ended) return;
      this.ended = true;
      this.worker.terminate();
      if (this.waiter) this.waiter({ error: "the engine was stopped", at: this.clock() });
    }
  }

  function failureText(item, what) {
    if (!item) return `the engine did not answer ${what}`;
    if (item.error !== undefined) return `the engine crashed (${item.error})`;
    return `the engine refused ${what}: ${item.line.slice(0, 100)}`;
  }

  // What is wrong with a new game's settings, as the server would refuse them, or null.
  function settingsProblem(turnMs, rule, size) {
    if (size !== undefined && !(size >= lumo.MIN_SIZE && size <= lumo.MAX_SIZE)) {
      return `size must be from ${lumo.MIN_SIZE} to ${lumo.MAX_SIZE}`;
    }
    if (!(turnMs >= lumo.MIN_TURN_MS && turnMs <= lumo.MAX_TURN_MS)) {
      return `turnMs must be from ${lumo.MIN_TURN_MS} to ${lumo.MAX_TURN_MS}`;
    }
    if (!(rule in RULE_NAMES)) return "rule must be 0 (freestyle), 1 (standard) or 4 (renju)";
    return null;
  }

  // Reads a search's lines until its move: the item with `move` set, an {error} item, null when
  // the deadline passed, or SUPERSEDED as soon as stale() says so. Each other line goes to
  // onLine as describeLine shows it.
  async function readSearch(session, deadline, stale, onLine) {
    for (;;) {
      const item = await session.next(deadline);
      if (stale()) return SUPERSEDED;
      if (!item || item.error !== undefined) return item;
      if (item.line === undefined) continue;
      const match = MOVE_LINE.exec(item.line);
      if (match) return { ...item, move: [Number(match[1]), Number(match[2])] };
      onLine(lumo.describeLine(item.line, session.boardSize));
    }
  }

  // Adds an engine line to the panel's lines with the colour whose search it is (a value or a
  // proven result it carries is from that side's view) and what a level line carries; the
  // board printout, a count of no lost moves and the summary (the move line says it) are left
  // out, as the server leaves them.
  function noteLine(game, shown, colour, source, ply) {
    if (!lumo.kept(shown)) return;
    const extra = { source, colour };
    if (ply !== undefined) extra.ply = ply;
    if (shown.kind === "level") {
      const { outcome } = lumo.judgeTurn(null, shown, false);
      Object.assign(extra, { move: shown.move, value: shown.value, depth: shown.depth,
        speed: shown.speed, outcome });
    }
    if (shown.pv) extra.pv = shown.pv;
    game.note(shown.kind, shown.text, extra);
  }

  // The page's actions on a game kept in the page; each returns {game: state} or {error}.
  // Actions run one at a time; the engine's turn runs beside them, as on the server.
  class LocalGame {
    // makeWorker: () => a Worker (or a stand-in); onState(state): every change; storage: where
    // the game is kept across reloads (localStorage or null).
    // makeAnalyst: the analysis engine's worker, the opponent's kind unless given. name: the
    // engine's name, the one the page's list gives it, whatever its worker calls itself.
    // threaded: the opponent searches on the threads it is given (the analysis engine does).
    constructor({ makeWorker, makeAnalyst, onState, storage = null,
      clock = () => performance.now(), name = null, threaded = false }) {
      this.name = name;
      this.threaded = threaded;
      this.makeWorker = makeWorker;
      this.makeAnalyst = makeAnalyst || makeWorker;
      this.onState = onState;
      this.storage = storage;
      this.clock = clock;
      this.game = null;
      this.session = null;
      this.told = 0; // the engine's board holds game.moves.slice(0, told)
      this.engineMoves = 0; // moves this worker has made in this game
      this.turn = 0; // number of the engine's current turn; a stale one drops its outcome
      this.stallNext = false;
      this.chain = Promise.resolve();
      this.analyst = null; // the analysis engine's session while one runs
    }

    static STORAGE_KEY = "lumo-local-game";

    serial(action) {
      const result = this.chain.then(action)
        .catch((error) => ({ error: String(error.message || error) }));
      this.chain = result;
      return result;
    }

    state() {
      return this.game && this.game.state(this.clock());
    }

    answer(problem) {
      return problem ? { error: problem } : { game: this.state() };
    }

    // -- the actions

    newGame({ size, colour, turnMs, rule = 0 }) {
      return this.serial(async () => {
        const problem = settingsProblem(turnMs, rule, size);
        if (problem) return { error: problem };
        const human = colour === "white" ? 2 : 1;
        const engineName = this.engineName();
        return this.begin(new lumo.Game({ size, human, turnMs, rule, engineName }));
      });
    }

    load({ sgf, colour, turnMs, rule = 0 }) {
      return this.serial(async () => {
        const problem = settingsProblem(turnMs, rule);
        if (problem) return { error: problem };
        let game;
        try {
          const record = lumo.sgf.readSgf(sgf);
          // The file's own rule, when it names one, is the rule its moves were played by.
          game = new lumo.Game({
            size: record.size, human: colour === "white" ? 2 : 1, turnMs, moves: record.moves,
            rule: record.rule !== null ? record.rule : rule, engineName: this.engineName(),
          });
        } catch (error) {
          return { error: `cannot load this SGF: ${error.message}` };
        }
        return this.begin(game);
      });
    }

    // Takes the game kept across a reload, if any; false when there is none.
    resume() {
      let saved = null;
      try {
        saved = this.storage && JSON.parse(this.storage.getItem(LocalGame.STORAGE_KEY));
      } catch (error) {
        saved = null;
      }
      if (!saved) return Promise.resolve(false);
      return this.serial(async () => {
        try {
          this.adopt(lumo.Game.fromSnapshot(saved));
        } catch (error) {
          return false;
        }
        this.game.note("note", "Game taken up again");
        if (!this.game.result && this.game.colourToMove() !== this.game.human) this.askEngine();
        this.game.touch();
        return true;
      });
    }

    // With `line` (the moves before this one) the game's line becomes line + this move, played
    // by the colour to move there: the moves past the common part are taken back first.
    move({ x, y, ply, line }) {
      if (line) return this.serial(() => this.moveOnLine(x, y, ply, line));
      return this.serial(async () => {
        const game = this.game;
        if (!game) return { error: "no game" };
        if (ply !== game.moves.length) return { error: "the game has moved on" };
        const problem = game.refusal(x, y);
        if (problem) return { error: problem };
        game.place(x, y);
        if (!game.result) this.askEngine();
        game.touch();
        return this.answer(null);
      });
    }

    async moveOnLine(x, y, ply, line) {
      const game = this.game;
      if (!game) return { error: "no game" };
      if (game.busy()) return { error: "the engine is still busy" };
      if (!Array.isArray(line) || line.length !== ply) return { error: "line must hold ply moves" };
      const moves = line.concat([[x, y]]);
      try {
        new lumo.Game({ size: game.size, human: game.human, turnMs: game.turnMs, rule: game.rule,
          moves });
      } catch (error) {
        return { error: error.message };
      }
      let common = 0;
      while (common < Math.min(ply, game.moves.length) &&
        game.moves[common].join() === moves[common].join()) common++;
      while (game.moves.length > common) await this.takeBackOne();
      game.result = null;
      for (const [mx, my] of moves.slice(common)) game.place(mx, my);
      if (game.status === "failed") [game.status, game.error] = ["stopped", null];
      if (!game.result && game.colourToMove() !== game.human) this.askEngine();
      game.touch();
      return this.answer(null);
    }

    // Asks the analysis engine (a second worker, never the opponent's) for its move on a
    // position, for the side to move there: {analysis} when it answers, {analysis: null,
    // cancelled: true} when stopped or replaced by a newer request, or {error}. Runs beside
    // the game's actions.
    // nodes: a node budget (INFO max_node; ms is then a ceiling); fresh: a new worker, whose
    // tables hold nothing of earlier requests; lines: the candidate moves asked for (INFO
    // multipv; an engine that ignores the key gives its one move).
    async analyse({ moves, ms, nodes = 0, fresh = false, lines = 1 }) {
      const game = this.game;
      if (!game) return { error: "no game" };
      if (!(ms >= lumo.MIN_TURN_MS && ms <= lumo.MAX_TURN_MS)) {
        return { error: `ms must be from ${lumo.MIN_TURN_MS} to ${lumo.MAX_TURN_MS}` };
      }
      let position;
      try {
        position = new lumo.Game({ size: game.size, human: 1, turnMs: ms, rule: game.rule, moves });
      } catch (error) {
        return { error: error.message };
      }
      if (position.result) return { error: "the game is decided in this position" };
      this.endAnalyst(); // one analysis at a time: a newer request cancels the running one
      if (fresh && this.analyst) {
        this.analyst.stop();
        this.analyst = null;
      }
      const request = ++game.analysis.request;
      const current = () => this.game === game && game.analysis.request === request;
      const starting = !this.analyst;
      Object.assign(game.analysis, { status: starting ? "starting" : "thinking", error: null,
        moves: moves.map((m) => m.slice()), best: null, candidates: [] });
      game.touch();
      const answer = await this.runAnalysis(game, position, { ms, nodes, lines }, current);
      if (!current()) return { analysis: null, cancelled: true };
      if (answer.error) {
        this.endAnalyst();
        Object.assign(game.analysis, { status: "failed", error: answer.error, best: null,
          candidates: [] });
      } else {
        Object.assign(game.analysis, { status: "ready", best: null, candidates: [] });
        const found = answer.analysis, [x, y] = found.move;
        const known = found.value !== null || found.outcome !== "value";
        const worth = known ? lumo.worthText(found, found.colour) : "no value";
        game.note("summary", `${lumo.colourName(found.colour)}'s move ${moves.length + 1}: ` +
          `${lumo.cellName(game.size, x, y)} (${x},${y}), ${worth}, ${found.ms} ms`,
        { source: "analysis", ply: moves.length, move: found.move, colour: found.colour });
      }
      game.touch();
      return answer;
    }

    async runAnalysis(game, position, { ms, nodes, lines }, current) {
      const colour = position.colourToMove();
      let session = this.analyst;
      const fresh = !session;
      if (!session) {
        session = this.analyst = new EngineSession(this.makeAnalyst, this.clock);
        const ready = await session.ready(this.clock() + LOAD_MS);
        if (!current()) return {};
        if (!ready || ready.error !== undefined) {
          return { error: "the analysis engine did not load" };
        }
        session.send(`START ${game.size}`);
      } else {
        session.drain();
        session.send("RESTART");
      }
      const reply = await session.reply(START_REPLY_MS);
      if (!current()) return {};
      if (!reply || reply.line !== "OK") return { error: failureText(reply, "a new position") };
      session.boardSize = game.size;
      session.send(`INFO rule ${game.rule}`, `INFO timeout_turn ${ms}`, "INFO timeout_match 0",
        `INFO max_memory ${MAX_MEMORY}`, `INFO time_left ${UNLIMITED_TIME_LEFT}`,
        `INFO max_node ${nodes}`, `INFO multipv ${lines}`);
      // A review's budget of nodes gives the same marks on any machine only on one thread.
      const threads = nodes && session.threads ? 1 : session.threads;
      if (threads) session.send(`INFO thread_num ${threads}`);
      game.analysis.threads = threads || null;
      const moves = position.moves.map((m) => m.slice());
      if (!moves.length) session.send("BEGIN");
      else {
        const own = (i) => ((i % 2) + 1 === colour ? 1 : 2);
        session.send("BOARD", ...moves.map(([x, y], i) => `${x},${y},${own(i)}`), "DONE");
      }
      game.analysis.status = "thinking";
      game.touch();
      const sent = this.clock(), found = { candidates: [] };
      let gathering = [];
      const item = await readSearch(session, sent + allowedMs(ms, fresh),
        () => !current(), (shown) => {
          if (shown.kind === "multipv") {
            if (shown.rank === 1) gathering = [];
            gathering.push(lumo.candidateOf(shown, colour));
            if (shown.rank === shown.count) {
              found.candidates = game.analysis.candidates = gathering; // one iteration's set
              game.touch();
            }
            return;
          }
          found[shown.kind] = shown;
          if (shown.pv) found.pv = shown.pv;
          noteLine(game, shown, colour, "analysis", moves.length);
          if (shown.kind === "level") game.analysis.best = shown.move;
          game.touch();
        });
      if (item === SUPERSEDED) return {};
      if (!item) return { error: `the analysis engine sent no move within its time` };
      if (item.error !== undefined) return { error: `the analysis engine crashed (${item.error})` };
      const [x, y] = item.move;
      if (!position.onBoard(x, y) || position.board[x][y]) {
        return { error: `the analysis engine played ${x},${y}, not a free point` };
      }
      position.place(x, y);
      const madeFive = !!(position.result && position.result.winner === colour);
      const result = lumo.judgeTurn(found.summary, found.level, madeFive) ||
        { value: null, outcome: "value", inMoves: null, depth: null };
      // The line the engine gave, when it gave one for the move it played; else the move.
      const pv = found.pv && found.pv[0][0] === x && found.pv[0][1] === y ? found.pv : [[x, y]];
      // The candidates of the last iteration that named the move played first; else the move.
      let candidates = found.candidates;
      if (!candidates.length || candidates[0].move[0] !== x || candidates[0].move[1] !== y) {
        candidates = [{ ...result, rank: 1, move: [x, y], colour, pv }];
      }
      return { analysis: { moves: moves.map((m) => m.slice()), move: [x, y], colour, pv,
        ms: Math.round(item.at - sent), nodes, candidates, threads: threads || null, ...result } };
    }

    // Stops the running analysis: its request answers cancelled.
    stopAnalysis() {
      const game = this.game;
      this.endAnalyst();
      if (game) {
        game.analysis.request++;
        Object.assign(game.analysis, { status: "stopped", best: null, candidates: [] });
        game.touch();
      }
      return Promise.resolve(this.answer(null));
    }

    // Ends the analysis worker when it is busy; an idle one waits for the next request.
    endAnalyst() {
      const game = this.game;
      const busy = game && ["starting", "thinking"].includes(game.analysis.status);
      if (this.analyst && (busy || !game)) {
        this.analyst.stop();
        this.analyst = null;
      }
    }

    // Ends the game for good: both workers stopped, nothing kept for a reload.
    closeGame() {
      return this.serial(async () => {
        if (this.game) this.game.analysis.request++;
        this.close();
        if (this.storage) this.storage.removeItem(LocalGame.STORAGE_KEY);
        return { closed: true };
      });
    }

    // Takes back to the person's previous turn: their last move and the engine's reply.
    undo() {
      return this.serial(async () => {
        const game = this.game;
        if (!game) return { error: "no game" };
        if (game.busy()) return { error: "the engine is still busy" };
        const target = game.undoTarget();
        if (target === null) return { error: "no move of yours to take back" };
        while (game.moves.length > target) await this.takeBackOne();
        if (game.status === "failed") [game.status, game.error] = ["stopped", null];
        game.touch();
        return this.answer(null);
      });
    }

    resign() {
      return this.serial(async () => {
        const game = this.game;
        if (!game || game.result) return { error: "the game is over" };
        this.turn++;
        if (game.busy()) this.stopSession();
        game.result = { winner: 3 - game.human, reason: "resignation", five: [] };
        game.touch();
        return this.answer(null);
      });
    }

    // A new worker on the current position: it gets the board on its next turn.
    restart() {
      return this.serial(async () => {
        const game = this.game;
        if (!game) return { error: "no game" };
        this.turn++;
        this.stopSession();
        [game.status, game.error] = ["stopped", null];
        game.note("note", "Engine restarted");
        if (!game.result && game.colourToMove() !== game.human) this.askEngine();
        game.touch();
        return this.answer(null);
      });
    }

    // The test hook: the worker's next turn never ends.
    stallNextTurn() {
      if (this.session) this.session.worker.postMessage({ stall: true });
      else this.stallNext = true;
    }

    sgf() {
      return this.game ? this.game.sgf() : "";
    }

    // Ends the worker and forgets the game, as when the page leaves this engine.
    close() {
      this.turn++;
      this.stopSession();
      this.game = null;
      this.endAnalyst();
    }

    // -- the game's record

    engineName() {
      return this.name || (this.game ? this.game.engineName : "Lumo");
    }

    adopt(game) {
      this.game = game;
      game.onChange = () => {
        if (game !== this.game) return;
        if (this.storage) {
          this.storage.setItem(LocalGame.STORAGE_KEY, JSON.stringify(game.snapshot()));
        }
        this.onState(this.state());
      };
    }

    // Starts the new game, keeping an idle worker for it: RESTART on the same size, START on
    // another.
    async begin(game) {
      const old = this.game;
      if (old) old.analysis.request++;
      this.endAnalyst();
      this.turn++;
      const session = this.session;
      if (session && old && !old.busy()) {
        session.drain();
        session.send(session.boardSize === game.size ? "RESTART" : `START ${game.size}`);
        const reply = await session.reply(START_REPLY_MS);
        if (reply && reply.line === "OK") {
          session.send(`INFO rule ${game.rule}`, `INFO timeout_turn ${game.turnMs}`);
          session.boardSize = game.size;
          this.showThreads(game, session);
          game.status = "ready";
        } else {
          this.stopSession();
        }
      } else {
        this.stopSession();
      }
      [this.told, this.engineMoves] = [0, 0];
      this.adopt(game);
      const loaded = game.moves.length;
      const board = `${game.size}x${game.size} ${RULE_NAMES[game.rule]} game`;
      const count = loaded ? ` of ${loaded} moves` : "";
      const colour = game.human === 1 ? "black" : "white";
      game.note("note", `${loaded ? "Loaded" : "New"} ${board}${count}, you play ${colour}, ` +
        `${game.turnMs / 1000} s a move`);
      if (!game.result && game.colourToMove() !== game.human) this.askEngine();
      game.touch();
      return this.answer(null);
    }

    async takeBackOne() {
      const game = this.game;
      const index = game.moves.length - 1;
      const [x, y] = game.unplace();
      if (index >= this.told) return;
      this.told = index;
      const session = this.session;
      if (!session) return;
      session.drain();
      session.send(`TAKEBACK ${x},${y}`);
      const reply = await session.reply(TAKEBACK_REPLY_MS);
      if (!reply || reply.line !== "OK") {
        // Its board is unknown now: a new worker gets the whole position on its next turn.
        game.note("note", "The engine did not take the move back; it restarts on its turn");
        this.stopSession();
      }
    }

    // The panel's count of the opponent's threads, and why it is one when its worker says.
    showThreads(game, session) {
      const threads = this.threaded ? session.threads : 0;
      [game.threads, game.oneThread] = [threads || null, threads === 1 ? session.oneThread : null];
    }

    stopSession() {
      const session = this.session;
      this.session = null;
      this.told = 0;
      if (this.game && this.game.status !== "failed") this.game.status = "stopped";
      if (session) session.stop();
    }

    // -- the engine's turn

    askEngine() {
      const game = this.game;
      this.turn++;
      game.status = this.session ? "thinking" : "starting";
      game.error = null;
      game.thinkStarted = this.clock();
      this.think(this.turn, game);
    }

    async think(turn, game) {
      let session = this.session;
      let failure = null;
      if (!session) {
        session = new EngineSession(this.makeWorker, this.clock);
        failure = await this.startSession(session, turn, game);
      }
      if (!failure) failure = await this.waitForMove(session, turn, game);
      if (!failure || failure === SUPERSEDED) return;
      if (turn !== this.turn) return; // whoever took over has dealt with this worker
      session.stop();
      if (this.session === session) [this.session, this.told] = [null, 0];
      [game.status, game.error] = ["failed", failure];
      game.note("failure", failure);
      game.touch();
    }

    // Loads the worker and sets it up for the game: START and the INFO settings.
    async startSession(session, turn, game) {
      const ready = await session.ready(this.clock() + LOAD_MS);
      if (!ready) return `the engine did not load within ${LOAD_MS / 1000} s`;
      if (ready.error !== undefined) return `the engine did not load: ${ready.error}`;
      if (this.stallNext) session.worker.postMessage({ stall: true });
      this.stallNext = false;
      session.send(`START ${game.size}`);
      const reply = await session.reply(START_REPLY_MS);
      if (!reply || reply.line !== "OK") {
        return failureText(reply, `a ${game.size}x${game.size} board`);
      }
      session.boardSize = game.size;
      session.send(`INFO rule ${game.rule}`, `INFO timeout_turn ${game.turnMs}`,
        "INFO timeout_match 0", `INFO max_memory ${MAX_MEMORY}`);
      if (this.threaded && session.threads) session.send(`INFO thread_num ${session.threads}`);
      if (turn !== this.turn) {
        session.stop();
        return SUPERSEDED;
      }
      this.session = session;
      [this.told, this.engineMoves] = [0, 0];
      if (ready.name && !this.name) game.engineName = ready.name;
      this.showThreads(game, session);
      game.note("note", `Engine started in this browser: ${game.engineName}`);
      game.status = "thinking";
      game.thinkStarted = this.clock();
      game.touch();
      return null;
    }

    // The command lines that give the engine the moves it lacks and ask for its move.
    request(game) {
      const engineColour = 3 - game.human;
      if (!game.moves.length) return ["BEGIN"];
      const last = game.moves[game.moves.length - 1];
      if (this.told === game.moves.length - 1) return [`TURN ${last[0]},${last[1]}`];
      const lines = this.told ? ["RESTART"] : [];
      lines.push("BOARD");
      game.moves.forEach(([x, y], i) => {
        lines.push(`${x},${y},${(i % 2) + 1 === engineColour ? 1 : 2}`);
      });
      return lines.concat("DONE");
    }

    async waitForMove(session, turn, game) {
      if (turn !== this.turn) return SUPERSEDED;
      let lines = this.request(game);
      const ply = game.moves.length;
      this.told = ply;
      session.drain();
      if (lines[0] === "RESTART") {
        session.send("RESTART");
        const reply = await session.reply(START_REPLY_MS);
        if (!reply || reply.line !== "OK") return failureText(reply, "RESTART");
        lines = lines.slice(1);
      }
      session.send(`INFO time_left ${UNLIMITED_TIME_LEFT}`, ...lines);
      const sent = this.clock();
      game.thinkStarted = sent;
      game.touch();
      const allowed = allowedMs(game.turnMs, this.engineMoves === 0);
      const found = {};
      const item = await readSearch(session, sent + allowed, () => turn !== this.turn,
        (shown) => {
          found[shown.kind] = shown;
          noteLine(game, shown, 3 - game.human, "opponent");
          game.touch();
        });
      if (item === SUPERSEDED) return SUPERSEDED;
      if (!item) {
        return `the engine sent no move within ${allowed} ms (limit ${game.turnMs} ms)`;
      }
      if (item.error !== undefined) return `the engine crashed (${item.error})`;
      const ms = Math.round(item.at - sent);
      return this.takeMove(game, item.move[0], item.move[1], ms, found, ply);
    }

    takeMove(game, x, y, ms, found, ply) {
      if (game.moves.length !== ply) return SUPERSEDED;
      const problem = game.engineMoveRefusal(x, y);
      if (problem) return problem;
      const reason = game.forbiddenAt(x, y);
      if (reason) {
        // Its worker holds the stone the game refused: an undo gets a new one.
        game.engineForbidden(x, y, reason);
        this.stopSession();
      } else {
        game.engineMove(x, y, ms, found.summary, found.level);
        this.told = game.moves.length;
        this.engineMoves++;
        game.status = "ready";
      }
      game.thinkStarted = null;
      game.touch();
      return null;
    }
  }

  return { LocalGame, EngineSession };
});

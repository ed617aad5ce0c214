// The board page: takes the game's states from its link, keeps the game's move tree, and draws
// the position shown with the engine panel, the move list, the chart and the study tools. The
// game is kept by the board server (native engine) or in the page with the engine in a worker;
// links.js holds both ways to it. Drawing is board-view.js's, panel.js's and chart.js's; the
// hint and the review are study.js's.
"use strict";

const { RULE_NAMES } = LumoGame.rules;
// The engines in the page, strongest first: the worker's search by id, and their names.
const LOCAL_ENGINES = [{ id: "strong", name: "Lumo Strong" }, { id: "lumo", name: "Lumo" }];
// What the page keeps in the browser's storage, by key; storage that is full or refused keeps
// nothing, and the page works on without it.
const Store = (() => {
  const ENGINE = "lumo-board-engine"; // the engine chosen
  const TREE_PREFIX = "lumo-tree-"; // + game id: the game's move tree
  const TREES = "lumo-trees"; // the game ids of the trees kept, the latest last
  const MAX_TREES = 30;
  // check boxes remembered, "1" or "0", by element id
  const CHECKS = { numbers: "lumo-board-numbers", "confirm-moves": "lumo-board-confirm",
    "forbidden-always": "lumo-board-forbidden-always" };

  function get(key) {
    try {
      return localStorage.getItem(key);
    } catch (error) {
      return null;
    }
  }

  function set(key, value) {
    try {
      localStorage.setItem(key, value);
      return true;
    } catch (error) {
      return false;
    }
  }

  function json(key) {
    try {
      return JSON.parse(get(key));
    } catch (error) {
      return null;
    }
  }

  function tree(id) {
    const saved = json(TREE_PREFIX + id);
    return saved ? new LumoTree.MoveTree(saved) : null;
  }

  // The tree of game `id`, and the latest MAX_TREES games' trees only.
  function keepTree(id, tree) {
    if (!set(TREE_PREFIX + id, JSON.stringify(tree))) return;
    const ids = (json(TREES) || []).filter((k) => k !== id);
    ids.push(id);
    for (const old of ids.splice(0, Math.max(0, ids.length - MAX_TREES))) {
      try {
        localStorage.removeItem(TREE_PREFIX + old);
      } catch (error) {
        // kept: it goes with the next one
      }
    }
    set(TREES, JSON.stringify(ids));
  }

  return {
    engine: () => get(ENGINE), setEngine: (kind) => set(ENGINE, kind), tree, keepTree,
    check: (id) => { const v = get(CHECKS[id]); return v === null ? null : v === "1"; },
    setCheck: (id, on) => set(CHECKS[id], on ? "1" : "0"),
  };
})();

// The page's elements, looked up once: View.<camelCase id>.
const View = (() => {
  const view = {};
  for (const element of document.querySelectorAll("[id]")) {
    view[element.id.replace(/-([a-z])/g, (_, c) => c.toUpperCase())] = element;
  }
  return view;
})();


// The page's state: what the link handed over and what the person is doing.
const app = {
  game: null, // the last state the link handed over
  link: null, // ServerLink or LocalLink: where the game is kept
  tree: null, // the game's MoveTree
  loadedTree: null, // the tree of a file being loaded, for the game the load makes
  offered: [], // the engines this page offers, native first
  threadsOffered: false, // the board server takes a game's search threads
  lines: [], // information lines, oldest first
  lastSeq: 0,
  hover: null, // [x, y] under the pointer
  tentative: null, // [x, y] waiting for its confirming click
  pending: false, // a request is on its way
  followNext: false, // the board goes to the end of the game's line on the next state
};

const sameMoves = (a, b) => Study.sameMoves(a, b);
const { colourName } = LumoGame;

// -- the link to the game

// What the links tell the page.
const ui = {
  accept,
  toast,
  connection(up) { View.connection.hidden = up; },
  closed() {
    noGame("This game was closed (in another tab, or the server forgot it). Start a new game.");
  },
};

// Runs one request of the person's through the link, the controls held while it is on its way.
async function ask(request) {
  app.pending = true;
  render();
  try {
    return await request();
  } finally {
    app.pending = false;
    render();
  }
}

// Takes a state from the link; a stale one (older version of the same game) is dropped, but
// not its information lines: with withLines they are added to those shown, as the server's
// event stream sends each line once.
function accept(state, withLines) {
  if (!state) return;
  const newGame = !app.game || app.game.id !== state.id;
  const stale = !newGame && state.version < app.game.version;
  if (newGame) {
    app.lines = [];
    app.lastSeq = 0;
    fillForm(state);
    if (app.game) Study.reset(); // another game: the last one's hint and review end
  }
  if (withLines || state.reset) {
    if (state.reset) { app.lines = []; app.lastSeq = 0; }
    for (const line of state.lines) {
      if (line.seq > app.lastSeq) { app.lines.push(line); app.lastSeq = line.seq; }
    }
    const max = EnginePanel.MAX_LINES;
    if (app.lines.length > max) app.lines = app.lines.slice(-max);
  }
  if (!stale) {
    let show = app.followNext || (!newGame && sameMoves(app.tree.moves(), app.game.moves));
    if (newGame) {
      app.tree = app.loadedTree || Store.tree(state.id);
      show = !app.tree || sameMoves(app.tree.moves(), state.moves.slice(0, app.tree.ply));
      app.tree = app.tree || new LumoTree.MoveTree();
      app.loadedTree = null;
    }
    app.followNext = false;
    app.tree.follow(state.moves, state.comments, show);
    keepTree(state.id);
    app.game = state;
    app.game.receivedAt = performance.now();
    View.notice.hidden = true;
  }
  render();
}

// The form shows the game's own settings: after a reload, or a loaded file with its rule.
function fillForm(state) {
  View.size.value = String(state.size);
  View.rule.value = String(state.rule);
  if (state.human) View.colour.value = state.human === 1 ? "black" : "white";
  if (state.turnMs) View.turnTime.value = String(state.turnMs / 1000);
  if (state.threads) View.threads.value = String(state.threads);
  const engine = state.engine && state.engine.id && `native:${state.engine.id}`;
  if (engine && app.offered.includes(engine)) View.engine.value = engine;
}

function keepTree(id) {
  Store.keepTree(id, app.tree);
}

// The link for the engine chosen, made anew when the choice changes.
// choice: "native:<the server's engine id>" or "local:<LOCAL_ENGINES id>". The board server
// keeps the link and plays the engine chosen from the next game; the page starts new workers.
function linkFor(choice) {
  const [kind, engine] = choice.split(":");
  Store.setEngine(choice);
  const link = app.link;
  if (link && link.kind === kind && (kind === "native" || link.engine === engine)) {
    link.engine = engine;
    return link;
  }
  if (link) link.close();
  app.link = kind === "native" ? new ServerLink(ui, engine) : new LocalLink(ui, engine);
  app.game = null;
  Study.reset();
  return app.link;
}

function settings() {
  const seconds = parseFloat(View.turnTime.value);
  if (!(seconds >= 0.1 && seconds <= 60)) {
    toast("engine time must be from 0.1 to 60 seconds");
    return null;
  }
  const chosen = {
    colour: View.colour.value, turnMs: Math.round(seconds * 1000),
    rule: parseInt(View.rule.value, 10),
  };
  if (View.threadsSetting.hidden) return chosen;
  const threads = Number(View.threads.value), most = Number(View.threads.max);
  if (!(Number.isInteger(threads) && threads >= 1 && threads <= most)) {
    toast(`threads must be from 1 to ${most}`);
    return null;
  }
  return { ...chosen, threads };
}

// The Threads setting: for the board server's engines, which it offers it for.
function showThreads() {
  View.threadsSetting.hidden = !app.threadsOffered || !View.engine.value.startsWith("native:");
}

async function newGame() {
  const chosen = settings();
  if (!chosen) return;
  const to = linkFor(View.engine.value);
  const started = await ask(() => to.newGame({ size: parseInt(View.size.value, 10), ...chosen }));
  if (!started && !app.game) noGame(refusalText(to.lastError));
}

function refusalText(error) {
  if (!error) return "No game could be started. Try again with New game.";
  if (error.status === 503) {
    return `The board server is full: ${error.text}. Try again in a minute, or close a game ` +
      "left open in another tab (Close game).";
  }
  return `No game could be started: ${error.text}. Try again with New game.`;
}

// No game to show: an empty board of the size chosen, and what happened and what to do.
function noGame(message) {
  app.game = null;
  app.tree = null;
  const size = parseInt(View.size.value, 10);
  BoardView.draw(View.board, { size, moves: [], numbers: false, five: [], forbidden: [],
    blunders: {}, clickable: false, forbiddenHere: () => null });
  BoardView.drawGhosts([]);
  setStatus(message, "loss");
  View.noticeText.textContent = message;
  View.notice.hidden = false;
  View.result.hidden = true;
  View.moves.replaceChildren();
  View.lines.replaceChildren();
  View.chart.replaceChildren();
}

// -- the position shown

const positions = { key: null, game: null };

// The position shown, judged: its five and Black's forbidden points (a LumoGame.Game).
function shownPosition() {
  const moves = app.tree.moves(), key = app.game.id + ":" + moves.join(";");
  if (positions.key !== key) {
    positions.key = key;
    try {
      const { size, rule } = app.game;
      positions.game = new LumoGame.Game({ size, rule, moves, human: 1, turnMs: 1000 });
    } catch (error) {
      positions.game = null;
    }
  }
  return positions.game;
}

function atGameEnd() {
  return sameMoves(app.tree.moves(), app.game.moves);
}

function busy() {
  const status = app.game && app.game.engine.status;
  return status === "thinking" || status === "starting";
}

// Whether a click on the board plays: at the game's end on the person's turn; at an earlier
// position for the side to move there, starting a variation.
function canPlayHere() {
  if (!app.game || app.pending || busy()) return false;
  if (atGameEnd()) return !app.game.result && app.game.toMove === app.game.human;
  const position = shownPosition();
  return !!position && !position.result;
}

// Black's forbidden points on the position shown: while Black is to move, and with the setting
// on while White is to move too (White's plan is to steer Black onto them).
function forbiddenShown(end, position) {
  if (end && app.game.forbidden.length) return app.game.forbidden;
  if (!position || position.result || app.game.rule !== LumoGame.rules.RENJU) return [];
  if (position.colourToMove() === LumoGame.rules.BLACK) return position.forbiddenNow();
  if (!View.forbiddenAlways.checked) return [];
  return LumoGame.rules.forbiddenPoints(position.board, app.game.size);
}

function forbiddenHere(x, y) {
  if (atGameEnd()) {
    const point = app.game.forbidden.find(([fx, fy]) => fx === x && fy === y);
    return point && point[2];
  }
  const position = shownPosition();
  return position && position.forbiddenAt(x, y);
}

function cellName(x, y) { return BoardView.LETTERS[x] + (app.game.size - y); }

function play(x, y) {
  if (!app.game) return;
  const moves = app.tree.moves();
  if (moves.some(([mx, my]) => mx === x && my === y)) {
    toast(cellName(x, y) + " is taken");
    return;
  }
  if (!canPlayHere()) {
    if (busy()) toast("Wait for the engine's move");
    return;
  }
  const reason = forbiddenHere(x, y);
  if (reason) { toast(`${cellName(x, y)} is forbidden for black: ${reason}`); return; }
  const shown = app.tentative && app.tentative[0] === x && app.tentative[1] === y;
  if (View.confirmMoves.checked && !shown) {
    app.tentative = [x, y];
    drawGhosts();
    return;
  }
  app.tentative = null;
  app.followNext = true;
  const end = atGameEnd();
  ask(async () => {
    const reply = await app.link.move(x, y, moves.length, end ? undefined : moves);
    if (!reply) app.followNext = false;
    return reply;
  });
}

function go(ply) {
  if (!app.tree) return;
  app.tree.goTo(ply);
  app.tentative = null;
  keepTree(app.game.id);
  render();
}

// -- drawing

function render() {
  if (!app.game) return;
  const moves = app.tree.moves(), position = shownPosition();
  const end = atGameEnd();
  const decided = end ? app.game.result : position && position.result;
  BoardView.draw(View.board, {
    size: app.game.size, moves, numbers: View.numbers.checked,
    five: decided ? decided.five : [],
    forbidden: forbiddenShown(end, position),
    blunders: app.tree.marks(threshold()), clickable: canPlayHere(), forbiddenHere,
  });
  renderAnnotation();
  drawGhosts();
  View.result.hidden = !app.game.result;
  View.result.textContent = resultText();
  renderStatus();
  renderEngine();
  EnginePanel.render(View.lines, app.game.id, app.lines, app.game.size);
  renderChart();
  renderMoves();
  renderStudy();
  renderButtons();
}

// The engine's best move so far while it thinks on the game's position.
function thinkingMove() {
  if (!busy() || !atGameEnd()) return null;
  for (let i = app.lines.length - 1; i >= 0 && app.lines[i].ply === app.game.moves.length; i--) {
    const level = app.lines[i].source !== "analysis" && EnginePanel.levelOf(app.lines[i]);
    if (level) return level.move;
  }
  return null;
}

function drawGhosts() {
  if (!app.game) return;
  const moves = app.tree.moves(), toMove = moves.length % 2 ? 2 : 1, ghosts = [];
  const free = ([x, y]) => !moves.some(([mx, my]) => mx === x && my === y);
  const engine = thinkingMove();
  const ghost = (point, colour, kind) => ghosts.push({ x: point[0], y: point[1], colour, kind });
  if (engine && free(engine)) ghost(engine, 3 - app.game.human, "engine");
  const analysis = app.game.analysis;
  const best = analysis && analysis.status === "thinking" && analysis.best &&
    sameMoves(analysis.moves, moves) ? analysis.best : null;
  const hint = Study.hintFor(moves);
  // Several candidates (a multi-line analysis, live or answered) as numbered marks with their
  // chances; else the one move.
  const live = analysis && analysis.status === "thinking" && sameMoves(analysis.moves, moves) &&
    analysis.candidates && analysis.candidates.length > 1 ? analysis.candidates : null;
  const candidates = live || (!best && hint && hint.candidates && hint.candidates.length > 1 ?
    hint.candidates : null);
  const shownHint = best || (hint && hint.move);
  const win = Study.winFor(moves);
  if (win) {
    // The forced line, numbered move by move, the sides taking turns.
    win.line.forEach((point, i) => ghosts.push({ x: point[0], y: point[1], kind: "line",
      colour: i % 2 ? 3 - win.colour : win.colour, label: String(i + 1), note: "" }));
  } else if (candidates) {
    for (const c of candidates) {
      if (!free(c.move)) continue;
      ghosts.push({ x: c.move[0], y: c.move[1], colour: toMove, kind: "candidate",
        label: String(c.rank), note: chanceFor(c, toMove) });
    }
  } else if (shownHint && free(shownHint)) ghost(shownHint, toMove, "hint");
  const better = betterShown();
  if (better && free(better.move)) ghost(better.move, better.colour, "better");
  if (app.tentative && free(app.tentative)) ghost(app.tentative, toMove, "tentative");
  else if (app.hover && canPlayHere() && free(app.hover) && !forbiddenHere(...app.hover)) {
    ghost(app.hover, toMove, "hover");
  }
  BoardView.drawGhosts(ghosts);
}

// A candidate's chance for colour, short, for its mark on the board: "64%", "win", "loss".
function chanceFor(result, colour) {
  if (result.outcome === "win" || result.outcome === "loss") {
    return (result.colour === colour) === (result.outcome === "win") ? "win" : "loss";
  }
  if (typeof result.value !== "number") return "";
  const value = result.colour === colour ? result.value : -result.value;
  return `${LumoGame.percent(LumoGame.winChance(value), false)}%`;
}

// The better move of a marked move, on the position before it and after it: {move, colour}.
function betterShown() {
  const marks = app.tree.marks(threshold());
  for (const ply of [app.tree.ply + 1, app.tree.ply]) {
    if (!marks[ply]) continue;
    return { move: app.tree.judge(ply).better, colour: ply % 2 ? 1 : 2 };
  }
  return null;
}

function resultText() {
  const r = app.game.result;
  if (!r) return "";
  const rule = RULE_NAMES[app.game.rule];
  if (r.winner === 0) return `Draw: the board is full (${rule})`;
  const who = r.winner === app.game.human ? "You win" : app.game.engine.name + " wins";
  const colour = r.winner === 1 ? "black" : "white";
  if (r.reason === "resignation") return `${who} (${colour}): you resigned`;
  if (r.reason === "forbidden point") {
    const point = cellName(...r.at);
    return `${who} (${colour}, ${rule}): black played ${point}, forbidden (${r.forbidden})`;
  }
  return `${who} with five in a row (${colour}, ${rule})`;
}

function setStatus(text, kind) {
  const status = View.status;
  status.textContent = text;
  status.className = kind || "";
}

function renderStatus() {
  const moves = app.tree.moves();
  if (!atGameEnd()) {
    const position = shownPosition();
    const where = `Move ${moves.length} of the line shown`;
    const toMove = colourName(moves.length % 2 ? 2 : 1);
    const what = position && position.result ? "decided" :
      sixNote() || `${toMove} to move: a move here starts a variation`;
    setStatus(`${where} · ${what}`);
  } else if (app.game.result) {
    const r = app.game.result;
    setStatus(resultText(), r.winner === app.game.human ? "win" : r.winner === 0 ? "" : "loss");
  } else if (app.game.engine.status === "failed") {
    setStatus(failureHeadline(app.game.engine.error), "loss");
  } else if (sixNote()) {
    setStatus(sixNote());
  } else if (busy()) {
    setStatus(`${app.game.engine.name} (${colourName(3 - app.game.human)}) is thinking…`);
  } else if (app.game.toMove === app.game.human) {
    const colour = colourName(app.game.human).toLowerCase();
    const rule = RULE_NAMES[app.game.rule];
    // A six the person made stays explained after the engine's reply.
    const six = sixNote(1);
    setStatus(`Your move (${colour}) · move ${app.game.moves.length + 1} · ${rule}` +
      (six ? ` · ${six}` : ""));
  } else {
    setStatus("Waiting for the engine");
  }
}

// The headline of a failed engine: a full server is no fault of the engine's.
function failureHeadline(error) {
  if (/server is full/.test(error || "")) {
    return "The server is full: no engine is free right now. Restart tries again; closing a " +
      "game left open in another tab frees its engines";
  }
  return "The engine failed: restart it to go on";
}

// Why the last move's six (or longer) line is no win under the rule, or "" (with ago 1, the
// move before the last's).
function sixNote(ago = 0) {
  const moves = app.tree.moves();
  if (moves.length <= ago || app.game.rule === LumoGame.rules.FREESTYLE) return "";
  const position = shownPosition();
  if (!position || position.result) return "";
  const [x, y] = moves.at(-1 - ago), colour = (moves.length - ago) % 2 ? 1 : 2;
  const cells = LumoGame.rules.overline(position.board, app.game.size, x, y);
  if (!cells.length) return "";
  const why = app.game.rule === LumoGame.rules.STANDARD ?
    "under standard only exactly five wins, for both colours" :
    "under renju only White wins with six or more";
  return `${colourName(colour)}'s ${cells.length} in a row (${cellName(...cells[0])}–` +
    `${cellName(...cells.at(-1))}) is no win: ${why}. The game goes on`;
}

function renderEngine() {
  View.engineName.textContent = `${app.game.engine.name} plays ${colourName(3 - app.game.human)}`;
  const state = View.engineState;
  const words = { thinking: "thinking", starting: "starting", ready: "ready", stopped: "resting",
    failed: "failed" };
  state.textContent = (words[app.game.engine.status] || app.game.engine.status) +
    engineThreadsNote();
  state.className = app.game.engine.status;
  View.engineError.hidden = app.game.engine.status !== "failed";
  View.engineErrorText.textContent = app.game.engine.error || "";
  View.restart.disabled = app.pending;
}

// " · 14 threads" of the game's engine, when its link knows the count (and, for one thread in
// the page, why: "1 thread: the browser does not allow shared memory here"); else "".
function engineThreadsNote() {
  const text = EnginePanel.threadsText(app.game.engine.threads, app.game.engine.oneThread);
  return text ? ` · ${text}` : "";
}

// The engine's values in the state: {ply, value, colour, outcome, inMoves, ms}.
function gameValues() {
  return app.game.values || [];
}

function threshold() {
  const value = parseFloat(View.threshold.value);
  return value > 0 ? value : 500;
}

// A hint's result is the analysis of its position, as a review's is: the chart and the list
// show it there, so that the hint and they name the same value.
function keepResult(moves, result) {
  const nodes = app.tree.nodes();
  if (!app.game || moves.length >= nodes.length ||
    !sameMoves(app.tree.lineMoves().slice(0, moves.length), moves)) return;
  const node = nodes[moves.length];
  if (node.review && node.review.better) return; // a review's, with its better move
  const { colour, outcome, value, inMoves, move, depth, pv } = result;
  node.review = { colour, outcome, value, inMoves, move, depth, pv };
  keepTree(app.game.id);
}

// At each position the analysis engine's value of it (a review's or a hint's), else the value
// the engine gave with its move there in the game.
function renderChart() {
  const nodes = app.tree.nodes(), line = app.tree.lineMoves();
  const results = nodes.map((n) => n.review || null);
  for (const v of gameValues()) {
    const onLine = sameMoves(line.slice(0, v.ply), app.game.moves.slice(0, v.ply));
    if (v.ply > line.length || !onLine || results[v.ply]) continue;
    results[v.ply] = v;
  }
  const values = results.map((r) => LumoTree.valueFor(r, 1));
  const shown = results[app.tree.ply];
  const label = shown ? `move ${app.tree.ply}: ${LumoTree.outcomeText(shown, 1)}` : "";
  const marks = app.tree.marks(threshold());
  ValueChart.render(View.chart, { values, marks, shown: app.tree.ply, moves: line.length, label });
  View.chartTitle.title = shown ? LumoTree.rawText(shown, 1) : "";
}

// What the list says of a move: the review's win chance, else the engine's in the game, from
// Black's side; else the move's comment.
// A marked move says what it cost (the mover's chance before and after), its better move and
// the engine's line from there.
function moveNote(node, ply, played, marked) {
  if (marked) {
    const judged = app.tree.judge(ply), mover = ply % 2 ? 1 : 2;
    const win = LumoGame.WIN_VALUE, side = colourName(mover);
    const chance = (value) => LumoGame.percent(LumoGame.winChance(value), Math.abs(value) >= win);
    const lost = judged.best >= win ? `threw away ${side}'s win` :
      judged.played <= -win ? `lost the game for ${side}` :
      `${side} ${chance(judged.best)}% → ${chance(judged.played)}%`;
    const pv = judged.pv.map((move) => cellName(...move)).join(" ");
    return `${lost} · better ${cellName(...judged.better)}: ${pv}`;
  }
  if (node.review) return LumoTree.outcomeText(node.review, 1);
  const value = played && gameValues().find((v) => v.ply === ply);
  if (value) {
    return LumoTree.outcomeText(value, 1) + (value.ms ? ` · ${value.ms} ms` : "");
  }
  return node.comment;
}

// The engine's number behind a move's note, for its tooltip.
function moveValueTip(node, ply, played, marked) {
  if (marked) return `lost ${app.tree.judge(ply).lost} in the engine's value`;
  const result = node.review || (played && gameValues().find((v) => v.ply === ply));
  return result ? LumoTree.rawText(result, 1) : "";
}

function renderMoves() {
  const line = app.tree.lineMoves();
  let played = 0; // the moves of the line that are the game's
  while (played < Math.min(line.length, app.game.moves.length) &&
    sameMoves([line[played]], [app.game.moves[played]])) played++;
  const marks = app.tree.marks(threshold());
  MoveList.render(View.moves, {
    tree: app.tree, marks, name: (move) => cellName(...move),
    note: (node, ply) => moveNote(node, ply, ply <= played, !!marks[ply]),
    tip: (node, ply) => moveValueTip(node, ply, ply <= played, !!marks[ply]),
  });
  View.position.textContent = `${app.tree.ply} / ${app.tree.line.length}`;
  View.first.disabled = View.back.disabled = app.tree.ply === 0;
  View.forward.disabled = View.last.disabled = app.tree.ply === app.tree.line.length;
}

function renderStudy() {
  const position = shownPosition();
  Study.render({
    open: !!position && !position.result, lineLength: app.tree.line.length,
    hint: Study.hintFor(app.tree.moves()), name: (move) => cellName(...move),
    moves: app.tree.moves(),
    marked: app.tree.nodes().some((n) => n.review && n.review.reviewed) ?
      Object.keys(app.tree.marks(threshold())).length : null,
    budget: (app.tree.nodes().find((n) => n.review && n.review.nodes) || { review: {} })
      .review.nodes,
    threads: app.game.analysis && app.game.analysis.threads,
  });
}

function rootProps() {
  const names = { [app.game.human]: "You", [3 - app.game.human]: app.game.engine.name };
  const props = [["GM", ["4"]], ["FF", ["4"]], ["CA", ["UTF-8"]], ["SZ", [String(app.game.size)]],
    ["PB", [names[1]]], ["PW", [names[2]]]];
  const r = app.game.result;
  if (r) {
    const suffix = { resignation: "R", "forbidden point": "F" }[r.reason] || "";
    props.push(["RE", [r.winner === 0 ? "0" : "BW"[r.winner - 1] + "+" + suffix]]);
  }
  return props.concat([["AP", ["Lumo board"]], ["RU", [RULE_NAMES[app.game.rule]]]]);
}

function renderButtons() {
  const ownMoves = app.game.moves.filter((_, i) => (i % 2) + 1 === app.game.human).length;
  View.undo.disabled = app.pending || busy() || ownMoves === 0;
  View.resign.disabled = app.pending || !!app.game.result;
  const stamp = new Date().toISOString().replace(/[-:]/g, "").replace("T", "-").slice(0, 13);
  const sgf = app.tree.toSgf(rootProps());
  View.save.href = "data:application/x-go-sgf;charset=utf-8," + encodeURIComponent(sgf);
  View.save.download = `lumo-${stamp}.sgf`;
}

// The turn clock runs in the page between the server's events.
function tick() {
  const bar = View.progressBar;
  if (app.game && busy() && app.game.engine.elapsedMs !== null) {
    const elapsed = app.game.engine.elapsedMs + (performance.now() - app.game.receivedAt);
    const share = elapsed / app.game.turnMs;
    bar.style.width = Math.min(100, share * 100).toFixed(1) + "%";
    bar.classList.toggle("late", share > 1);
    const [spent, allowed] = [elapsed / 1000, app.game.turnMs / 1000];
    View.engineState.textContent = `thinking ${spent.toFixed(1)} / ${allowed.toFixed(1)} s` +
      engineThreadsNote();
  } else {
    bar.style.width = "0";
  }
  requestAnimationFrame(tick);
}

// -- annotation

// The moves shown that the game has not played: a variation the person may edit.
function playedPart() {
  const line = app.tree.lineMoves();
  let played = 0;
  while (played < Math.min(line.length, app.game.moves.length) &&
    sameMoves([line[played]], [app.game.moves[played]])) played++;
  return played;
}

// The comment of the move shown, and the variation buttons where they apply.
function renderAnnotation() {
  const box = View.comment;
  const text = app.tree.current().comment || "";
  if (document.activeElement !== box && box.value !== text) box.value = text;
  View.commentLabel.textContent = app.tree.ply ? `Comment on move ${app.tree.ply}` :
    "Comment on the game";
  View.promoteLine.disabled = !app.tree.isVariation(app.tree.ply);
  View.deleteMove.disabled = !app.tree.ply || app.tree.ply <= playedPart();
}

// Every branch of the line up to the move shown becomes the first at its point: the main line
// of a saved file.
function promoteLine() {
  for (let ply = 1; ply <= app.tree.ply; ply++) app.tree.promote(ply);
  treeEdited();
}

// The move shown and all that grew from it go, when the game has not played it.
function deleteMove() {
  if (!app.tree.ply || app.tree.ply <= playedPart()) return;
  app.tree.remove(app.tree.ply);
  treeEdited();
}

function treeEdited() {
  app.tentative = null;
  keepTree(app.game.id);
  render();
}

// -- copy, load, toast

function positionText() {
  const size = app.game.size, rows = [], moves = app.tree.moves();
  const grid = Array.from({ length: size }, () => Array(size).fill("."));
  moves.forEach(([x, y], i) => { grid[y][x] = i % 2 ? "O" : "X"; });
  const toMove = moves.length % 2 ? "white" : "black";
  const rule = RULE_NAMES[app.game.rule];
  rows.push(`Gomoku ${size}x${size}, ${rule}, ${moves.length} moves, ${toMove} to move` +
    (app.game.result && atGameEnd() ? " (" + resultText() + ")" : ""));
  rows.push("    " + BoardView.LETTERS.slice(0, size).split("").join(" "));
  for (let y = 0; y < size; y++) rows.push(String(size - y).padStart(3) + " " + grid[y].join(" "));
  rows.push("moves: " + moves.map(([x, y]) => cellName(x, y)).join(" "));
  rows.push("protocol: " + moves.map(([x, y]) => `${x},${y}`).join(" "));
  return rows.join("\n") + "\n";
}

async function copyPosition() {
  if (!app.game) return;
  const text = positionText();
  try {
    await navigator.clipboard.writeText(text);
    toast("Position copied", "info");
  } catch (error) {
    View.copyText.value = text;
    View.copyDialog.showModal();
    View.copyText.select();
  }
}

// The page keeps the file's whole tree; the game plays on from its main line.
function loadFile(file) {
  if (!file) return;
  const chosen = settings();
  if (!chosen) return;
  const reader = new FileReader();
  reader.onload = () => {
    const text = String(reader.result);
    try {
      app.loadedTree = LumoTree.MoveTree.fromSgf(text).tree;
    } catch (error) {
      app.loadedTree = null; // the game's own reading says what is wrong
    }
    const to = linkFor(View.engine.value);
    ask(async () => {
      const loaded = await to.load({ sgf: text, ...chosen });
      if (!loaded) app.loadedTree = null;
      return loaded;
    });
  };
  reader.readAsText(file);
  View.loadFile.value = "";
}

let toastTimer = null;
function toast(text, kind) {
  const box = View.toast;
  box.textContent = text;
  box.className = kind || "";
  box.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { box.hidden = true; }, 3500);
}

// Resign takes a second click within a few seconds.
let resignTimer = null;
function resign() {
  const button = View.resign;
  if (!app.game) return;
  if (!button.classList.contains("confirming")) {
    button.classList.add("confirming");
    button.textContent = "Sure? Resign";
    resignTimer = setTimeout(() => {
      button.classList.remove("confirming");
      button.textContent = "Resign";
    }, 4000);
    return;
  }
  clearTimeout(resignTimer);
  button.classList.remove("confirming");
  button.textContent = "Resign";
  ask(() => app.link.resign());
}

// The moves taken back leave the tree too: they were not meant.
async function undo() {
  const before = app.game.moves.slice();
  const undone = await ask(() => app.link.undo());
  if (!undone || !app.game) return;
  if (!sameMoves(app.tree.lineMoves().slice(0, before.length), before)) return;
  app.tree.cut(app.game.moves.length);
  keepTree(app.game.id);
  render();
}

async function closeGame() {
  if (!app.game) return;
  Study.reset();
  if (await app.link.closeGame()) {
    noGame("Game closed: its engines are stopped. Start a new game when you like.");
  }
}

// -- start

function navigate(event) {
  if (!app.game || event.target.closest("input, select, textarea, dialog")) return;
  const keys = {
    ArrowLeft: app.tree.ply - 1, ArrowRight: app.tree.ply + 1, Home: 0, End: app.tree.line.length,
  };
  const to = keys[event.key];
  if (to === undefined) return;
  event.preventDefault();
  go(to);
}

// The candidate moves a hint asks for.
function hintLines() {
  const lines = parseInt(View.hintLines.value, 10);
  return lines >= 1 && lines <= 8 ? lines : 1;
}

// The review's budget in nodes a position, or null.
function reviewNodes() {
  const thousands = parseFloat(View.reviewNodes.value);
  if (!(thousands >= 10 && thousands <= 100000)) {
    toast("the review's budget must be from 10 to 100000 k nodes a position");
    return null;
  }
  return Math.round(thousands) * 1000;
}

function seconds(id) {
  const value = parseFloat(document.getElementById(id).value);
  if (!(value >= 0.1 && value <= 60)) {
    toast("the analysis time must be from 0.1 to 60 seconds");
    return null;
  }
  return Math.round(value * 1000);
}

// A check box kept in the store; byDefault until the person sets it.
function remembered(box, byDefault) {
  const stored = Store.check(box.id);
  box.checked = stored === null ? byDefault : stored;
  box.addEventListener("change", () => {
    Store.setCheck(box.id, box.checked);
    app.tentative = null;
    render();
  });
}

function init() {
  for (let size = 5; size <= 20; size++) {
    const option = new Option(`${size} × ${size}`, size);
    if (size === 15) option.selected = true;
    View.size.add(option);
  }
  remembered(View.numbers, false);
  remembered(View.confirmMoves, matchMedia("(pointer: coarse)").matches);
  remembered(View.forbiddenAlways, false);
  View.comment.addEventListener("input", () => {
    if (!app.tree) return;
    app.tree.current().comment = View.comment.value;
    keepTree(app.game.id);
    renderButtons();
  });
  Study.init({
    link: () => app.link, moves: () => app.tree.moves(), tree: () => app.tree,
    size: () => app.game.size,
    rule: () => app.game.rule, seconds, reviewNodes, hintLines, toast,
    render: () => app.game && render(),
    changed: () => { if (app.game) { keepTree(app.game.id); render(); } },
    keepResult,
  });
  BoardView.listen(View.board, play, (point) => { app.hover = point; drawGhosts(); });
  ValueChart.listen(View.chart, (ply) => app.game && go(Math.min(ply, app.tree.line.length)));
  MoveList.listen(View.moves, go, (ply, index) => {
    app.tree.choose(ply, index);
    app.tentative = null;
    keepTree(app.game.id);
    render();
  });
  document.addEventListener("keydown", navigate);
  const buttons = {
    first: () => go(0), back: () => go(app.tree.ply - 1), forward: () => go(app.tree.ply + 1),
    last: () => go(app.tree.line.length), undo, resign,
    restart: () => ask(() => app.link.restart()), copy: copyPosition, closeGame,
    hint: () => Study.askHint(false), keep: () => Study.askHint(true), findWin: Study.findWin,
    stopAnalysis: Study.stop, review: Study.runReview, reviewCancel: Study.stop,
    promoteLine, deleteMove,
  };
  for (const [name, action] of Object.entries(buttons)) {
    View[name].addEventListener("click", () => (app.game || name === "closeGame") && action());
  }
  View.noticeRetry.addEventListener("click", newGame);
  View.threshold.addEventListener("input", () => app.game && render());
  View.new.addEventListener("click", () => View.newDialog.showModal());
  View.engine.addEventListener("change", showThreads);
  View.newCancel.addEventListener("click", () => View.newDialog.close());
  View.newGame.addEventListener("submit", (event) => {
    event.preventDefault();
    View.newDialog.close();
    newGame();
  });
  View.copyClose.addEventListener("click", () => View.copyDialog.close());
  View.load.addEventListener("click", () => View.loadFile.click());
  View.loadFile.addEventListener("change", () => loadFile(View.loadFile.files[0]));
  View.save.addEventListener("click", (event) => { if (!app.game) event.preventDefault(); });
  addEventListener("pagehide", () => app.link && app.link.leave());
  View.chartFit.textContent = `chances by a curve fitted to ${LumoWinChance.games} referee games`;
  requestAnimationFrame(tick);
  Promise.all([offerEngines(), keepOffline()]).then(async ([local, registration]) => {
    if (local && await reloadIsolated(registration)) return;
    const stored = Store.engine();
    const kind = app.offered.includes(stored) ? stored : app.offered[0];
    View.engine.value = kind;
    showThreads();
    if (!(await linkFor(kind).resume())) newGame();
  });
}

// The engines this page can use: the board server's when one serves the page, then the ones
// in the page when it is built, each list strongest first.
async function offerEngines() {
  const { native, local, threads } = await ServerLink.engines();
  // An engine has one name everywhere; where it runs is said only beside the other kind.
  const where = (text) => (native.length && local ? text : "");
  const choices = native.map((e) => [`native:${e.id}`, e.name + where(" (on the server)")]);
  if (local) {
    for (const e of LOCAL_ENGINES) {
      choices.push([`local:${e.id}`, e.name + where(" (in this browser)")]);
    }
  }
  app.offered = choices.map(([value]) => value);
  const select = View.engine;
  for (const [value, label] of choices) select.add(new Option(label, value));
  select.disabled = app.offered.length < 2;
  if (threads) {
    // A default past the cores (the server's --threads) stays choosable.
    View.threads.max = String(Math.max(threads.cores, threads.default));
    View.threads.value = String(threads.default);
    View.cores.textContent = String(threads.cores);
    app.threadsOffered = true;
  }
  const note = View.engineNote;
  if (!native.length && local) {
    note.textContent = "No board server here: Lumo plays in this browser.";
  } else if (native.length && !local) {
    note.textContent = "The in-browser engine is not built here (make web).";
  }
  note.hidden = !note.textContent;
  return local;
}

// Offline from the first visit: a service worker stores the site's files as it installs. Its
// registration, or null.
async function keepOffline() {
  if (!("serviceWorker" in navigator)) return null;
  try {
    return await navigator.serviceWorker.register("sw.js");
  } catch (error) {
    return null; // not kept: the page works while online
  }
}

// The engine in the page runs threads only where the page is isolated from other origins, which
// the service worker's answers make it. A page it did not answer (the first visit, or one under
// an older worker) reloads once it will; true when the page is reloading. Once a session: where
// the browser does not isolate the page all the same, it stays on one thread. A worker still
// installing is waited for at most ISOLATION_WAIT_MS, so a slow first download still plays, on
// one thread; one that fails to install is not.
const ISOLATION_RELOAD_KEY = "lumo-isolation-reload";
const ISOLATION_WAIT_MS = 10000;

// The session's note that the page reloaded for isolation: set, cleared or read (true when set).
function reloadNoted(change) {
  try {
    if (change === "set") sessionStorage.setItem(ISOLATION_RELOAD_KEY, "1");
    if (change === "clear") sessionStorage.removeItem(ISOLATION_RELOAD_KEY);
    return sessionStorage.getItem(ISOLATION_RELOAD_KEY) !== null;
  } catch (error) {
    return true; // no storage to keep it in: never reload, lest it be again and again
  }
}

// Whether a reload would be answered by the registration's worker (true once it controls the
// page, or for a page loaded past it, as a forced reload is).
function answersReload(registration) {
  const worker = registration.installing || registration.waiting;
  if (!worker) return Promise.resolve(registration.active !== null);
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), ISOLATION_WAIT_MS);
    const end = (answers) => {
      clearTimeout(timer);
      resolve(answers);
    };
    navigator.serviceWorker.addEventListener("controllerchange", () => end(true), { once: true });
    worker.addEventListener("statechange", () => worker.state === "redundant" && end(false));
  });
}

async function reloadIsolated(registration) {
  if (globalThis.crossOriginIsolated) {
    reloadNoted("clear");
    return false;
  }
  if (!registration || reloadNoted() || !(await answersReload(registration))) return false;
  if (!reloadNoted("set")) return false;
  // A browser may keep this page as it is now and show it again in place of the reload (its
  // back-forward cache): shown so, it reloads again.
  addEventListener("pageshow", (event) => event.persisted && location.reload());
  location.reload();
  return true;
}

// For the browser test: the in-page engine's next turn never ends.
globalThis.lumoTestHooks = {
  stallNextTurn: () => app.link && app.link.stallNextTurn && app.link.stallNextTurn(),
  gameId: () => app.game && app.game.id,
};

init();

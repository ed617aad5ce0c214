// The board page: takes the game's states from its link, keeps the game's move tree, and draws
// the position shown with the engine panel, the move list, the chart and the study tools. The
// game is kept by the board server (native engine) or in the page with the engine in a worker;
// links.js holds both ways to it. Drawing is board-view.js's, panel.js's and chart.js's; the
// hint and the review are study.js's.
"use strict";

const RULE_NAMES = { 0: "freestyle", 1: "standard", 4: "renju" };
const ENGINE_NAMES = { native: "Lumo (native)", local: "Lumo (in this browser)" };
// What the page keeps in localStorage, by key
const ENGINE_KEY = "lumo-board-engine"; // the engine chosen
const NUMBERS_KEY = "lumo-board-numbers"; // "1" when move numbers are shown
const CONFIRM_KEY = "lumo-board-confirm"; // "1" when a move waits for a second click
const FORBIDDEN_KEY = "lumo-board-forbidden-always"; // "1": Black's forbidden points on White's turn too
const TREE_PREFIX = "lumo-tree-"; // + game id: the game's move tree
const TREES_KEY = "lumo-trees"; // the game ids of the trees kept, the latest last
const MAX_TREES = 30;

const $ = (id) => document.getElementById(id);
let game = null; // the last state the link handed over
let link = null; // ServerLink or LocalLink: where the game is kept
let tree = null; // the game's MoveTree
let loadedTree = null; // the tree of a file being loaded, for the game the load makes
let offered = []; // the engines this page offers, native first
let lines = []; // information lines, oldest first
let lastSeq = 0;
let hover = null; // [x, y] under the pointer
let tentative = null; // [x, y] waiting for its confirming click
let pending = false; // a request is on its way
let followNext = false; // the board goes to the end of the game's line on the next state

const sameMoves = (a, b) => Study.sameMoves(a, b);
const { colourName } = LumoGame;

// -- the link to the game

// What the links tell the page.
const ui = {
  accept,
  toast,
  connection(up) { $("connection").hidden = up; },
  closed() {
    noGame("This game was closed (in another tab, or the server forgot it). Start a new game.");
  },
};

// Runs one request of the person's through the link, the controls held while it is on its way.
async function ask(request) {
  pending = true;
  render();
  try {
    return await request();
  } finally {
    pending = false;
    render();
  }
}

// Takes a state from the link; a stale one (older version of the same game) is dropped, but
// not its information lines: with withLines they are added to those shown, as the server's
// event stream sends each line once.
function accept(state, withLines) {
  if (!state) return;
  const newGame = !game || game.id !== state.id;
  const stale = !newGame && state.version < game.version;
  if (newGame) {
    lines = [];
    lastSeq = 0;
    fillForm(state);
    if (game) Study.reset(); // another game: the last one's hint and review end
  }
  if (withLines || state.reset) {
    if (state.reset) { lines = []; lastSeq = 0; }
    for (const line of state.lines) {
      if (line.seq > lastSeq) { lines.push(line); lastSeq = line.seq; }
    }
    if (lines.length > EnginePanel.MAX_LINES) lines = lines.slice(-EnginePanel.MAX_LINES);
  }
  if (!stale) {
    let show = followNext || (!newGame && sameMoves(tree.moves(), game.moves));
    if (newGame) {
      tree = loadedTree || keptTree(state.id);
      show = !tree || sameMoves(tree.moves(), state.moves.slice(0, tree.ply));
      tree = tree || new LumoTree.MoveTree();
      loadedTree = null;
    }
    followNext = false;
    tree.follow(state.moves, state.comments, show);
    keepTree(state.id);
    game = state;
    game.receivedAt = performance.now();
    $("notice").hidden = true;
  }
  render();
}

// The form shows the game's own settings: after a reload, or a loaded file with its rule.
function fillForm(state) {
  $("size").value = String(state.size);
  $("rule").value = String(state.rule);
  if (state.human) $("colour").value = state.human === 1 ? "black" : "white";
  if (state.turnMs) $("turn-time").value = String(state.turnMs / 1000);
}

function keptTree(id) {
  try {
    const saved = JSON.parse(localStorage.getItem(TREE_PREFIX + id));
    return saved ? new LumoTree.MoveTree(saved) : null;
  } catch (error) {
    return null;
  }
}

function keepTree(id) {
  try {
    localStorage.setItem(TREE_PREFIX + id, JSON.stringify(tree));
    const ids = (JSON.parse(localStorage.getItem(TREES_KEY)) || []).filter((k) => k !== id);
    ids.push(id);
    for (const old of ids.splice(0, Math.max(0, ids.length - MAX_TREES))) {
      localStorage.removeItem(TREE_PREFIX + old);
    }
    localStorage.setItem(TREES_KEY, JSON.stringify(ids));
  } catch (error) {
    // storage full or refused: the tree lives until the page closes
  }
}

// The link for the engine chosen, made anew when the choice changes.
function linkFor(kind) {
  if (link && link.kind === kind) return link;
  if (link) link.close();
  link = kind === "native" ? new ServerLink(ui) : new LocalLink(ui);
  localStorage.setItem(ENGINE_KEY, kind);
  game = null;
  Study.reset();
  return link;
}

function settings() {
  const seconds = parseFloat($("turn-time").value);
  if (!(seconds >= 0.1 && seconds <= 60)) {
    toast("engine time must be from 0.1 to 60 seconds");
    return null;
  }
  return {
    colour: $("colour").value, turnMs: Math.round(seconds * 1000),
    rule: parseInt($("rule").value, 10),
  };
}

async function newGame() {
  const chosen = settings();
  if (!chosen) return;
  const to = linkFor($("engine").value);
  const started = await ask(() => to.newGame({ size: parseInt($("size").value, 10), ...chosen }));
  if (!started && !game) noGame(refusalText(to.lastError));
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
  game = null;
  tree = null;
  const size = parseInt($("size").value, 10);
  BoardView.draw($("board"), { size, moves: [], numbers: false, five: [], forbidden: [],
    blunders: {}, clickable: false, forbiddenHere: () => null });
  BoardView.drawGhosts([]);
  setStatus(message, "loss");
  $("notice-text").textContent = message;
  $("notice").hidden = false;
  $("result").hidden = true;
  $("moves").replaceChildren();
  $("lines").replaceChildren();
  $("chart").replaceChildren();
}

// -- the position shown

const positions = { key: null, game: null };

// The position shown, judged: its five and Black's forbidden points (a LumoGame.Game).
function shownPosition() {
  const moves = tree.moves(), key = game.id + ":" + moves.join(";");
  if (positions.key !== key) {
    positions.key = key;
    try {
      const { size, rule } = game;
      positions.game = new LumoGame.Game({ size, rule, moves, human: 1, turnMs: 1000 });
    } catch (error) {
      positions.game = null;
    }
  }
  return positions.game;
}

function atGameEnd() {
  return sameMoves(tree.moves(), game.moves);
}

function busy() {
  return game && (game.engine.status === "thinking" || game.engine.status === "starting");
}

// Whether a click on the board plays: at the game's end on the person's turn; at an earlier
// position for the side to move there, starting a variation.
function canPlayHere() {
  if (!game || pending || busy()) return false;
  if (atGameEnd()) return !game.result && game.toMove === game.human;
  const position = shownPosition();
  return !!position && !position.result;
}

// Black's forbidden points on the position shown: while Black is to move, and with the setting
// on while White is to move too (White's plan is to steer Black onto them).
function forbiddenShown(end, position) {
  if (end && game.forbidden.length) return game.forbidden;
  if (!position || position.result || game.rule !== LumoGame.rules.RENJU) return [];
  if (position.colourToMove() === LumoGame.rules.BLACK) return position.forbiddenNow();
  if (!$("forbidden-always").checked) return [];
  return LumoGame.rules.forbiddenPoints(position.board, game.size);
}

function forbiddenHere(x, y) {
  if (atGameEnd()) {
    const point = game.forbidden.find(([fx, fy]) => fx === x && fy === y);
    return point && point[2];
  }
  const position = shownPosition();
  return position && position.forbiddenAt(x, y);
}

function cellName(x, y) { return BoardView.LETTERS[x] + (game.size - y); }

function play(x, y) {
  if (!game) return;
  const moves = tree.moves();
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
  if ($("confirm-moves").checked && !(tentative && tentative[0] === x && tentative[1] === y)) {
    tentative = [x, y];
    drawGhosts();
    return;
  }
  tentative = null;
  followNext = true;
  const end = atGameEnd();
  ask(async () => {
    const reply = await link.move(x, y, moves.length, end ? undefined : moves);
    if (!reply) followNext = false;
    return reply;
  });
}

function go(ply) {
  if (!tree) return;
  tree.goTo(ply);
  tentative = null;
  keepTree(game.id);
  render();
}

// -- drawing

function render() {
  if (!game) return;
  const moves = tree.moves(), position = shownPosition();
  const end = atGameEnd();
  const decided = end ? game.result : position && position.result;
  BoardView.draw($("board"), {
    size: game.size, moves, numbers: $("numbers").checked,
    five: decided ? decided.five : [],
    forbidden: forbiddenShown(end, position),
    blunders: tree.marks(threshold()), clickable: canPlayHere(), forbiddenHere,
  });
  renderAnnotation();
  drawGhosts();
  $("result").hidden = !game.result;
  $("result").textContent = resultText();
  renderStatus();
  renderEngine();
  EnginePanel.render($("lines"), game.id, lines, game.size);
  renderChart();
  renderMoves();
  renderStudy();
  renderButtons();
}

// The engine's best move so far while it thinks on the game's position.
function thinkingMove() {
  if (!busy() || !atGameEnd()) return null;
  for (let i = lines.length - 1; i >= 0 && lines[i].ply === game.moves.length; i--) {
    const level = lines[i].source !== "analysis" && EnginePanel.levelOf(lines[i]);
    if (level) return level.move;
  }
  return null;
}

function drawGhosts() {
  if (!game) return;
  const moves = tree.moves(), toMove = moves.length % 2 ? 2 : 1, ghosts = [];
  const free = ([x, y]) => !moves.some(([mx, my]) => mx === x && my === y);
  const engine = thinkingMove();
  const ghost = (point, colour, kind) => ghosts.push({ x: point[0], y: point[1], colour, kind });
  if (engine && free(engine)) ghost(engine, 3 - game.human, "engine");
  const analysis = game.analysis;
  const best = analysis && analysis.status === "thinking" && analysis.best &&
    sameMoves(analysis.moves, moves) ? analysis.best : null;
  const hint = Study.hintFor(moves);
  const shownHint = best || (hint && hint.move);
  if (shownHint && free(shownHint)) ghost(shownHint, toMove, "hint");
  const better = betterShown();
  if (better && free(better.move)) ghost(better.move, better.colour, "better");
  if (tentative && free(tentative)) ghost(tentative, toMove, "tentative");
  else if (hover && canPlayHere() && free(hover) && !forbiddenHere(...hover)) {
    ghost(hover, toMove, "hover");
  }
  BoardView.drawGhosts(ghosts);
}

// The better move of a marked move, on the position before it and after it: {move, colour}.
function betterShown() {
  const marks = tree.marks(threshold());
  for (const ply of [tree.ply + 1, tree.ply]) {
    if (!marks[ply]) continue;
    return { move: tree.judge(ply).better, colour: ply % 2 ? 1 : 2 };
  }
  return null;
}

function resultText() {
  const r = game.result;
  if (!r) return "";
  const rule = RULE_NAMES[game.rule];
  if (r.winner === 0) return `Draw: the board is full (${rule})`;
  const who = r.winner === game.human ? "You win" : game.engine.name + " wins";
  const colour = r.winner === 1 ? "black" : "white";
  if (r.reason === "resignation") return `${who} (${colour}): you resigned`;
  if (r.reason === "forbidden point") {
    const point = cellName(...r.at);
    return `${who} (${colour}, ${rule}): black played ${point}, forbidden (${r.forbidden})`;
  }
  return `${who} with five in a row (${colour}, ${rule})`;
}

function setStatus(text, kind) {
  const status = $("status");
  status.textContent = text;
  status.className = kind || "";
}

function renderStatus() {
  const moves = tree.moves();
  if (!atGameEnd()) {
    const position = shownPosition();
    const where = `Move ${moves.length} of the line shown`;
    const toMove = colourName(moves.length % 2 ? 2 : 1);
    const what = position && position.result ? "decided" :
      sixNote() || `${toMove} to move: a move here starts a variation`;
    setStatus(`${where} · ${what}`);
  } else if (game.result) {
    const r = game.result;
    setStatus(resultText(), r.winner === game.human ? "win" : r.winner === 0 ? "" : "loss");
  } else if (game.engine.status === "failed") {
    setStatus(failureHeadline(game.engine.error), "loss");
  } else if (sixNote()) {
    setStatus(sixNote());
  } else if (busy()) {
    setStatus(`${game.engine.name} (${colourName(3 - game.human)}) is thinking…`);
  } else if (game.toMove === game.human) {
    const colour = colourName(game.human).toLowerCase();
    setStatus(`Your move (${colour}) · move ${game.moves.length + 1} · ${RULE_NAMES[game.rule]}`);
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

// Why the last move's six (or longer) line is no win under the rule, or "".
function sixNote() {
  const moves = tree.moves();
  if (!moves.length || game.rule === LumoGame.rules.FREESTYLE) return "";
  const position = shownPosition();
  if (!position || position.result) return "";
  const [x, y] = moves.at(-1), colour = moves.length % 2 ? 1 : 2;
  const cells = LumoGame.rules.overline(position.board, game.size, x, y);
  if (!cells.length) return "";
  const why = game.rule === LumoGame.rules.STANDARD ?
    "under standard only exactly five wins, for both colours" :
    "under renju only White wins with six or more";
  return `${colourName(colour)}'s ${cells.length} in a row (${cellName(...cells[0])}–` +
    `${cellName(...cells.at(-1))}) is no win: ${why}. The game goes on`;
}

function renderEngine() {
  $("engine-name").textContent = `${game.engine.name} plays ${colourName(3 - game.human)}`;
  const state = $("engine-state");
  const words = { thinking: "thinking", starting: "starting", ready: "ready", stopped: "resting",
    failed: "failed" };
  state.textContent = words[game.engine.status] || game.engine.status;
  state.className = game.engine.status;
  $("engine-error").hidden = game.engine.status !== "failed";
  $("engine-error-text").textContent = game.engine.error || "";
  $("restart").disabled = pending;
}

// The engine's values in the state: {ply, value, colour, outcome, inMoves, ms}.
function gameValues() {
  return game.values || [];
}

function threshold() {
  const value = parseFloat($("threshold").value);
  return value > 0 ? value : 300;
}

// A hint's result is the analysis of its position, as a review's is: the chart and the list
// show it there, so that the hint and they name the same value.
function keepResult(moves, result) {
  const nodes = tree.nodes();
  if (!game || moves.length >= nodes.length ||
    !sameMoves(tree.lineMoves().slice(0, moves.length), moves)) return;
  const node = nodes[moves.length];
  if (node.review && node.review.better) return; // a review's, with its better move
  const { colour, outcome, value, inMoves, move, depth, pv } = result;
  node.review = { colour, outcome, value, inMoves, move, depth, pv };
  keepTree(game.id);
}

// At each position the analysis engine's value of it (a review's or a hint's), else the value
// the engine gave with its move there in the game.
function renderChart() {
  const nodes = tree.nodes(), line = tree.lineMoves();
  const results = nodes.map((n) => n.review || null);
  for (const v of gameValues()) {
    const onLine = sameMoves(line.slice(0, v.ply), game.moves.slice(0, v.ply));
    if (v.ply > line.length || !onLine || results[v.ply]) continue;
    results[v.ply] = v;
  }
  const values = results.map((r) => LumoTree.valueFor(r, 1));
  const shown = results[tree.ply];
  const label = shown ? `move ${tree.ply}: ${LumoTree.outcomeText(shown, 1)}` : "";
  const marks = tree.marks(threshold());
  ValueChart.render($("chart"), { values, marks, shown: tree.ply, moves: line.length, label });
}

// What the list says of a move: the review's value, else the engine's in the game, from
// Black's side; else the move's comment.
// A marked move says what it cost, its better move and the engine's line from there.
function moveNote(node, ply, played, marked) {
  if (marked) {
    const judged = tree.judge(ply), mover = ply % 2 ? 1 : 2;
    const win = LumoGame.WIN_VALUE, side = colourName(mover);
    const lost = judged.best >= win ? `threw away ${side}'s win` :
      judged.played <= -win ? `lost the game for ${side}` : `lost ${judged.lost} for ${side}`;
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

function renderMoves() {
  const line = tree.lineMoves();
  let played = 0; // the moves of the line that are the game's
  while (played < Math.min(line.length, game.moves.length) &&
    sameMoves([line[played]], [game.moves[played]])) played++;
  const marks = tree.marks(threshold());
  MoveList.render($("moves"), {
    tree, marks, name: (move) => cellName(...move),
    note: (node, ply) => moveNote(node, ply, ply <= played, !!marks[ply]),
  });
  $("position").textContent = `${tree.ply} / ${tree.line.length}`;
  $("first").disabled = $("back").disabled = tree.ply === 0;
  $("forward").disabled = $("last").disabled = tree.ply === tree.line.length;
}

function renderStudy() {
  const position = shownPosition();
  Study.render({
    open: !!position && !position.result, lineLength: tree.line.length,
    hint: Study.hintFor(tree.moves()), name: (move) => cellName(...move),
    marked: tree.nodes().some((n) => n.review && n.review.reviewed) ?
      Object.keys(tree.marks(threshold())).length : null,
  });
}

function rootProps() {
  const names = { [game.human]: "You", [3 - game.human]: game.engine.name };
  const props = [["GM", ["4"]], ["FF", ["4"]], ["CA", ["UTF-8"]], ["SZ", [String(game.size)]],
    ["PB", [names[1]]], ["PW", [names[2]]]];
  const r = game.result;
  if (r) {
    const suffix = { resignation: "R", "forbidden point": "F" }[r.reason] || "";
    props.push(["RE", [r.winner === 0 ? "0" : "BW"[r.winner - 1] + "+" + suffix]]);
  }
  return props.concat([["AP", ["Lumo board"]], ["RU", [RULE_NAMES[game.rule]]]]);
}

function renderButtons() {
  const ownMoves = game.moves.filter((_, i) => (i % 2) + 1 === game.human).length;
  $("undo").disabled = pending || busy() || ownMoves === 0;
  $("resign").disabled = pending || !!game.result;
  const stamp = new Date().toISOString().replace(/[-:]/g, "").replace("T", "-").slice(0, 13);
  const sgf = tree.toSgf(rootProps());
  $("save").href = "data:application/x-go-sgf;charset=utf-8," + encodeURIComponent(sgf);
  $("save").download = `lumo-${stamp}.sgf`;
}

// The turn clock runs in the page between the server's events.
function tick() {
  const bar = $("progress-bar");
  if (game && busy() && game.engine.elapsedMs !== null) {
    const elapsed = game.engine.elapsedMs + (performance.now() - game.receivedAt);
    const share = elapsed / game.turnMs;
    bar.style.width = Math.min(100, share * 100).toFixed(1) + "%";
    bar.classList.toggle("late", share > 1);
    const [spent, allowed] = [elapsed / 1000, game.turnMs / 1000];
    $("engine-state").textContent = `thinking ${spent.toFixed(1)} / ${allowed.toFixed(1)} s`;
  } else {
    bar.style.width = "0";
  }
  requestAnimationFrame(tick);
}

// -- annotation

// The moves shown that the game has not played: a variation the person may edit.
function playedPart() {
  const line = tree.lineMoves();
  let played = 0;
  while (played < Math.min(line.length, game.moves.length) &&
    sameMoves([line[played]], [game.moves[played]])) played++;
  return played;
}

// The comment of the move shown, and the variation buttons where they apply.
function renderAnnotation() {
  const box = $("comment");
  const text = tree.current().comment || "";
  if (document.activeElement !== box && box.value !== text) box.value = text;
  $("comment-label").textContent = tree.ply ? `Comment on move ${tree.ply}` :
    "Comment on the game";
  $("promote-line").disabled = !tree.isVariation(tree.ply);
  $("delete-move").disabled = !tree.ply || tree.ply <= playedPart();
}

// Every branch of the line up to the move shown becomes the first at its point: the main line
// of a saved file.
function promoteLine() {
  for (let ply = 1; ply <= tree.ply; ply++) tree.promote(ply);
  treeEdited();
}

// The move shown and all that grew from it go, when the game has not played it.
function deleteMove() {
  if (!tree.ply || tree.ply <= playedPart()) return;
  tree.remove(tree.ply);
  treeEdited();
}

function treeEdited() {
  tentative = null;
  keepTree(game.id);
  render();
}

// -- copy, load, toast

function positionText() {
  const size = game.size, rows = [], moves = tree.moves();
  const grid = Array.from({ length: size }, () => Array(size).fill("."));
  moves.forEach(([x, y], i) => { grid[y][x] = i % 2 ? "O" : "X"; });
  const toMove = moves.length % 2 ? "white" : "black";
  const rule = RULE_NAMES[game.rule];
  rows.push(`Gomoku ${size}x${size}, ${rule}, ${moves.length} moves, ${toMove} to move` +
    (game.result && atGameEnd() ? " (" + resultText() + ")" : ""));
  rows.push("    " + BoardView.LETTERS.slice(0, size).split("").join(" "));
  for (let y = 0; y < size; y++) rows.push(String(size - y).padStart(3) + " " + grid[y].join(" "));
  rows.push("moves: " + moves.map(([x, y]) => cellName(x, y)).join(" "));
  rows.push("protocol: " + moves.map(([x, y]) => `${x},${y}`).join(" "));
  return rows.join("\n") + "\n";
}

async function copyPosition() {
  if (!game) return;
  const text = positionText();
  try {
    await navigator.clipboard.writeText(text);
    toast("Position copied", "info");
  } catch (error) {
    $("copy-text").value = text;
    $("copy-dialog").showModal();
    $("copy-text").select();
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
      loadedTree = LumoTree.MoveTree.fromSgf(text).tree;
    } catch (error) {
      loadedTree = null; // the game's own reading says what is wrong
    }
    const to = linkFor($("engine").value);
    ask(async () => {
      const loaded = await to.load({ sgf: text, ...chosen });
      if (!loaded) loadedTree = null;
      return loaded;
    });
  };
  reader.readAsText(file);
  $("load-file").value = "";
}

let toastTimer = null;
function toast(text, kind) {
  const box = $("toast");
  box.textContent = text;
  box.className = kind || "";
  box.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { box.hidden = true; }, 3500);
}

// Resign takes a second click within a few seconds.
let resignTimer = null;
function resign() {
  const button = $("resign");
  if (!game) return;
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
  ask(() => link.resign());
}

// The moves taken back leave the tree too: they were not meant.
async function undo() {
  const before = game.moves.slice();
  const undone = await ask(() => link.undo());
  if (!undone || !game || !sameMoves(tree.lineMoves().slice(0, before.length), before)) return;
  tree.cut(game.moves.length);
  keepTree(game.id);
  render();
}

async function closeGame() {
  if (!game) return;
  Study.reset();
  if (await link.closeGame()) {
    noGame("Game closed: its engines are stopped. Start a new game when you like.");
  }
}

// -- start

function navigate(event) {
  if (!game || event.target.closest("input, select, textarea, dialog")) return;
  const keys = {
    ArrowLeft: tree.ply - 1, ArrowRight: tree.ply + 1, Home: 0, End: tree.line.length,
  };
  const to = keys[event.key];
  if (to === undefined) return;
  event.preventDefault();
  go(to);
}

function seconds(id) {
  const value = parseFloat($(id).value);
  if (!(value >= 0.1 && value <= 60)) {
    toast("the analysis time must be from 0.1 to 60 seconds");
    return null;
  }
  return Math.round(value * 1000);
}

function remembered(id, key, byDefault) {
  const stored = localStorage.getItem(key);
  $(id).checked = stored === null ? byDefault : stored === "1";
  $(id).addEventListener("change", () => {
    localStorage.setItem(key, $(id).checked ? "1" : "0");
    tentative = null;
    render();
  });
}

function init() {
  for (let size = 5; size <= 20; size++) {
    const option = new Option(`${size} × ${size}`, size);
    if (size === 15) option.selected = true;
    $("size").add(option);
  }
  remembered("numbers", NUMBERS_KEY, false);
  remembered("confirm-moves", CONFIRM_KEY, matchMedia("(pointer: coarse)").matches);
  remembered("forbidden-always", FORBIDDEN_KEY, false);
  $("comment").addEventListener("input", () => {
    if (!tree) return;
    tree.current().comment = $("comment").value;
    keepTree(game.id);
    renderButtons();
  });
  Study.init({
    link: () => link, moves: () => tree.moves(), tree: () => tree, size: () => game.size,
    rule: () => game.rule, seconds, toast, render: () => game && render(),
    changed: () => { if (game) { keepTree(game.id); render(); } },
    keepResult,
  });
  BoardView.listen($("board"), play, (point) => { hover = point; drawGhosts(); });
  ValueChart.listen($("chart"), (ply) => game && go(Math.min(ply, tree.line.length)));
  MoveList.listen($("moves"), go, (ply, index) => {
    tree.choose(ply, index);
    tentative = null;
    keepTree(game.id);
    render();
  });
  document.addEventListener("keydown", navigate);
  const buttons = {
    first: () => go(0), back: () => go(tree.ply - 1), forward: () => go(tree.ply + 1),
    last: () => go(tree.line.length), undo, resign,
    restart: () => ask(() => link.restart()), copy: copyPosition, "close-game": closeGame,
    hint: () => Study.askHint(false), keep: () => Study.askHint(true),
    "stop-analysis": Study.stop, review: Study.runReview, "review-cancel": Study.stop,
    "promote-line": promoteLine, "delete-move": deleteMove,
  };
  for (const [id, action] of Object.entries(buttons)) {
    $(id).addEventListener("click", () => (game || id === "close-game") && action());
  }
  $("notice-retry").addEventListener("click", newGame);
  $("threshold").addEventListener("input", () => game && render());
  $("new-game").addEventListener("submit", (event) => { event.preventDefault(); newGame(); });
  $("copy-close").addEventListener("click", () => $("copy-dialog").close());
  $("load").addEventListener("click", () => $("load-file").click());
  $("load-file").addEventListener("change", () => loadFile($("load-file").files[0]));
  $("save").addEventListener("click", (event) => { if (!game) event.preventDefault(); });
  requestAnimationFrame(tick);
  Promise.all([offerEngines(), keepOffline()]).then(async () => {
    const stored = localStorage.getItem(ENGINE_KEY);
    const kind = offered.includes(stored) ? stored : offered[0];
    $("engine").value = kind;
    if (!(await linkFor(kind).resume())) newGame();
  });
}

// The engines this page can use: the board server's when one serves the page, then the one
// in the page when it is built.
async function offerEngines() {
  const { native, local } = await ServerLink.engines();
  offered = [native && "native", local && "local"].filter(Boolean);
  const select = $("engine");
  for (const kind of offered) select.add(new Option(ENGINE_NAMES[kind], kind));
  select.disabled = offered.length < 2;
  const note = $("engine-note");
  if (!native && local) {
    note.textContent = "No board server here: Lumo plays in this browser.";
  } else if (native && !local) {
    note.textContent = "The in-browser engine is not built here (make web).";
  }
  note.hidden = !note.textContent;
}

// Offline from the first visit: a service worker stores the site's files as it installs.
async function keepOffline() {
  if (!("serviceWorker" in navigator)) return;
  try {
    await navigator.serviceWorker.register("sw.js");
  } catch (error) {
    // not kept: the page works while online
  }
}

// For the browser test: the in-page engine's next turn never ends.
globalThis.lumoTestHooks = {
  stallNextTurn: () => link && link.stallNextTurn && link.stallNextTurn(),
  gameId: () => game && game.id,
};

init();

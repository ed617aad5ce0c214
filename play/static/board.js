// The board page: draws the game, sends the person's actions and follows the engine's thinking.
// The game is kept by the board server (native engine) or in the page with the engine in a
// worker; links.js holds both ways to it, and the page draws the same state from either.
"use strict";

const SVG = "http://www.w3.org/2000/svg";
const LETTERS = "ABCDEFGHIJKLMNOPQRST";
const CELL = 40;           // board units between two lines
const PAD = 44;            // board units from the edge to the first line
const WIN_VALUE = 10000000;
const MAX_LINES = 600;
const RULE_NAMES = { 0: "freestyle", 1: "standard", 4: "renju" };

const ENGINE_KEY = "lumo-board-engine";
const ENGINE_NAMES = { native: "Lumo (native)", local: "Lumo (in this browser)" };

const $ = (id) => document.getElementById(id);
let game = null;           // the last state the link handed over
let link = null;           // ServerLink or LocalLink: where the game is kept
let offered = [];          // the engines this page offers, native first
let lines = [];            // information lines, oldest first
let lastSeq = 0;
let drawnSize = 0;
let hover = null;          // [x, y] under the pointer
let pending = false;       // a request is on its way

// -- the link to the game

// What the links tell the page.
const ui = {
  accept,
  toast,
  connection(up) { $("connection").hidden = up; },
  closed() { setStatus("This game was closed. Start a new one.", ""); },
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
    // The choices show the game's own: a reload, or a loaded file with its rule.
    $("size").value = String(state.size);
    $("rule").value = String(state.rule);
  }
  if (withLines || state.reset) {
    if (state.reset) { lines = []; lastSeq = 0; }
    for (const line of state.lines) {
      if (line.seq > lastSeq) { lines.push(line); lastSeq = line.seq; }
    }
    if (lines.length > MAX_LINES) lines = lines.slice(-MAX_LINES);
  }
  if (!stale) {
    game = state;
    game.receivedAt = performance.now();
  }
  render();
}

// The link for the engine chosen, made anew when the choice changes.
function linkFor(kind) {
  if (link && link.kind === kind) return link;
  if (link) link.close();
  link = kind === "native" ? new ServerLink(ui) : new LocalLink(ui);
  localStorage.setItem(ENGINE_KEY, kind);
  game = null;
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

function newGame() {
  const chosen = settings();
  if (!chosen) return;
  const to = linkFor($("engine").value);
  ask(() => to.newGame({ size: parseInt($("size").value, 10), ...chosen }));
}

// -- the board

function el(name, attributes, parent) {
  const node = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes || {})) node.setAttribute(key, value);
  if (parent) parent.appendChild(node);
  return node;
}

function at(i) { return PAD + i * CELL; }

function cellName(x, y) { return LETTERS[x] + (game.size - y); }

function starPoints(size) {
  if (size < 9) return size % 2 ? [[size >> 1, size >> 1]] : [];
  const near = size >= 13 ? 3 : 2, far = size - 1 - near, points = [];
  for (const x of [near, far]) for (const y of [near, far]) points.push([x, y]);
  if (size % 2) points.push([size >> 1, size >> 1]);
  return points;
}

// Grid, coordinates and the click targets: drawn again only when the size changes.
function drawBoard(size) {
  const board = $("board");
  board.replaceChildren();
  const extent = 2 * PAD + (size - 1) * CELL;
  board.setAttribute("viewBox", `0 0 ${extent} ${extent}`);
  const defs = el("defs", {}, board);
  const wood = el("linearGradient", { id: "wood", x1: 0, y1: 0, x2: 1, y2: 1 }, defs);
  el("stop", { offset: "0", "stop-color": "#e9c487" }, wood);
  el("stop", { offset: "0.5", "stop-color": "#dcae66" }, wood);
  el("stop", { offset: "1", "stop-color": "#d19f55" }, wood);
  const grain = el("filter", { id: "grain", x: 0, y: 0, width: "100%", height: "100%" }, defs);
  el("feTurbulence", { type: "fractalNoise", baseFrequency: "0.004 0.09", numOctaves: 3, seed: 7 }, grain);
  el("feColorMatrix", { values: "0 0 0 0 0.35  0 0 0 0 0.2  0 0 0 0 0.05  0 0 0 0.22 0" }, grain);
  el("feComposite", { operator: "in", in2: "SourceGraphic" }, grain);
  const black = el("radialGradient", { id: "black", cx: "0.35", cy: "0.32", r: "0.7" }, defs);
  el("stop", { offset: "0", "stop-color": "#6a6a6a" }, black);
  el("stop", { offset: "0.35", "stop-color": "#262626" }, black);
  el("stop", { offset: "1", "stop-color": "#050505" }, black);
  const white = el("radialGradient", { id: "white", cx: "0.35", cy: "0.32", r: "0.75" }, defs);
  el("stop", { offset: "0", "stop-color": "#ffffff" }, white);
  el("stop", { offset: "0.6", "stop-color": "#eceae4" }, white);
  el("stop", { offset: "1", "stop-color": "#b9b6ae" }, white);

  el("rect", { width: extent, height: extent, fill: "url(#wood)" }, board);
  el("rect", { width: extent, height: extent, fill: "#000", filter: "url(#grain)" }, board);
  const grid = el("g", { class: "grid" }, board);
  for (let i = 0; i < size; i++) {
    const edge = i === 0 || i === size - 1 ? "edge" : "";
    el("line", { x1: at(0), y1: at(i), x2: at(size - 1), y2: at(i), class: edge }, grid);
    el("line", { x1: at(i), y1: at(0), x2: at(i), y2: at(size - 1), class: edge }, grid);
  }
  for (const [x, y] of starPoints(size)) el("circle", { cx: at(x), cy: at(y), r: 4, class: "star" }, board);
  const coords = el("g", {}, board);
  // Larger boards are drawn smaller: keep their coordinates as legible as on 15x15.
  const coordSize = (13 * Math.max(1, (size + 1) / 16)).toFixed(1) + "px";
  for (let i = 0; i < size; i++) {
    for (const [cx, cy, text] of [
      [at(i), PAD / 2 - 4, LETTERS[i]], [at(i), extent - PAD / 2 + 4, LETTERS[i]],
      [PAD / 2 - 4, at(i), String(size - i)], [extent - PAD / 2 + 4, at(i), String(size - i)],
    ]) {
      const label = el("text", { x: cx, y: cy, class: "coord" }, coords);
      label.textContent = text;
      label.style.fontSize = coordSize;
    }
  }
  el("g", { id: "stones" }, board);
  el("g", { id: "marks" }, board);
  const hits = el("g", { id: "hits" }, board);
  for (let x = 0; x < size; x++) {
    for (let y = 0; y < size; y++) {
      const hit = el("rect", {
        x: at(x) - CELL / 2, y: at(y) - CELL / 2, width: CELL, height: CELL,
        class: "hit", "data-x": x, "data-y": y, role: "gridcell",
      }, hits);
      hit.addEventListener("click", () => play(x, y));
      hit.addEventListener("mouseenter", () => { hover = [x, y]; drawGhost(); });
      hit.addEventListener("mouseleave", () => { hover = null; drawGhost(); });
    }
  }
  el("g", { id: "ghost" }, board);
  el("g", { id: "banner" }, board);
  drawnSize = size;
}

function humansTurn() {
  return game && !game.result && game.toMove === game.human && !busy() && !pending;
}

function busy() {
  return game && (game.engine.status === "thinking" || game.engine.status === "starting");
}

function occupied(x, y) {
  return game.moves.some(([mx, my]) => mx === x && my === y);
}

// The reason Black may not play (x, y) now, or undefined; the server lists the points.
function forbiddenReason(x, y) {
  const point = game.forbidden.find(([fx, fy]) => fx === x && fy === y);
  return point && point[2];
}

function play(x, y) {
  if (!game || game.result) return;
  if (occupied(x, y)) { toast(cellName(x, y) + " is taken"); return; }
  if (!humansTurn()) return;
  const reason = forbiddenReason(x, y);
  if (reason) { toast(`${cellName(x, y)} is forbidden for black: ${reason}`); return; }
  ask(() => link.move(x, y, game.moves.length));
}

function drawStone(parent, x, y, colour, extra) {
  el("circle", { cx: at(x) + 1.5, cy: at(y) + 2.5, r: CELL * 0.46, class: "shadow" }, parent);
  return el("circle", {
    cx: at(x), cy: at(y), r: CELL * 0.46,
    fill: colour === 1 ? "url(#black)" : "url(#white)",
    class: "stone " + (colour === 1 ? "black" : "white") + (extra || ""),
    "data-x": x, "data-y": y,
  }, parent);
}

function drawStones() {
  const stones = $("stones"), marks = $("marks");
  stones.replaceChildren();
  marks.replaceChildren();
  const numbers = $("numbers").checked;
  const five = game.result ? game.result.five : [];
  game.moves.forEach(([x, y], i) => {
    const colour = i % 2 ? 2 : 1;
    const last = i === game.moves.length - 1;
    drawStone(stones, x, y, colour, last ? " last-move" : "");
    if (numbers) {
      el("text", {
        x: at(x), y: at(y) + 1,
        class: "number " + (colour === 1 ? "on-black" : "on-white") + (last ? " is-last" : ""),
      }, marks).textContent = String(i + 1);
    } else if (last) {
      el("circle", { cx: at(x), cy: at(y), r: 5, class: "last" }, marks);
    }
  });
  if (five.length) {
    const [a, b] = [five[0], five[five.length - 1]];
    el("line", { x1: at(a[0]), y1: at(a[1]), x2: at(b[0]), y2: at(b[1]), class: "five-line" }, marks);
    for (const [x, y] of five) el("circle", { cx: at(x), cy: at(y), r: CELL * 0.5, class: "five-mark" }, marks);
  }
  const arm = CELL * 0.16;
  for (const [x, y, reason] of game.forbidden) {
    const cross = el("g", { class: "forbidden-mark", "data-x": x, "data-y": y }, marks);
    el("title", {}, cross).textContent = "forbidden for black: " + reason;
    el("line", { x1: at(x) - arm, y1: at(y) - arm, x2: at(x) + arm, y2: at(y) + arm }, cross);
    el("line", { x1: at(x) - arm, y1: at(y) + arm, x2: at(x) + arm, y2: at(y) - arm }, cross);
  }
  const mine = humansTurn();
  for (const hit of $("hits").children) {
    hit.classList.toggle("busy", !mine);
    hit.classList.toggle("forbidden", mine && !!forbiddenReason(+hit.dataset.x, +hit.dataset.y));
  }
}

function drawGhost() {
  const ghost = $("ghost");
  if (!ghost) return;
  ghost.replaceChildren();
  if (!hover || !humansTurn() || occupied(hover[0], hover[1]) || forbiddenReason(...hover)) return;
  drawStone(ghost, hover[0], hover[1], game.human).classList.add("ghost");
}

function drawBanner() {
  const banner = $("banner");
  banner.replaceChildren();
  if (!game.result) return;
  const extent = 2 * PAD + (game.size - 1) * CELL;
  const text = resultText();
  const width = Math.min(extent - 20, text.length * 12 + 40);
  el("rect", { x: (extent - width) / 2, y: extent - PAD - 8 - 40, width, height: 40, rx: 8, class: "result-box" }, banner);
  el("text", { x: extent / 2, y: extent - PAD - 8 - 20, class: "result-text" }, banner).textContent = text;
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

// -- the side panel

function setStatus(text, kind) {
  const status = $("status");
  status.textContent = text;
  status.className = kind || "";
}

function renderStatus() {
  if (game.result) {
    const r = game.result;
    setStatus(resultText(), r.winner === game.human ? "win" : r.winner === 0 ? "" : "loss");
  } else if (game.engine.status === "failed") {
    setStatus("The engine failed: restart it to go on", "loss");
  } else if (busy()) {
    setStatus(`${game.engine.name} is thinking…`);
  } else if (game.toMove === game.human) {
    const colour = game.human === 1 ? "black" : "white";
    setStatus(`Your move (${colour}) · move ${game.moves.length + 1} · ${RULE_NAMES[game.rule]}`);
  } else {
    setStatus("Waiting for the engine");
  }
}

function renderEngine() {
  $("engine-name").textContent = game.engine.name;
  const state = $("engine-state");
  const words = { thinking: "thinking", starting: "starting", ready: "ready", stopped: "resting", failed: "failed" };
  state.textContent = words[game.engine.status] || game.engine.status;
  state.className = game.engine.status;
  $("engine-error").hidden = game.engine.status !== "failed";
  $("engine-error-text").textContent = game.engine.error || "";
  $("restart").disabled = pending;
}

function renderLines() {
  const list = $("lines");
  const shown = list.children.length ? Number(list.lastElementChild.dataset.seq) : 0;
  // Another game's lines, or lines since dropped, go: two games count their lines from 1 alike.
  if (list.dataset.game !== game.id || shown > lastSeq || (lines.length && list.children.length &&
      Number(list.firstElementChild.dataset.seq) < lines[0].seq) || (!lines.length && shown)) {
    list.replaceChildren();
    list.dataset.game = game.id;
  }
  const from = list.children.length ? Number(list.lastElementChild.dataset.seq) : 0;
  const stick = list.scrollTop + list.clientHeight >= list.scrollHeight - 30;
  for (const line of lines) {
    if (line.seq <= from) continue;
    const item = document.createElement("li");
    item.className = line.kind;
    item.dataset.seq = line.seq;
    item.textContent = line.text;
    list.appendChild(item);
  }
  while (list.children.length > MAX_LINES) list.firstElementChild.remove();
  if (stick) list.scrollTop = list.scrollHeight;
}

// The engine's value after each of its moves, on a scale that keeps small values apart and
// proven wins and losses at the edges.
function renderChart() {
  const chart = $("chart");
  chart.replaceChildren();
  const width = 300, height = 110, middle = height / 2;
  el("line", { x1: 0, y1: middle, x2: width, y2: middle, class: "chart-zero" }, chart);
  const values = game.values;
  if (!values.length) {
    el("text", { x: width / 2, y: middle - 8, class: "chart-empty" }, chart).textContent = "no values yet";
    return;
  }
  const scale = (v) => {
    const clamped = Math.max(-WIN_VALUE, Math.min(WIN_VALUE, v));
    return middle - Math.sign(clamped) * (Math.log10(1 + Math.abs(clamped)) / 7) * (middle - 6);
  };
  const last = Math.max(values[values.length - 1][0], 10);
  const points = values.map(([ply, value]) => [ (ply / last) * (width - 8) + 4, scale(value) ]);
  const path = points.map(([x, y]) => `${x.toFixed(1)},${y.toFixed(1)}`).join(" ");
  el("polygon", { points: `${points[0][0]},${middle} ${path} ${points[points.length - 1][0]},${middle}`, class: "chart-area" }, chart);
  el("polyline", { points: path, class: "chart-line" }, chart);
  const latest = values[values.length - 1][1];
  const label = latest >= WIN_VALUE ? "win" : latest <= -WIN_VALUE ? "loss" : (latest > 0 ? "+" : "") + latest;
  el("text", { x: width - 6, y: 14, class: "chart-label" }, chart).textContent = "now " + label;
}

function renderButtons() {
  const over = !!game.result;
  const ownMoves = game.moves.filter((_, i) => (i % 2) + 1 === game.human).length;
  $("undo").disabled = pending || busy() || ownMoves === 0;
  $("resign").disabled = pending || over;
  const sgf = link.sgfLink(game);
  $("save").href = sgf.href;
  $("save").download = sgf.name;
}

function render() {
  if (!game) return;
  if (drawnSize !== game.size) drawBoard(game.size);
  drawStones();
  drawGhost();
  drawBanner();
  renderStatus();
  renderEngine();
  renderLines();
  renderChart();
  renderButtons();
}

// The turn clock runs in the page between the server's events.
function tick() {
  const bar = $("progress-bar");
  if (game && busy() && game.engine.elapsedMs !== null) {
    const elapsed = game.engine.elapsedMs + (performance.now() - game.receivedAt);
    const share = elapsed / game.turnMs;
    bar.style.width = Math.min(100, share * 100).toFixed(1) + "%";
    bar.classList.toggle("late", share > 1);
    $("engine-state").textContent = `thinking ${(elapsed / 1000).toFixed(1)} / ${(game.turnMs / 1000).toFixed(1)} s`;
  } else {
    bar.style.width = "0";
  }
  requestAnimationFrame(tick);
}

// -- copy, load, toast

function positionText() {
  const size = game.size, rows = [];
  const grid = Array.from({ length: size }, () => Array(size).fill("."));
  game.moves.forEach(([x, y], i) => { grid[y][x] = i % 2 ? "O" : "X"; });
  rows.push(`Gomoku ${size}x${size}, ${RULE_NAMES[game.rule]}, ${game.moves.length} moves, ${game.toMove === 1 ? "black" : "white"} to move${game.result ? " (" + resultText() + ")" : ""}`);
  rows.push("    " + LETTERS.slice(0, size).split("").join(" "));
  for (let y = 0; y < size; y++) rows.push(String(size - y).padStart(3) + " " + grid[y].join(" "));
  rows.push("moves: " + game.moves.map(([x, y]) => cellName(x, y)).join(" "));
  rows.push("protocol: " + game.moves.map(([x, y]) => `${x},${y}`).join(" "));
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

function loadFile(file) {
  if (!file) return;
  const chosen = settings();
  if (!chosen) return;
  const reader = new FileReader();
  reader.onload = () => {
    const to = linkFor($("engine").value);
    ask(() => to.load({ sgf: String(reader.result), ...chosen }));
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

// -- start

function init() {
  for (let size = 5; size <= 20; size++) {
    const option = new Option(`${size} × ${size}`, size);
    if (size === 15) option.selected = true;
    $("size").add(option);
  }
  $("new-game").addEventListener("submit", (event) => { event.preventDefault(); newGame(); });
  $("undo").addEventListener("click", () => game && ask(() => link.undo()));
  $("resign").addEventListener("click", () => game && ask(() => link.resign()));
  $("restart").addEventListener("click", () => game && ask(() => link.restart()));
  $("copy").addEventListener("click", copyPosition);
  $("copy-close").addEventListener("click", () => $("copy-dialog").close());
  $("load").addEventListener("click", () => $("load-file").click());
  $("load-file").addEventListener("change", () => loadFile($("load-file").files[0]));
  $("numbers").addEventListener("change", render);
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

// Offline once loaded: a service worker keeps the site's files. The page waits until it is in
// charge before any engine worker starts, so that the engine's own files are kept too.
async function keepOffline() {
  if (!("serviceWorker" in navigator)) return;
  try {
    await navigator.serviceWorker.register("sw.js");
  } catch (error) {
    return; // not kept: the page works while online
  }
  if (navigator.serviceWorker.controller) return;
  await new Promise((resolve) => {
    navigator.serviceWorker.addEventListener("controllerchange", resolve, { once: true });
    setTimeout(resolve, 3000);
  });
}

// For the browser test: the in-page engine's next turn never ends.
globalThis.lumoTestHooks = {
  stallNextTurn: () => link && link.stallNextTurn && link.stallNextTurn(),
  gameId: () => game && game.id,
};

init();

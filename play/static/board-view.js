// Drawing the board: the wood, grid and coordinates once per size, then on every change the
// stones of the position shown with their numbers, marks and the ghost stones (a hover, a move
// waiting for its confirming click, the engines' best moves). Clicks and hovers on the board
// reach the page through one delegated handler each (BoardView.listen).
"use strict";

const BoardView = (() => {
  const SVG = "http://www.w3.org/2000/svg";
  const LETTERS = "ABCDEFGHIJKLMNOPQRST";
  const CELL = 40; // board units between two lines
  const PAD = 44; // board units from the edge to the first line
  let drawnSize = 0;

  function el(name, attributes, parent) {
    const node = document.createElementNS(SVG, name);
    for (const [key, value] of Object.entries(attributes || {})) node.setAttribute(key, value);
    if (parent) parent.appendChild(node);
    return node;
  }

  function at(i) { return PAD + i * CELL; }

  function starPoints(size) {
    if (size < 9) return size % 2 ? [[size >> 1, size >> 1]] : [];
    const near = size >= 13 ? 3 : 2, far = size - 1 - near, points = [];
    for (const x of [near, far]) for (const y of [near, far]) points.push([x, y]);
    if (size % 2) points.push([size >> 1, size >> 1]);
    return points;
  }

  function drawDefs(board) {
    const defs = el("defs", {}, board);
    const gradient = (kind, id, attributes, stops) => {
      const node = el(kind, { id, ...attributes }, defs);
      for (const [offset, colour] of stops) el("stop", { offset, "stop-color": colour }, node);
    };
    gradient("linearGradient", "wood", { x1: 0, y1: 0, x2: 1, y2: 1 },
      [["0", "#e9c487"], ["0.5", "#dcae66"], ["1", "#d19f55"]]);
    gradient("radialGradient", "black", { cx: "0.35", cy: "0.32", r: "0.7" },
      [["0", "#6a6a6a"], ["0.35", "#262626"], ["1", "#050505"]]);
    gradient("radialGradient", "white", { cx: "0.35", cy: "0.32", r: "0.75" },
      [["0", "#ffffff"], ["0.6", "#eceae4"], ["1", "#b9b6ae"]]);
    const grain = el("filter", { id: "grain", x: 0, y: 0, width: "100%", height: "100%" }, defs);
    el("feTurbulence",
      { type: "fractalNoise", baseFrequency: "0.004 0.09", numOctaves: 3, seed: 7 }, grain);
    el("feColorMatrix", { values: "0 0 0 0 0.35  0 0 0 0 0.2  0 0 0 0 0.05  0 0 0 0.22 0" }, grain);
    el("feComposite", { operator: "in", in2: "SourceGraphic" }, grain);
  }

  // Grid, coordinates and the click targets: drawn again only when the size changes. The
  // layers after them, bottom to top: stones, the winning line, numbers and marks, ghosts.
  function drawBoard(board, size) {
    board.replaceChildren();
    const extent = 2 * PAD + (size - 1) * CELL;
    board.setAttribute("viewBox", `0 0 ${extent} ${extent}`);
    drawDefs(board);
    el("rect", { width: extent, height: extent, fill: "url(#wood)" }, board);
    el("rect", { width: extent, height: extent, fill: "#000", filter: "url(#grain)" }, board);
    const grid = el("g", { class: "grid" }, board);
    for (let i = 0; i < size; i++) {
      const edge = i === 0 || i === size - 1 ? "edge" : "";
      el("line", { x1: at(0), y1: at(i), x2: at(size - 1), y2: at(i), class: edge }, grid);
      el("line", { x1: at(i), y1: at(0), x2: at(i), y2: at(size - 1), class: edge }, grid);
    }
    for (const [x, y] of starPoints(size)) {
      el("circle", { cx: at(x), cy: at(y), r: 4, class: "star" }, board);
    }
    const coords = el("g", {}, board);
    // Larger boards are drawn smaller: keep their coordinates as legible as on 15x15.
    const coordSize = (13 * Math.max(1, (size + 1) / 16)).toFixed(1);
    coords.style.setProperty("--coord-size", coordSize + "px");
    // On a phone the board is a few hundred pixels wide whatever its size: about 14 of them.
    coords.style.setProperty("--coord-phone", Math.max(13, extent / 27).toFixed(1) + "px");
    for (let i = 0; i < size; i++) {
      for (const [cx, cy, text] of [
        [at(i), PAD / 2 - 4, LETTERS[i]], [at(i), extent - PAD / 2 + 4, LETTERS[i]],
        [PAD / 2 - 4, at(i), String(size - i)], [extent - PAD / 2 + 4, at(i), String(size - i)],
      ]) {
        el("text", { x: cx, y: cy, class: "coord" }, coords).textContent = text;
      }
    }
    const hits = el("g", { id: "hits" }, board);
    for (let x = 0; x < size; x++) {
      for (let y = 0; y < size; y++) {
        el("rect", {
          x: at(x) - CELL / 2, y: at(y) - CELL / 2, width: CELL, height: CELL,
          class: "hit", "data-x": x, "data-y": y, role: "gridcell",
        }, hits);
      }
    }
    for (const id of ["stones", "five", "marks", "ghost"]) el("g", { id }, board);
    drawnSize = size;
  }

  function drawStone(parent, x, y, colour, extra) {
    if (!(extra || "").includes("ghost")) {
      el("circle", { cx: at(x) + 1.5, cy: at(y) + 2.5, r: CELL * 0.46, class: "shadow" }, parent);
    }
    return el("circle", {
      cx: at(x), cy: at(y), r: CELL * 0.46,
      fill: colour === 1 ? "url(#black)" : "url(#white)",
      class: "stone " + (colour === 1 ? "black" : "white") + (extra || ""),
      "data-x": x, "data-y": y,
    }, parent);
  }

  // view: {size, moves (the position shown), numbers, five, forbidden [[x, y, reason]],
  // blunders {ply: kind}, clickable, forbiddenHere(x, y)}
  function drawStones(view) {
    const stones = document.getElementById("stones");
    const five = document.getElementById("five"), marks = document.getElementById("marks");
    for (const layer of [stones, five, marks]) layer.replaceChildren();
    view.moves.forEach(([x, y], i) => {
      const colour = i % 2 ? 2 : 1, ply = i + 1;
      const last = i === view.moves.length - 1;
      drawStone(stones, x, y, colour, last ? " last-move" : "");
      if (view.blunders[ply]) {
        const kind = "blunder-mark " + view.blunders[ply];
        el("circle", { cx: at(x), cy: at(y), r: CELL * 0.52, class: kind, "data-ply": ply }, marks);
      }
      if (view.numbers) {
        el("text", {
          x: at(x), y: at(y) + 1,
          class: "number " + (colour === 1 ? "on-black" : "on-white") + (last ? " is-last" : ""),
        }, marks).textContent = String(ply);
      } else if (last) {
        el("circle", { cx: at(x), cy: at(y), r: 5, class: "last" }, marks);
      }
    });
    if (view.five.length) {
      const [a, b] = [view.five[0], view.five[view.five.length - 1]];
      const ends = { x1: at(a[0]), y1: at(a[1]), x2: at(b[0]), y2: at(b[1]) };
      el("line", { ...ends, class: "five-line" }, five);
      for (const [x, y] of view.five) {
      el("circle", { cx: at(x), cy: at(y), r: CELL * 0.5, class: "five-mark" }, five);
    }
    }
    const arm = CELL * 0.16;
    for (const [x, y, reason] of view.forbidden) {
      const cross = el("g", { class: "forbidden-mark", "data-x": x, "data-y": y }, marks);
      el("title", {}, cross).textContent = "forbidden for black: " + reason;
      el("line", { x1: at(x) - arm, y1: at(y) - arm, x2: at(x) + arm, y2: at(y) + arm }, cross);
      el("line", { x1: at(x) - arm, y1: at(y) + arm, x2: at(x) + arm, y2: at(y) - arm }, cross);
    }
    for (const hit of document.getElementById("hits").children) {
      hit.classList.toggle("busy", !view.clickable);
      hit.classList.toggle("forbidden",
        view.clickable && !!view.forbiddenHere(+hit.dataset.x, +hit.dataset.y));
    }
  }

  // ghosts: [{x, y, colour, kind, label, note}], kind "hover", "tentative", "engine", "hint",
  // "better", "candidate" (label its rank, note its chance) or "line" (label its move number).
  function drawGhosts(ghosts) {
    const layer = document.getElementById("ghost");
    if (!layer) return;
    layer.replaceChildren();
    for (const { x, y, colour, kind, label, note } of ghosts) {
      drawStone(layer, x, y, colour, " ghost " + kind);
      if (kind === "hover") continue;
      if (label) { // a numbered mark: a candidate with its chance, or a move of a line
        const mark = el("g", { class: "candidate-mark " + (colour === 1 ? "on-black" : "on-white"),
          "data-x": x, "data-y": y, "data-rank": label }, layer);
        el("text", { x: at(x), y: at(y) - 5, class: "candidate-rank" }, mark).textContent = label;
        el("text", { x: at(x), y: at(y) + 10, class: "candidate-chance" }, mark).textContent =
          note;
        continue;
      }
      el("circle", { cx: at(x), cy: at(y), r: CELL * 0.2, class: "ghost-dot " + kind }, layer);
    }
  }

  function draw(board, view) {
    if (drawnSize !== view.size || !board.firstChild) drawBoard(board, view.size);
    drawStones(view);
  }

  // One handler a surface: onPoint(x, y) for a click on a point, onHover([x, y] or null).
  function listen(board, onPoint, onHover) {
    const point = (event) => {
      const hit = event.target.closest && event.target.closest(".hit");
      return hit ? [Number(hit.dataset.x), Number(hit.dataset.y)] : null;
    };
    board.addEventListener("click", (event) => {
      const at = point(event);
      if (at) onPoint(...at);
    });
    // A finger leaves no pointer over the board: no stone hovers where it last tapped.
    board.addEventListener("pointerover", (event) => {
      if (event.pointerType !== "touch") onHover(point(event));
    });
    board.addEventListener("pointerleave", () => onHover(null));
  }

  return { draw, drawGhosts, listen, LETTERS };
})();

// The value chart: Black's win chance at each move of the line shown (the engine's value through
// the fitted curve, proven wins and losses at the edges), move numbers on its axis,
// the marked moves in red and the position shown as a bar. A click picks a move (ValueChart
// .listen).
"use strict";

const ValueChart = (() => {
  const SVG = "http://www.w3.org/2000/svg";
  const WIDTH = 360, HEIGHT = 130, TOP = 8, AXIS = 18, LEFT = 6, RIGHT = 6;
  const MIDDLE = TOP + (HEIGHT - TOP - AXIS) / 2;
  let lastPly = 10; // the ply at the right edge, for clicks

  function el(name, attributes, parent) {
    const node = document.createElementNS(SVG, name);
    for (const [key, value] of Object.entries(attributes || {})) node.setAttribute(key, value);
    parent.appendChild(node);
    return node;
  }

  const xOf = (ply) => LEFT + (ply / lastPly) * (WIDTH - LEFT - RIGHT);

  const yOf = (value) => MIDDLE - (2 * LumoGame.winChance(value) - 1) * (MIDDLE - TOP);

  function drawAxis(chart) {
    const step = [5, 10, 20, 50].find((s) => lastPly / s <= 8) || 100;
    for (let ply = 0; ply <= lastPly; ply += step) {
      const x = xOf(ply);
      const tick = { x1: x, y1: HEIGHT - AXIS, x2: x, y2: HEIGHT - AXIS + 3 };
      el("line", { ...tick, class: "chart-tick" }, chart);
      el("text", { x, y: HEIGHT - 4, class: "chart-axis" }, chart).textContent = String(ply);
    }
  }

  // values: Black's value at each ply from 0 (null where none is known); marks {ply: kind};
  // shown: the ply on the board; moves: the number of moves in the line.
  function render(chart, { values, marks, shown, moves, label }) {
    chart.replaceChildren();
    lastPly = Math.max(moves, 10);
    el("line", { x1: 0, y1: MIDDLE, x2: WIDTH, y2: MIDDLE, class: "chart-zero" }, chart);
    drawAxis(chart);
    const at = xOf(shown);
    el("line", { x1: at, y1: TOP - 4, x2: at, y2: HEIGHT - AXIS, class: "chart-shown" }, chart);
    const points = [];
    values.forEach((value, ply) => {
      if (value !== null) points.push([xOf(ply), yOf(value), ply]);
    });
    if (!points.length) {
      const empty = el("text", { x: WIDTH / 2, y: MIDDLE - 8, class: "chart-empty" }, chart);
      empty.textContent = "no values yet";
      return;
    }
    const path = points.map(([x, y]) => `${x.toFixed(1)},${y.toFixed(1)}`).join(" ");
    const area = `${points[0][0]},${MIDDLE} ${path} ${points.at(-1)[0]},${MIDDLE}`;
    el("polygon", { points: area, class: "chart-area" }, chart);
    el("polyline", { points: path, class: "chart-line" }, chart);
    for (const [x, y, ply] of points) {
      const kind = marks[ply];
      const name = "chart-point" + (kind ? " marked " + kind : "");
      el("circle", { cx: x, cy: y, r: kind ? 4 : 2, class: name, "data-ply": ply }, chart);
    }
    // A marked move whose value is not known (a forced reply came next) sits on the line.
    for (const [ply, kind] of Object.entries(marks)) {
      if (values[ply] !== null && values[ply] !== undefined) continue;
      const name = "chart-point marked " + kind;
      el("circle", { cx: xOf(Number(ply)), cy: MIDDLE, r: 4, class: name, "data-ply": ply }, chart);
    }
    if (label) {
      el("text", { x: WIDTH - 6, y: TOP + 8, class: "chart-label" }, chart).textContent = label;
    }
  }

  function listen(chart, onPly) {
    chart.addEventListener("click", (event) => {
      const box = chart.getBoundingClientRect();
      const x = ((event.clientX - box.left) / box.width) * WIDTH;
      const ply = Math.round(((x - LEFT) / (WIDTH - LEFT - RIGHT)) * lastPly);
      onPly(Math.max(0, ply));
    });
  }

  return { render, listen };
})();

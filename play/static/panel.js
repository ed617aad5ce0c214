// The engine panel: the lines of the opponent and the analysis engine as they come, each
// finished level one row (depth, move, value from the side it names, speed, and the engine's
// line when it sends one), the moves and the analysis's results, and the notes between them.
"use strict";

const EnginePanel = (() => {
  const { MAX_LINES } = LumoGame; // the game keeps as many
  // An engine's own summary never reaches the page; an analysis's result line does.
  const HIDDEN = new Set(["board"]);
  const PROVEN = { win: "has a proven win", loss: "sees a forced loss" };
  const { colourName, cellName } = LumoGame;

  // What a level line carries: {depth, move, value, colour, outcome, speed, pv}, or null.
  function levelOf(line) {
    if (line.kind !== "level" || !line.move) return null;
    const { depth, move, value, colour, speed } = line;
    return { depth, move, value, colour, speed, outcome: line.outcome || "value",
      pv: line.pv || [move] };
  }

  // Each line names the side whose search it is: a proven result is that side's.
  function lineText(line, size) {
    const level = levelOf(line);
    if (level) {
      const found = LumoTree.outcomeText({ ...level, inMoves: null }, level.colour);
      const speed = level.speed !== undefined ? ` · ${level.speed} kn/s` : "";
      const pv = level.pv.map(([x, y]) => cellName(size, x, y)).join(" ");
      return `depth ${level.depth} · ${pv} · ${found}${speed}`;
    }
    if (PROVEN[line.kind] && line.colour) return `${colourName(line.colour)} ${PROVEN[line.kind]}`;
    if ((line.kind === "move" || line.kind === "summary") && line.outcome === "value" &&
        typeof line.value === "number") {
      // The log's words with the engine's value as a chance; the value stays in the tooltip.
      const raw = LumoTree.rawText(line, line.colour);
      return line.text.replace(raw, LumoTree.outcomeText(line, line.colour));
    }
    return line.text;
  }

  // Redraws the list from `lines` (oldest first) when the game changed, else adds the new ones.
  function render(list, gameId, lines, size) {
    const shown = list.children.length ? Number(list.lastElementChild.dataset.seq) : 0;
    const lastSeq = lines.length ? lines[lines.length - 1].seq : 0;
    if (list.dataset.game !== gameId || shown > lastSeq || (lines.length && list.children.length &&
        Number(list.firstElementChild.dataset.seq) < lines[0].seq) || (!lines.length && shown)) {
      list.replaceChildren();
      list.dataset.game = gameId;
    }
    const from = list.children.length ? Number(list.lastElementChild.dataset.seq) : 0;
    const stick = list.scrollTop + list.clientHeight >= list.scrollHeight - 30;
    for (const line of lines) {
      if (line.seq <= from || HIDDEN.has(line.kind)) continue;
      const item = document.createElement("li");
      item.className = line.kind + (line.source === "analysis" ? " analysis" : "");
      item.dataset.seq = line.seq;
      item.textContent = (line.source === "analysis" ? "Analysis: " : "") + lineText(line, size);
      if (line.outcome === "value" && typeof line.value === "number") {
        item.title = LumoTree.rawText(line, line.colour);
      }
      list.appendChild(item);
    }
    while (list.children.length > MAX_LINES) list.firstElementChild.remove();
    if (stick) list.scrollTop = list.scrollHeight;
  }

  // "14 threads" for an engine that runs that many search threads, "" when it says nothing;
  // oneThread: why it runs one, when that is known ("1 thread: ...").
  const threadsText = (count, oneThread) => {
    if (!count) return "";
    if (count === 1) return oneThread ? `1 thread: ${oneThread}` : "1 thread";
    return `${count} threads`;
  };

  return { render, levelOf, threadsText, MAX_LINES };
})();

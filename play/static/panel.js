// The engine panel: the lines of the opponent and the analysis engine as they come, each
// finished level one row (depth, move, value from the side it names, speed), the moves and
// notes between them. The board printout and the search summary are not shown (the move line
// says the same), nor a count of lost moves that found none.
"use strict";

const EnginePanel = (() => {
  const MAX_LINES = 600;
  const HIDDEN = new Set(["board", "summary"]);
  const NONE_LOST = /^Moves proven to lose: 0$/;
  // "Level 7: value +35, H8 (7,7), 1200 kn/s, 40 ms", as the older server writes level lines
  const LEVEL_TEXT = /^Level (\d+): value (\S+), (\S+) \((-?\d+),(-?\d+)\), (-?\d+) kn\/s/;

  const colourName = (colour) => (colour === 1 ? "Black" : "White");

  // What a level line carries: {depth, move, value, colour, outcome, speed}; the fields the
  // server sends, or read from the text of a server that sends none. fallbackColour: the side
  // the engine plays, for lines that do not say.
  function levelOf(line, fallbackColour) {
    if (line.kind !== "level") return null;
    const match = LEVEL_TEXT.exec(line.text);
    const speed = match ? Number(match[6]) : null;
    if (line.move) {
      return { depth: line.depth, move: line.move, value: line.value, speed,
        colour: line.colour || fallbackColour, outcome: line.outcome || "value" };
    }
    if (!match) return null;
    const word = match[2];
    const value = word === "win" ? 10000000 : word === "loss" ? -10000000 : Number(word);
    const outcome = word === "win" || word === "loss" ? word : "value";
    return { depth: Number(match[1]), move: [Number(match[4]), Number(match[5])], value, speed,
      colour: fallbackColour, outcome };
  }

  // A proven result said for the side it is for: the side of the source's last level line.
  const lastColour = {};
  const PROVEN = { win: "has a proven win", loss: "sees a forced loss" };

  function lineText(line, size, engineColour) {
    const level = levelOf(line, engineColour);
    if (level) {
      lastColour[line.source] = level.colour;
      return levelText(level, size);
    }
    const colour = line.colour || lastColour[line.source] || engineColour;
    if (PROVEN[line.kind]) return `${colourName(colour)} ${PROVEN[line.kind]}`;
    return line.text;
  }

  function levelText(level, size) {
    const name = BoardView.LETTERS[level.move[0]] + (size - level.move[1]);
    const found = LumoTree.outcomeText({ ...level, inMoves: null }, level.colour);
    const speed = level.speed !== null ? ` · ${level.speed} kn/s` : "";
    return `depth ${level.depth} · ${name} · ${found}${speed}`;
  }

  // Redraws the list from `lines` (oldest first) when the game changed, else adds the new ones.
  function render(list, gameId, lines, size, engineColour) {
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
      if (line.seq <= from || HIDDEN.has(line.kind) || NONE_LOST.test(line.text)) continue;
      const item = document.createElement("li");
      item.className = line.kind + (line.source === "analysis" ? " analysis" : "");
      item.dataset.seq = line.seq;
      item.textContent = (line.source === "analysis" ? "Analysis: " : "") +
        lineText(line, size, engineColour);
      list.appendChild(item);
    }
    while (list.children.length > MAX_LINES) list.firstElementChild.remove();
    if (stick) list.scrollTop = list.scrollHeight;
  }

  return { render, levelOf, colourName, MAX_LINES };
})();

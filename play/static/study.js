// Studying a position or a line with the analysis engine, through the link's analyse(): a hint
// (its move and value for the side to move, not played), keep analysing (the same again with
// twice the time until stopped or the position changes), find a win (the engine's proven win
// for the side to move played out against its best defence), and the review of a whole line
// (every position in turn, its results kept on the tree's nodes, cancelled at any point). One of
// these runs at a time; a new one stops the other.
"use strict";

const Study = (() => {
  const MAX_MS = 60000;
  // A review searches each position to a node budget, so that one game gets the same marks on
  // any machine; this is the most time a position may take, for engines that know no budget.
  const REVIEW_CEILING_MS = 10000;
  let job = 0; // number of the running hint or review; an older one stops at its next step
  let available = true;
  // The latest hint: {moves, move, colour, ...} as analyse() answered it, or null.
  let hint = null;
  let keeping = false;
  let asking = false; // a hint's request is on its way
  let review = null; // {done, total} while a review runs
  // The last Find a win: {moves, colour, line (the forced line, [] when none), ms, broken}.
  let win = null;
  let finding = null; // {plies} while Find a win runs
  const MAX_WIN_PLIES = 60;

  const sameMoves = (a, b) =>
    a.length === b.length && a.every((m, i) => m[0] === b[i][0] && m[1] === b[i][1]);

  // page: {link(), moves(), tree(), size(), rule(), render(), toast(text)}
  let page = null;

  function init(hooks) { page = hooks; }

  // Another link or game: nothing of the old one's study goes on.
  function reset() {
    job++;
    [available, hint, keeping, asking, review] = [true, null, false, false, null];
    [win, finding] = [null, null];
  }

  // The answer's failure said to the person; false when there is no result to use.
  function usable(reply) {
    if (reply.unavailable) {
      available = false;
      page.toast("This board server has no analysis engine");
      return false;
    }
    if (reply.error) {
      page.toast(reply.error);
      return false;
    }
    return !reply.cancelled && !!reply.analysis;
  }

  async function askHint(keep) {
    const mine = ++job;
    [review, finding] = [null, null];
    keeping = keep;
    hint = null;
    const moves = page.moves();
    let ms = page.seconds("hint-time");
    const lines = page.hintLines();
    if (!ms) return;
    asking = true;
    page.render();
    for (;;) {
      const reply = await page.link().analyse(moves, ms, { lines });
      if (mine !== job) return;
      if (!usable(reply)) break;
      hint = reply.analysis;
      page.keepResult(moves, hint);
      page.render();
      if (!keep || !sameMoves(page.moves(), moves) || ms >= MAX_MS) break;
      ms = Math.min(MAX_MS, ms * 2);
    }
    if (mine === job) [keeping, asking] = [false, false];
    page.render();
  }

  // Stops whatever runs: the hint loop, the review, and the engine's search.
  function stop() {
    job++;
    [keeping, asking, review, finding] = [false, false, null, null];
    page.link().stopAnalysis();
    page.render();
  }

  // The result for a position the game ended in (the side to move lost, or the board is
  // full), or null when it goes on.
  function decided(moves) {
    const game = new LumoGame.Game({ size: page.size(), rule: page.rule(), moves, human: 1,
      turnMs: 1000 });
    if (!game.result) return null;
    const toMove = moves.length % 2 ? 2 : 1;
    if (game.result.winner === 0) return { colour: toMove, outcome: "value", value: 0, move: null };
    return { colour: toMove, outcome: "loss", value: -LumoGame.WIN_VALUE, inMoves: 0, move: null };
  }

  // The engine's result on a position, decided ones without asking: {result}, {result: null}
  // for a position that cannot arise (an engine's choice refused by the rule), or {stop}.
  async function resultOf(moves, budget, mine) {
    let known = null;
    try {
      known = moves.length ? decided(moves) : null;
    } catch (error) {
      return { result: null };
    }
    if (known) return { result: { ...known, reviewed: true } };
    const reply = await page.link().analyse(moves, REVIEW_CEILING_MS, budget);
    budget.fresh = false;
    if (mine !== job || !usable(reply)) return { stop: true };
    const { colour, outcome, value, inMoves, move, depth, pv } = reply.analysis;
    return { result: { colour, outcome, value, inMoves, move, depth, pv: pv || [move],
      reviewed: true, nodes: budget.nodes } };
  }

  // The side to move's win, if the engine proves one within the hint's time a move: its move,
  // the engine's best defence, its next move, and so on until five; each attacker's move must
  // be a proven win (or the five), else the line broke off. Under the game's rule, on any
  // position shown (a variation set up by hand too).
  async function findWin() {
    const mine = ++job;
    [hint, keeping, asking, review, win] = [null, false, false, null, null];
    const moves = page.moves(), colour = moves.length % 2 ? 2 : 1;
    const ms = page.seconds("hint-time");
    if (!ms) return;
    finding = { plies: 0 };
    page.render();
    const line = [];
    let won = false, broken = false;
    while (line.length < MAX_WIN_PLIES) {
      const position = moves.concat(line);
      let over = null;
      try {
        over = line.length ? decided(position) : null;
      } catch (error) {
        break; // an engine's move the rule refuses
      }
      if (over) {
        won = over.outcome === "loss" && over.colour !== colour;
        break;
      }
      const reply = await page.link().analyse(position, ms, { lines: 1 });
      if (mine !== job) return;
      if (!usable(reply)) {
        finding = null;
        page.render();
        return;
      }
      const found = reply.analysis;
      if (found.colour === colour && !["win", "five"].includes(found.outcome)) {
        broken = line.length > 0;
        break;
      }
      line.push(found.move);
      finding.plies = line.length;
      page.render();
    }
    win = { moves, colour, line: won ? line : [], ms, broken };
    finding = null;
    page.render();
  }

  function winText(name) {
    if (finding) return `Finding a win… ${finding.plies} move${finding.plies === 1 ? "" : "s"}`;
    const side = colourName(win.colour), seconds = `${(win.ms / 1000).toFixed(1)} s`;
    if (win.line.length) {
      const moves = Math.ceil(win.line.length / 2);
      return `${side} wins in ${moves}: ${win.line.map(name).join(" ")}`;
    }
    return win.broken ? `No win found for ${side}: the engine's line broke off` :
      `No win found for ${side} within ${seconds} a move`;
  }

  // The forced line of the last Find a win when it is for the position shown, or null.
  function winFor(moves) {
    return win && sameMoves(win.moves, moves) ? win : null;
  }

  // Every position of the line, and for each move that is not the engine's choice, the
  // position after the engine's choice too: a move is judged against the best one by the two
  // positions they lead to (LumoTree's judge()). Each is searched to the same node budget by an
  // engine started afresh for the review, so the same line gets the same marks again.
  async function runReview() {
    const mine = ++job;
    [hint, keeping, asking] = [null, false, false];
    const budget = { nodes: page.reviewNodes(), fresh: true }; // fresh for the first only
    if (!budget.nodes) return;
    const nodes = page.tree().nodes();
    const line = nodes.slice(1).map((n) => n.move);
    review = { done: 0, total: 2 * nodes.length - 1 };
    page.render();
    for (let ply = 0; ply < nodes.length; ply++) {
      const found = await resultOf(line.slice(0, ply), budget, mine);
      if (found.stop) break;
      nodes[ply].review = found.result;
      review.done++;
      page.changed();
      const before = ply && nodes[ply - 1].review;
      if (before && before.move && !sameMoves([before.move], [line[ply - 1]])) {
        const better = await resultOf(line.slice(0, ply - 1).concat([before.move]), budget, mine);
        if (better.stop) break;
        if (better.result) before.better = better.result;
        review.done++;
      } else if (ply) {
        review.total--;
      }
      page.changed();
    }
    if (mine !== job) return;
    review = null;
    page.render();
  }

  const $ = (id) => document.getElementById(id);
  const { colourName } = LumoGame;

  // The hint in words: its line, or one numbered line for each candidate of a multi-line
  // analysis, each with its chance.
  // threads: the analysis engine's search threads while it thinks, when known.
  function hintText(shown, name, threads) {
    const { threadsText } = EnginePanel;
    if (!shown) {
      if (!asking || review) return "";
      return "Analysing…" + (threads ? ` · ${threadsText(threads)}` : "");
    }
    const side = colourName(shown.colour);
    const found = LumoTree.outcomeText(shown, shown.colour);
    const pv = (shown.pv || [shown.move]).map(name).join(" ");
    const about = (shown.depth ? ` · depth ${shown.depth}` : "") +
      ` · ${(shown.ms / 1000).toFixed(1)} s` +
      (shown.threads ? ` · ${threadsText(shown.threads)}` : "");
    const candidates = shown.candidates || [];
    if (candidates.length < 2) return `Hint for ${side}: ${pv} · ${found}${about}`;
    // Each candidate with the chance of the side to move, as its mark on the board gives it.
    const chance = (c) => (c.outcome !== "value" ? LumoTree.outcomeText(c, shown.colour) :
      `${side} ${LumoGame.percent(LumoGame.winChance(c.value), false)}%`);
    return `Hint for ${side}${about}:\n` + candidates.map((c) =>
      `${c.rank}. ${c.pv.map(name).join(" ")} · ${chance(c)}`).join("\n");
  }

  // The study panel. view: {open (the position shown is undecided), lineLength, hint (for the
  // position shown, or null), name(move), marked (moves the review marked, null before one),
  // budget (the review's nodes a position, when known), threads (the analysis engine's)}
  function render({ open, lineLength, hint: shown, name, marked, budget, moves, threads }) {
    $("hint").disabled = $("keep").disabled = $("find-win").disabled = !available || !open;
    $("review").disabled = !available || !lineLength;
    $("stop-analysis").hidden = !asking && !review && !finding;
    $("review-cancel").hidden = $("review-progress").hidden = !review;
    if (review) $("review-bar").style.width = ((100 * review.done) / review.total).toFixed(1) + "%";
    $("hint-text").textContent = hintText(shown, name, threads) +
      (keeping ? " (analysing on)" : "");
    $("hint-text").title = shown ? LumoTree.rawText(shown, shown.colour) : "";
    const found = finding || winFor(moves);
    $("win-text").hidden = !found;
    $("win-text").textContent = found ? winText(name) : "";
    const count = `Review: ${marked} move${marked === 1 ? "" : "s"} marked` +
      (budget ? ` · ${budget / 1000}k nodes a position` : "");
    $("study-note").textContent = !available ? "No analysis engine on this board server." :
      marked !== null && !review ? count : "";
  }

  // The hint as a ghost stone when it is for the position shown.
  function hintFor(moves) {
    return hint && sameMoves(hint.moves, moves) ? hint : null;
  }

  return { init, reset, askHint, stop, findWin, runReview, render, hintFor, winFor, sameMoves };
})();

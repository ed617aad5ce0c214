# A match run from the referee's parsed command line, here (playHere) or on a Dask cluster
# (playOnCluster): the header, the files, the table of games with each engine's longest move in
# each, each engine's summary, the Elo statistics, the report and the exit status.
import sys

from .match import pairPoints
from .referee import (EngineTotals, Match, judgementLines, startSlots, stopEngines,
                      threadsSent)
from .report import writeReport
from .stats import PAIR_NAMES, estimateElo, pentanomial


def printTable(records, engines, args):
    print()
    # Each engine's longest move of the game: an engine that stops its search at a share of
    # its limit shows that share's time game after game.
    print("%4s %5s %5s %5s %5s %-6s %8s %8s  %s" % (
        "game", "size", "black", "white", "moves", "result", "1 max ms", "2 max ms", "reason"))
    for r in records:
        longest = [max((m["ms"] for m in r["moves"] if m["by"] == index), default=0)
                   for index in (1, 2)]
        print("%4d %5s %5d %5d %5d %-6s %8d %8d  %s" % (
            r["game"], "%dx%d" % (r["size"], r["size"]), r["black"], r["white"],
            len(r["moves"]), r["result"], longest[0], longest[1], r["reason"]))
    print()
    for e in engines:
        printEngineSummary(e, records, threadsSent(args, e.index))


def threadsText(index, records, sent):
    """"; threads 4" for an engine told thread_num, with the cap it replied where it capped the
    count sent (the cores of its machine: on a cluster each worker's own)."""
    used = sorted({r["threads"][str(index)] for r in records
                   if str(index) in r.get("threads", {})})
    if not sent or not used:
        return ""
    text = "; threads %s" % (used[0] if len(used) == 1 else "%d to %d" % (used[0], used[-1]))
    if used != [sent]:
        text += " (%d sent, capped by the engine at its machine's cores)" % sent
    return text


def printEngineSummary(engine, records, threads):
    won = sum(1 for r in records if r["winner"] == engine.index)
    draws = sum(1 for r in records if r["winner"] is None)
    forfeits = sum(1 for r in records if r.get("forfeitBy") == engine.index)
    shares = [m["ms"] / m["limit"] for r in records for m in r["moves"]
              if m["limit"] > 0 and m["by"] == engine.index]
    memory = "n/a" if engine.peakMemoryKb is None else "%.1f MiB" % (engine.peakMemoryKb / 1024)
    print("engine %d (%s): %d won, %d lost, %d drawn, %d forfeited; longest move %.0f%% of its "
          "limit; peak memory %s%s" % (
              engine.index, engine.name, won, len(records) - won - draws, draws, forfeits,
              100 * max(shares, default=0), memory, threadsText(engine.index, records, threads)))
    # Black's first move is worth much in this game: a score read by colour shows which side
    # of the openings an engine loses from.
    print("    %s" % "; ".join(colourScore(engine.index, records, colour)
                               for colour in ("black", "white")))
    print("    command: %s" % engine.command)


def colourScore(index, records, colour):
    games = [r for r in records if r[colour] == index]
    won = sum(1 for r in games if r["winner"] == index)
    drawn = sum(1 for r in games if r["winner"] is None)
    return "as %s %d won, %d lost, %d drawn" % (colour, won, len(games) - won - drawn, drawn)


def printStatistics(args, records, match):
    pairs = pairPoints(records)
    counts = pentanomial(pairs)
    estimate = estimateElo(counts)
    unpaired = len(records) - 2 * len(pairs)
    print("engine 1 - engine 2 (logistic Elo, 95%% margin): %s" % estimate.text())
    print("    pairs (engine 1's view): %s%s" % (
        ", ".join("%s %d" % (n, c) for n, c in zip(PAIR_NAMES, counts)),
        "; %d game%s without its pair not counted" % (unpaired, "" if unpaired == 1 else "s")
        if unpaired else ""))
    if args.sprt:
        print(match.decision or args.sprt.text(counts))


def printHeader(args, names):
    for index in (1, 2):
        print("engine %d: %s" % (index, names[index]))
    for line in judgementLines(args):
        print(line)
    print(flush=True)


def openFiles(args):
    return (open(args.record, "w") if args.record else None,
            open(args.sgf, "w") if args.sgf else None)


def closeFiles(*files):
    for f in files:
        if f:
            f.close()


def playOnCluster(args):
    """The match on the Dask cluster of args.cluster: exit status 1 with a message when its
    scheduler cannot be reached or goes away, the games finished so far saved."""
    from .cluster import ClusterError, ClusterMatch, close, connect, engineNames
    try:
        client = connect(args.cluster)
    except ClusterError as error:
        print("referee: %s" % error, file=sys.stderr)
        return 1
    try:
        try:
            names = engineNames(client, args)
        except ClusterError as error:
            print("referee: %s" % error, file=sys.stderr)
            return 1
        except OSError as error:
            print("referee: cannot start engine on a worker: %s" % error, file=sys.stderr)
            return 2
        printHeader(args, names)
        recordFile, sgfFile = openFiles(args)
        match = ClusterMatch(args, client, names, recordFile, sgfFile)
        try:
            records = match.play()
        finally:
            closeFiles(recordFile, sgfFile)
        if match.lost:
            print("\nstopped: %s; the games finished so far" % match.lost)
        status = finish(args, match, records, match.engineTotals(), match.problems)
        if match.lost:
            print("referee: %s; %d games finished and saved" % (match.lost, len(records)),
                  file=sys.stderr)
            return 1
        return status
    finally:
        close(client)


def finish(args, match, records, engines, problems):
    """The table, the statistics, the report and the exit status of a played match."""
    if match.interrupted:
        print("\ninterrupted: the games finished so far")
    if match.failure:
        print("\nstopped by an error of the referee in game %d: the games finished so far" %
              match.failure[0])
    printTable(records, engines, args)
    print()
    printStatistics(args, records, match)
    forfeits = sum(1 for r in records if r["forfeit"])
    print("\n%d games, %d forfeited" % (len(records), forfeits))
    for problem in problems:
        print("referee: %s" % problem)
    if args.report:
        writeReport(args.report, records, match.eloHistory, match.names, args,
                    judgementLines(args))
        print("report: %s" % args.report)
    if match.interrupted:
        return 130
    if match.failure:
        number, trace = match.failure
        print("referee: error in game %d: %s" % (number, trace.strip().splitlines()[-1]))
        print("referee: error in game %d:\n%s" % (number, trace), end="", file=sys.stderr)
        return 1
    return 1 if forfeits or problems else 0


def playHere(args):
    """The match on this machine's engine processes, args.concurrency games at once."""
    slots = []
    try:
        slots = startSlots(args)
    except OSError as error:
        print("referee: cannot start engine: %s" % error, file=sys.stderr)
        for session in (s for pair in slots for s in pair):
            session.stop(gracefully=False)
        return 2
    printHeader(args, {index: slots[0][index - 1].name for index in (1, 2)})
    recordFile, sgfFile = openFiles(args)
    match = Match(args, slots, recordFile, sgfFile)
    try:
        records = match.play()
    finally:
        problems = stopEngines(slots, match.interrupted)
        closeFiles(recordFile, sgfFile)
    return finish(args, match, records, [EngineTotals(slots, 1), EngineTotals(slots, 2)],
                  problems)

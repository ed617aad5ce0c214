# The referee's play: a Game between two engine sessions judged move by move (time with its
# allowance, memory, legality and the rule), and a Match that plays its games on parallel slots of
# engine pairs, writes them in game order and stops when an SPRT decides. tools/referee is the
# command line over these; the settings object is its parsed arguments.
import json
import re
import threading
import time
import traceback

from .engine import EOF, MOVE_LINE, Engine
from .match import gameSetup, judgePlaced, moveFaultText, pairPoints, recordToSgf
from .rules import RULE_NAMES
from .session import Session, TimeControl
from .stats import estimateElo, pentanomial

# The value and depth of an engine's progress line ("MESSAGE level 8, value -50, ..."), kept with
# its move in the record: the data the board's win chances are fitted to.
LEVEL_VALUE = re.compile(r"^MESSAGE level (\d+), value (-?\d+),")

# After the deadline we wait this much longer to tell a late move from no move at all.
LATE_GRACE_SECONDS = 2.0
# How often an engine's peak memory is read while it thinks.
MEMORY_SAMPLE_SECONDS = 0.05
MIB = 1 << 20


def timeControl(settings, index):
    """The clock of engine index (1 or 2) in one game."""
    return TimeControl(settings.turn[index], settings.timeout_match, settings.tolerance,
                       settings.slack, settings.first_move)


def memoryAllowedBytes(settings):
    """The peak resident memory past which an engine forfeits, or None when none is judged."""
    if settings.max_memory <= 0:
        return None
    return (settings.max_memory * (1 + settings.memory_tolerance / 100.0) +
            settings.memory_slack * MIB)


def memoryAllowanceText(settings):
    parts = ["%g%%" % settings.memory_tolerance] if settings.memory_tolerance else []
    parts += ["%g MiB" % settings.memory_slack] if settings.memory_slack else []
    return " + ".join(parts) or "none"


def judgementLines(settings):
    """How the match is judged, in words, for its header and its report."""
    turns = "%d ms a move" % settings.turn[1]
    if settings.turn[2] != settings.turn[1]:
        turns = "engine 1 %d ms a move, engine 2 %d ms" % (settings.turn[1], settings.turn[2])
    game = ("%d ms a game" % settings.timeout_match if settings.timeout_match > 0
            else "no limit a game")
    lines = ["rule: %s" % RULE_NAMES[settings.rule],
             "time: %s, %s; allowance over a move's limit: %s" % (
                 turns, game, timeControl(settings, 1).allowanceText(firstMove=True))]
    allowed = memoryAllowedBytes(settings)
    if allowed is None:
        lines.append("memory: max_memory 0, not judged")
    else:
        lines.append("memory: max_memory %.1f MiB; allowance: %s, so an engine forfeits past "
                     "%.1f MiB of peak resident memory" % (
                         settings.max_memory / MIB, memoryAllowanceText(settings), allowed / MIB))
    threads = threadsLine(settings)
    if threads:
        lines.append(threads)
    for index in (1, 2):
        if settings.info[index]:
            lines.append("INFO to engine %d only: %s" % (
                index, ", ".join("%s %s" % pair for pair in settings.info[index])))
    if getattr(settings, "sprt", None):
        lines.append("SPRT %s: when it decides, the games not yet started are cancelled and the "
                     "games under way are awaited and recorded" % ", ".join(
                         "%g" % v for v in (settings.sprt.elo0, settings.sprt.elo1,
                                            settings.sprt.alpha, settings.sprt.beta)))
    if getattr(settings, "cluster", None):
        lines.append("cluster: Dask scheduler %s, one task a game; each worker starts the "
                     "engines on its own machine and the time is judged there; the games of a "
                     "lost worker are played again elsewhere" % settings.cluster)
    return lines


def threadsSent(settings, index):
    """The INFO thread_num of engine index, 0 when none is sent."""
    return settings.threads[index]


def threadsLine(settings):
    """The search threads each engine is told, for the header; None when neither is told."""
    sent = [threadsSent(settings, index) for index in (1, 2)]
    if not any(sent):
        return None
    if sent[0] == sent[1]:
        return "threads: INFO thread_num %d to both engines" % sent[0]
    return "threads: INFO thread_num %s" % ", ".join(
        "%s to engine %d" % (n or "none", index) for index, n in zip((1, 2), sent))


class Game:
    """One game: colours 1 (black, moves first) and 2 (white); sessions[colour] plays it."""

    def __init__(self, settings, number, size, opening, black, white):
        self.settings = settings
        self.size = size
        self.sessions = {1: black, 2: white}
        self.engines = {1: black.engine, 2: white.engine}
        self.clocks = {1: timeControl(settings, black.engine.index),
                       2: timeControl(settings, white.engine.index)}
        self.board = [[0] * size for _ in range(size)]
        self.stones = []  # (x, y, colour) in the order they were placed
        centre = size // 2
        opening = [(centre + dx, centre + dy) for dx, dy in opening]
        self.record = {"game": number, "size": size, "rule": settings.rule,
                       "opening": [list(s) for s in opening],
                       "black": black.engine.index, "white": white.engine.index,
                       "names": {str(s.engine.index): s.engine.name for s in (black, white)},
                       "moves": [],
                       "errors": [], "result": None, "winner": None, "reason": None}
        for i, (x, y) in enumerate(opening):
            self.place(x, y, 1 if i % 2 == 0 else 2)

    def place(self, x, y, colour):
        self.board[x][y] = colour
        self.stones.append((x, y, colour))

    def finish(self, winner, reason, forfeit=False):
        self.record["winner"] = None if winner is None else self.engines[winner].index
        self.record["result"] = {None: "draw", 1: "black", 2: "white"}[winner]
        self.record["reason"] = reason
        self.record["forfeit"] = forfeit
        # What each engine told thread_num runs: the count sent, or the engine's cap of it.
        threads = {str(s.engine.index): s.threads for s in self.sessions.values() if s.threads}
        if threads:
            self.record["threads"] = threads
        if forfeit:
            self.record["forfeitBy"] = self.engines[3 - winner].index
        return self.record

    def forfeit(self, colour, reason):
        return self.finish(3 - colour, reason, forfeit=True)

    def startEngines(self):
        """START and the INFO settings to both engines; a colour that fails, or None."""
        for colour in (1, 2):
            session = self.sessions[colour]
            problem = session.newGame(self.size)
            if problem:
                return colour, problem
            index = session.engine.index
            session.configure(self.clocks[colour], self.settings.max_memory,
                              rule=self.settings.rule, threads=threadsSent(self.settings, index),
                              extra=self.settings.info[index])
        return None

    def memoryOverrun(self, engine):
        """The forfeit reason when the engine's peak resident memory passed max_memory and its
        allowance."""
        allowed = memoryAllowedBytes(self.settings)
        kb = engine.processPeakMemoryKb()
        if allowed is None or kb is None or kb * 1024 <= allowed:
            return None
        return "memory: peak resident %.1f MiB, max_memory %.1f MiB, allowed %.1f MiB " \
            "(allowance: %s)" % (kb / 1024, self.settings.max_memory / MIB, allowed / MIB,
                                 memoryAllowanceText(self.settings))

    def waitSampling(self, session, deadline, onLine):
        """The session's waitForMove, reading the engine's peak memory every
        MEMORY_SAMPLE_SECONDS: returns (reply, memory forfeit reason or None)."""
        while True:
            now = time.monotonic()
            reply = session.waitForMove(min(deadline, now + MEMORY_SAMPLE_SECONDS), onLine)
            overrun = self.memoryOverrun(session.engine)
            if overrun or reply is not None or time.monotonic() >= deadline:
                return reply, overrun

    def heard(self, engine, line):
        """A line of the engine's other than its move, while it thinks: its ERROR lines are kept.
        A tool that reads the engines' MESSAGE lines overrides it."""
        if line.startswith("ERROR"):
            self.record["errors"].append([engine.index, line[:120]])

    def askMove(self, colour):
        """Returns ((x, y), ms, (depth, value) of its last level line or None) for the engine's
        move, or (None, forfeit reason, None)."""
        session, clock = self.sessions[colour], self.clocks[colour]
        engine = session.engine
        limit, allowed, allowance = clock.limitMs(), clock.allowedMs(), clock.allowanceText()
        sent, problem = session.askMove(self.stones, colour, clock)
        if problem:
            return None, problem, None
        deadline = sent + allowed / 1000.0
        level = []

        def onLine(line):
            self.heard(engine, line)
            match = LEVEL_VALUE.match(line)
            if match:
                level[:] = [int(match.group(1)), int(match.group(2))]

        reply, overrun = self.waitSampling(session, deadline, onLine)
        if reply is None and not overrun:
            reply, overrun = self.waitSampling(session, deadline + LATE_GRACE_SECONDS, onLine)
        if overrun:
            return None, overrun, None
        if reply is None:
            return None, "no reply: no move within %d ms (limit %d ms)" % (
                allowed + LATE_GRACE_SECONDS * 1000, limit), None
        if reply[1] is EOF:
            return None, engine.crashText(), None
        ms = int(round((reply[0] - sent) * 1000))
        if (reply[0] - sent) * 1000 > allowed:
            return None, "time overrun: move after %d ms, limit %d ms, allowed %d ms " \
                "(allowance: %s)" % (ms, limit, allowed, allowance), None
        match = MOVE_LINE.match(reply[1])
        return (int(match.group(1)), int(match.group(2))), ms, level or None

    def playMove(self, colour):
        """Plays one move; returns the finished record, or None when the game goes on."""
        session, clock = self.sessions[colour], self.clocks[colour]
        limit, allowed = clock.limitMs(), clock.allowedMs()
        move, result, level = self.askMove(colour)
        session.engine.sampleMemory()
        if move is None:
            restartAfterForfeit(session)
            return self.forfeit(colour, result)
        ms = result
        x, y = move
        entry = {"move": "%d,%d" % (x, y), "by": session.engine.index, "ms": ms, "limit": limit,
                 "allowed": int(allowed)}
        if level:  # the mover's own view of the position after its move
            entry["depth"], entry["value"] = level
        self.record["moves"].append(entry)
        clock.spend(ms)
        illegal = moveFaultText(self.board, self.size, x, y, colour, self.settings.rule)
        if illegal:
            return self.forfeit(colour, illegal)
        self.place(x, y, colour)
        outcome = judgePlaced(self.board, self.size, len(self.stones), x, y, self.settings.rule)
        if outcome == "five":
            return self.finish(colour, "five")
        if outcome:
            return self.finish(None, outcome)
        return None

    def play(self):
        failed = self.startEngines()
        if failed:
            restartAfterForfeit(self.sessions[failed[0]])
            return self.forfeit(*failed)
        colour = 1 if len(self.stones) % 2 == 0 else 2
        while True:
            record = self.playMove(colour)
            if record:
                return record
            colour = 3 - colour


# Set on Ctrl-C: the engines are being stopped, and none may be started again.
STOPPING = threading.Event()


def restartAfterForfeit(session):
    """A crashed, hung or late engine may still be thinking or gone: give the next game a new
    process, as a manager would."""
    session.stop(gracefully=False)
    if not STOPPING.is_set():
        session.start()


class Match:
    """Plays the games of a match on args.concurrency slots, each with its own pair of engine
    processes. Games are numbered and set up as a serial run would; finished games go to the
    record and SGF files in game order, and the statistics count complete pairs."""

    def __init__(self, args, slots, recordFile, sgfFile, names=None):
        """names: engine index to its name, by default the first slot's."""
        self.args, self.slots = args, slots
        self.recordFile, self.sgfFile = recordFile, sgfFile
        self.lock = threading.Lock()
        self.nextNumber = 1
        self.finished = {}  # game number to record
        self.written = 0  # games 1..written are in the files
        self.stopping = False
        self.interrupted = False
        self.decision = None  # the SPRT's text once it decided
        self.failure = None  # (game number, traceback) of an error in the referee itself
        self.eloHistory = []  # (complete pairs, Elo estimate) after each pair
        self.names = names or {1: slots[0][0].name, 2: slots[0][1].name}
        self.started = time.monotonic()

    def takeNumber(self):
        with self.lock:
            if self.stopping or self.nextNumber > self.args.games:
                return None
            self.nextNumber += 1
            return self.nextNumber - 1

    def runSlot(self, sessions):
        while True:
            number = self.takeNumber()
            if number is None:
                return
            size, opening, swapped = gameSetup(number - 1, self.args.sizes, self.args.openings)
            black, white = (sessions[1], sessions[0]) if swapped else (sessions[0], sessions[1])
            try:
                self.gameFinished(Game(self.args, number, size, opening, black, white).play())
            except Exception:
                if not self.interrupted:  # else the engines were stopped under the game
                    self.gameFailed(number, sessions)
                return

    def gameFailed(self, number, sessions):
        """A fault of the referee, not of an engine: no result can be trusted after it, so the
        match stops (the games under way finish) and main reports it."""
        with self.lock:
            if self.failure is None:
                self.failure = (number, traceback.format_exc())
            self.stopping = True
        for session in sessions:
            session.stop(gracefully=False)

    def gameFinished(self, record):
        with self.lock:
            if self.interrupted:
                return
            self.finished[record["game"]] = record
            self.writeInOrder()
            records = self.records()
            counts = pentanomial(pairPoints(records))
            estimate = estimateElo(counts)
            if estimate.pairs > len(self.eloHistory):
                self.eloHistory.append((estimate.pairs, estimate))
            won = sum(1 for r in records if r["winner"] == 1)
            lost = sum(1 for r in records if r["winner"] == 2)
            where = " on %s" % record["worker"] if record.get("worker") else ""
            print("game %d%s: %dx%d, black %d, white %d: %s (%s) after %d moves; engine 1 "
                  "%d-%d-%d, %s%s" % (
                      record["game"], where, record["size"], record["size"], record["black"],
                      record["white"], record["result"], record["reason"], len(record["moves"]),
                      won, lost, len(records) - won - lost,
                      estimate.text(), self.timeLeftText(len(records))), flush=True)
            sprt = self.args.sprt
            if sprt and self.decision is None and sprt.decision(counts):
                self.decision = sprt.text(counts)
                self.stopping = True
                print("SPRT decided after %d pairs: %s" % (estimate.pairs, self.decision),
                      flush=True)

    def timeLeftText(self, done):
        """"; about 3 min left" at the pace so far, for the games not yet finished (the most
        an SPRT may still play)."""
        left = self.args.games - done
        if left <= 0 or done == 0:
            return ""
        seconds = (time.monotonic() - self.started) / done * left
        return "; about %s left" % ("%d min" % round(seconds / 60) if seconds >= 90 else
                                    "%d s" % round(seconds))

    def writeInOrder(self):
        """Writes the games that follow the last written one without a gap; at the end of an
        interrupted match (flush) the rest too."""
        while self.written + 1 in self.finished:
            self.written += 1
            self.writeGame(self.finished[self.written])

    def writeRest(self):
        for number in sorted(n for n in self.finished if n > self.written):
            self.writeGame(self.finished[number])
            self.written = number

    def writeGame(self, record):
        if self.recordFile:
            self.recordFile.write(json.dumps(record) + "\n")
            self.recordFile.flush()
        if self.sgfFile:
            self.sgfFile.write(recordToSgf(record, self.names))
            self.sgfFile.flush()

    def records(self):
        return [self.finished[n] for n in sorted(self.finished)]

    def play(self):
        """Plays until every game is done or the SPRT decides; Ctrl-C stops at once. Returns
        the records of the finished games."""
        threads = [threading.Thread(target=self.runSlot, args=(sessions,), daemon=True)
                   for sessions in self.slots]
        for thread in threads:
            thread.start()
        try:
            for thread in threads:
                while thread.is_alive():
                    thread.join(0.2)
        except KeyboardInterrupt:
            STOPPING.set()
            with self.lock:
                self.interrupted = self.stopping = True
                self.writeRest()
        if self.failure:
            self.writeRest()  # the failed game leaves a gap
        return self.records()


def startSlots(args):
    """The engine pairs, one per concurrent game, each engine started and asked ABOUT."""
    slots = []
    for _ in range(min(args.concurrency, args.games)):
        pair = [Session(Engine(1, args.engine1)), Session(Engine(2, args.engine2))]
        slots.append(pair)
        for session in pair:
            session.engine.popenOptions = {"start_new_session": True}
            session.start()
    return slots


class EngineTotals:
    """One engine over every slot, for the summary: the name, command and highest peak memory."""

    def __init__(self, slots, index):
        engines = [pair[index - 1].engine for pair in slots]
        self.index, self.name, self.command = index, engines[0].name, engines[0].command
        peaks = [e.peakMemoryKb for e in engines if e.peakMemoryKb is not None]
        self.peakMemoryKb = max(peaks) if peaks else None



def stopEngines(slots, interrupted):
    """END to every engine at once, so a match of many slots stops within one wait. After Ctrl-C
    an engine may be mid-game; its problem at exit is not reported."""
    problems = [None] * (2 * len(slots))
    sessions = [s for pair in slots for s in pair]

    def stop(i):
        problems[i] = sessions[i].stop(gracefully=True)

    threads = [threading.Thread(target=stop, args=(i,)) for i in range(len(sessions))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return [] if interrupted else [p for p in problems if p]

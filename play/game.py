# One game of a person against an engine, refereed as a manager does under the game's rule
# (freestyle, standard or renju): the board, the judge's verdict, Black's forbidden points, and
# the engine process spoken to through the manager protocol from a worker thread. What each
# engine move was worth (searched, forced, a five, a proven result) is kept for the chart and
# the SGF comments. Every change bumps a version and wakes the page's event streams.
import os
import re
import secrets
import threading
import time

from tools.manager.constants import DEFAULT_MAX_MEMORY, FIRST_MOVE_ALLOWANCE_MS, WIN_VALUE
from tools.manager.engine import EOF, MOVE_LINE, Engine
from tools.manager.rules import (BLACK, FREESTYLE, OCCUPIED, OFF_BOARD, RENJU, forbiddenPoints,
                                 moveFault, ruleName, winningLine)
from tools.manager.session import Session, TimeControl
from tools.manager.sgf import writeSgf

MIN_TURN_MS, MAX_TURN_MS = 100, 60000
# The most search threads a game may ask for; an engine caps them at its machine's processors.
MAX_THREADS = 256
# A move may come this much after the turn's limit (process start, pipes, a busy machine) before
# the engine counts as hung: percent of the limit, then milliseconds.
LATE_TOLERANCE, LATE_MS = 10.0, 1000.0
MAX_LINES = 600

# GBK pairs in engine messages, seen through latin-1, and what the page shows for them.
GBK_SYMBOLS = {"\xa1\xef": "★", "\xa1\xf8": "▲", "\xa1\xf0": "○", "\xa1\xf1": "●"}
LEVEL_LINE = re.compile(r"^level (\d+), value (-?\d+), \((-?\d+) ?,(-?\d+)\), speed (-?\d+) k, "
                        r"cost (-?\d+) ms$")
SUMMARY_LINE = re.compile(r"^○● level (\d+)\((\d+)\) value (-?\d+) \((-?\d+),(-?\d+)\) "
                          r"speed (-?\d+) k \((-?\d+)\) ●○$")
BOARD_LINE = re.compile(r"^[.xo*]{5,20}$")
# One of the N best root moves of a multi-line analysis (INFO multipv N), its pv stripped.
MULTIPV_LINE = re.compile(r"^multipv (\d+)/(\d+) level (\d+), value (-?\d+), "
                          r"\((-?\d+) ?,(-?\d+)\),?$")


class Refused(Exception):
    """A request the server answers with an error: the HTTP status and the words."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


class EngineSlots:
    """The engine processes running at once, opponents and analysis engines alike, capped: a
    session holds a slot from before its process starts until it is told to stop."""

    def __init__(self, limit):
        self.limit = limit
        self.held = set()
        self.lock = threading.Lock()

    def take(self, session):
        with self.lock:
            if len(self.held) >= self.limit:
                return False
            self.held.add(session)
            return True

    def free(self, session):
        with self.lock:
            self.held.discard(session)

    def count(self):
        with self.lock:
            return len(self.held)

    def fullText(self):
        return ("the server is full: all %d engine slots are in use; try again in a while" %
                self.limit)


def replay(size, rule, moves):
    """The board after moves from the empty board, checked under the rule: (board, result),
    result as Game keeps it or None; ValueError names the first move that is not legal."""
    game = Game(size, 1, MIN_TURN_MS, ["none"], moves, rule)
    return game.board, game.result


def newGameId():
    return secrets.token_hex(16)


def cellName(size, x, y):
    """Board-program notation: column letters from the left, rows counted from the bottom."""
    if 0 <= x < size and 0 <= y < size:
        return "%s%d" % ("ABCDEFGHIJKLMNOPQRST"[x], size - y)
    return "%d,%d" % (x, y)


def decodeText(text):
    """An engine line read as latin-1, with the known GBK symbols mapped; other high bytes are
    read as UTF-8 or GBK when they make sense there."""
    rest = text
    for pair in GBK_SYMBOLS:
        rest = rest.replace(pair, "")
    if any(ord(c) >= 0x80 for c in rest):
        for codec in ("utf-8", "gbk"):
            try:
                return text.encode("latin-1").decode(codec)
            except (UnicodeDecodeError, UnicodeEncodeError):
                pass
    for pair, symbol in GBK_SYMBOLS.items():
        text = text.replace(pair, symbol)
    return text


PV_TAIL = re.compile(r"^(.*?)\s*\bpv((?:\s+-?\d+,-?\d+)+)$")


def describeLine(line, size):
    """What the page shows for one engine line: kind, words and the numbers it carries. A line
    that ends in "pv x,y x,y ..." carries the engine's principal variation as pv."""
    if line.startswith("MESSAGE"):
        text = decodeText(line[7:].strip())
    elif line.startswith("ERROR"):
        return {"kind": "error", "text": decodeText(line)}
    else:
        return {"kind": "other", "text": decodeText(line)}
    pv = None
    match = PV_TAIL.match(text)
    if match:
        text, pv = match.group(1), [[int(v) for v in point.split(",")]
                                    for point in match.group(2).split()]
        if not text:
            return {"kind": "pv", "pv": pv,
                    "text": "Line: " + " ".join(cellName(size, x, y) for x, y in pv)}
    shown = describeText(text, size)
    if pv and shown["kind"] in ("level", "summary", "multipv"):
        shown["pv"] = pv
    return shown


def describeText(text, size):
    words = text.split()
    if len(words) == 3 and words[:2] == ["time", "limit"] and words[2].lstrip("-").isdigit():
        return {"kind": "limit", "text": "Time limit %s ms" % words[2], "ms": int(words[2])}
    match = LEVEL_LINE.match(text)
    if match:
        level, value, x, y, speed, cost = (int(v) for v in match.groups())
        return {"kind": "level", "value": value, "move": [x, y], "depth": level, "speed": speed,
                "ms": cost, "text": "Level %d: value %s, %s (%d,%d), %d kn/s, %d ms" % (
                    level, valueText(value), cellName(size, x, y), x, y, speed, cost)}
    match = MULTIPV_LINE.match(text)
    if match:
        rank, count, level, value, x, y = (int(v) for v in match.groups())
        return {"kind": "multipv", "rank": rank, "count": count, "depth": level, "value": value,
                "move": [x, y], "text": "Line %d of %d, level %d: value %s, %s (%d,%d)" % (
                    rank, count, level, valueText(value), cellName(size, x, y), x, y)}
    match = SUMMARY_LINE.match(text)
    if match:
        level, threat, value, x, y, speed, nodes = (int(v) for v in match.groups())
        return {"kind": "summary", "value": value, "move": [x, y], "depth": level,
                "threat": threat, "speed": speed, "nodes": nodes,
                "text": "Plays %s (%d,%d): value %s, depth %d, threat depth %d, %d k nodes/s, "
                        "%d nodes" % (cellName(size, x, y), x, y, valueText(value), level, threat,
                                      speed, nodes)}
    if text == "★★★":
        return {"kind": "win", "text": "The engine has proven a win"}
    if text == "▲▲▲":
        return {"kind": "loss", "text": "The engine sees a forced loss"}
    match = re.match(r"^lose point count (\d+)$", text)
    if match:
        return {"kind": "lose", "text": "Moves proven to lose: %s" % match.group(1),
                "count": int(match.group(1))}
    if BOARD_LINE.match(text):
        return {"kind": "board", "text": text}
    return {"kind": "message", "text": text}


def kept(shown):
    """Whether the page gets an engine line: not the board printout, nor a count of no lost
    moves, nor the summary, which goes into the line that reports the move, nor the candidates
    of a multi-line analysis, which the analysis gathers."""
    return not (shown["kind"] in ("board", "summary", "multipv") or
                (shown["kind"] == "lose" and shown["count"] == 0))


def outcomeOf(value):
    """The outcome a searched value stands for, from the mover's view."""
    if value >= WIN_VALUE:
        return "win"
    if value <= -WIN_VALUE:
        return "loss"
    return "value"


def judgeTurn(summary, level, madeFive):
    """What an engine's move was worth, from the mover's view: value (None when unknown),
    outcome ("value", "forced", "five", "win", "loss"), inMoves (the mover's own moves to the
    end, None when unknown) and depth. summary and level: the turn's summary line and last level
    line as describeLine gives them, or None. None when the engine said nothing of its value."""
    if madeFive:
        return {"value": WIN_VALUE, "outcome": "five", "inMoves": 1, "depth": 0}
    shown = summary or level
    if shown is None:
        return None
    value, depth = shown["value"], shown["depth"]
    outcome = outcomeOf(value)
    inMoves = None
    if outcome == "win" and summary and depth == 0 and summary["threat"] > 0:
        # Proven by the threat search at this many plies, the mover's moves among them.
        inMoves = (summary["threat"] + 1) // 2
    if outcome == "value" and summary and depth == 0 and summary["nodes"] == 0:
        # No level finished and nothing searched: the move was the only one to consider.
        return {"value": None, "outcome": "forced", "inMoves": None, "depth": 0}
    return {"value": value, "outcome": outcome, "inMoves": inMoves, "depth": depth}


def colourName(colour):
    return "Black" if colour == BLACK else "White"


def worthText(judged, colour):
    """The words for a judged move of colour's: "value +35 for White", "forced", "Black makes
    five", "White wins in 3", "Black loses"."""
    outcome, inMoves, side = judged["outcome"], judged["inMoves"], colourName(colour)
    if outcome == "value":
        return "value %s for %s" % (valueText(judged["value"]), side)
    if outcome in ("win", "loss"):
        verb = "wins" if outcome == "win" else "loses"
        return "%s %s" % (side, verb if inMoves is None else "%s in %d" % (verb, inMoves))
    if outcome == "five":
        return "%s makes five" % side
    return outcome


# A comment this board wrote; older boards wrote the value without its side.
WORTH_COMMENT = re.compile(r"^(\d+) ms; (?:value ([+-]?\d+)(?: for (Black|White))?|(forced)|"
                           r"(?:(Black|White) )?(?:(five|makes five)|(wins|loses)(?: in (\d+))?))$")


def readWorth(comment):
    """The judged move, its ms and, when the comment names it, its colour back from a comment
    this board wrote, or None."""
    match = WORTH_COMMENT.match(comment)
    if not match:
        return None
    ms, value, valueSide, forced, side, five, verb, inMoves = match.groups()
    judged = {"value": None, "outcome": "forced" if forced else "value", "inMoves": None,
              "depth": None, "ms": int(ms)}
    named = valueSide or side
    if named:
        judged["colour"] = BLACK if named == "Black" else 3 - BLACK
    if value is not None:
        judged["value"] = int(value)
    elif five:
        judged.update(value=WIN_VALUE, outcome="five", inMoves=1)
    elif verb:
        judged.update(value=WIN_VALUE if verb == "wins" else -WIN_VALUE,
                      outcome="win" if verb == "wins" else "loss",
                      inMoves=int(inMoves) if inMoves else None)
    return judged


# An engine command's cap of a count of threads, by (command, count), once it replied with one:
# a game shows it while its engine is stopped, and before the engine has said it again.
threadsCapped = {}


def threadsRun(session, command, sent):
    """The search threads an engine runs, as the page shows them: the count its session sent
    (else the count it is to be sent), or the engine's cap of it; None for none."""
    if session and session.threadsSent:
        sent = session.threadsSent
        if session.threadsCapped:
            threadsCapped[(tuple(command), sent)] = session.threadsCapped
    return threadsCapped.get((tuple(command), sent), sent) or None


def valueText(value):
    if value >= WIN_VALUE:
        return "win"
    if value <= -WIN_VALUE:
        return "loss"
    return "%+d" % value if value else "0"


class Game:
    """colour 1 is black and moves first; the person plays `human`, the engine the other. All
    fields are guarded by `changed` (a condition); the engine's session is used by one worker
    thread at a time, or under the lock while it is idle (TAKEBACK). Each engine process holds
    a slot of `slots` while it runs."""

    # Engine names from ABOUT replies, by command: a new game shows the name before its engine
    # has started.
    knownNames = {}

    def __init__(self, size, human, turnMs, engineCommand, moves=(), rule=FREESTYLE,
                 comments=(), slots=None):
        self.id = newGameId()
        self.size = size
        self.rule = rule
        self.human = human
        self.turnMs = turnMs
        self.engineCommand = engineCommand
        self.engineId = None  # the server's id of the engine chosen
        self.analysisCommand = engineCommand  # the analysis engine's command line
        self.threads = 0  # the game's search threads (INFO thread_num), 0 for none
        # What each engine is sent of them: 0 for an engine known to search on one thread.
        self.engineThreads = self.analysisThreads = 0
        self.slots = slots  # an EngineSlots, or None for no cap
        self.changed = threading.Condition()
        self.version = 0
        self.board = [[0] * size for _ in range(size)]
        self.moves = []
        self.result = None
        self.session = None  # the engine process's Session while one runs
        self.clock = None  # its TimeControl in this game, set with its settings
        self.engineName = self.knownNames.get(tuple(engineCommand),
                                              os.path.basename(engineCommand[0]))
        self.nameFixed = False  # an engine the server names; else its ABOUT reply does
        self.status = "stopped"  # stopped, starting, thinking, ready or failed
        self.error = None
        self.worker = 0  # number of the current worker; a stale one drops its outcome
        self.thinkStarted = None
        self.lines = []  # dicts with seq, ply, kind, text, source and the numbers they carry
        self.seq = 0
        # What each engine move of the line was worth: dicts with ply, value, colour, outcome,
        # inMoves, depth and ms.
        self.values = []
        self.comments = {}  # ply -> SGF comment: the engine's moves, and a loaded file's
        self.lastUsed = time.monotonic()
        self.watchers = 0  # the pages' event streams open on the game
        # Since when no page watches it (or its page said it left), None while one does.
        self.unwatchedSince = None
        self.gone = False  # replaced or forgotten: its event streams close
        self.forbiddenCache = (None, [])  # (moves, Black's forbidden points) last worked out
        self.analysis = None  # the analysis engine, set by the server
        for i, (x, y) in enumerate(moves):
            problem = self.illegal(x, y)
            if problem:
                raise ValueError("move %d %s" % (i + 1, problem))
            self.place(x, y)
        for i, text in enumerate(comments[:len(self.moves)]):
            if text:
                self.comments[i + 1] = text
                judged = readWorth(text)
                if judged:  # a file this board saved: its chart comes back with it
                    self.values.append(dict(judged, ply=i + 1, colour=i % 2 + 1))

    # -- the judge

    def colourToMove(self):
        return 1 if len(self.moves) % 2 == 0 else 2

    def stones(self):
        """The moves as (x, y, colour)."""
        return [(x, y, (i % 2) + 1) for i, (x, y) in enumerate(self.moves)]

    def fault(self, x, y):
        """The judge's Fault of the colour to move playing (x, y), or None when it may."""
        return moveFault(self.board, self.size, x, y, self.colourToMove(), self.rule)

    def forbiddenNow(self):
        """Black's forbidden points while Black is to move in a renju game going on."""
        if self.rule != RENJU or self.result or self.colourToMove() != BLACK:
            return []
        moves = tuple(self.moves)
        if self.forbiddenCache[0] != moves:
            self.forbiddenCache = (moves, [list(p) for p in forbiddenPoints(self.board,
                                                                            self.size)])
        return self.forbiddenCache[1]

    def illegal(self, x, y):
        """Why the colour to move may not play (x, y), in words that follow "move N", or None."""
        if self.result:
            return "comes after the game was decided"
        fault = self.fault(x, y)
        if fault is None:
            return None
        if fault.kind == OFF_BOARD:
            return "(%d,%d) is off the %dx%d board" % (x, y, self.size, self.size)
        if fault.kind == OCCUPIED:
            return "(%s) is on an occupied point" % cellName(self.size, x, y)
        return "(%s) is forbidden for black in renju: %s" % (cellName(self.size, x, y),
                                                             fault.shape)

    def place(self, x, y):
        colour = self.colourToMove()
        self.board[x][y] = colour
        self.moves.append((x, y))
        five = winningLine(self.board, self.size, x, y, self.rule)
        if five:
            self.result = {"winner": colour, "reason": "five", "five": five}
        elif len(self.moves) == self.size * self.size:
            self.result = {"winner": 0, "reason": "full board", "five": []}

    def unplace(self):
        x, y = self.moves.pop()
        self.board[x][y] = 0
        self.result = None
        self.values = [v for v in self.values if v["ply"] <= len(self.moves)]
        self.comments.pop(len(self.moves) + 1, None)
        return x, y

    def touch(self):
        """Marks a change; the caller holds the lock."""
        self.version += 1
        self.lastUsed = time.monotonic()
        self.changed.notify_all()

    def watch(self, change):
        """A page's event stream opened (+1) or closed (-1); the caller holds the lock."""
        self.watchers += change
        if change > 0:
            self.unwatchedSince = None
        elif self.watchers == 0:
            self.unwatchedSince = time.monotonic()

    def note(self, kind, text, source="opponent", ply=None, **fields):
        self.seq += 1
        line = {"seq": self.seq, "ply": len(self.moves) if ply is None else ply, "kind": kind,
                "text": text, "source": source}
        line.update(fields)
        self.lines.append(line)
        del self.lines[:-MAX_LINES]

    def showLine(self, shown, source, colour, ply=None):
        """An engine's line as the page gets it, with the colour whose search it is: a value or a
        proven result it carries is from that side's view."""
        fields = {"colour": colour}
        if shown["kind"] == "level":
            fields.update(move=shown["move"], value=shown["value"], depth=shown["depth"],
                          speed=shown["speed"], outcome=outcomeOf(shown["value"]))
        if "pv" in shown:
            fields["pv"] = shown["pv"]
        self.note(shown["kind"], shown["text"], source, ply, **fields)

    # -- what the page asks for; each returns an error text, or None when it was done

    def humanMove(self, x, y):
        if self.result:
            return "the game is over"
        if self.colourToMove() != self.human:
            return "it is the engine's turn"
        if self.status in ("thinking", "starting"):
            return "the engine is still busy"
        fault = self.fault(x, y)
        if fault and fault.kind == OFF_BOARD:
            return "%d,%d is off the %dx%d board" % (x, y, self.size, self.size)
        if fault and fault.kind == OCCUPIED:
            return "%s is occupied" % cellName(self.size, x, y)
        if fault:
            return "%s is forbidden for black: %s" % (cellName(self.size, x, y), fault.shape)
        self.place(x, y)
        if not self.result:
            self.askEngine()
        self.touch()
        return None

    def playLine(self, line, x, y):
        """The game's line becomes line + (x, y), played by whichever colour is to move there:
        the moves past the common start are taken back, the others placed. Raises Refused."""
        if self.status in ("thinking", "starting"):
            raise Refused(409, "the engine is still busy")
        try:
            replay(self.size, self.rule, list(line) + [(x, y)])
        except ValueError as error:
            raise Refused(400, str(error)) from None
        common = 0
        while common < min(len(line), len(self.moves)) and self.moves[common] == line[common]:
            common += 1
        if self.result and common == len(self.moves):
            raise Refused(409, "the game is over")  # resigned, or lost on a forbidden point
        while len(self.moves) > common:
            self.takeBackOne()
        for move in line[common:]:
            self.place(*move)
        self.place(x, y)
        if self.status == "failed":
            self.status, self.error = "stopped", None
        if not self.result and self.colourToMove() != self.human:
            self.askEngine()
        self.touch()

    def undo(self):
        """Takes back to the person's previous turn: their last move and the engine's reply."""
        if self.status in ("thinking", "starting"):
            return "the engine is still busy"
        ownMoves = [i for i in range(len(self.moves)) if (i % 2) + 1 == self.human]
        if not ownMoves:
            return "no move of yours to take back"
        while len(self.moves) > ownMoves[-1]:
            self.takeBackOne()
        if self.status == "failed":
            self.status, self.error = "stopped", None
        self.touch()
        return None

    def takeBackOne(self):
        stones = self.stones()
        x, y = self.unplace()
        session = self.session
        if session is None or session.known != stones:
            return  # it never had this position: its next turn sends what it lacks
        if not session.takeBack(x, y):
            # Its board is unknown now: a new process gets the whole position on its next turn.
            self.note("note", "The engine did not take the move back; it restarts on its turn")
            self.stopEngine(gracefully=False)

    def resign(self):
        if self.result:
            return "the game is over"
        self.worker += 1
        if self.status in ("thinking", "starting"):
            self.stopEngine(gracefully=False)
        self.result = {"winner": 3 - self.human, "reason": "resignation", "five": []}
        self.touch()
        return None

    def restartEngine(self):
        """A new process on the current position: it gets the board on its next turn."""
        self.worker += 1
        self.stopEngine(gracefully=False)
        self.status, self.error = "stopped", None
        self.note("note", "Engine restarted")
        if not self.result and self.colourToMove() != self.human:
            self.askEngine()
        self.touch()
        return None

    # -- engine processes

    def newSession(self, command=None):
        """A session for a new engine process of this game (its opponent's command unless
        given), holding a slot; None at the cap."""
        session = Session(Engine(1, command or self.engineCommand))
        return session if self.slots is None or self.slots.take(session) else None

    def endSession(self, session, gracefully):
        """Frees a session's slot and stops its process in the background: a stopped engine
        holds no slot, even while its process takes its time to exit."""
        if self.slots:
            self.slots.free(session)
        threading.Thread(target=session.stop, args=(gracefully,), daemon=True).start()

    def stopEngines(self, gracefully=False):
        """Both engines stopped: the game holds no slot. The caller holds the lock."""
        self.worker += 1
        self.stopEngine(gracefully)
        if self.analysis:
            self.analysis.stopEngine(gracefully)

    # -- the opponent engine

    def stopEngine(self, gracefully):
        session, self.session = self.session, None
        if self.status != "failed":
            self.status = "stopped"
        if session:
            self.endSession(session, gracefully)

    def adoptEngine(self, session):
        """Takes over the idle engine session of the game this one replaces: RESTART on the same
        size, START on another, instead of a new process. False when it did not answer."""
        if session.size == self.size:
            problem = session.restart()
        else:
            problem = session.newGame(self.size, rectangular=True)
        if problem:
            return False
        self.configure(session)
        self.session, self.status = session, "ready"
        if not self.nameFixed:
            self.engineName = session.name
        return True

    def configure(self, session):
        """The settings of a game new to the engine, and its clock: no match clock, and a
        generous allowance (more on its first move) before an engine counts as hung."""
        self.clock = TimeControl(self.turnMs, tolerance=LATE_TOLERANCE, slackMs=LATE_MS,
                                 firstMoveMs=FIRST_MOVE_ALLOWANCE_MS)
        session.configure(self.clock, DEFAULT_MAX_MEMORY, rule=self.rule,
                          threads=self.engineThreads)

    def askEngine(self):
        """Starts a worker that brings the engine up to date and waits for its move."""
        self.worker += 1
        self.status = "thinking" if self.session else "starting"
        self.error = None
        self.thinkStarted = time.monotonic()
        threading.Thread(target=self.think, args=(self.worker,), daemon=True).start()

    def think(self, worker):
        session = self.session
        failure = None
        try:
            if session is None:
                session = self.newSession()
                if session is None:
                    failure = self.slots.fullText() + " (Restart tries again)"
                else:
                    failure = self.startEngine(session, worker)
            if not failure:
                failure = self.waitForMove(session, worker)
        except OSError as error:
            failure = "the engine cannot be started: %s" % error
        if not failure:
            return
        with self.changed:
            if session is not None and self.session is session:
                self.session = None
            if worker == self.worker:  # else whoever took over has dealt with this process
                self.status, self.error = "failed", failure
                self.note("failure", failure)
                self.touch()
        if session is not None:
            self.endSession(session, gracefully=False)

    def startEngine(self, session, worker):
        """A new process: ABOUT, START (RECTSTART for engines that refuse it), the settings."""
        session.start()
        failure = session.newGame(self.size, rectangular=True)
        if not failure:
            self.configure(session)
        with self.changed:
            if worker != self.worker:
                return "superseded"
            self.session = session
            if session.name != "engine 1" and not self.nameFixed:  # ABOUT answered
                self.engineName = self.knownNames[tuple(self.engineCommand)] = session.name
            self.note("note", "Engine started: %s" % self.engineName)
            self.status = "thinking"
            self.thinkStarted = time.monotonic()
            self.touch()
        return failure

    def waitForMove(self, session, worker):
        with self.changed:
            if worker != self.worker:
                return None
            stones = self.stones()
            ply = len(self.moves)
            clock = self.clock
        colour = 3 - self.human
        sent, problem = session.askMove(stones, colour, clock)
        if problem:
            return problem
        with self.changed:
            self.thinkStarted = sent
            self.touch()
        said = {"summary": None, "level": None}  # the turn's last line of each kind

        def onLine(line):
            shown = describeLine(line, self.size)
            if shown["kind"] in said:
                said[shown["kind"]] = shown
            if not kept(shown):
                return
            with self.changed:
                if worker == self.worker:
                    self.showLine(shown, "opponent", colour)
                    self.touch()

        reply = session.waitForMove(sent + clock.allowedMs() / 1000.0, onLine)
        if reply is None:
            return "the engine sent no move within %d ms (limit %d ms)" % (clock.allowedMs(),
                                                                            self.turnMs)
        if reply[1] is EOF:
            return "the engine crashed (%s)" % session.engine.crashText().replace("crash: ", "")
        match = MOVE_LINE.match(reply[1])
        x, y = int(match.group(1)), int(match.group(2))
        ms = int(round((reply[0] - sent) * 1000))
        with self.changed:
            if worker != self.worker or len(self.moves) != ply:
                return None
            fault = self.fault(x, y)
            if fault and fault.kind == OFF_BOARD:
                return "the engine played %d,%d, off the board" % (x, y)
            if fault and fault.kind == OCCUPIED:
                return "the engine played %s (%d,%d), an occupied point" % (
                    cellName(self.size, x, y), x, y)
            if fault:
                self.engineForbidden(x, y, fault.shape)
                return None
            self.place(x, y)
            clock.spend(ms)
            madeFive = bool(self.result and self.result["reason"] == "five")
            self.recordMove(x, y, ms, colour, judgeTurn(said["summary"], said["level"], madeFive))
            self.status = "ready"
            self.thinkStarted = None
            self.touch()
        return None

    def recordMove(self, x, y, ms, colour, judged):
        """The engine's move just placed: its value, its comment and its one line."""
        ply = len(self.moves)
        text = "Move %d: %s (%d,%d) after %d ms" % (ply, cellName(self.size, x, y), x, y, ms)
        fields = {"move": [x, y], "colour": colour, "ms": ms}
        if judged is None:
            self.comments[ply] = "%d ms" % ms
        else:
            entry = dict(judged, ply=ply, colour=colour, ms=ms)
            self.values.append(entry)
            self.comments[ply] = "%d ms; %s" % (ms, worthText(judged, colour))
            text += ", %s" % worthText(judged, colour)
            if judged["outcome"] in ("value", "win", "loss") and judged["depth"]:
                text += ", depth %d" % judged["depth"]
            fields.update(judged)
        self.note("move", text, ply=ply, **fields)

    def engineForbidden(self, x, y, reason):
        """The engine, as Black, chose a forbidden point: it loses, as under a referee, and the
        stone is not placed. Its process holds that stone, so an undo gets a new one. The caller
        holds the lock."""
        self.result = {"winner": self.human, "reason": "forbidden point", "forbidden": reason,
                       "at": [x, y], "five": []}
        self.note("failure", "The engine played %s (%d,%d), forbidden for black: %s" % (
            cellName(self.size, x, y), x, y, reason))
        self.stopEngine(gracefully=True)
        self.thinkStarted = None
        self.touch()

    # -- what the page sees

    def state(self, linesAfter=0):
        thinking = self.status in ("thinking", "starting")
        return {
            "id": self.id, "version": self.version, "size": self.size, "human": self.human,
            "rule": self.rule, "forbidden": self.forbiddenNow(),
            "turnMs": self.turnMs, "threads": self.threads,
            "moves": [list(m) for m in self.moves],
            "toMove": self.colourToMove(),
            "result": self.result and dict(self.result, five=[list(c) for c in
                                                                self.result["five"]]),
            "engine": {
                "name": self.engineName, "id": self.engineId, "status": self.status,
                "error": self.error, "threads": threadsRun(self.session, self.engineCommand,
                                                          self.engineThreads),
                "elapsedMs": int((time.monotonic() - self.thinkStarted) * 1000)
                if thinking and self.thinkStarted else None,
            },
            "analysis": self.analysis.state() if self.analysis else None,
            "lines": [line for line in self.lines if line["seq"] > linesAfter],
            "lastSeq": self.seq, "values": self.values,
            "comments": {str(ply): text for ply, text in sorted(self.comments.items())},
        }

    def sgf(self):
        names = {self.human: "You", 3 - self.human: self.engineName}
        result = ""
        if self.result:
            winner = self.result["winner"]
            suffix = {"resignation": "R", "forbidden point": "F"}.get(self.result["reason"], "")
            result = "0" if winner == 0 else "%s+%s" % ("BW"[winner - 1], suffix)
        comments = [self.comments.get(i + 1, "") for i in range(len(self.moves))]
        return writeSgf(self.size, self.moves, names[1], names[2], result, comments,
                        {"AP": "Lumo board", "RU": ruleName(self.rule)})

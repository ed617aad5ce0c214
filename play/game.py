# One game of a person against an engine, refereed as a manager does under the game's rule
# (freestyle, standard or renju): the board, the judge's verdict, Black's forbidden points, and
# the engine process spoken to through the manager protocol from a worker thread.
# Every change bumps a version and wakes the page's event streams.
import os
import re
import secrets
import threading
import time

from tools.manager.constants import DEFAULT_MAX_MEMORY, FIRST_MOVE_ALLOWANCE_MS, WIN_VALUE
from tools.manager.engine import EOF, MOVE_LINE, Engine
from tools.manager.rules import (BLACK, FREESTYLE, RENJU, forbiddenPoints, forbiddenReason,
                                 ruleName, winningLine)
from tools.manager.session import Session, TimeControl
from tools.manager.sgf import writeSgf

MIN_TURN_MS, MAX_TURN_MS = 100, 60000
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


def describeLine(line, size):
    """What the page shows for one engine line: kind, words and the numbers it carries."""
    if line.startswith("MESSAGE"):
        text = decodeText(line[7:].strip())
    elif line.startswith("ERROR"):
        return {"kind": "error", "text": decodeText(line)}
    else:
        return {"kind": "other", "text": decodeText(line)}
    words = text.split()
    if len(words) == 3 and words[:2] == ["time", "limit"] and words[2].lstrip("-").isdigit():
        return {"kind": "limit", "text": "Time limit %s ms" % words[2], "ms": int(words[2])}
    match = LEVEL_LINE.match(text)
    if match:
        level, value, x, y, speed, cost = (int(v) for v in match.groups())
        return {"kind": "level", "value": value,
                "text": "Level %d: value %s, %s (%d,%d), %d kn/s, %d ms" % (
                    level, valueText(value), cellName(size, x, y), x, y, speed, cost)}
    match = SUMMARY_LINE.match(text)
    if match:
        level, combo, value, x, y, speed, nodes = (int(v) for v in match.groups())
        return {"kind": "summary", "value": value,
                "text": "Plays %s (%d,%d): value %s, depth %d, threat depth %d, %d k nodes/s, "
                        "%d nodes" % (cellName(size, x, y), x, y, valueText(value), level, combo,
                                      speed, nodes)}
    if text == "★★★":
        return {"kind": "win", "text": "The engine has proven a win"}
    if text == "▲▲▲":
        return {"kind": "loss", "text": "The engine sees a forced loss"}
    match = re.match(r"^lose point count (\d+)$", text)
    if match:
        return {"kind": "lose", "text": "Moves proven to lose: %s" % match.group(1)}
    if BOARD_LINE.match(text):
        return {"kind": "board", "text": text}
    return {"kind": "message", "text": text}


def valueText(value):
    if value >= WIN_VALUE:
        return "win"
    if value <= -WIN_VALUE:
        return "loss"
    return "%+d" % value if value else "0"


class Game:
    """colour 1 is black and moves first; the person plays `human`, the engine the other. All
    fields are guarded by `changed` (a condition); the engine's session is used by one worker
    thread at a time, or under the lock while it is idle (TAKEBACK)."""

    # Engine names from ABOUT replies, by command: a new game shows the name before its engine
    # has started.
    knownNames = {}

    def __init__(self, size, human, turnMs, engineCommand, moves=(), rule=FREESTYLE):
        self.id = newGameId()
        self.size = size
        self.rule = rule
        self.human = human
        self.turnMs = turnMs
        self.engineCommand = engineCommand
        self.changed = threading.Condition()
        self.version = 0
        self.board = [[0] * size for _ in range(size)]
        self.moves = []
        self.result = None
        self.session = None  # the engine process's Session while one runs
        self.clock = None  # its TimeControl in this game, set with its settings
        self.engineName = self.knownNames.get(tuple(engineCommand),
                                              os.path.basename(engineCommand[0]))
        self.status = "stopped"  # stopped, starting, thinking, ready or failed
        self.error = None
        self.worker = 0  # number of the current worker; a stale one drops its outcome
        self.thinkStarted = None
        self.lines = []  # dicts with seq, ply, kind, text
        self.seq = 0
        self.values = []  # [ply, value] after each engine move that reported one
        self.comments = {}  # ply -> SGF comment for the engine's moves
        self.lastUsed = time.monotonic()
        self.gone = False  # replaced or forgotten: its event streams close
        self.forbiddenCache = (None, [])  # (moves, Black's forbidden points) last worked out
        for i, (x, y) in enumerate(moves):
            if self.result:
                raise ValueError("move %d comes after the game was decided" % (i + 1))
            reason = self.forbiddenAt(x, y)
            if reason:
                raise ValueError("move %d (%s) is forbidden for black in renju: %s" % (
                    i + 1, cellName(size, x, y), reason))
            self.place(x, y)

    # -- the judge

    def colourToMove(self):
        return 1 if len(self.moves) % 2 == 0 else 2

    def forbiddenAt(self, x, y):
        """The forbidden shape the empty point (x, y) makes for the colour to move, or None."""
        if self.rule != RENJU or self.colourToMove() != BLACK:
            return None
        return forbiddenReason(self.board, self.size, x, y)

    def forbiddenNow(self):
        """Black's forbidden points while Black is to move in a renju game going on."""
        if self.rule != RENJU or self.result or self.colourToMove() != BLACK:
            return []
        moves = tuple(self.moves)
        if self.forbiddenCache[0] != moves:
            self.forbiddenCache = (moves, [list(p) for p in forbiddenPoints(self.board,
                                                                            self.size)])
        return self.forbiddenCache[1]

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
        self.values = [v for v in self.values if v[0] <= len(self.moves)]
        self.comments.pop(len(self.moves) + 1, None)
        return x, y

    def touch(self):
        """Marks a change; the caller holds the lock."""
        self.version += 1
        self.lastUsed = time.monotonic()
        self.changed.notify_all()

    def note(self, kind, text):
        self.seq += 1
        self.lines.append({"seq": self.seq, "ply": len(self.moves), "kind": kind, "text": text})
        del self.lines[:-MAX_LINES]

    # -- what the page asks for; each returns an error text, or None when it was done

    def humanMove(self, x, y):
        if self.result:
            return "the game is over"
        if self.colourToMove() != self.human:
            return "it is the engine's turn"
        if self.status in ("thinking", "starting"):
            return "the engine is still busy"
        if not (0 <= x < self.size and 0 <= y < self.size):
            return "%d,%d is off the %dx%d board" % (x, y, self.size, self.size)
        if self.board[x][y]:
            return "%s is occupied" % cellName(self.size, x, y)
        reason = self.forbiddenAt(x, y)
        if reason:
            return "%s is forbidden for black: %s" % (cellName(self.size, x, y), reason)
        self.place(x, y)
        if not self.result:
            self.askEngine()
        self.touch()
        return None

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
        index = len(self.moves) - 1
        x, y = self.unplace()
        session = self.session
        if session is None or index >= session.told:
            return  # the engine never had the move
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

    # -- the engine

    def stopEngine(self, gracefully):
        session, self.session = self.session, None
        if self.status != "failed":
            self.status = "stopped"
        if session:
            threading.Thread(target=session.stop, args=(gracefully,), daemon=True).start()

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
        self.engineName = session.name
        return True

    def configure(self, session):
        """The settings of a game new to the engine, and its clock: no match clock, and a
        generous allowance (more on its first move) before an engine counts as hung."""
        self.clock = TimeControl(self.turnMs, tolerance=LATE_TOLERANCE, slackMs=LATE_MS,
                                 firstMoveMs=FIRST_MOVE_ALLOWANCE_MS)
        session.configure(self.clock, DEFAULT_MAX_MEMORY, rule=self.rule)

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
                session = Session(Engine(1, self.engineCommand))
                failure = self.startEngine(session, worker)
            if not failure:
                failure = self.waitForMove(session, worker)
        except OSError as error:
            failure = "the engine cannot be started: %s" % error
        if not failure:
            return
        with self.changed:
            if worker != self.worker:
                return  # whoever took over has dealt with this process
            self.status, self.error = "failed", failure
            self.note("failure", failure)
            self.session = None
            self.touch()
        session.stop(gracefully=False)

    def startEngine(self, session, worker):
        """A new process: ABOUT, START (RECTSTART for engines that refuse it), the settings."""
        session.start()
        failure = session.newGame(self.size, rectangular=True)
        if not failure:
            self.configure(session)
        with self.changed:
            if worker != self.worker:
                session.stop(gracefully=False)
                return "superseded"
            self.session = session
            if session.name != "engine 1":  # ABOUT answered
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
            stones = [(x, y, (i % 2) + 1) for i, (x, y) in enumerate(self.moves)]
            ply = len(self.moves)
            clock = self.clock
        sent, problem = session.askMove(stones, 3 - self.human, clock)
        if problem:
            return problem
        with self.changed:
            self.thinkStarted = sent
            self.touch()
        values = []  # of the lines that carry one, in order

        def onLine(line):
            shown = describeLine(line, self.size)
            if "value" in shown:
                values.append(shown["value"])
            with self.changed:
                if worker == self.worker:
                    self.note(shown["kind"], shown["text"])
                    self.touch()

        reply = session.waitForMove(sent + clock.allowedMs() / 1000.0, onLine)
        if reply is None:
            return "the engine sent no move within %d ms (limit %d ms)" % (clock.allowedMs(),
                                                                            self.turnMs)
        if reply[1] is EOF:
            return "the engine crashed (%s)" % session.engine.crashText().replace("crash: ", "")
        lastValue = values[-1] if values else None
        match = MOVE_LINE.match(reply[1])
        x, y = int(match.group(1)), int(match.group(2))
        ms = int(round((reply[0] - sent) * 1000))
        with self.changed:
            if worker != self.worker or len(self.moves) != ply:
                return None
            if not (0 <= x < self.size and 0 <= y < self.size):
                return "the engine played %d,%d, off the board" % (x, y)
            if self.board[x][y]:
                return "the engine played %s (%d,%d), an occupied point" % (
                    cellName(self.size, x, y), x, y)
            reason = self.forbiddenAt(x, y)
            if reason:
                self.engineForbidden(x, y, reason)
                return None
            self.place(x, y)
            clock.spend(ms)
            if lastValue is not None:
                self.values.append([len(self.moves), lastValue])
            self.comments[len(self.moves)] = "%d ms%s" % (
                ms, "; value %s" % valueText(lastValue) if lastValue is not None else "")
            self.note("move", "Move %d: %s (%d,%d) after %d ms" % (
                len(self.moves), cellName(self.size, x, y), x, y, ms))
            self.status = "ready"
            self.thinkStarted = None
            self.touch()
        return None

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
            "turnMs": self.turnMs, "moves": [list(m) for m in self.moves],
            "toMove": self.colourToMove(),
            "result": self.result and dict(self.result, five=[list(c) for c in
                                                                self.result["five"]]),
            "engine": {
                "name": self.engineName, "status": self.status, "error": self.error,
                "elapsedMs": int((time.monotonic() - self.thinkStarted) * 1000)
                if thinking and self.thinkStarted else None,
            },
            "lines": [line for line in self.lines if line["seq"] > linesAfter],
            "lastSeq": self.seq, "values": self.values,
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

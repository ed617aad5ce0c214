# One game of a person against an engine, refereed as a manager does under the game's rule
# (freestyle, standard or renju): the board, the judge's verdict, Black's forbidden points, and
# the engine process spoken to through the manager protocol from a worker thread.
# Every change bumps a version and wakes the page's event streams.
import os
import re
import secrets
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from manager.engine import EOF, MOVE_LINE, Engine, askAbout, waitForReply  # noqa: E402
from manager.rules import (BLACK, FREESTYLE, RENJU, forbiddenPoints,  # noqa: E402
                           forbiddenReason, ruleName, winningLine)
from manager.sgf import writeSgf  # noqa: E402

MIN_SIZE, MAX_SIZE = 5, 20
MIN_TURN_MS, MAX_TURN_MS = 100, 60000
START_REPLY_SECONDS = 3.0
TAKEBACK_REPLY_SECONDS = 3.0
# A move may come this much after the turn's limit (process start, pipes, a busy machine) before
# the engine counts as hung.
LATE_FACTOR, LATE_MS = 1.1, 1000
MAX_LINES = 600
UNLIMITED_TIME_LEFT = 2147483647
MAX_MEMORY = 367001600
WIN_VALUE = 10000000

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
    fields are guarded by `changed` (a condition); the engine is spoken to by one worker thread
    at a time, or under the lock while it is idle (TAKEBACK)."""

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
        self.engine = None
        self.engineName = self.knownNames.get(tuple(engineCommand),
                                              os.path.basename(engineCommand[0]))
        self.status = "stopped"  # stopped, starting, thinking, ready or failed
        self.error = None
        self.told = 0  # the engine's board holds moves[:told]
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
        if index >= self.told:
            return
        self.told = index
        engine = self.engine
        if engine is None:
            return
        engine.drain()
        reply = None
        if engine.send("TAKEBACK %d,%d" % (x, y)) is not None:
            reply = waitForReply(engine, time.monotonic() + TAKEBACK_REPLY_SECONDS,
                                 lambda line: True)
        if not reply or reply[1] != "OK":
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
        engine, self.engine = self.engine, None
        self.told = 0
        if self.status != "failed":
            self.status = "stopped"
        if engine:
            threading.Thread(target=engine.stop, args=(gracefully,), daemon=True).start()

    def adoptEngine(self, engine):
        """Takes over the idle engine process of the game this one replaces: RESTART on the same
        size, START on another, instead of a new process. False when it did not answer."""
        engine.drain()
        if engine.send("RESTART" if engine.boardSize == self.size else "START %d" % self.size) \
                is None:
            return False
        reply = waitForReply(engine, time.monotonic() + START_REPLY_SECONDS, lambda l: True)
        if not reply or reply[1] != "OK":
            return False
        engine.send("INFO rule %d" % self.rule, "INFO timeout_turn %d" % self.turnMs)
        engine.boardSize = self.size
        self.engine, self.told, self.status = engine, 0, "ready"
        self.engineName = engine.name
        return True

    def askEngine(self):
        """Starts a worker that brings the engine up to date and waits for its move."""
        self.worker += 1
        self.status = "thinking" if self.engine else "starting"
        self.error = None
        self.thinkStarted = time.monotonic()
        threading.Thread(target=self.think, args=(self.worker,), daemon=True).start()

    def think(self, worker):
        engine = self.engine
        failure = None
        try:
            if engine is None:
                engine = Engine(1, self.engineCommand)
                failure = self.startEngine(engine, worker)
            if not failure:
                failure = self.waitForMove(engine, worker)
        except OSError as error:
            failure = "the engine cannot be started: %s" % error
        if not failure:
            return
        with self.changed:
            if worker != self.worker:
                return  # whoever took over has dealt with this process
            self.status, self.error = "failed", failure
            self.note("failure", failure)
            self.engine, self.told = None, 0
            self.touch()
        engine.stop(gracefully=False)

    def startEngine(self, engine, worker):
        engine.start()
        askAbout(engine)
        failure = self.setUpBoard(engine)
        with self.changed:
            if worker != self.worker:
                engine.stop(gracefully=False)
                return "superseded"
            self.engine, self.told = engine, 0
            if engine.name != "engine 1":  # ABOUT answered
                self.engineName = self.knownNames[tuple(self.engineCommand)] = engine.name
            self.note("note", "Engine started: %s" % self.engineName)
            self.status = "thinking"
            self.thinkStarted = time.monotonic()
            self.touch()
        return failure

    def setUpBoard(self, engine):
        """START (RECTSTART for engines that refuse it) and the INFO settings."""
        reply = None
        for command in ("START %d" % self.size, "RECTSTART %d,%d" % (self.size, self.size)):
            engine.drain()
            if engine.send(command) is None:
                return engine.crashText()
            reply = waitForReply(engine, time.monotonic() + START_REPLY_SECONDS, lambda l: True)
            if reply is None:
                return "the engine did not answer %s within %g s" % (command.split()[0],
                                                                     START_REPLY_SECONDS)
            if reply[1] is EOF:
                return engine.crashText()
            if reply[1] == "OK":
                engine.boardSize = self.size
                break
        else:
            return "the engine refused a %dx%d board: %s" % (self.size, self.size, reply[1][:100])
        engine.send("INFO rule %d" % self.rule, "INFO timeout_turn %d" % self.turnMs,
                    "INFO timeout_match 0", "INFO max_memory %d" % MAX_MEMORY)
        return None

    def request(self):
        """The command lines that give the engine the moves it lacks and ask for its move."""
        engineColour = 3 - self.human
        told = self.told
        if not self.moves:
            return ["BEGIN"]
        if told == len(self.moves) - 1:
            x, y = self.moves[-1]
            return ["TURN %d,%d" % (x, y)]
        lines = ["RESTART"] if told else []
        lines.append("BOARD")
        for i, (x, y) in enumerate(self.moves):
            lines.append("%d,%d,%d" % (x, y, 1 if (i % 2) + 1 == engineColour else 2))
        return lines + ["DONE"]

    def waitForMove(self, engine, worker):
        with self.changed:
            if worker != self.worker:
                return None
            lines = self.request()
            ply = len(self.moves)
            self.told = len(self.moves)
        engine.drain()
        if lines[0] == "RESTART":
            engine.send("RESTART")
            reply = waitForReply(engine, time.monotonic() + START_REPLY_SECONDS, lambda l: True)
            if reply is None or reply[1] is EOF or reply[1] != "OK":
                return "the engine did not answer RESTART"
            lines = lines[1:]
        engine.send("INFO time_left %d" % UNLIMITED_TIME_LEFT)
        sent = engine.send(*lines)
        if sent is None:
            return engine.crashText()
        with self.changed:
            self.thinkStarted = sent
            self.touch()
        allowedMs = self.turnMs * LATE_FACTOR + LATE_MS
        deadline = sent + allowedMs / 1000.0
        lastValue = None
        while True:
            item = engine.nextLine(deadline)
            if item is None:
                return "the engine sent no move within %d ms (limit %d ms)" % (allowedMs,
                                                                                self.turnMs)
            if item[1] is EOF:
                return "the engine crashed (%s)" % engine.crashText().replace("crash: ", "")
            line = item[1]
            match = MOVE_LINE.match(line)
            if match:
                break
            shown = describeLine(line, self.size)
            if "value" in shown:
                lastValue = shown["value"]
            with self.changed:
                if worker != self.worker:
                    return None
                self.note(shown["kind"], shown["text"])
                self.touch()
        x, y = int(match.group(1)), int(match.group(2))
        ms = int(round((item[0] - sent) * 1000))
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
            self.told = len(self.moves)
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

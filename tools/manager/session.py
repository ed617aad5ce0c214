# An engine process as a manager speaks to it, game after game: ABOUT, the start of a game, the
# INFO settings, the request for a move with the stones the engine lacks, the wait for the move,
# TAKEBACK. The referee, the board and the tools say nothing to an engine but through a Session;
# TimeControl owns the arithmetic of how long a move may take.
import re
import time

from .constants import UNLIMITED_TIME_LEFT
from .engine import EOF, MOVE_LINE

# How long an engine has to answer ABOUT, START, RESTART and TAKEBACK.
REPLY_SECONDS = 3.0


# INFO keys a match sets and judges by itself, each with the option that sets it: a tool's --info
# options may not send them.
JUDGED_INFO_KEYS = {"timeout_turn": "--timeout-turn", "timeout_match": "--timeout-match",
                    "time_left": "--timeout-match", "max_memory": "--max-memory",
                    "rule": "--rule", "thread_num": "--threads"}
# A threaded engine that was sent more threads than its machine has processors says so:
# "MESSAGE thread_num 32 capped at 15, the cores of this machine".
THREADS_CAPPED = re.compile(r"^MESSAGE thread_num (\d+) capped at (\d+)\b")


def parseInfo(text, reserved=JUDGED_INFO_KEYS):
    """KEY=VALUE of an --info option as (key, value): one word each, and no reserved key (one the
    tool sets itself; reserved maps each to the option that sets it, or None)."""
    key, equals, value = text.partition("=")
    if not equals or not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", key) or not value or \
            any(c.isspace() for c in value):
        raise ValueError("--info takes KEY=VALUE, one word each: %r" % text)
    if key.lower() in reserved:
        option = reserved[key.lower()]
        raise ValueError("--info cannot send %s: it is set and judged here%s" % (
            key, ", by %s" % option if option else ""))
    return key, value


class TimeControl:
    """One engine's clock in one game. The limit of a move is what the engine is told it has: the
    smaller of timeout_turn and its time left. The judge allows more than that (the allowance):
    tolerance percent of the limit and slackMs for process and pipe overhead on every move, and
    firstMoveMs more on the engine's first move of the game, when engines allocate their tables."""

    def __init__(self, turnMs, matchMs=0, tolerance=0.0, slackMs=0.0, firstMoveMs=0.0):
        self.turnMs, self.matchMs = turnMs, matchMs
        self.tolerance, self.slackMs, self.firstMoveMs = tolerance, slackMs, firstMoveMs
        self.timeLeft = matchMs
        self.movesMade = 0

    def limitMs(self):
        if self.matchMs <= 0:
            return self.turnMs
        return max(0, min(self.turnMs, self.timeLeft))

    def timeLeftToSend(self):
        return UNLIMITED_TIME_LEFT if self.matchMs <= 0 else max(0, self.timeLeft)

    def allowanceMs(self):
        """What the next move may take beyond its limit."""
        first = self.firstMoveMs if self.movesMade == 0 else 0.0
        return self.limitMs() * self.tolerance / 100.0 + self.slackMs + first

    def allowedMs(self):
        return self.limitMs() + self.allowanceMs()

    def allowanceText(self, firstMove=None):
        """The allowance in words for a forfeit line or a header ("10% + 100 ms + 3000 ms on
        the first move"), or "none". firstMove: whether to include the first move's part (by
        default, when the next move is the first)."""
        if firstMove is None:
            firstMove = self.movesMade == 0
        parts = ["%g%%" % self.tolerance] if self.tolerance else []
        parts += ["%g ms" % self.slackMs] if self.slackMs else []
        if firstMove and self.firstMoveMs:
            parts.append("%g ms on the first move" % self.firstMoveMs)
        return " + ".join(parts) or "none"

    def spend(self, ms):
        """Counts a move that took ms against the time left."""
        self.movesMade += 1
        if self.matchMs > 0:
            self.timeLeft -= ms


class Session:
    """Everything said to one engine process. known: the stones (x, y, c) on the engine's board,
    in the order it got them; a request sends what it lacks (TURN with the last stone when the
    rest is what it holds, else the whole board, after RESTART when its board holds something
    else). A board that asks about unrelated positions in turn relies on that comparison."""

    def __init__(self, engine):
        self.engine = engine
        self.size = None  # board size of the engine's game, once START was answered
        self.known = []
        self.colour = None  # the colour the engine was last asked to play
        self.threadsSent = 0  # the last INFO thread_num sent, 0 for none
        self.threadsCapped = None  # the engine's cap of it, when it replied with one

    @property
    def name(self):
        return self.engine.name

    @property
    def threads(self):
        """The search threads the engine was told to run, or its cap of them when it replied
        with one; 0 when it was told nothing."""
        return self.threadsCapped or self.threadsSent

    @property
    def told(self):
        """How many stones the engine's board holds."""
        return len(self.known)

    def start(self):
        """Starts the process and asks its name."""
        self.engine.start()
        self.size, self.known = None, []
        self.threadsSent, self.threadsCapped = 0, None
        self.about()

    def stop(self, gracefully):
        """Ends the process, by END when gracefully: returns a problem text when it did not then
        exit with status 0 in time, or None."""
        self.size, self.known = None, []
        return self.engine.stop("END" if gracefully else None)

    def about(self):
        if self.engine.send("ABOUT") is None:
            return
        reply = self._answer(REPLY_SECONDS)
        if reply and reply[1] is not EOF:
            name = re.search(r'name="([^"]*)"', reply[1])
            version = re.search(r'version="([^"]*)"', reply[1])
            if name:
                self.engine.name = name.group(1) + (" " + version.group(1) if version else "")

    def newGame(self, size, rectangular=False):
        """START on a size x size board; with rectangular, RECTSTART when START is refused, for
        engines that only take that. Returns None, or the problem as a forfeit reason."""
        commands = ["START %d" % size] + (["RECTSTART %d,%d" % (size, size)] if rectangular else [])
        reply = None
        for command in commands:
            reply, problem = self._command(command)
            if problem:
                return problem
            if reply == "OK":
                self.size, self.known = size, []
                return None
        return "%s answered %r instead of OK" % (commands[-1].split()[0], reply[:80])

    def restart(self):
        """RESTART: a new game on the same board size. Returns None or the problem."""
        reply, problem = self._command("RESTART")
        if problem:
            return problem
        if reply != "OK":
            return "RESTART answered %r instead of OK" % reply[:80]
        self.known = []
        return None

    def configure(self, timeControl, maxMemory=None, rule=None, threads=0, extra=()):
        """The INFO settings of a game: rule and max_memory when given, the clock, the search
        threads when threads (0: the engine's own choice), then extra (key, value) pairs meant for
        this engine only."""
        lines = [] if rule is None else ["INFO rule %d" % rule]
        lines += ["INFO timeout_turn %d" % timeControl.turnMs,
                  "INFO timeout_match %d" % max(0, timeControl.matchMs)]
        if maxMemory is not None:
            lines.append("INFO max_memory %d" % maxMemory)
        if threads:
            lines.append("INFO thread_num %d" % threads)
            if threads != self.threadsSent:
                self.threadsCapped = None
            self.threadsSent = threads
        lines += ["INFO %s %s" % (key, value) for key, value in extra]
        self.engine.send(*lines)

    def notice(self, line):
        """Every line the engine sends passes here: its cap of the threads is kept."""
        capped = THREADS_CAPPED.match(line)
        if capped and int(capped.group(1)) == self.threadsSent:
            self.threadsCapped = int(capped.group(2))

    def askMove(self, stones, colour, timeControl):
        """Asks for a move in the game of stones [(x, y, c)] in the order played, c 1 for black
        and 2 for white; the engine plays colour. Returns (time the request was out, None) or
        (None, problem)."""
        self.engine.drain(self.notice)
        stones = [tuple(stone) for stone in stones]
        if stones and self.known == stones[:-1] and stones[-1][2] == 3 - colour:
            request = ["TURN %d,%d" % stones[-1][:2]]
        else:
            if self.known:
                problem = self.restart()
                if problem:
                    return None, problem
            # The engine's own stones are 1, the opponent's 2; other marks (3, an obstacle) stay.
            own = {colour: 1, 3 - colour: 2}
            request = (["BOARD"] + ["%d,%d,%d" % (x, y, own.get(c, c)) for x, y, c in stones] +
                       ["DONE"]) if stones else ["BEGIN"]
        self.known, self.colour = stones, colour
        self.engine.send("INFO time_left %d" % timeControl.timeLeftToSend())
        sent = self.engine.send(*request)
        if sent is None:
            return None, self.engine.crashText()
        return sent, None

    def waitForMove(self, deadline, onLine=None):
        """The move: (time, line) when it arrives, None at the deadline (monotonic seconds), or
        (time, EOF) when the engine's output ends. Every other line goes to onLine first."""
        while True:
            item = self.engine.nextLine(deadline)
            if item is None or item[1] is EOF:
                return item
            self.notice(item[1])
            match = MOVE_LINE.match(item[1])
            if match:  # its own stone is on its board now
                self.known.append((int(match.group(1)), int(match.group(2)), self.colour))
                return item
            if onLine:
                onLine(item[1])

    def takeBack(self, x, y):
        """TAKEBACK of the last stone the engine was told; False when it did not answer OK, and
        its board is unknown."""
        self.engine.drain(self.notice)
        reply = None
        if self.engine.send("TAKEBACK %d,%d" % (x, y)) is not None:
            reply = self._answer(REPLY_SECONDS)
        if reply and reply[1] == "OK" and self.known:
            self.known.pop()
            return True
        return False

    def _command(self, command):
        """Sends a command that is answered by one line: (the line, None) or (None, problem)."""
        self.engine.drain(self.notice)
        if self.engine.send(command) is None:
            return None, self.engine.crashText()
        reply = self._answer(REPLY_SECONDS)
        if reply is None:
            return None, "no reply: %s not answered within %g s" % (command.split()[0],
                                                                   REPLY_SECONDS)
        if reply[1] is EOF:
            return None, self.engine.crashText()
        return reply[1], None

    def _answer(self, seconds):
        """The next line that is not MESSAGE or DEBUG, None after seconds, or (time, EOF)."""
        deadline = time.monotonic() + seconds
        while True:
            item = self.engine.nextLine(deadline)
            if item is None or item[1] is EOF or not item[1].startswith(("MESSAGE", "DEBUG")):
                return item
            self.notice(item[1])

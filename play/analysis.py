# A game's analysis engine: a second engine process, never the opponent's, asked for its move
# and value on any position of the game's size and rule, for the side to move there, without
# playing it. One request runs at a time; a newer one or a stop ends it by ending the process
# (the protocol has no way to interrupt a turn), and the next request starts another.

from play.game import (LATE_MS, LATE_TOLERANCE, Refused, cellName, describeLine, judgeTurn,
                       kept, outcomeOf, replay, threadsRun, worthText)
from tools.manager.constants import DEFAULT_MAX_MEMORY, FIRST_MOVE_ALLOWANCE_MS
from tools.manager.engine import EOF, MOVE_LINE
from tools.manager.rules import BLACK, OCCUPIED, OFF_BOARD, moveFault, winningLine
from tools.manager.session import TimeControl

MIN_ANALYSIS_MS, MAX_ANALYSIS_MS = 100, 60000
# A node budget a position, for a review that gives the same marks on any machine.
MAX_ANALYSIS_NODES = 100000000
# The most candidate moves a multi-line analysis asks for (INFO multipv).
MAX_ANALYSIS_LINES = 8


def candidateOf(shown, colour):
    """A multi-line analysis's candidate as the answer and the page keep it, its value from the
    side to move's view."""
    value = shown["value"]
    return {"rank": shown["rank"], "move": shown["move"], "value": value, "colour": colour,
            "outcome": outcomeOf(value), "depth": shown["depth"],
            "pv": shown.get("pv") or [shown["move"]]}


class Analysis:
    """The analysis engine of one game. Its fields are guarded by the game's lock; a request
    runs in the thread of the HTTP request that asked for it, which holds the session while
    the status is starting or thinking."""

    def __init__(self, game):
        self.game = game
        self.session = None
        self.status = "stopped"  # stopped, starting, thinking, ready or failed
        self.error = None
        self.moves = []  # the position it is on, or last was
        self.best = None  # [x, y] of its latest level line while it thinks
        self.candidates = []  # its latest complete set of candidates while it thinks
        self.request = 0  # number of the latest request
        self.serving = None  # number of the request the engine works for; others end cancelled

    def state(self):
        return {"status": self.status, "error": self.error,
                "moves": [list(m) for m in self.moves], "best": self.best,
                "candidates": self.candidates,
                "threads": threadsRun(self.session, self.game.analysisCommand,
                                      self.game.analysisThreads),
                "request": self.request}

    def stopEngine(self, gracefully=False):
        """Ends the process and whatever request it serves. The caller holds the lock."""
        self.serving = None
        session, self.session = self.session, None
        if session:
            self.game.endSession(session, gracefully)
        if self.status != "failed":
            self.status = "stopped"
        self.best, self.candidates = None, []

    def stop(self):
        """The page's stop: a running request answers cancelled. The caller holds the lock."""
        if self.status in ("starting", "thinking"):
            self.stopEngine()
            self.game.note("note", "Analysis stopped", "analysis", len(self.moves))
            self.game.touch()

    def run(self, moves, ms, nodes=0, fresh=False, lines=1):
        """Analyses the position after moves (a list of (x, y)) with ms for the engine's turn and,
        when nodes, that many nodes (INFO max_node; ms is then a ceiling for engines that ignore
        the key): the answer's dict, or None when a newer request or a stop cancelled it. fresh:
        a new engine process, whose tables hold nothing of earlier requests, so that a review
        started so searches alike wherever it runs. lines: the candidate moves asked for (INFO
        multipv); an engine that ignores the key gives its one move. Raises Refused:
        409 for a position that is not legal or already decided, 503 at the cap of engines,
        502 for an engine that crashed or played an illegal move, 504 for one that sent no move
        within its allowance (it is stopped)."""
        game = self.game
        try:
            board, result = replay(game.size, game.rule, moves)
        except ValueError as error:
            raise Refused(409, "not a position of this game: %s" % error) from None
        if result:
            raise Refused(409, "the position is decided: nothing to analyse")
        with game.changed:
            if self.status in ("starting", "thinking") or (fresh and self.session):
                self.stopEngine()  # one at a time: the running request ends cancelled
            self.request += 1
            mine = self.serving = self.request
            self.moves, self.best, self.error = list(moves), None, None
            self.candidates = []
            session, fresh = self.session, self.session is None
            if fresh:
                session = game.newSession(game.analysisCommand)
                if session is None:
                    self.status, self.error = "failed", game.slots.fullText()
                    game.touch()
                    raise Refused(503, self.error)
                self.session = session
            self.status = "starting" if fresh else "thinking"
            game.touch()
        try:
            return self.think(session, mine, fresh, board, moves, ms, nodes, lines)
        except OSError as error:
            return self.fail(session, mine, 502, "the analysis engine cannot be started: %s" %
                             error)

    def think(self, session, mine, fresh, board, moves, ms, nodes, lines):
        """The request's turn: START for a new process, the settings, the position, and the
        wait for the move with the lines shown as they come."""
        game = self.game
        ply, colour = len(moves), len(moves) % 2 + 1
        if fresh:
            session.start()
            problem = session.newGame(game.size, rectangular=True)
            if problem:
                return self.fail(session, mine, 502, "the analysis engine cannot start a game: "
                                 "%s" % problem)
        clock = TimeControl(ms, tolerance=LATE_TOLERANCE, slackMs=LATE_MS,
                            firstMoveMs=FIRST_MOVE_ALLOWANCE_MS if fresh else 0.0)
        # max_node 0 lifts the budget of an earlier request: a hint searches by time. A budget
        # searched on one thread gives the same result wherever it runs, as a review needs.
        threads = min(1, game.analysisThreads) if nodes else game.analysisThreads
        session.configure(clock, DEFAULT_MAX_MEMORY, rule=game.rule, threads=threads,
                          extra=[("max_node", nodes), ("multipv", lines)])
        with game.changed:
            if mine != self.serving:
                return self.cancelled(session)
            if fresh:
                game.note("note", "Analysis engine started: %s" % session.name, "analysis", ply)
            self.status = "thinking"
            game.touch()
        stones = [(x, y, i % 2 + 1) for i, (x, y) in enumerate(moves)]
        sent, problem = session.askMove(stones, colour, clock)
        if problem:
            return self.fail(session, mine, 502, "the analysis engine failed: %s" % problem)
        # The turn's last line of each kind, and the last principal variation the engine sent.
        said = {"summary": None, "level": None, "pv": None, "candidates": []}
        reply = session.waitForMove(sent + clock.allowedMs() / 1000.0,
                                    self.lineReader(mine, colour, ply, said))
        with game.changed:
            if mine != self.serving:
                return self.cancelled(session)
        if reply is None:
            return self.fail(session, mine, 504, "the analysis engine sent no move within %d ms "
                             "(limit %d ms); it was stopped" % (clock.allowedMs(), ms))
        if reply[1] is EOF:
            return self.fail(session, mine, 502, "the analysis engine crashed (%s)" %
                             session.engine.crashText().replace("crash: ", ""))
        x, y = (int(v) for v in MOVE_LINE.match(reply[1]).groups())
        problem = illegalMove(board, game.size, game.rule, x, y, colour)
        if problem:
            return self.fail(session, mine, 502, "the analysis engine played %s" % problem)
        board[x][y] = colour
        madeFive = bool(winningLine(board, game.size, x, y, game.rule))
        judged = judgeTurn(said["summary"], said["level"], madeFive) or {
            "value": None, "outcome": "value", "inMoves": None, "depth": None}
        # The line the engine gave, when it gave one for the move it played; else the move.
        pv = said["pv"] if said["pv"] and said["pv"][0] == [x, y] else [[x, y]]
        # The candidates of the last iteration that named the move played first; else the move.
        candidates = said["candidates"]
        if not candidates or candidates[0]["move"] != [x, y]:
            candidates = [dict(judged, rank=1, move=[x, y], colour=colour, pv=pv)]
        answer = dict(judged, moves=[list(m) for m in moves], move=[x, y], colour=colour, pv=pv,
                      ms=int(round((reply[0] - sent) * 1000)), nodes=nodes,
                      threads=threadsRun(session, game.analysisCommand, threads),
                      candidates=candidates)
        return self.finish(session, mine, answer)

    def lineReader(self, mine, colour, ply, said):
        """What becomes of each engine line of the turn: kept in said by kind, shown on the
        page while the request is current, the level lines' move as the best so far."""
        game = self.game

        def onLine(line):
            shown = describeLine(line, game.size)
            if shown["kind"] in ("summary", "level"):
                said[shown["kind"]] = shown
            if "pv" in shown and shown["kind"] != "multipv":
                said["pv"] = shown["pv"]
            if shown["kind"] == "multipv":
                gathering = said.setdefault("gathering", [])
                if shown["rank"] == 1:
                    gathering.clear()
                gathering.append(candidateOf(shown, colour))
                if shown["rank"] != shown["count"]:
                    return
                said["candidates"] = list(gathering)  # one iteration's set, complete
                with game.changed:
                    if mine == self.serving:
                        self.candidates = said["candidates"]
                        game.touch()
                return
            if not kept(shown):
                return
            with game.changed:
                if mine == self.serving:
                    if shown["kind"] == "level":
                        self.best = shown["move"]
                    game.showLine(shown, "analysis", colour, ply)
                    game.touch()

        return onLine

    def finish(self, session, mine, answer):
        """The request's answer, with its one line for the page; None when it was cancelled."""
        game = self.game
        x, y = answer["move"]
        known = answer["value"] is not None or answer["outcome"] != "value"
        with game.changed:
            if mine != self.serving:
                return self.cancelled(session)
            self.status, self.best, self.candidates = "ready", None, []
            worth = worthText(answer, answer["colour"]) if known else "no value"
            game.note("summary", "%s's move %d: %s (%d,%d), %s, %d ms" % (
                "Black" if answer["colour"] == BLACK else "White", len(answer["moves"]) + 1,
                cellName(game.size, x, y), x, y, worth, answer["ms"]),
                "analysis", len(answer["moves"]),
                **{key: answer[key] for key in ("move", "value", "depth", "colour", "outcome",
                                                "inMoves", "ms", "pv")})
            game.touch()
        return answer

    def cancelled(self, session):
        """A request overtaken by a newer one or a stop: the process that served it ends, unless
        the newer request already uses it. The caller holds the lock."""
        if self.session is not session:
            self.game.endSession(session, gracefully=False)
        return None

    def fail(self, session, mine, status, text):
        """Ends the process and reports the failure, or answers cancelled when the request was
        overtaken meanwhile."""
        game = self.game
        with game.changed:
            if mine != self.serving:
                return self.cancelled(session)
            self.session = None
            self.status, self.error, self.best = "failed", text, None
            game.note("failure", text, "analysis", len(self.moves))
            game.touch()
        game.endSession(session, gracefully=False)
        raise Refused(status, text)


def illegalMove(board, size, rule, x, y, colour):
    """Why an engine's move (x, y) for colour is not legal on board, or None."""
    fault = moveFault(board, size, x, y, colour, rule)
    if fault is None:
        return None
    if fault.kind == OFF_BOARD:
        return "%d,%d, off the board" % (x, y)
    if fault.kind == OCCUPIED:
        return "%s (%d,%d), an occupied point" % (cellName(size, x, y), x, y)
    return "%s (%d,%d), forbidden for black: %s" % (cellName(size, x, y), x, y, fault.shape)

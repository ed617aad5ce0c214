#!/usr/bin/env python3
# Board server: a person plays a Gomoku engine in the browser and studies with it. It is a
# manager like the referee: each game has an opponent engine process and, when asked, an
# analysis engine process, both driven through the manager protocol; the page gets the game and
# the engines' information lines as server-sent events. Listens on 127.0.0.1 by default and
# answers only requests that name that address.
import argparse
import ipaddress
import json
import os
import re
import shlex
import shutil
import signal
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

from play.analysis import (MAX_ANALYSIS_LINES, MAX_ANALYSIS_MS, MAX_ANALYSIS_NODES,
                           MIN_ANALYSIS_MS, Analysis)
from play.game import MAX_THREADS, MAX_TURN_MS, MIN_TURN_MS, EngineSlots, Game, Refused
from tools.manager.constants import MAX_SIZE, MIN_SIZE
from tools.manager.rules import RULE_NAMES, ruleName
from tools.manager.sgf import SgfError, readSgf

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STATIC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "static")
# The only files served, by request path: never a path taken from the request.
FILES = {
    "/": ("index.html", "text/html; charset=utf-8"),
    "/board.js": ("board.js", "text/javascript; charset=utf-8"),
    "/board-view.js": ("board-view.js", "text/javascript; charset=utf-8"),
    "/panel.js": ("panel.js", "text/javascript; charset=utf-8"),
    "/chart.js": ("chart.js", "text/javascript; charset=utf-8"),
    "/move-list.js": ("move-list.js", "text/javascript; charset=utf-8"),
    "/study.js": ("study.js", "text/javascript; charset=utf-8"),
    "/tree.js": ("tree.js", "text/javascript; charset=utf-8"),
    "/links.js": ("links.js", "text/javascript; charset=utf-8"),
    "/rules.js": ("rules.js", "text/javascript; charset=utf-8"),
    "/sgf.js": ("sgf.js", "text/javascript; charset=utf-8"),
    "/win-chance.js": ("win-chance.js", "text/javascript; charset=utf-8"),
    "/game.js": ("game.js", "text/javascript; charset=utf-8"),
    "/local-engine.js": ("local-engine.js", "text/javascript; charset=utf-8"),
    "/sw.js": ("sw.js", "text/javascript; charset=utf-8"),
    "/board.css": ("board.css", "text/css; charset=utf-8"),
    "/favicon.svg": ("favicon.svg", "image/svg+xml"),
}
# The in-page engine, when `make web` has built it: its worker and the engine it loads.
WEB_BUILD = os.path.join(ROOT, "build-web")
WEB_TYPES = {".js": "text/javascript; charset=utf-8", ".wasm": "application/wasm"}
PAGE_POLICY = ("default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; "
               "img-src 'self' data:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
               "frame-ancestors 'none'")
GAME_ID = re.compile(r"^[0-9a-f]{32}$")
MAX_BODY = 256 * 1024
KEEPALIVE_SECONDS = 15.0
# How long a game may go unwatched (no page's event stream open, or its page said it left)
# before its idle engines end: a reload opens the stream again well within it.
UNWATCHED_SECONDS = 5.0
# Connections the listening socket holds before they are accepted.
LISTEN_QUEUE = 128
FORGET_SECONDS = 24 * 3600.0
# Games kept without engines, per slot, before the longest idle is forgotten.
KEPT_PER_SLOT = 4
# How long a client may take to send a request (or stay idle between requests) before its
# connection is closed.
REQUEST_SECONDS = 20.0


class Board:
    """The games being played. Each engine process holds a slot (opponents and analysis engines
    alike, `maxGames` at once); games whose engines are stopped hold none and stay resumable
    until forgotten: after a day idle, or the longest idle first when more than
    KEPT_PER_SLOT * maxGames are kept. A reaper ends the engines of idle games, and of games no
    page watches any more once they are idle."""

    def __init__(self, engines, maxGames, idleSeconds, threads=None):
        self.engines = engines  # EngineChoice list, the default opponent and analysis engine first
        self.threads = threads or defaultThreads()  # a game's search threads unless it asks
        self.maxGames = maxGames
        self.idleSeconds = idleSeconds
        self.slots = EngineSlots(maxGames)
        self.games = {}
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        threading.Thread(target=self.reap, daemon=True).start()

    def newGame(self, size, human, turnMs, moves=(), rule=0, comments=(), engine=None,
                threads=None):
        """A game against the engine chosen by id (the first when None); its hints and reviews
        use the first engine, the strongest offered. threads: the search threads of both (the
        server's default when None), sent to the engines that take them."""
        chosen = next((e for e in self.engines if e.id == engine), self.engines[0])
        game = Game(size, human, turnMs, chosen.command, moves, rule, comments, self.slots)
        game.engineId = chosen.id
        game.threads = threads or self.threads
        game.engineThreads = game.threads if chosen.threaded else 0
        game.analysisThreads = game.threads if self.engines[0].threaded else 0
        if chosen.named:
            game.engineName, game.nameFixed = chosen.name, True
        game.analysisCommand = self.engines[0].command
        game.analysis = Analysis(game)
        return game

    def find(self, gameId):
        if not isinstance(gameId, str) or not GAME_ID.match(gameId):
            raise Refused(400, "bad game id")
        with self.lock:
            game = self.games.get(gameId)
        if game is None:
            raise Refused(404, "no such game (it ended or the server restarted)")
        return game

    def add(self, game, replaces):
        """Registers a new game in place of `replaces` (a game id or None), whose idle engine
        process it takes over. Never refused: past the number kept, the longest idle goes."""
        with self.lock:
            old = self.games.pop(replaces, None) if isinstance(replaces, str) else None
            self.games[game.id] = game
            dropped = []
            while len(self.games) > KEPT_PER_SLOT * self.maxGames:
                oldest = min((g for g in self.games.values() if g is not game),
                             key=lambda g: g.lastUsed)
                dropped.append(self.games.pop(oldest.id))
        for other in dropped:
            with other.changed:
                self.forget(other)
        if old:
            with old.changed:
                session = None
                idle = old.status not in ("thinking", "starting")
                if old.session and idle and old.engineCommand == game.engineCommand:
                    session, old.session = old.session, None
                self.forget(old)
            if session and not game.adoptEngine(session):
                game.endSession(session, gracefully=False)
        return game

    def remove(self, game):
        """Forgets a game at the page's request."""
        with self.lock:
            self.games.pop(game.id, None)
        with game.changed:
            self.forget(game)

    @staticmethod
    def forget(game):
        """Ends a game's engines and closes its event streams; the caller holds its lock."""
        game.stopEngines(gracefully=False)
        game.gone = True
        game.touch()

    def reap(self):
        period = max(0.2, min(1.0, self.idleSeconds / 4))
        while not self.stopping.wait(period):
            now = time.monotonic()
            with self.lock:
                games = list(self.games.values())
            for game in games:
                with game.changed:
                    idle = now - game.lastUsed
                    if idle > FORGET_SECONDS:
                        with self.lock:
                            self.games.pop(game.id, None)
                        self.forget(game)
                    elif idle > self.idleSeconds:
                        self.stopIdle(game)
                    elif game.unwatchedSince is not None and \
                            now - game.unwatchedSince > UNWATCHED_SECONDS:
                        self.stopIdle(game, "no page shows the game")

    @staticmethod
    def stopIdle(game, why="the game was idle"):
        """Ends the engines of a game left alone; the next move or request starts them again.
        An engine still thinking finishes its move first."""
        stopped = []
        if game.session and game.status == "ready":
            game.stopEngine(gracefully=True)
            stopped.append("Engine")
        if game.analysis.session and game.analysis.status == "ready":
            game.analysis.stopEngine(gracefully=True)
            stopped.append("Analysis engine")
        for name in stopped:
            game.note("note", "%s stopped: %s; it starts again when it is needed" % (name, why),
                      "opponent" if name == "Engine" else "analysis")
        if stopped:
            game.version += 1
            game.changed.notify_all()

    def close(self):
        self.stopping.set()
        with self.lock:
            games, self.games = list(self.games.values()), {}
        for game in games:
            with game.changed:
                # Stopped here and now, not in the background: the server is about to exit.
                sessions = [s for s in (game.session, game.analysis.session) if s]
                game.session = game.analysis.session = None
                self.forget(game)
            for session in sessions:
                session.stop(gracefully=False)
                self.slots.free(session)


def webFile(path):
    """(file, content type) for the built in-page engine's worker and engine files, chosen among
    the names found in build-web, never a path taken from the request; None otherwise."""
    name = path[1:]
    try:
        found = name in os.listdir(WEB_BUILD)
    except OSError:
        return None
    suffix = os.path.splitext(name)[1]
    if not found or suffix not in WEB_TYPES or "/" + name in FILES:
        return None
    return os.path.join(WEB_BUILD, name), WEB_TYPES[suffix]


def field(body, name, kind, low=None, high=None, choices=None):
    value = body.get(name)
    if kind is int and (not isinstance(value, int) or isinstance(value, bool)):
        raise Refused(400, "%s must be a whole number" % name)
    if kind is str and not isinstance(value, str):
        raise Refused(400, "%s must be text" % name)
    if kind is bool and not isinstance(value, bool):
        raise Refused(400, "%s must be true or false" % name)
    if low is not None and not low <= value <= high:
        raise Refused(400, "%s must be from %d to %d" % (name, low, high))
    if choices and value not in choices:
        raise Refused(400, "%s must be one of %s" % (name, ", ".join(choices)))
    return value


def checkFields(body, required, optional=()):
    unknown = set(body) - set(required) - set(optional)
    if unknown:
        raise Refused(400, "unknown field %s" % sorted(unknown)[0])
    missing = [name for name in required if name not in body]
    if missing:
        raise Refused(400, "missing field %s" % missing[0])


def ruleField(body):
    """The optional rule of a new game, as the manager's INFO rule value."""
    rule = body.get("rule", 0)
    if isinstance(rule, bool) or rule not in RULE_NAMES:
        raise Refused(400, "rule must be 0 (freestyle), 1 (standard) or 4 (renju)")
    return rule


def movesField(body, name, size):
    """A list of moves [[x, y], ...] on a size x size board, as (x, y) tuples; whether they
    make a legal game is the judge's to say."""
    value = body.get(name)
    if not isinstance(value, list) or len(value) > size * size:
        raise Refused(400, "%s must be a list of at most %d moves" % (name, size * size))
    moves = []
    for move in value:
        if not (isinstance(move, list) and len(move) == 2 and
                all(isinstance(v, int) and not isinstance(v, bool) and 0 <= v < size
                    for v in move)):
            raise Refused(400, "%s must hold [x, y] points of the %dx%d board" % (name, size,
                                                                                 size))
        moves.append(tuple(move))
    return moves


def gameSettings(body):
    human = 1 if field(body, "colour", str, choices=("black", "white")) == "black" else 2
    return human, field(body, "turnMs", int, MIN_TURN_MS, MAX_TURN_MS)


def threadsField(body):
    """The optional search threads of a new game, None for the server's default."""
    return field(body, "threads", int, 1, MAX_THREADS) if "threads" in body else None


def defaultThreads():
    """A game's search threads unless the server is told others: all the machine's processors
    but one, at least 1."""
    return max(1, (os.cpu_count() or 1) - 1)


class Handler(BaseHTTPRequestHandler):
    server_version = "LumoBoard"
    board = None  # set by serve()
    allowedHosts = None  # set of Host values, or None for any IP literal on our port
    port = None
    quiet = True

    def log_message(self, format, *args):
        if not self.quiet:
            super().log_message(format, *args)

    # -- who may ask

    def hostAllowed(self):
        host = self.headers.get("Host", "")
        if self.allowedHosts is not None:
            return host in self.allowedHosts
        # Listening on every address: only IP literals, which no rebound DNS name can be.
        match = re.match(r"^\[?([0-9a-fA-F:.]+)\]?:(\d+)$", host)
        if not match or int(match.group(2)) != self.port:
            return False
        try:
            ipaddress.ip_address(match.group(1))
        except ValueError:
            return False
        return True

    def originAllowed(self):
        origin = self.headers.get("Origin")
        if self.headers.get("Sec-Fetch-Site", "same-origin") not in ("same-origin", "none"):
            return False
        return origin is None or origin == "http://" + self.headers.get("Host", "")

    # -- answers

    def send(self, status, body, contentType, extra=()):
        self.send_response(status)
        self.send_header("Content-Type", contentType)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("X-Content-Type-Options", "nosniff")
        self.send_header("Referrer-Policy", "no-referrer")
        self.send_header("X-Frame-Options", "DENY")
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def sendJson(self, status, value):
        self.send(status, json.dumps(value).encode("utf-8"), "application/json",
                  [("Cache-Control", "no-store")])

    def refuse(self, status, message):
        self.sendJson(status, {"error": message})

    # -- GET

    def do_GET(self):
        if not self.hostAllowed():
            return self.refuse(403, "unknown Host header: open the address the server printed")
        url = urlsplit(self.path)
        query = parse_qs(url.query)
        try:
            if url.path in FILES:
                name, contentType = FILES[url.path]
                return self.sendFile(os.path.join(STATIC, name), contentType)
            web = webFile(url.path)
            if web:
                return self.sendFile(*web)
            if url.path == "/api/game":
                game = self.board.find(query.get("id", [""])[0])
                with game.changed:
                    return self.sendJson(200, {"game": game.state()})
            if url.path == "/api/sgf":
                game = self.board.find(query.get("id", [""])[0])
                with game.changed:
                    text = game.sgf()
                name = time.strftime("lumo-%Y%m%d-%H%M.sgf")
                return self.send(200, text.encode("utf-8"), "application/x-go-sgf",
                                 [("Content-Disposition", 'attachment; filename="%s"' % name),
                                  ("Cache-Control", "no-store")])
            if url.path == "/api/events":
                return self.streamEvents(self.board.find(query.get("id", [""])[0]))
        except Refused as refusal:
            return self.refuse(refusal.status, str(refusal))
        return self.refuse(404, "not found")

    do_HEAD = do_GET

    def sendFile(self, path, contentType):
        with open(path, "rb") as source:
            body = source.read()
        extra = [("Cache-Control", "no-cache")]
        if path.endswith(".html"):
            extra.append(("Content-Security-Policy", PAGE_POLICY))
            # The page offers the engines named here; the in-page one once `make web` built it.
            # The search threads a game gets unless its page asks for others, and the
            # processors the page offers (an engine caps what it is sent at its machine's).
            offered = {"native": [{"id": e.id, "name": e.name} for e in self.board.engines],
                       "inPage": bool(webFile("/engine-worker.js")),
                       "threads": self.board.threads, "cores": os.cpu_count() or 1}
            extra.append(("X-Lumo-Engines", json.dumps(offered)))
        self.send(200, body, contentType, extra)

    def streamEvents(self, game):
        """Server-sent events: the whole game at each change, with only the information lines
        this stream has not sent yet. A reconnecting page starts over and gets them all."""
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Cache-Control", "no-store")
        self.send_header("X-Content-Type-Options", "nosniff")
        self.end_headers()
        version, seq, first = None, 0, True
        with game.changed:
            game.watch(+1)
        try:
            self.wfile.write(b"retry: 1000\n\n")
            while not self.board.stopping.is_set():
                with game.changed:
                    game.changed.wait_for(
                        lambda: game.version != version or game.gone,
                        timeout=KEEPALIVE_SECONDS)
                    if game.gone:
                        self.wfile.write(b"event: gone\ndata: {}\n\n")
                        self.wfile.flush()
                        return
                    changed = game.version != version
                    if changed:
                        state = game.state(linesAfter=seq)
                        state["reset"] = first
                        version, seq, first = game.version, state["lastSeq"], False
                if changed:
                    self.wfile.write(b"data: " + json.dumps(state).encode("utf-8") + b"\n\n")
                else:
                    self.wfile.write(b": still here\n\n")  # a closed page fails this write
                self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, OSError):
            pass
        finally:
            with game.changed:
                game.watch(-1)

    # -- POST

    def do_POST(self):
        if not self.hostAllowed():
            return self.refuse(403, "unknown Host header: open the address the server printed")
        if not self.originAllowed():
            return self.refuse(403, "requests from other sites are refused")
        try:
            body = self.readBody()
            action = {"/api/new": self.newGame, "/api/load": self.loadGame,
                      "/api/move": self.move, "/api/undo": self.undo,
                      "/api/resign": self.resign, "/api/restart": self.restart,
                      "/api/analyse": self.analyse, "/api/analyse/stop": self.stopAnalysis,
                      "/api/close": self.closeGame,
                      "/api/leave": self.leave}.get(urlsplit(self.path).path)
            if action is None:
                raise Refused(404, "not found")
            game = action(body)
            if isinstance(game, dict):
                return self.sendJson(200, game)
            with game.changed:
                return self.sendJson(200, {"game": game.state()})
        except Refused as refusal:
            return self.refuse(refusal.status, str(refusal))

    def readBody(self):
        if self.headers.get_content_type() != "application/json":
            raise Refused(415, "send JSON (Content-Type: application/json)")
        try:
            length = int(self.headers.get("Content-Length", ""))
        except ValueError:
            raise Refused(411, "Content-Length needed") from None
        if not 0 <= length <= MAX_BODY:
            raise Refused(413, "request too large")
        try:
            data = self.rfile.read(length)
        except TimeoutError:
            self.close_connection = True
            raise Refused(408, "the request was not sent in time") from None
        if len(data) < length:
            self.close_connection = True
            raise Refused(400, "the request ended before its Content-Length")
        try:
            body = json.loads(data.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            raise Refused(400, "malformed JSON") from None
        except RecursionError:
            raise Refused(400, "JSON nested too deeply") from None
        if not isinstance(body, dict):
            raise Refused(400, "the request must be a JSON object")
        return body

    def newGame(self, body):
        checkFields(body, ("size", "colour", "turnMs"), ("replace", "rule", "engine", "threads"))
        size = field(body, "size", int, MIN_SIZE, MAX_SIZE)
        human, turnMs = gameSettings(body)
        return self.begin(self.board.newGame(size, human, turnMs, rule=ruleField(body),
                                             engine=self.engineField(body),
                                             threads=threadsField(body)),
                          body.get("replace"))

    def engineField(self, body):
        """The engine chosen by its id, or None for the default."""
        if "engine" not in body:
            return None
        return field(body, "engine", str, choices=tuple(e.id for e in self.board.engines))

    def loadGame(self, body):
        checkFields(body, ("sgf", "colour", "turnMs"), ("replace", "rule", "engine", "threads"))
        text = field(body, "sgf", str)
        human, turnMs = gameSettings(body)
        rule = ruleField(body)
        threads = threadsField(body)
        try:
            record = readSgf(text)
            # The file's own rule, when it names one, is the rule its moves were played by.
            game = self.board.newGame(record["size"], human, turnMs, record["moves"],
                                      record["rule"] if record["rule"] is not None else rule,
                                      record["comments"], self.engineField(body), threads)
        except (SgfError, ValueError) as error:
            raise Refused(400, "cannot load this SGF: %s" % error) from None
        return self.begin(game, body.get("replace"))

    def begin(self, game, replaces):
        if replaces is not None and not (isinstance(replaces, str) and GAME_ID.match(replaces)):
            raise Refused(400, "bad game id to replace")
        self.board.add(game, replaces)
        with game.changed:
            game.note("note", "%s %dx%d %s game%s, you play %s, %g s a move%s" % (
                "Loaded" if game.moves else "New", game.size, game.size, ruleName(game.rule),
                " of %d moves" % len(game.moves) if game.moves else "",
                "black" if game.human == 1 else "white", game.turnMs / 1000,
                ", %s" % threadsText(game.engineThreads) if game.engineThreads else ""))
            if not game.result and game.colourToMove() != game.human:
                game.askEngine()
            game.touch()
        return game

    def act(self, body, extra, action):
        checkFields(body, ("id",) + extra)
        game = self.board.find(body["id"])
        with game.changed:
            problem = action(game)
        if problem:
            raise Refused(409, problem)
        return game

    def move(self, body):
        checkFields(body, ("id", "x", "y", "ply"), ("line",))
        game = self.board.find(body["id"])
        x, y = field(body, "x", int), field(body, "y", int)
        ply = field(body, "ply", int)
        line = movesField(body, "line", game.size) if "line" in body else None
        with game.changed:
            if not (0 <= x < game.size and 0 <= y < game.size):
                raise Refused(400, "%d,%d is off the %dx%d board" % (x, y, game.size, game.size))
            if line is not None:
                if len(line) != ply:
                    raise Refused(400, "line must hold the ply moves before this one")
                game.playLine(line, x, y)
                return game
            if ply != len(game.moves):
                raise Refused(409, "the game has moved on; the board is brought up to date")
            problem = game.humanMove(x, y)
        if problem:
            raise Refused(409, problem)
        return game

    def undo(self, body):
        return self.act(body, (), Game.undo)

    def resign(self, body):
        return self.act(body, (), Game.resign)

    def restart(self, body):
        return self.act(body, (), Game.restartEngine)

    def analyse(self, body):
        checkFields(body, ("id", "moves", "ms"), ("nodes", "fresh", "lines"))
        game = self.board.find(body["id"])
        moves = movesField(body, "moves", game.size)
        ms = field(body, "ms", int, MIN_ANALYSIS_MS, MAX_ANALYSIS_MS)
        nodes = field(body, "nodes", int, 0, MAX_ANALYSIS_NODES) if "nodes" in body else 0
        fresh = field(body, "fresh", bool) if "fresh" in body else False
        lines = field(body, "lines", int, 1, MAX_ANALYSIS_LINES) if "lines" in body else 1
        answer = game.analysis.run(moves, ms, nodes, fresh, lines)
        if answer is None:
            return {"analysis": None, "cancelled": True}
        return {"analysis": answer}

    def stopAnalysis(self, body):
        checkFields(body, ("id",))
        game = self.board.find(body["id"])
        with game.changed:
            game.analysis.stop()
        return game

    def leave(self, body):
        """The page goes (closed, reloaded or navigated away): its stream may take a keep-alive
        to be seen closed, so the game counts as unwatched now, until a page watches again."""
        checkFields(body, ("id",))
        game = self.board.find(body["id"])
        with game.changed:
            game.unwatchedSince = time.monotonic()
        return {"left": True}

    def closeGame(self, body):
        checkFields(body, ("id",))
        self.board.remove(self.board.find(body["id"]))
        return {"closed": True}

    def do_PUT(self):
        self.refuse(405, "method not allowed")

    do_DELETE = do_PATCH = do_OPTIONS = do_PUT


def allowedHosts(host, port):
    """The Host header values that name the listening address; None for a wildcard address."""
    if host in ("0.0.0.0", "::", ""):
        return None
    names = {"[%s]" % host if ":" in host else host}
    try:
        loopback = ipaddress.ip_address(host).is_loopback
    except ValueError:
        loopback = host == "localhost"
    if loopback:
        names.add("localhost")
    values = {"%s:%d" % (name, port) for name in names}
    return values | names if port == 80 else values


class EngineChoice:
    """An engine the page offers: its id in requests, its name, its command line. named: the
    name is the engine's for good (Lumo's); else its ABOUT reply names it once it started.
    threaded: it is sent the game's search threads (INFO thread_num)."""

    def __init__(self, engineId, name, command, named=True, threaded=True):
        self.id, self.name, self.command, self.named = engineId, name, command, named
        self.threaded = threaded


# The engines offered by default, strongest first, when their files are built.
# Their names are the ones their ABOUT replies give, without the version.
DEFAULT_ENGINES = (("strong", "Lumo Strong", "pbrain-lumo-strong"), ("lumo", "Lumo", "pbrain-lumo"))
# Lumo's designed engine searches on one thread: it is sent no thread count (it would ignore it).
ONE_THREAD = {"lumo"}


def threadsText(count):
    return "%d thread%s" % (count, "" if count == 1 else "s")


def defaultEngines():
    """The built ones of DEFAULT_ENGINES, each run with --live."""
    found = []
    for engineId, name, program in DEFAULT_ENGINES:
        path = os.path.join(ROOT, "build", program)
        if os.access(path, os.X_OK):
            found.append(EngineChoice(engineId, name, [path, "--live"],
                                      threaded=engineId not in ONE_THREAD))
    return found


def engineChoices(commands):
    """Engines given as command lines (each a list): Lumo's by their ids and names above (the
    strong search also as `pbrain-lumo --strong`), others numbered from 1 and named by their
    programs."""
    choices = []
    for i, command in enumerate(commands):
        program = os.path.basename(command[0])
        if program == "pbrain-lumo" and "--strong" in command[1:]:
            program = "pbrain-lumo-strong"
        known = next((d for d in DEFAULT_ENGINES if d[2] == program), None)
        engineId, name = known[:2] if known else (str(i + 1), program)
        if any(c.id == engineId for c in choices):
            engineId = str(i + 1)
        threaded = not (known and known[0] in ONE_THREAD)
        choices.append(EngineChoice(engineId, name, command, named=bool(known), threaded=threaded))
    return choices


def makeServer(engines, host="127.0.0.1", port=0, maxGames=8, idleSeconds=900.0, verbose=False,
               requestSeconds=REQUEST_SECONDS, threads=None):
    """The HTTP server and its games, bound but not yet serving. engines: EngineChoice list, or
    one command line (a list of strings). threads: a game's search threads unless it asks for
    others (by default all the processors but one)."""
    if engines and isinstance(engines[0], str):
        engines = engineChoices([engines])
    board = Board(engines, maxGames, idleSeconds, threads)

    class BoardHandler(Handler):
        pass

    BoardHandler.board = board
    BoardHandler.quiet = not verbose
    # A socket time-out for reading each request; event streams only write and are not held
    # to it.
    BoardHandler.timeout = requestSeconds
    class Server(ThreadingHTTPServer):
        address_family = socket.AF_INET6 if ":" in host else socket.AF_INET
        daemon_threads = True
        request_queue_size = LISTEN_QUEUE

        def handle_error(self, request, client_address):
            # A page that went away mid-answer is no fault worth a traceback.
            if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
                super().handle_error(request, client_address)

    server = Server((host, port), BoardHandler)
    BoardHandler.port = server.server_address[1]
    BoardHandler.allowedHosts = allowedHosts(host, BoardHandler.port)
    return server, board


def serve(args):
    if args.engine:
        engines = engineChoices([shlex.split(command) for command in args.engine])
    else:
        engines = defaultEngines()
        if not engines:
            print("board: no engine built in %s (build it with 'make build', or give --engine)"
                  % os.path.join(ROOT, "build"), file=sys.stderr)
            return 2
    for engine in engines:
        command = engine.command
        if not command or not shutil.which(command[0]):
            print("board: engine not found: %s (build it with 'make build', or give --engine)" %
                  shlex.join(command), file=sys.stderr)
            return 2
        # A full path, so that the engine does not depend on the directory the server runs in.
        command[0] = os.path.abspath(command[0]) if os.sep in command[0] else \
            shutil.which(command[0])
    try:
        server, board = makeServer(engines, args.host, args.port, args.max_games,
                                   args.idle_minutes * 60, args.verbose, threads=args.threads)
    except OSError as error:
        print("board: cannot listen on %s port %d: %s" % (args.host, args.port, error),
              file=sys.stderr)
        return 2
    shown = "[%s]" % args.host if ":" in args.host else args.host
    if shown in ("0.0.0.0", "[::]"):
        shown = "127.0.0.1"
    named = "; ".join("%s: %s" % (e.name, shlex.join(e.command)) for e in engines)
    threads = "; %s a game by default" % threadsText(board.threads) if any(
        e.threaded for e in engines) else ""
    print("Lumo board: open http://%s:%d/ in a browser (engines: %s%s; Ctrl-C stops)" % (
        shown, server.server_address[1], named, threads), flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        board.close()
        server.server_close()
    return 0


def parseArguments(argv):
    parser = argparse.ArgumentParser(
        prog="python3 -m play.server",
        description="Serves a Gomoku board in the browser on which a person plays an engine "
        "that speaks the manager protocol, under the rule chosen on the page: freestyle (five or "
        "more in a row wins), standard (exactly five) or renju (Black's overlines, double fours "
        "and double threes forbidden).")
    parser.add_argument("--engine", action="append",
                        help="engine command line, split as a shell would but never run by "
                        "one; repeat it to offer several, the first the default opponent and "
                        "the analysis engine (default: build/pbrain-lumo-strong --live and "
                        "build/pbrain-lumo --live, those built; --live sends each search level "
                        "as it is found)")
    parser.add_argument("--host", default="127.0.0.1",
                        help="address to listen on (default 127.0.0.1)")
    parser.add_argument("--port", type=int, default=int(os.environ.get("PORT") or 8080),
                        help="port (default $PORT or 8080; 0 picks a free one)")
    parser.add_argument("--max-games", type=int, default=8,
                        help="engine processes at once, opponents and analysis engines alike "
                        "(default 8); games without a running engine are kept too")
    parser.add_argument("--idle-minutes", type=float, default=15.0,
                        help="end the engine of a game idle this long; it starts again on the "
                        "game's next move (default 15)")
    parser.add_argument("--threads", type=int, default=defaultThreads(), metavar="N",
                        help="search threads of a game's engine and its analysis engine, sent "
                        "as INFO thread_num, unless the page asks for others (default all the "
                        "processors but one, here %d); Lumo's designed engine is sent none" %
                        defaultThreads())
    parser.add_argument("--verbose", action="store_true", help="log every request")
    args = parser.parse_args(argv)
    if args.max_games < 1 or args.idle_minutes <= 0 or not 0 <= args.port <= 65535:
        parser.error("need --max-games of 1 or more, positive --idle-minutes and a valid --port")
    if not 1 <= args.threads <= MAX_THREADS:
        parser.error("--threads takes 1 to %d" % MAX_THREADS)
    return args


if __name__ == "__main__":
    sys.exit(serve(parseArguments(sys.argv[1:])))

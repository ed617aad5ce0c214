# Self-play: games of one engine against itself at a fixed node budget, each move's reported value
# and level kept, written as the self-play games file (selfplay_data). A game is set up from its
# seed alone (an opening of the file, one of the board's eight symmetries of it, a few random
# stones near it), so that a run resumed on the same file plays the games it lacks and no other.
# The referee's Game plays and judges the moves; tools/selfplay is the command line over this.
import argparse
import random
import re
import threading
import time
import traceback

from .cluster import startSessions
from .referee import STOPPING, Game
from .rules import BLACK, RENJU, WHITE, moveFault, onBoard
from .selfplay_data import FORMAT, VERSION, write_game, read_games

# The tree search stops at its nodes, long before the turn's time; the threat searches before
# and after it spend shares of that time whatever the nodes, so it sets how far they look.
DEFAULT_TIMEOUT_TURN = 1000
DEFAULT_NODES = 50000
# Random stones after the opening: up to this many, each within this distance (in cells, along
# rows, columns and diagonals) of a stone already placed.
DEFAULT_RANDOM_PLIES = 2
NEAR = 2
# The referee's allowances, which a game played for data never comes near.
TOLERANCE, SLACK_MS, FIRST_MOVE_MS, MEMORY_TOLERANCE, MEMORY_SLACK_MIB = 10.0, 100.0, 3000.0, \
    10.0, 16.0

# "MESSAGE level 9, value 120, (7 ,9), ..." and the summary "MESSAGE <marks> level 8(3) value -50
# (7,9) speed 2294 k (1209141) <marks>", whose marks are GBK bytes read as latin-1.
LEVEL_LINE = re.compile(r"^MESSAGE level (\d+), value (-?\d+),")
SUMMARY_LINE = re.compile(r"^MESSAGE \S+ level (\d+)\(\d+\) value (-?\d+) .*\((\d+)\) \S+$")

SYMMETRIES = ((1, 0, 0, 1), (-1, 0, 0, 1), (1, 0, 0, -1), (-1, 0, 0, -1),
              (0, 1, 1, 0), (0, -1, 1, 0), (0, 1, -1, 0), (0, -1, -1, 0))


def gameSettings(engine, rule, size, nodes, timeoutTurn, maxMemory, extraInfo=(), threads=0):
    """What a Game needs to play one self-play game, the same engine command and INFO settings
    (extraInfo: (key, value) pairs sent after the node budget; threads: INFO thread_num, 0 for
    none) on both sides."""
    info = ([("max_node", nodes)] if nodes > 0 else []) + list(extraInfo)
    return argparse.Namespace(
        engine=engine, rule=rule, size=size, nodes=nodes, turn={1: timeoutTurn, 2: timeoutTurn},
        timeout_match=0, tolerance=TOLERANCE, slack=SLACK_MS, first_move=FIRST_MOVE_MS,
        max_memory=maxMemory, memory_tolerance=MEMORY_TOLERANCE, memory_slack=MEMORY_SLACK_MIB,
        threads={1: threads, 2: threads}, info={1: info, 2: info})


def openingFor(seed, openings, size, rule, randomPlies):
    """The stones (x, y), Black first, that game seed starts from: opening seed % count, turned by
    one of the eight symmetries and followed by 0 to randomPlies random stones, each on an empty
    point within NEAR of a stone (not a forbidden point of renju's Black), all drawn from the
    seed."""
    rng = random.Random(seed)
    a, b, c, d = rng.choice(SYMMETRIES)
    centre = size // 2
    stones = [(centre + a * dx + b * dy, centre + c * dx + d * dy)
              for dx, dy in openings[seed % len(openings)]]
    board = [[0] * size for _ in range(size)]
    for i, (x, y) in enumerate(stones):
        board[x][y] = BLACK if i % 2 == 0 else WHITE
    for _ in range(rng.randint(0, randomPlies)):
        colour = BLACK if len(stones) % 2 == 0 else WHITE
        near = sorted({(x + dx, y + dy) for x, y in stones or [(centre, centre)]
                       for dx in range(-NEAR, NEAR + 1) for dy in range(-NEAR, NEAR + 1)})
        near = [(x, y) for x, y in near if onBoard(size, x, y) and
                moveFault(board, size, x, y, colour, rule) is None]
        x, y = rng.choice(near)
        board[x][y] = colour
        stones.append((x, y))
    return stones


class SelfPlayGame(Game):
    """A referee's Game that keeps, for each move, the mover's last level line (value, level), or
    its summary line's when no level line came and the summary reports a search."""

    def __init__(self, settings, seed, stones, black, white):
        centre = settings.size // 2
        Game.__init__(self, settings, seed, settings.size,
                      [(x - centre, y - centre) for x, y in stones], black, white)
        self.level = self.summary = None

    def heard(self, engine, line):
        Game.heard(self, engine, line)
        level = LEVEL_LINE.match(line)
        if level:
            self.level = (int(level.group(2)), int(level.group(1)))
            return
        summary = SUMMARY_LINE.match(line)
        if summary:
            depth, value, nodes = (int(v) for v in summary.groups())
            # "level 0(0) value 0" with no nodes: a move chosen without a search (a forced
            # block, say), whose value says nothing. A threat search's proven win is level 0 too.
            self.summary = None if (depth, value, nodes) == (0, 0, 0) else (value, depth)

    def playMove(self, colour):
        self.level = self.summary = None
        before = len(self.record["moves"])
        finished = Game.playMove(self, colour)
        if len(self.record["moves"]) > before:
            value, depth = self.level or self.summary or (None, None)
            self.record["moves"][-1].update(value=value, depth=depth)
        return finished


def selfPlayRecord(record, settings, seed, engineName):
    """The referee's record of a game as a self-play game: moves up to the last legal one."""
    moves = record["moves"]
    reason = record["reason"]
    if reason.startswith(("illegal move", "forbidden point")):
        moves = moves[:-1]
    if reason == "full board":
        reason = "full"
    elif reason.startswith("forbidden point"):
        reason = "forbidden"
    elif record["forfeit"]:
        reason = "forfeit"
    return {"format": FORMAT, "version": VERSION, "rule": settings.rule, "size": settings.size,
            "opening": record["opening"],
            "moves": [[int(v) for v in m["move"].split(",")] for m in moves],
            "values": [m["value"] for m in moves], "depths": [m["depth"] for m in moves],
            "result": record["result"], "reason": reason, "nodes": settings.nodes,
            "engine": engineName, "seed": seed}


def playOne(settings, seed, pair, openings, randomPlies):
    """Plays game seed on the pair of sessions (black first). Returns (game, forfeit text or
    None). Renju's Black on a forbidden point loses by the rule: no forfeit of an engine that
    had no other move (the last empty point of a full board, say)."""
    stones = openingFor(seed, openings, settings.size, settings.rule, randomPlies)
    record = SelfPlayGame(settings, seed, stones, pair[0], pair[1]).play()
    game = selfPlayRecord(record, settings, seed, pair[0].name)
    return game, record["reason"] if game["reason"] == "forfeit" else None


def startPair(settings):
    return startSessions([settings.engine, settings.engine], {"start_new_session": True})


def playGameTask(settings, seed, openings, randomPlies):
    """Task of a Dask worker: game seed with a new pair of engines there, and the worker's
    address."""
    from .cluster import workerAddress
    pair = startPair(settings)
    try:
        game, forfeit = playOne(settings, seed, pair, openings, randomPlies)
    finally:
        for session in pair:
            session.stop(gracefully=True)
    return {"game": game, "forfeit": forfeit, "worker": workerAddress()}


def doneSeeds(path, report):
    """The seeds of the valid games already in the file, which is cut back to its last whole line
    (an interrupted write leaves part of one). Returns (seeds, games, positions)."""
    try:
        with open(path, "rb+") as data:
            content = data.read()
            if content and not content.endswith(b"\n"):
                data.truncate(content.rfind(b"\n") + 1)
                report("%s: its last line was cut short: removed, its game is played again" %
                       path)
    except FileNotFoundError:
        return set(), 0, 0
    seeds, games, positions = set(), 0, 0
    for game in read_games(path, report):
        if game["seed"] not in seeds:
            games += 1
            positions += len(game["moves"])
        seeds.add(game["seed"])
    return seeds, games, positions


class Progress:
    """Counts the games written and prints a line at most every `every` seconds (and at the
    end): games done of the total, positions, games a second in this run, time left."""

    def __init__(self, total, games, positions, deadline, out, every=2.0):
        self.total, self.games, self.positions = total, games, positions
        self.start, self.deadline, self.out, self.every = time.monotonic(), deadline, out, every
        self.played = 0
        self.printed = -every

    def add(self, game):
        self.games += 1
        self.played += 1
        self.positions += len(game["moves"])
        if time.monotonic() >= self.printed + self.every:
            self.show()

    def show(self):
        now = time.monotonic()
        self.printed = now
        rate = self.played / max(now - self.start, 1e-9)
        left = (self.total - self.games) / rate if rate > 0 else None
        if self.deadline is not None:
            left = min(left if left is not None else float("inf"), max(0, self.deadline - now))
        print("games %d/%d, positions %d, %.2f games/s, %s left" % (
            self.games, self.total, self.positions, rate,
            "?" if left is None else "%d:%02d" % divmod(int(left), 60)), file=self.out,
            flush=True)


class Writer:
    """Appends finished games to the file, one whole line each, flushed, in the order they end."""

    def __init__(self, path, progress):
        self.file = open(path, "a", encoding="utf-8")
        self.progress = progress
        self.lock = threading.Lock()
        self.forfeits = []

    def add(self, game, forfeit, where=""):
        with self.lock:
            if self.file is None:
                return
            write_game(self.file, game)
            self.file.flush()
            if forfeit:
                self.forfeits.append("game seed %d%s: %s" % (game["seed"], where, forfeit))
            self.progress.add(game)

    def close(self):
        with self.lock:
            self.file.close()
            self.file = None


def playLocal(settings, seeds, openings, randomPlies, concurrency, writer, deadline):
    """Plays the seeds on concurrency pairs of engines here. Returns None, or the traceback of a
    fault of the tool itself, which stops the run (the games under way are lost)."""
    lock = threading.Lock()
    pending = list(reversed(seeds))
    failure = []
    slots = []

    def nextSeed():
        with lock:
            if failure or not pending or STOPPING.is_set() or (
                    deadline is not None and time.monotonic() >= deadline):
                return None
            return pending.pop()

    def run(pair):
        while True:
            seed = nextSeed()
            if seed is None:
                return
            try:
                game, forfeit = playOne(settings, seed, pair, openings, randomPlies)
            except Exception:
                if not STOPPING.is_set():
                    with lock:
                        failure.append(traceback.format_exc())
                return
            if STOPPING.is_set():  # ended by the engines' stop: no game
                return
            writer.add(game, forfeit)

    try:
        for _ in range(min(concurrency, len(seeds))):
            slots.append(startPair(settings))
        threads = [threading.Thread(target=run, args=(pair,), daemon=True) for pair in slots]
        for thread in threads:
            thread.start()
        for thread in threads:
            while thread.is_alive():
                thread.join(0.2)
    except KeyboardInterrupt:
        STOPPING.set()
        raise
    finally:
        for session in (s for pair in slots for s in pair):
            session.stop(gracefully=not STOPPING.is_set())
    return failure[0] if failure else None


def playOnCluster(address, settings, seeds, openings, randomPlies, writer, deadline):
    """Plays the seeds as tasks on the workers of the Dask scheduler at address, as many at once
    as they have threads. Returns None or the traceback of a game that could not be played,
    which stops the run (the games under way finish); ClusterError when the scheduler cannot be
    reached or goes away."""
    from .cluster import ClusterError, TaskPool, close, connect
    client = connect(address)
    pool = TaskPool(client, address)
    pending = list(reversed(seeds))
    runId = "%08x" % random.getrandbits(32)
    failure = None
    try:
        if not pool.noteWorkers():
            print("waiting for a Dask worker to join %s" % address, flush=True)
        while True:
            try:
                for tag, result, trace in pool.finished():
                    if trace:
                        failure = failure or trace
                    else:
                        writer.add(result["game"], result["forfeit"], " on %s" % result["worker"])
                over = failure or (deadline is not None and time.monotonic() >= deadline)
                for _ in range(0 if over else pool.room()):
                    if not pending:
                        break
                    seed = pending.pop()
                    pool.submit("game seed %d" % seed, "lumo-selfplay-%s-%d" % (runId, seed),
                                playGameTask, settings, seed, openings, randomPlies)
            except ClusterError:
                raise
            except Exception:
                if client.status == "running":
                    raise
                raise ClusterError("the Dask scheduler at %s went away" % address)
            if not pool.inFlight and (over or not pending):
                return failure
            time.sleep(0.1)
    finally:
        pool.cancel()
        close(client)

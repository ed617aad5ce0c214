# The referee's games on a Dask cluster (Debian's python3-distributed): each game is one task that
# a worker plays with engines it starts on its own machine, judging the time there, and returns
# the game's record. The referee keeps as many games in flight as the cluster has worker threads
# (one game slot each), so the games not yet started are never sent and an SPRT that decides
# cancels them, while the games under way are awaited and recorded, as in a local run. Dask
# plays a lost worker's games again elsewhere; each game is one future, so it is counted once.
# Self-play sends its games through the same TaskPool.
# The workers import this module as tools.manager.cluster: they run from a checkout of the
# repository (PYTHONPATH set to its root), where the engine commands name programs too.
import argparse
import time
import traceback
import uuid

from .engine import Engine
from .match import gameSetup
from .referee import Game, Match
from .session import Session

# How long the referee tries to reach the scheduler before it gives up.
CONNECT_SECONDS = 3.0
# How often the referee looks at its games in flight, and asks the scheduler for its workers.
POLL_SECONDS = 0.1
WORKERS_POLL_SECONDS = 1.0
# What a worker needs of the referee's settings to play a game.
SETTING_NAMES = ("engine1", "engine2", "sizes", "openings", "rule", "turn", "timeout_match",
                 "tolerance", "slack", "first_move", "max_memory", "memory_tolerance",
                 "memory_slack", "threads", "info")


class ClusterError(Exception):
    """The scheduler cannot be reached, or went away."""


def gameSettings(args):
    return argparse.Namespace(**{name: getattr(args, name) for name in SETTING_NAMES})


def workerAddress():
    """The address of the Dask worker running the calling task."""
    from distributed import get_worker
    return get_worker().address


def startSessions(commands, popenOptions=None):
    """A started session for each engine command, numbered from 1; should one fail to start, the
    others are stopped too."""
    pair = [Session(Engine(index, command)) for index, command in enumerate(commands, 1)]
    try:
        for session in pair:
            if popenOptions:
                session.engine.popenOptions = popenOptions
            session.start()
    except BaseException:
        for session in pair:
            session.stop(gracefully=False)
        raise
    return pair


def startPair(settings):
    return startSessions([settings.engine1, settings.engine2])


def engineNamesTask(settings):
    """Task: the engines' names as their ABOUT replies give them, on a worker."""
    pair = startPair(settings)
    for session in pair:
        session.stop(gracefully=False)
    return {session.engine.index: session.name for session in pair}


def playGameTask(settings, number):
    """Task: plays game number (from 1) with a new pair of engines on this worker. Returns the
    record (with the worker's address), the engines' peak memory and their problems at exit."""
    size, opening, swapped = gameSetup(number - 1, settings.sizes, settings.openings)
    pair = startPair(settings)
    try:
        black, white = (pair[1], pair[0]) if swapped else (pair[0], pair[1])
        record = Game(settings, number, size, opening, black, white).play()
    finally:
        problems = [session.stop(gracefully=True) for session in pair]
    record["worker"] = workerAddress()
    return {"record": record,
            "peakMemoryKb": {s.engine.index: s.engine.peakMemoryKb for s in pair},
            "problems": ["%s (game %d on %s)" % (p, number, record["worker"])
                         for p in problems if p]}


def connect(address):
    """A Dask client of the scheduler at address, or ClusterError within CONNECT_SECONDS."""
    try:
        from distributed import Client
    except ImportError:
        raise ClusterError("--cluster needs Dask's distributed package (Debian: apt-get install "
                           "python3-distributed, for /usr/bin/python3)") from None
    try:
        return Client(address, timeout=CONNECT_SECONDS, set_as_default=False)
    except (OSError, TimeoutError, ValueError) as error:
        raise ClusterError("cannot reach the Dask scheduler at %s within %g s: %s" % (
            address, CONNECT_SECONDS, error)) from None


def close(client):
    try:
        client.close(timeout=CONNECT_SECONDS)
    except Exception:  # a scheduler that went away: nothing more to close
        pass


def workerThreads(client):
    """Worker address to its threads, as the scheduler last told the client."""
    return {address: info.get("nthreads", 1)
            for address, info in client.scheduler_info().get("workers", {}).items()}


def wait(client, future, what):
    """The result of one future; ClusterError when the scheduler goes away meanwhile."""
    while future.status == "pending":
        if client.status != "running":
            raise ClusterError("the Dask scheduler went away while %s" % what)
        time.sleep(POLL_SECONDS)
    if future.status == "cancelled":
        raise ClusterError("the Dask scheduler went away while %s" % what)
    return future.result()


def engineNames(client, args):
    """The engines' names, asked on a worker (the first that is free)."""
    if not workerThreads(client):
        print("waiting for a Dask worker to join %s" % args.cluster, flush=True)
    return wait(client, client.submit(engineNamesTask, gameSettings(args), pure=False),
                "asking the engines' names")


class EnginePeak:
    """One engine over every game, for the summary: the name, command and highest peak memory."""

    def __init__(self, index, name, command, peakMemoryKb):
        self.index, self.name, self.command, self.peakMemoryKb = index, name, command, peakMemoryKb


class TaskPool:
    """Tasks on the workers of a Dask scheduler, kept no more in flight than the workers have
    threads, so that the tasks not yet sent can still be dropped. The referee's match and
    self-play use it; tag names a task for its caller."""

    def __init__(self, client, address):
        self.client, self.address = client, address
        self.inFlight = {}  # future to tag
        self.workers = set()
        self.slots, self.workersAsked = 0, -WORKERS_POLL_SECONDS

    def noteWorkers(self):
        """Prints the workers that join or leave; returns the task slots (worker threads). Asks
        the scheduler at most every WORKERS_POLL_SECONDS."""
        now = time.monotonic()
        if now < self.workersAsked + WORKERS_POLL_SECONDS:
            return self.slots
        self.workersAsked = now
        threads = workerThreads(self.client)
        for address in sorted(set(threads) - self.workers):
            print("worker %s joined (%d game slot%s)" % (
                address, threads[address], "" if threads[address] == 1 else "s"), flush=True)
        for address in sorted(self.workers - set(threads)):
            print("worker %s left: its games are played again elsewhere" % address, flush=True)
        self.workers = set(threads)
        self.slots = sum(threads.values())
        return self.slots

    def room(self):
        """How many more tasks may be sent now."""
        return max(0, self.noteWorkers() - len(self.inFlight))

    def submit(self, tag, key, function, *args):
        future = self.client.submit(function, *args, pure=False, key=key)
        self.inFlight[future] = tag

    def finished(self):
        """Yields the tasks that ended since the last call, as (tag, result, None) or (tag,
        None, traceback text) for a task that raised; ClusterError when the scheduler went away
        (after the tasks that ended before it)."""
        if self.client.status != "running":
            raise ClusterError("the Dask scheduler at %s went away" % self.address)
        for future, tag in list(self.inFlight.items()):
            if future.status == "pending":
                continue
            del self.inFlight[future]
            if future.status == "cancelled":
                raise ClusterError("the Dask scheduler at %s went away: %s was dropped" % (
                    self.address, tag))
            if future.status == "error":
                error = future.exception()
                yield tag, None, "".join(traceback.format_exception(
                    type(error), error, future.traceback()))
            else:
                yield tag, future.result(), None

    def cancel(self):
        """Drops the tasks in flight; a task under way plays on to its end on its worker."""
        if self.inFlight:
            try:
                self.client.cancel(list(self.inFlight))
            except Exception:
                pass


class ClusterMatch(Match):
    """A Match whose games are Dask tasks: numbered, set up, written and counted as a local run
    would. lost: the text of a scheduler that went away, which ends the match."""

    def __init__(self, args, client, names, recordFile, sgfFile):
        Match.__init__(self, args, [], recordFile, sgfFile, names=names)
        self.pool = TaskPool(client, args.cluster)
        self.settings = gameSettings(args)
        self.matchId = uuid.uuid4().hex[:8]
        self.lost = None
        self.problems = []  # engines that did not exit cleanly after END, on the workers
        self.peaks = {1: None, 2: None}

    def engineTotals(self):
        commands = {1: self.args.engine1, 2: self.args.engine2}
        return [EnginePeak(i, self.names[i], commands[i], self.peaks[i]) for i in (1, 2)]

    def submitGames(self):
        for _ in range(self.pool.room()):
            number = self.takeNumber()
            if number is None:
                return
            self.pool.submit("game %d" % number, "lumo-game-%s-%d" % (self.matchId, number),
                             playGameTask, self.settings, number)

    def collect(self):
        """Takes in the games finished; ClusterError when the scheduler went away."""
        for tag, result, trace in self.pool.finished():
            if trace:
                self.taskFailed(int(tag.split()[1]), trace)
                continue
            for index, kb in result["peakMemoryKb"].items():
                if kb is not None:
                    self.peaks[int(index)] = max(self.peaks[int(index)] or 0, kb)
            self.problems += result["problems"]
            self.gameFinished(result["record"])

    def taskFailed(self, number, trace):
        """A game that could not be played (an engine that does not start on a worker, a worker
        lost too often, a fault of the referee): the match stops, the games under way finish."""
        with self.lock:
            if self.failure is None:
                self.failure = (number, trace)
            self.stopping = True

    def play(self):
        client = self.pool.client
        try:
            while True:
                try:
                    self.collect()
                    self.submitGames()
                except ClusterError:
                    raise
                except Exception:
                    if client.status == "running":
                        raise
                    raise ClusterError("the Dask scheduler at %s went away" % self.args.cluster)
                if not self.pool.inFlight and (self.stopping or
                                               self.nextNumber > self.args.games):
                    break
                time.sleep(POLL_SECONDS)
        except ClusterError as error:
            self.lost = str(error)
            self.writeRest()
        except KeyboardInterrupt:
            with self.lock:
                self.interrupted = self.stopping = True
                self.writeRest()
        finally:
            self.pool.cancel()
        if self.failure:
            self.writeRest()
        return self.records()

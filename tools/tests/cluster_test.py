# The referee on a Dask cluster (--cluster), all on 127.0.0.1 with ports chosen free: a scheduler
# and two workers play a 16-game match of the scripted fake engines while one worker is killed
# mid-match, and every game is recorded once with the totals of the local run of the same games;
# a scheduler that goes away mid-match ends it (exit 1, the games so far saved) and one that
# cannot be reached ends it at once; self-play plays its games there too. Every process started
# here is stopped at the end, whatever happened: each runs in its own process group, killed in a
# cleanup. Needs Debian's python3-distributed for this interpreter (/usr/bin/python3); run from
# the repository root.
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from tools.manager.selfplay_data import read_games

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
REFEREE = os.path.join(ROOT, "tools", "referee")
SELFPLAY = os.path.join(ROOT, "tools", "selfplay")
STRONG = os.environ.get("LUMO_STRONG_ENGINE", os.path.join(ROOT, "build", "pbrain-lumo-strong"))
FAKE = os.path.join(HERE, "fake_engine.py")
HOST = "127.0.0.1"
# As test_referee's match: two openings on 15x15, so engine 2 forfeits some games by an illegal
# move and the pairs split. Engine 1 takes 0.2 s over its second move, so that a game lasts long
# enough for a worker to die in the middle of one.
OPENINGS = "-7,-5\n7,7\n"
ENGINES = ["--moves '7,7 7,8 7,9 7,10 7,11' --sleep-at 2 --sleep 0.2",
           "--moves '0,0 0,1 0,2 0,3 0,4'"]
GAMES = 16
# Bounds on the waits, so that a fault fails the test rather than hanging it.
CLUSTER_UP_SECONDS = 30
MATCH_SECONDS = 90


def freePort():
    with socket.socket() as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


def stopGroup(process):
    """Ends a process started in its own session and everything it started: TERM, then KILL."""
    for sig, wait in ((signal.SIGTERM, 3), (signal.SIGKILL, 3)):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            break
        try:
            process.wait(timeout=wait)
            break
        except subprocess.TimeoutExpired:
            continue
    try:  # the group may outlive its leader
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


class Cluster:
    """A Dask scheduler and workers on 127.0.0.1, each in its own process group."""

    def __init__(self, directory):
        self.directory = directory
        self.processes = []
        self.port = freePort()
        self.address = "tcp://%s:%d" % (HOST, self.port)
        self.workers = {}  # address to process
        self.env = dict(os.environ, PYTHONPATH=ROOT, PYTHONDONTWRITEBYTECODE="1")

    def spawn(self, name, argv):
        log = open(os.path.join(self.directory, name + ".log"), "w")
        process = subprocess.Popen([sys.executable, "-m"] + argv, cwd=self.directory,
                                   env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        log.close()
        self.processes.append(process)
        return process

    def startScheduler(self):
        self.scheduler = self.spawn("scheduler", [
            "distributed.cli.dask_scheduler", "--host", HOST, "--port", str(self.port),
            "--no-dashboard"])

    def startWorker(self, name):
        port = freePort()
        address = "tcp://%s:%d" % (HOST, port)
        self.workers[address] = self.spawn(name, [
            "distributed.cli.dask_worker", self.address, "--host", HOST,
            "--worker-port", str(port), "--nanny-port", str(freePort()), "--nthreads", "1",
            "--nworkers", "1", "--no-dashboard", "--name", name,
            "--local-directory", os.path.join(self.directory, name)])
        return address

    def waitForWorkers(self, count):
        """Until the scheduler lists count workers (its log names each one it registers)."""
        deadline = time.monotonic() + CLUSTER_UP_SECONDS
        while time.monotonic() < deadline:
            with open(os.path.join(self.directory, "scheduler.log")) as f:
                if f.read().count("Register worker") >= count:
                    return
            time.sleep(0.1)
        raise AssertionError("the cluster did not come up: %s" % self.logs())

    def logs(self):
        text = []
        for name in sorted(os.listdir(self.directory)):
            if name.endswith(".log"):
                with open(os.path.join(self.directory, name)) as f:
                    text.append("--- %s\n%s" % (name, f.read()[-3000:]))
        return "\n".join(text)

    def stop(self):
        for process in reversed(self.processes):
            stopGroup(process)


def refereeArguments(directory, name, *options):
    openings = os.path.join(directory, "openings.txt")
    with open(openings, "w") as f:
        f.write(OPENINGS)
    fake = "%s %s" % (sys.executable, FAKE)
    # Engine 2's threads reach the workers with the other settings: its records say so.
    return ([sys.executable, REFEREE, "--games", str(GAMES), "--sizes", "15", "--timeout-turn",
             "3000", "--threads2", "3", "--openings", openings,
             "--record", os.path.join(directory, name + ".jsonl"),
             "--sgf", os.path.join(directory, name + ".sgf")] + list(options) +
            ["%s %s" % (fake, e) for e in ENGINES])


def readRecords(directory, name):
    with open(os.path.join(directory, name + ".jsonl")) as f:
        return [json.loads(line) for line in f]


def comparable(games):
    """The records without what differs between runs: the times and the worker."""
    games = [dict(g) for g in games]
    for game in games:
        game.pop("worker", None)
        game["moves"] = [{k: v for k, v in m.items() if k != "ms"} for m in game["moves"]]
    return games


def totals(out):
    """The lines of the output that sum a match up: results, Elo, pairs, games (not the times
    and memory)."""
    return [line.split("; longest move")[0] for line in out.splitlines() if line.startswith((
        "engine 1 (", "engine 2 (", "engine 1 - engine 2", "    pairs", "%d games" % GAMES))]


class RefereeProcess:
    """The referee run in its own process group, its output read line by line by a thread."""

    def __init__(self, argv, env):
        self.process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True, env=env, start_new_session=True)
        self.lines = []
        self.err = []
        self.readers = [threading.Thread(target=self.read, args=(s, t), daemon=True)
                        for s, t in ((self.process.stdout, self.lines),
                                     (self.process.stderr, self.err))]
        for reader in self.readers:
            reader.start()

    @staticmethod
    def read(stream, lines):
        for line in stream:
            lines.append(line.rstrip("\n"))

    def waitForLine(self, test, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            for line in list(self.lines):
                if test(line):
                    return line
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        raise AssertionError("no such line from the referee:\n%s\n%s" % (
            "\n".join(self.lines), "\n".join(self.err)))

    def finish(self, seconds):
        self.process.wait(timeout=seconds)
        for reader in self.readers:
            reader.join(timeout=5)
        self.close()
        return self.process.returncode, "\n".join(self.lines), "\n".join(self.err)

    def close(self):
        for stream in (self.process.stdout, self.process.stderr):
            stream.close()

    def stop(self):
        stopGroup(self.process)
        for reader in self.readers:
            reader.join(timeout=5)
        self.close()


class ClusterTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="lumo-cluster-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.directory]))
        self.cluster = Cluster(self.directory)
        self.addCleanup(self.cluster.stop)
        self.env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")

    def startCluster(self, workers):
        self.cluster.startScheduler()
        addresses = [self.cluster.startWorker("worker%d" % i) for i in range(1, workers + 1)]
        self.cluster.waitForWorkers(workers)
        return addresses

    def referee(self, name, *options):
        referee = RefereeProcess(refereeArguments(self.directory, name, *options), self.env)
        self.addCleanup(referee.stop)
        return referee

    def test_match_on_two_workers_one_killed_as_the_local_run(self):
        addresses = self.startCluster(2)
        cluster = self.referee("cluster", "--cluster", self.cluster.address)
        # Once a worker finished its third game or so, the other, busy with its own, dies.
        line = cluster.waitForLine(lambda l: re.match(r"game ([4-9]|1\d) on tcp://", l),
                                   MATCH_SECONDS)
        finisher = re.match(r"game \d+ on (tcp://[0-9.]+:\d+):", line).group(1)
        victim = next(a for a in addresses if a != finisher)
        killed = self.cluster.workers[victim]
        os.killpg(killed.pid, signal.SIGKILL)  # the worker, its nanny and its engines
        killed.wait(timeout=10)
        local = self.referee("local", "--concurrency", "2")
        status, out, err = cluster.finish(MATCH_SECONDS)
        localStatus, localOut, localErr = local.finish(MATCH_SECONDS)
        context = "%s\n%s\n%s" % (out, err, self.cluster.logs())
        self.assertIn("worker %s left: its games are played again elsewhere" % victim, out,
                      context)
        games = readRecords(self.directory, "cluster")
        localGames = readRecords(self.directory, "local")
        # Every game once, in order, as the local run played it; the same exit status and totals.
        self.assertEqual([g["game"] for g in games], list(range(1, GAMES + 1)), context)
        self.assertEqual(comparable(games), comparable(localGames))
        self.assertEqual([g.get("threads") for g in games], [{"2": 3}] * GAMES)
        self.assertEqual((status, localStatus), (1, 1), context + localErr)  # engine 2 forfeits
        self.assertEqual(totals(out), totals(localOut))
        self.assertEqual(len(totals(out)), 5, out)
        # Each game names its worker: in the record, in the progress line and in the SGF.
        self.assertTrue(all(g["worker"] in addresses for g in games), games)
        for game in games:
            self.assertIn("game %d on %s:" % (game["game"], game["worker"]), out)
        with open(os.path.join(self.directory, "cluster.sgf")) as f:
            self.assertEqual(f.read().count("PC[tcp://%s:" % HOST), GAMES)
        self.assertIn("cluster: Dask scheduler %s" % self.cluster.address, out)

    def test_scheduler_gone_mid_match_ends_it_with_the_games_so_far(self):
        self.startCluster(1)
        cluster = self.referee("gone", "--cluster", self.cluster.address)
        cluster.waitForLine(lambda l: l.startswith("game 2 on "), MATCH_SECONDS)
        stopGroup(self.cluster.scheduler)
        gone = time.monotonic()
        status, out, err = cluster.finish(MATCH_SECONDS)
        self.assertLess(time.monotonic() - gone, 10, out + err)
        self.assertEqual(status, 1, out + err)
        self.assertIn("the Dask scheduler at %s went away" % self.cluster.address, err)
        games = readRecords(self.directory, "gone")
        self.assertGreaterEqual(len(games), 2)
        self.assertLess(len(games), GAMES)
        self.assertEqual([g["game"] for g in games], list(range(1, len(games) + 1)))
        self.assertIn("%d games finished and saved" % len(games), err)

    @unittest.skipUnless(os.access(STRONG, os.X_OK), "no strong engine at %s" % STRONG)
    def test_selfplay_on_two_workers(self):
        addresses = self.startCluster(2)
        output = os.path.join(self.directory, "selfplay.jsonl")
        run = subprocess.run([sys.executable, SELFPLAY, output, "--engine", STRONG, "--games",
                              "4", "--nodes", "2000", "--timeout-turn", "200", "--cluster",
                              self.cluster.address], capture_output=True, text=True,
                             env=self.env, timeout=MATCH_SECONDS)
        context = "%s\n%s\n%s" % (run.stdout, run.stderr, self.cluster.logs())
        self.assertEqual(run.returncode, 0, context)
        reports = []
        games = list(read_games(output, reports.append))
        self.assertEqual(reports, [])
        self.assertEqual(sorted(g["seed"] for g in games), [1, 2, 3, 4], context)
        for address in addresses:
            self.assertIn("worker %s joined" % address, run.stdout)

    def test_unreachable_scheduler_fails_at_once(self):
        address = "tcp://%s:%d" % (HOST, freePort())  # nothing listens there
        started = time.monotonic()
        status, out, err = self.referee("unreachable", "--cluster", address).finish(30)
        self.assertLess(time.monotonic() - started, 10, out + err)
        self.assertEqual(status, 1, out + err)
        self.assertIn("cannot reach the Dask scheduler at %s" % address, err)


if __name__ == "__main__":
    unittest.main()

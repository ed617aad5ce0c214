# Referee tests: scripted fake engines play whole games through the referee, and the record file
# and exit status show how each game was judged.
import contextlib
import importlib.machinery
import importlib.util
import io
import json
import os
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

from tools.manager import referee as refereePlay
from tools.manager.sgf import readSgf

HERE = os.path.dirname(os.path.abspath(__file__))
REFEREE = os.path.join(HERE, "..", "referee")
FAKE = os.path.join(HERE, "fake_engine.py")

# name, opening (offsets from the centre of 15x15), engine 1 (black) and engine 2 (white)
# options, winner, reason prefix, engine that forfeits. The limit is 250 ms a move where a sleep
# must overrun it and a generous 3 s elsewhere, so a busy machine cannot forfeit a quick engine.
CASES = [
    ("five in a row", "none", "--moves '7,7 7,8 7,9 7,10 7,11'", "--moves '0,0 0,2 0,4 0,6'",
     1, "five", None),
    ("overline of six", "0,-3 5,5 0,-2", "--moves '7,6 7,8 7,9 7,7'",
     "--moves '0,0 0,2 0,4 0,6'", 1, "five", None),
    ("illegal move on an occupied cell", "none", "--moves '7,7 7,8'", "--moves '7,7'",
     1, "illegal move", 2),
    ("illegal move off the board", "none", "--moves '7,7 7,8'", "--moves '15,3'",
     1, "illegal move", 2),
    # Late at its second move: the first has the first-move allowance.
    ("late move", "none", "--moves '7,7 7,8'", "--moves '0,0 0,1' --sleep-at 2 --sleep 1.2",
     1, "time overrun", 2),
    ("silent engine", "none", "--moves '7,7 7,8'", "--moves '0,0 0,1' --sleep-at 2 --sleep 4",
     1, "no reply", 2),
    ("late move within the tolerance, judged strictly", "none", "--moves '7,7 7,8'",
     "--moves '0,0' --sleep-at 1 --sleep 0.3 --strict", 1, "time overrun", 2),
    ("black crashes", "none", "--moves '7,7 7,8' --crash-at 2", "--moves '0,0 0,1'",
     2, "crash: exit status 3", 1),
    # Python alone holds about 14 MiB; 64 MiB more passes the 40 MB limit the test sets and its
    # allowance (10% + 16 MiB, 58 MiB).
    ("memory beyond max_memory", "none", "--moves '7,7 7,8 7,9'",
     "--moves '0,0 0,1' --allocate-at 2 --allocate-mb 64", 1, "memory", 2),
    # Peak memory is the whole process's: a search thread's counts as the main thread's does.
    ("memory beyond max_memory taken by a second thread", "none", "--moves '7,7 7,8 7,9'",
     "--moves '0,0 0,1' --allocate-at 2 --allocate-mb 64 --allocate-in-thread", 1, "memory", 2),
]


# The same kind of table under the other rules, with the rule: 1 standard, 4 renju. The six is
# the freestyle case's; in standard it does not count and White's five two moves on wins.
RULE_CASES = [
    ("black's six in standard is no win", 1, "0,-3 5,5 0,-2", "--moves '7,6 7,8 7,9 7,7'",
     "--moves '0,0 0,1 0,2 0,3 0,4'", 2, "five", None),
    ("black's exact five in standard", 1, "none", "--moves '7,7 7,8 7,9 7,10 7,11'",
     "--moves '0,0 0,2 0,4 0,6'", 1, "five", None),
    ("black's six in renju is forbidden", 4, "0,-3 5,5 0,-2", "--moves '7,6 7,8 7,9 7,7'",
     "--moves '0,0 0,1 0,2 0,3 0,4'", 2, "forbidden point: overline at 7,7", 1),
    # Black's twos 6,7 7,7 and 8,5 8,6 meet at 8,7: two open threes.
    ("black's double three in renju", 4, "none", "--moves '6,7 7,7 8,5 8,6 8,7'",
     "--moves '0,0 0,2 0,4 0,6'", 2, "forbidden point: double three at 8,7", 1),
    ("white's six in renju wins", 4, "none", "--moves '14,14 10,14 14,10 6,14 14,6 10,10'",
     "--moves '0,0 0,1 0,2 0,4 0,5 0,3'", 2, "five", None),
]


def runReferee(directory, opening, engine1, engine2, timeoutTurn=3000, rule=0):
    """One game; returns the finished process and the records."""
    # "--strict" among the fake engine's options is the referee's own.
    strict = ["--strict"] if "--strict" in engine2 else []
    engine2 = engine2.replace(" --strict", "")
    openings = os.path.join(directory, "openings.txt")
    with open(openings, "w") as f:
        f.write(opening + "\n")
    record = os.path.join(directory, "games.jsonl")
    fake = "%s %s" % (sys.executable, FAKE)
    result = subprocess.run(
        [sys.executable, REFEREE, "--games", "1", "--sizes", "15", "--max-memory", "40000000",
         "--rule", str(rule), "--sgf", os.path.join(directory, "games.sgf")] +
        strict + [
         "--timeout-turn", str(timeoutTurn), "--timeout-match", "60000", "--record", record,
         "--openings", "none" if opening == "none" else openings,
         "%s %s" % (fake, engine1), "%s %s" % (fake, engine2)],
        capture_output=True, text=True, timeout=60)
    with open(record) as f:
        games = [json.loads(line) for line in f]
    return result, games


def readLines(path):
    with open(path) as f:
        return f.read().splitlines()


class RefereeTest(unittest.TestCase):
    def test_judgements(self):
        for name, opening, engine1, engine2, winner, reason, forfeitBy in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as directory:
                timeoutTurn = 250 if "--sleep" in engine2 else 3000
                result, games = runReferee(directory, opening, engine1, engine2, timeoutTurn)
                self.assertEqual(len(games), 1)
                game = games[0]
                self.assertEqual(game["winner"], winner, result.stdout)
                self.assertTrue(game["reason"].startswith(reason), game["reason"])
                self.assertEqual(game.get("forfeitBy"), forfeitBy)
                self.assertEqual(result.returncode, 1 if forfeitBy else 0, result.stderr)
                self.assertIn("1 games, %d forfeited" % (1 if forfeitBy else 0), result.stdout)

    def test_judgements_by_rule(self):
        names = {1: "standard", 4: "renju"}
        for name, rule, opening, engine1, engine2, winner, reason, forfeitBy in RULE_CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as directory:
                logs = [os.path.join(directory, "engine%d.log" % i) for i in (1, 2)]
                result, games = runReferee(directory, opening, engine1 + " --log " + logs[0],
                                           engine2 + " --log " + logs[1], rule=rule)
                game = games[0]
                self.assertEqual((game["winner"], game["reason"], game.get("forfeitBy")),
                                 (winner, reason, forfeitBy), result.stdout)
                self.assertEqual(result.returncode, 1 if forfeitBy else 0, result.stderr)
                for log in logs:
                    self.assertIn("INFO rule %d" % rule, readLines(log))
                with open(os.path.join(directory, "games.sgf")) as f:
                    sgf = f.read()
                self.assertIn("RU[%s]" % names[rule], sgf)
                self.assertEqual(readSgf(sgf)["rule"], rule)

    def test_record_and_board_from_opening(self):
        with tempfile.TemporaryDirectory() as directory:
            logs = [os.path.join(directory, "engine%d.log" % i) for i in (1, 2)]
            result, games = runReferee(
                directory, "0,-3 5,5 0,-2",
                "--moves '7,6 7,8 7,9 7,7' --value -20 --log " + logs[0],
                "--moves '0,0 0,2 0,4 0,6' --log " + logs[1])
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            game = games[0]
            self.assertEqual(game["opening"], [[7, 4], [12, 12], [7, 5]])
            self.assertEqual([m["move"] for m in game["moves"]],
                             ["0,0", "7,6", "0,2", "7,8", "0,4", "7,9", "0,6", "7,7"])
            self.assertEqual([m["by"] for m in game["moves"]], [2, 1] * 4)
            self.assertTrue(all(m["ms"] >= 0 and m["limit"] == 3000 for m in game["moves"]))
            # Each move keeps its engine's last level line; an engine that sends none, nothing.
            self.assertEqual([(m.get("depth"), m.get("value")) for m in game["moves"][:4]],
                             [(None, None), (4, -19), (None, None), (4, -18)])
            self.assertEqual(game["names"], {"1": "Fake 1.0", "2": "Fake 1.0"})
            black, white = (readLines(log) for log in logs)
            # Each engine sees its own stones as 1 and the opponent's as 2.
            self.assertEqual(white[white.index("BOARD"):white.index("DONE") + 1],
                             ["BOARD", "7,4,2", "12,12,1", "7,5,2", "DONE"])
            self.assertEqual(black[black.index("BOARD"):black.index("DONE") + 1],
                             ["BOARD", "7,4,1", "12,12,2", "7,5,1", "0,0,2", "DONE"])
            for lines in (black, white):
                self.assertEqual(lines[:2], ["ABOUT", "START 15"])
                self.assertIn("INFO timeout_turn 3000", lines)
                timeLeft = [int(l.split()[2]) for l in lines if l.startswith("INFO time_left")]
                self.assertEqual(timeLeft[0], 60000)
                self.assertEqual(timeLeft, sorted(timeLeft, reverse=True))  # it only runs down
                self.assertEqual(lines[-1], "END")
            self.assertIn("TURN 0,2", black)


    def test_an_error_of_the_referee_stops_the_match_and_fails_it(self):
        loader = importlib.machinery.SourceFileLoader("referee_under_test", REFEREE)
        referee = importlib.util.module_from_spec(
            importlib.util.spec_from_loader(loader.name, loader))
        loader.exec_module(referee)
        play = refereePlay.Game.play

        def failOnGame2(game):
            if game.record["game"] == 2:
                raise KeyError("board state lost")
            return play(game)

        fake = "%s %s" % (sys.executable, FAKE)
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err), \
                mock.patch.object(refereePlay.Game, "play", failOnGame2):
            status = referee.main(["--games", "6", "--sizes", "15", "--openings", "none",
                                   "%s --moves '7,7 7,8 7,9 7,10 7,11'" % fake,
                                   "%s --moves '0,0 0,1 0,2 0,3 0,4'" % fake])
        self.assertEqual(status, 1, out.getvalue())
        self.assertIn("error in game 2: KeyError: 'board state lost'", out.getvalue())
        self.assertIn("Traceback", err.getvalue())
        self.assertIn("failOnGame2", err.getvalue())
        self.assertIn("1 games, 0 forfeited", out.getvalue())  # none started after it


# A peer engine as they come: 1.5 s over its first move of each game (its tables) and 8% over the
# max_memory it is sent. Engine 1 makes five as black, the peer as black, so each wins a game.
PEER_MOVES = "--moves '0,0 0,1 0,2 0,3 0,4'"
QUICK_MOVES = "--moves '7,7 7,8 7,9 7,10 7,11'"


def runPeerMatch(directory, engine1, engine2, *options):
    """Two games at 500 ms a move and 64 MiB; returns the finished process and the records."""
    record = os.path.join(directory, "peer.jsonl")
    fake = "%s %s" % (sys.executable, FAKE)
    result = subprocess.run(
        [sys.executable, REFEREE, "--games", "2", "--sizes", "15", "--openings", "none",
         "--timeout-turn", "500", "--max-memory", str(64 << 20), "--record", record] +
        list(options) + ["%s %s" % (fake, engine1), "%s %s" % (fake, engine2)],
        capture_output=True, text=True, timeout=60)
    with open(record) as f:
        return result, [json.loads(line) for line in f]


class PeerTest(unittest.TestCase):
    def test_peer_plays_under_the_defaults_and_is_forfeited_strictly(self):
        slow = PEER_MOVES + " --first-move-sleep 1.5"
        large = PEER_MOVES + " --memory-over 8"
        # name, the peer's options, the referee's, the reason it forfeits every game, words of
        # the output: the header states the allowance, a forfeit names the rule and the figures
        cases = [
            ("defaults", slow + " --memory-over 8", [], None,
             ["allowance over a move's limit: 10% + 100 ms + 3000 ms on the first move",
              "max_memory 64.0 MiB; allowance: 10% + 16 MiB, so an engine forfeits past 86.4 "
              "MiB"]),
            ("strict time", slow, ["--strict"], "time overrun",
             ["allowance over a move's limit: none",
              "limit 500 ms, allowed 500 ms (allowance: none)"]),
            ("strict memory", large, ["--strict"], "memory",
             ["max_memory 64.0 MiB, allowed 64.0 MiB (allowance: none)"]),
        ]
        for name, peer, options, reason, words in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as directory:
                result, games = runPeerMatch(directory, QUICK_MOVES, peer, *options)
                self.assertEqual(len(games), 2, result.stdout + result.stderr)
                self.assertEqual(result.returncode, 1 if reason else 0, result.stdout)
                for text in words:
                    self.assertIn(text, result.stdout)
                for game in games:
                    if reason:
                        self.assertEqual(game.get("forfeitBy"), 2)
                        self.assertTrue(game["reason"].startswith(reason), game["reason"])
                        continue
                    self.assertEqual(game["reason"], "five")
                    first = next(m for m in game["moves"] if m["by"] == 2)
                    self.assertGreaterEqual(first["ms"], 1500)  # a 1.5 s sleep, in whole ms
                    self.assertEqual(first["allowed"], 500 + 50 + 100 + 3000)

    def test_info_and_time_per_engine(self):
        with tempfile.TemporaryDirectory() as directory:
            logs = [os.path.join(directory, "engine%d.log" % i) for i in (1, 2)]
            result, games = runPeerMatch(
                directory, "%s --log %s" % (QUICK_MOVES, logs[0]),
                "%s --log %s" % (PEER_MOVES, logs[1]), "--info2", "max_node=20000",
                "--info2", "max_depth=9", "--timeout-turn2", "700")
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            first, second = (readLines(log) for log in logs)
        self.assertIn("INFO to engine 2 only: max_node 20000, max_depth 9", result.stdout)
        self.assertIn("engine 1 500 ms a move, engine 2 700 ms", result.stdout)
        # Each game: the settings after START, engine 2's own values last.
        start = second.index("START 15")
        self.assertEqual(second[start + 1:start + 7], [
            "INFO rule 0", "INFO timeout_turn 700", "INFO timeout_match 60000",
            "INFO max_memory %d" % (64 << 20), "INFO max_node 20000", "INFO max_depth 9"])
        self.assertEqual(second.count("INFO max_node 20000"), 2)
        self.assertFalse([line for line in first if "max_node" in line or "max_depth" in line])
        self.assertIn("INFO timeout_turn 500", first)
        self.assertEqual({(m["by"], m["limit"]) for g in games for m in g["moves"]},
                         {(1, 500), (2, 700)})
        # Values the referee sets itself, and malformed ones, are refused.
        for bad, words in ((["--info1", "timeout_turn=5"], "by --timeout-turn"),
                           (["--info2", "thread_num=4"], "thread_num: it is set and judged "
                            "here, by --threads"),
                           (["--info2", "max_node"], "KEY=VALUE"),
                           (["--info1", "a b=1"], "KEY=VALUE"),
                           (["--timeout-turn2", "0"], "positive timeout-turn"),
                           (["--threads1", "-1"], "threads cannot be negative")):
            with self.subTest(bad):
                refused = subprocess.run([sys.executable, REFEREE] + bad + ["a", "b"],
                                         capture_output=True, text=True, timeout=30)
                self.assertEqual(refused.returncode, 2, refused.stderr)
                self.assertIn(words, refused.stderr)

    def test_threads_per_engine(self):
        """--threads to both, 0 (not sent) for engine 2; engine 1 caps the count at its cores, and
        the header, the record and the summary say what each runs."""
        with tempfile.TemporaryDirectory() as directory:
            logs = [os.path.join(directory, "engine%d.log" % i) for i in (1, 2)]
            result, games = runPeerMatch(
                directory, "%s --cores 2 --log %s" % (QUICK_MOVES, logs[0]),
                "%s --cores 2 --log %s" % (PEER_MOVES, logs[1]), "--threads", "4",
                "--threads2", "0")
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            first, second = (readLines(log) for log in logs)
        self.assertIn("threads: INFO thread_num 4 to engine 1, none to engine 2", result.stdout)
        start = first.index("START 15")
        self.assertEqual(first[start + 4:start + 6],
                         ["INFO max_memory %d" % (64 << 20), "INFO thread_num 4"])
        self.assertEqual(first.count("INFO thread_num 4"), 2)  # each game's settings
        self.assertFalse([line for line in second if "thread_num" in line])
        self.assertEqual([g.get("threads") for g in games], [{"1": 2}] * 2)
        self.assertIn("peak memory", result.stdout)
        summary = [l for l in result.stdout.splitlines() if l.startswith("engine 1 (")][0]
        self.assertTrue(summary.endswith("; threads 2 (4 sent, capped by the engine at its "
                                         "machine's cores)"), summary)
        summary = [l for l in result.stdout.splitlines() if l.startswith("engine 2 (")][0]
        self.assertNotIn("threads", summary)


# Two openings on 15x15: the first stone of A stands on white's third move, so white (engine 2)
# plays an illegal move there and engine 1 wins both colours; after B's single stone white moves
# first and wins, so its pairs split. The pairs are WW, DD/WL, WW, DD/WL, ...
MATCH_OPENINGS = "-7,-5\n7,7\n"
MATCH_ENGINES = ["--moves '7,7 7,8 7,9 7,10 7,11'", "--moves '0,0 0,1 0,2 0,3 0,4'"]


def runMatch(directory, name, *options):
    """A match of the two scripted engines; returns stdout, exit status, records, SGF text."""
    openings = os.path.join(directory, "openings.txt")
    with open(openings, "w") as f:
        f.write(MATCH_OPENINGS)
    record, sgf = (os.path.join(directory, name + suffix) for suffix in (".jsonl", ".sgf"))
    fake = "%s %s" % (sys.executable, FAKE)
    result = subprocess.run(
        [sys.executable, REFEREE, "--sizes", "15", "--timeout-turn", "3000", "--openings",
         openings, "--record", record, "--sgf", sgf] + list(options) +
        ["%s %s" % (fake, e) for e in MATCH_ENGINES],
        capture_output=True, text=True, timeout=90)
    with open(record) as f:
        games = [json.loads(line) for line in f]
    with open(sgf) as f:
        sgfText = f.read()
    return result, games, sgfText


def withoutTimes(text):
    """The results table without its columns of move times."""
    rows = text[text.index("game  size"):text.index("engine 1 (")].splitlines()
    return [row[:36] + row[54:] for row in rows]


class MatchTest(unittest.TestCase):
    def test_concurrent_match_as_serial_with_statistics_and_sgf(self):
        with tempfile.TemporaryDirectory() as directory:
            serial, serialGames, sgf = runMatch(directory, "serial", "--games", "7")
            concurrent, concurrentGames, _ = runMatch(directory, "concurrent", "--games", "7",
                                                      "--concurrency", "3")
        self.assertEqual(serial.returncode, 1, serial.stderr)  # engine 2 forfeits
        self.assertEqual(concurrent.returncode, 1, concurrent.stderr)
        for games in (serialGames, concurrentGames):
            for game in games:
                for move in game["moves"]:
                    del move["ms"]
        self.assertEqual([g["game"] for g in concurrentGames], list(range(1, 8)))
        self.assertEqual(concurrentGames, serialGames)
        self.assertEqual(withoutTimes(concurrent.stdout), withoutTimes(serial.stdout))
        self.assertEqual([(g["black"], g["winner"]) for g in serialGames],
                         [(1, 1), (2, 1), (1, 2), (2, 1), (1, 1), (2, 1), (1, 2)])
        for out in (serial.stdout, concurrent.stdout):
            self.assertIn("LL 0, LD 0, DD/WL 1, WD 0, WW 2; 1 game without its pair", out)
            self.assertIn("    as black 2 won, 2 lost, 0 drawn; as white 3 won, 0 lost, 0 drawn\n"
                          "    command:", out)
            self.assertIn("    as black 0 won, 3 lost, 0 drawn; as white 2 won, 2 lost, 0 drawn",
                          out)
        # Every game reads back from the SGF file as it was played.
        trees = ["(;" + t for t in sgf.split("(;") if t]
        self.assertEqual(len(trees), 7)
        for tree, game in zip(trees, serialGames):
            read = readSgf(tree)
            stones = [tuple(s) for s in game["opening"]]
            stones += [tuple(int(v) for v in m["move"].split(",")) for m in game["moves"]]
            if game["forfeit"]:
                stones.pop()  # the illegal move is told by the result, not drawn
            self.assertEqual(read["moves"], stones)
            self.assertEqual((read["black"], read["white"]), ("Fake 1.0", "Fake 1.0"))
            self.assertEqual(read["result"][0], "BW"[game["winner"] != game["black"]])
            self.assertIn("GM[4]", tree)

    def test_sprt_stops_the_match_at_its_bound(self):
        with tempfile.TemporaryDirectory() as directory:
            result, games, _ = runMatch(directory, "sprt", "--games", "40", "--sprt",
                                        "0,300,0.4,0.4")
        # After WW and DD/WL the ratio passes the upper bound ln(0.6 / 0.4) = 0.41.
        self.assertEqual(len(games), 4, result.stdout)
        self.assertIn("SPRT decided after 2 pairs", result.stdout)
        self.assertIn("H1 accepted", result.stdout)


if __name__ == "__main__":
    unittest.main()

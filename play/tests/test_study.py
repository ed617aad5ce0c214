# The board with the real engine: its progress lines arrive while it thinks (--live) and are
# otherwise the bytes managers get; forced moves, fives and proven wins are recorded as what they
# are, without the engine's noise; the analysis engine answers for a position, and a newer
# request or a stop cancels it. The engine is $LUMO_ENGINE, else build/pbrain-lumo.
import os
import re
import shlex
import subprocess
import threading
import unittest

from play.tests.test_server import ServerCase
from tools.manager.constants import WIN_VALUE
from tools.manager.sgf import readSgf

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ENGINE = shlex.split(os.environ.get("LUMO_ENGINE") or
                     shlex.quote(os.path.join(ROOT, "build", "pbrain-lumo")))
FOUND = os.path.exists(ENGINE[0])
# A middle game with Black to move in which the search runs for seconds.
MIDDLE_GAME = [(7, 7), (5, 7), (6, 7), (7, 6), (6, 5), (6, 6), (5, 6), (4, 5), (8, 6), (6, 8)]
MOVE = re.compile(rb"^-?\d+,-?\d+\r?$", re.M)


def board(stones):
    return "BOARD\n" + "".join("%d,%d,%d\n" % s for s in stones) + "DONE\n"


@unittest.skipUnless(FOUND, "no engine built at %s" % ENGINE[0])
class LiveOutputTest(unittest.TestCase):
    def test_live_lines_come_before_the_move(self):
        engine = subprocess.Popen(ENGINE + ["--live"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE)
        try:
            stones = [(x, y, 1 if i % 2 == 0 else 2) for i, (x, y) in enumerate(MIDDLE_GAME)]
            engine.stdin.write(("START 15\nINFO timeout_turn 3000\n" + board(stones)).encode())
            engine.stdin.flush()
            seen = b""
            while b"MESSAGE level" not in seen:
                chunk = os.read(engine.stdout.fileno(), 65536)
                self.assertTrue(chunk, seen)
                seen += chunk
            # Written and flushed on its own: the move that ends the turn is not there yet.
            self.assertIsNone(MOVE.search(seen), seen)
        finally:
            engine.kill()
            engine.wait()
            engine.stdout.close()
            engine.stdin.close()

    def test_without_live_the_output_is_the_same_bytes(self):
        # Turns whose lines carry no timing: the first move, a forced block, a five and a win
        # proven by threats, each with its board printout where the engine sends one.
        script = ("ABOUT\nSTART 15\nINFO timeout_turn 1000\nBEGIN\nRESTART\n" +
                  board([(7, 7, 2), (8, 7, 2), (9, 7, 2), (10, 7, 2), (0, 0, 1), (0, 2, 1),
                         (0, 4, 1)]) + "RESTART\n" +
                  board([(7, 7, 1), (8, 7, 1), (9, 7, 1), (10, 7, 1), (0, 0, 2), (0, 2, 2),
                         (0, 4, 2), (0, 6, 2)]) + "RESTART\n" +
                  board([(7, 7, 1), (8, 7, 1), (9, 7, 1), (0, 0, 2), (0, 2, 2), (0, 6, 2)]) +
                  "END\n").encode()
        outputs = [self.output(options, script) for options in ([], ["--live"])]
        self.assertEqual(outputs[0], outputs[1])
        self.assertEqual(len(MOVE.findall(outputs[0])), 4)
        self.assertIn(b"value 10000000", outputs[0])
        # A searched turn: the same lines with their numbers masked, the levels reached aside.
        stones = [(x, y, 1 if i % 2 == 0 else 2) for i, (x, y) in enumerate(MIDDLE_GAME[:4])]
        script = ("START 15\nINFO timeout_turn 300\n" + board(stones) + "END\n").encode()
        shapes = []
        for options in ([], ["--live"]):
            lines = [re.sub(rb"-?\d+", b"#", line)
                     for line in self.output(options, script).split(b"\n")]
            shapes.append([line for i, line in enumerate(lines) if i == 0 or line != lines[i - 1]])
        self.assertEqual(shapes[0], shapes[1])
        self.assertIn(b"MESSAGE level #, value #, (# ,#), speed # k, cost # ms", shapes[0])

    def output(self, options, script):
        return subprocess.run(ENGINE + options, input=script, stdout=subprocess.PIPE,
                              timeout=60).stdout


@unittest.skipUnless(FOUND, "no engine built at %s" % ENGINE[0])
class RealEngineCase(ServerCase):
    engine = ENGINE + ["--live"]

    def load(self, sgf, turnMs=300):
        status, reply = self.post("/api/load", {"sgf": sgf, "colour": "black",
                                                "turnMs": turnMs})
        self.assertEqual(status, 200, reply)
        return reply["game"]

    def analyse(self, gameId, moves, ms):
        return self.post("/api/analyse", {"id": gameId, "moves": [list(m) for m in moves],
                                          "ms": ms})


class ValuesTest(RealEngineCase):
    def assertQuiet(self, game):
        """No board printout, no summary of nothing searched, each engine move in one line."""
        lines = game["lines"]
        self.assertFalse([l for l in lines if l["kind"] in ("board", "summary")], lines)
        self.assertFalse([l for l in lines if "0 k nodes/s" in l["text"] or
                          l["text"].endswith("lose: 0")], lines)
        engineMoves = [i + 1 for i in range(len(game["moves"])) if (i % 2) + 1 != game["human"]
                       and i >= 6]
        moveLines = [l["ply"] for l in lines if l["kind"] == "move"]
        self.assertEqual(moveLines, engineMoves)
        for line in lines:
            self.assertEqual(line["source"], "opponent")
            if line["kind"] in ("level", "win", "loss", "move"):
                self.assertEqual(line["colour"], 2, line)  # the side whose search it is
            if line["kind"] == "level":
                self.assertEqual((line["colour"], len(line["move"])), (2, 2), line)
                self.assertIn(line["outcome"], ("value", "win", "loss"))

    def test_forced_and_searched_moves(self):
        # Black's row 3..5 is closed at 2,7: 6,7 makes a four that White must block at 7,7.
        game = self.load("(;GM[4]SZ[15];B[dh];W[ch];B[eh];W[ka];B[fh];W[ma])")
        game = self.play(game, 6, 7)
        self.assertEqual(game["moves"][-1], [7, 7])
        game = self.play(game, 0, 14)
        values = game["values"]
        self.assertEqual([(v["ply"], v["colour"], v["outcome"]) for v in values],
                         [(8, 2, "forced"), (10, 2, "value")])
        self.assertIsNone(values[0]["value"])
        self.assertIsInstance(values[1]["value"], int)
        self.assertGreater(values[1]["depth"], 0)
        self.assertRegex(game["comments"]["8"], r"^\d+ ms; forced$")
        self.assertRegex(game["comments"]["10"], r"^\d+ ms; value ([+-]\d+|0) for White$")
        self.assertTrue(any(l["kind"] == "level" for l in game["lines"]))
        self.assertQuiet(game)

    def test_a_proven_win_and_the_five(self):
        # White's open three 3..5,5: the engine makes an open four, then five.
        game = self.load("(;GM[4]SZ[15];B[hh];W[df];B[jj];W[ef];B[ll];W[ff])")
        game = self.play(game, 14, 14)
        game = self.play(game, 0, 14)
        self.assertEqual(game["result"]["winner"], 2)
        self.assertEqual([(v["ply"], v["outcome"], v["value"], v["inMoves"])
                          for v in game["values"]],
                         [(8, "win", WIN_VALUE, 2), (10, "five", WIN_VALUE, 1)])
        self.assertRegex(game["comments"]["8"], r"^\d+ ms; White wins in 2$")
        self.assertRegex(game["comments"]["10"], r"^\d+ ms; White makes five$")
        self.assertIn("win", [l["kind"] for l in game["lines"]])
        self.assertQuiet(game)
        record = readSgf(self.request("GET", "/api/sgf?id=" + game["id"])[1])
        self.assertEqual(record["comments"][7:], [game["comments"]["8"], "",
                                                  game["comments"]["10"]])


class AnalysisTest(RealEngineCase):
    def test_a_position_in_a_move_and_value_out(self):
        game = self.newGame()
        status, reply = self.analyse(game["id"], MIDDLE_GAME, 200)
        self.assertEqual(status, 200, reply)
        answer = reply["analysis"]
        self.assertEqual((answer["moves"], answer["colour"]),
                         ([list(m) for m in MIDDLE_GAME], 1))
        self.assertNotIn(tuple(answer["move"]), MIDDLE_GAME)
        self.assertTrue(all(0 <= v < 15 for v in answer["move"]))
        self.assertIsInstance(answer["value"], int)
        self.assertIn(answer["outcome"], ("value", "win", "loss"))
        state = self.state(game["id"])
        # The game itself is untouched, its opponent never started: the lines are the analysis's.
        self.assertEqual((state["moves"], state["engine"]["status"]), ([], "stopped"))
        engineLines = [l for l in state["lines"] if l["kind"] != "note" or "Analysis" in l["text"]]
        self.assertTrue(engineLines)
        self.assertEqual({l["source"] for l in engineLines}, {"analysis"})
        self.assertIn("level", [l["kind"] for l in engineLines])
        self.assertEqual(state["analysis"]["status"], "ready")
        # A decided position or one that is no game is refused.
        five = [(0, 0), (0, 1), (1, 0), (1, 1), (2, 0), (2, 1), (3, 0), (3, 1), (4, 0)]
        self.assertEqual(self.analyse(game["id"], five, 100)[0], 409)
        self.assertEqual(self.analyse(game["id"], [(7, 7), (7, 7)], 100)[0], 409)

    def test_every_line_names_the_side_of_its_position(self):
        # Black's open three, Black to move: Black wins in 2. Asked right after a position with
        # White to move, the lines of the second search are Black's, never the first's side.
        game = self.newGame()
        threeOpen = [(5, 7), (0, 0), (6, 7), (0, 14), (7, 7), (14, 0)]
        for moves, colour in ((threeOpen[:5], 2), (threeOpen, 1)):
            status, reply = self.analyse(game["id"], moves, 300)
            self.assertEqual(status, 200, reply)
            self.assertEqual(reply["analysis"]["colour"], colour)
        self.assertEqual((reply["analysis"]["outcome"], reply["analysis"]["pv"][0]),
                         ("win", reply["analysis"]["move"]))
        lines = [l for l in self.state(game["id"])["lines"] if l["source"] == "analysis" and
                 l["ply"] == len(threeOpen) and l["kind"] not in ("note", "limit")]
        self.assertTrue(lines)
        self.assertEqual({l["colour"] for l in lines}, {1}, lines)
        summary = [l["text"] for l in lines if l["kind"] == "summary"]
        self.assertRegex(summary[-1], r"Black wins", summary)

    def startLong(self, gameId):
        """A long analysis in a thread; returns it and its reply holder once the engine has
        begun its turn (its threat search alone has seconds of it)."""
        def analysisTurns(game):
            return len([l for l in game["lines"] if l["kind"] == "limit" and
                        l["source"] == "analysis"])

        # Counted before the request goes out: its own turn may begin before a count after it.
        turns = analysisTurns(self.state(gameId))
        replies = []
        thread = threading.Thread(
            target=lambda: replies.append(self.analyse(gameId, MIDDLE_GAME, 20000)))
        thread.start()
        self.waitFor(gameId, lambda g: analysisTurns(g) > turns)
        return thread, replies

    def test_a_newer_request_or_a_stop_cancels(self):
        game = self.newGame()
        thread, replies = self.startLong(game["id"])
        status, reply = self.analyse(game["id"], MIDDLE_GAME[:4], 150)
        self.assertEqual(status, 200, reply)
        self.assertEqual(reply["analysis"]["moves"], [list(m) for m in MIDDLE_GAME[:4]])
        thread.join(30)
        self.assertEqual(replies, [(200, {"analysis": None, "cancelled": True})])
        thread, replies = self.startLong(game["id"])
        status, reply = self.post("/api/analyse/stop", {"id": game["id"]})
        self.assertEqual((status, reply["game"]["analysis"]["status"]), (200, "stopped"))
        thread.join(30)
        self.assertEqual(replies, [(200, {"analysis": None, "cancelled": True})])
        self.assertEqual(self.state(game["id"])["analysis"]["request"], 3)


STRONG = os.path.join(ROOT, "build", "pbrain-lumo-strong")


@unittest.skipUnless(os.path.exists(STRONG), "no strong engine built at %s" % STRONG)
class StrongCandidatesTest(ServerCase):
    """The strong engine's multi-line analysis as the board reads it: N candidates, each a
    free point with a line of free, distinct points, the move played the first. A turn whose
    last iteration, cut short, chose a move the last complete set did not rank first gives that
    move alone; the next request, with more time, is asked then."""
    engine = [STRONG, "--live"]

    def test_candidates_are_legal_lines(self):
        game = self.newGame()
        for ms in (500, 700, 900):
            status, reply = self.post("/api/analyse", {"id": game["id"], "ms": ms, "lines": 3,
                                                       "moves": [list(m) for m in MIDDLE_GAME]})
            self.assertEqual(status, 200, reply)
            answer = reply["analysis"]
            candidates = answer["candidates"]
            self.assertEqual(candidates[0]["move"], answer["move"])
            if len(candidates) > 1:
                break
        self.assertEqual([c["rank"] for c in candidates], [1, 2, 3])
        self.assertEqual(len({tuple(c["move"]) for c in candidates}), 3)
        for candidate in candidates:
            line = [tuple(p) for p in candidate["pv"]]
            self.assertEqual(line[0], tuple(candidate["move"]))
            self.assertEqual(len(set(line)), len(line), line)
            for x, y in line:
                self.assertTrue(0 <= x < 15 and 0 <= y < 15 and (x, y) not in MIDDLE_GAME,
                                line)


if __name__ == "__main__":
    unittest.main()

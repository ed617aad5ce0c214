# The board server without a browser: engine lines as the page shows them, request validation,
# and games against a scripted engine (moves, undo through TAKEBACK, crash and restart, idle
# engines, SGF in and out, the standard and renju rules).
import contextlib
import http.client
import io
import json
import os
import socket
import sys
import tempfile
import threading
import time
import unittest
import warnings

from play.game import describeLine, judgeTurn, kept, readWorth, worthText
from play.server import EngineChoice, allowedHosts, engineChoices, makeServer
from tools.manager.constants import WIN_VALUE
from tools.manager.sgf import readSgf

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "..", "..", "tests", "positions", "engine-lines.json"),
          encoding="utf-8") as tableFile:
    TABLE = json.load(tableFile)

FAKE = os.path.join(HERE, "..", "..", "tools", "tests", "fake_engine.py")
WAIT_SECONDS = 15.0
# Renju, Black to move: Black's twos 5,7 6,7 and 7,5 7,6 make H8 (7,7) a double three; White's
# stones sit in the corners.
RENJU_SGF = "(;GM[4]SZ[15]RU[renju];B[fh];W[aa];B[gh];W[oa];B[hf];W[ao];B[hg];W[oo])"


def fakeEngine(*options):
    return [sys.executable, FAKE] + list(options)


class LineTest(unittest.TestCase):
    """The table the page's reader is checked on too (play/tests/game_test.js)."""

    def test_engine_lines_in_words(self):
        for case in TABLE["describe"]:
            with self.subTest(case["line"]):
                shown = describeLine(case["line"], case["size"])
                self.assertEqual(kept(shown), case.get("kept", True))
                for key, value in case["want"].items():
                    if key == "text":
                        self.assertIn(value, shown["text"])
                    else:
                        self.assertEqual(shown[key], value, key)
                self.assertNotIn("\xa1", shown["text"])

    def test_what_an_engine_move_was_worth(self):
        def read(line):
            return line and describeLine(line, 15)

        for case in TABLE["judge"]:
            with self.subTest(case["words"]):
                judged = judgeTurn(read(case["summary"]), read(case["level"]), case["madeFive"])
                if case["want"] is None:
                    self.assertIsNone(judged)
                    continue
                for key, value in case["want"].items():
                    self.assertEqual(judged[key], value, key)
                self.assertEqual(worthText(judged, case["colour"]), case["words"])
                # Read back from the comment it makes, as a loaded file is; an older board's
                # comment, without the side, too.
                for comment in ("12 ms; " + case["words"],
                                "12 ms; " + case["words"].replace(" for Black", "")
                                .replace(" for White", "").replace("Black ", "")
                                .replace("White ", "").replace("makes five", "five")):
                    again = readWorth(comment)
                    self.assertEqual((again["value"], again["outcome"], again["inMoves"]),
                                     (judged["value"], judged["outcome"], judged["inMoves"]),
                                     comment)
                self.assertEqual(readWorth("12 ms; " + case["words"]).get("colour",
                                                                          case["colour"]),
                                 case["colour"])


class HostTest(unittest.TestCase):
    def test_host_headers_that_name_the_listening_address(self):
        # listening address, Host values answered, Host values refused
        cases = [
            ("127.0.0.1", ["127.0.0.1:8080", "localhost:8080"],
             ["evil.test:8080", "127.0.0.1:8081", "127.0.0.1", "192.168.1.2:8080"]),
            ("::1", ["[::1]:8080", "localhost:8080"], ["::1:8080", "127.0.0.1:8080"]),
            ("192.168.1.2", ["192.168.1.2:8080"], ["localhost:8080", "rebound.test:8080"]),
        ]
        for host, answered, refused in cases:
            with self.subTest(host):
                allowed = allowedHosts(host, 8080)
                self.assertTrue(set(answered) <= allowed, allowed)
                self.assertFalse(set(refused) & allowed, allowed)
        self.assertIsNone(allowedHosts("0.0.0.0", 8080))  # then only IP literals are answered


class ServerCase(unittest.TestCase):
    engine = fakeEngine("--pick-free", "--moves", "0,0 1,0 2,0 3,0 4,0 0,1 1,1 2,1")
    options = {}

    def setUp(self):
        # Stopped engine processes leave their pipes to the collector.
        warnings.simplefilter("ignore", ResourceWarning)
        self.server, self.board = makeServer(self.engine, **self.options)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def tearDown(self):
        self.server.shutdown()
        self.board.close()
        self.server.server_close()

    def request(self, method, path, body=None, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        sent = {"Content-Type": "application/json"}
        sent.update(headers or {})
        if isinstance(body, (dict, list)):
            body = json.dumps(body)
        connection.request(method, path, body=body, headers=sent)
        response = connection.getresponse()
        data = response.read().decode("utf-8")
        connection.close()
        try:
            return response.status, json.loads(data)
        except ValueError:
            return response.status, data

    def post(self, path, body, **headers):
        return self.request("POST", path, body, headers)

    def newGame(self, **settings):
        body = {"size": 15, "colour": "black", "turnMs": 500}
        body.update(settings)
        status, reply = self.post("/api/new", body)
        self.assertEqual(status, 200, reply)
        return reply["game"]

    def state(self, gameId):
        status, reply = self.request("GET", "/api/game?id=" + gameId)
        self.assertEqual(status, 200, reply)
        return reply["game"]

    def waitFor(self, gameId, condition):
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            game = self.state(gameId)
            if condition(game):
                return game
            if time.monotonic() > deadline:
                self.fail("condition not met; last state %s" % json.dumps(game)[:800])
            time.sleep(0.05)

    def play(self, game, x, y):
        status, reply = self.post("/api/move", {"id": game["id"], "x": x, "y": y,
                                                "ply": len(game["moves"])})
        self.assertEqual(status, 200, reply)
        count = len(game["moves"]) + 2
        return self.waitFor(game["id"], lambda g: len(g["moves"]) == count or g["result"] or
                            g["engine"]["status"] == "failed")


class EnginesTest(ServerCase):
    """Several engines: the page is told them, the strongest first; a game plays the one chosen
    and analyses with the first."""

    def setUp(self):
        folder = tempfile.mkdtemp(prefix="lumo-engines-")
        self.logs = [os.path.join(folder, name) for name in ("strong.log", "plain.log")]
        plays = ("--pick-free", "--moves", "0,0", "--cores", "4", "--log")
        self.engine = [EngineChoice("strong", "Lumo Strong", fakeEngine(*plays, self.logs[0])),
                       EngineChoice("lumo", "Lumo", fakeEngine(*plays, self.logs[1]),
                                    threaded=False)]
        self.options = {"threads": 5}
        super().setUp()

    def said(self, index):
        try:
            with open(self.logs[index]) as log:
                return log.read()
        except FileNotFoundError:
            return ""

    def test_the_engine_chosen_plays_and_the_first_analyses(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        connection.request("HEAD", "/")
        offered = json.loads(connection.getresponse().getheader("X-Lumo-Engines"))
        connection.close()
        self.assertEqual([e["id"] for e in offered["native"]], ["strong", "lumo"])
        self.assertEqual([e["name"] for e in offered["native"]], ["Lumo Strong", "Lumo"])
        game = self.newGame(colour="white", engine="lumo")
        self.waitFor(game["id"], lambda g: len(g["moves"]) == 1)
        self.assertEqual(self.state(game["id"])["engine"]["id"], "lumo")
        self.assertIn("BEGIN", self.said(1))
        self.assertEqual(self.said(0), "")
        status, reply = self.post("/api/analyse", {"id": game["id"], "moves": [[7, 7]],
                                                   "ms": 200})
        self.assertEqual(status, 200, reply)
        self.assertIn("TURN 7,7", self.said(0))
        self.assertIn("INFO max_node 0", self.said(0))  # a hint searches by time
        # A review's position: its node budget, in an engine started afresh for the first.
        for fresh in (True, False):
            status, reply = self.post("/api/analyse", {"id": game["id"], "moves": [[7, 7]],
                                                       "ms": 200, "nodes": 5000, "fresh": fresh})
            self.assertEqual((status, reply["analysis"]["nodes"]), (200, 5000), reply)
        said = self.said(0).splitlines()
        self.assertEqual(said.count("ABOUT"), 2)
        self.assertEqual([l for l in said if "max_node" in l][1:], ["INFO max_node 5000"] * 2)
        self.assertEqual(self.newGame()["engine"]["id"], "strong")  # the first by default
        status, reply = self.post("/api/new", {"size": 15, "colour": "black", "turnMs": 500,
                                               "engine": "other"})
        self.assertEqual(status, 400, reply)

    def test_threads_of_the_games_and_their_analysis(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        connection.request("HEAD", "/")
        offered = json.loads(connection.getresponse().getheader("X-Lumo-Engines"))
        connection.close()
        self.assertEqual((offered["threads"], offered["cores"]), (5, os.cpu_count()))
        # The server's 5 by default, which the engine caps at its 4 "cores" and says so.
        game = self.newGame(colour="white")
        game = self.waitFor(game["id"], lambda g: len(g["moves"]) == 1)
        self.assertEqual((game["threads"], game["engine"]["threads"]), (5, 4))
        self.assertIn("INFO thread_num 5", self.said(0).splitlines())
        # 3 asked for: none to the designed engine, 3 to the analysis engine; 1 for a review's
        # node budget, searched alike wherever it runs.
        game = self.newGame(colour="white", engine="lumo", threads=3)
        game = self.waitFor(game["id"], lambda g: len(g["moves"]) == 1)
        self.assertEqual((game["threads"], game["engine"]["threads"]), (3, None))
        self.assertNotIn("thread_num", self.said(1))
        for options, threads in (({}, 3), ({"nodes": 5000}, 1)):
            with self.subTest(options=options):
                status, reply = self.post("/api/analyse", dict(
                    {"id": game["id"], "moves": [[7, 7]], "ms": 200}, **options))
                self.assertEqual((status, reply["analysis"]["threads"]), (200, threads), reply)
                self.assertEqual(self.state(game["id"])["analysis"]["threads"], threads)
                sent = [line for line in self.said(0).splitlines() if "thread_num" in line]
                self.assertEqual(sent[-1], "INFO thread_num %d" % threads)

    def test_names_of_engines_given_by_command(self):
        # command line, id, name, whether it is sent the search threads
        cases = [(["/x/build/pbrain-lumo-strong", "--live"], "strong", "Lumo Strong", True),
                 (["/x/pbrain-lumo", "--strong"], "2", "Lumo Strong", True),  # id taken above
                 (["/x/pbrain-lumo", "--live"], "lumo", "Lumo", False),
                 (["/y/pbrain-other", "-x"], "4", "pbrain-other", True)]
        choices = engineChoices([c[0] for c in cases])
        self.assertEqual([(c.id, c.name, c.threaded) for c in choices], [c[1:] for c in cases])


class ValidationTest(ServerCase):
    def test_bad_requests_are_refused_and_change_nothing(self):
        game = self.play(self.newGame(), 7, 7)
        gid = game["id"]
        move = {"id": gid, "x": 3, "y": 3, "ply": 2}
        other = "f" * 32 if gid != "f" * 32 else "e" * 32
        # name, method, path, body, extra headers, status, words of the error
        cases = [
            ("off the board", "POST", "/api/move", dict(move, x=15), {}, 400, "off the"),
            ("negative", "POST", "/api/move", dict(move, y=-1), {}, 400, "off the"),
            ("occupied", "POST", "/api/move", dict(move, x=7, y=7), {}, 409, "occupied"),
            ("stale ply", "POST", "/api/move", dict(move, ply=0), {}, 409, "moved on"),
            ("not a number", "POST", "/api/move", dict(move, x="3"), {}, 400, "whole number"),
            ("true is no number", "POST", "/api/move", dict(move, x=True), {}, 400, "whole"),
            ("missing field", "POST", "/api/move", {"id": gid, "x": 3, "y": 3}, {}, 400,
             "missing"),
            ("unknown field", "POST", "/api/move", dict(move, colour=1), {}, 400, "unknown"),
            ("malformed id", "POST", "/api/move", dict(move, id="../x"), {}, 400, "game id"),
            ("unknown game", "POST", "/api/move", dict(move, id=other), {}, 404, "no such"),
            ("unknown game read", "GET", "/api/game?id=" + other, None, {}, 404, "no such"),
            ("malformed JSON", "POST", "/api/move", '{"id": ', {}, 400, "malformed"),
            ("not an object", "POST", "/api/undo", [gid], {}, 400, "object"),
            ("not JSON", "POST", "/api/undo", "id=" + gid,
             {"Content-Type": "application/x-www-form-urlencoded"}, 415, "JSON"),
            ("foreign Host", "POST", "/api/undo", {"id": gid}, {"Host": "evil.test:%d" % self.port},
             403, "Host"),
            ("foreign Host reads", "GET", "/api/game?id=" + gid, None,
             {"Host": "evil.test:%d" % self.port}, 403, "Host"),
            ("foreign Host page", "GET", "/", None, {"Host": "evil.test"}, 403, "Host"),
            ("other port", "GET", "/", None, {"Host": "127.0.0.1:1"}, 403, "Host"),
            ("foreign Origin", "POST", "/api/undo", {"id": gid}, {"Origin": "http://evil.test"},
             403, "other sites"),
            ("cross-site fetch", "POST", "/api/undo", {"id": gid},
             {"Sec-Fetch-Site": "cross-site"}, 403, "other sites"),
            ("size too small", "POST", "/api/new", {"size": 4, "colour": "black", "turnMs": 500,
                                                    "replace": gid}, {}, 400, "size"),
            ("size too large", "POST", "/api/new", {"size": 21, "colour": "black",
                                                    "turnMs": 500}, {}, 400, "size"),
            ("time too short", "POST", "/api/new", {"size": 15, "colour": "black", "turnMs": 99,
                                                    "replace": gid}, {}, 400, "turnMs"),
            ("time too long", "POST", "/api/new", {"size": 15, "colour": "white",
                                                   "turnMs": 60001}, {}, 400, "turnMs"),
            ("bad colour", "POST", "/api/new", {"size": 15, "colour": "red", "turnMs": 500},
             {}, 400, "colour"),
            ("bad rule", "POST", "/api/new", {"size": 15, "colour": "black", "turnMs": 500,
                                              "rule": 2, "replace": gid}, {}, 400, "rule"),
            ("no threads", "POST", "/api/new", {"size": 15, "colour": "black", "turnMs": 500,
                                                "threads": 0, "replace": gid}, {}, 400,
             "threads must be from 1 to 256"),
            ("threads in words", "POST", "/api/load", {"sgf": "(;GM[4]SZ[15])",
                                                       "colour": "black", "turnMs": 500,
                                                       "threads": "all"}, {}, 400,
             "threads must be a whole number"),
            ("SGF of an unknown rule", "POST", "/api/load",
             {"sgf": "(;GM[4]RU[Pente];B[hh])", "colour": "black", "turnMs": 500}, {}, 400,
             "unknown rule"),
            ("SGF with a forbidden move", "POST", "/api/load",
             {"sgf": RENJU_SGF[:-1] + ";B[hh])", "colour": "black", "turnMs": 500}, {}, 400,
             "move 9 (H8) is forbidden for black in renju: double three"),
            ("bad SGF", "POST", "/api/load", {"sgf": "(;GM[4]SZ[15];B[hh];B[ii])",
                                              "colour": "black", "turnMs": 500, "replace": gid},
             {}, 400, "turn"),
            ("SGF going on after five", "POST", "/api/load",
             {"sgf": "(;GM[4]SZ[15];B[aa];W[ab];B[ba];W[bb];B[ca];W[cb];B[da];W[db];B[ea];"
                     "W[eb])", "colour": "black", "turnMs": 500},
             {}, 400, "after the game was decided"),
            ("line of another length", "POST", "/api/move", dict(move, line=[[7, 7]]), {}, 400,
             "line must hold"),
            ("line on an occupied point", "POST", "/api/move",
             dict(move, line=[[7, 7], [7, 7]]), {}, 400, "occupied"),
            ("line off the board", "POST", "/api/move", dict(move, line=[[7, 7], [15, 0]]), {},
             400, "points of the 15x15"),
            ("analysis too short", "POST", "/api/analyse", {"id": gid, "moves": [], "ms": 99},
             {}, 400, "ms must be"),
            ("analysis of a budget in words", "POST", "/api/analyse",
             {"id": gid, "moves": [], "ms": 100, "nodes": "many"}, {}, 400, "nodes must"),
            ("analysis of no list", "POST", "/api/analyse", {"id": gid, "moves": "hh", "ms": 100},
             {}, 400, "list"),
            ("analysis past a five", "POST", "/api/analyse",
             {"id": gid, "moves": [[0, 0], [0, 1], [1, 0], [1, 1], [2, 0], [2, 1], [3, 0], [3, 1],
                                   [4, 0], [5, 5]], "ms": 100}, {}, 409, "decided"),
            ("unknown action", "POST", "/api/delete", {"id": gid}, {}, 404, "not found"),
            ("no files beside the page", "GET", "/../game.py", None, {}, 404, "not found"),
            ("no source files", "GET", "/server.py", None, {}, 404, "not found"),
        ]
        for name, method, path, body, headers, status, words in cases:
            with self.subTest(name):
                got, reply = self.request(method, path, body, headers)
                self.assertEqual(got, status, reply)
                self.assertIn(words, reply["error"])
        after = self.state(gid)
        self.assertEqual((after["moves"], after["result"]), (game["moves"], None))
        self.assertEqual(len(self.board.games), 1)

    def test_page_is_served_with_its_policy(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        connection.request("GET", "/", headers={"Host": "localhost:%d" % self.port})
        response = connection.getresponse()
        self.assertEqual(response.status, 200)
        self.assertIn("script-src 'self'", response.getheader("Content-Security-Policy"))
        self.assertIn(b"board.js", response.read())
        connection.close()


class LoggedCase(ServerCase):
    """The scripted engine writes what it is told to a log."""

    def setUp(self):
        self.log = tempfile.NamedTemporaryFile("r", suffix=".log")
        self.engine = self.engine + ["--log", self.log.name]
        super().setUp()

    def tearDown(self):
        super().tearDown()
        self.log.close()

    def engineInput(self):
        self.log.seek(0)
        return self.log.read().splitlines()


class GameTest(LoggedCase):
    def test_moves_undo_and_the_saved_game(self):
        game = self.play(self.newGame(), 7, 7)
        game = self.play(game, 8, 8)
        self.assertEqual(game["moves"], [[7, 7], [0, 0], [8, 8], [1, 0]])
        self.assertIn("TURN 8,8", self.engineInput())
        status, reply = self.post("/api/undo", {"id": game["id"]})
        self.assertEqual(status, 200, reply)
        self.assertEqual(reply["game"]["moves"], [[7, 7], [0, 0]])
        self.assertEqual(self.engineInput()[-2:], ["TAKEBACK 1,0", "TAKEBACK 8,8"])
        game = self.play(reply["game"], 9, 9)  # the engine, told of the take-back, picks 1,0 again
        self.assertEqual(game["moves"][-2:], [[9, 9], [1, 0]])
        status, sgf = self.request("GET", "/api/sgf?id=" + game["id"])
        self.assertEqual(status, 200)
        record = readSgf(sgf)
        self.assertEqual(record["moves"], [tuple(m) for m in game["moves"]])
        self.assertEqual((record["black"], record["white"]), ("You", "Fake 1.0"))

    def test_engine_plays_black_and_a_five_ends_the_game(self):
        game = self.newGame(colour="white")
        game = self.waitFor(game["id"], lambda g: len(g["moves"]) == 1)
        self.assertEqual(self.engineInput()[-1], "BEGIN")
        for x in range(4):  # the engine fills row 0 while the person plays row 5
            game = self.play(game, x, 5)
        self.assertEqual(game["result"]["winner"], 1)
        self.assertEqual(game["result"]["five"], [[x, 0] for x in range(5)])
        status, reply = self.post("/api/move", {"id": game["id"], "x": 9, "y": 9, "ply": 9})
        self.assertEqual((status, reply["error"]), (409, "the game is over"))
        self.assertEqual(readSgf(self.request("GET", "/api/sgf?id=" + game["id"])[1])["result"],
                         "B+")

    def test_loaded_game_one_move_from_five(self):
        sgf = "(;GM[4]SZ[15];B[ch];W[cc];B[dh];W[dc];B[eh];W[ec];B[fh];W[fc])"
        status, reply = self.post("/api/load", {"sgf": sgf, "colour": "black", "turnMs": 500})
        self.assertEqual(status, 200, reply)
        game = reply["game"]
        self.assertEqual((len(game["moves"]), game["toMove"]), (8, 1))
        status, reply = self.post("/api/move", {"id": game["id"], "x": 6, "y": 7, "ply": 8})
        self.assertEqual(status, 200, reply)
        result = reply["game"]["result"]
        self.assertEqual((result["winner"], result["reason"]), (1, "five"))
        self.assertEqual(result["five"], [[x, 7] for x in range(2, 7)])
        self.assertEqual(self.engineInput(), [])  # a game decided needs no engine

    def test_a_loaded_file_keeps_its_main_line_and_comments(self):
        sgf = ("(;GM[4]SZ[15];B[hh]C[a \\] note];W[aa]C[12 ms; forced]"
               "(;B[ii];W[ba]C[820 ms; value +35])(;B[jj]C[a variation]))")
        status, reply = self.post("/api/load", {"sgf": sgf, "colour": "black", "turnMs": 500})
        self.assertEqual(status, 200, reply)
        game = reply["game"]
        self.assertEqual(game["moves"], [[7, 7], [0, 0], [8, 8], [1, 0]])
        comments = {"1": "a ] note", "2": "12 ms; forced", "4": "820 ms; value +35"}
        self.assertEqual(game["comments"], comments)
        record = readSgf(self.request("GET", "/api/sgf?id=" + game["id"])[1])
        self.assertEqual(record["comments"], [comments["1"], comments["2"], "", comments["4"]])
        # The comments this board writes bring the values back.
        self.assertEqual([(v["ply"], v["colour"], v["outcome"], v["value"], v["ms"])
                          for v in game["values"]],
                         [(2, 2, "forced", None, 12), (4, 2, "value", 35, 820)])

    def test_new_game_takes_over_the_idle_engine(self):
        game = self.play(self.newGame(), 7, 7)
        replacement = self.newGame(size=20, replace=game["id"])
        self.assertEqual(self.request("GET", "/api/game?id=" + game["id"])[0], 404)
        self.play(replacement, 10, 10)
        lines = self.engineInput()
        self.assertEqual(lines.count("ABOUT"), 1)
        self.assertIn("START 20", lines)
        self.assertEqual(lines[-1], "TURN 10,10")

    def test_resign(self):
        game = self.play(self.newGame(), 7, 7)
        status, reply = self.post("/api/resign", {"id": game["id"]})
        self.assertEqual(status, 200, reply)
        self.assertEqual(reply["game"]["result"]["winner"], 2)
        self.assertEqual(self.post("/api/resign", {"id": game["id"]})[0], 409)
        # Nothing is played after it, but a move earlier in the game opens it again.
        move = {"id": game["id"], "x": 3, "y": 3}
        self.assertEqual(self.post("/api/move", dict(move, ply=2, line=game["moves"]))[0], 409)
        status, reply = self.post("/api/move", dict(move, ply=0, line=[]))
        self.assertEqual((status, reply["game"]["result"]), (200, None))


class VariationTest(LoggedCase):
    def sent(self, count):
        """The last lines the engine was told, but INFO."""
        return [l for l in self.engineInput() if not l.startswith("INFO")][-count:]

    def test_a_move_along_another_line(self):
        game = self.play(self.play(self.newGame(), 7, 7), 8, 8)
        self.assertEqual(game["moves"], [[7, 7], [0, 0], [8, 8], [1, 0]])
        # Back to move 3 and another move there: the two after it are taken back.
        status, reply = self.post("/api/move", {"id": game["id"], "x": 9, "y": 9, "ply": 2,
                                                "line": [[7, 7], [0, 0]]})
        self.assertEqual(status, 200, reply)
        game = self.waitFor(game["id"], lambda g: len(g["moves"]) == 4)
        self.assertEqual(game["moves"], [[7, 7], [0, 0], [9, 9], [1, 0]])
        self.assertEqual(self.sent(3), ["TAKEBACK 1,0", "TAKEBACK 8,8", "TURN 9,9"])
        self.assertEqual(sorted(game["comments"]), ["2", "4"])
        # The person may play White's move too; then Black, the person, is to move.
        status, reply = self.post("/api/move", {"id": game["id"], "x": 5, "y": 5, "ply": 1,
                                                "line": [[7, 7]]})
        self.assertEqual(status, 200, reply)
        self.assertEqual((reply["game"]["moves"], reply["game"]["engine"]["status"]),
                         ([[7, 7], [5, 5]], "ready"))
        self.assertEqual(reply["game"]["comments"], {})
        # The engine never had White's 5,5: its next turn gets the whole board.
        game = self.play(reply["game"], 6, 6)
        self.assertEqual(game["moves"], [[7, 7], [5, 5], [6, 6], [0, 0]])
        self.assertEqual(self.sent(6), ["RESTART", "BOARD", "7,7,2", "5,5,1", "6,6,2", "DONE"])


class ConnectionTest(ServerCase):
    options = {"requestSeconds": 0.5}

    def connect(self):
        return socket.create_connection(("127.0.0.1", self.port), timeout=10)

    def test_deep_nesting_and_slow_clients(self):
        game = self.newGame()
        status, reply = self.post("/api/undo", "[" * 100000)
        self.assertEqual(status, 400, reply)
        self.assertIn("nested", reply["error"])
        # An idle connection and one that stops in its headers are closed.
        for sent in (b"", b"POST /api/undo HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % self.port):
            with self.connect() as client:
                client.sendall(sent)
                self.assertEqual(client.recv(4096), b"")
        # One that stops in its body gets 408, then is closed.
        with self.connect() as client:
            client.sendall(b"POST /api/undo HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                           b"Content-Type: application/json\r\nContent-Length: 60\r\n\r\n"
                           b'{"id": "' % self.port)
            answer = b""
            while True:
                chunk = client.recv(4096)
                if not chunk:
                    break
                answer += chunk
            self.assertTrue(answer.startswith(b"HTTP/1.0 408 ") or
                            answer.startswith(b"HTTP/1.1 408 "), answer)
        # An event stream outlives the time-out and still carries the game's changes.
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        connection.request("GET", "/api/events?id=" + game["id"])
        events = connection.getresponse()
        seen = b""
        while b"data: " not in seen:
            seen += events.read1(65536)
        time.sleep(1.0)  # twice the time-out
        self.play(game, 7, 7)
        while b"[7, 7], [0, 0]" not in seen:
            chunk = events.read1(65536)
            self.assertTrue(chunk, seen[-300:])
            seen += chunk
        connection.close()


class AnalysisHangTest(ServerCase):
    engine = fakeEngine("--sleep-at", "1", "--sleep", "30", "--moves", "0,0")

    def test_an_analysis_engine_past_its_limit_is_stopped(self):
        game = self.newGame()
        status, reply = self.post("/api/analyse", {"id": game["id"], "moves": [[7, 7]],
                                                   "ms": 100})
        self.assertEqual(status, 504, reply)
        self.assertIn("no move within", reply["error"])
        state = self.state(game["id"])
        self.assertEqual((state["analysis"]["status"], state["analysis"]["best"]), ("failed", None))
        self.assertEqual(len(self.board.slots.held), 0)


class RuleTest(LoggedCase):
    def test_renju_refuses_black_forbidden_points_and_keeps_its_rule(self):
        status, reply = self.post("/api/load", {"sgf": RENJU_SGF, "colour": "black",
                                                "turnMs": 500})
        self.assertEqual(status, 200, reply)
        game = reply["game"]
        self.assertEqual((game["rule"], game["forbidden"]), (4, [[7, 7, "double three"]]))
        move = {"id": game["id"], "x": 7, "y": 7, "ply": 8}
        self.assertEqual(self.post("/api/move", move),
                         (409, {"error": "H8 is forbidden for black: double three"}))
        game = self.play(game, 9, 9)
        self.assertEqual(game["moves"][-1], [1, 0])  # the engine's move: 0,0 is taken
        self.assertIn("INFO rule 4", self.engineInput())
        self.assertIn([7, 7, "double three"], game["forbidden"])
        status, sgf = self.request("GET", "/api/sgf?id=" + game["id"])
        self.assertIn("RU[renju]", sgf)
        # Loaded again with another rule chosen, the file's rule wins.
        status, reply = self.post("/api/load", {"sgf": sgf, "colour": "black", "turnMs": 500,
                                                "rule": 0})
        self.assertEqual((status, reply["game"]["rule"]), (200, 4), reply)
        self.assertEqual(reply["game"]["moves"], game["moves"])

    def test_a_six_in_standard_is_no_win(self):
        # Black holds 2,7-4,7 and 6,7-7,7; White 0,0-3,0 and 14,14. The person's 5,7 makes six.
        sgf = ("(;GM[4]SZ[15]RU[standard];B[ch];W[aa];B[dh];W[ba];B[eh];W[ca];B[gh];W[da];"
               "B[hh];W[oo])")
        status, reply = self.post("/api/load", {"sgf": sgf, "colour": "black", "turnMs": 500})
        self.assertEqual((status, reply["game"]["rule"]), (200, 1), reply)
        game = self.play(reply["game"], 5, 7)
        # The game went on, and the engine's 4,0 is White's exact five.
        self.assertEqual(game["moves"][-2:], [[5, 7], [4, 0]])
        self.assertEqual((game["result"]["winner"], game["result"]["five"]),
                         (2, [[x, 0] for x in range(5)]))
        self.assertEqual(game["forbidden"], [])
        self.assertIn("INFO rule 1", self.engineInput())

    def test_new_game_sends_its_rule(self):
        game = self.play(self.newGame(rule=4), 7, 7)
        self.assertEqual(game["rule"], 4)
        lines = self.engineInput()
        self.assertLess(lines.index("INFO rule 4"), lines.index("TURN 7,7"))


class EngineForbiddenTest(ServerCase):
    # As Black the engine makes the twos 6,7 7,7 and 8,5 8,6, then plays 8,7: a double three.
    engine = fakeEngine("--pick-free", "--moves", "6,7 7,7 8,5 8,6 8,7")

    def test_an_engine_playing_a_forbidden_point_loses(self):
        game = self.newGame(colour="white", rule=4)
        game = self.waitFor(game["id"], lambda g: len(g["moves"]) == 1)
        for y in (0, 2, 4, 6):
            game = self.play(game, 0, y)
        result = game["result"]
        self.assertEqual((result["winner"], result["reason"], result["forbidden"], result["at"]),
                         (2, "forbidden point", "double three", [8, 7]))
        self.assertEqual(len(game["moves"]), 8)  # the forbidden stone is not placed
        self.assertEqual(readSgf(self.request("GET", "/api/sgf?id=" + game["id"])[1])["result"],
                         "W+F")


class CrashTest(ServerCase):
    engine = fakeEngine("--pick-free", "--crash-at", "2", "--moves", "0,0 1,0 2,0")

    def test_crash_is_reported_and_restart_goes_on_from_the_position(self):
        game = self.play(self.newGame(), 7, 7)
        game = self.play(game, 8, 8)
        self.assertEqual(game["engine"]["status"], "failed")
        self.assertIn("crashed", game["engine"]["error"])
        self.assertIn("exit status 3", game["engine"]["error"])
        self.assertEqual(game["moves"], [[7, 7], [0, 0], [8, 8]])
        status, reply = self.post("/api/restart", {"id": game["id"]})
        self.assertEqual(status, 200, reply)
        game = self.waitFor(game["id"], lambda g: len(g["moves"]) == 4)
        self.assertEqual(game["moves"][-1], [1, 0])
        self.assertEqual((game["engine"]["status"], game["engine"]["error"]), ("ready", None))


class HangAndIllegalTest(ServerCase):
    engine = fakeEngine("--sleep-at", "1", "--sleep", "30", "--moves", "0,0")

    def test_an_engine_past_its_limit_is_stopped(self):
        game = self.play(self.newGame(turnMs=100), 7, 7)
        self.assertEqual(game["engine"]["status"], "failed")
        self.assertIn("no move within", game["engine"]["error"])
        self.assertEqual(game["moves"], [[7, 7]])


class SlowFirstMoveTest(ServerCase):
    engine = fakeEngine("--pick-free", "--first-move-sleep", "1.5", "--moves", "0,0 1,0")

    def test_a_first_move_that_allocates_is_waited_for(self):
        game = self.play(self.newGame(turnMs=100), 7, 7)  # 1.5 s against 0.1 s + 10% + 1 s
        self.assertEqual((game["engine"]["status"], game["moves"]), ("ready", [[7, 7], [0, 0]]))


class IllegalMoveTest(ServerCase):
    engine = fakeEngine("--moves", "7,7")

    def test_an_illegal_move_is_refused(self):
        game = self.play(self.newGame(), 7, 7)
        self.assertEqual(game["engine"]["status"], "failed")
        self.assertIn("occupied", game["engine"]["error"])
        self.assertEqual(game["moves"], [[7, 7]])


class CapTest(ServerCase):
    options = {"maxGames": 2}

    def test_engines_are_capped_not_games(self):
        first, second = (self.waitFor(self.newGame(colour="white")["id"],
                                      lambda g: len(g["moves"]) == 1) for _ in range(2))
        # A new browser at the cap gets its game; what needs an engine says the server is full.
        third = self.newGame(colour="white")
        third = self.waitFor(third["id"], lambda g: g["engine"]["status"] == "failed")
        self.assertIn("server is full", third["engine"]["error"])
        status, reply = self.post("/api/analyse", {"id": first["id"], "moves": [[7, 7]],
                                                   "ms": 100})
        self.assertEqual(status, 503, reply)
        self.assertIn("server is full", reply["error"])
        # Closing a game frees its engine's slot at once, and its event stream hears of it.
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        connection.request("GET", "/api/events?id=" + second["id"])
        events = connection.getresponse()
        self.assertEqual(self.post("/api/close", {"id": second["id"]}), (200, {"closed": True}))
        seen = b""
        while b"event: gone" not in seen:
            chunk = events.read1(4096)
            self.assertTrue(chunk, seen)
            seen += chunk
        connection.close()
        self.assertEqual(self.request("GET", "/api/game?id=" + second["id"])[0], 404)
        self.assertEqual(self.post("/api/restart", {"id": third["id"]})[0], 200)
        third = self.waitFor(third["id"], lambda g: len(g["moves"]) == 1)
        self.assertEqual(third["engine"]["status"], "ready")

    def test_games_without_engines_are_kept_up_to_a_number(self):
        games = [self.newGame() for _ in range(8)]  # the number kept: 4 per slot
        self.newGame()
        self.assertEqual(self.request("GET", "/api/game?id=" + games[0]["id"])[0], 404)
        for game in games[1:]:
            self.state(game["id"])


class AnalysisSlotTest(ServerCase):
    def analyse(self, game):
        status, reply = self.post("/api/analyse", {"id": game["id"], "moves": [[7, 7]],
                                                   "ms": 100})
        self.assertEqual((status, reply["analysis"]["move"]), (200, [0, 0]), reply)

    def test_the_analysis_engine_ends_with_its_game(self):
        game = self.newGame()
        self.analyse(game)
        self.assertEqual(self.board.slots.count(), 1)
        replacement = self.newGame(replace=game["id"])
        self.assertEqual(self.board.slots.count(), 0)
        self.analyse(replacement)
        self.assertEqual(self.post("/api/close", {"id": replacement["id"]})[0], 200)
        self.assertEqual(self.board.slots.count(), 0)


class IdleTest(ServerCase):
    options = {"maxGames": 1, "idleSeconds": 0.3}

    def test_idle_engines_end_and_free_their_slot(self):
        first = self.play(self.newGame(), 7, 7)
        # Left alone, the first game's engine ends, and another game may have the one slot.
        self.waitFor(first["id"], lambda g: g["engine"]["status"] == "stopped")
        other = self.newGame(colour="white")
        self.waitFor(other["id"], lambda g: len(g["moves"]) == 1)
        # The first game's next move starts an engine on its position once that one is idle.
        self.waitFor(other["id"], lambda g: g["engine"]["status"] == "stopped")
        game = self.play(self.state(first["id"]), 8, 8)
        self.assertEqual(len(game["moves"]), 4)
        self.assertEqual(game["engine"]["status"], "ready")
        # The analysis engine is ended alike.
        self.waitFor(first["id"], lambda g: g["engine"]["status"] == "stopped")
        status, reply = self.post("/api/analyse", {"id": first["id"], "moves": [], "ms": 100})
        self.assertEqual(status, 200, reply)
        game = self.waitFor(first["id"], lambda g: g["analysis"]["status"] == "stopped")
        self.assertEqual(self.board.slots.count(), 0)


class CandidatesTest(ServerCase):
    """A multi-line analysis: the N best moves with their values and lines, the game's reply the
    first; an engine that knows no INFO multipv gives its one move as the one candidate."""
    engine = fakeEngine("--pick-free", "--moves", "0,0 1,0 2,0 3,0 4,0", "--multipv")

    def test_candidates_with_their_lines(self):
        game = self.newGame()
        for lines, ranks in ((3, [1, 2, 3]), (1, [1])):
            with self.subTest(lines=lines):
                status, reply = self.post("/api/analyse", {"id": game["id"], "moves": [[7, 7]],
                                                           "ms": 200, "lines": lines})
                self.assertEqual(status, 200, reply)
                answer = reply["analysis"]
                candidates = answer["candidates"]
                self.assertEqual([c["rank"] for c in candidates], ranks)
                self.assertEqual(candidates[0]["move"], answer["move"])
                self.assertEqual([c["move"] for c in candidates], [[0, 0], [1, 0], [2, 0]][:lines])
                for candidate in candidates:
                    self.assertEqual((candidate["colour"], candidate["pv"][0]),
                                     (2, candidate["move"]))
                    self.assertNotIn([7, 7], candidate["pv"])
        # The candidates never reach the engine panel's lines.
        self.assertNotIn("multipv", [l["kind"] for l in self.state(game["id"])["lines"]])
        status, reply = self.post("/api/analyse", {"id": game["id"], "moves": [], "ms": 200,
                                                   "lines": 9})
        self.assertEqual(status, 400, reply)


class LeftPageTest(ServerCase):
    """A game no page shows any more frees its engine within seconds, not after the idle
    limit: when its page says it leaves, or when its event stream is seen closed."""
    options = {"maxGames": 1}

    def openStream(self, gameId):
        stream = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        stream.sendall(b"GET /api/events?id=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % (
            gameId.encode(), self.port))
        stream.recv(100)
        return stream

    def test_the_engine_of_a_page_gone_is_freed(self):
        for how in ("leave", "stream closed"):
            with self.subTest(how):
                game = self.play(self.newGame(), 7, 7)
                stream = self.openStream(game["id"])
                self.waitFor(game["id"], lambda g: self.board.find(g["id"]).watchers == 1)
                held = self.board.find(game["id"])
                if how == "leave":
                    self.assertEqual(self.post("/api/leave", {"id": game["id"]})[0], 200)
                else:
                    stream.shutdown(socket.SHUT_RDWR)
                stream.close()

                def stopped(state):
                    with held.changed:
                        held.touch()  # a change to write: a closed stream's write fails
                    return state["engine"]["status"] == "stopped"

                self.waitFor(game["id"], stopped)
                self.assertEqual(self.board.slots.count(), 0)
                # Another game has the one slot; the first game's next move starts an engine.
                other = self.newGame(colour="white")
                self.waitFor(other["id"], lambda g: len(g["moves"]) == 1)
                self.post("/api/close", {"id": other["id"]})
                self.assertEqual(len(self.play(self.state(game["id"]), 8, 8)["moves"]), 4)
                self.post("/api/close", {"id": game["id"]})

    def test_many_connections_wait_and_a_closed_one_is_no_error(self):
        sockets = [socket.create_connection(("127.0.0.1", self.port)) for _ in range(60)]
        status, _ = self.request("GET", "/")
        self.assertEqual(status, 200)
        for one in sockets:
            one.close()
        errors = io.StringIO()
        for error in (BrokenPipeError(), ConnectionResetError()):
            with contextlib.redirect_stderr(errors):
                try:
                    raise error
                except OSError:
                    self.server.handle_error(None, ("127.0.0.1", 1))
        self.assertEqual(errors.getvalue(), "")

if __name__ == "__main__":
    unittest.main()

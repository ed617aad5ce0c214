# The shared manager modules without processes: judging by each rule, renju's forbidden points
# from the table in tests/positions/forbidden.txt, SGF round trips and the time a move may take.
import json
import os
import sys
import tempfile
import unittest

from tools.manager.constants import UNLIMITED_TIME_LEFT
from tools.manager.engine import Engine
from tools.manager.rules import (FREESTYLE, RENJU, STANDARD, fiveThrough, forbiddenPoints,
                                 judgeMove, winningLine)
from tools.manager.session import Session, TimeControl
from tools.manager.sgf import SgfError, readSgf, writeSgf

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "..", "..", "tests", "positions", "sgf-cases.json")) as cases:
    SGF_CASES = json.load(cases)


def boardWith(size, stones):
    board = [[0] * size for _ in range(size)]
    for x, y, colour in stones:
        board[x][y] = colour
    return board


class RulesTest(unittest.TestCase):
    def test_lines_through_the_last_stone(self):
        # name, stones (x, y, colour), the last stone, cells of the five or None
        cases = [
            ("four is not five", [(i, 3, 1) for i in range(4)], (3, 3), None),
            ("five across", [(i, 3, 1) for i in range(5)], (2, 3), 5),
            ("overline of six", [(3, i, 2) for i in range(6)], (3, 5), 6),
            ("diagonal at the edge", [(i, i, 1) for i in range(5)], (4, 4), 5),
            ("anti-diagonal", [(4 - i, i, 1) for i in range(5)], (0, 4), 5),
            ("broken by the other colour",
             [(i, 0, 1) for i in (0, 1, 3, 4, 5)] + [(2, 0, 2)], (5, 0), None),
        ]
        for name, stones, last, length in cases:
            with self.subTest(name):
                cells = fiveThrough(boardWith(7, stones), 7, *last)
                self.assertEqual(len(cells), length or 0)

    def test_which_lines_win_under_each_rule(self):
        five, six = [(i, 3) for i in range(5)], [(i, 3) for i in range(6)]
        # stones, colour, cells of the winning line under freestyle, standard, renju
        cases = [
            (five, 1, (5, 5, 5)),
            (five, 2, (5, 5, 5)),
            (six, 1, (6, 0, 0)),
            (six, 2, (6, 0, 6)),
        ]
        for stones, colour, lengths in cases:
            board = boardWith(7, [(x, y, colour) for x, y in stones])
            for rule, length in zip((FREESTYLE, STANDARD, RENJU), lengths):
                with self.subTest(len(stones), colour=colour, rule=rule):
                    self.assertEqual(len(winningLine(board, 7, 2, 3, rule)), length)

    def test_forbidden_point_table(self):
        verdicts = {"": "legal", "five": "five", "overline": "overline",
                    "double four": "double-four", "double three": "double-three"}
        cases = readForbiddenTable(os.path.join(HERE, "..", "..", "tests", "positions",
                                                "forbidden.txt"))
        self.assertGreater(len(cases), 10)
        for number, size, board, colour, (x, y), expected in cases:
            with self.subTest(line=number):
                before = [column[:] for column in board]
                got = verdicts[judgeMove(board, size, x, y, colour, RENJU)]
                self.assertEqual(got, expected)
                self.assertEqual(board, before)  # the judge borrows the board, never keeps it

    def test_forbidden_points_of_a_board(self):
        # Black's twos 5,7 6,7 and 7,5 7,6 meet only at 7,7; every other point makes one three
        # at most. Once White takes 7,7 nothing is forbidden.
        board = boardWith(15, [(5, 7, 1), (6, 7, 1), (7, 5, 1), (7, 6, 1)])
        self.assertEqual(forbiddenPoints(board, 15), [(7, 7, "double three")])
        board[7][7] = 2
        self.assertEqual(forbiddenPoints(board, 15), [])


def readForbiddenTable(path):
    """The cases of the table: (line number, size, board, colour to play, point, verdict)."""
    cases = []
    with open(path) as lines:
        for number, line in enumerate(lines, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            at = next(i for i, word in enumerate(words) if word in ("@", "@w"))
            size = int(words[0])
            board = [[0] * size for _ in range(size)]
            for stone in words[1:at]:
                x, y, colour = stone.split(",")
                board[int(x)][int(y)] = {"b": 1, "w": 2}[colour]
            point = tuple(int(v) for v in words[at + 1].split(","))
            colour = 1 if words[at] == "@" else 2
            cases.append((number, size, board, colour, point, words[at + 2]))
    return cases


class SgfTest(unittest.TestCase):
    def test_round_trip_keeps_moves_names_and_result(self):
        moves = [(7, 7), (0, 19), (19, 0), (8, 8)]
        text = writeSgf(20, moves, "Lumo 7", "a]b\\c", "W+F", ["12 ms", "", "3 ms", ""])
        self.assertIn("GM[4]", text)
        game = readSgf(text)
        self.assertEqual((game["size"], game["moves"]), (20, moves))
        self.assertEqual((game["black"], game["white"], game["result"]), ("Lumo 7", "a]b\\c", "W+F"))
        self.assertIsNone(game["rule"])

    def test_the_cases_both_readers_share(self):
        for case in SGF_CASES["read"]:
            with self.subTest(case["sgf"]):
                game = readSgf(case["sgf"])
                game["moves"] = [list(m) for m in game["moves"]]
                self.assertEqual({k: game[k] for k in case["want"]}, case["want"])
        for case in SGF_CASES["refuse"]:
            with self.subTest(case["sgf"]):
                with self.assertRaisesRegex(SgfError, case["reason"]):
                    readSgf(case["sgf"])

    def test_comments_of_the_main_line_are_read_and_written_back(self):
        # Escaped ] and \, a soft line break (removed), a kept line break, comments in the
        # variations left out and a root comment that belongs to no move.
        text = ("(;GM[4]SZ[15]C[the game];B[hh]C[820 ms; value +35]\n"
                "(;W[ii]C[a \\] b \\\\ c\\\nd\ne](;B[jj])(;B[kk]C[not this]))"
                "(;W[ij]C[nor this]))")
        game = readSgf(text)
        self.assertEqual(game["moves"], [(7, 7), (8, 8), (9, 9)])
        self.assertEqual(game["comments"], ["820 ms; value +35", "a ] b \\ cd\ne", ""])
        again = readSgf(writeSgf(15, game["moves"], comments=game["comments"]))
        self.assertEqual((again["moves"], again["comments"]), (game["moves"], game["comments"]))


class TimeControlTest(unittest.TestCase):
    def test_limits_and_allowances(self):
        # name, TimeControl(turn, match, tolerance %, slack, first move), ms of the moves spent
        # before, then the limit, the time left sent and the time allowed for the next move
        cases = [
            ("no match clock, first move", (1000, 0, 10, 100, 3000), [], 1000,
             UNLIMITED_TIME_LEFT, 4200),
            ("no match clock, later move", (1000, 0, 10, 100, 3000), [1800], 1000,
             UNLIMITED_TIME_LEFT, 1200),
            ("time left below the turn", (1000, 5000, 10, 100, 0), [4000, 500], 500, 500, 650),
            ("time left used up", (1000, 5000, 10, 100, 0), [6000], 0, 0, 100),
            ("strict", (300, 60000, 0, 0, 0), [], 300, 60000, 300),
        ]
        for name, settings, spent, limit, timeLeft, allowed in cases:
            with self.subTest(name):
                clock = TimeControl(*settings)
                for ms in spent:
                    clock.spend(ms)
                self.assertEqual((clock.limitMs(), clock.timeLeftToSend()), (limit, timeLeft))
                self.assertAlmostEqual(clock.allowedMs(), allowed)
        self.assertEqual(TimeControl(1000, 0, 10, 100, 3000).allowanceText(),
                         "10% + 100 ms + 3000 ms on the first move")
        self.assertEqual(TimeControl(1000).allowanceText(), "none")


class SessionTest(unittest.TestCase):
    def test_each_request_sends_what_the_engine_lacks(self):
        fake = os.path.join(HERE, "fake_engine.py")
        with tempfile.NamedTemporaryFile("r", suffix=".log") as log:
            session = Session(Engine(1, [sys.executable, fake, "--pick-free", "--log", log.name,
                                         "--moves", "7,7 8,8 9,9 6,6"]))

            def ask(stones, colour):
                """The lines sent since the last request but INFO, and the move, as a stone."""
                start, problem = session.askMove(stones, colour, TimeControl(1000))
                self.assertIsNone(problem)
                x, y = (int(v) for v in session.waitForMove(start + 5)[1].split(","))
                log.seek(0)
                lines = log.read().splitlines()
                sent = [line for line in lines[ask.seen:] if not line.startswith("INFO")]
                ask.seen = len(lines)
                return sent, (x, y, colour)

            session.start()
            ask.seen = 0
            try:
                self.assertIsNone(session.newGame(15))
                self.assertEqual(ask([], 1), (["ABOUT", "START 15", "BEGIN"], (7, 7, 1)))
                self.assertEqual(ask([(7, 7, 1), (0, 0, 2)], 1)[0], ["TURN 0,0"])
                # Another game's history: the engine plays white and gets it all after RESTART.
                history = [(5, 5, 1), (9, 9, 2), (3, 3, 1)]
                sent, move = ask(history, 2)
                self.assertEqual(sent, ["RESTART", "BOARD", "5,5,2", "9,9,1", "3,3,2", "DONE"])
                self.assertEqual((move, session.told), ((7, 7, 2), 4))
                # Its move and the stone before taken back, the next request is a TURN again.
                self.assertTrue(session.takeBack(7, 7) and session.takeBack(3, 3))
                sent, move = ask(history[:2] + [(4, 4, 1)], 2)
                self.assertEqual(sent, ["TAKEBACK 7,7", "TAKEBACK 3,3", "TURN 4,4"])
                self.assertEqual(session.told, 4)
                # As many stones plus one, but another position: the whole board, not a TURN.
                other = [(5, 5, 1), (9, 9, 2), (4, 4, 1), (1, 1, 2), (2, 2, 1)]
                sent, move = ask(other, 2)
                self.assertEqual(sent[:2], ["RESTART", "BOARD"])
            finally:
                session.stop(gracefully=True)


if __name__ == "__main__":
    unittest.main()

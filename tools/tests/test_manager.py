# The shared manager modules without processes: five-in-a-row judging, SGF round trips and the
# time a move may take.
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from manager.constants import UNLIMITED_TIME_LEFT  # noqa: E402
from manager.rules import fiveThrough  # noqa: E402
from manager.session import TimeControl  # noqa: E402
from manager.sgf import SgfError, readSgf, writeSgf  # noqa: E402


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


class SgfTest(unittest.TestCase):
    def test_round_trip_keeps_moves_names_and_result(self):
        moves = [(7, 7), (0, 19), (19, 0), (8, 8)]
        text = writeSgf(20, moves, "Lumo 7", "a]b\\c", "W+F", ["12 ms", "", "3 ms", ""])
        self.assertIn("GM[4]", text)
        game = readSgf(text)
        self.assertEqual((game["size"], game["moves"]), (20, moves))
        self.assertEqual((game["black"], game["white"], game["result"]), ("Lumo 7", "a]b\\c", "W+F"))

    def test_main_line_and_setup_stones(self):
        self.assertEqual(readSgf("(;GM[4](;B[aa];W[bb](;B[cc])(;B[ee]))(;B[dd]))")["moves"],
                         [(0, 0), (1, 1), (2, 2)])
        self.assertEqual(readSgf("(;GM[4]SZ[15]AB[hh][ii]AW[hi];W[jj])")["moves"],
                         [(7, 7), (7, 8), (8, 8), (9, 9)])

    def test_bad_files_are_refused_with_a_reason(self):
        cases = [("", "not an SGF"), ("(;GM[1])", "not a Gomoku"), ("(;SZ[30])", "outside"),
                 ("(;B[aa];B[bb])", "turn"), ("(;B[zz])", "not a point"),
                 ("(;B[aa];W[aa])", "occupied"), ("(;B[aa]", "unbalanced"),
                 ("(;SZ[x])", "size")]
        for text, reason in cases:
            with self.subTest(text):
                with self.assertRaisesRegex(SgfError, reason):
                    readSgf(text)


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


if __name__ == "__main__":
    unittest.main()

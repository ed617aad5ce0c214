# The match rules and statistics without processes: pairing, judging, pair scores, SGF of a
# record, and Elo, margin, likelihood of superiority and SPRT against values worked out by hand.
import math
import unittest

from tools.manager.match import gameSetup, judgePlaced, moveFaultText, pairPoints, recordToSgf
from tools.manager.rules import (BLACK, FORBIDDEN, FREESTYLE, OCCUPIED, OFF_BOARD, RENJU, WHITE,
                                 Fault, moveFault)
from tools.manager.sgf import readSgf
from tools.manager.stats import (Sprt, eloFromScore, estimateElo, parseSprt, pentanomial,
                                 sprtBounds, sprtLlr)


def record(game, winner, black=1, result=None, forfeit=False, reason="five", moves=()):
    return {"game": game, "winner": winner, "black": black, "white": 3 - black,
            "result": result or {None: "draw", black: "black", 3 - black: "white"}[winner],
            "forfeit": forfeit, "reason": reason, "size": 15, "opening": [[7, 7]],
            "moves": list(moves)}


class PairingTest(unittest.TestCase):
    def test_pairs_share_size_and_opening_with_colours_swapped(self):
        sizes, openings = [15, 20], ["A", "B"]
        setups = [gameSetup(n, sizes, openings) for n in range(10)]
        self.assertEqual(setups[:8], [
            (15, "A", False), (15, "A", True), (20, "A", False), (20, "A", True),
            (15, "B", False), (15, "B", True), (20, "B", False), (20, "B", True)])
        self.assertEqual(setups[8:], setups[:2])  # then round again

    def test_pair_points_count_complete_pairs_only(self):
        records = [record(1, 1), record(2, 2, black=2), record(3, None), record(4, 1, black=2),
                   record(6, 2), record(7, 1, forfeit=True)]
        # Pairs (1, 2): 1 + 0; (3, 4): 0.5 + 1; 5 is missing, so 6 has no partner; 7 neither.
        self.assertEqual(pairPoints(records), [1.0, 1.5])
        self.assertEqual(pairPoints(records, index=2), [1.0, 0.5])
        self.assertEqual(pentanomial([0, 0.5, 1, 1, 1.5, 2, 2, 2]), [1, 1, 2, 1, 3])


class JudgingTest(unittest.TestCase):
    def test_moves(self):
        size = 6
        board = [[0] * size for _ in range(size)]
        for y in range(4):
            board[0][y] = 1
        board[5][5] = 2
        self.assertIsNone(moveFaultText(board, size, 1, 1, BLACK, FREESTYLE))
        self.assertEqual(moveFault(board, size, 5, 5, BLACK, FREESTYLE), Fault(OCCUPIED, (5, 5)))
        self.assertEqual(moveFaultText(board, size, 5, 5, WHITE, FREESTYLE),
                         "illegal move: 5,5 on an occupied cell")
        for x, y in ((-1, 0), (6, 0), (0, 6)):
            self.assertEqual(moveFault(board, size, x, y, WHITE, RENJU), Fault(OFF_BOARD, (x, y)))
            self.assertEqual(moveFaultText(board, size, x, y, BLACK, FREESTYLE),
                             "illegal move: %d,%d off the board" % (x, y))
        board[0][4] = 1
        self.assertEqual(judgePlaced(board, size, 6, 0, 4), "five")
        board[3][3] = 2
        self.assertIsNone(judgePlaced(board, size, 7, 3, 3))
        self.assertEqual(judgePlaced(board, size, 36, 3, 3), "full board")

    def test_forbidden_point_is_a_fault_for_black_in_renju_only(self):
        # Black's twos 1,3 2,3 and 3,1 3,2 meet at 3,3: two open threes.
        size = 9
        board = [[0] * size for _ in range(size)]
        for x, y in ((1, 3), (2, 3), (3, 1), (3, 2)):
            board[x][y] = BLACK
        self.assertEqual(moveFault(board, size, 3, 3, BLACK, RENJU),
                         Fault(FORBIDDEN, (3, 3), "double three"))
        self.assertEqual(moveFaultText(board, size, 3, 3, BLACK, RENJU),
                         "forbidden point: double three at 3,3")
        self.assertIsNone(moveFault(board, size, 3, 3, WHITE, RENJU))
        self.assertIsNone(moveFault(board, size, 3, 3, BLACK, FREESTYLE))
        self.assertEqual(board[3][3], 0)


class SgfOfRecordTest(unittest.TestCase):
    def test_round_trip_with_times_and_results(self):
        moves = [{"move": "7,8", "by": 2, "ms": 120, "limit": 1000},
                 {"move": "8,8", "by": 1, "ms": 95, "limit": 900}]
        cases = [
            (record(1, 1, moves=moves), "B+"),
            (record(2, 2, black=2, result="black", moves=moves), "B+"),
            (record(3, None, reason="full board", moves=moves), "0"),
            (record(4, 2, forfeit=True, reason="time overrun: move after 99 ms", moves=moves),
             "W+T"),
            (record(5, 1, forfeit=True, reason="illegal move: 7,7 on an occupied cell",
                    moves=moves + [{"move": "7,7", "by": 2, "ms": 1, "limit": 800}]), "B+F"),
        ]
        for game, result in cases:
            with self.subTest(game=game["game"]):
                text = recordToSgf(game, {1: "Lumo 7.0", 2: "Other [x]"})
                self.assertIn("GM[4]", text)
                read = readSgf(text)
                self.assertEqual(read["size"], 15)
                # The illegal move is not drawn: the result tells it.
                self.assertEqual(read["moves"], [(7, 7), (7, 8), (8, 8)])
                names = {1: "Lumo 7.0", 2: "Other [x]"}
                self.assertEqual((read["black"], read["white"]),
                                 (names[game["black"]], names[game["white"]]))
                self.assertEqual(read["result"], result)
                self.assertIn("C[120 ms of 1000]", text)


class EloTest(unittest.TestCase):
    def test_known_estimates(self):
        # LL, LD, DD/WL, WD, WW = 1, 1, 2, 3, 3 over 10 pairs: mean (0.25 + 1 + 2.25 + 3) / 10
        # = 0.65, variance 0.1025, error sqrt(0.1025 / 10) = 0.10124; Elo -400 log10(1/0.65 - 1)
        # = 107.54; 0.65 -+ 1.96 x 0.10124 = 0.4516 and 0.8484 are -33.75 and 299.2 Elo, half
        # their distance 166.5; LOS = Phi(0.15 / 0.10124) = Phi(1.4816) = 0.9308.
        estimate = estimateElo([1, 1, 2, 3, 3])
        self.assertAlmostEqual(estimate.elo, 107.54, places=2)
        self.assertAlmostEqual(estimate.margin, 166.48, places=1)
        self.assertAlmostEqual(estimate.los, 0.9308, places=4)
        self.assertEqual(estimate.pairs, 10)
        # The mirror table: the same numbers seen from the other engine.
        mirror = estimateElo([3, 3, 2, 1, 1])
        self.assertAlmostEqual(mirror.elo, -107.54, places=2)
        self.assertAlmostEqual(mirror.margin, 166.48, places=1)
        self.assertAlmostEqual(mirror.los, 1 - 0.9308, places=4)

    def test_edges(self):
        self.assertAlmostEqual(eloFromScore(0.75), 190.85, places=2)
        even = estimateElo([2, 0, 6, 0, 2])  # symmetric: no difference, either way alike
        self.assertEqual((even.elo, even.los), (0.0, 0.5))
        self.assertEqual(estimateElo([0, 0, 0, 0, 0]).pairs, 0)
        won = estimateElo([0, 0, 0, 0, 3])  # every pair won: no finite Elo, no spread
        self.assertEqual((won.elo, won.margin, won.los), (math.inf, math.inf, 1.0))
        self.assertIn("n/a", estimateElo([0] * 5).text())
        # No "+- inf": the reason there is no margin, or the interval the pairs allow.
        for counts, text in (
                ([0, 0, 4, 0, 0], "Elo +0.0, no margin yet (no pair lost or won yet, every one "
                 "split), LOS 50.0%, 4 pairs"),
                ([0, 0, 0, 0, 3], "Elo +inf, no margin yet (every pair won), LOS 100.0%, 3 pairs"),
                ([0, 0, 1, 0, 3], "Elo +338.0, 95% interval +117.4 to +inf, LOS 100.0%"),
                ([1, 1, 2, 3, 3], "Elo +107.5 +- 166.5, LOS 93.1%, 10 pairs")):
            self.assertTrue(estimateElo(counts).text().startswith(text), estimateElo(counts).text())


class SprtTest(unittest.TestCase):
    def test_bounds_and_llr(self):
        lower, upper = sprtBounds(0.05, 0.05)
        self.assertAlmostEqual(lower, -2.944, places=3)
        self.assertAlmostEqual(upper, 2.944, places=3)
        lower, upper = sprtBounds(0.05, 0.10)
        self.assertAlmostEqual(lower, math.log(0.10 / 0.95))
        self.assertAlmostEqual(upper, math.log(0.90 / 0.05))
        # The table above against elo0 0, elo1 10: s0 = 0.5, s1 = 0.514387, LLR = 10 x 0.014387
        # x (1.3 - 1.014387) / (2 x 0.1025) = 0.2004.
        self.assertAlmostEqual(sprtLlr([1, 1, 2, 3, 3], 0, 10), 0.2004, places=4)

    def test_decisions(self):
        sprt = Sprt(0, 60)
        # LL 1, LD 2, DD/WL 4, WD 6, WW 7: mean 0.7, variance 0.085; s1 = 1 / (1 + 10^-0.15)
        # = 0.585507, LLR 20 x 0.085507 x (1.4 - 1.085507) / 0.17 = 3.164 past the upper bound;
        # the mirror table gives 20 x 0.085507 x (0.6 - 1.085507) / 0.17 = -4.884.
        self.assertAlmostEqual(sprt.llr([1, 2, 4, 6, 7]), 3.164, places=2)
        self.assertAlmostEqual(sprt.llr([7, 6, 4, 2, 1]), -4.884, places=2)
        cases = [
            ([1, 2, 4, 6, 7], "H1"),
            ([7, 6, 4, 2, 1], "H0"),
            ([1, 1, 2, 3, 3], None),
            ([0, 0, 2, 3, 15], "H1"),  # empty cells do not keep it from deciding
            ([0, 0, 0, 0, 40], None),  # one score only: no spread to judge by yet
            ([0, 0, 0, 0, 0], None),
        ]
        for counts, decision in cases:
            with self.subTest(counts=counts):
                self.assertEqual(sprt.decision(counts), decision)
        self.assertIn("H1 accepted", sprt.text([1, 2, 4, 6, 7]))

    def test_parsing(self):
        sprt = parseSprt("-5,5,0.1,0.2")
        self.assertEqual((sprt.elo0, sprt.elo1, sprt.alpha, sprt.beta), (-5, 5, 0.1, 0.2))
        for bad in ("5", "5,0", "0,5,0.1", "0,5,1.5,0.1", "a,b"):
            with self.subTest(bad), self.assertRaises(ValueError):
                parseSprt(bad)


if __name__ == "__main__":
    unittest.main()

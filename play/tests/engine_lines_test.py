# The real engine's information lines as the board reads them: every MESSAGE line of a turn on
# each benchmark position must be one the page knows, so a change of their format fails here
# instead of emptying the page's chart. The strong engine is run asking for a multi-line
# analysis, as the hint does (its candidates' lines must read too). From the repository root:
#   python3 -m play.tests.engine_lines_test --engine build/pbrain-lumo
#   python3 -m play.tests.engine_lines_test --engine build/pbrain-lumo-strong --multipv 3
import argparse
import sys
import unittest

from play.game import describeLine
from tools.manager.constants import ENGINE_VERSION, WIN_VALUE
from tools.manager.engine import EOF, Engine
from tools.manager.positions import readPositions
from tools.manager.session import Session, TimeControl

ENGINE = None  # the engine's command line, from --engine
MULTIPV = 1  # the candidates asked for, from --multipv
TURN_MS = 300
# The kinds describeLine gives the engine's own lines; "message" is what it cannot read.
KNOWN_KINDS = {"limit", "level", "summary", "win", "loss", "lose", "board", "multipv"}
# Kinds every run shows: each turn has a limit, levels and a summary.
REQUIRED_KINDS = {"limit", "level", "summary"}


class EngineLinesTest(unittest.TestCase):
    def test_every_message_line_is_one_the_board_reads(self):
        session = Session(Engine(1, ENGINE))
        session.start()
        try:
            self.assertIn(session.name, ("Lumo " + ENGINE_VERSION,
                                         "Lumo Strong " + ENGINE_VERSION))
            seen = set()
            for position in readPositions():
                with self.subTest(position["name"]):
                    shown = self.turnLines(session, position)
                    kinds = [s["kind"] for s in shown]
                    unread = [s["text"] for s in shown if s["kind"] not in KNOWN_KINDS]
                    self.assertEqual(unread, [])
                    self.assertEqual(kinds.count("summary"), 1, kinds)
                    # The chart and the page's words for a proven result rest on the value.
                    value = next(s["value"] for s in shown if s["kind"] == "summary")
                    if "win" in kinds:
                        self.assertEqual(value, WIN_VALUE)
                    if "loss" in kinds:
                        self.assertEqual(value, -WIN_VALUE)
                    seen.update(kinds)
            # The strong engine's sets themselves are the protocol test's: here, that they read.
            self.assertLessEqual(REQUIRED_KINDS | ({"multipv"} if MULTIPV > 1 else set()), seen)
        finally:
            session.stop(gracefully=True)

    def turnLines(self, session, position):
        """One turn of TURN_MS on the position: what the page shows for each MESSAGE line."""
        self.assertIsNone(session.newGame(position["size"]))
        clock = TimeControl(TURN_MS, slackMs=10000)
        session.configure(clock, extra=[("multipv", MULTIPV)] if MULTIPV > 1 else ())
        sent, problem = session.askMove(position["stones"], 1, clock)
        self.assertIsNone(problem)
        lines = []
        reply = session.waitForMove(sent + clock.allowedMs() / 1000.0, lines.append)
        self.assertTrue(reply and reply[1] is not EOF, "no move")
        messages = [line for line in lines if line.startswith("MESSAGE")]
        return [describeLine(line, position["size"]) for line in messages]


def main():
    global ENGINE, MULTIPV
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", required=True, help="engine command line")
    parser.add_argument("--multipv", type=int, default=1,
                        help="candidates to ask for (INFO multipv), 1 for none")
    args, rest = parser.parse_known_args()
    ENGINE, MULTIPV = args.engine, args.multipv
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()

# The real engine's information lines as the board reads them: every MESSAGE line of a turn on
# each benchmark position must be one the page knows, so a change of their format fails here
# instead of emptying the page's chart. From the repository root:
#   python3 -m play.tests.engine_lines_test --engine build/pbrain-lumo
import argparse
import sys
import unittest

from play.game import describeLine
from tools.manager.constants import ENGINE_VERSION, WIN_VALUE
from tools.manager.engine import EOF, Engine
from tools.manager.positions import readPositions
from tools.manager.session import Session, TimeControl

ENGINE = None  # the engine's command line, from --engine
TURN_MS = 300
# The kinds describeLine gives the engine's own lines; "message" is what it cannot read.
KNOWN_KINDS = {"limit", "level", "summary", "win", "loss", "lose", "board"}
# Kinds every run shows: each turn has a limit, levels and a summary.
REQUIRED_KINDS = {"limit", "level", "summary"}


class EngineLinesTest(unittest.TestCase):
    def test_every_message_line_is_one_the_board_reads(self):
        session = Session(Engine(1, ENGINE))
        session.start()
        try:
            self.assertEqual(session.name, "Lumo " + ENGINE_VERSION)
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
            self.assertLessEqual(REQUIRED_KINDS, seen)
        finally:
            session.stop(gracefully=True)

    def turnLines(self, session, position):
        """One turn of TURN_MS on the position: what the page shows for each MESSAGE line."""
        self.assertIsNone(session.newGame(position["size"]))
        clock = TimeControl(TURN_MS, slackMs=10000)
        session.configure(clock)
        sent, problem = session.askMove(position["stones"], 1, clock)
        self.assertIsNone(problem)
        lines = []
        reply = session.waitForMove(sent + clock.allowedMs() / 1000.0, lines.append)
        self.assertTrue(reply and reply[1] is not EOF, "no move")
        messages = [line for line in lines if line.startswith("MESSAGE")]
        return [describeLine(line, position["size"]) for line in messages]


def main():
    global ENGINE
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", required=True, help="engine command line")
    args, rest = parser.parse_known_args()
    ENGINE = args.engine
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()

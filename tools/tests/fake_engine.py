#!/usr/bin/env python3
# Scripted stand-in for an engine in the referee's tests: answers the manager protocol and plays
# a fixed list of moves (from the first again at each START, or the first of them still free),
# and can crash, sleep, take memory or log its input at a chosen move.
import argparse
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--moves", default="", help="moves to play, 'x,y' separated by blanks")
    parser.add_argument("--crash-at", type=int, default=0, help="exit with status 3 at this move")
    parser.add_argument("--sleep-at", type=int, default=0, help="sleep before this move")
    parser.add_argument("--sleep", type=float, default=0.0, help="seconds to sleep")
    parser.add_argument("--allocate-at", type=int, default=0,
                        help="take --allocate-mb MiB of memory before this move")
    parser.add_argument("--allocate-mb", type=int, default=0)
    parser.add_argument("--log", help="append every input line to this file")
    parser.add_argument("--pick-free", action="store_true",
                        help="play the first listed move that is free on the board it was told")
    args = parser.parse_args()
    moves = args.moves.split()
    played = 0
    taken = set()
    held = []  # memory taken on request, kept to the end
    log = open(args.log, "a") if args.log else None
    for line in sys.stdin:
        line = line.rstrip("\n")
        if log:
            log.write(line + "\n")
            log.flush()
        word = line.split(" ")[0].upper()
        if word == "ABOUT":
            print('name="Fake", version="1.0"', flush=True)
        elif word in ("START", "RESTART"):
            taken.clear()
            played = 0
            print("OK", flush=True)
        elif word == "TAKEBACK":
            taken.discard(line.split(" ", 1)[-1].strip())
            print("OK", flush=True)
        elif word == "END":
            return
        elif word == "BOARD":
            for stone in sys.stdin:
                if log:
                    log.write(stone)
                if stone.strip().upper() == "DONE":
                    break
                taken.add(stone.strip().rsplit(",", 1)[0])
            word = "TURN"
        if word == "TURN":
            taken.add(line.split(" ", 1)[-1].strip())
        if word in ("BEGIN", "TURN"):
            played += 1
            if played == args.crash_at:
                sys.exit(3)
            if played == args.sleep_at:
                time.sleep(args.sleep)
            if played == args.allocate_at:
                held.append(b"\x01" * (args.allocate_mb << 20))  # written: resident
            print("MESSAGE thinking", flush=True)
            if args.pick_free:
                move = next((m for m in moves if m not in taken), "ERROR out of moves")
            else:
                move = moves[played - 1] if played <= len(moves) else "ERROR out of moves"
            taken.add(move)
            print(move, flush=True)


if __name__ == "__main__":
    main()

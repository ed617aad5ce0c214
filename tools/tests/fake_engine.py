#!/usr/bin/env python3
# Scripted stand-in for an engine in the referee's tests: answers the manager protocol and plays
# a fixed list of moves (from the first again at each START, or the first of them still free),
# and can crash, sleep, take memory or log its input at a chosen move. As a peer engine would, it
# can take long over its first move of each game and hold more than the max_memory it was sent.
# With --multipv it answers INFO multipv N as a multi-line analysis does: before its move, one
# line for each of the first N free moves of its list, the first the move it plays. With --cores
# it caps INFO thread_num as a threaded engine does, and says so.
import argparse
import sys
import threading
import time


def residentBytes():
    with open("/proc/self/status") as status:
        return next(int(l.split()[1]) * 1024 for l in status if l.startswith("VmRSS:"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--moves", default="", help="moves to play, 'x,y' separated by blanks")
    parser.add_argument("--crash-at", type=int, default=0, help="exit with status 3 at this move")
    parser.add_argument("--sleep-at", type=int, default=0, help="sleep before this move")
    parser.add_argument("--sleep", type=float, default=0.0, help="seconds to sleep")
    parser.add_argument("--allocate-at", type=int, default=0,
                        help="take --allocate-mb MiB of memory before this move")
    parser.add_argument("--allocate-mb", type=int, default=0)
    parser.add_argument("--allocate-in-thread", action="store_true",
                        help="take that memory on a second thread, as a search thread would")
    parser.add_argument("--cores", type=int, default=0,
                        help="cap INFO thread_num at this many, with the capped MESSAGE line")
    parser.add_argument("--log", help="append every input line to this file")
    parser.add_argument("--pick-free", action="store_true",
                        help="play the first listed move that is free on the board it was told")
    parser.add_argument("--first-move-sleep", type=float, default=0.0,
                        help="seconds to sleep before its first move of each game")
    parser.add_argument("--memory-over", type=float, default=None, metavar="PERCENT",
                        help="from its first move on, hold this percent over the max_memory "
                        "it was sent (resident)")
    parser.add_argument("--value", type=int, default=None,
                        help="send a level line with this value (then 1 more each move)")
    parser.add_argument("--multipv", action="store_true",
                        help="answer INFO multipv N with N candidate lines before each move")
    args = parser.parse_args()
    moves = args.moves.split()
    played = 0
    taken = set()
    held = []  # memory taken on request, kept to the end
    maxMemory = 0
    lines = 1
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
        elif word == "INFO" and line.split()[1:2] == ["max_memory"]:
            maxMemory = int(line.split()[2])
        elif word == "INFO" and line.split()[1:2] == ["thread_num"] and args.cores:
            threads = int(line.split()[2])
            if threads > args.cores:
                print("MESSAGE thread_num %d capped at %d, the cores of this machine" % (
                    threads, args.cores), flush=True)
        elif word == "INFO" and line.split()[1:2] == ["multipv"] and args.multipv:
            lines = int(line.split()[2])
        elif word == "BOARD":
            for stone in sys.stdin:
                if log:
                    log.write(stone)
                    log.flush()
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
            if played == 1:
                time.sleep(args.first_move_sleep)
                if args.memory_over is not None:
                    target = maxMemory * (1 + args.memory_over / 100.0)
                    held.append(b"\x01" * max(0, int(target) - residentBytes()))
            if played == args.allocate_at:
                take = lambda: held.append(b"\x01" * (args.allocate_mb << 20))  # resident
                if args.allocate_in_thread:
                    searcher = threading.Thread(target=take)
                    searcher.start()
                    searcher.join()
                else:
                    take()
            print("MESSAGE thinking", flush=True)
            if args.pick_free:
                move = next((m for m in moves if m not in taken), "ERROR out of moves")
            else:
                move = moves[played - 1] if played <= len(moves) else "ERROR out of moves"
            if args.multipv and lines > 1:
                free = [m for m in moves if m not in taken][:lines]
                for rank, candidate in enumerate(free, 1):
                    other = next((m for m in moves if m not in taken and m != candidate), None)
                    print("MESSAGE multipv %d/%d level 2, value %d, (%s), pv %s" % (
                        rank, len(free), 400 - 300 * rank, candidate.replace(",", " ,"),
                        " ".join([candidate] + ([other] if other else []))), flush=True)
            taken.add(move)
            if args.value is not None:
                print("MESSAGE level 3, value %d, (%s), speed 1 k, cost 0 ms" % (
                    args.value + played - 1, move.replace(",", " ,")), flush=True)
                print("MESSAGE level 4, value %d, (%s), speed 1 k, cost 0 ms" % (
                    args.value + played, move.replace(",", " ,")), flush=True)
            print(move, flush=True)


if __name__ == "__main__":
    main()

# Figures the protocol and Lumo fix, named once for the referee, the board and the tools.

# Board sizes the engine and the tools accept, both inclusive.
MIN_SIZE, MAX_SIZE = 5, 20
# time_left for a game without a match clock: the largest value a 32-bit engine reads.
UNLIMITED_TIME_LEFT = 2147483647
# max_memory sent when the user gives none: 350 MiB, what Lumo holds itself to by default.
DEFAULT_MAX_MEMORY = 367001600
# The value Lumo reports for a proven win (its negation for a proven loss).
WIN_VALUE = 10000000
# Lumo's version as its ABOUT reply gives it.
ENGINE_VERSION = "7.0"
# Time a manager grants an engine's first move of a game beyond its limit: engines allocate
# their tables then (a strong peer took 1.35 s at 64 MiB).
FIRST_MOVE_ALLOWANCE_MS = 3000.0

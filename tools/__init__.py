# The tools as a package, so that the board imports tools.manager when it runs from the
# repository root (python3 -m play.server); the scripts beside it run on their own.

# The board in the browser, run from the repository root: python3 -m play.server.

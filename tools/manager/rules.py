# The rules of freestyle Gomoku as a manager judges them: five or more in a row wins (overlines
# count), and a full board without one is a draw.

DIRECTIONS = ((1, 0), (0, 1), (1, 1), (1, -1))


def fiveThrough(board, size, x, y):
    """The cells of the longest line of five or more through (x, y) in the colour of that cell,
    or [] when there is none. board is indexed [x][y]."""
    colour = board[x][y]
    if not colour:
        return []
    best = []
    for dx, dy in DIRECTIONS:
        line = [(x, y)]
        for sign in (1, -1):
            cx, cy = x + sign * dx, y + sign * dy
            while 0 <= cx < size and 0 <= cy < size and board[cx][cy] == colour:
                line.append((cx, cy))
                cx, cy = cx + sign * dx, cy + sign * dy
        if len(line) >= 5 and len(line) > len(best):
            best = sorted(line)
    return best


def makesFive(board, size, x, y):
    return bool(fiveThrough(board, size, x, y))

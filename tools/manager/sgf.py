# Games in SGF (FF[4], GM[4] for Gomoku), the format board programs open. Coordinates are letters
# from 'a', the first (x) then the second (y) protocol coordinate, so "B[hh]" is 7,7. The rule
# is the root's RU: "freestyle", "standard" or "renju" (numbers and "Gomoku" are read too).
# Files with variations are read along their main line (the first branch at each fork), with
# the moves' comments (C[]).
import re

from .rules import ruleByName

LETTERS = "abcdefghijklmnopqrstuvwxyz"
MAX_SIZE = 20


class SgfError(ValueError):
    pass


def escape(text):
    return str(text).replace("\\", "\\\\").replace("]", "\\]")


def point(x, y):
    return LETTERS[x] + LETTERS[y]


def writeSgf(size, moves, black="", white="", result="", comments=None, extra=None):
    """moves: (x, y) in order, black first. result: SGF RE text ("B+", "W+F", "0" for a draw,
    "" for none). comments: None or one text per move ("" for none). extra: more root
    properties, name to text."""
    root = ["GM[4]FF[4]CA[UTF-8]SZ[%d]" % size]
    for name, value in (("PB", black), ("PW", white), ("RE", result)):
        if value:
            root.append("%s[%s]" % (name, escape(value)))
    for name, value in (extra or {}).items():
        root.append("%s[%s]" % (name, escape(value)))
    nodes = ["(;" + "".join(root)]
    for i, (x, y) in enumerate(moves):
        node = ";%s[%s]" % ("BW"[i % 2], point(x, y))
        if comments and i < len(comments) and comments[i]:
            node += "C[%s]" % escape(comments[i])
        nodes.append(node)
    return "\n".join(nodes) + ")\n"


TOKEN = re.compile(r"\s*(?:([;()])|([A-Z]+)\s*((?:\[(?:[^\]\\]|\\.)*\]\s*)+))", re.S)
VALUE = re.compile(r"\[((?:[^\]\\]|\\.)*)\]", re.S)


def unescape(value):
    """A property value as written, without its escapes: a backslash keeps the character after
    it, except a line break, which it removes (a soft line break)."""
    return re.sub(r"\\(\r\n|\n\r|\r|\n|.)",
                  lambda m: "" if m.group(1) in ("\r\n", "\n\r", "\r", "\n") else m.group(1),
                  value, flags=re.S)


def parseNodes(text):
    """The nodes of the main line (the first variation at every branch), each a dict of property
    name to its list of values."""
    nodes, pos = [], 0
    branched = []  # per open parenthesis: whether one variation inside it was already read
    skipFrom = None  # depth at which a later variation is being skipped
    text = text.strip()
    if not text.startswith("("):
        raise SgfError("not an SGF file: it must start with '('")
    while pos < len(text):
        match = TOKEN.match(text, pos)
        if not match:
            raise SgfError("unreadable SGF near character %d" % (pos + 1))
        pos = match.end()
        token = match.group(1)
        if token == "(":
            if skipFrom is None and branched and branched[-1]:
                skipFrom = len(branched) + 1
            branched.append(False)
        elif token == ")":
            if not branched:
                raise SgfError("unbalanced parentheses")
            if skipFrom == len(branched):
                skipFrom = None
            branched.pop()
            if not branched:
                break
            branched[-1] = True
        elif skipFrom is not None:
            continue
        elif token == ";":
            nodes.append({})
        else:
            if not nodes:
                raise SgfError("property before the first node")
            values = [unescape(v) for v in VALUE.findall(match.group(3))]
            nodes[-1].setdefault(match.group(2), []).extend(values)
    if branched:
        raise SgfError("unbalanced parentheses")
    if not nodes:
        raise SgfError("no game in the file")
    return nodes


def readSgf(text):
    """Returns a dict with size, moves [(x, y)], comments (one text per move, "" for none),
    black, white, result and rule (None without an RU). Set-up stones (AB, AW) are taken as
    moves when they alternate black and white; anything else is refused."""
    nodes = parseNodes(text)
    root = nodes[0]
    if root.get("GM", ["4"])[0].strip() != "4":
        raise SgfError("not a Gomoku game (GM[%s])" % root["GM"][0])
    try:
        size = int(root.get("SZ", ["15"])[0].split(":")[0])
    except ValueError:
        raise SgfError("bad board size SZ[%s]" % root["SZ"][0]) from None
    if not 5 <= size <= MAX_SIZE:
        raise SgfError("board size %d is outside 5 to %d" % (size, MAX_SIZE))
    rule = None
    if "RU" in root:
        rule = ruleByName(root["RU"][0])
        if rule is None:
            raise SgfError("unknown rule RU[%s]; freestyle, standard and renju are known" %
                           root["RU"][0])
    black, white = root.get("AB", []), root.get("AW", [])
    if len(black) - len(white) not in (0, 1):
        raise SgfError("set-up stones cannot be played in turn")
    colours, coords, comments = [], [], []
    for i in range(len(black) + len(white)):
        colours.append("BW"[i % 2])
        coords.append((black if i % 2 == 0 else white)[i // 2])
        comments.append("")
    for node in nodes:
        comment = "\n".join(node.get("C", []))
        for colour in "BW":
            for value in node.get(colour, []):
                colours.append(colour)
                coords.append(value)
                comments.append(comment)
                comment = ""
    moves, seen = [], set()
    for i, (colour, value) in enumerate(zip(colours, coords)):
        if colour != "BW"[i % 2]:
            raise SgfError("move %d is %s's, but it is %s's turn" % (
                i + 1, "black" if colour == "B" else "white", "black" if i % 2 == 0 else "white"))
        value = value.strip()
        if len(value) != 2 or value[0] not in LETTERS[:size] or value[1] not in LETTERS[:size]:
            raise SgfError("move %d [%s] is not a point of a %dx%d board" % (i + 1, value, size,
                                                                              size))
        move = (LETTERS.index(value[0]), LETTERS.index(value[1]))
        if move in seen:
            raise SgfError("move %d [%s] is on an occupied point" % (i + 1, value))
        seen.add(move)
        moves.append(move)
    return {"size": size, "moves": moves, "comments": comments, "black": root.get("PB", [""])[0],
            "white": root.get("PW", [""])[0], "result": root.get("RE", [""])[0], "rule": rule}

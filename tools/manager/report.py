# A match at a glance, as one self-contained file (inline SVG, nothing fetched): the running Elo
# difference with its 95% margin after each complete pair, and each engine's move times as a
# share of their limits beside the allowance the referee granted, so an engine that runs short
# of time shows at once.
import html
import math

WIDTH, PANEL_HEIGHT, MARGIN_LEFT, MARGIN_RIGHT, MARGIN_TOP, MARGIN_BOTTOM = 760, 230, 64, 16, 34, 38
ENGINE_COLOURS = {1: "#1f6fb4", 2: "#d9730d"}
ALLOWED_COLOUR = "#7a4fb0"
# Elo beyond this is drawn at the edge: a single lost pair gives an infinite estimate.
ELO_AXIS_CAP = 800.0


def esc(text):
    return html.escape(str(text), quote=True)


class Panel:
    """One chart: data x from x0 to x1 and y from y0 to y1 mapped into a box at top."""

    def __init__(self, top, title, x0, x1, y0, y1):
        self.top, self.title = top, title
        self.x0, self.x1 = x0, x1 if x1 > x0 else x0 + 1
        self.y0, self.y1 = y0, y1 if y1 > y0 else y0 + 1
        self.parts = []

    def px(self, x):
        return MARGIN_LEFT + (x - self.x0) / (self.x1 - self.x0) * (
            WIDTH - MARGIN_LEFT - MARGIN_RIGHT)

    def py(self, y):
        inner = PANEL_HEIGHT - MARGIN_TOP - MARGIN_BOTTOM
        y = min(max(y, self.y0), self.y1)
        return self.top + MARGIN_TOP + (self.y1 - y) / (self.y1 - self.y0) * inner

    def frame(self, xLabel, yLabel, yTicks):
        bottom = self.py(self.y0)
        out = ['<text x="%d" y="%.1f" font-weight="bold">%s</text>' % (
            MARGIN_LEFT, self.top + 18, esc(self.title))]
        for tick in yTicks:
            y = self.py(tick)
            out.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="#ddd"/>' % (
                MARGIN_LEFT, WIDTH - MARGIN_RIGHT, y, y))
            out.append('<text x="%d" y="%.1f" text-anchor="end" font-size="11">%s</text>' % (
                MARGIN_LEFT - 6, y + 4, esc(formatTick(tick))))
        out.append('<rect x="%d" y="%.1f" width="%d" height="%.1f" fill="none" stroke="#888"/>' %
                   (MARGIN_LEFT, self.py(self.y1), WIDTH - MARGIN_LEFT - MARGIN_RIGHT,
                    bottom - self.py(self.y1)))
        out.append('<text x="%d" y="%.1f" text-anchor="middle" font-size="11">%s</text>' % (
            (MARGIN_LEFT + WIDTH - MARGIN_RIGHT) // 2, bottom + 28, esc(xLabel)))
        out.append('<text x="%d" y="%.1f" font-size="11" transform="rotate(-90 %d %.1f)" '
                   'text-anchor="middle">%s</text>' % (
                       14, (self.top + MARGIN_TOP + bottom) / 2, 14,
                       (self.top + MARGIN_TOP + bottom) / 2, esc(yLabel)))
        for tick in xTicks(self.x0, self.x1):
            out.append('<text x="%.1f" y="%.1f" text-anchor="middle" font-size="11">%d</text>' %
                       (self.px(tick), bottom + 14, tick))
        return out + self.parts


def formatTick(value):
    return "%g" % value


def xTicks(x0, x1):
    span = max(1, x1 - x0)
    step = max(1, 10 ** int(math.log10(span)) // (2 if span / 10 ** int(math.log10(span)) < 3
                                                    else 1))
    first = int(math.ceil(x0 / step) * step)
    return list(range(first, int(x1) + 1, step))


def niceTicks(low, high, count=5):
    span = high - low
    raw = span / count
    magnitude = 10 ** math.floor(math.log10(raw))
    step = next(m * magnitude for m in (1, 2, 5, 10) if m * magnitude >= raw)
    first = math.ceil(low / step) * step
    ticks = []
    while first <= high + 1e-9:
        ticks.append(round(first, 10))
        first += step
    return ticks


def eloPanel(top, history):
    """history: (complete pairs, EloEstimate) after each pair."""
    finite = [v for _, e in history for v in (e.elo - e.margin, e.elo + e.margin)
              if not math.isinf(v) and not math.isnan(v)]
    bound = min(ELO_AXIS_CAP, max([50.0] + [abs(v) * 1.1 for v in finite]))
    pairs = [p for p, _ in history]
    panel = Panel(top, "Elo difference, engine 1 - engine 2, with its 95% margin",
                  0, max(pairs, default=1), -bound, bound)
    if history:
        upper = ["%.1f,%.1f" % (panel.px(p), panel.py(clip(e.elo + e.margin, bound)))
                 for p, e in history]
        lower = ["%.1f,%.1f" % (panel.px(p), panel.py(clip(e.elo - e.margin, bound)))
                 for p, e in reversed(history)]
        panel.parts.append('<polygon points="%s" fill="#1f6fb4" fill-opacity="0.18"/>' %
                           " ".join(upper + lower))
        line = ["%.1f,%.1f" % (panel.px(p), panel.py(clip(e.elo, bound))) for p, e in history]
        panel.parts.append('<polyline points="%s" fill="none" stroke="#1f6fb4" '
                           'stroke-width="2"/>' % " ".join(line))
        for p, e in history:
            panel.parts.append('<circle cx="%.1f" cy="%.1f" r="2.5" fill="#1f6fb4"><title>%s'
                               '</title></circle>' % (panel.px(p), panel.py(clip(e.elo, bound)),
                                                      esc("after %d pairs: %s" % (p, e.text()))))
    panel.parts.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="#444" '
                       'stroke-dasharray="4 3"/>' % (MARGIN_LEFT, WIDTH - MARGIN_RIGHT,
                                                     panel.py(0), panel.py(0)))
    return panel.frame("complete pairs", "Elo", niceTicks(-bound, bound))


def clip(value, bound):
    if math.isnan(value):
        return 0.0
    return max(-bound, min(bound, value))


def allowedShare(m):
    """What the move was allowed, as a percentage of its limit (records without it: the limit)."""
    return 100.0 * m.get("allowed", m["limit"]) / m["limit"]


def timePanel(top, records, index, name):
    """Each move of the engine, in match order, as its time over its limit, with the allowance
    of each move as a step line (the first move of a game allows more)."""
    moves = [(r["game"], i + 1, m) for r in records for i, m in enumerate(r["moves"])
             if m["by"] == index]
    judged = [m for _, _, m in moves if m["limit"] > 0]
    shares = [100.0 * m["ms"] / m["limit"] for m in judged]
    # The first moves' larger allowance is drawn at the top edge rather than flattening the rest.
    usual = sorted(allowedShare(m) for m in judged)
    high = max(120.0, max(shares, default=0) * 1.05, usual[len(usual) // 2] * 1.1 if usual else 0)
    panel = Panel(top, "engine %d (%s): move time as a share of its limit" % (index, name),
                  0, max(len(moves), 1), 0, high)
    limitY = panel.py(100)
    panel.parts.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="#c00" '
                       'stroke-dasharray="6 3"/>' % (MARGIN_LEFT, WIDTH - MARGIN_RIGHT, limitY,
                                                     limitY))
    panel.parts.append('<text x="%d" y="%.1f" fill="#c00" font-size="11" text-anchor="end">'
                       'limit</text>' % (WIDTH - MARGIN_RIGHT - 4, limitY - 4))
    steps = []
    for n, (_, _, m) in enumerate(moves, 1):
        if m["limit"] > 0:
            y = panel.py(allowedShare(m))
            steps += ["%.1f,%.1f" % (panel.px(max(n - 0.5, 0)), y),
                      "%.1f,%.1f" % (panel.px(min(n + 0.5, panel.x1)), y)]
    if steps:
        panel.parts.append('<polyline points="%s" fill="none" stroke="%s" '
                           'stroke-dasharray="2 2"/>' % (" ".join(steps), ALLOWED_COLOUR))
        panel.parts.append('<text x="%d" y="%.1f" fill="%s" font-size="11" '
                           'text-anchor="start">allowed</text>' % (
                               MARGIN_LEFT + 4, panel.py(high) + 12, ALLOWED_COLOUR))
    for n, (game, move, m) in enumerate(moves, 1):
        if m["limit"] <= 0:
            continue
        share = 100.0 * m["ms"] / m["limit"]
        # Red past the allowance (forfeited), hollow past the limit but within it.
        colour = "#c00" if share > allowedShare(m) else ENGINE_COLOURS[index]
        fill = "white" if 100 < share <= allowedShare(m) else colour
        panel.parts.append('<circle cx="%.1f" cy="%.1f" r="2.2" fill="%s" stroke="%s">'
                           '<title>%s</title></circle>' % (panel.px(n), panel.py(share), fill,
                                                           colour, esc(
                               "game %d, move %d: %d ms of %d ms, allowed %d ms" % (
                                   game, move, m["ms"], m["limit"],
                                   m.get("allowed", m["limit"])))))
    return panel.frame("moves of engine %d, in game order" % index, "% of limit",
                       niceTicks(0, high))


def svgDocument(records, history, names, summary):
    parts = []
    top = 0
    parts += ['<text x="%d" y="20" font-size="14">%s</text>' % (MARGIN_LEFT, esc(summary))]
    top = 28
    parts += eloPanel(top, history)
    for index in (1, 2):
        top += PANEL_HEIGHT
        parts += timePanel(top, records, index, names[index])
    height = top + PANEL_HEIGHT
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
            'font-family="sans-serif" font-size="12">\n<rect width="100%%" height="100%%" '
            'fill="white"/>\n%s\n</svg>\n' % (WIDTH, height, WIDTH, height, "\n".join(parts)))


def writeReport(path, records, history, names, args, judgement=()):
    """The report as .svg, or as .html with the picture inline. judgement: lines on how the
    match was judged, shown above the charts in .html."""
    final = history[-1][1].text() if history else "no complete pair"
    summary = "%d games, %s vs %s: %s" % (len(records), names[1], names[2], final)
    svg = svgDocument(records, history, names, summary)
    if path.endswith(".svg"):
        text = '<?xml version="1.0" encoding="UTF-8"?>\n' + svg
    else:
        text = ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Match report"
                "</title></head>\n<body style=\"font-family:sans-serif\">\n<h1>Match report</h1>"
                "\n<p>engine 1: %s<br>engine 2: %s<br>%s</p>\n%s</body></html>\n" % (
                    esc(args.engine1), esc(args.engine2),
                    "<br>".join(esc(line) for line in judgement), svg))
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)

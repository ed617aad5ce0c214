#!/usr/bin/python3
# The board in a real browser (headless Chromium through Selenium, Debian's packages): a short
# game clicked against the engine, undo, the engine's levels live with its best move as a ghost
# stone, the result under the board on 5x5 and the settings after a reload, a move confirmed by
# a second click and a resignation by a second click, the move tree through SGF with back,
# forward and a variation, a hint and a review with its planted blunder marked, a 20x20 game, a
# loaded game finished with its five shown, a renju game with Black's forbidden point marked and
# refused, the in-page engine beside the native one when it is built, a crashing engine reported
# and restarted, the search threads chosen and shown, and a full server said so on an empty
# board. A server without an analysis engine (/api/analyse answers 404) skips the hint, the
# review and the variation played on it. Every step waits for what the page shows; nothing is
# timed. Exits 77 (skipped) without the browser.
import argparse
import os
import shlex
import shutil
import subprocess
import sys
import json
import tempfile
import time
import urllib.request
from urllib.parse import unquote

try:
    from selenium import webdriver
    from selenium.common.exceptions import StaleElementReferenceException, TimeoutException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    print("skipped: python3-selenium is not installed (tools/install-deps installs it)")
    sys.exit(77)

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
FAKE = os.path.join(HERE, "..", "..", "tools", "tests", "fake_engine.py")
CHROMIUM, DRIVER = "/usr/bin/chromium", "/usr/bin/chromedriver"
WAIT_SECONDS = 30
CHROMIUM_OPTIONS = ["--headless=new", "--no-sandbox", "--disable-gpu",
                    "--disable-background-networking", "--disable-component-update",
                    "--disable-sync", "--no-first-run", "--window-size=1360,1000"]


class BoardServer:
    """The board server on a free port, stopped at the end."""

    def __init__(self, engine, *options):
        self.process = subprocess.Popen(
            [sys.executable, "-m", "play.server", "--port", "0", "--engine", engine, *options],
            cwd=ROOT, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if "http://" not in line:
            raise SystemExit("board server did not start: %r" % line)
        self.url = line.split("open ", 1)[1].split()[0]

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class Page:
    def __init__(self, driver, url):
        self.driver = driver
        self.url = url
        driver.get(url)
        self.wait(lambda: self.status() not in ("", "Connecting…"), "the page to connect")

    def wait(self, condition, what, seconds=WAIT_SECONDS):
        try:
            return WebDriverWait(self.driver, seconds, poll_frequency=0.05,
                                 ignored_exceptions=[StaleElementReferenceException]).until(
                lambda _: condition())
        except TimeoutException:
            raise AssertionError("timed out waiting for %s; status %r, engine lines:\n%s" % (
                what, self.status(), self.lines()[-15:])) from None

    def find(self, css):
        return self.driver.find_elements(By.CSS_SELECTOR, css)

    def status(self):
        return self.driver.find_element(By.ID, "status").text

    # The page redraws on every event: read what it shows in one script, not element by
    # element.
    def lines(self):
        return self.driver.execute_script(
            "return [...document.querySelectorAll('#lines li')].map(li => li.textContent)")

    def stones(self):
        return sorted(tuple(s) for s in self.driver.execute_script(
            "return [...document.querySelectorAll('#stones .stone')]"
            ".map(s => [+s.dataset.x, +s.dataset.y])"))

    def count(self, css):
        return self.driver.execute_script(
            "return document.querySelectorAll(arguments[0]).length", css)

    def click(self, x, y):
        self.find("rect.hit[data-x='%d'][data-y='%d']" % (x, y))[0].click()

    def server(self, path):
        """The game as the server has it, fetched from inside the page."""
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "fetch(arguments[0] + encodeURIComponent(localStorage.getItem('lumo-board-game')))"
            ".then(r => r.json()).then(j => done(j.game || j));", path)

    def openSettings(self):
        """The new game's settings, in their dialog beside the New game button."""
        if not self.find("#new-dialog")[0].is_displayed():
            self.find("#new")[0].click()
            self.wait(lambda: self.find("#new-dialog")[0].is_displayed(), "the settings")

    def choose(self, select, value, close=True):
        """A new game's setting chosen, the dialog closed unless asked to stay."""
        self.openSettings()
        Select(self.find(select)[0]).select_by_value(value)
        if close:
            self.find("#new-cancel")[0].click()

    def inView(self, css):
        """Whether the element is shown wholly inside the window as it is scrolled now."""
        return self.driver.execute_script(
            "const box = document.querySelector(arguments[0]).getBoundingClientRect();"
            "return box.height > 0 && box.top >= 0 && box.left >= 0 &&"
            " box.bottom <= innerHeight && box.right <= innerWidth", css)

    def engineOptions(self):
        self.openSettings()
        options = [o.text for o in Select(self.find("#engine")[0]).options]
        self.find("#new-cancel")[0].click()
        return options

    def newGame(self, size, colour="black", seconds="0.1"):
        self.openSettings()
        Select(self.find("#size")[0]).select_by_value(str(size))
        Select(self.find("#colour")[0]).select_by_value(colour)
        field = self.find("#turn-time")[0]
        field.clear()
        field.send_keys(seconds)
        old = self.gameId()
        self.find("#start")[0].click()
        self.wait(lambda: self.gameId() != old and not self.stones()
                  and self.count("rect.hit") == size * size, "a new %dx%d game" % (size, size))

    def savedSgf(self):
        """The file Save SGF writes: the page makes it from its move tree."""
        href = self.find("#save")[0].get_attribute("href")
        prefix = "data:application/x-go-sgf;charset=utf-8,"
        assert href.startswith(prefix), href[:60]
        return unquote(href[len(prefix):])

    def post(self, path, body):
        """[status, reply] of a request sent from inside the page."""
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "fetch(arguments[0], {method: 'POST', headers: {'Content-Type': 'application/json'},"
            " body: JSON.stringify(arguments[1])})"
            ".then(async r => done([r.status, await r.json().catch(() => null)]));", path, body)

    def analysisAvailable(self):
        """The server has an analysis engine: /api/analyse is there (a bad request, not 404)."""
        return self.post("/api/analyse", {})[0] != 404

    def load(self, sgf, stones):
        path = os.path.join(tempfile.mkdtemp(), "game.sgf")
        with open(path, "w") as out:
            out.write(sgf)
        old = self.gameId()
        self.find("#load-file")[0].send_keys(path)
        self.wait(lambda: self.gameId() != old and len(self.stones()) == stones,
                  "the loaded game")

    def setNumber(self, css, value):
        field = self.find(css)[0]
        field.clear()
        field.send_keys(value)

    def gameId(self):
        return self.driver.execute_script("return lumoTestHooks.gameId()")

    def playAndWait(self, x, y):
        count = len(self.stones())
        self.click(x, y)
        self.wait(lambda: len(self.stones()) == count + 2 and "Your move" in self.status(),
                  "the engine's reply to %d,%d" % (x, y))


def freeNearCentre(page, size):
    taken = set(page.stones())
    centre = size // 2
    cells = sorted(((x, y) for x in range(size) for y in range(size)),
                   key=lambda c: (abs(c[0] - centre) + abs(c[1] - centre), c))
    return next(c for c in cells if c not in taken)


def gameAgainstLumo(page, screenshot):
    page.newGame(15)
    for _ in range(4):
        page.playAndWait(*freeNearCentre(page, 15))
    text = "\n".join(page.lines())
    for words in ("Engine started: Lumo", "Time limit 100 ms", "depth ", "Move 2:"):
        assert words in text, "no %r among the engine lines:\n%s" % (words, text)
    assert page.count("#stones .last-move") == 1
    assert page.count("#chart polyline") == 1, "no value chart"
    assert page.count("#stones .stone.white") == 4

    page.find("#numbers")[0].click()
    page.wait(lambda: page.count("#marks .number") == 8, "move numbers")
    if screenshot:
        page.driver.execute_script("document.querySelector('aside').scrollTop = 0")
        page.driver.save_screenshot(screenshot)
    page.find("#numbers")[0].click()

    # A click on an occupied cell changes nothing, here or on the server.
    before = page.server("/api/game?id=")
    page.click(*before["moves"][1])
    page.wait(lambda: page.find("#toast") and page.find("#toast")[0].is_displayed(),
              "the note on the occupied cell")
    after = page.server("/api/game?id=")
    assert (after["moves"], after["version"]) == (before["moves"], before["version"])

    sgf = page.savedSgf()
    assert sgf.startswith("(;GM[4]") and sgf.count(";B[") == 4, sgf
    page.find("#copy")[0].click()  # to the clipboard, or shown to copy by hand where refused
    page.wait(lambda: page.driver.execute_script(
        "return document.getElementById('copy-dialog').open || "
        "document.getElementById('toast').textContent === 'Position copied'"), "the copy")
    page.driver.execute_script("document.getElementById('copy-dialog').close()")

    page.find("#undo")[0].click()
    page.wait(lambda: len(page.stones()) == 6 and "Your move" in page.status(), "the undo")
    assert page.server("/api/game?id=")["moves"] == before["moves"][:6]


def finishedGame(page):
    page.newGame(20)
    assert any(t.text == "T" for t in page.find(".coord")), "no column T on 20x20"
    page.playAndWait(10, 10)

    # One move from five: black has C8 to F8 (x 2..5, y 7), white is elsewhere.
    sgf = "(;GM[4]FF[4]SZ[15];B[ch];W[cc];B[dh];W[dc];B[eh];W[ec];B[fh];W[fc])"
    path = os.path.join(tempfile.mkdtemp(), "near-five.sgf")
    with open(path, "w") as out:
        out.write(sgf)
    page.find("#load-file")[0].send_keys(path)
    page.wait(lambda: len(page.stones()) == 8 and page.count("rect.hit") == 225,
              "the loaded game")
    page.click(6, 7)
    page.wait(lambda: page.count("#five .five-mark") == 5, "the five highlighted")
    assert "You win" in page.status(), page.status()
    assert page.find("#result")[0].text.startswith("You win")

    page.driver.refresh()  # a reload keeps the game
    page.wait(lambda: len(page.stones()) == 9 and page.count("#five .five-mark") == 5,
              "the game after a reload")
    assert "You win" in page.status()


def renjuGame(page):
    # Black to move; Black's twos 5,7 6,7 and 7,5 7,6 make H8 (7,7) a double three.
    sgf = "(;GM[4]SZ[15]RU[renju];B[fh];W[aa];B[gh];W[oa];B[hf];W[ao];B[hg];W[oo])"
    path = os.path.join(tempfile.mkdtemp(), "renju.sgf")
    with open(path, "w") as out:
        out.write(sgf)
    page.choose("#rule", "0")  # the file's own rule wins
    page.find("#load-file")[0].send_keys(path)
    page.wait(lambda: len(page.stones()) == 8 and page.count("#marks .forbidden-mark") == 1,
              "the forbidden point marked")
    mark = page.find("#marks .forbidden-mark")[0]
    assert (mark.get_attribute("data-x"), mark.get_attribute("data-y")) == ("7", "7")
    assert page.driver.execute_script("return document.getElementById('rule').value") == "4"
    assert "renju" in page.status(), page.status()

    before = page.server("/api/game?id=")
    page.click(7, 7)
    page.wait(lambda: page.find("#toast")[0].is_displayed() and
              page.find("#toast")[0].text == "H8 is forbidden for black: double three",
              "the refusal with its reason")
    assert page.server("/api/game?id=")["version"] == before["version"]

    # White to move one move back: Black's forbidden point shown only with the setting on.
    page.find("#back")[0].click()
    page.wait(lambda: len(page.stones()) == 7 and page.count("#marks .forbidden-mark") == 0,
              "no forbidden point on White's turn")
    toggle = "document.getElementById('forbidden-always').click()"  # under the refusal's note
    page.driver.execute_script(toggle)
    page.wait(lambda: page.count("#marks .forbidden-mark") == 1, "the point on White's turn")
    page.driver.execute_script(toggle)
    page.find("#last")[0].click()
    page.playAndWait(9, 9)
    page.driver.refresh()  # a reload keeps the rule
    page.wait(lambda: len(page.stones()) == 10 and "renju" in page.status(),
              "the renju game after a reload")
    assert page.driver.execute_script("return document.getElementById('rule').value") == "4"


def standardSix(page):
    """Under standard a six is no win, and the page says why."""
    page.newGame(9)
    page.load("(;GM[4]SZ[9]RU[standard];B[aa];W[ai];B[ba];W[bi];B[ca];W[ci];B[ea];W[gg];B[fa]"
              ";W[ff])", 10)
    page.playAndWait(3, 0)
    assert not page.find("#result")[0].is_displayed()
    # Still said after the engine's reply, beside the person's turn.
    assert "Your move" in page.status() and "Black's 6 in a row" in page.status(), page.status()
    page.find("#back")[0].click()
    page.wait(lambda: "Black's 6 in a row (A9–F9) is no win: under standard only exactly five "
              "wins" in page.status(), "the six explained")


def annotation(page):
    """A comment typed on a move of a variation, the variation made the main line, then
    deleted: each kept in the saved SGF."""
    page.newGame(15)
    page.load(TREE, 4)
    page.find("#moves .alt")[0].click()  # the other move 2, G7
    page.wait(lambda: (6, 8) in page.stones(), "the variation")
    page.find("#comment")[0].send_keys("a plan")
    page.wait(lambda: "W[gi]C[a plan]" in page.savedSgf(), "the comment in the SGF")
    page.find("#promote-line")[0].click()
    page.wait(lambda: page.savedSgf().index("W[gi]") < page.savedSgf().index("W[ii]"),
              "the variation first")
    page.find("#delete-move")[0].click()
    page.wait(lambda: "W[gi]" not in page.savedSgf() and len(page.stones()) == 1,
              "the variation deleted")
    assert "W[ii]C[820 ms; value +35]" in page.savedSgf()


def bothEngines(page):
    """The board server's two engines, the strong one first, then, with the in-page engine
    built, the in-page ones; the one chosen plays (the in-page one under the board server's
    content policy). False when the in-page engine is not built."""
    options = page.engineOptions()
    native = ["Lumo Strong", "Lumo"]
    if len(options) > 2:
        native = [name + " (on the server)" for name in native]
    assert options[:2] == native, options
    page.choose("#engine", "native:lumo", close=False)
    page.newGame(15)
    game = page.server("/api/game?id=")
    assert game["engine"]["id"] == "lumo" and game["engine"]["threads"] is None, game["engine"]
    assert "thread" not in page.find("#engine-state")[0].text  # the designed engine: one
    if options == native:
        return False
    assert options == native + ["Lumo Strong (in this browser)", "Lumo (in this browser)"], options
    page.choose("#engine", "local:strong", close=False)
    page.newGame(15)
    page.wait(lambda: "Your move" in page.status(), "the in-page engine's game")
    page.playAndWait(7, 7)
    assert any("Engine started in this browser" in line for line in page.lines()), page.lines()
    page.choose("#engine", "native:strong", close=False)
    page.newGame(15)
    return True


def crashingEngine(driver):
    engine = shlex.join([sys.executable, FAKE, "--pick-free", "--crash-at", "2",
                         "--moves", "0,0 1,0 2,0 3,0"])
    server = BoardServer(engine)
    try:
        page = Page(driver, server.url)
        page.newGame(15, seconds="1")
        page.playAndWait(7, 7)
        page.click(8, 8)
        page.wait(lambda: page.find("#engine-error")[0].is_displayed(), "the crash report")
        error = page.find("#engine-error-text")[0].text
        assert "crashed" in error and "exit status 3" in error, error
        assert page.stones() == [(0, 0), (7, 7), (8, 8)], page.stones()
        # The failure with its Restart, and the new game's settings, in view on a desktop's
        # screen and a phone's, the page not scrolled.
        for width, height in ((1280, 900), (390, 844)):
            page.driver.set_window_size(width, height)
            page.driver.execute_script("scrollTo(0, 0)")
            assert page.inView("#restart") and page.inView("#engine-error-text"), (width, height)
            page.openSettings()
            assert page.inView("#size") and page.inView("#start"), (width, height)
            page.find("#new-cancel")[0].click()
        page.driver.set_window_size(1360, 1000)
        page.find("#restart")[0].click()
        page.wait(lambda: len(page.stones()) == 4 and "Your move" in page.status(),
                  "the restarted engine's move")
        assert not page.find("#engine-error")[0].is_displayed()
        checkConsole(driver)
    finally:
        server.stop()


def candidates(driver):
    """A multi-line analysis's hint: its candidates as numbered marks with their chances by the
    fitted curve on the board, and as numbered lines; the engine's values as chances in the
    panel, the raw value in the tooltip. Then the page goes, and its engines end."""
    engine = shlex.join([sys.executable, FAKE, "--pick-free", "--multipv", "--value", "-300",
                         "--moves", "0,0 1,0 2,0 3,0 4,0"])
    server = BoardServer(engine)
    try:
        page = Page(driver, server.url)
        page.newGame(15)
        page.playAndWait(7, 7)
        page.setNumber("#hint-lines", "3")
        page.find("#hint")[0].click()
        page.wait(lambda: page.count("#ghost .candidate-mark") == 3, "three candidates")
        marks = page.driver.execute_script(
            "return [...document.querySelectorAll('#ghost .candidate-mark')].map(g =>"
            " [g.dataset.rank, g.dataset.x, g.dataset.y, g.textContent])")
        # The fake engine's candidates: values 100, -200 and -500 for Black.
        chances = page.driver.execute_script(
            "return [100, -200, -500].map(v => LumoGame.percent(LumoGame.winChance(v)) + '%')")
        assert marks == [[str(r), str(r), "0", str(r) + c] for r, c in
                         zip((1, 2, 3), chances)], (marks, chances)
        text = page.find("#hint-text")[0].text.splitlines()
        assert text[0].startswith("Hint for Black") and [l[:3] for l in text[1:]] == [
            "1. ", "2. ", "3. "], text
        assert text[1].startswith("1. B15 C15 · Black "), text
        # The engine's own move: a chance in the panel, its value in the tooltip.
        move = [li for li in page.find("#lines li.move")][-1]
        assert "%" in move.text and "value" not in move.text, move.text
        assert move.get_attribute("title").startswith("value "), move.get_attribute("title")
        checkConsole(driver)
        # The page goes: the server ends the game's engines, not after the idle limit.
        gameId = page.gameId()
        driver.get("about:blank")
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            with urllib.request.urlopen(server.url + "api/game?id=" + gameId) as answer:
                state = json.load(answer)["game"]
            if (state["engine"]["status"], state["analysis"]["status"]) == ("stopped", "stopped"):
                break
            assert time.monotonic() < deadline, "the engines of a page gone still run"
            time.sleep(0.2)
    finally:
        server.stop()


def threads(driver):
    """The Threads setting: the server's default in the dialog, the count chosen sent with the new
    game, and what the engine runs (its cap of the count, which it replied) beside its state and
    in the hint; a reload shows the game's own count."""
    engine = shlex.join([sys.executable, FAKE, "--pick-free", "--cores", "2",
                         "--moves", "0,0 1,0 2,0 3,0 4,0"])
    server = BoardServer(engine, "--threads", "3")
    try:
        page = Page(driver, server.url)
        page.openSettings()
        shown = page.driver.execute_script(
            "const t = document.getElementById('threads');"
            "return [t.value, +t.max, +document.getElementById('cores').textContent]")
        assert shown == ["3", max(3, os.cpu_count()), os.cpu_count()], shown
        page.find("#new-cancel")[0].click()
        state = page.find("#engine-state")[0]
        page.wait(lambda: state.text.endswith(" · 3 threads"), "the threads to be sent")
        page.playAndWait(7, 7)
        page.wait(lambda: state.text == "ready · 2 threads", "the engine's cap of them")
        page.find("#hint")[0].click()
        page.wait(lambda: page.find("#hint-text")[0].text.endswith(" · 2 threads"), "the hint")
        page.openSettings()
        page.setNumber("#threads", "1")
        page.newGame(15)
        page.wait(lambda: state.text.endswith(" · 1 thread"), "one thread")
        assert page.server("/api/game?id=")["threads"] == 1
        page.driver.refresh()
        page.wait(lambda: page.find("#engine-state")[0].text.endswith(" · 1 thread"),
                  "the game after a reload")
        value = page.driver.execute_script("return document.getElementById('threads').value")
        assert value == "1", value
        checkConsole(driver)
    finally:
        server.stop()


def liveLines(page):
    """On a 2 s turn the levels appear as they finish, the best move so far a ghost stone."""
    page.newGame(15, seconds="2")
    page.click(7, 7)
    page.wait(lambda: len(page.stones()) == 1 and page.count("#ghost .stone.engine") == 1
              and any(line.startswith("depth ") for line in page.lines()),
              "a level line and the ghost stone before the engine's move")
    page.wait(lambda: len(page.stones()) == 2 and "Your move" in page.status(),
              "the engine's move")
    assert page.count("#ghost .stone.engine") == 0
    assert not any(line.endswith("0 nodes") or set(line) <= set(".xo*") for line in page.lines())


def bannerAndFive(page):
    """On 5x5 the result sits under the board, whole, and the winning line under the numbers."""
    page.newGame(5)
    page.load("(;GM[4]FF[4]SZ[5];B[aa];W[ae];B[ba];W[be];B[ca];W[ce];B[da];W[de])", 8)
    page.find("#numbers")[0].click()
    page.click(4, 0)
    page.wait(lambda: page.count("#five .five-mark") == 5, "the five")
    board, banner, clipped, numbersOnTop = page.driver.execute_script(
        "const r = document.getElementById('result'), b = document.getElementById('board');"
        "const five = document.querySelector('#five .five-line'), n = document.querySelector("
        "'#marks .number');"
        "return [b.getBoundingClientRect().toJSON(), r.getBoundingClientRect().toJSON(),"
        " r.scrollWidth > r.clientWidth || r.scrollHeight > r.clientHeight,"
        " !!(five.compareDocumentPosition(n) & Node.DOCUMENT_POSITION_FOLLOWING)];")
    assert page.find("#result")[0].text.startswith("You win with five"), page.find("#result")[0].text
    assert banner["top"] >= board["bottom"] or banner["bottom"] <= board["top"], (board, banner)
    assert not clipped and numbersOnTop
    page.find("#numbers")[0].click()
    page.driver.refresh()  # the setting is remembered, the form shows the game's settings
    page.wait(lambda: page.count("#five .five-mark") == 5, "the game after a reload")
    assert not page.find("#numbers")[0].is_selected()
    form = page.driver.execute_script(
        "return ['size', 'colour', 'turn-time'].map(id => document.getElementById(id).value)")
    assert form == ["5", "black", "0.1"], form


def confirmAndResign(page):
    """With the setting on, a click shows the stone and a second click on it plays; Resign asks
    for a second click."""
    page.newGame(9)
    page.find("#confirm-moves")[0].click()
    page.click(4, 4)
    page.wait(lambda: page.count("#ghost .stone.tentative") == 1, "the stone shown")
    assert page.stones() == [] and page.server("/api/game?id=")["moves"] == []
    page.playAndWait(4, 4)
    page.find("#confirm-moves")[0].click()
    page.find("#resign")[0].click()
    page.wait(lambda: "Sure" in page.find("#resign")[0].text, "the question")
    assert page.server("/api/game?id=")["result"] is None
    page.find("#resign")[0].click()
    page.wait(lambda: "you resigned" in page.status(), "the resignation")


# Eight moves the engine chose for both sides, values zig-zagging by some 250 as the side to move
# changes; then Black ignores White's four (the block was at F11) and White makes five.
BLUNDER = ("(;GM[4]FF[4]SZ[15]RU[freestyle];B[hh];W[hg];B[gi];W[ih];B[ii];W[ji];B[kj];W[gf]"
           ";B[ao];W[fe])")
# A main line with a comment on each engine move, a fork at move 2 and another at move 4.
TREE = ("(;GM[4]FF[4]CA[UTF-8]SZ[15]PB[You]PW[Lumo]AP[Lumo board]RU[freestyle]\n;B[hh]\n"
        "(;W[ii]C[820 ms; value +35]\n;B[jj]\n(;W[kk]C[12 ms; forced])\n(;W[gg]C[5 ms; five]))\n"
        "(;W[gi]\n;B[ff]))\n")


def treeAndSgf(page):
    """A file with variations and comments: saved as loaded; back, forward, the other branch."""
    page.newGame(15, colour="black")
    page.load(TREE, 4)
    assert page.savedSgf() == TREE, page.savedSgf()
    assert page.count("#moves .alt") == 2
    page.find("#back")[0].click()
    page.wait(lambda: len(page.stones()) == 3, "a move back")
    page.driver.find_element(By.TAG_NAME, "body").send_keys(Keys.ARROW_LEFT)
    page.wait(lambda: len(page.stones()) == 2, "another move back, by the arrow key")
    page.find("#moves .alt")[0].click()  # the other move 2
    page.wait(lambda: (6, 8) in page.stones() and len(page.stones()) == 2, "the variation")
    page.find("#last")[0].click()
    page.wait(lambda: page.stones() == [(5, 5), (6, 8), (7, 7)], "the variation's end")
    page.driver.refresh()  # the tree is kept, and the position shown
    page.wait(lambda: page.stones() == [(5, 5), (6, 8), (7, 7)] and
              page.count("#moves .alt") == 1, "the tree after a reload")
    if not page.analysisAvailable():
        return False
    # A move from the variation's position: the game's line becomes it, the tree keeps both.
    page.find("#first")[0].click()
    page.find("#forward")[0].click()
    page.wait(lambda: len(page.stones()) == 1, "move 1")
    page.click(3, 3)  # White's move here, from an earlier position than the game's end
    page.wait(lambda: len(page.stones()) == 2 and page.server("/api/game?id=")["moves"]
              == [[7, 7], [3, 3]], "the new line played")
    sgf = page.savedSgf()
    assert sgf.count("(;W[") == 5 and sgf.endswith("(;W[gi]\n;B[ff])\n(;W[dd]))\n"), sgf
    page.load(sgf, 4)
    assert page.savedSgf() == sgf
    return True


def waitForHint(page, side):
    """Waits for the hint for side and checks it: the strong engine's candidates as numbered
    marks and lines, each with a chance of a named side, when its last complete iteration ranked
    the move it played first; else its one move as a ghost stone and its line."""
    page.wait(lambda: page.find("#hint-text")[0].text.startswith("Hint for " + side), "the hint")
    text = page.find("#hint-text")[0].text
    lines = text.splitlines()
    if len(lines) > 1:
        assert page.count("#ghost .candidate-mark") == len(lines) - 1, text
        assert [l[:3] for l in lines[1:]] == ["%d. " % r for r in range(1, len(lines))], text
        worths = [l.rsplit(" · ", 1)[1] for l in lines[1:]]
    else:
        assert page.count("#ghost .stone.hint") == 1, text
        assert text.startswith("Hint for %s: " % side), text
        worths = [text.split(" · ")[1]]
    assert all(w.startswith(("Black", "White")) for w in worths), text
    return text


def hint(page):
    """The hint: a ghost stone, or the candidates of an engine's multi-line analysis, and a value
    from a named side; the game is not changed."""
    page.newGame(15)
    page.playAndWait(7, 7)
    before = page.server("/api/game?id=")
    page.setNumber("#hint-time", "0.3")
    page.find("#hint")[0].click()
    waitForHint(page, "Black")
    assert page.server("/api/game?id=")["moves"] == before["moves"]
    assert len(page.stones()) == 2

    # Black's open three, Black to move, after a search of White's position: the hint, the
    # panel, the chart and the move list all give the win to Black.
    page.newGame(15)
    page.load("(;GM[4]SZ[15];B[fh];W[aa];B[gh];W[ao];B[hh];W[oa])", 6)
    page.setNumber("#hint-time", "0.3")
    page.find("#back")[0].click()
    page.wait(lambda: len(page.stones()) == 5, "White to move")
    page.find("#hint")[0].click()
    waitForHint(page, "White")
    page.find("#forward")[0].click()
    page.wait(lambda: len(page.stones()) == 6, "Black to move")
    page.find("#hint")[0].click()
    assert "Black wins" in waitForHint(page, "Black"), page.find("#hint-text")[0].text
    # The hint's text may show before its line reaches the panel.
    page.wait(lambda: any("Black's move 7: " in line for line in page.lines()), "the hint's line")
    said = "\n".join(page.lines())
    assert "White has a proven win" not in said and "Black's move 7: " in said, said
    label = page.find("#chart .chart-label")[0].text
    assert label.startswith("move 6: Black wins"), label
    note = page.find("#moves li[data-ply='6'] .move-note")[0].text
    assert note.startswith("Black wins"), note


def findWin(page):
    """Find a win: Black's double four (K8, fours along row 8 and column K) played out to five
    against the engine's defence, numbered on the board; on the position before, White to move,
    none."""
    page.newGame(15)
    page.load("(;GM[4]SZ[15];B[hh];W[aa];B[ih];W[ao];B[jh];W[oa];B[ki];W[oo];B[kj];W[gh];B[kk]"
              ";W[kl])", 12)
    page.setNumber("#hint-time", "0.3")
    page.find("#find-win")[0].click()
    page.wait(lambda: page.find("#win-text")[0].text.startswith("Black wins in 2: K8 "),
              "the win found")
    assert page.count("#ghost .candidate-mark") == 3, page.find("#win-text")[0].text
    first = page.find("#ghost .candidate-mark[data-rank='1']")[0]
    assert (first.get_attribute("data-x"), first.get_attribute("data-y")) == ("10", "7")
    assert len(page.stones()) == 12  # shown, not played
    page.find("#back")[0].click()
    page.wait(lambda: len(page.stones()) == 11 and page.count("#ghost .candidate-mark") == 0,
              "White to move, the line gone")
    page.find("#find-win")[0].click()
    page.wait(lambda: page.find("#win-text")[0].text ==
              "No win found for White within 0.3 s a move", "no win for White")


def review(page, screenshot):
    """A review of a loaded game marks exactly the planted blunder (and none of the engine's
    own moves, whose values only zig-zag), shows its better move on the board and its line in
    the list, and names a side in every value."""
    page.newGame(15)
    page.load(BLUNDER, 10)
    page.setNumber("#review-nodes", "50")
    # The strong engine's values run to a few thousand; a lost game is marked whatever the
    # threshold.
    page.setNumber("#threshold", "3000")
    markedTwice = []
    for _ in range(2):  # the node budget, not the machine's speed, decides: the same marks
        page.find("#review")[0].click()
        page.wait(lambda: page.find("#study-note")[0].text.startswith("Review: "), "the review",
                  seconds=120)
        assert page.find("#study-note")[0].text.endswith(" · 50k nodes a position")
        markedTwice.append(page.driver.execute_script(
            "return [...document.querySelectorAll('#moves li.marked')].map(li => +li.dataset.ply)"))
    assert page.count("#chart .chart-point") >= 8
    marked = markedTwice[0]
    assert markedTwice == [[9], [9]], markedTwice
    assert page.count("#chart .chart-point.marked[data-ply='9']") == 1
    assert page.count("#marks .blunder-mark[data-ply='9']") == 1
    note = page.find("#moves li[data-ply='9'] .move-note")[0].text
    assert note.startswith("lost the game for Black · better F11: F11 "), note
    for item in page.find("#moves .move-note"):
        assert "Black" in item.text or "White" in item.text or "forced" in item.text, item.text
    page.find("#moves li[data-ply='9']")[0].click()
    page.wait(lambda: page.count("#ghost .stone.better") == 1, "the better move on the board")
    if screenshot:
        page.driver.execute_script("document.querySelector('aside').scrollTop = 0")
        page.driver.save_screenshot(screenshot)
    page.find("#moves li[data-ply='3']")[0].click()
    page.wait(lambda: len(page.stones()) == 3, "move 3 from the list")
    chart = page.find("#chart")[0]
    webdriver.ActionChains(page.driver).move_to_element_with_offset(
        chart, chart.size["width"] // 2 - 2, 0).click().perform()  # the chart's right edge
    page.wait(lambda: len(page.stones()) == 10, "the last move from the chart")
    label = page.find("#chart .chart-label")[0].text
    assert label == "move 10: Black loses", label


def fullServer(driver, engine):
    """At the cap a new page shows an empty board that says what happened, never a blank one
    stuck connecting; Close game ends a game."""
    server = BoardServer(engine, "--max-games", "1")
    try:
        page = Page(driver, server.url)
        page.newGame(9)
        page.playAndWait(4, 4)  # the engine runs: the only slot is taken
        page.driver.execute_script("localStorage.removeItem('lumo-board-game')")
        page.driver.refresh()
        page.wait(lambda: page.count("rect.hit") >= 81 and (
            page.find("#notice")[0].is_displayed() or "Your move" in page.status()),
            "the page after a reload at the cap")
        if page.find("#notice")[0].is_displayed():  # a server that caps games, not engines
            text = page.find("#notice-text")[0].text
            assert "full" in text and "again" in text, text
            return
        page.click(4, 4)  # the game started; its engine cannot
        page.wait(lambda: page.find("#engine-error")[0].is_displayed(), "the refusal")
        text = page.find("#engine-error-text")[0].text
        assert "full" in text and "again" in text, text
        assert page.status().startswith("The server is full"), page.status()
        page.find("#close-game")[0].click()
        page.wait(lambda: page.find("#notice")[0].is_displayed() and
                  "closed" in page.find("#notice-text")[0].text, "the game closed")
        assert page.count("rect.hit") >= 81
    finally:
        server.stop()


def checkConsole(driver):
    """No script errors and no failed loads in the page so far (read while its server runs)."""
    # The test's probe of /api/analyse is refused: 400 (a bad request) or 404 (none there).
    errors = [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"
              and not ("/api/analyse " in entry["message"] and " 40" in entry["message"])]
    assert not errors, "errors in the page: %s" % errors


def startChromium():
    """Headless Chromium on a fresh profile: the driver, and the profile folder to remove after."""
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for option in CHROMIUM_OPTIONS:
        options.add_argument(option)
    profile = tempfile.mkdtemp(prefix="lumo-browser-")
    options.add_argument("--user-data-dir=" + profile)
    return webdriver.Chrome(service=Service(DRIVER), options=options), profile


def strongEngine(args):
    """The strong engine's path, and a folder to remove after when the designed engine stands
    in for it under its name (pbrain-lumo-strong), so the board names it as it will."""
    strong = args.strong_engine or os.path.join(ROOT, "build", "pbrain-lumo-strong")
    if os.access(strong, os.X_OK):
        return os.path.abspath(strong), None
    folder = tempfile.mkdtemp(prefix="lumo-strong-")
    os.symlink(os.path.abspath(args.engine), os.path.join(folder, "pbrain-lumo-strong"))
    print("the strong engine is not built: %s stands in for it" % args.engine, flush=True)
    return os.path.join(folder, "pbrain-lumo-strong"), folder


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", required=True, help="the Lumo engine binary")
    parser.add_argument("--strong-engine",
                        help="the strong Lumo engine binary (default build/pbrain-lumo-strong; "
                        "while it is not built, the engine of --engine stands in for it)")
    parser.add_argument("--screenshot", help="write a screenshot of the game to this PNG")
    parser.add_argument("--review-screenshot", help="write a screenshot of a review to this PNG")
    args = parser.parse_args()
    if not (os.access(CHROMIUM, os.X_OK) and os.access(DRIVER, os.X_OK)):
        print("skipped: chromium and chromium-driver are not installed")
        return 77
    driver, profile = startChromium()
    engine = shlex.quote(os.path.abspath(args.engine)) + " --live"
    strong, standIn = strongEngine(args)
    server = BoardServer(shlex.quote(strong) + " --live", "--engine", engine)
    passed, skipped = 0, []
    try:
        page = Page(driver, server.url)
        gameAgainstLumo(page, args.screenshot)
        print("game against the engine, occupied cell, undo: passed", flush=True)
        liveLines(page)
        print("live levels and the ghost stone before the move: passed", flush=True)
        bannerAndFive(page)
        print("result under the board on 5x5, settings after a reload: passed", flush=True)
        confirmAndResign(page)
        print("a move confirmed by a second click, resign confirmed: passed", flush=True)
        if not treeAndSgf(page):
            skipped.append("a variation played from an earlier position")
        print("move tree: SGF round trip, back, forward, variations: passed", flush=True)
        annotation(page)
        print("comment, variation promoted and deleted, in the SGF: passed", flush=True)
        standardSix(page)
        print("a six under standard explained: passed", flush=True)
        if page.analysisAvailable():
            hint(page)
            print("hint: a ghost stone, the game unchanged: passed", flush=True)
            findWin(page)
            print("find a win: a double four played out, none for the other side: passed",
                  flush=True)
            review(page, args.review_screenshot)
            print("review: chart filled, blunder marked: passed", flush=True)
            passed += 3
        else:
            skipped += ["hint", "review"]
        finishedGame(page)
        print("20x20 game, loaded game won with its five, reload: passed", flush=True)
        renjuGame(page)
        print("renju game: forbidden point marked and refused, rule kept: passed", flush=True)
        if bothEngines(page):
            print("the engines offered, the strong one first; in-page ones play: passed",
                  flush=True)
        else:
            print("the board server's engines offered, the strong one first: passed",
                  flush=True)
        checkConsole(driver)
        server.stop()
        server = None
        crashingEngine(driver)
        print("crashing engine reported and restarted: passed", flush=True)
        candidates(driver)
        print("candidates of a multi-line analysis with their chances on the board; the engines "
              "freed when the page goes: passed", flush=True)
        threads(driver)
        print("threads chosen, sent and shown as the engine runs them: passed", flush=True)
        fullServer(driver, engine)
        print("server full: a board that says so; close game: passed", flush=True)
    finally:
        driver.quit()
        if server:
            server.stop()
        shutil.rmtree(profile, ignore_errors=True)
        if standIn:
            shutil.rmtree(standIn, ignore_errors=True)
    for what in skipped:
        print("skipped (no analysis engine on this server): %s" % what)
    print("%d passed, 0 failed" % (passed + 14))
    return 0


if __name__ == "__main__":
    sys.exit(main())

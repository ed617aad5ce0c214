#!/usr/bin/python3
# The board in a real browser (headless Chromium through Selenium, Debian's packages): a short
# game clicked against the engine, undo, a 20x20 game, a loaded game finished with its five
# shown, a reload that keeps the game, a renju game with Black's forbidden point marked and
# refused, the in-page engine beside the native one when it is built, a crashing engine reported
# and restarted. Every step
# waits for what the page shows; nothing is timed. Exits 77 (skipped) without the browser.
import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
from urllib.parse import unquote

try:
    from selenium import webdriver
    from selenium.common.exceptions import StaleElementReferenceException, TimeoutException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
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

    def __init__(self, engine):
        self.process = subprocess.Popen(
            [sys.executable, "-m", "play.server", "--port", "0", "--engine", engine],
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

    def wait(self, condition, what):
        try:
            return WebDriverWait(self.driver, WAIT_SECONDS, poll_frequency=0.05,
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

    def newGame(self, size, colour="black", seconds="0.1"):
        Select(self.find("#size")[0]).select_by_value(str(size))
        Select(self.find("#colour")[0]).select_by_value(colour)
        field = self.find("#turn-time")[0]
        field.clear()
        field.send_keys(seconds)
        old = self.gameId()
        self.find("#new")[0].click()
        self.wait(lambda: self.gameId() != old and not self.stones()
                  and self.count("rect.hit") == size * size, "a new %dx%d game" % (size, size))

    def savedSgf(self):
        """The file Save SGF writes: the page makes it from its move tree."""
        href = self.find("#save")[0].get_attribute("href")
        prefix = "data:application/x-go-sgf;charset=utf-8,"
        assert href.startswith(prefix), href[:60]
        return unquote(href[len(prefix):])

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
    Select(page.find("#rule")[0]).select_by_value("0")  # the file's own rule wins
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

    page.playAndWait(9, 9)
    page.driver.refresh()  # a reload keeps the rule
    page.wait(lambda: len(page.stones()) == 10 and "renju" in page.status(),
              "the renju game after a reload")
    assert page.driver.execute_script("return document.getElementById('rule').value") == "4"


def bothEngines(page):
    """With the in-page engine built, the page offers it after the native one, and it plays
    under the board server's content policy. False when it is not built."""
    options = [o.text for o in Select(page.find("#engine")[0]).options]
    if options == ["Lumo (native)"]:
        return False
    assert options == ["Lumo (native)", "Lumo (in this browser)"], options
    Select(page.find("#engine")[0]).select_by_value("local")
    page.newGame(15)
    page.wait(lambda: "Your move" in page.status(), "the in-page engine's game")
    page.playAndWait(7, 7)
    assert any("Engine started in this browser" in line for line in page.lines()), page.lines()
    Select(page.find("#engine")[0]).select_by_value("native")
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
        page.find("#restart")[0].click()
        page.wait(lambda: len(page.stones()) == 4 and "Your move" in page.status(),
                  "the restarted engine's move")
        assert not page.find("#engine-error")[0].is_displayed()
        checkConsole(driver)
    finally:
        server.stop()


def checkConsole(driver):
    """No script errors and no failed loads in the page so far (read while its server runs)."""
    errors = [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", required=True, help="the Lumo engine binary")
    parser.add_argument("--screenshot", help="write a screenshot of the game to this PNG")
    args = parser.parse_args()
    if not (os.access(CHROMIUM, os.X_OK) and os.access(DRIVER, os.X_OK)):
        print("skipped: chromium and chromium-driver are not installed")
        return 77
    driver, profile = startChromium()
    server = BoardServer(shlex.quote(os.path.abspath(args.engine)))
    try:
        page = Page(driver, server.url)
        gameAgainstLumo(page, args.screenshot)
        print("game against the engine, occupied cell, undo: passed", flush=True)
        finishedGame(page)
        print("20x20 game, loaded game won with its five, reload: passed", flush=True)
        renjuGame(page)
        print("renju game: forbidden point marked and refused, rule kept: passed", flush=True)
        if bothEngines(page):
            print("both engines offered, the in-page one plays: passed", flush=True)
        checkConsole(driver)
        server.stop()
        server = None
        crashingEngine(driver)
        print("crashing engine reported and restarted: passed", flush=True)
    finally:
        driver.quit()
        if server:
            server.stop()
        shutil.rmtree(profile, ignore_errors=True)
    print("4 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

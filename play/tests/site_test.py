#!/usr/bin/python3
# The static site in a real browser (headless Chromium through Selenium, Debian's packages),
# served by a plain static file server with no board server: the page isolated by its service
# worker and its engine on threads, a short game against the engine in the page, undo, SGF saved,
# a hint and a review on a second worker, a turn that never ends reported and the game going on
# after the restart, a reload that keeps the game, the site working offline once the server is
# gone, a phone-sized screen, and, served without its service worker, the page not isolated and
# its engine on one thread. Exits 77 (skipped) without the browser or the built site.
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from urllib.parse import unquote

from browser_test import (CHROMIUM, DRIVER, Page, checkConsole, freeNearCentre, startChromium,
                          waitForHint)

from selenium.webdriver.support.ui import Select

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
FAKE_WORKER = os.path.join(HERE, "fake-engine-worker.js")


class StaticServer:
    """Python's plain static file server on a free port: no board server, no /api."""

    def __init__(self, folder):
        self.process = subprocess.Popen(
            [sys.executable, "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
             folder, "0"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline()
        if "(http://" not in line:
            raise SystemExit("static server did not start: %r" % line)
        self.url = line.split("(", 1)[1].split(")", 1)[0]

    def stop(self):
        if self.process:
            self.process.terminate()
            self.process.wait(timeout=10)
            self.process = None


def threadsShown(page):
    """Whether the page is isolated, and the threads the engine panel names for its engine."""
    page.wait(lambda: "thread" in page.find("#engine-state")[0].text, "the engine's threads")
    return page.driver.execute_script("return crossOriginIsolated"), \
        page.find("#engine-state")[0].text.split(" · ", 1)[1]


def gameInThePage(page, engine):
    """engine: the page runs the built engine, not the fake worker, which names no threads."""
    page.openSettings()
    assert "No board server" in page.find("#engine-note")[0].text
    assert not page.find("#threads-setting")[0].is_displayed()  # the board server's setting
    options = page.engineOptions()
    assert options == ["Lumo Strong", "Lumo"], options
    page.newGame(15)
    for _ in range(3):
        page.playAndWait(*freeNearCentre(page, 15))
    text = "\n".join(page.lines())
    for words in ("Engine started in this browser", "Time limit 100 ms", "Move 2:"):
        assert words in text, "no %r among the engine lines:\n%s" % (words, text)
    if engine:  # isolated by the service worker's headers: all the processors but one
        cores = page.driver.execute_script("return navigator.hardwareConcurrency")
        threads = min(max(cores - 1, 1), 63)
        expected = "%d thread%s" % (threads, "" if threads == 1 else "s")
        shown = threadsShown(page)
        assert shown == (True, expected), (shown, cores)
    assert page.count("#chart polyline") == 1, "no value chart"

    page.find("#undo")[0].click()
    page.wait(lambda: len(page.stones()) == 4 and "Your move" in page.status(), "the undo")
    href = page.find("#save")[0].get_attribute("href")
    prefix = "data:application/x-go-sgf;charset=utf-8,"
    assert href.startswith(prefix), href[:60]
    sgf = unquote(href[len(prefix):])
    assert sgf.startswith("(;GM[4]") and sgf.count(";B[") == 2 and sgf.count(";W[") == 2, sgf
    assert "RU[freestyle]" in sgf and " ms" in sgf, sgf


def studyInThePage(page):
    """The hint and the review run on a second worker in the page; the game stays as it was."""
    moves = page.stones()
    page.setNumber("#hint-time", "0.2")
    page.find("#hint")[0].click()
    waitForHint(page, "Black")
    page.setNumber("#review-nodes", "20")
    page.find("#review")[0].click()
    page.wait(lambda: page.find("#study-note")[0].text.startswith("Review: "), "the review")
    # A point for each position with a value: a forced reply has none.
    points = page.count("#chart .chart-point")
    assert 0 < points <= len(moves) + 1, (points, len(moves))
    assert page.stones() == moves


def stalledTurn(page):
    page.driver.execute_script("lumoTestHooks.stallNextTurn()")
    page.click(*freeNearCentre(page, 15))
    page.wait(lambda: page.find("#engine-error")[0].is_displayed(), "the stalled turn reported")
    error = page.find("#engine-error-text")[0].text
    assert error == "the engine sent no move within 1110 ms (limit 100 ms)", error
    assert len(page.stones()) == 5
    page.find("#restart")[0].click()
    page.wait(lambda: len(page.stones()) == 6 and "Your move" in page.status(),
              "the restarted engine's move")
    assert not page.find("#engine-error")[0].is_displayed()


def offline(page, server):
    """After one online load the service worker holds the whole site: the server goes, and a
    reload keeps the game and plays on with an engine loaded from the kept files."""
    page.driver.set_script_timeout(30)
    page.driver.execute_async_script(
        "navigator.serviceWorker.ready.then(() => arguments[arguments.length - 1]())")
    checkConsole(page.driver)
    server.stop()
    page.driver.refresh()
    page.wait(lambda: len(page.stones()) == 6 and "Your move" in page.status(),
              "the game reloaded offline")
    page.playAndWait(*freeNearCentre(page, 15))  # a new worker, loaded from the kept files
    page.newGame(9)  # and a whole game offline, to its end
    def over():
        return page.find("#result")[0].is_displayed()

    while not over():
        count = len(page.stones())
        page.click(*freeNearCentre(page, 9))
        page.wait(lambda: over() or (len(page.stones()) == count + 2 and
                                     "Your move" in page.status()), "the engine's reply")


def phoneScreen(page, screenshot):
    page.driver.set_window_size(390, 844)
    # Nothing sticks out of the screen, and no part of the page scrolls sideways.
    wide = page.driver.execute_script(
        "const width = document.documentElement.clientWidth;"
        "return [...document.querySelectorAll('body, body *')].filter(e => e.checkVisibility()"
        " && !e.matches('.offscreen')"
        " && (e.getBoundingClientRect().right > width + 0.5 || (e.scrollWidth > e.clientWidth + 1"
        " && getComputedStyle(e).overflowX !== 'visible'))).map(e => e.id || e.tagName);")
    assert not wide, "wider than the screen: %s" % wide
    if screenshot:
        page.driver.save_screenshot(screenshot)


def withoutIsolation(driver, site):
    """The site served without its service worker, as where the browser refuses one: the page is
    not isolated, and its engine plays on one thread and says why, on a phone's screen too."""
    folder = tempfile.mkdtemp(prefix="lumo-site-")
    shutil.copytree(site, folder, dirs_exist_ok=True)
    os.remove(os.path.join(folder, "sw.js"))
    server = StaticServer(folder)  # another port: another origin, which no service worker holds
    try:
        page = Page(driver, server.url)
        page.wait(lambda: "Your move" in page.status(), "the first game without isolation")
        page.playAndWait(*freeNearCentre(page, 15))
        shown = threadsShown(page)
        assert shown == (False, "1 thread: the browser does not allow shared memory here"), shown
        phoneScreen(page, None)  # the longer words of the panel fit a phone too
    finally:
        server.stop()
        shutil.rmtree(folder, ignore_errors=True)


def siteFolder(args):
    """The folder to serve: the built site, or a copy of the page with the fake worker."""
    if not args.fake_worker:
        return args.site, None
    copy = tempfile.mkdtemp(prefix="lumo-site-")
    shutil.copytree(os.path.join(ROOT, "play", "static"), copy, dirs_exist_ok=True)
    shutil.copy(FAKE_WORKER, os.path.join(copy, "engine-worker.js"))
    return copy, copy


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", default=os.path.join(ROOT, "build-web"),
                        help="the static site (make web writes build-web)")
    parser.add_argument("--fake-worker", action="store_true",
                        help="serve play/static with a fake engine worker instead of the site")
    parser.add_argument("--screenshot", help="write a phone-sized screenshot to this PNG")
    args = parser.parse_args()
    if not (os.access(CHROMIUM, os.X_OK) and os.access(DRIVER, os.X_OK)):
        print("skipped: chromium and chromium-driver are not installed")
        return 77
    if not args.fake_worker and not os.path.exists(os.path.join(args.site, "engine-worker.js")):
        print("skipped: no built site in %s (make web)" % args.site)
        return 77
    folder, scratch = siteFolder(args)
    driver, profile = startChromium()
    server = StaticServer(folder)
    try:
        page = Page(driver, server.url)
        page.wait(lambda: "Your move" in page.status(), "the first game")
        gameInThePage(page, not args.fake_worker)
        print("game against the engine in the page, undo, SGF: passed", flush=True)
        studyInThePage(page)
        print("hint and review in the page: passed", flush=True)
        stalledTurn(page)
        print("stalled turn reported, game goes on after the restart: passed", flush=True)
        offline(page, server)
        print("offline after one online load: the game kept, a whole game played: passed",
              flush=True)
        phoneScreen(page, args.screenshot)
        print("phone-sized screen: passed", flush=True)
        if not args.fake_worker:
            driver.set_window_size(1360, 1000)
            withoutIsolation(driver, folder)
            print("without the service worker: not isolated, one thread: passed", flush=True)
    finally:
        driver.quit()
        server.stop()
        shutil.rmtree(profile, ignore_errors=True)
        if scratch:
            shutil.rmtree(scratch, ignore_errors=True)
    print("%d passed, 0 failed" % (5 if args.fake_worker else 6))
    return 0


if __name__ == "__main__":
    sys.exit(main())

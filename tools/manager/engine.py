# One engine process as a manager sees it: started from an argument list (never a shell), spoken
# to line by line, its replies read by a thread with the time each arrived. What is said to it is
# the business of manager.session.
import queue
import re
import shlex
import subprocess
import sys
import threading
import time

EXIT_WAIT_SECONDS = 3.0
MOVE_LINE = re.compile(r"^(-?\d+),(-?\d+)$")
EOF = object()


class Engine:
    """One engine process, its output read by a thread into a queue of (time, line)."""

    def __init__(self, index, command):
        """command: the argument list, or a command line split as a POSIX shell would (but never
        run by one)."""
        self.index = index
        self.command = command if isinstance(command, str) else shlex.join(command)
        self.argv = shlex.split(command) if isinstance(command, str) else list(command)
        self.name = "engine %d" % index
        self.peakMemoryKb = None
        self.process = None
        self.stderrTail = []
        # More subprocess.Popen arguments for start: a match runner gives engines a session of
        # their own (start_new_session), so Ctrl-C in its terminal reaches only the runner.
        self.popenOptions = {}

    def start(self):
        process = subprocess.Popen(
            self.argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, **self.popenOptions)
        self.lines = queue.Queue()
        self.stderrTail = []
        threading.Thread(target=self._readStdout, args=(process, self.lines),
                         daemon=True).start()
        self.stderrReader = threading.Thread(
            target=self._readStderr, args=(process, self.stderrTail), daemon=True)
        self.stderrReader.start()
        # Last: a stop from another thread meanwhile finds no process and leaves it to the caller.
        self.process = process

    @staticmethod
    def _readStdout(process, lines):
        for raw in process.stdout:
            # latin-1 never fails: engines may send bytes of any code page in their messages.
            lines.put((time.monotonic(), raw.decode("latin-1").rstrip("\r\n")))
        lines.put((time.monotonic(), EOF))

    @staticmethod
    def _readStderr(process, tail):
        for raw in process.stderr:
            tail.append(raw.decode("latin-1").rstrip("\r\n"))
            del tail[:-40]

    def send(self, *lines):
        """Writes lines and returns the time they were out, or None when the pipe is closed."""
        process = self.process  # None once another thread stopped it
        try:
            process.stdin.write("".join(line + "\n" for line in lines).encode("latin-1"))
            process.stdin.flush()
        except (BrokenPipeError, OSError, AttributeError):
            return None
        return time.monotonic()

    def nextLine(self, deadline):
        """The next (time, line) before the deadline (monotonic seconds), or None after it."""
        try:
            return self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            return None

    def drain(self, heard=None):
        """Drops stray lines before a command, each shown to heard first, keeping the
        end-of-output mark."""
        while not self.lines.empty():
            item = self.lines.get_nowait()
            if item[1] is EOF:
                self.lines.put(item)
                return
            if heard:
                heard(item[1])

    def sampleMemory(self):
        """Keeps the largest VmHWM (peak resident memory) seen; Linux only."""
        self.processPeakMemoryKb()

    def processPeakMemoryKb(self):
        """VmHWM of the running process in KiB (its peak resident memory so far, which a sample
        taken later still sees), or None where it cannot be read. Also kept in peakMemoryKb."""
        try:
            with open("/proc/%d/status" % self.process.pid) as status:
                for line in status:
                    if line.startswith("VmHWM:"):
                        kb = int(line.split()[1])
                        self.peakMemoryKb = max(self.peakMemoryKb or 0, kb)
                        return kb
        except (OSError, ValueError, IndexError, AttributeError):
            pass
        return None

    def crashText(self):
        """The forfeit reason of a crash; the end of the engine's stderr (a sanitizer report, say)
        goes to our stderr."""
        process = self.process
        if process is None:
            return "crash: stopped"
        try:
            code = process.wait(timeout=1.0)
        except subprocess.TimeoutExpired:
            code = None
        self.stderrReader.join(timeout=1.0)
        if self.stderrTail:
            print("--- end of stderr of engine %d:" % self.index, file=sys.stderr)
            print("\n".join(self.stderrTail), file=sys.stderr)
        return "crash: output closed" if code is None else "crash: exit status %d" % code

    def stop(self, farewell=None):
        """Ends the process. farewell: the line that asks it to exit (a session's END); then it
        has EXIT_WAIT_SECONDS to exit with status 0, or the problem text is returned."""
        process = self.process
        if process is None:
            return None
        self.sampleMemory()
        self.process = None  # taken by this call: another stop at the same time does nothing
        problem = None
        if farewell:
            try:
                process.stdin.write((farewell + "\n").encode("latin-1"))
                process.stdin.flush()
            except (BrokenPipeError, OSError):
                pass
            try:
                code = process.wait(timeout=EXIT_WAIT_SECONDS)
                if code != 0:
                    problem = "engine %d exited with status %d after %s" % (self.index, code,
                                                                           farewell)
            except subprocess.TimeoutExpired:
                problem = "engine %d did not exit after %s" % (self.index, farewell)
        if process.poll() is None:
            process.kill()
            process.wait()
        return problem

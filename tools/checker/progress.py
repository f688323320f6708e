"""How far tools/compare.py has got, and, when standard error is a
terminal, one line there that it rewrites as the run goes on:

    versions: 12 of 50 done, 4,212 of 9,800 sessions run, about 3 min left; s37: 12 sessions at the time limit, 60 s

The version named is the one that has spent the most time at its time
limits of those not done: the one that holds the run up, its name
printable() as sentences.py shows every version's words. Before the
versions run, the line counts the versions compiled and our program's
sessions, each step under way (the versions compile while ours runs). In a pipe or a file nothing is written, so that the report and
the JSON stay as they are.

The time left is estimated from the pace so far: the items of the step
under way (sessions, versions, builds) still to do, at the mean time an
item has taken since the step began (time_left()); it is said once there
is enough to go on (ESTIMATE_AFTER seconds and ESTIMATE_ITEMS items done),
in whole minutes, or seconds under two minutes.
"""
import dataclasses
import os
import threading
import time

from . import sentences

REPAINTS = 4          # a second at most: a terminal is not to be flooded
CLEAR = "\r\x1b[K"    # to the start of the line, and the rest of it cleared
ESTIMATE_AFTER = 3.0  # seconds of a step before its time left is said: its start is no pace
ESTIMATE_ITEMS = 5    # items done before it is said: one slow item is no pace either


def time_left(done, total, seconds):
    """The seconds that the items left will take at the pace of the
    `done` items that took `seconds` in all; None when there is not yet
    enough to estimate from."""
    if done < ESTIMATE_ITEMS or seconds < ESTIMATE_AFTER or done >= total:
        return None
    return (total - done) * seconds / done


def left_words(seconds):
    """The time left in words: "" when it is not known."""
    if seconds is None:
        return ""
    if seconds < 120:
        return f", about {max(5, round(seconds / 5) * 5):.0f} s left"
    return f", about {round(seconds / 60):.0f} min left"


def step_text(step):
    left = time_left(step.done, step.total, time.monotonic() - step.started)
    return f"{step.what}: {step.done:,} of {step.total:,}{left_words(left)}"


@dataclasses.dataclass
class Phase:
    """A step before the versions run: how many of what, and how many done."""
    what: str
    total: int
    done: int = 0
    started: float = dataclasses.field(default_factory=time.monotonic)


@dataclasses.dataclass
class VersionRuns:
    """A version's sessions run so far, and those that ran to the time limit."""
    name: str
    run: int = 0
    at_limit: int = 0
    seconds_at_limit: float = 0.0


class Progress:
    def __init__(self, stream, versions):
        self.fd = stream.fileno()
        self.painting = stream.isatty()
        self.versions = versions   # how many are checked
        self.lock = threading.RLock()  # stopped_line() may run in a thread that holds it
        self.text = ""             # what the line says now
        self.shown = ""            # what it last showed
        self.quit = threading.Event()
        self.painter = None
        self.steps = []            # the Phases under way, and the last one begun
        self.begun = threading.local()  # the Phase a thread began last
        self.runs = None           # id(version) -> its VersionRuns
        self.sessions = 0          # sessions of a version
        self.done = 0              # versions checked in full
        self.runs_started = 0.0    # when the versions' sessions began to run

    # ------------------------------------------------------------ what is done

    def phase(self, what, total):
        """A step before the versions run: `total` of `what` to do."""
        step = Phase(what, total)
        self.begun.phase = step
        with self.lock:
            self.steps = [other for other in self.steps if other.done < other.total] + [step]
            self.text = self.steps_text()
        self.show()

    def counted(self, work):
        """`work`, which counts one of the items of the phase that this
        thread began last each time it ends, and returns what work returns."""
        step = self.begun.phase

        def counting(item):
            done = work(item)
            with self.lock:
                step.done += 1
                self.text = self.steps_text()
            return done
        return counting

    def steps_text(self):
        going = [step for step in self.steps if step.done < step.total] or self.steps[-1:]
        return "; ".join(step_text(step) for step in going)

    def start_runs(self, versions, sessions, done):
        """The versions (each with its name) each run `sessions` sessions;
        `done` of all need not run (they could not be built)."""
        with self.lock:
            self.runs = {id(version): VersionRuns(sentences.printable(version.name))
                         for version in versions}
            self.sessions = sessions
            self.done = done
            self.runs_started = time.monotonic()
            self.text = self.runs_text()
        self.show()

    def ran(self, version, seconds_at_limit):
        """A session of the version has run, at the time limit for
        `seconds_at_limit` of its seconds."""
        with self.lock:
            counts = self.runs[id(version)]
            counts.run += 1
            if seconds_at_limit:
                counts.at_limit += 1
                counts.seconds_at_limit += seconds_at_limit
            if counts.run == self.sessions:
                self.done += 1
            self.text = self.runs_text()

    def runs_text(self):
        run = sum(counts.run for counts in self.runs.values())
        total = self.sessions * len(self.runs)
        left = time_left(run, total, time.monotonic() - self.runs_started)
        text = (f"versions: {self.done} of {self.versions} done, "
                f"{run:,} of {total:,} sessions run{left_words(left)}")
        waiting = [counts for counts in self.runs.values()
                   if counts.seconds_at_limit and counts.run < self.sessions]
        if waiting:
            slowest = max(waiting, key=lambda counts: counts.seconds_at_limit)
            count = slowest.at_limit
            text += (f"; {slowest.name}: {count} session{'s' if count > 1 else ''} at the "
                     f"time limit, {slowest.seconds_at_limit:,.0f} s")
        return text

    def stopped_line(self):
        """The line of a checker stopped by a signal, the progress cleared
        first; from any thread, whatever it holds."""
        cleared = self.lock.acquire(timeout=0.2)  # a painter stuck at a terminal held by Ctrl-S
        self.quit.set()
        self.painting, painted = False, self.painting and self.shown
        if cleared:
            self.lock.release()
        return (CLEAR if painted else "") + \
            f"stopped: {self.done} of {self.versions} versions checked"

    # ------------------------------------------------------------ the line

    def show(self):
        """Starts the painter, on a terminal, unless it runs."""
        if self.painting and self.painter is None:
            self.quit.clear()
            self.painter = threading.Thread(target=self.paint, name="progress", daemon=True)
            self.painter.start()

    def paint(self):
        while True:
            with self.lock:
                if self.quit.is_set() or not self.painting:
                    return
                if self.text != self.shown:
                    width = self.width()
                    os.write(self.fd, (CLEAR + self.text[:width - 1]).encode())
                    self.shown = self.text
            self.quit.wait(1 / REPAINTS)

    def width(self):
        """The terminal's width now: a line as wide would wrap, and \\r
        would go back to the start of its last part only."""
        try:
            return os.get_terminal_size(self.fd).columns or 80  # 0: the terminal has not said
        except OSError:
            return 80

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.clear()

    def clear(self):
        """Stops the painter and clears its line: what is printed next
        starts on a clean line. The next phase starts it again."""
        painter, self.painter = self.painter, None
        if painter is None:
            return
        self.quit.set()
        painter.join()
        with self.lock:
            if self.shown:
                os.write(self.fd, CLEAR.encode())
            self.shown = ""

"""A class side by side: the versions of a class run by worker processes
of the checker, a version at a time each, its sessions on the worker's
own threads, each worker with a sandbox a thread as version_runs.Runner
keeps them. The checker's threads share one interpreter lock, and a run's
event loop is Python: in one process a class of 15 right versions took
14 times one version's runs, as one version's runs already used what one
interpreter can do. In several, the versions' runs go on at once.

A worker is a child like any other of the checker's (processes.start():
it dies with the checker, and is stopped with it on a signal); it takes
the checks and the context from its standard input, then a version at a
time, and writes back on its standard output each session run (for the
progress line) and, once a version is done, its VersionTally. What goes
through the pipes is the checker's own, pickled; no version writes there.
"""
import dataclasses
import os
import pickle
import subprocess
import sys
import threading

from . import processes
from .checks import CannotCheck, Pool

THREADS_A_WORKER = 4   # jobs of a worker: fewer workers cost less memory, more use more cores
TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORKER = ("import sys; sys.path.insert(0, sys.argv[1]); "
          "from checker import version_workers; version_workers.work()")


def worker_count(versions, jobs):
    """How many workers a class of `versions` runs on `jobs`: none (the
    checker's own threads) for one version or one job."""
    if versions < 2 or jobs < 2:
        return 0
    return min(versions, -(-jobs // THREADS_A_WORKER))


def run_in_workers(checked, checks, context, tallies, budget, progress, count):
    """Every version of `checked` run by `count` workers, each taking the
    next version once it is done with one; the tallies (id(version) ->
    VersionTally) replaced by the workers' own. Raises CannotCheck when a
    worker ends before it is done."""
    queue = list(enumerate(checked))
    lock = threading.Lock()
    failed = threading.Event()   # a worker failed: the others take no more versions
    shares = [context.pool.jobs // count + (number < context.pool.jobs % count)
              for number in range(count)]

    def next_version():
        with lock:
            return queue.pop(0) if queue and not failed.is_set() else None

    def drive(jobs):
        try:
            with Worker(checks, context, budget, jobs) as worker:
                while (item := next_version()) is not None:
                    number, version = item
                    tallies[id(version)] = worker.run(
                        number, version, lambda seconds: progress.ran(version, seconds))
        except BaseException:
            failed.set()
            raise
    Pool(count).run(shares, drive)


class Worker:
    """A worker process, driven from one thread of the checker."""

    def __init__(self, checks, context, budget, jobs):
        self.process = processes.start([sys.executable, "-c", WORKER, TOOLS],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        shared = dataclasses.replace(context, pool=None, ours_memo=None)
        self.send((checks, shared, budget, jobs))

    def send(self, message):
        try:
            pickle.dump(message, self.process.stdin)
            self.process.stdin.flush()
        except (BrokenPipeError, OSError):
            raise CannotCheck("a worker of the checker ended before its versions were run") \
                from None

    def run(self, number, version, ran):
        """The VersionTally of the version's runs; ran(seconds at the time
        limit) after each session."""
        self.send(("version", number, version))
        while True:
            try:
                kind, value = pickle.load(self.process.stdout)
            except (EOFError, pickle.UnpicklingError, OSError, ValueError):
                raise CannotCheck("a worker of the checker ended before its versions were "
                                  f"run (exit status {self.process.poll()})") from None
            if kind == "ran":
                ran(value)
            elif kind == "failed":
                raise CannotCheck(f"a worker of the checker failed: {value}")
            else:
                return value

    def __enter__(self):
        return self

    def __exit__(self, *_):
        try:
            self.send(("end", None, None))
            self.process.stdin.close()
        except (CannotCheck, OSError):
            pass
        self.process.stdout.close()
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            processes.signal_group(self.process.pid, 9)
            self.process.wait()


class Sender:
    """The worker's end of the pipe: one message at a time, from any thread;
    what the Runner tells its progress goes back as a message."""

    def __init__(self, stream):
        self.stream, self.lock = stream, threading.Lock()

    def send(self, message):
        with self.lock:
            pickle.dump(message, self.stream)
            self.stream.flush()

    def ran(self, _version, seconds_at_limit):
        self.send(("ran", seconds_at_limit))


def work():
    """The worker: its messages on what was standard output, whatever else
    is printed on standard error."""
    from . import version_runs  # here: version_runs imports this module
    messages = os.fdopen(os.dup(1), "wb")
    os.dup2(2, 1)
    processes.adopt_orphans()
    checks, shared, budget, jobs = pickle.load(sys.stdin.buffer)
    context = dataclasses.replace(shared, pool=Pool(jobs))
    sender = Sender(messages)
    while True:
        kind, _number, version = pickle.load(sys.stdin.buffer)
        if kind == "end":
            return
        try:
            tally = version_runs.new_tally(checks, context)
            version_runs.Runner(checks, context, {id(version): tally}, budget,
                                sender).run([version])
        except Exception as error:  # noqa: BLE001  (told to the checker, which stops)
            sender.send(("failed", f"{type(error).__name__}: {error}"))
            return
        sender.send(("tally", tally))

"""The versions' runs side by side: run by worker processes of the
checker, a part at a time each, its sessions on the worker's own threads,
each worker with a sandbox a thread as version_runs.Runner keeps them. The
checker's threads share one interpreter lock, and a run's event loop is
Python: in one process a class of 15 right versions took 14 times one
version's runs, as one version's runs already used what one interpreter
can do. In several, the runs go on at once. A part is a version's
sessions, or a share of them when the versions are fewer than the
workers: one version's sessions are run by every worker.

The workers are started when the check starts (Started), so that their
interpreters start and import while the versions compile; each is handed
the checks once ours has run them. They find the places of a class's
failing versions too, a version at a time each (place_in_workers()):
the places' runs, the mutants' most of all, are Python's work as much.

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
    """How many workers `versions` run on `jobs`: none (the checker's own
    threads) for one job, or where one worker would run all there is."""
    workers = -(-jobs // THREADS_A_WORKER)
    if versions < 1 or jobs < 2 or versions == 1 and workers < 2:
        return 0
    return min(versions, workers) if versions > 1 else workers


class Started:
    """The workers of a check, started at once (none for `count` 0), each
    waiting for its checks; ended together at the end of the `with`."""

    def __init__(self, count):
        self.workers = []
        try:
            for _ in range(count):
                self.workers.append(Worker())
        except BaseException:
            self.__exit__()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *_):
        for worker in self.workers:
            worker.tell_the_end()
        for worker in self.workers:
            worker.wait()


def parts_of(checked, checks, count):
    """The parts that `count` workers take in turn: (version, the indices of
    the checks it runs), each version whole or, when the versions are
    fewer than the workers, in as many shares, the sessions dealt in turn
    (the paced sessions, which take longest, spread among them)."""
    shares = max(1, count // len(checked))
    return [(version, tuple(range(share, len(checks), shares)))
            for version in checked for share in range(shares)]


def run_in_workers(checked, checks, context, tallies, budget, progress, workers):
    """Every version of `checked` run by the started `workers`, each taking
    the next part once it is done with one; each part's VersionTally added
    to its version's in `tallies` (id(version) -> VersionTally). The
    budget is shared among a version's parts as its sessions are. Raises
    CannotCheck when a worker ends before it is done."""
    queue = parts_of(checked, checks, len(workers))
    lock = threading.Lock()
    failed = threading.Event()   # a worker failed: the others take no more parts
    count = len(workers)
    shares = [context.pool.jobs // count + (number < context.pool.jobs % count)
              for number in range(count)]

    def next_part():
        with lock:
            return queue.pop(0) if queue and not failed.is_set() else None

    def drive(item):
        worker, jobs = item
        try:
            worker.set_up(checks, context, jobs)
            while (part := next_part()) is not None:
                version, indices = part
                tally = worker.run(version, indices,
                                   budget * len(indices) / len(checks),
                                   lambda seconds: progress.ran(version, seconds))
                with lock:
                    tallies[id(version)].add(tally)
        except BaseException:
            failed.set()
            raise
    Pool(count).run(list(zip(workers, shares)), drive)


def place_in_workers(numbers, versions, checked, smaller, want_fix, workers, jobs, found,
                     placed):
    """The places of the versions at `numbers` (of `versions`, each with its
    version_runs.Checked in `checked`) found by the `workers` (set up by
    run_in_workers(), sharing `jobs`), each taking the next version once it
    is done with one: found[number] set to its places_step.VersionPlaces,
    and placed(number) called after each. `smaller` holds the smaller sessions
    by (version, group). Raises CannotCheck when a worker ends before it is
    done."""
    queue = list(numbers)
    lock = threading.Lock()
    failed = threading.Event()

    def next_number():
        with lock:
            return queue.pop(0) if queue and not failed.is_set() else None

    def drive(worker):
        try:
            while (number := next_number()) is not None:
                version = versions[number]
                own = {group: smaller.get((version, group)) for group in checked[number].groups}
                found[number] = worker.place(version, checked[number], own, want_fix)
                placed(number)
        except BaseException:
            failed.set()
            raise
    Pool(min(len(workers), jobs)).run([w for w in workers if w.ready], drive)


class Worker:
    """A worker process, driven from one thread of the checker."""

    def __init__(self):
        self.process = processes.start([sys.executable, "-c", WORKER, TOOLS],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.ready = False  # handed its checks

    def set_up(self, checks, context, jobs):
        """Hands the worker the checks, and what their runs share."""
        shared = dataclasses.replace(context, pool=None, ours_memo=None)
        self.send((checks, shared, jobs))
        self.ready = True

    def send(self, message):
        try:
            pickle.dump(message, self.process.stdin)
            self.process.stdin.flush()
        except (BrokenPipeError, OSError):
            raise CannotCheck("a worker of the checker ended before its versions were run") \
                from None

    def run(self, version, indices, budget, ran):
        """The VersionTally of the version's runs of the checks at
        `indices`, within `budget`; ran(seconds at the time limit) after
        each session."""
        self.send(("version", (version, indices, budget)))
        return self.answer(ran)

    def place(self, version, checked, smaller, want_fix):
        """The places_step.VersionPlaces of a failing version (its Checked,
        its groups' smaller sessions by group)."""
        self.send(("places", (version, checked, smaller, want_fix)))
        return self.answer()

    def answer(self, ran=None):
        """The worker's answer, once it has done what it was asked."""
        while True:
            try:
                kind, value = pickle.load(self.process.stdout)
            except (EOFError, pickle.UnpicklingError, OSError, ValueError):
                raise CannotCheck("a worker of the checker ended before its versions were "
                                  f"run (exit status {self.process.poll()})") from None
            if kind == "ran" and ran is not None:
                ran(value)
            elif kind == "failed":
                raise CannotCheck(f"a worker of the checker failed: {value}")
            else:
                return value

    def tell_the_end(self):
        """Tells the worker that there is nothing more (one never handed its
        checks sees its input end)."""
        try:
            if self.ready:
                self.send(("end", None))
            self.process.stdin.close()
        except (CannotCheck, OSError):
            pass

    def wait(self):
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
    messages = os.fdopen(os.dup(1), "wb")
    os.dup2(2, 1)
    processes.adopt_orphans()
    try:
        checks, shared, jobs = pickle.load(sys.stdin.buffer)
    except EOFError:
        return  # ended before it was needed: the check stopped, or had no version to run
    context = dataclasses.replace(shared, pool=Pool(jobs))
    sender = Sender(messages)
    while True:
        kind, asked = pickle.load(sys.stdin.buffer)
        if kind == "end":
            return
        try:
            answer = ran_part(checks, context, sender, *asked) if kind == "version" else \
                placed(checks, context, *asked)
        except Exception as error:  # noqa: BLE001  (told to the checker, which stops)
            sender.send(("failed", f"{type(error).__name__}: {error}"))
            return
        # What its sandboxes left (a launcher outlives its bwrap) is the
        # worker's to reap: a class's places left some seventy a worker.
        processes.sweep_orphans()
        sender.send(("done", answer))


def ran_part(checks, context, sender, version, indices, budget):
    """The VersionTally of the version's runs of the checks at `indices`."""
    from . import version_runs  # here: version_runs imports this module
    tally = version_runs.new_tally(checks, context)
    version_runs.Runner(checks, context, {id(version): tally}, budget,
                        sender).run([version], indices)
    return tally


def placed(checks, context, version, checked, smaller, want_fix):
    """The VersionPlaces of one failing version, found here."""
    from . import places_step  # here: places_step imports this module
    own = {(version, group): found for group, found in smaller.items()}
    return places_step.find_places([version], [checked], checks, context, Unseen(), own,
                                   want_fix)[0]


class Unseen:
    """The progress of a worker's own steps: the checker counts its versions."""

    def phase(self, what, total):
        pass

    def counted(self, work):
        return work

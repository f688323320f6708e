"""The one loop that takes the turns of every run at once (runs.py's
Exchanges): drive() hands it a run and waits until the run is over.

Each run's turns are cheap (select on its pipes, give the next answer,
compare with ours), but many of them, each on a worker thread of its own,
serialise on the interpreter's lock: a thread woken by its pipe or its
short timeout waits for the lock as long as the switch interval, so more
jobs made a check slower. Here one thread waits on every run's selector at
once (an epoll descriptor is itself readable while one of its own is
ready) and takes each run's turn as it comes: the worker threads only
start and end the runs, asleep meanwhile.

Where a selector has no descriptor of its own (not Linux's epoll), the
run's turns are taken in its own thread, as they were before.
"""
import dataclasses
import os
import selectors
import threading
import time

WAKE = b"w"


@dataclasses.dataclass(eq=False)
class Job:
    """A run on the loop: its Exchange, when its next turn is due at the
    latest, and once it is over its Ending (None: its outputs closed) or
    the exception its turn raised."""
    exchange: object
    done: threading.Event = dataclasses.field(default_factory=threading.Event)
    due: float = 0.0
    ending: object = None
    error: BaseException = None


class Loop:
    """The thread that takes the turns of every run handed to it."""

    def __init__(self):
        self.lock = threading.Lock()
        self.added = []  # Jobs handed over, not yet taken up by the loop
        self.waker, self.wake_end = os.pipe()
        os.set_blocking(self.waker, False)
        os.set_blocking(self.wake_end, False)
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.waker, selectors.EVENT_READ)
        threading.Thread(target=self.loop, name="runs", daemon=True).start()

    def drive(self, exchange):
        """Takes the run's turns until it is over; its Ending (None once its
        outputs are closed), or raises what a turn raised."""
        job = Job(exchange)
        with self.lock:
            self.added.append(job)
        try:
            os.write(self.wake_end, WAKE)
        except BlockingIOError:
            pass  # the pipe is full of wakes already: the loop is awake
        job.done.wait()
        if job.error is not None:
            raise job.error
        return job.ending

    def loop(self):
        jobs = {}  # the fd of each run's selector -> its Job
        while True:
            now = time.monotonic()
            wait = min((job.due for job in jobs.values()), default=now + 3600) - now
            ready = {key.fd for key, _ in self.selector.select(max(0.0, wait))}
            if self.waker in ready:
                self.take_added(jobs)
            now = time.monotonic()
            for fd, job in list(jobs.items()):
                if fd in ready or now >= job.due:
                    self.turn(jobs, fd, job, now >= job.due)

    def take_added(self, jobs):
        try:
            while os.read(self.waker, 512):
                pass
        except BlockingIOError:
            pass
        with self.lock:
            added, self.added = self.added, []
        for job in added:
            fd = job.exchange.selector.fileno()
            jobs[fd] = job
            self.selector.register(fd, selectors.EVENT_READ)
            self.prepare(jobs, fd, job)

    def turn(self, jobs, fd, job, timed_out):
        """The second half of the run's turn, once an event came or its wait
        ran out, and the first half of its next."""
        try:
            events = job.exchange.selector.select(0)
            if not events and not timed_out:
                return  # woken for nothing: the wait goes on
            ending = job.exchange.after(events)
        except BaseException as error:  # noqa: B036  (raised again in the run's thread)
            self.finish(jobs, fd, job, error=error)
            return
        if ending is not None:
            self.finish(jobs, fd, job, ending=ending)
        else:
            self.prepare(jobs, fd, job)

    def prepare(self, jobs, fd, job):
        try:
            if not job.exchange.going():
                self.finish(jobs, fd, job)
                return
            ending, wait = job.exchange.prepare()
        except BaseException as error:  # noqa: B036
            self.finish(jobs, fd, job, error=error)
            return
        if ending is not None:
            self.finish(jobs, fd, job, ending=ending)
        else:
            job.due = time.monotonic() + wait

    def finish(self, jobs, fd, job, ending=None, error=None):
        self.selector.unregister(fd)
        del jobs[fd]
        job.ending, job.error = ending, error
        job.done.set()


_loop = None
_loop_lock = threading.Lock()


def drive(exchange):
    """The run's turns, on the shared loop (started by the first run) or,
    where its selector has no descriptor, here; its Ending, None once its
    outputs are closed."""
    global _loop
    if not hasattr(exchange.selector, "fileno"):
        while exchange.going():
            ending = exchange.step()
            if ending is not None:
                return ending
        return None
    with _loop_lock:
        if _loop is None:
            _loop = Loop()
    return _loop.drive(exchange)

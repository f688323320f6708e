"""The runs of tools/compare.py: a version on one session, its output
compared with ours as it comes.

  - run(): a version on a session. Its output is compared byte by byte with
    ours while it arrives, and the version is stopped as soon as its output
    has parted from ours by the lines a report shows (or runs past ours by
    as many), or at the time limit; only those lines and the first bytes of
    its standard error are kept, whatever it prints. Given the points where
    our program waits for each answer, the input goes in as a user at a
    pipe gives it: each answer only once the output up to its prompt has
    arrived.
  - learn_waits(): the points where our program waits for each line of a
    session, learnt from /proc (Linux): it is asleep reading its standard
    input, and has taken every line given.
"""
import dataclasses
import os
import pathlib
import platform
import selectors
import signal
import subprocess
import time

import compare_processes as processes  # beside this file

LINES_AFTER = 3      # lines of a version's output kept from the line where it parts from ours
KEEP_AFTER = 4096    # bytes kept past the parting point at most: a line can be endless
ERRORS_KEPT = 2048   # bytes of a version's standard error kept
CHUNK = 1 << 16
POLL_FIRST = 0.0005  # seconds: how soon /proc is first asked whether a program waits
POLL_LAST = 0.05     # and how long apart at most

# The number of read(2) on each machine, as /proc/PID/syscall shows it.
READ_CALLS = {"x86_64": "0", "aarch64": "63", "riscv64": "63", "i386": "3", "i686": "3",
              "armv7l": "3", "ppc64le": "3", "s390x": "3"}
READ_CALL = READ_CALLS.get(platform.machine())


class CannotLearn(Exception):
    """Our program's waits cannot be learnt here, or it did not wait."""


@dataclasses.dataclass
class Outcome:
    """How a version's run went against ours.

    `parted` is the byte of the output (read as ours in text mode) where
    it parts from ours, None when the two are the same; `tail` holds the
    version's output from the start of that line, at most LINES_AFTER lines.
    `status` is its exit status (negative: the signal), None when it was
    stopped; `stopped` says why ("" when it ended by itself). `held` is the
    number of the answer that a version waited for with its prompt not
    shown (prompts only), else None."""
    parted: object
    tail: bytes
    status: object
    stopped: str
    errors: bytes
    held: object = None
    seconds_at_limit: float = 0.0

    def same_as(self, expected_status):
        return self.parted is None and not self.stopped and self.status == expected_status

    def key(self):
        """What two runs must share to be the same result."""
        stopped = "time" if self.stopped.startswith("did not end") else self.stopped
        return (self.parted, self.tail, self.status, stopped, self.held)


@dataclasses.dataclass
class Watch:
    """A version's output compared with ours as it arrives."""
    expected: bytes
    text_mode: bool
    matched: int = 0     # bytes so far the same as ours
    parted: object = None
    tail: bytearray = None
    carry: bytes = b""   # a \r at the end of a chunk, in text mode: \n may follow

    def take(self, chunk):
        """Takes a chunk of output; True once enough is kept to show."""
        if self.text_mode:
            chunk = self.carry + chunk
            self.carry = b"\r" if chunk.endswith(b"\r") else b""
            chunk = chunk[:len(chunk) - len(self.carry)].replace(b"\r\n", b"\n")
        if self.parted is None:
            ours = self.expected[self.matched:self.matched + len(chunk)]
            if chunk == ours:
                self.matched += len(chunk)
                return False
            at = common_length(chunk, ours)
            self.part(self.matched + at, chunk[at:])
        else:
            self.tail += chunk
        return self.enough()

    def part(self, at, rest):
        self.parted = at
        line_start = self.expected.rfind(b"\n", 0, at) + 1
        self.tail = bytearray(self.expected[line_start:at]) + rest
        self.enough()

    def enough(self):
        """Whether the tail holds all it shows; it is cut to that."""
        end = -1
        for _ in range(LINES_AFTER):
            end = self.tail.find(b"\n", end + 1)
            if end < 0:
                break
        else:
            del self.tail[end + 1:]
            return True
        if len(self.tail) >= KEEP_AFTER:
            del self.tail[KEEP_AFTER:]
            return True
        return False

    def finish(self):
        """The output has ended: a last \\r is output too, and an output
        shorter than ours parts where it ends."""
        if self.carry:
            carry, self.carry, self.text_mode = self.carry, b"", False
            self.take(carry)
        if self.parted is None and self.matched < len(self.expected):
            self.part(self.matched, b"")


def common_length(a, b):
    """The length of the longest start that a and b share."""
    low, high = 0, min(len(a), len(b))
    while low < high:  # halves the range: a chunk is compared in a few slices
        middle = (low + high + 1) // 2
        if a[low:middle] == b[low:middle]:
            low = middle
        else:
            high = middle - 1
    return low


# ---------------------------------------------------------------- /proc

def reading_input(pid):
    """(whether the process is asleep in a read of its standard input, its
    count of reads that ended), or None when /proc cannot tell."""
    try:
        call = pathlib.Path(f"/proc/{pid}/syscall").read_text().split()
        io = pathlib.Path(f"/proc/{pid}/io").read_text()
    except OSError:
        return None
    reads = int(io.split("syscr: ", 1)[1].split()[0])
    return call[:2] == [READ_CALL, "0x0"], reads


def waits_can_be_learnt():
    """Whether this machine's /proc shows where a program waits."""
    return READ_CALL is not None and reading_input(os.getpid()) is not None


# ---------------------------------------------------------------- runs

def start(command, cwd, errors):
    """The process, leading a group of its own, and dying with the checker."""
    return processes.start(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                           stderr=errors, cwd=cwd)


def stop(process):
    """Stops the process with all it started: it leads a group of its own,
    and has not been waited for, so the group is still its own."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def run(command, answers, expected, timeout, cwd, text_mode):
    """Runs `command` in the folder `cwd`, its output watched against ours,
    `expected`. `answers` are pairs (bytes of our output that come before
    it, the bytes of the answer): each goes in once the version's output
    is the same as ours up to there. A run that waits for an answer before
    its output is there is stopped as soon as /proc shows it asleep reading
    its input, else at the time limit. Returns an Outcome."""
    try:
        process = start(command, cwd, subprocess.PIPE)
    except OSError as error:
        return Outcome(None, b"", None, f"could not be started: {error.strerror}", b"")
    watch = Watch(expected, text_mode)
    with process:
        outcome = exchange(process, answers, watch, time.monotonic() + timeout, timeout)
        if outcome.stopped:
            stop(process)
        status = process.wait()
        if not outcome.stopped:
            outcome.status = status
    watch.finish()
    outcome.parted, outcome.tail = watch.parted, bytes(watch.tail or b"")
    return outcome


def exchange(process, answers, watch, deadline, timeout):
    """Gives the answers and reads both outputs until the version ends or
    is to be stopped; returns the Outcome so far."""
    outcome = Outcome(None, b"", None, "", b"")
    errors = bytearray()
    pending = b""
    given = 0     # answers given
    reads = None  # the version's reads that had ended before the last answer went in
    poll = POLL_FIRST
    outputs = 2    # the version's outputs still open
    writing = False
    with selectors.DefaultSelector() as selector:
        selector.register(process.stdout, selectors.EVENT_READ)
        selector.register(process.stderr, selectors.EVENT_READ)
        os.set_blocking(process.stdin.fileno(), False)  # a write takes what fits
        while outputs:
            if given < len(answers) and (watch.parted is not None
                                         or answers[given][0] <= watch.matched):
                if len(answers) > 1:
                    state = reading_input(process.pid)
                    reads = state[1] if state else None
                # A version whose output has parted gets the rest at once.
                upto = given + 1 if watch.parted is None else len(answers)
                pending += b"".join(answer for _, answer in answers[given:upto])
                given = upto
                poll = POLL_FIRST
                continue
            if pending and not writing:
                selector.register(process.stdin, selectors.EVENT_WRITE)
                writing = True
            elif not pending and given == len(answers) and not process.stdin.closed:
                process.stdin.close()
            waiting = given < len(answers) and not pending
            left = deadline - time.monotonic()
            if left <= 0:
                return timed_out(outcome, errors, timeout)
            ready = selector.select(min(left, poll) if waiting else left)
            if not ready and waiting:
                if asleep_reading(process, reads):
                    outcome.held, outcome.stopped = given, "waited for an answer before its prompt"
                    outcome.errors = bytes(errors)
                    return outcome
                poll = min(2 * poll, POLL_LAST)
            for key, _ in ready:
                stream = key.fileobj
                if stream is process.stdin:
                    try:
                        pending = pending[os.write(stream.fileno(), pending[:CHUNK]):]
                    except BrokenPipeError:  # it reads no more
                        pending, given = b"", len(answers)
                    if not pending:
                        selector.unregister(stream)
                        writing = False
                    continue
                chunk = os.read(stream.fileno(), CHUNK)
                if not chunk:
                    selector.unregister(stream)
                    outputs -= 1
                elif stream is process.stderr:
                    errors += chunk[:ERRORS_KEPT - len(errors)]
                elif watch.take(chunk):
                    outcome.stopped = ("stopped once its output had parted from ours"
                                       if watch.parted < len(watch.expected)
                                       else "stopped once it had printed past the end of ours")
                    outcome.errors = bytes(errors)
                    return outcome
    outcome.errors = bytes(errors)
    try:
        process.wait(max(0.0, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        return timed_out(outcome, errors, timeout)
    return outcome


def asleep_reading(process, reads):
    """Whether the version is asleep reading its input, has ended a read
    since the last answer went in (it has taken it) and has written nothing
    more: a read of a pipe sleeps only once the pipe is empty, and what it
    wrote before is in its output pipe."""
    state = reading_input(process.pid)
    return bool(state and state[0] and (reads is None or state[1] > reads)
                and not readable(process.stdout))


def timed_out(outcome, errors, timeout):
    outcome.stopped = f"did not end within {timeout:g} s"
    outcome.seconds_at_limit = timeout
    outcome.errors = bytes(errors)
    return outcome


def readable(stream):
    with selectors.DefaultSelector() as selector:
        selector.register(stream, selectors.EVENT_READ)
        return bool(selector.select(0))


def piped(given):
    """The answers of a session piped in whole: all of it at once."""
    return [(0, given)]


# ---------------------------------------------------------------- our waits

def learn_waits(command, given, timeout, cwd):
    """Runs our program on the session line by line, each line given only
    once it waits for it; returns (the answers as run() takes them, its
    output, its exit status). Raises CannotLearn when it does not wait for
    a line, or not within the time limit."""
    lines = given.splitlines(keepends=True)
    process = start(command, cwd, subprocess.DEVNULL)
    output = bytearray()
    answers = []
    deadline = time.monotonic() + timeout
    try:
        reads = None
        for line in lines:
            if not wait_for_read(process, output, reads, deadline):
                answers.append((len(output), b"".join(lines[len(answers):])))
                break
            answers.append((len(output), line))
            state = reading_input(process.pid)
            if state is None:
                raise CannotLearn("/proc does not show where our program waits")
            reads = state[1]
            try:
                process.stdin.write(line)
                process.stdin.flush()
            except BrokenPipeError:
                break
        process.stdin.close()
        while chunk := read_some(process.stdout, deadline):
            output += chunk
        status = process.wait(max(0.0, deadline - time.monotonic()))
    except subprocess.TimeoutExpired as error:
        stop(process)
        process.wait()
        raise CannotLearn(f"our program did not wait for its input or end within "
                          f"{timeout:g} s") from error
    finally:
        for stream in (process.stdin, process.stdout):
            if not stream.closed:
                stream.close()
    return answers, bytes(output), status


def read_some(stream, deadline):
    """What the stream gives within the deadline: b"" at its end; raises
    TimeoutExpired past the deadline."""
    with selectors.DefaultSelector() as selector:
        selector.register(stream, selectors.EVENT_READ)
        if not selector.select(max(0.0, deadline - time.monotonic())):
            raise subprocess.TimeoutExpired("our program", 0)
    return os.read(stream.fileno(), CHUNK)


def wait_for_read(process, output, reads, deadline):
    """Takes our program's output until it is asleep reading its input,
    with a read ended since `reads` (True), or has ended (False)."""
    poll = POLL_FIRST
    with selectors.DefaultSelector() as selector:
        selector.register(process.stdout, selectors.EVENT_READ)
        while True:
            if selector.select(poll):
                chunk = os.read(process.stdout.fileno(), CHUNK)
                if not chunk:
                    return False
                output += chunk
                continue
            if process.poll() is not None:
                return False
            state = reading_input(process.pid)
            if state is None:
                raise CannotLearn("/proc does not show where our program waits")
            if state[0] and (reads is None or state[1] > reads):
                if not selector.select(0):
                    return True
                continue
            if time.monotonic() > deadline:
                raise subprocess.TimeoutExpired("our program", 0)
            poll = min(2 * poll, POLL_LAST)

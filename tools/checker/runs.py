"""The runs of tools/compare.py: a version on one session, its output
compared with ours as it comes.

  - run(): a version on a session. Its output is compared byte by byte with
    ours while it arrives (Watch), and the version is stopped as soon as its
    output has parted from ours by the lines a report shows (or runs past
    ours by as many), or at the time limit; only those lines and the first
    bytes of its standard error are kept, whatever it prints. Given the
    points where our program waits for each answer, the input goes in as a
    user at a pipe gives it (Pacer): each answer only once the version shows
    the prompt that asks for it. How the run ended is an Ending, with what
    was seen an Outcome; the report puts both into words.
  - learn_waits(): the points where our program waits for each piece of a
    session, learnt from /proc (Linux): it is asleep reading its standard
    input, and has taken every piece given.
"""
import dataclasses
import enum
import os
import pathlib
import platform
import re
import selectors
import signal
import subprocess
import time

from . import processes

LINES_AFTER = 3      # lines of a version's output kept from the line where it parts from ours
KEEP_AFTER = 4096    # bytes kept past the parting point at most: a line can be endless
ERRORS_KEPT = 2048   # bytes of a version's standard error kept
CHUNK = 1 << 16
POLL_FIRST = 0.0005  # seconds: how soon /proc is first asked whether a program waits
POLL_LAST = 0.05     # and how long apart at most
QUIET = 1.0          # seconds without output, at the time limit, that a spinning version shows
BUSY = 0.05          # the share of its time on the processor that makes a version spin

# The number of read(2) on each machine, as /proc/PID/syscall shows it.
READ_CALLS = {"x86_64": "0", "aarch64": "63", "riscv64": "63", "i386": "3", "i686": "3",
              "armv7l": "3", "ppc64le": "3", "s390x": "3"}
READ_CALL = READ_CALLS.get(platform.machine())


class CannotLearn(Exception):
    """Our program's waits cannot be learnt here, or it did not wait."""


class Ending(enum.Enum):
    """How a version's run ended. Only ENDED is the version's own doing;
    the others are why the checker stopped it."""
    ENDED = "ended"            # by itself: its exit status tells how
    PARTED = "parted"          # its output had parted from ours by the lines a report shows
    PAST_END = "past-end"      # it had printed that many lines past the end of ours
    HELD = "held"              # it waited for an answer whose prompt it had not shown
    ANSWERED = "answered"      # every answer had gone in: nothing was left to judge (prompts)
    TIME = "time"              # the time limit
    NOT_STARTED = "not-started"  # it could not be started at all


@dataclasses.dataclass
class Outcome:
    """What a version's run showed against ours.

    `parted` is the byte of the output (read as ours in text mode) where
    it parts from ours, None when the two are the same; `tail` holds the
    version's output from the start of that line, at most LINES_AFTER lines.
    `status` is its exit status (negative: the signal) when it ENDED, else
    None. `held` is the number of the answer it waited for with its prompt
    not shown (HELD). The seconds say how it spent a run stopped at the time
    limit; `why` is the system's word when it could not be started."""
    ending: Ending
    status: object = None
    parted: object = None
    tail: bytes = b""
    errors: bytes = b""
    held: object = None
    seconds_at_limit: float = 0.0
    seconds_after_input: object = None  # how long it ran once its input had ended
    quiet_seconds: float = 0.0          # since its last output, when it was stopped
    processor_seconds: object = None    # its time on the processor; None when /proc cannot tell
    why: str = ""

    def differs(self, expected_status, prompts_only=False):
        """Whether the run differs from ours. In the prompts group only a
        prompt not shown counts; in the others the output and the status."""
        if prompts_only:
            return self.ending is Ending.HELD
        return not (self.parted is None and self.ending is Ending.ENDED
                    and self.status == expected_status)

    def key(self, prompts_only=False):
        """What two runs must share to be the same result."""
        if prompts_only:
            return (self.held,)
        return (self.parted, self.tail, self.status, self.ending, self.held)

    def spun(self):
        """Whether it ran out of time busy on the processor, printing nothing
        at the end: it loops without waiting for anything."""
        return (self.ending is Ending.TIME and self.processor_seconds is not None
                and self.processor_seconds >= BUSY * self.seconds_at_limit
                and self.quiet_seconds >= min(QUIET, self.seconds_at_limit / 2))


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


# ---------------------------------------------------------------- the answers' pace

def prompts_of(answers, expected):
    """The prompt of each answer: the text that ours had written, when it
    waited for the answer, since its last line end or the answer before
    (the menu's last line, 'Dwse enan ari8mo: ', ' up to 14 chars:')."""
    prompts = []
    before = 0
    for at, _ in answers:
        line_start = expected.rfind(b"\n", 0, at) + 1
        prompts.append(expected[max(line_start, before):at])
        before = at
    return prompts


@dataclasses.dataclass
class Pacer:
    """The answers of a session, each given once the version shows the
    prompt that asks for it: while its output is the same as ours, once it
    has printed all that ours had when ours waited for it; else once it has
    printed, since the answer before went in, the prompt's words on standard
    error, or, its output parted from ours, on standard output, or there an
    unfinished line (a prompt in words of its own)."""
    answers: list    # pairs (bytes of our output that come before it, the answer)
    prompts: list
    given: int = 0   # answers given
    pending: bytes = b""  # given, not yet written
    reads: object = None  # the version's reads that had ended before the last answer went in
    recent: dict = dataclasses.field(default_factory=lambda: {"out": b"", "err": b""})

    def left(self):
        return self.given < len(self.answers)

    def waiting(self):
        """Whether the next answer waits for its prompt."""
        return self.left() and not self.pending

    def shown(self, watch):
        """Whether the version has shown the next answer's prompt (its words:
        a blank or a line break after them is not asked for)."""
        words = self.prompts[self.given].strip()
        out, err = self.recent["out"], self.recent["err"]
        if watch.parted is None:
            return self.answers[self.given][0] <= watch.matched or bool(words) and words in err
        return words in out or words in err or out.rpartition(b"\n")[2] != b""

    def give_due(self, pid, watch):
        """Puts each answer whose prompt is shown into `pending`."""
        while self.left() and self.shown(watch):
            if len(self.answers) > 1:
                state = reading_input(pid)
                self.reads = state[1] if state else None
            self.pending += self.answers[self.given][1]
            self.given += 1
            self.recent = {"out": b"", "err": b""}

    def saw(self, stream, chunk):
        """Keeps what the version wrote since the last answer, its end at most."""
        self.recent[stream] = (self.recent[stream] + chunk)[-KEEP_AFTER:]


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


def run(command, answers, expected, timeout, cwd, text_mode, prompts_only=False):
    """Runs `command` in the folder `cwd`, its output watched against ours,
    `expected`. `answers` are pairs (bytes of our output that come before
    it, the bytes of the answer), paced by a Pacer. A run that waits for an
    answer whose prompt it has not shown is stopped as soon as /proc shows
    it asleep reading its input. With `prompts_only` (the prompts group)
    the output is kept but does not stop the run: it goes on until every
    answer has gone in. Returns an Outcome."""
    try:
        process = start(command, cwd, subprocess.PIPE)
    except OSError as error:
        return Outcome(Ending.NOT_STARTED, why=error.strerror)
    watch = Watch(expected, text_mode)
    exchange = Exchange(process, Pacer(answers, prompts_of(answers, expected)), watch,
                        time.monotonic() + timeout, prompts_only)
    with process:
        ending = exchange.run()
        outcome = Outcome(ending)
        if ending is Ending.HELD:
            outcome.held = exchange.pacer.given
        if ending is Ending.TIME:
            outcome.seconds_at_limit = timeout
            outcome.processor_seconds = processor_seconds(process.pid)
            outcome.quiet_seconds = time.monotonic() - exchange.last_output
            if exchange.input_ended is not None:
                outcome.seconds_after_input = time.monotonic() - exchange.input_ended
        if ending is not Ending.ENDED:
            stop(process)
        exchange.read_errors_to_end(timeout)
        status = process.wait()
        if ending is Ending.ENDED:
            outcome.status = status
    watch.finish()
    outcome.parted, outcome.tail = watch.parted, bytes(watch.tail or b"")
    outcome.errors = bytes(exchange.errors)
    return outcome


class Exchange:
    """A version's run while it goes: the answers written as the Pacer gives
    them, both outputs read, and the decision to stop."""

    def __init__(self, process, pacer, watch, deadline, prompts_only):
        self.process, self.pacer, self.watch = process, pacer, watch
        self.deadline, self.prompts_only = deadline, prompts_only
        self.errors = bytearray()
        self.selector = selectors.DefaultSelector()
        self.last_output = time.monotonic()
        self.input_ended = None  # when its input was closed
        self.poll = POLL_FIRST
        self.outputs = 2       # of the version's outputs, those still open
        self.writing = False   # whether the selector waits to write its input

    def run(self):
        """Exchanges input and output until the version ends or is to be
        stopped; returns the Ending."""
        with self.selector:
            self.selector.register(self.process.stdout, selectors.EVENT_READ)
            self.selector.register(self.process.stderr, selectors.EVENT_READ)
            os.set_blocking(self.process.stdin.fileno(), False)  # a write takes what fits
            while self.outputs:
                ending = self.step()
                if ending is not None:
                    return ending
        try:
            self.process.wait(max(0.0, self.deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            return Ending.TIME
        return Ending.ENDED

    def step(self):
        """One turn: the answers due, a wait for the next event, and what it
        brings. Returns an Ending once the run is to stop, else None."""
        self.pacer.give_due(self.process.pid, self.watch)
        self.feed_input()
        if self.prompts_only and not self.pacer.left() and not self.pacer.pending:
            return Ending.ANSWERED
        left = self.deadline - time.monotonic()
        if left <= 0:
            return Ending.TIME
        waiting = self.pacer.waiting()
        ready = self.selector.select(min(left, self.poll) if waiting else left)
        if not ready and waiting:
            if asleep_reading(self.process, self.pacer.reads):
                return Ending.HELD
            self.poll = min(2 * self.poll, POLL_LAST)
        for key, _ in ready:
            ending = self.transfer(key.fileobj)
            if ending is not None:
                return ending
        return None

    def feed_input(self):
        """Waits to write what is pending; closes the input once all is in."""
        stdin = self.process.stdin
        if self.pacer.pending and not self.writing:
            self.selector.register(stdin, selectors.EVENT_WRITE)
            self.writing = True
        elif not self.pacer.pending and not self.pacer.left() and not stdin.closed:
            stdin.close()
            self.input_ended = time.monotonic()

    def transfer(self, stream):
        """Writes to the version's input or reads one of its outputs."""
        if stream is self.process.stdin:
            self.write_pending(stream)
            return None
        chunk = os.read(stream.fileno(), CHUNK)
        if not chunk:
            self.selector.unregister(stream)
            self.outputs -= 1
            return None
        self.last_output = time.monotonic()
        self.poll = POLL_FIRST
        if stream is self.process.stderr:
            self.keep_errors(chunk)
            self.pacer.saw("err", chunk)
            return None
        self.pacer.saw("out", chunk)
        if self.watch.take(chunk) and not self.prompts_only:
            return Ending.PARTED if self.watch.parted < len(self.watch.expected) \
                else Ending.PAST_END
        return None

    def write_pending(self, stream):
        pacer = self.pacer
        try:
            pacer.pending = pacer.pending[os.write(stream.fileno(), pacer.pending[:CHUNK]):]
        except BrokenPipeError:  # it reads no more
            pacer.pending, pacer.given = b"", len(pacer.answers)
        if not pacer.pending:
            self.selector.unregister(stream)
            self.writing = False

    def keep_errors(self, chunk):
        self.errors += chunk[:ERRORS_KEPT - len(self.errors)]

    def read_errors_to_end(self, timeout):
        """Reads the rest of the standard error, to its end: what the version
        wrote there before it was stopped (a prompt sent there, say) is the
        likeliest cause of a difference. Within `timeout`: a process that
        left the group could keep it open."""
        stream = self.process.stderr
        deadline = time.monotonic() + timeout
        with selectors.DefaultSelector() as selector:
            selector.register(stream, selectors.EVENT_READ)
            while selector.select(max(0.0, deadline - time.monotonic())):
                chunk = os.read(stream.fileno(), CHUNK)
                if not chunk:
                    break
                self.keep_errors(chunk)


def asleep_reading(process, reads):
    """Whether the version is asleep reading its input, has ended a read
    since the last answer went in (it has taken it) and has written nothing
    more: a read of a pipe sleeps only once the pipe is empty, and what it
    wrote before is in its output pipes."""
    state = reading_input(process.pid)
    return bool(state and state[0] and (reads is None or state[1] > reads)
                and not readable(process.stdout) and not readable(process.stderr))


def processor_seconds(pid):
    """The time the process has spent on the processor, or None when /proc
    cannot tell."""
    try:
        fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rpartition(")")[2].split()
    except OSError:
        return None
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime, stime


def readable(stream):
    with selectors.DefaultSelector() as selector:
        selector.register(stream, selectors.EVENT_READ)
        return bool(selector.select(0))


def piped(given):
    """The answers of a session piped in whole: all of it at once."""
    return [(0, given)]


def answer_pieces(given):
    """A session's answers, each with the white space after it (and the
    first with the white space before it too): what our program reads in
    one go when each comes only once it waits."""
    return re.findall(rb"\s*\S+\s*", given)


# ---------------------------------------------------------------- our waits

def learn_waits(command, lines, timeout, cwd):
    """Runs our program on the pieces of a session (its lines, or its
    answer_pieces()), each given only once it waits for it; returns (the
    answers as run() takes them, its output, its exit status). Raises
    CannotLearn when it does not wait for a piece, or not within the time
    limit."""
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

"""The one way a program is run on a session: ours and the versions, piped
in whole or paced answer by answer, the checker's runs and the tests'.

run() starts the program in a process group of its own (stopped whole),
writes its answers as a Pacer gives them, reads both its outputs, and
stops it at its time limit or as soon as there is nothing more to learn;
how it ended is an Ending, and what was seen a Run. Its output goes to
one of two sinks:

  - Whole keeps it all, up to a limit (ours, and the tests' runs);
  - Watch compares it byte by byte with ours as it arrives, and keeps only
    the lines a report shows from where the two part (a version's runs:
    whatever it prints, little is kept).

The answers are Answer values: each with the bytes of our output that
come before it. Given all at once (piped()), they are a pipe filled at the
start; given with those points, each goes in only once the version shows
the prompt that asks for it, as a user at a pipe gives it; and learn_waits()
gives each piece only once the program is asleep reading (/proc shows it),
so learning where our program waits for each.

A version asleep reading with the next answer's prompt not shown may hold
the prompt in its buffer, or may read on for an answer of its own (the
rest of a number, a line it takes for empty). Only the run can tell: it
is given the answer all the same (a Suspect), and the prompt is held only
if the version then goes on as ours: the prompt's words first, then what
ours prints after the answer up to its next prompt.
"""
import dataclasses
import enum
import os
import re
import selectors
import signal
import subprocess
import time

from . import processes
from . import proc

LINES_AFTER = 3      # lines of a version's output kept from the line where it parts from ours
KEEP_AFTER = 4096    # bytes kept past the parting point at most: a line can be endless
ERRORS_KEPT = 2048   # bytes of a version's standard error kept
OUTPUT_LIMIT = 16 << 20  # bytes of a whole output; a program that prints its menu forever stops
CHUNK = 1 << 16
POLL_FIRST = 0.0005  # seconds: how soon /proc is first asked whether a program waits
POLL_LAST = 0.05     # and how long apart at most
QUIET = 1.0          # seconds without output, at the time limit, that a spinning version shows
BUSY = 0.05          # the share of its time on the processor that makes a version spin
BUSY_AT_THE_END = 0.5  # that share, while nothing is asked of it: it spins
QUIET_AT_THE_END = 0.5  # seconds without output, busy so, that make a spinner known
SPIN_POLL = 0.1      # seconds between the looks at a version whose input has ended
LEADER_POLL = 0.25   # seconds between the looks at whether the program itself has ended
LINGER = 2.0         # seconds a version may go on once its output is ours whole and its input
#                      has ended: ours ends at once, and a right version within milliseconds


class CannotLearn(Exception):
    """Our program's waits cannot be learnt here, or it did not wait."""


class Ending(enum.Enum):
    """How a run ended. Only ENDED is the program's own doing; the others
    are why it was stopped."""
    ENDED = "ended"            # by itself: its exit status tells how
    PARTED = "parted"          # its output had parted from ours by the lines a report shows
    PAST_END = "past-end"      # it had printed that many lines past the end of ours
    HELD = "held"              # it waited for an answer whose prompt it held back (Suspect)
    ANSWERED = "answered"      # every answer had gone in: nothing was left to judge (prompts)
    TIME = "time"              # the time limit
    SPUN = "spun"              # nothing left to answer, it kept busy on the processor, silent
    TOO_LONG = "too-long"      # it printed more than a whole output may hold
    NOT_STARTED = "not-started"  # it could not be started at all
    LINGERED = "lingered"      # its output ours whole, its input ended, it went on for LINGER s
    NOT_RUN = "not-run"        # not run: the version had spent its time in all (checks.py)


@dataclasses.dataclass(frozen=True)
class Answer:
    """An answer of a session, and where it is given: once the program has
    printed `at` bytes of our output (0: at once)."""
    at: int
    text: bytes


@dataclasses.dataclass
class Run:
    """What a run showed.

    `status` is the exit status (negative: the signal) when it ENDED, else
    None. `output` is the whole output (Whole); `parted` the byte of the
    output (read as ours in text mode) where it parts from ours, None when
    the two are the same, and `tail` the output from the start of that
    line, at most LINES_AFTER lines (Watch). `held` is the index of the
    answer it waited for with its prompt held back (HELD); `parted` and
    `tail` are then as they stood at that wait. `waits` are the
    answers where it waited for each (learn_waits()). The seconds say how
    it spent a run stopped at the time limit; `why` is the system's word
    when it could not be started."""
    ending: Ending
    status: object = None
    output: bytes = b""
    parted: object = None
    tail: bytes = b""
    errors: bytes = b""
    held: object = None
    waits: object = None
    timeout: float = 0.0
    output_limit: int = OUTPUT_LIMIT
    seconds_at_limit: float = 0.0
    seconds_after_input: object = None  # how long it ran once its input had ended
    quiet_seconds: float = 0.0          # since its last output, when it was stopped
    processor_seconds: object = None    # its time on the processor; None when /proc cannot tell
    why: str = ""

    @property
    def trouble(self):
        """What went wrong with a run that keeps the whole output, in words;
        "" when it ended by itself."""
        if self.ending is Ending.TIME:
            return f"did not end within {self.timeout:g} s"
        if self.ending is Ending.TOO_LONG:
            return f"printed more than {self.output_limit >> 20} MiB"
        if self.ending is Ending.NOT_STARTED:
            return f"could not be started: {self.why}"
        return ""

    def differs(self, expected_status, prompts_only=False):
        """Whether the run differs from ours. In the prompts group only a
        prompt not shown counts; in the others the output and the status."""
        if prompts_only:
            return self.ending is Ending.HELD
        return not (self.parted is None and self.ending is Ending.ENDED
                    and self.status == expected_status)

    def same_result(self, other, prompts_only=False):
        """Whether two runs of a session give the same result."""
        if prompts_only:
            return self.held == other.held
        return (self.parted, self.tail, self.status, self.stopped_as(), self.held) == \
            (other.parted, other.tail, other.status, other.stopped_as(), other.held)

    def stopped_as(self):
        """How it ended, a spinner's runs alike whether it was known to spin
        early or at the time limit (a busy machine may hide it the once)."""
        return Ending.SPUN if self.spun() else self.ending

    def spun(self):
        """Whether it was busy on the processor, printing nothing at the end,
        until it was stopped: it loops without waiting for anything."""
        if self.ending is Ending.SPUN:
            return True
        return (self.ending is Ending.TIME and self.processor_seconds is not None
                and self.processor_seconds >= BUSY * self.seconds_at_limit
                and self.quiet_seconds >= min(QUIET, self.seconds_at_limit / 2))


def how_it_ended(run):
    """How a run that keeps the whole output ended, in words."""
    if run.trouble:
        return run.trouble
    if run.status < 0:
        return f"ended by signal {signal.Signals(-run.status).name}"
    return f"exit status {run.status}"


# ---------------------------------------------------------------- the sinks

@dataclasses.dataclass
class Whole:
    """An output kept whole, up to `limit` bytes."""
    limit: int = OUTPUT_LIMIT
    kept: bytearray = dataclasses.field(default_factory=bytearray)
    parted = None  # a whole output is compared with nothing

    @property
    def matched(self):
        return len(self.kept)

    def take(self, chunk):
        """Takes a chunk of output; the Ending once it has grown too long."""
        self.kept += chunk
        return Ending.TOO_LONG if len(self.kept) > self.limit else None

    def finish(self):
        pass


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
        """Takes a chunk of output; the Ending once enough is kept to show."""
        if self.text_mode:
            chunk = self.carry + chunk
            self.carry = b"\r" if chunk.endswith(b"\r") else b""
            chunk = chunk[:len(chunk) - len(self.carry)].replace(b"\r\n", b"\n")
        if self.parted is None:
            ours = self.expected[self.matched:self.matched + len(chunk)]
            if chunk == ours:
                self.matched += len(chunk)
                return None
            at = common_length(chunk, ours)
            self.part(self.matched + at, chunk[at:])
        else:
            self.tail += chunk
        if not self.enough():
            return None
        return Ending.PARTED if self.parted < len(self.expected) else Ending.PAST_END

    def part(self, at, rest):
        self.parted = at
        self.tail = bytearray(self.expected[line_start(self.expected, at):at]) + rest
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

    def snapshot(self):
        """A copy, as the output stands: what a held prompt's report shows."""
        return dataclasses.replace(self, tail=None if self.tail is None else bytearray(self.tail))

    def finish(self):
        """The output has ended: a last \\r is output too, and an output
        shorter than ours parts where it ends."""
        if self.carry:
            carry, self.carry, self.text_mode = self.carry, b"", False
            self.take(carry)
        if self.parted is None and self.matched < len(self.expected):
            self.part(self.matched, b"")


def line_start(text, at):
    """Where the line that holds byte `at` of `text` starts."""
    return text.rfind(b"\n", 0, at) + 1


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


# ---------------------------------------------------------------- the answers' pace

def prompts_of(answers, expected):
    """The prompt of each answer: the text that ours had written, when it
    waited for the answer, since its last line end or the answer before
    (the menu's last line, 'Dwse enan ari8mo: ', ' up to 14 chars:')."""
    prompts = []
    before = 0
    for answer in answers:
        prompts.append(expected[max(line_start(expected, answer.at), before):answer.at])
        before = answer.at
    return prompts


@dataclasses.dataclass
class Pacer:
    """The answers of a session, each given once the program shows the
    prompt that asks for it: while its output is the same as ours, once it
    has printed all that ours had when ours waited for it; else once it has
    printed, since the answer before went in, the prompt's words on standard
    error, or, its output parted from ours, on standard output, or there an
    unfinished line (a prompt in words of its own). When `learning`, each
    is given once the program is asleep reading instead, and where it
    waited is noted in `waits`."""
    answers: list    # Answers
    prompts: list
    learning: bool = False
    given: int = 0   # answers given
    pending: bytes = b""  # given, not yet written
    reads: object = None  # the program's reads that had ended before the last answer went in
    waits: list = dataclasses.field(default_factory=list)
    recent_out: bytes = b""  # what it wrote since the last answer went in, the end at most
    recent_err: bytes = b""

    def left(self):
        return self.given < len(self.answers)

    def waiting(self):
        """Whether the next answer waits for its prompt."""
        return self.left() and not self.pending

    def shown(self, sink):
        """Whether the program has shown the next answer's prompt: its words,
        whatever the white space among and after them (a prompt short of
        its last blank is on the screen: the dialogue tells the blank)."""
        if self.learning:
            return False  # given once the program waits, not once it prints
        if sink.parted is None and self.answers[self.given].at <= sink.matched:
            return True
        words = without_white_space(self.prompts[self.given])
        out = without_white_space(self.recent_out)
        shown = bool(words) and (words in out or words in without_white_space(self.recent_err))
        if sink.parted is None:
            # Its output so far is ours, and ends with a prompt of ours where
            # ours went on reading (the rest of a line it took as one answer):
            # it asks for an answer of its own, and shows what it asks.
            return shown or any(out.endswith(prompt) for prompt in self.prompt_words)
        return shown or self.recent_out.rpartition(b"\n")[2] != b""

    def __post_init__(self):
        self.prompt_words = {without_white_space(prompt) for prompt in self.prompts
                             if prompt.strip()}

    def give_due(self, pid, sink):
        """Puts each answer whose prompt is shown into `pending`."""
        while self.left() and self.shown(sink):
            self.give(pid, sink)

    def give(self, pid, sink):
        """Gives the next answer."""
        if len(self.answers) > 1:
            state = proc.reading_input(pid)
            self.reads = state.reads if state else None
        if self.learning:
            self.waits.append(Answer(sink.matched, self.answers[self.given].text))
        self.pending += self.answers[self.given].text
        self.given += 1
        self.recent_out = self.recent_err = b""

    def saw(self, chunk, on_errors):
        """Keeps what the program wrote since the last answer, its end at most."""
        if on_errors:
            self.recent_err = (self.recent_err + chunk)[-KEEP_AFTER:]
        else:
            self.recent_out = (self.recent_out + chunk)[-KEEP_AFTER:]

    def unasked(self, sink):
        """A program that ended before waiting for the rest: the rest as
        one answer, where its output ended."""
        if self.learning and self.left():
            rest = b"".join(answer.text for answer in self.answers[self.given:])
            self.waits.append(Answer(sink.matched, rest))


@dataclasses.dataclass
class Suspect:
    """An answer the program waited for with its prompt not shown, given to
    it all the same. The prompt was held (in its buffer, or printed only
    once the answer was read) when the program then goes on as ours: its
    output from where it stood is the part of ours not shown, then what
    ours prints after the answer up to its next prompt (the `target`,
    white space left out), or to its end, and then it ends too; or it ends,
    or prints otherwise, once the part not shown is out (what it prints
    then is the other groups' to judge). A program that prints anything
    else first read on for an answer of its own:
    nothing was held, and the groups that judge the output tell what it
    printed.

    Where it waits again, the run tells it so: with nothing printed yet
    (all its output held) it is given the next answer; with a part of the
    target printed it is waiting for the answer's prompt to be answered,
    or reads one answer ahead, and its input is closed: one that read
    ahead prints the rest at its end. Every answer given and the target
    printed, it is given PROBE, a bad choice that ours would answer: one
    that read ahead ends on it printing nothing more, one that waited for
    an answer of its own answers it."""
    answer: int      # the index of the answer
    target: bytes
    ours_ends: bool  # ours prints the end of the target, then ends
    shown: int       # the length of the target's part not shown at the wait
    seen: object     # the sink as it stood at the wait: what the report shows
    after: bytes = b""  # its output since, white space left out, cut past the target
    probed: bool = False   # PROBE has gone in
    closing: bool = False  # its input is closed, to see what it prints at its end

    PROBE = b"9\n"

    @classmethod
    def of(cls, pacer, sink):
        """The suspect of the answer the program waits for now."""
        index = pacer.given
        answer = pacer.answers[index]
        if sink.parted is None:
            not_shown = sink.expected[sink.matched:answer.at]
        else:  # where its output parted from ours is not known: the prompt alone
            not_shown = pacer.prompts[index]
        last = index + 1 >= len(pacer.answers)
        ours_after = sink.expected[answer.at:len(sink.expected) if last
                                   else pacer.answers[index + 1].at]
        return cls(index, without_white_space(not_shown + ours_after), last,
                   len(without_white_space(not_shown)), sink.snapshot())

    def saw(self, chunk):
        """Takes a chunk of the program's output: False once it is not ours,
        True once the prompt is known held, else None."""
        if self.probed and without_white_space(chunk):
            return False
        self.after = (self.after + without_white_space(chunk))[:len(self.target) + 1]
        shared = min(len(self.after), len(self.target))
        if self.after[:shared] != self.target[:shared]:
            # The part not shown came out first: what follows is the other groups' to judge.
            parted = common_length(self.after, self.target)
            return parted >= self.shown > 0 and not self.closing
        return True if self.reached() and not self.ours_ends else None

    def reached(self):
        return self.after.startswith(self.target)

    def held_at_the_end(self):
        """Whether the prompt was held, the program having ended: the target
        printed, or, when it ended by itself, its part not shown (a version
        that ends on the answer showed the prompt first)."""
        return self.reached() or (not self.closing and 0 < self.shown <= len(self.after))


def without_white_space(text):
    return b"".join(text.split())


def piped(given):
    """The answers of a session piped in whole: all of it at once."""
    return [Answer(0, given)]


def answer_pieces(given):
    """A session's answers, each with the white space after it (and the
    first with the white space before it too): what our program reads in
    one go when each comes only once it waits. A number with other bytes
    after it ('5\\x00', '12abc') is two answers: ours reads the number, and
    what follows as the next answer."""
    return re.findall(rb"\s*(?:[+-]?[0-9]+(?=[^\s0-9])|\S+)\s*", given)


# ---------------------------------------------------------------- a run

def start(command, cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE):
    """The program, leading a group of its own, and dying with the checker."""
    return processes.start(command, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                           cwd=cwd)


def stop(process, grace=0.0):
    """Stops the process with all it started: it leads a group of its own,
    and has not been waited for, so the group is still its own. With a
    `grace` it is sent SIGTERM first, and SIGKILL only when it has not
    ended within that many seconds: a build for places (coverage_build.py) writes
    its counts on SIGTERM, and SIGKILL would lose them."""
    if grace:
        processes.signal_group(process.pid, signal.SIGTERM)
        deadline = time.monotonic() + grace
        while time.monotonic() < deadline and not has_ended(process):
            time.sleep(POLL_LAST / 5)
    # The rest of its group too: an ended leader not yet waited for keeps
    # the group's id its own.
    processes.signal_group(process.pid, signal.SIGKILL)


def has_ended(process):
    """Whether the process has ended, without waiting for it (its pid stays
    its own): a sandbox's run is the launcher's child, which keeps it so."""
    try:
        return os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None
    except ChildProcessError:
        return process.poll() is not None


def run(command, cwd, timeout, answers=(), *, expected=None, text_mode=False,
        prompts_only=False, learning=False, stdin=None, stdout=subprocess.PIPE,
        output_limit=OUTPUT_LIMIT, starter=start, stop_grace=0.0):
    """Runs `command` in the folder `cwd` on the Answers `answers`, paced
    by a Pacer, or with `stdin` (an open file or a file descriptor) as its
    standard input. With `expected` its output is watched against ours
    (Watch), else kept whole (Whole) up to `output_limit`; standard output
    is a pipe unless `stdout` is an open file or a descriptor. A run that
    waits for an answer whose prompt it has not shown is stopped as soon as
    /proc shows it asleep reading its input. With `prompts_only` (the
    prompts group) the output is kept but does not stop the run: it goes
    on until every answer has gone in. `starter` starts the program (a
    sandbox's). A run stopped by the checker is killed at once, or given
    `stop_grace` seconds after a SIGTERM (stop()). Returns a Run."""
    try:
        process = starter(command, cwd, stdin=subprocess.PIPE if stdin is None else stdin,
                          stdout=stdout)
    except OSError as error:
        return Run(Ending.NOT_STARTED, timeout=timeout, why=error.strerror or str(error))
    sink = Watch(expected, text_mode) if expected is not None else Whole(output_limit)
    pacer = Pacer(list(answers), prompts_of(answers, expected or b""), learning)
    # A version's standard error is kept in part, as its output is; a whole
    # run keeps it whole, up to the same limit.
    exchange = Exchange(process, pacer, sink, time.monotonic() + timeout, prompts_only,
                        errors_limit=None if expected is not None else output_limit)
    # A version watched against ours that spins while nothing is asked of it
    # (its input has ended, or its next answer waits for its prompt) is
    # stopped within a second, not at the time limit.
    exchange.watch_spinning = expected is not None
    with process:
        try:
            ending = exchange.run()
        except CannotLearn:
            stop(process)
            process.wait()
            raise
        suspect = exchange.suspect
        if ending is Ending.ENDED and suspect is not None and suspect.held_at_the_end():
            ending = Ending.HELD
        result = Run(ending, timeout=timeout, output_limit=output_limit)
        if ending is Ending.HELD:
            result.held = suspect.answer if suspect is not None else pacer.given
            sink = suspect.seen if suspect is not None else sink
        if ending in (Ending.TIME, Ending.SPUN, Ending.LINGERED):
            note_time_spent(result, process, exchange, timeout if ending is Ending.TIME else 0.0)
        if ending is not Ending.ENDED:
            stop(process, stop_grace)
        exchange.read_errors_to_end(timeout)
        status = process.wait()
        if ending is Ending.ENDED:
            result.status = status
    sink.finish()
    pacer.unasked(sink)
    if expected is None:
        result.output = bytes(sink.kept)
    else:
        result.parted, result.tail = sink.parted, bytes(sink.tail or b"")
    result.errors = bytes(exchange.errors)
    result.waits = pacer.waits if learning else None
    return result


def note_time_spent(result, process, exchange, at_limit):
    """How a run stopped at its time limit, or spinning, spent it."""
    result.seconds_at_limit = at_limit
    found = proc.stat(process.pid)
    result.processor_seconds = found.processor_seconds if found else None
    result.quiet_seconds = time.monotonic() - exchange.last_output
    if exchange.input_ended is not None:
        result.seconds_after_input = time.monotonic() - exchange.input_ended


def run_whole(command, given, timeout, cwd, output_limit=OUTPUT_LIMIT,
              stdout=subprocess.PIPE):
    """Runs `command` with the bytes `given` piped in whole (or with `given`
    itself as its standard input, when it is an open file or a file
    descriptor), its whole output kept; returns the Run."""
    if isinstance(given, (bytes, bytearray)):
        return run(command, cwd, timeout, piped(bytes(given)), output_limit=output_limit,
                   stdout=stdout)
    return run(command, cwd, timeout, stdin=given, output_limit=output_limit, stdout=stdout)


@dataclasses.dataclass(frozen=True)
class QuietMark:
    """When a stretch without output was first looked at, and the program's
    time on the processor and its memory then."""
    when: float
    processor_seconds: float
    resident_pages: int


class Exchange:
    """A run while it goes: the answers written as the Pacer gives them,
    both outputs read, and the decision to stop."""

    def __init__(self, process, pacer, sink, deadline, prompts_only, errors_limit):
        self.process, self.pacer, self.sink = process, pacer, sink
        self.deadline, self.prompts_only = deadline, prompts_only
        self.errors = bytearray()
        self.errors_limit = errors_limit  # None: ERRORS_KEPT bytes kept, the rest dropped
        self.selector = selectors.DefaultSelector()
        self.last_output = time.monotonic()
        self.input_ended = None  # when its input was closed
        self.poll = POLL_FIRST
        self.outputs = 0       # of the program's outputs, those still open
        self.writing = False   # whether the selector waits to write its input
        self.watch_spinning = False
        self.quiet_mark = None  # a QuietMark: where the quiet stretch looked at began
        self.last_answer = 0.0  # when the last answer went in
        self.leader_stopped = False  # its process has ended, and its group was stopped
        self.suspect = None     # a Suspect: an answer given with its prompt not shown

    def run(self):
        """Exchanges input and output until the program ends or is to be
        stopped; returns the Ending."""
        with self.selector:
            for stream in (self.process.stdout, self.process.stderr):
                if stream is not None:
                    self.selector.register(stream, selectors.EVENT_READ)
                    self.outputs += 1
            if self.process.stdin is not None:
                os.set_blocking(self.process.stdin.fileno(), False)  # a write takes what fits
            while self.outputs:
                ending = self.step()
                if ending is not None:
                    return ending
        deadline = min(self.deadline, self.lingers_from() + LINGER)
        try:
            self.process.wait(max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            return Ending.TIME if deadline == self.deadline else Ending.LINGERED
        return Ending.ENDED

    def step(self):
        """One turn: the answers due, a wait for the next event, and what it
        brings. Returns an Ending once the run is to stop, else None."""
        given = self.pacer.given
        if self.suspect is None:  # else each answer goes in as the Suspect's run decides
            self.pacer.give_due(self.process.pid, self.sink)
        if self.pacer.given != given:
            self.last_answer = time.monotonic()
        self.feed_input()
        if self.prompts_only and not self.pacer.left() and not self.pacer.pending \
                and self.suspect is None:
            return Ending.ANSWERED
        left = self.deadline - time.monotonic()
        if left <= 0:
            return Ending.TIME
        waiting = self.waiting()
        looking = self.watch_spinning and (self.input_ended is not None or waiting)
        ready = self.selector.select(min(left, self.poll) if waiting
                                     else min(left, SPIN_POLL) if looking
                                     else min(left, LEADER_POLL))
        if not ready and looking and self.spinning():
            return Ending.SPUN
        if not ready and not self.leader_stopped and has_ended(self.process):
            # What it started still holds its outputs open: it ends with it,
            # as in a sandbox, not at the time limit (a child in a session of
            # its own is the checker's orphan by now: swept).
            processes.signal_group(self.process.pid, signal.SIGKILL)
            processes.sweep_orphans()
            self.leader_stopped = True
        if not ready and not self.leader_stopped and \
                time.monotonic() >= self.lingers_from() + LINGER:
            return Ending.LINGERED
        if not ready and waiting:
            if self.asleep_reading():
                if not self.pacer.learning:
                    return self.not_shown()
                self.pacer.give(self.process.pid, self.sink)
                return None
            self.poll = min(2 * self.poll, POLL_LAST)
        for key, _ in ready:
            ending = self.transfer(key.fileobj)
            if ending is not None:
                return ending
        return None

    def lingers_from(self):
        """Since when a version watched against ours has had nothing left to
        do but end: its output ours whole and its input ended; infinity
        while it has not."""
        sink = self.sink
        if not self.watch_spinning or self.input_ended is None or sink.parted is not None \
                or sink.matched < len(sink.expected):
            return float("inf")
        return max(self.input_ended, self.last_output)

    def waiting(self):
        """Whether a wait of the program is looked for: its next answer waits
        for its prompt, or, a Suspect's answer and all given, its input is
        kept open to see whether it waits again."""
        stdin = self.process.stdin
        if stdin is None or stdin.closed:
            return False
        return self.pacer.waiting() or (self.suspect is not None and not self.suspect.closing
                                        and not self.pacer.left() and not self.pacer.pending)

    def not_shown(self):
        """The program waits, the next answer's prompt not shown: the answer
        goes in all the same, and a Suspect tells later whether the prompt
        was held; where it waits again, what it is given is the Suspect's."""
        suspect = self.suspect
        if suspect is None:
            if not isinstance(self.sink, Watch):
                return Ending.HELD  # nothing to tell it by: a whole output is compared later
            self.suspect = Suspect.of(self.pacer, self.sink)
        elif suspect.after and not suspect.reached():
            self.pacer.given, suspect.closing = len(self.pacer.answers), True
            return None
        elif not self.pacer.left():
            if suspect.reached() and not suspect.probed:
                self.pacer.pending += Suspect.PROBE
                suspect.probed = True
            else:
                self.suspect = None  # its input is closed now: it runs on to its end
            return None
        self.pacer.give(self.process.pid, self.sink)
        self.last_answer = time.monotonic()
        return None

    def spinning(self):
        """Whether, nothing asked of it, the program has printed nothing for
        half a second and spent half of it or more on the processor, its
        memory not grown: one that fills its memory is busy, not spinning
        (it ends at its limits, or goes on)."""
        now = time.monotonic()
        found = proc.stat(self.process.pid)
        if found is None:
            return False
        mark = self.quiet_mark
        if mark is None or mark.when < max(self.last_output, self.input_ended or 0.0,
                                           self.last_answer):
            self.quiet_mark = QuietMark(now, found.processor_seconds, found.resident_pages)
            return False
        if now - mark.when < QUIET_AT_THE_END:
            return False
        busy = found.processor_seconds - mark.processor_seconds >= \
            BUSY_AT_THE_END * (now - mark.when)
        if busy and found.resident_pages <= mark.resident_pages:
            return True
        self.quiet_mark = QuietMark(now, found.processor_seconds, found.resident_pages)
        return False

    def asleep_reading(self):
        """Whether the program is asleep reading its input, has ended a read
        since the last answer went in (it has taken it) and has written
        nothing more: a read of a pipe sleeps only once the pipe is empty,
        and what it wrote before is in its output pipes."""
        state = proc.reading_input(self.process.pid)
        if state is None and self.pacer.learning:
            raise CannotLearn("/proc does not show where our program waits")
        return bool(state and state.asleep
                    and (self.pacer.reads is None or state.reads > self.pacer.reads)
                    and not any(readable(stream)
                                for stream in (self.process.stdout, self.process.stderr)
                                if stream is not None and not stream.closed))

    def feed_input(self):
        """Waits to write what is pending; closes the input once all is in."""
        stdin = self.process.stdin
        if stdin is None:
            return
        if self.pacer.pending and not self.writing:
            self.selector.register(stdin, selectors.EVENT_WRITE)
            self.writing = True
        elif not self.pacer.pending and not self.pacer.left() and not stdin.closed \
                and (self.suspect is None or self.suspect.closing):
            stdin.close()
            self.input_ended = time.monotonic()

    def transfer(self, stream):
        """Writes to the program's input or reads one of its outputs."""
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
        on_errors = stream is self.process.stderr
        self.pacer.saw(chunk, on_errors)
        if on_errors:
            return self.keep_errors(chunk)
        if self.suspect is not None:
            held = self.suspect.saw(chunk)
            if held:
                return Ending.HELD
            if held is False:
                self.suspect = None
        ending = self.sink.take(chunk)
        if ending is Ending.TOO_LONG or (ending is not None and not self.prompts_only):
            return ending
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
        """Keeps the standard error, or its start; TOO_LONG once one kept
        whole has grown past its limit."""
        if self.errors_limit is None:
            self.errors += chunk[:ERRORS_KEPT - len(self.errors)]
            return None
        self.errors += chunk
        return Ending.TOO_LONG if len(self.errors) > self.errors_limit else None

    def read_errors_to_end(self, timeout):
        """Reads the rest of the standard error, to its end: what the program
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


def readable(stream):
    with selectors.DefaultSelector() as selector:
        selector.register(stream, selectors.EVENT_READ)
        return bool(selector.select(0))


# ---------------------------------------------------------------- our waits

def learn_waits(command, pieces, timeout, cwd):
    """Runs our program on the pieces of a session (its lines, or its
    answer_pieces()), each given only once it waits for it; returns the
    Run, whose `waits` are the answers as a paced run() takes them. Raises
    CannotLearn when it does not wait for a piece, or not within the time
    limit."""
    done = run(command, cwd, timeout, [Answer(0, piece) for piece in pieces], learning=True)
    if done.ending is not Ending.ENDED:
        raise CannotLearn(f"our program did not wait for its input or end within "
                          f"{timeout:g} s")
    return done

"""The one way a program is run on a session: ours and the versions, piped
in whole or paced answer by answer, the checker's runs and the tests'.

run() starts the program in a process group of its own (stopped whole),
writes its answers as a pacing.Pacer gives them, reads both its outputs
into a sink (sinks.py), and stops it at its time limit or as soon as
there is nothing more to learn: its output parted from ours, a prompt
held (a pacing.Suspect tells), a spinner (outcomes.Stretch tells, from
what /proc shows while it is quiet), or a version gone on once all was
done. What was seen is an outcomes.Run. learn_waits() gives each piece
only once the program is asleep reading (/proc shows it), so learning
where our program waits for each; how_it_ended() words how a run that
keeps the whole output ended (ours', the tests'; a version's words are
report.py's).
"""
import dataclasses
import os
import select
import selectors
import signal
import subprocess
import time

from . import processes
from . import proc
from . import run_loop
from .outcomes import OUTPUT_LIMIT, QUIET_AT_THE_END, AnswerAt, Ending, Run, Stretch
from .pacing import Pacer, Suspect, piped, prompts_of
from .sinks import LINES_AFTER, Watch, Whole

# What the other modules and the tests take from here: the entry points,
# and the names of the outcome that they read with them (report.py reads
# LINES_AFTER here; the rest are sinks.py's and outcomes.py's own).
__all__ = ["CannotLearn", "how_it_ended", "learn_waits", "run", "run_whole", "stop",
           "AnswerAt", "Ending", "Run", "ERRORS_KEPT", "LINES_AFTER", "piped"]

ERRORS_KEPT = 2048   # bytes of a version's standard error kept
CHUNK = 1 << 16
POLL_FIRST = 0.0005  # seconds: how soon /proc is first asked whether a program waits
POLL_LAST = 0.05     # and how long apart at most
SPIN_POLL = 0.1      # seconds between the looks at a version whose input has ended
LEADER_POLL = 0.25   # seconds between the looks at whether the program itself has ended
LINGER = 2.0         # seconds a version may go on once its output is ours whole and its input
#                      has ended: ours ends at once, and a right version within milliseconds


class CannotLearn(Exception):
    """Our program's waits cannot be learnt here, or it did not wait."""


def how_it_ended(run):
    """How a run that keeps the whole output ended, in words."""
    if run.ending is Ending.TIME:
        return f"did not end within {run.timeout:g} s"
    if run.ending is Ending.TOO_LONG:
        return f"printed more than {run.output_limit >> 20} MiB"
    if run.ending is Ending.NOT_STARTED:
        return f"could not be started: {run.why}"
    if run.status < 0:
        return f"ended by signal {signal.Signals(-run.status).name}"
    return f"exit status {run.status}"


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
        facts = {}
        if ending is Ending.HELD:
            facts["held"] = suspect.answer if suspect is not None else pacer.given
            sink = suspect.seen if suspect is not None else sink
        if ending in (Ending.TIME, Ending.SPUN, Ending.LINGERED):
            facts.update(exchange.time_spent(timeout if ending is Ending.TIME else 0.0))
        if ending is not Ending.ENDED:
            stop(process, stop_grace)
        exchange.read_errors_to_end(timeout)
        status = process.wait()
    sink.finish()
    pacer.unasked(sink)
    if expected is None:
        facts["output"] = bytes(sink.kept)
    else:
        facts["parted"], facts["tail"] = sink.parted, bytes(sink.tail or b"")
        facts["words"] = sink.words_parted()
    return Run(ending, status=status if ending is Ending.ENDED else None,
               errors=bytes(exchange.errors), waits=pacer.waits if learning else None,
               timeout=timeout, output_limit=output_limit, **facts)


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
class Look:
    """A look at a program in a stretch without output: when, and its time
    on the processor and its memory then."""
    when: float
    processor_seconds: float
    resident_pages: int

    def to(self, later):
        """The Stretch from this look to a later one."""
        return Stretch(later.when - self.when, later.processor_seconds - self.processor_seconds,
                       later.resident_pages > self.resident_pages)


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
        self.mark = None         # a Look: where the stretch looked at began
        self.mark_before = None  # the Look where the stretch before it began, as quiet
        self.last_answer = 0.0  # when the last answer went in
        self.leader_stopped = False  # its process has ended, and its group was stopped
        self.suspect = None     # a Suspect: an answer given with its prompt not shown
        self.turn = (False, False)  # (waiting, looking) as prepare() left them
        self.input_watch = proc.InputWatch(process.pid)  # its reads, as /proc shows them
        self.asleep_at = None  # the Reading that showed it asleep reading, at the last look

    def run(self):
        """Exchanges input and output until the program ends or is to be
        stopped; returns the Ending. The turns go on the shared loop of
        every run (run_loop.py) where there is one, else here."""
        with self.selector:
            self.begin()
            try:
                ending = run_loop.drive(self)
            finally:
                self.input_watch.close()  # every look at its reads is taken in the turns
            if ending is not None:
                return ending
        deadline = min(self.deadline, self.lingers_from() + LINGER)
        try:
            self.process.wait(max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            return Ending.TIME if deadline == self.deadline else Ending.LINGERED
        return Ending.ENDED

    def begin(self):
        """Watches the program's outputs; its input takes what fits."""
        for stream in (self.process.stdout, self.process.stderr):
            if stream is not None:
                self.selector.register(stream, selectors.EVENT_READ)
                self.outputs += 1
        if self.process.stdin is not None:
            os.set_blocking(self.process.stdin.fileno(), False)  # a write takes what fits

    def going(self):
        """Whether there are turns left: an output of the program still open."""
        return self.outputs > 0

    def step(self):
        """One turn: the answers due, a wait for the next event, and what it
        brings. Returns an Ending once the run is to stop, else None."""
        ending, wait = self.prepare()
        if ending is not None:
            return ending
        return self.after(self.selector.select(wait))

    def prepare(self):
        """A turn's first half: the answers due go in. Returns (the Ending,
        None) once the run is to stop, else (None, how long to wait at most
        for an event of its selector)."""
        given = self.pacer.given
        if self.suspect is None:  # else each answer goes in as the Suspect's run decides
            while self.pacer.due(self.sink):
                self.give()
        if self.pacer.given != given:
            self.last_answer = time.monotonic()
        self.feed_input()
        if self.prompts_only and not self.pacer.left() and not self.pacer.pending \
                and self.suspect is None:
            return Ending.ANSWERED, None
        left = self.deadline - time.monotonic()
        if left <= 0:
            return Ending.TIME, None
        waiting = self.waiting()
        looking = self.watch_spinning and (self.input_ended is not None or waiting)
        self.turn = (waiting, looking)
        return None, (min(left, self.poll) if waiting
                      else min(left, SPIN_POLL) if looking
                      else min(left, LEADER_POLL))

    def after(self, ready):
        """A turn's second half: what the wait brought (`ready`, the
        selector's events; none when the wait ran out). Returns an Ending
        once the run is to stop, else None."""
        waiting, looking = self.turn
        # Looked at whenever it is quiet, a watched run is called a spinner
        # on the same rule when its time limit stops it (outcomes.Run.spun()).
        stretch = self.look() if not ready and self.watch_spinning else None
        if looking and stretch is not None and stretch.spins():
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
                self.give(self.asleep_at)
                return None
            self.poll = min(max(2 * self.poll, POLL_FIRST), POLL_LAST)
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
        if not self.watch_spinning or self.input_ended is None or not sink.whole_in_words():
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
        self.give()
        self.last_answer = time.monotonic()
        return None

    def give(self, asleep=None):
        """Gives the next answer, with the reads the program has ended: the
        next wait is one after them (a single answer waits for none).
        `asleep`: the Reading that has just shown it waiting, which tells
        them as a look now would."""
        state = asleep or (self.input_watch.reading() if len(self.pacer.answers) > 1 else None)
        self.pacer.give(self.sink, state.reads if state else None)

    def quiet_since(self):
        """Since when the program has printed nothing and been asked nothing."""
        return max(self.last_output, self.input_ended or 0.0, self.last_answer)

    def look_now(self):
        """A Look at the program now; None when /proc cannot tell."""
        found = proc.stat(self.process.pid)
        if found is None:
            return None
        return Look(time.monotonic(), found.processor_seconds, found.resident_pages)

    def look(self):
        """Looks at the quiet program: the Stretch since the mark once it is
        QUIET_AT_THE_END s long, and the next stretch begins; else None."""
        now = self.look_now()
        if now is None:
            return None
        if self.mark is None or self.mark.when < self.quiet_since():
            self.mark, self.mark_before = now, None
            return None
        if now.when - self.mark.when < QUIET_AT_THE_END:
            return None
        stretch = self.mark.to(now)
        self.mark_before, self.mark = self.mark, now
        return stretch

    def last_stretch(self):
        """The last Stretch of quiet looked at, up to now: from the mark, or
        from the one before when the mark is too recent to tell; None when
        the program was not looked at since it last printed or was asked."""
        now = self.look_now()
        if now is None or self.mark is None or self.mark.when < self.quiet_since():
            return None
        recent = now.when - self.mark.when < QUIET_AT_THE_END
        return (self.mark_before if recent and self.mark_before else self.mark).to(now)

    def time_spent(self, at_limit):
        """How a run stopped at its time limit, spinning or gone on spent its
        time, as the Run's facts."""
        now = time.monotonic()
        facts = {"seconds_at_limit": at_limit, "quiet_seconds": now - self.last_output,
                 "stretch": self.last_stretch()}
        if self.input_ended is not None:
            facts["seconds_after_input"] = now - self.input_ended
        return facts

    def asleep_reading(self):
        """Whether the program is asleep reading its input, has ended a read
        since the last answer went in (it has taken it) and has written
        nothing more: a read of a pipe sleeps only once the pipe is empty,
        and what it wrote before is in its output pipes."""
        state = self.input_watch.reading()
        if state is None and self.pacer.learning:
            raise CannotLearn("/proc does not show where our program waits")
        asleep = bool(state and state.asleep
                      and (self.pacer.reads is None or state.reads > self.pacer.reads)
                      and not any_readable(stream for stream
                                           in (self.process.stdout, self.process.stderr)
                                           if stream is not None and not stream.closed))
        self.asleep_at = state if asleep else None
        return asleep

    def feed_input(self):
        """Writes what is pending, what does not fit once the input pipe has
        room; closes the input once all is in. An answer fits at once, as a
        rule: a turn of the loop spent waiting for the pipe to be writable
        would cost each answer of a paced run that turn."""
        stdin = self.process.stdin
        if stdin is None:
            return
        if self.pacer.pending and not self.writing:
            self.write_pending(stdin)
            if self.pacer.pending:
                self.selector.register(stdin, selectors.EVENT_WRITE)
                self.writing = True
        if not self.pacer.pending and not self.pacer.left() and not stdin.closed \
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
        # Ours reads as soon as it has printed: looked at once its output is
        # read, it is asleep already, and a first look after POLL_FIRST
        # would cost each answer that long.
        self.poll = 0.0 if self.pacer.learning else POLL_FIRST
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
        except BlockingIOError:  # the pipe is full: written once it has room
            pass
        except BrokenPipeError:  # it reads no more
            pacer.pending, pacer.given = b"", len(pacer.answers)
        if not pacer.pending and self.writing:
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


def any_readable(streams):
    """Whether any of the streams has something to read now: one poll(2),
    no selector made for a look that each answer of a paced run takes."""
    poller = select.poll()
    for stream in streams:
        poller.register(stream, select.POLLIN)
    return bool(poller.poll(0))


# ---------------------------------------------------------------- our waits

def learn_waits(command, pieces, timeout, cwd):
    """Runs our program on the pieces of a session (its lines, or its
    answer_pieces()), each given only once it waits for it; returns the
    Run, whose `waits` are the answers as a paced run() takes them. Raises
    CannotLearn when it does not wait for a piece, or not within the time
    limit."""
    done = run(command, cwd, timeout, [AnswerAt(0, piece) for piece in pieces], learning=True)
    if done.ending is not Ending.ENDED:
        raise CannotLearn(f"our program did not wait for its input or end within "
                          f"{timeout:g} s")
    return done

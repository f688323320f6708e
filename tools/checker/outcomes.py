"""What a run showed, and what is judged from it alone: how it ended (an
Ending), the Answers it was given, the Run itself, whether it differs from
ours and gives the same result twice (each judged by words or by bytes:
a Judgement), and the one rule of a spinner.

A spinner loops without waiting for anything: through a Stretch of a run
in which it printed nothing and was asked nothing, it kept on the
processor and its memory did not grow. The run stops it as soon as a
stretch shows it surely (runs.py), and a run stopped at its time limit is
called a spinner by the last stretch looked at, on the same rule.
"""
import dataclasses
import enum

OUTPUT_LIMIT = 16 << 20  # bytes of a whole output; a program that prints its menu forever stops
QUIET_AT_THE_END = 0.5   # seconds: the shortest stretch that tells a spinner
BUSY_AT_THE_END = 0.5    # the share of a stretch on the processor that stops a run: a spinner
BUSY = 0.05              # that share that names a run stopped at its time limit a spinner: a
#                          busy machine may have given it little, and it is stopped anyway


class Judgement(enum.Enum):
    """How a run's output is judged against ours: by its words (the
    behaviour: white space and letter case set aside) or by its bytes."""
    WORDS = "words"
    BYTES = "bytes"


class Ending(enum.Enum):
    """How a run ended. Only ENDED is the program's own doing; the others
    are why it was stopped."""
    ENDED = "ended"            # by itself: its exit status tells how
    PARTED = "parted"          # its output had parted from ours, in bytes and in words, by
    #                            the lines a report shows of both
    PAST_END = "past-end"      # it had printed that many lines past the end of ours, in words
    HELD = "held"              # it waited for an answer whose prompt it held back (Suspect)
    ANSWERED = "answered"      # every answer had gone in: nothing was left to judge (prompts)
    TIME = "time"              # the time limit
    SPUN = "spun"              # nothing left to answer, it kept busy on the processor, silent
    TOO_LONG = "too-long"      # it printed more than a whole output may hold
    NOT_STARTED = "not-started"  # it could not be started at all
    LINGERED = "lingered"      # its output ours whole, its input ended, it went on (runs.LINGER)
    NOT_RUN = "not-run"        # not run: the version had spent its time in all (version_runs.py)


@dataclasses.dataclass(frozen=True)
class AnswerAt:
    """An answer of a session, and where it is given: once the program has
    printed `at` bytes of our output (0: at once)."""
    at: int
    text: bytes


@dataclasses.dataclass(frozen=True)
class Stretch:
    """A stretch of a run in which the program printed nothing and was
    asked nothing: how long it was, the program's time on the processor in
    it, and whether its resident memory grew."""
    seconds: float
    processor_seconds: float
    memory_grew: bool

    def spins(self, busy=BUSY_AT_THE_END):
        """The one rule of a spinner: a stretch of QUIET_AT_THE_END s or more
        that it spent the share `busy` or more of on the processor, its
        memory not grown. One that fills its memory is busy, not spinning:
        it ends at its limits, or goes on."""
        return (self.seconds >= QUIET_AT_THE_END and not self.memory_grew
                and self.processor_seconds >= busy * self.seconds)


@dataclasses.dataclass(frozen=True)
class Run:
    """What a run showed.

    `status` is the exit status (negative: the signal) when it ENDED, else
    None. `output` is the whole output (sinks.Whole); `parted` the byte of
    the output (read as ours in text mode) where it parts from ours, None
    when the two are the same, and `tail` the output from the start of that
    line, at most sinks.LINES_AFTER lines (sinks.Watch). `held` is the
    index of the answer it waited for with its prompt held back (HELD);
    `parted` and `tail` are then as they stood at that wait. `waits` are
    the answers where it waited for each (runs.learn_waits()). The seconds
    say how it spent a run stopped by the checker, and `stretch` is the
    last Stretch looked at then (None: none was); `why` is the system's
    word when it could not be started.

    `parted` and `tail` are the bytes' parting (sinks.Watch); `words` is
    the words' parting, a sinks.WordsParted (None: the words are ours, or
    the output was not watched)."""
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
    stretch: object = None              # a Stretch
    why: str = ""
    words: object = None                # a sinks.WordsParted

    @property
    def ended_by_itself(self):
        """Whether it ended by itself, not stopped (nor never started)."""
        return self.ending is Ending.ENDED

    def parted_by(self, judgement=Judgement.WORDS):
        """Whether the output parts from ours, judged so."""
        if judgement is Judgement.BYTES:
            return self.parted is not None
        return self.words is not None

    def differs(self, expected_status, prompts_only=False, judgement=Judgement.WORDS):
        """Whether the run differs from ours. In the prompts group only a
        prompt not shown counts; in the others the output, judged by
        `judgement`, and the status."""
        if prompts_only:
            return self.ending is Ending.HELD
        return not (not self.parted_by(judgement) and self.ending is Ending.ENDED
                    and self.status == expected_status)

    def same_result(self, other, prompts_only=False, judgement=Judgement.WORDS):
        """Whether two runs of a session give the same result, judged so."""
        if prompts_only:
            return self.held == other.held
        return (self.parting_facts(judgement), self.status, self.stopped_as(), self.held) == \
            (other.parting_facts(judgement), other.status, other.stopped_as(), other.held)

    def parting_facts(self, judgement):
        """What a report shows of where the output parts, judged so."""
        if judgement is Judgement.BYTES:
            return self.parted, self.tail
        return self.words

    def stopped_as(self):
        """How it ended, a spinner's runs alike whether it was known to spin
        early or at the time limit (a busy machine may hide it the once)."""
        return Ending.SPUN if self.spun() else self.ending

    def spun(self):
        """Whether it loops without waiting for anything: stopped so, or
        stopped at its time limit in a stretch that shows it (Stretch)."""
        if self.ending is Ending.SPUN:
            return True
        return self.ending is Ending.TIME and self.stretch is not None \
            and self.stretch.spins(BUSY)

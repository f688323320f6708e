"""The kind of a difference, decided once: decide() turns a version's run
of a session, against ours, into a Difference that holds its Kind and
every fact the kind rests on (where the outputs part, both lines there,
the answer ours had just read, how the run ended, its standard error)
and, of an unstable session, the facts of its second run; a Difference
is made once and never changed. Smaller holds a first difference's
session made smaller, and the Difference found on it. The report puts a
Difference into words (sentences.py); nothing after this module looks at
a run's bytes again.

A run is judged by its words (outcomes.Judgement: the behaviour, white
space and letter case set aside; where they part is the words' parting of
the run) or by its bytes (the exact text: the bytes' parting): decide()
is told which, and a Difference keeps it. Judged by words, the kind comes
from the lines where the words part, so it is a slip's kind (white space,
line ends, letter case) only where a line differs in words by a slip of
its white space (two words joined or split).

The kinds, in the order they are decided:

  prompt-held     it waited for an answer with the answer's prompt not shown
  cannot-run      it could not be started
  too-slow        its output whole, it went on and on; or not run: its time in all was spent
  spins           at the time limit, busy on the processor, printing nothing
  crash           ended by a signal
  exit-status     the same output, another exit status (or none)
  extra-output    it goes on where ours has ended
  missing-output  it prints nothing more where ours goes on
  line-ends       \\r\\n where ours has \\n
  white-space     the same line but for blanks and tabs
  letter-case     the same line but for the letters' case
  number          the same line but for a number
  blank-lines     the same lines but for their line breaks
  text            any other difference in a line
"""
import dataclasses
import enum
import signal

from . import outcomes
from .outcomes import Judgement
from . import pacing
from . import sinks
from .menu import NUMBER  # a number in an output is read as ours reads one

LINES_BEFORE = 2    # lines both outputs share, kept before the parting line


class Kind(enum.Enum):
    PROMPT_HELD = "prompt-held"
    CANNOT_RUN = "cannot-run"
    TOO_SLOW = "too-slow"
    SPINS = "spins"
    CRASH = "crash"
    EXIT_STATUS = "exit-status"
    EXTRA_OUTPUT = "extra-output"
    MISSING_OUTPUT = "missing-output"
    LINE_ENDS = "line-ends"
    WHITE_SPACE = "white-space"
    LETTER_CASE = "letter-case"
    NUMBER = "number"
    BLANK_LINES = "blank-lines"
    TEXT = "text"


class Blanks(enum.Enum):
    """How the blanks of two lines differ, that differ in nothing else."""
    NONE_AT_END = "none-at-end"    # yours lacks the blank that ends ours
    EXTRA_AT_END = "extra-at-end"  # yours ends with a blank that ours has not
    WITHIN = "within"              # elsewhere in the line


@dataclasses.dataclass(frozen=True)
class Parting:
    """Where a version's output parts from ours: the byte, the parting
    line's start, its number (0 for the first) and the column; the lines
    both printed before it, and each output's lines from its start. Where
    the words part, yours's line has a number and a column of its own
    (`yours_line`, `yours_column`; None where they are ours', as where the
    bytes part)."""
    at: int
    line_start: int
    line: int
    column: int
    both: tuple
    ours: tuple
    yours: tuple
    yours_line: object = None
    yours_column: object = None

    @property
    def yours_number(self):
        """The number of yours's parting line, from 0."""
        return self.line if self.yours_line is None else self.yours_line

    @property
    def yours_at(self):
        """The column of yours's parting line where they part."""
        return self.column if self.yours_column is None else self.yours_column


@dataclasses.dataclass(frozen=True)
class HeldPrompt:
    """The prompt of the answer a version waited for without showing it."""
    number: int      # the answer's number, from 1
    answer: bytes
    prompt: bytes    # our prompt whole
    missing: bytes   # the part of it not shown


@dataclasses.dataclass(frozen=True)
class AnswerRead:
    """The answers ours had read where the outputs part (none: before any)."""
    answers: tuple


@dataclasses.dataclass(frozen=True)
class Numbers:
    """The first number of a line that differs: the version's and ours."""
    yours: bytes
    ours: bytes


@dataclasses.dataclass(frozen=True)
class Spent:
    """A version's time in all, past its budget: the seconds its sessions'
    runs took together, the budget, and the sessions not run (too-slow)."""
    seconds: float
    budget: float
    not_run: int


@dataclasses.dataclass(frozen=True)
class Difference:
    """A version's differing run of a session, and what it rests on: made
    once, by decide(), and never changed.

    `check` is the session as run, with our output (and where ours read,
    when it is known); `run` the version's Run. Facts that a kind does not
    rest on stay None; the kind itself is None for a run that does not
    differ. `second` is the Difference of a second run that gave another
    result, when the session is unstable. What later steps find from it
    (its smaller session, its places) are their own values."""
    kind: object
    check: object
    run: outcomes.Run
    parting: object = None        # a Parting
    ours_line: bytes = b""        # our line where the outputs part
    yours_line: bytes = b""       # the version's line there
    went_on: bool = False         # the version printed past the byte where they part
    ours_next: bytes = b""        # what ours prints next (its empty lines left out)
    extra: bytes = b""            # the first line yours prints past the end of ours
    sent_to_errors: bytes = b""   # the text ours has where they part, on yours's standard error
    blanks: object = None         # a Blanks (white-space)
    numbers: object = None        # a Numbers: the first number that differs (number)
    signal_name: str = ""         # crash
    held: object = None           # a HeldPrompt (prompt-held)
    spent: object = None          # a Spent, of a session not run (too-slow)
    second: object = None
    judgement: Judgement = Judgement.WORDS  # how the output was judged

    @property
    def unstable(self):
        return self.second is not None

    @property
    def answer_read(self):
        """The AnswerRead where the outputs part: None when they do not, or
        the check does not know where ours read (the kind does not rest on
        it: a check that learns it later is the same difference's)."""
        if self.parting is None:
            return None
        return answer_read(self.check, self.run, self.parting.at)

    @property
    def spin_seconds(self):
        """How long a spinner ran: since its input ended, when that is known."""
        after = self.run.seconds_after_input
        return after if after is not None else self.run.seconds_at_limit


@dataclasses.dataclass(frozen=True)
class Smaller:
    """A group's first differing session made smaller: the session it was
    made from (a Check), what the search found (shrink.Shrunk), and the
    Difference of the smallest session that still differs so (None when
    not even the first did)."""
    origin: object
    found: object
    difference: object = None

    def is_smaller(self):
        """Whether the search found a session smaller than its origin: fewer
        steps, not only simpler answers."""
        return (self.found.confirmed and self.difference is not None
                and self.found.given != self.origin.session.given
                and self.found.steps < self.found.origin_steps)


def decide(check, run, again=None, judgement=Judgement.WORDS):
    """The Difference that the version's Run of `check` shows, its output
    judged by `judgement`; None when it shows none. `again`, the Run of a
    second run of the session that gave another result, makes it
    unstable: its facts are the Difference's `second`."""
    if not run.differs(check.status, check.prompts_only(), judgement):
        return None
    second = observe(check, again, judgement) if again is not None else None
    return observe(check, run, judgement, second=second)


def not_run(check, spent):
    """The Difference of a session not run, past the version's budget
    (`spent`, a Spent): made, not decided, for it has no run to judge."""
    return Difference(Kind.TOO_SLOW, check, outcomes.Run(outcomes.Ending.NOT_RUN), spent=spent)


def observe(check, run, judgement, second=None):
    """The facts of a run, as a Difference whose kind is None when the run
    does not differ (the second run of an unstable session may not)."""
    facts = {}
    if run.parted_by(judgement):
        facts["parting"] = parting_of(run, check.expected, judgement)
    kind = None
    if run.differs(check.status, check.prompts_only(), judgement):
        kind = kind_of(check, run, facts, judgement)
    return Difference(kind, check, run, second=second, judgement=judgement, **facts)


def parting_of(run, expected, judgement):
    """The Parting of the run's bytes, or of its words."""
    words = run.words if judgement is Judgement.WORDS else None
    at = words.at if words else run.parted
    start = sinks.line_start(expected, at)
    number = expected.count(b"\n", 0, start)
    both = expected[:start].splitlines(keepends=True)[-LINES_BEFORE:]
    ours = expected[start:].splitlines(keepends=True)[:sinks.LINES_AFTER]
    if words is None:
        return Parting(at, start, number, at - start, tuple(both), tuple(ours),
                       tuple(run.tail.splitlines(keepends=True)))
    return Parting(at, start, number, at - start, tuple(both), tuple(ours),
                   tuple(words.tail.splitlines(keepends=True)), words.yours_line,
                   words.yours_at - words.yours_line_start)


def answer_read(check, run, at):
    """The answers that ours had read where the outputs part; None when it
    is not known, or the kind names the answer (a prompt held)."""
    if check.read_at is None or run.ending is outcomes.Ending.HELD:
        return None
    return AnswerRead(tuple(answer.text.strip() for answer in check.read_at
                            if answer.at <= at))


def kind_of(check, run, facts, judgement):
    """Decides the kind, and adds the facts it rests on to `facts`."""
    if run.ending is outcomes.Ending.HELD:
        facts["held"] = held_prompt(check, run)
        return Kind.PROMPT_HELD
    if run.ending is outcomes.Ending.NOT_STARTED:
        return Kind.CANNOT_RUN
    if run.ending in (outcomes.Ending.LINGERED, outcomes.Ending.NOT_RUN):
        return Kind.TOO_SLOW
    parting = facts.get("parting")
    if parting is None:
        went_on = False
    elif judgement is Judgement.WORDS:
        went_on = run.words.went_on
    else:
        went_on = len(run.tail) > parting.column
    facts["went_on"] = went_on
    if run.spun() and not went_on:
        facts["ours_next"] = ours_next(check.expected, parting.at) if parting else b""
        return Kind.SPINS
    if run.ending is outcomes.Ending.ENDED and run.status < 0:
        facts["signal_name"] = signal.Signals(-run.status).name
        return Kind.CRASH
    if parting is None:
        return Kind.EXIT_STATUS
    return output_kind(check, run, facts, judgement)


def held_prompt(check, run):
    """The answer a version waited for, and the part of its prompt that had
    not arrived (all of it, unless the version had shown its start)."""
    waited = check.answers[run.held]
    prompt = pacing.prompts_of(check.answers, check.expected)[run.held]
    shown_up_to = run.parted if run.parted is not None else waited.at
    missing = check.expected[max(waited.at - len(prompt), shown_up_to):waited.at] or prompt
    return HeldPrompt(run.held + 1, waited.text.strip(), prompt, missing)


def ours_next(expected, at):
    """The line that ours prints next from byte `at`, its empty lines left
    out; b"" when it prints nothing more."""
    rest = expected[at:].lstrip(b"\n")
    return rest.split(b"\n")[0] if rest else b""


def output_kind(check, run, facts, judgement):
    """The kind of a difference in the output itself, from the lines where
    the outputs part, judged so."""
    parting, expected = facts["parting"], check.expected
    if parting.at == len(expected):
        yours = b"".join(parting.yours)
        facts["extra"] = yours[parting.yours_at:].split(b"\n")[0] or b"\n"
        return Kind.EXTRA_OUTPUT
    facts["sent_to_errors"] = errors_hold(expected, parting.at, run.errors)
    if not facts["went_on"]:
        facts["ours_next"] = ours_next(expected, parting.at)
        return Kind.MISSING_OUTPUT
    ours, yours = parting.ours[0], parting.yours[0]
    facts["ours_line"], facts["yours_line"] = ours, yours
    if yours.replace(b"\r\n", b"\n") == ours:
        return Kind.LINE_ENDS
    if ours.translate(None, b" \t") == yours.translate(None, b" \t"):
        facts["blanks"] = blanks_of(ours, yours)
        return Kind.WHITE_SPACE
    if ours.lower() == yours.lower():
        return Kind.LETTER_CASE
    if same_but_numbers(ours, yours, judgement):
        facts["numbers"] = next(Numbers(a, b) for a, b in zip(NUMBER.findall(yours),
                                                              NUMBER.findall(ours)) if a != b)
        return Kind.NUMBER
    joined_ours = b"".join(parting.ours).replace(b"\n", b"")
    joined_yours = b"".join(parting.yours).replace(b"\n", b"")
    if judgement is Judgement.WORDS:  # its line ends and its letters' case set aside
        joined_ours, joined_yours = joined_ours.lower(), joined_yours.replace(b"\r", b"").lower()
    shared = min(len(joined_ours), len(joined_yours))
    if shared > parting.column and joined_ours[:shared] == joined_yours[:shared]:
        return Kind.BLANK_LINES
    return Kind.TEXT


def same_but_numbers(ours, yours, judgement):
    """Whether two lines are the same but for their numbers: judged by
    words, their white space and letters' case set aside too."""
    ours, yours = NUMBER.sub(b"#", ours), NUMBER.sub(b"#", yours)
    if judgement is Judgement.WORDS:
        return ours.lower().split() == yours.lower().split()
    return ours == yours


def errors_hold(expected, at, errors):
    """The text ours has where the outputs part, to its line's end, when the
    version wrote it to its standard error instead (a prompt sent there,
    most often); else b""."""
    line_end = expected.find(b"\n", at)
    missing = expected[at:line_end if line_end >= 0 else len(expected)]
    return missing if missing.strip() and missing in errors else b""


def blanks_of(ours, yours):
    def end(line):
        return line.removesuffix(b"\n")
    if end(ours).rstrip(b" \t") == end(yours).rstrip(b" \t"):
        return Blanks.NONE_AT_END if len(end(ours)) > len(end(yours)) else Blanks.EXTRA_AT_END
    return Blanks.WITHIN

"""The pace of a session's answers, apart from any process: the Pacer
gives each answer once the program shows the prompt that asks for it (or,
learning our waits, once the run says it is asleep reading), and a Suspect
tells, from what the program prints after an answer it waited for with
its prompt not shown, whether it held the prompt. The run (runs.py) tells
them what it sees; they say what to write.

The answers are AnswerAt values: each with the bytes of our output that
come before it. Given all at once (piped()), they are a pipe filled at the
start; given with those points, each goes in only once the version shows
the prompt that asks for it, as a user at a pipe gives it.

A version asleep reading with the next answer's prompt not shown may hold
the prompt in its buffer, or may read on for an answer of its own (the
rest of a number, a line it takes for empty). Only the run can tell: it
is given the answer all the same (a Suspect), and the prompt is held only
if the version then goes on as ours: the prompt's words first, then what
ours prints after the answer up to its next prompt.
"""
import dataclasses
import re

from .menu import NUMBER
from .outcomes import AnswerAt
from .sinks import KEEP_AFTER, common_length, line_start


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
        whatever the white space among and after them and their letters'
        case (a prompt short of its last blank is on the screen: exact-text
        tells the blank)."""
        if self.learning:
            return False  # given once the program waits, not once it prints
        if sink.parted is None and self.answers[self.given].at <= sink.matched:
            return True
        words = as_shown(self.prompts[self.given])
        out = as_shown(self.recent_out)
        shown = bool(words) and (words in out or words in as_shown(self.recent_err))
        if sink.parted is None:
            # Its output so far is ours, and ends with a prompt of ours where
            # ours went on reading (the rest of a line it took as one answer):
            # it asks for an answer of its own, and shows what it asks.
            return shown or any(out.endswith(prompt) for prompt in self.prompt_words)
        return shown or self.recent_out.rpartition(b"\n")[2] != b""

    def __post_init__(self):
        self.prompt_words = {as_shown(prompt) for prompt in self.prompts
                             if prompt.strip()}

    def due(self, sink):
        """Whether the next answer is to be given now: its prompt is shown."""
        return self.left() and self.shown(sink)

    def give(self, sink, reads):
        """Gives the next answer; `reads` are the reads the program has
        ended now (None: not known, or not asked: a single answer)."""
        self.reads = reads
        if self.learning:
            self.waits.append(AnswerAt(sink.matched, self.answers[self.given].text))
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
            self.waits.append(AnswerAt(sink.matched, rest))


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


def as_shown(text):
    """A text as a prompt is told shown by: white space and letters' case aside."""
    return without_white_space(text).lower()


def piped(given):
    """The answers of a session piped in whole: all of it at once."""
    return [AnswerAt(0, given)]


def answer_pieces(given):
    """A session's answers, each with the white space after it (and the
    first with the white space before it too): what our program reads in
    one go when each comes only once it waits. A number with other bytes
    after it ('5\\x00', '12abc') is two answers: ours reads the number, and
    what follows as the next answer."""
    return re.findall(rb"\s*(?:" + NUMBER.pattern + rb"(?=[^\s0-9])|\S+)\s*", given)

"""The menu of each program, as a session must know it to answer it
rightly: which options read answers, and when, and how a program reads
the bytes of a session as steps. The random sessions are drawn by these
rules (sessions.py), and a smaller session is made by them (shrink.py).

A step is an option of the menu with the answers that option reads:
option 2 reads a number (and, in stack-records, a word) while a stack
exists, and in stack-records nothing while none does; every other option
reads nothing more.

reads_of() reads a session as ours does, a character at a time: the one
model of ours' reads that the report's "ours read" is drawn from.
"""
import dataclasses
import enum
import re

INT_MIN, INT_MAX = -2**31, 2**31 - 1
WORD_LONGEST = 14   # bytes of an element's word

# An answer, with the white space before it: white space as the programs
# read it, the C locale's isspace (a \r ends an answer as a blank does, and
# \v and \f too).
ANSWER = re.compile(rb"([ \t\n\v\f\r]*)([^ \t\n\v\f\r]+)")
NUMBER = re.compile(rb"[+-]?[0-9]+")
WORD = re.compile(rb"[^\s\x00]+")


@dataclasses.dataclass(frozen=True)
class Menu:
    """What a session must know of a program's menu to answer it rightly."""
    last_choice: int    # the highest choice it offers
    element_word: bool  # option 2 asks for a number and a word, not a number alone
    stack_at_start: bool  # else option 1 makes one, and option 5 destroys it
    asks_without_stack: bool  # option 2 reads its answer even when there is no stack

    def places_read(self, option, has_stack):
        """The places of the answers that the option reads."""
        if option != 2 or not (has_stack or self.asks_without_stack):
            return ()
        return (Place.NUMBER, Place.WORD) if self.element_word else (Place.NUMBER,)

    def stack_after(self, option, has_stack):
        """Whether a stack exists once the option has run."""
        if option == 1:
            return True
        if option == 5 and not self.stack_at_start:
            return False
        return has_stack


MENUS = {
    "stack-records": Menu(6, element_word=True, stack_at_start=False, asks_without_stack=False),
    "stack-integers": Menu(6, element_word=False, stack_at_start=False, asks_without_stack=True),
    "stack-visible": Menu(5, element_word=False, stack_at_start=True, asks_without_stack=True),
}
PROGRAMS = sorted(MENUS)


class Place(enum.Enum):
    """Where an answer stands in its step."""
    OPTION = "option"
    NUMBER = "number"
    WORD = "word"


@dataclasses.dataclass(frozen=True)
class Answer:
    before: bytes  # the white space before it
    text: bytes
    place: Place


@dataclasses.dataclass(frozen=True)
class Step:
    option: Answer
    answers: tuple  # the Answers the option read

    def all(self):
        return (self.option, *self.answers)


@dataclasses.dataclass(frozen=True)
class Parsed:
    """A session as the program reads it: the white space before its first
    answer, its steps, and what follows its last answer."""
    lead: bytes
    steps: tuple
    end: bytes


def value(text):
    """The int that `text` reads as, or None when it is no number within an int."""
    if not NUMBER.fullmatch(text):
        return None
    number = int(text)
    return number if INT_MIN <= number <= INT_MAX else None


def parse(given, menu):
    """The session's steps as the program's menu reads them. An option that
    is no number is a step of its own; a session cut short may end in a
    step that lacks some of its answers."""
    found = list(ANSWER.finditer(given))
    if not found:
        return Parsed(given, (), b"")
    steps = []
    has_stack = menu.stack_at_start
    i = 0
    while i < len(found):
        option = value(found[i].group(2))
        places = menu.places_read(option, has_stack)
        read = found[i + 1:i + 1 + len(places)]
        steps.append(Step(Answer(*found[i].groups(), Place.OPTION),
                          tuple(Answer(*m.groups(), place) for m, place in zip(read, places))))
        has_stack = menu.stack_after(option, has_stack)
        i += 1 + len(read)
    return Parsed(found[0].group(1), tuple(steps), given[found[-1].end():])


def answers_of(steps):
    return [a for step in steps for a in step.all()]


def render(session):
    """The bytes of the session; the first answer has the session's lead
    before it, whichever step is first now."""
    answers = answers_of(session.steps)
    return session.lead + b"".join((a.before if i else b"") + a.text
                                   for i, a in enumerate(answers)) + session.end


def fits(answer):
    """Whether the answer is well-formed in its place."""
    if answer.place is Place.WORD:
        return bool(WORD.fullmatch(answer.text)) and len(answer.text) <= WORD_LONGEST
    return value(answer.text) is not None


def is_end(step):
    return value(step.option.text) == 0


def read_part(steps):
    """The steps the program reads: those up to the first 0, which ends
    the session."""
    for number, step in enumerate(steps):
        if is_end(step):
            return steps[:number + 1]
    return steps


def closed(steps):
    """Whether a 0 ends the steps, and only there."""
    ends = [is_end(step) for step in steps]
    return bool(ends) and ends[-1] and not any(ends[:-1])


# ---------------------------------------------------------------- ours' reads, byte by byte
#
# parse() splits a session at its white space, which is how a session is
# drawn and made smaller; ours reads it a character at a time, and the two
# part on bad input ("12abc" is the number 12 and then the answer "abc").
# reads_of() follows ours' own reads, as exactly as its console's code, so
# that what the report says ours read is what ours did.

WHITE_SPACE = b" \t\n\v\f\r"


class NoValue(enum.Enum):
    """Why a read took no value."""
    NOT_A_NUMBER = "not a number"
    OUTSIDE_INT = "outside int"
    END = "the end of the input"


class Dropped(enum.Enum):
    """What ours read and dropped after an answer."""
    REST_OF_WORD = "the rest of a long word"
    REST_OF_LINE = "the rest of the line"


@dataclasses.dataclass(frozen=True)
class Read:
    """An answer as ours read it: its place (a choice, a number or a word);
    its text (the bytes the read took, or, when it took no value, those it
    stopped at, up to the next white space); the value it took (an int, or
    a word's bytes kept), or None and why (a NoValue); and what it dropped
    after it, each a (Dropped, bytes) pair, in order."""
    place: Place
    text: bytes
    value: object = None
    no_value: object = None
    dropped: tuple = ()


@dataclasses.dataclass(frozen=True)
class ReadStep:
    """A choice as ours read it, and the Reads of the answers it read then."""
    choice: Read
    answers: tuple = ()

    def all(self):
        return (self.choice, *self.answers)


class Reader:
    """A session's bytes read as ours reads them: a cursor that never goes
    back, white space as the C locale's isspace."""

    def __init__(self, given):
        self.given = given
        self.next = 0

    def peek(self):
        return self.given[self.next] if self.next < len(self.given) else None

    def skip_white_space(self):
        while self.peek() is not None and self.peek() in WHITE_SPACE:
            self.next += 1

    def word_here(self):
        """The bytes from the cursor up to the next white space."""
        end = self.next
        while end < len(self.given) and self.given[end] not in WHITE_SPACE:
            end += 1
        return self.given[self.next:end]

    def decimal(self, place):
        """A number as ours' readDecimal reads it: the white space, a sign,
        every digit; a number past an int's range is read whole and taken
        as none."""
        self.skip_white_space()
        start = self.next
        if self.peek() is None:
            return Read(place, b"", no_value=NoValue.END)
        if self.peek() in b"+-":
            self.next += 1
            if self.peek() is None:
                return Read(place, self.given[start:self.next], no_value=NoValue.END)
        if self.peek() is None or not 0x30 <= self.peek() <= 0x39:
            return Read(place, self.given[start:self.next] + self.word_here(),
                        no_value=NoValue.NOT_A_NUMBER)
        while self.peek() is not None and 0x30 <= self.peek() <= 0x39:
            self.next += 1
        text = self.given[start:self.next]
        number = int(text)
        if not INT_MIN <= number <= INT_MAX:
            return Read(place, text, no_value=NoValue.OUTSIDE_INT)
        return Read(place, text, number)

    def word(self):
        """A word as ours' readWord reads it: at most WORD_LONGEST bytes
        kept, the rest of a longer one dropped, and a UTF-8 character that
        the cut splits left out whole when the rest of it follows."""
        self.skip_white_space()
        if self.peek() is None:
            return Read(Place.WORD, b"", no_value=NoValue.END)
        whole = self.word_here()
        self.next += len(whole)
        kept = whole[:WORD_LONGEST]
        if len(whole) == len(kept):
            return Read(Place.WORD, whole, whole)
        rest = whole[WORD_LONGEST:]
        start, missing = missing_of_last_character(kept)
        for byte in rest:
            if missing and byte & 0xC0 != 0x80:
                missing = 0     # the input breaks the character too: the cut stands
            elif missing:
                missing -= 1
                if not missing:
                    kept = kept[:start]  # its last byte came: it is left out whole
        return Read(Place.WORD, whole, kept, dropped=((Dropped.REST_OF_WORD, rest),))

    def rest_of_line(self):
        """The bytes ours' skipLine drops: up to the next line end, and it."""
        end = self.given.find(b"\n", self.next)
        end = len(self.given) if end < 0 else end + 1
        dropped, self.next = self.given[self.next:end], end
        return dropped


def missing_of_last_character(text):
    """Where the UTF-8 character at the end of `text` begins, and how many
    of its continuation bytes it lacks (0: it is whole, or is no UTF-8)."""
    lead = len(text)
    while lead > 0 and len(text) - lead < 3 and text[lead - 1] & 0xC0 == 0x80:
        lead -= 1
    if lead == 0:
        return 0, 0
    lead -= 1
    first = text[lead]
    needed = 2 if first & 0xE0 == 0xC0 else 3 if first & 0xF0 == 0xE0 else \
        4 if first & 0xF8 == 0xF0 else 1
    return lead, max(0, needed - (len(text) - lead))


def with_line_dropped(read, reader):
    """The read, with the rest of its line that ours drops after it: from
    the end of the answer's text (of a number that is none, ours took the
    sign alone, and drops the rest of the text with the line)."""
    unread = len(reader.word_here()) if read.no_value is NoValue.NOT_A_NUMBER else 0
    rest = reader.rest_of_line()[unread:]
    return dataclasses.replace(read, dropped=read.dropped + ((Dropped.REST_OF_LINE, rest),))


def reads_of(given, menu):
    """The session's ReadSteps as ours reads them, up to the read ours
    ends after: the 0, or the end of the input (a Read that took none)."""
    reader, steps = Reader(given), []
    has_stack = menu.stack_at_start
    while True:
        choice = reader.decimal(Place.OPTION)
        if choice.no_value is NoValue.END or choice.value == 0:
            return steps + [ReadStep(choice)]
        if choice.no_value is not None:
            steps.append(ReadStep(with_line_dropped(choice, reader)))
            continue
        answers = [reader.decimal(Place.NUMBER) if place is Place.NUMBER else reader.word()
                   for place in menu.places_read(choice.value, has_stack)]
        ended = any(read.no_value is NoValue.END for read in answers)
        if any(read.no_value is not None for read in answers) and not ended:
            answers[-1] = with_line_dropped(answers[-1], reader)
        steps.append(ReadStep(choice, tuple(answers)))
        if ended and not menu.element_word:
            return steps  # ours' number prompt met the end of the input: it ends there
        has_stack = menu.stack_after(choice.value, has_stack)

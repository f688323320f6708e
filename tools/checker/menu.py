"""The menu of each program, as a session must know it to answer it
rightly: which options read answers, and when, and how a program reads
the bytes of a session as steps. The random sessions are drawn by these
rules (sessions.py), and a smaller session is made by them (shrink.py).

A step is an option of the menu with the answers that option reads:
option 2 reads a number (and, in stack-records, a word) while a stack
exists, and in stack-records nothing while none does; every other option
reads nothing more.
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

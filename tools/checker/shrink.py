"""The smallest session that shows a difference: the search alone (the
caller runs the candidates).

For each group a version fails, tools/compare.py shows one session where
the version differs from ours. shrink() makes that session as small as it
can while the version still differs from ours in the same way:

  - a session is cut into steps, each an option of the menu with the
    answers that option reads. Which options read answers, and when, is
    the program's Menu (menu.py): option 2 of stack-records reads a
    number and a word while a stack exists, and nothing while none does;
  - the candidates are the session without some of its steps, half of them
    at a time, then a quarter, and so on down to one step at a time (those
    nearest its end first, so that the first steps that show the difference
    stay); then the session without one of its lines (a blank line, a line
    after the 0 that ends it, a bad answer's line whose steps the program
    reads otherwise once it is gone), the last first; then without one
    answer of a line that holds several; then with plainer white space (a
    blank for blanks and tabs, a line break for a line's end and the blank
    lines after it); then with simpler answers (smaller numbers, shorter
    words);
  - a candidate takes the session's place when the version still differs
    on it in the same way, and the search goes on from there, until a
    round of all of them finds none that does: then no single line, and no
    single answer of a line, can go.

A candidate is run only when it is still a session of its group
(groups.belongs()), as the program reads its bytes (a step gone can change
how the rest is read: in stack-records, a push with no stack before it
reads no answers, and they are read as options):

  dialogue, prompts  every answer fits its place (a number within an int,
                     a word of 1 to 14 bytes) and a 0 ends the session
  bad-input          bad input is left (a bad answer, a blank line, a
                     \\r), before a 0 that still ends it
  end-of-input       it still ends before any 0, and gains no bad answer

White space is made plainer but never joins two lines: a session that gave
its number on the line after its option still does, and a prompts session
keeps each answer on a line of its own.

Whether the version still differs in the same way is the caller's
predicate, still_differs(given, seconds_left) -> (yes or no, seconds): it
runs ours and the version on the bytes `given`, lets the version run for
`seconds_left` at most, and says how long the version ran. The session
itself is asked about first, so that the predicate learns there the way to
keep: the kind of its difference, as differences.py decides it, judged as
its group judges (by words, or by bytes for exact-text). The search
is bounded: at most MAX_RUNS runs and MAX_SECONDS of the version's time;
what is found by then is the result.
"""
import dataclasses
import re

from . import groups
from .menu import (ANSWER, NUMBER, WORD_LONGEST, Parsed, Place, Step, answers_of, fits, is_end,
                   parse, render, value)

MAX_RUNS = 200      # runs of the version for one session
MAX_SECONDS = 10.0  # seconds of the version's time for one session
LINE = re.compile(rb"[^\n]*\n|[^\n]+\Z")


# ---------------------------------------------------------------- simpler answers

def toward_zero(number, divisor):
    return -(-number // divisor) if number < 0 else number // divisor


def simpler_texts(answer):
    """Simpler texts for the answer, the simplest first: smaller numbers of
    the same sign, a number's plain spelling, shorter words; a bad answer
    stays bad (a word too long keeps one byte too many, a number out of
    range becomes the nearest such)."""
    text = answer.text
    if answer.place is Place.WORD:
        if not fits(answer):
            return [text[:WORD_LONGEST + 1]] if len(text) > WORD_LONGEST + 1 else []
        return [t for t in (b"a", text[:len(text) // 2]) if 0 < len(t) < len(text)]
    number = value(text)
    if number is None:
        if not NUMBER.fullmatch(text):
            return []
        nearest = b"-2147483649" if text.startswith(b"-") else b"2147483648"
        return [nearest] if len(nearest) < len(text) else []
    plain = str(number).encode()
    if answer.place is Place.OPTION:  # another option would be another step
        return [plain] if plain != text else []
    smaller = {n for n in (0, 1, -1, toward_zero(number, 10), toward_zero(number, 2))
               if abs(n) < abs(number) and (n == 0 or (n < 0) == (number < 0))}
    texts = [str(n).encode() for n in sorted(smaller, key=abs)]
    return texts + ([plain] if plain != text else [])


def with_text(steps, at, place_index, text):
    """The steps with one answer's text replaced: place_index 0 is the
    option, 1 on its answers."""
    step = steps[at]
    answers = step.all()
    answers = answers[:place_index] + (dataclasses.replace(answers[place_index], text=text),) \
        + answers[place_index + 1:]
    return steps[:at] + (Step(answers[0], answers[1:]),) + steps[at + 1:]


# ---------------------------------------------------------------- the search

@dataclasses.dataclass
class Shrunk:
    """What a search found: the smallest session on which the version still
    differs in the same way (the session itself when none smaller was
    found), its count of steps, the version's runs and their seconds, and
    whether the bounds stopped the search. `confirmed` is False when the
    session itself did not differ in the same way when it was run again."""
    given: bytes
    steps: int
    runs: int
    seconds: float
    bounded: bool
    confirmed: bool = True
    origin_steps: int = 0  # the steps of the session it was made from
    whole: object = None   # the version's whole output of it (smaller_sessions.WholeRun)


class OutOfBounds(Exception):
    """The search has used all its runs or all its time."""


@dataclasses.dataclass
class Search:
    """One search: the session as it stands, what it has cost, and every
    candidate run, so that none is run twice."""
    group: str
    menu: object
    original: bytes
    still_differs: object
    current: Parsed = None
    runs: int = 0
    seconds: float = 0.0
    tried: set = dataclasses.field(default_factory=set)
    moved: bool = False  # a candidate has taken the session's place this round

    def differs(self, given):
        if self.runs >= MAX_RUNS or self.seconds >= MAX_SECONDS:
            raise OutOfBounds()
        self.tried.add(given)
        differs, seconds = self.still_differs(given, MAX_SECONDS - self.seconds)
        self.runs += 1
        self.seconds += seconds
        return differs

    def accepts(self, steps):
        """Whether the candidate made of `steps` takes the session's place.
        It is read as the program reads it: a push whose stack has gone
        with a step removed keeps no answers (else they would be read as
        options), and a candidate whose steps the program would read
        otherwise is no candidate."""
        steps = reread(steps, self.menu)
        if steps is None:
            return False
        candidate = Parsed(self.current.lead, steps, self.current.end)
        given = render(candidate)
        if shape(parse(given, self.menu).steps) != shape(steps):
            return False
        return self.accepts_given(given)

    def accepts_given(self, given):
        """Whether the bytes `given` take the session's place: a session of
        the group, as the program reads it, that the version still differs
        on in the same way."""
        if given in self.tried or not groups.belongs(self.group, self.menu, self.original,
                                                     given):
            return False
        if not self.differs(given):
            return False
        self.current, self.moved = parse(given, self.menu), True
        return True


def shape(steps):
    """What the program reads of the steps: each answer's text and place."""
    return tuple(tuple((answer.text, answer.place) for answer in step.all()) for step in steps)


def reread(steps, menu):
    """The steps with the answers each option reads now, where the steps
    before it have changed: a push with no stack left reads none; None
    when a step, not the last, would read answers it has not."""
    has_stack = menu.stack_at_start
    kept = []
    for number, step in enumerate(steps):
        option = value(step.option.text)
        read = menu.places_read(option, has_stack)
        if len(step.answers) < len(read) and number < len(steps) - 1:
            return None
        if tuple(answer.place for answer in step.answers[:len(read)]) != read[:len(step.answers)]:
            return None
        kept.append(Step(step.option, step.answers[:len(read)]))
        has_stack = menu.stack_after(option, has_stack)
    return tuple(kept)


def shrink(given, group, menu, still_differs):
    """The smallest session found within the bounds on which the version
    still differs in the same way as on `given`, a session of `group` of
    the program whose Menu is `menu`; see the top of this file."""
    search = Search(group, menu, given, still_differs, current=parse(given, menu))
    try:
        if not search.differs(given):
            return Shrunk(given, len(search.current.steps), search.runs, search.seconds,
                          origin_steps=len(search.current.steps),
                          bounded=False, confirmed=False)
        search.moved = True
        while search.moved:
            search.moved = False
            remove_steps(search)
            remove_lines(search)
            remove_answers_of_lines(search)
            plainer_white_space(search)
            simplify_answers(search)
        bounded = False
    except OutOfBounds:
        bounded = True
    found = render(search.current)
    return Shrunk(found, len(parse(found, menu).steps), search.runs, search.seconds, bounded,
                  origin_steps=len(parse(given, menu).steps))


def remove_steps(search):
    """Tries the session without a run of its steps: runs of half its steps,
    then of a quarter, down to single steps, from its end to its start, so
    that the steps kept are the first that show the difference. A 0 that
    ends the session stays: the runs are of the steps before it."""
    size = max(1, before_the_end(search.current.steps) // 2)
    while size >= 1:
        end = before_the_end(search.current.steps)
        while end > 0:
            start = max(0, end - size)
            steps = search.current.steps
            search.accepts(steps[:start] + steps[end:])
            end = start  # the steps before the run are where they were, taken or not
        size //= 2


def before_the_end(steps):
    """The count of the steps before the 0 that ends them, if one does."""
    return len(steps) - 1 if steps and is_end(steps[-1]) else len(steps)


def lines_of(given):
    """The session's lines, each with its line break (the last may have none)."""
    return LINE.findall(given)


def remove_lines(search):
    """Tries the session without each of its lines, the last first: a
    blank line, a line past the 0 that ends it, a line that holds part of
    a step only, or one whose going changes how the rest is read (none of
    which the removal of whole steps tries)."""
    at = len(lines_of(render(search.current))) - 1
    while at >= 0:
        lines = lines_of(render(search.current))
        if at < len(lines):
            search.accepts_given(b"".join(lines[:at] + lines[at + 1:]))
        at -= 1  # the lines before it are where they were, taken or not


def remove_answers_of_lines(search):
    """Tries each line that holds several answers without one of them, the
    last first; the line keeps its line break, so no two lines join."""
    at = len(lines_of(render(search.current))) - 1
    while at >= 0:
        answer = len(ANSWER.findall(lines_of(render(search.current))[at])) - 1
        while answer >= 0:
            lines = lines_of(render(search.current))
            shorter = without_answer(lines[at], answer)
            if shorter is not None:
                search.accepts_given(b"".join(lines[:at] + [shorter] + lines[at + 1:]))
            answer -= 1
        at -= 1


def without_answer(line, number):
    """The line without its answer `number` (from 0) and the white space
    that parts it from the others; None unless the line holds several."""
    found = list(ANSWER.finditer(line))
    if len(found) < 2 or number >= len(found):
        return None
    if number == 0:  # the white space before it stays, that before the next goes
        return line[:found[0].start(2)] + line[found[1].start(2):]
    return line[:found[number].start()] + line[found[number].end():]


def plainer_white_space(search):
    """Tries the white space plainer: all of it at once, then each space
    between two answers alone, the last first."""
    search.accepts_given(render(plainer(search.current)))
    for at in range(len(answers_of(search.current.steps)) - 1, 0, -1):
        search.accepts_given(render(plainer(search.current, only=at)))


def plain(space):
    """A space between two answers made plain: a line break where it
    breaks a line, else a blank."""
    return b"\n" if b"\n" in space else b" "


def plainer(session, only=None):
    """The session with plain white space: none before its first answer, a
    line break after its last when it ends with one; or, given `only`,
    with only the space before that answer (from 1) made plain."""
    answers = list(answers_of(session.steps))
    for number in range(1, len(answers)):
        if only is None or number == only:
            answers[number] = dataclasses.replace(answers[number],
                                                  before=plain(answers[number].before))
    steps, rest = [], answers
    for step in session.steps:
        size = 1 + len(step.answers)
        steps.append(Step(rest[0], tuple(rest[1:size])))
        rest = rest[size:]
    if only is not None:
        return Parsed(session.lead, tuple(steps), session.end)
    return Parsed(b"", tuple(steps), b"\n" if b"\n" in session.end else b"")


def simplify_answers(search):
    """Makes each answer as simple as it goes: a new text changes no
    option's value, so the steps stay where they are."""
    for at in range(len(search.current.steps)):
        for place_index in range(1 + len(search.current.steps[at].answers)):
            while simplify(search, at, place_index):
                pass


def simplify(search, at, place_index):
    """Tries the answer with each of its simpler texts, the simplest first;
    True once one has taken its place."""
    steps = search.current.steps
    answer = steps[at].all()[place_index]
    return any(search.accepts(with_text(steps, at, place_index, text))
               for text in simpler_texts(answer))

"""What ours read and what ours' stack held where a version's output parts
from ours, and which of ours' choices the difference falls on: drawn once
from the session's bytes (menu.reads_of(), the one model of how ours
reads), ours' stack carried through those reads as each program carries
it, and ours' output (where each of its prompts ends: the reads it had
made by the parting byte). OursFacts holds them; CHOICES lists ours'
choices, each with a stable name (docs/checker.md#ours-choices).
"""
import dataclasses

from .menu import MENUS, Dropped, NoValue, Place, reads_of
from .outcomes import Ending

STACK_LIMIT = 5  # elements each of ours' stacks holds

MENU_PROMPT = {"stack-records": b"\n\nDwste thn epilogh sas(1-6, 0 gia eksodo):",
               "stack-integers": b"\n\nDwste thn epilogh sas(1-6, 0 gia eksodo):",
               "stack-visible": b"\n\nDwste thn epilogh sas(1-5, 0 gia eksodo):"}
# The prompt ours shows before each read, by the read's place. Each holds
# a blank, which no word ours prints back can: a prompt found is a prompt.
ELEMENT_PROMPTS = {
    "stack-records": {Place.NUMBER: b"Dwse ena stoixeio: int:", Place.WORD: b" up to 14 chars:"},
    "stack-integers": {Place.NUMBER: b"Dwse enan ari8mo: "},
    "stack-visible": {Place.NUMBER: b"Dwse enan ari8mo: "},
}


@dataclasses.dataclass(frozen=True)
class Choice:
    """One of ours' choices: its stable name, what ours does, what else a
    version may do, and the groups whose sessions meet it."""
    name: str
    says: str
    others: str
    groups: tuple


CHOICES = (
    Choice("outside-int", "a number outside int is no number, and the rest of its line is "
           "dropped", "read it wrapped or cut to int's ends, or drop the answer alone",
           ("bad-input",)),
    Choice("not-a-number", "an answer that is no number is dropped with the rest of its line "
           "(stack-records reports it first); in stack-records the word is read all the same",
           "drop the answer alone, or ask again", ("bad-input", "prompts")),
    Choice("no-stack", "options 2-4 (and 5 in stack-records) with no stack answer with a "
           "refusal; stack-integers reads option 2's number first",
           "say nothing, or make a stack first", ("dialogue", "prompts", "bad-input")),
    Choice("long-word", "a word is cut at 14 bytes, the rest of it dropped, and a UTF-8 "
           "character the cut would split left out whole",
           "read the rest as the next answer, or refuse the word", ("bad-input",)),
    Choice("end-of-input", "at the end of the input ours stops after the prompt (stack-records "
           "first reports the choice it could not read), with status 0",
           "print a line of its own, or end with another status", ("end-of-input",)),
    Choice("create-replaces", "option 1 with a stack makes a new, empty stack in its place",
           "keep the stack, or refuse", ("dialogue", "prompts", "bad-input")),
    Choice("end-releases", "option 0 with a stack releases it and ends with status 0",
           "leave it to the system", ("dialogue", "prompts", "bad-input")),
)
BY_NAME = {choice.name: choice for choice in CHOICES}


@dataclasses.dataclass(frozen=True)
class ReadFact:
    """An answer as ours read it (a menu.Read), with ours' stack before
    the choice it belongs to and once ours had carried the answer out:
    each a tuple oldest first, or None for no stack."""
    read: object
    before: object
    stack: object


@dataclasses.dataclass(frozen=True)
class OursFacts:
    """What ours read up to the answer that the parting follows, with its
    stack after each, and the Choice the difference falls on (None: none).
    The words show the last few reads alone."""
    reads: tuple
    stack: object
    choice: object = None

    @property
    def last(self):
        return self.reads[-1].read if self.reads else None


def element(program, read_number, read_word=None):
    """An element of ours' stack, as ours prints it on a pop."""
    if program == "stack-records":
        return b"--%d-%s--" % (read_number.value, read_word.value.split(b"\0")[0])
    return read_number.value


def carried(program, step, stack):
    """Ours' stack once the ReadStep `step` is carried out (a tuple oldest
    first, or None)."""
    option = step.choice.value
    if option == 1:
        return ()
    if option == 5:
        return () if MENUS[program].stack_at_start else None
    if option == 3 and stack:
        return stack[:-1]
    if option == 2 and stack is not None and step.answers and \
            all(read.no_value is None for read in step.answers) and len(stack) < STACK_LIMIT:
        return stack + (element(program, *step.answers),)
    return stack


def read_facts(program, given):
    """Every read of ours on `given`, each a ReadFact: a choice's answers
    leave the stack as it was, and the step's last read carries it out."""
    stack = () if MENUS[program].stack_at_start else None
    facts = []
    for step in reads_of(given, MENUS[program]):
        after = carried(program, step, stack)
        reads = step.all()
        facts += [ReadFact(read, stack, after if number == len(reads) - 1 else stack)
                  for number, read in enumerate(reads)]
        stack = after
    return facts


def prompt_of(program, read):
    return MENU_PROMPT[program] if read.place is Place.OPTION \
        else ELEMENT_PROMPTS[program][read.place]


def read_ends(program, facts, expected):
    """Where in ours' output each read's prompt ends, in order: the bytes
    ours had printed when it read the answer. A prompt not found ends the
    list (ours printed other than the model says)."""
    ends, start = [], 0
    for fact in facts:
        prompt = prompt_of(program, fact.read)
        found = expected.find(prompt, start)
        if found < 0:
            break
        start = found + len(prompt)
        ends.append(start)
    return ends


def ours_facts(program, given, expected, at):
    """OursFacts of a session where the outputs part at byte `at` of ours'
    output: the reads ours had made by then (those whose prompt ends at
    or before it). None when ours' output does not show its reads."""
    facts = read_facts(program, given)
    ends = read_ends(program, facts, expected)
    if len(ends) < len(facts) and (not ends or ends[-1] <= at):
        return None  # the model and ours part before the parting: say nothing wrong
    made = tuple(fact for fact, end in zip(facts, ends) if end <= at)
    stack = made[-1].stack if made else (() if MENUS[program].stack_at_start else None)
    return OursFacts(made, stack, choice_of(program, made[-1] if made else None))


def of_run(program, check, run):
    """The OursFacts of a version's run of `check` (an outcomes.Run): the
    reads ours had made where the outputs part, where the version waited
    with its prompt held, or, when the outputs never part, every read;
    None for a run that never started."""
    if run.ending in (Ending.NOT_STARTED, Ending.NOT_RUN):
        return None
    if run.parted is not None:
        at = run.parted
    elif run.ending is Ending.HELD:
        at = check.answers[run.held].at - 1  # the answer held is not yet read
    else:
        at = len(check.expected)
    return ours_facts(program, check.session.given, check.expected, at)


def choice_of(program, last):
    """The Choice of ours' that the answer the parting follows falls on."""
    if last is None:
        return None
    read = last.read
    if read.no_value is not None:
        return BY_NAME[{NoValue.END: "end-of-input", NoValue.OUTSIDE_INT: "outside-int",
                        NoValue.NOT_A_NUMBER: "not-a-number"}[read.no_value]]
    if any(what is Dropped.REST_OF_WORD for what, _ in read.dropped):
        return BY_NAME["long-word"]
    if read.place is Place.OPTION:
        refused = (2, 3, 4, 5) if program == "stack-records" else (2, 3, 4)
        if read.value in refused and last.before is None:
            return BY_NAME["no-stack"]
        if read.value == 1 and last.before is not None:
            return BY_NAME["create-replaces"]
        if read.value == 0 and last.before is not None:
            return BY_NAME["end-releases"]
    if read.place is Place.NUMBER and last.before is None:
        return BY_NAME["no-stack"]  # stack-integers reads the number, then refuses
    return None

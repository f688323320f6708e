"""The sentences of what ours read and held where the outputs part, and
of the choice of ours a difference falls on (ours_facts.OursFacts), in the
report, the file handed back, the page and the JSON: each written once,
as sentences.py writes the others.
"""
from .menu import NoValue, Place
from .ours_facts import STACK_LIMIT
from . import sentences  # its words of bytes; it calls back into this module

READS_SHOWN = 5     # of ours' reads, the last few named under a difference's kind
READS_KEPT = 20     # of ours' reads, the last kept in the JSON
CHOICES_ANCHOR = "docs/checker.md#ours-choices"
READ_AS = {Place.OPTION: "choice", Place.NUMBER: "number", Place.WORD: "word"}


def bare(data):
    """Bytes of an answer: as they are when plain ASCII, else escaped."""
    text = data.decode("ascii", errors="replace")
    return text if text.isprintable() and " " not in text and text.encode() == data \
        else sentences.escaped(data)


def dropped_words(what, data):
    shown = data.removesuffix(b"\n")
    return f"{what.value}, {sentences.escaped(shown)}, dropped" if shown else f"{what.value} dropped"


def read_words(read):
    """An answer as ours read it (a menu.Read), in words."""
    if read.no_value is NoValue.END:
        return f"{READ_AS[read.place]}: the end of the input"
    said = [f"{read.no_value.value}: none taken"] if read.no_value else []
    if read.place is Place.WORD and read.value != read.text:
        said.append(f"kept {bare(read.value)}")
    said += [dropped_words(what, data) for what, data in read.dropped]
    return f"{READ_AS[read.place]} {bare(read.text)}" + (f" ({', '.join(said)})" if said else "")


def ours_read_line(f):
    """What ours read, up to the answer that the parting follows: the last few."""
    reads = [read_words(fact.read) for fact in f.ours.reads]
    if not reads:
        return "ours read: nothing yet"
    before = len(reads) - READS_SHOWN
    shown = ", ".join(reads[-READS_SHOWN:])
    earlier = f"... ({sentences.plural(before, 'answer')} before), " if before > 0 else ""
    return f"ours read: {earlier}{shown}"


def element_words(element):
    return str(element) if isinstance(element, int) else sentences.unquoted(element)


def stack_words(stack, element_word):
    """Ours' stack in words: its elements oldest first, or that it has none."""
    if stack is None:
        return "no stack"
    if not stack:
        return "empty"
    noun = "element" if element_word else "number"
    full = " (full)" if len(stack) == STACK_LIMIT else ""
    return f"{sentences.plural(len(stack), noun)}, {' '.join(map(element_words, stack))}{full}"


def ours_stack_line(f):
    return f"ours' stack: {stack_words(f.ours.stack, f.element_word)}"


def ours_choice_line(f):
    return f"ours' choice: {f.ours.choice.says} ({CHOICES_ANCHOR})"


def ours_lines(f):
    """What ours read and held where the outputs part, and the choice of
    ours that the difference falls on; nothing when it is not known."""
    if f.ours is None:
        return []
    lines = [ours_read_line(f), ours_stack_line(f)]
    return lines + ([ours_choice_line(f)] if f.ours.choice else [])


def ours_read_record(f):
    """ours_read for the JSON: the last reads, each {answer, as, value, dropped}."""
    if f.ours is None:
        return None
    return [{"answer": sentences.unquoted(read.text), "as": READ_AS[read.place],
             "value": read.value if isinstance(read.value, int) or read.value is None
             else sentences.unquoted(read.value),
             "none_because": read.no_value.value if read.no_value else None,
             "dropped": [{"what": what.value, "bytes": sentences.unquoted(data)}
                         for what, data in read.dropped] or None}
            for read in (fact.read for fact in f.ours.reads[-READS_KEPT:])]


def ours_stack_record(f):
    """ours_stack for the JSON: its elements oldest first, or None for no stack."""
    if f.ours is None or f.ours.stack is None:
        return None
    return [element_words(element) if not isinstance(element, int) else element
            for element in f.ours.stack]


def ours_choice_record(f):
    if f.ours is None or f.ours.choice is None:
        return None
    return {"name": f.ours.choice.name, "says": f.ours.choice.says}

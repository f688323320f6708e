"""What the class gets wrong: every failing group's first difference of
every version (on its smallest session, where one was found), put with
the others that are the same fault. A fault is told by its group, its
kind and where ours and the version part, said so that it does not hang
on the session: the prompt of ours held back, the line of ours missing
or changed (its numbers made #: a session's numbers are its own), the
last line of ours before output past its end, the exit statuses, the
signal of a crash; a spin, a run too slow, one that cannot start, by
its kind alone. The faults of most versions come first.

Pure: faults_of() takes the frozen VersionResults (results.py) and the
groups' order; it is made only for a class of two versions or more.
"""
import dataclasses
import re

from . import sentences
from .differences import Kind
from .ours_sentences import CHOICES_ANCHOR

KINDS_ALONE = (Kind.SPINS, Kind.TOO_SLOW, Kind.CANNOT_RUN)
# A number that stands alone: a digit in a word (Ekshx8h, a Greek letter
# written as a digit) is the word's.
NUMBER = re.compile(rb"(?<![A-Za-z0-9_])[+-]?[0-9]+(?![A-Za-z_])")


@dataclasses.dataclass(frozen=True)
class Example:
    """A session that shows a fault: the version's, its name and input."""
    version: str
    session: str
    given: bytes


@dataclasses.dataclass(frozen=True)
class ClassFault:
    """A fault of the class: its group, its kind (a Kind's value), where
    ours and the versions part, the versions' names in the class's order,
    and the smallest of their sessions that show it."""
    group: str
    kind: str
    what: str
    versions: tuple
    example: Example
    choice: str = ""    # the name of ours' choice it falls on (ours_facts.Choice), or ""


@dataclasses.dataclass(frozen=True)
class Seen:
    """A version's failing group as the grouping takes it."""
    group: str
    kind: str
    what: str
    version: str
    example: Example
    choice: str = ""


def numbers_hidden(line):
    """A line of ours as a fault names it: the numbers a session gives it
    made # (a number popped), those of our fixed text kept (a menu's
    "6. ", the choices' "(1-6, 0 ..."), its line end left out; an empty
    line said so."""
    if line.strip(b"\r\n") == b"":
        return "(an empty line)"

    def hidden(found):
        before = line[:found.start()]
        numbering = found.start() == 0 and line[found.end():found.end() + 1] == b"."
        in_brackets = before.count(b"(") > before.count(b")")
        return found.group() if numbering or in_brackets else b"#"
    return sentences.quoted(NUMBER.sub(hidden, line))


def last_line(prompt):
    """The line of a prompt that asks (a menu's prompt holds the menu)."""
    lines = prompt.rstrip(b"\n").split(b"\n")
    return lines[-1] if lines else prompt


def what_of(facts):
    """Where ours and the version part (a results.RunFacts), without what
    the session alone holds."""
    kind = facts.kind
    if kind in KINDS_ALONE:
        return ""
    if kind is Kind.PROMPT_HELD:
        return f"our prompt {sentences.quoted(last_line(facts.held.prompt))}"  # fixed text
    if kind is Kind.CRASH:
        return facts.signal_name
    if kind is Kind.EXIT_STATUS:
        yours = facts.ended.status if facts.ended.status is not None else "none"
        return f"exit status {yours}, ours {facts.ours_status}"
    parting = facts.parting
    if parting is None:
        return ""
    if kind is Kind.EXTRA_OUTPUT:
        ours = parting.both[-1] if parting.both else b""
        return f"past our last line {numbers_hidden(ours)}" if ours else "past our output"
    ours = parting.ours[0] if parting.ours else b""
    return f"our line {numbers_hidden(ours)}" if ours else "the end of our output"


def shown_difference(first):
    """The facts and the session of a first difference: its smallest
    session's when the search found a smaller one that differs so."""
    smaller = first.smaller
    if smaller is not None and smaller.is_smaller and smaller.facts is not None:
        return smaller.facts, f"{first.session}, made smaller", smaller.given
    return first.facts, first.session, first.given


def seen_of(result):
    """Each failing group of a version, as a Seen."""
    for outcome in result.groups:
        if outcome.first is None:
            continue
        facts, session, given = shown_difference(outcome.first)
        if facts.kind is None:
            continue
        choice = facts.ours.choice.name if facts.ours and facts.ours.choice else ""
        yield Seen(outcome.group, facts.kind.value, what_of(facts), result.name,
                   Example(result.name, session, given), choice)


def most_common_choice(members):
    """The choice of ours that half the members or more fall on, or ""."""
    named = [seen.choice for seen in members if seen.choice]
    common = max(sorted(set(named)), key=named.count, default="")
    return common if named.count(common) * 2 >= len(members) else ""


def faults_of(results, group_order):
    """The faults of the class (a ClassFault each), most versions first,
    then in the groups' order, then by kind and what; () for fewer than
    two versions."""
    if len(results) < 2:
        return ()
    together = {}
    for result in results:
        for seen in seen_of(result):
            together.setdefault((seen.group, seen.kind, seen.what), []).append(seen)
    order = {group: at for at, group in enumerate(group_order)}
    faults = [ClassFault(group, kind, what, tuple(dict.fromkeys(s.version for s in members)),
                         min((s.example for s in members),
                             key=lambda example: len(example.given)),
                         # a choice of ours that most of them fall on: the teacher's to weigh
                         most_common_choice(members))
              for (group, kind, what), members in together.items()]
    return tuple(sorted(faults, key=lambda f: (-len(f.versions), order.get(f.group, len(order)),
                                               f.kind, f.what)))


# ---------------------------------------------------------------- in words

HEADING = "what the class gets wrong (each failing group's first difference, grouped):"
NONE = "what the class gets wrong: no group failed of the versions checked"


def fault_words(fault):
    """A fault's line: its group, kind and where they part, and the choice
    of ours it falls on, when it does."""
    where = f": {sentences.printable(fault.what)}" if fault.what else ""
    choice = f" (ours' choice {fault.choice}: {CHOICES_ANCHOR})" if fault.choice else ""
    return f"{fault.group}: {fault.kind}{where}{choice}"


def versions_words(fault):
    names = ", ".join(sentences.printable(name) for name in fault.versions)
    return f"{sentences.plural(len(fault.versions), 'version')}: {names}"


def example_words(fault):
    example = fault.example
    return (f"the smallest session: {sentences.printable(example.version)}'s "
            f"{sentences.printable(example.session)}, {sentences.input_line(example.given)}")


def record(fault):
    """A fault as --json writes it."""
    example = fault.example
    return {"group": fault.group, "kind": fault.kind, "what": sentences.printable(fault.what),
            "versions": [sentences.printable(name) for name in fault.versions],
            "ours_choice": fault.choice or None,
            "session": {"version": sentences.printable(example.version),
                        "name": sentences.printable(example.session),
                        "input": sentences.shown_input(example.given)}}

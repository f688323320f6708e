#!/usr/bin/env python3
"""Tests the checker's model of how ours reads a session and what ours'
stack holds (tools/checker/menu.py's reads_of(), tools/checker/ours_facts.py)
against ours' own runs, so that the model cannot drift from ours:

  - on random sessions of every group of each program, and on their
    bytes cut and spoilt (words too long, text for numbers, numbers past
    an int, signs alone, bytes of UTF-8), ours shows a prompt for every
    read of the model and for no other (the prompts counted in ours'
    output are the model's reads);
  - what ours prints back is what the model says it held: each pop prints
    the model's top element (a number; in stack-records the number and
    the word as kept), each empty test tells the model's stack empty or
    not, each refused push or pop falls where the model's stack is full,
    empty or missing;
  - well-formed sessions read as menu.parse() reads them: the same answers.
"""
import argparse
import random
import sys
import tempfile

from testing import menu, runs, sessions
import testing
from checker import ours_facts  # noqa: E402  (tools/, found through testing)

SESSIONS = 150      # random sessions of each program
LONG = 120          # seconds: a time limit that only stops a hang
SPOILS = [b"abc", b"12abc", b"2147483648", b"-2147483649", b"+", b"-", b"+-3",
          b"abcdefghijklmnopqrstu", b"caf\xc3\xa9caf\xc3\xa9caf\xc3\xa9", b"\xe2\x82\xac" * 6,
          b"abcdefghijklm\xc3", b"a\x00b", b"\r\n", b"  \n", b"0000000000002147483647"]

POPPED = {"stack-records": b"\nEkshx8h epityxws to stoixeio ",
          "stack-integers": b"\nEkshx8h epityxws o ari8mos ",
          "stack-visible": b"\nEkshx8h epityxws o ari8mos "}
EMPTY, NOT_EMPTY = b"\nH stoiva einai kenh!", b"\nH stoiva DEN einai kenh!"
FULL = b"\nYperxeilhsh stoivas."
UNDERFLOW = b"\nKeni stoiva!"


def spoilt(given, rng):
    """The session with some of its answers spoilt, and cut at a random byte."""
    words = given.split(b" ")
    words = [rng.choice(SPOILS) if rng.random() < 0.15 else word for word in words]
    joined = b" ".join(words)
    return joined[:rng.randint(0, len(joined))] if rng.random() < 0.3 else joined


def after_prompt(program, facts, ends, expected):
    """Ours' output after each read's prompt, up to the next prompt."""
    starts = ends + [len(expected)]
    return [expected[starts[i]:expected.find(ours_facts.prompt_of(program, facts[i + 1].read),
                                             starts[i]) if i + 1 < len(facts) else None]
            for i in range(len(facts))]


def popped_words(program, top):
    if program == "stack-records":
        return POPPED[program] + top + b" "
    return POPPED[program] + b"%d!" % top


def expected_after(program, fact, previous):
    """What ours must print after the read, from the model's stack; None
    when the model says nothing of it."""
    read = fact.read
    if read.place is menu.Place.OPTION and read.no_value is None:
        if read.value == 3 and fact.before:
            return popped_words(program, fact.before[-1])
        if read.value == 3 and fact.before == ():
            return UNDERFLOW
        if read.value == 4 and fact.before is not None:
            return EMPTY if not fact.before else NOT_EMPTY
    last = menu.Place.WORD if menu.MENUS[program].element_word else menu.Place.NUMBER
    whole = previous is not None and (read.place is menu.Place.NUMBER or
                                      previous.read.no_value is None)
    if read.no_value is None and read.place is last and whole and fact.before is not None and \
            len(fact.before) == ours_facts.STACK_LIMIT:
        return FULL
    return None


def check(program, given, path, folder):
    failures = []
    done = runs.run_whole([path], given, LONG, folder)
    testing.ended_by_itself(done, f"{program} on {given!r}")
    expected = done.output
    facts = ours_facts.read_facts(program, given)
    ends = ours_facts.read_ends(program, facts, expected)
    what = f"{program}, {given!r}"
    prompts = sum(expected.count(prompt) for prompt in
                  [ours_facts.MENU_PROMPT[program], *ours_facts.ELEMENT_PROMPTS[program].values()])
    if len(ends) != len(facts) or prompts != len(facts):
        return [f"{what}: the model reads {len(facts)} answers, ours shows "
                f"{prompts} prompts ({len(ends)} found in order)"]
    shown_after = after_prompt(program, facts, ends, expected)
    for number, (fact, shown) in enumerate(zip(facts, shown_after)):
        wanted = expected_after(program, fact, facts[number - 1] if number else None)
        if wanted is not None and not shown.startswith(wanted):
            failures.append(f"{what[:300]}: after {fact.read}, the model's stack {fact.before} says "
                            f"{wanted!r}; ours printed {shown[:80]!r}")
    return failures


def check_parse(program, given):
    """A well-formed session reads as menu.parse() reads it."""
    parsed = [(a.place, a.text) for a in menu.answers_of(menu.parse(given, menu.MENUS[program]).steps)]
    read = [(r.place, r.text) for step in menu.reads_of(given, menu.MENUS[program])
            for r in step.all()]
    return [] if parsed == read else [f"{program}, {given!r}: parse() reads {parsed}, "
                                      f"reads_of() {read}"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", nargs=2, action="append", metavar=("NAME", "PATH"),
                        required=True)
    args = parser.parse_args()
    testing.limit_file_size()
    failures = []
    rng = random.Random(36)
    with tempfile.TemporaryDirectory() as folder:
        for program, path in args.program:
            drawn = sessions.random_sessions(program, SESSIONS, rng.randrange(1 << 30))
            for session in drawn:
                failures += check(program, session.given, path, folder)
                failures += check(program, spoilt(session.given, rng), path, folder)
                if session.group == "dialogue":
                    failures += check_parse(program, session.given)
    return testing.report(failures[:20])


if __name__ == "__main__":
    sys.exit(testing.run_test(main))

"""The sessions that the checker runs, and the tests and the fuzzer start
from: each a name, the bytes given, its group, and whether it is a
dialogue case or drawn at random.

  - dialogue_cases(): the inputs of a program's dialogue cases, each with
    its group, which the case names in its file NAME.group;
  - random_sessions(): sessions of the same groups, drawn from a seed so
    that they can be drawn again, by the menu's rules (menu.py):
    well-formed ones (choices in the menu's range, numbers that fit in an
    int, words of at most 14 characters, one choice with its answers to a
    line, a 0 at the end), malformed ones (text for numbers, numbers out of
    range, signs alone, long words, blank and \\r\\n lines, still ended
    with 0) and cut ones (well-formed ones cut off at a random byte, or
    without their 0);
  - one_answer_a_line(): a session with each answer on a line of its own,
    as a user at a terminal types it after its prompt (every other random
    well-formed session is given so).
"""
import dataclasses
import enum
import pathlib
import random

from . import groups
from . import menu as menus
from .menu import MENUS, WORD_LONGEST, Place

DIALOGUES = pathlib.Path(__file__).resolve().parent.parent / "dialogues"


class Origin(enum.Enum):
    CASE = "case"      # a dialogue case, of tools/dialogues/PROGRAM/
    RANDOM = "random"  # drawn from the seed


@dataclasses.dataclass(frozen=True)
class Session:
    name: str
    given: bytes
    group: str  # the name of one of groups.GROUPS
    origin: Origin = Origin.RANDOM


# The kind of the random sessions of each group that a case may name.
RANDOM_KINDS = {groups.DIALOGUE.name: "well-formed", groups.BAD_INPUT.name: "malformed",
                groups.END_OF_INPUT.name: "cut"}

# How often each choice comes: mostly pushes and pops, so that stacks fill.
CHOICE_WEIGHTS = {1: 2, 2: 8, 3: 6, 4: 3, 5: 2, 6: 1}
LETTERS = "abcdefghijklmnopqrstuvwxyz0123456789"

# The answers of malformed sessions: text for numbers, numbers out of
# range (of an int, and of the menu), signs alone.
MALFORMED_ANSWERS = ["abc", "x", "12abc", "2147483648", "-2147483649", "99999999999999999999",
                     "7", "-1", "100", "+", "-", "+-3", "--5"]


def case_group(case):
    """The group that the case at `case` (its path without suffix) names in
    NAME.group: the name of one of groups.CASE_GROUPS and a line break. Raises ValueError when
    the file is missing or names no group."""
    path = pathlib.Path(f"{case}.group")
    try:
        text = path.read_text()
    except OSError as error:
        names = ", ".join(group.name for group in groups.CASE_GROUPS)
        raise ValueError(f"{path}: {error.strerror}: every case names its group "
                         f"({names}) in it") from None
    names = [group.name for group in groups.CASE_GROUPS]
    if text.removesuffix("\n") not in names or not text.endswith("\n"):
        raise ValueError(f"{path} holds {text[:80]!r}, not one of {', '.join(names)} "
                         "and a line break")
    return text[:-1]


def dialogue_cases(program):
    """The inputs of the program's dialogue cases, by name, each with its
    group; ValueError when a case names no group."""
    return [Session(f"case {path.stem}", path.read_bytes(), case_group(path.with_suffix("")),
                    Origin.CASE)
            for path in sorted((DIALOGUES / program).glob("*.in"))]


def random_sessions(program, count, seed):
    """`count` sessions of the program drawn from `seed`: well-formed,
    malformed and cut ones in turn."""
    rng = random.Random(seed)
    menu = MENUS[program]
    sessions = []
    for index in range(count):
        group = groups.CASE_GROUPS[index % len(groups.CASE_GROUPS)].name
        lines = session_lines(menu, rng)
        typed = index // len(groups.CASE_GROUPS) % 2  # every other one as typed at a terminal
        if group == groups.DIALOGUE.name:
            given = well_formed_session(lines, typed)
        elif group == groups.BAD_INPUT.name:
            given = ended_as_read(malformed_session(lines, rng), menu)
        else:
            given = cut_session(lines, rng, typed)
        sessions.append(Session(f"random session {index + 1} ({RANDOM_KINDS[group]})",
                                given, group))
    return sessions


def session_lines(menu, rng):
    """The choices of a session, each with its answers: lists of words."""
    choices = [c for c in CHOICE_WEIGHTS if c <= menu.last_choice]
    weights = [CHOICE_WEIGHTS[c] for c in choices]
    has_stack = menu.stack_at_start
    lines = []
    for _ in range(rng.randint(1, 60)):
        choice = rng.choices(choices, weights)[0]
        line = [str(choice)]
        for place in menu.places_read(choice, has_stack):
            line.append(str(random_number(rng)) if place is Place.NUMBER
                        else random_word(rng, 1, WORD_LONGEST))
        has_stack = menu.stack_after(choice, has_stack)
        lines.append(line)
    lines.append(["0"])
    return lines


def random_number(rng):
    """Mostly short numbers, as a user types them, some at the ends of int,
    and some that are the menu's own choices (0 to 6): a version that reads
    a push's number as a choice differs on them."""
    draw = rng.random()
    if draw < 0.1:
        return rng.choice([-2**31, 2**31 - 1, rng.randint(-2**31, 2**31 - 1)])
    if draw < 0.25:
        return rng.randint(0, 6)
    return rng.randint(-999, 99999)


def random_word(rng, shortest, longest):
    return "".join(rng.choices(LETTERS, k=rng.randint(shortest, longest)))


def well_formed_session(lines, typed=False):
    """The session's lines, each choice with its answers on a line; or, when
    `typed`, each answer on a line of its own."""
    given = "".join(" ".join(line) + "\n" for line in lines).encode()
    return one_answer_a_line(given) if typed else given


def ended_as_read(given, menu):
    """A malformed session that a 0 read as a choice ends: a bad answer
    can shift how the rest is read (in stack-records a word too many, and
    the 0 is an element's integer), and another 0 or two end it then. (A
    \\r is white space to ours, as a blank is, and to menu.parse.)"""
    for _ in range(3):
        if any(map(menus.is_end, menus.parse(given, menu).steps)):
            break
        given += b"0\n"
    return given


def malformed_session(lines, rng):
    """The session with some answers spoilt and blank and \\r\\n lines
    among the others; its last line, the 0, is kept."""
    text = ""
    for number, line in enumerate(lines):
        last = number == len(lines) - 1
        words = [spoilt(word, rng) if rng.random() < 0.15 and not last else word
                 for word in line]
        if rng.random() < 0.1:
            text += rng.choice(["\n", "  \n", "\t\n", "\r\n"])
        text += rng.choice([" ", "  ", "\t", "\n"]).join(words)
        text += "\r\n" if rng.random() < 0.2 else "\n"
    return text.encode()


def cut_session(lines, rng, typed=False):
    """A well-formed session that ends before its 0: cut off at a random
    byte (after a sign, within a word, anywhere), or without its last line.
    It holds no bad answer: what a program does with one is the bad-input
    group's matter, not the end of the input's."""
    given = well_formed_session(lines, typed)
    end = given.rindex(b"0")  # the 0 that ends it is its last answer
    return given[:end] if rng.random() < 0.2 else given[:rng.randint(0, end)]


def one_answer_a_line(given):
    """The session `given` with every answer on a line of its own: the
    choice, the number, an element's integer and its word each come where
    their own prompt asks for them."""
    return b"".join(answer + b"\n" for _, answer in menus.ANSWER.findall(given))


def spoilt(word, rng):
    if rng.random() < 0.2:
        return random_word(rng, 15, 40)  # longer than an element's word
    return rng.choice(MALFORMED_ANSWERS)

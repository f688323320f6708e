"""Sessions of the three programs, and the running of a program on one.

What tools/compare.py runs, and the tests run too (through tests/testing.py),
so that a session is run in one way:

  - run(): a program on the bytes of a session, given through a pipe, with
    a time limit; a program that runs over is stopped together with every
    process it started, and a crash is named by its signal;
  - dialogue_cases(): the inputs of a program's dialogue cases, each with
    its group, which the case names in its file NAME.group;
  - random_sessions(): sessions of the same groups, drawn from a seed so
    that they can be drawn again: well-formed ones (choices in the menu's
    range, numbers that fit in an int, words of at most 14 characters, one
    choice with its answers to a line, a 0 at the end), malformed ones
    (text for numbers, numbers out of range, signs alone, long words, blank
    and \\r\\n lines, still ended with 0) and cut ones (well-formed ones
    cut off at a random byte, or without their 0);
  - one_answer_a_line(): a well-formed session with each answer on a line
    of its own, as a user at a terminal types it after its prompt.

The fuzzer starts from the same sessions (tests/fuzz/fuzz.py).
"""
import dataclasses
import os
import pathlib
import random
import selectors
import signal
import subprocess
import time

DIALOGUES = pathlib.Path(__file__).resolve().parent.parent / "dialogues"
OUTPUT_LIMIT = 16 << 20  # bytes; a program that prints its menu forever is stopped there
CHUNK = 1 << 16


# ---------------------------------------------------------------- running

@dataclasses.dataclass
class Ending:
    """How a run ended: its exit status (negative: the signal that ended
    it), what it printed on each stream, and what went wrong with the run
    itself ("" when it ended by itself)."""
    status: int
    output: bytes
    errors: bytes
    trouble: str = ""


def how_it_ended(ending):
    if ending.trouble:
        return ending.trouble
    if ending.status < 0:
        return f"ended by signal {signal.Signals(-ending.status).name}"
    return f"exit status {ending.status}"


def run(command, given, timeout, cwd, output_limit=OUTPUT_LIMIT, stdout=subprocess.PIPE,
        start=subprocess.Popen):
    """Runs `command` in the folder `cwd` with the bytes `given` on a pipe
    as its standard input (or with `given` itself, when it is an open file
    or a file descriptor); returns its Ending. A program that has not ended
    within `timeout` seconds, or prints more than `output_limit` bytes, is
    stopped, with all it started: it runs in a process group of its own.
    Standard output is a pipe whose bytes the Ending keeps, unless `stdout`
    is an open file or a file descriptor (/dev/full, say). `start` starts
    it, as subprocess.Popen does (the checker's keeps a list of its
    children, to stop them when it is stopped itself)."""
    piped = isinstance(given, (bytes, bytearray))
    try:
        process = start(command, stdin=subprocess.PIPE if piped else given,
                        stdout=stdout, stderr=subprocess.PIPE, cwd=cwd,
                        start_new_session=True)
    except OSError as error:
        return Ending(-1, b"", b"", f"could not be started: {error.strerror}")
    with process:
        printed, trouble = exchange(process, given if piped else b"",
                                    time.monotonic() + timeout, output_limit)
        if trouble == "time":
            trouble = f"did not end within {timeout:g} s"
        elif trouble == "size":
            trouble = f"printed more than {output_limit >> 20} MiB"
        if trouble:
            # The group is still ours: its leader has not been waited for.
            os.killpg(process.pid, signal.SIGKILL)
        status = process.wait()
    return Ending(status, printed.get(process.stdout, b""), printed[process.stderr], trouble)


def exchange(process, given, deadline, output_limit=OUTPUT_LIMIT):
    """Writes `given` to the process and reads both its outputs until it
    ends; returns what each output printed and "" when the process ended,
    "time" when the deadline passed first, "size" when it printed too much."""
    printed = {stream: b"" for stream in (process.stdout, process.stderr) if stream is not None}
    pending = memoryview(given)
    with selectors.DefaultSelector() as selector:
        for stream in printed:
            selector.register(stream, selectors.EVENT_READ)
        if process.stdin is None:
            pass  # the program reads a file of its own
        elif pending:
            os.set_blocking(process.stdin.fileno(), False)  # a write takes what fits
            selector.register(process.stdin, selectors.EVENT_WRITE)
        else:
            process.stdin.close()
        while selector.get_map():
            left = deadline - time.monotonic()
            if left <= 0:
                return printed, "time"
            for key, _ in selector.select(left):
                stream = key.fileobj
                if stream is process.stdin:
                    try:
                        pending = pending[os.write(stream.fileno(), pending[:CHUNK]):]
                    except BrokenPipeError:  # the program reads no more
                        pending = pending[:0]
                    done = not pending
                else:
                    chunk = os.read(stream.fileno(), CHUNK)
                    printed[stream] += chunk
                    if len(printed[stream]) > output_limit:
                        return printed, "size"
                    done = not chunk
                if done:
                    selector.unregister(stream)
                    stream.close()
    # Both outputs are closed; the program may still be running.
    try:
        process.wait(max(0.0, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        return printed, "time"
    return printed, ""


# ---------------------------------------------------------------- sessions

@dataclasses.dataclass
class Session:
    name: str
    given: bytes
    group: str  # one of GROUPS


# The groups of the sessions, each a behaviour of its own: "dialogue", the
# well-formed sessions (every answer a number within an int and, for
# stack-records, a word; the session ended with 0); "bad-input", answers
# that are no such number or word; "end-of-input", sessions cut short.
GROUPS = ("dialogue", "bad-input", "end-of-input")
RANDOM_KINDS = {"dialogue": "well-formed", "bad-input": "malformed", "end-of-input": "cut"}


@dataclasses.dataclass(frozen=True)
class Menu:
    """What a session must know of a program's menu to answer it rightly."""
    last_choice: int    # the highest choice it offers
    element_word: bool  # option 2 asks for a number and a word, not a number alone
    stack_at_start: bool  # else option 1 makes one, and option 5 destroys it
    asks_without_stack: bool  # option 2 reads its answer even when there is no stack


MENUS = {
    "stack-records": Menu(6, element_word=True, stack_at_start=False, asks_without_stack=False),
    "stack-integers": Menu(6, element_word=False, stack_at_start=False, asks_without_stack=True),
    "stack-visible": Menu(5, element_word=False, stack_at_start=True, asks_without_stack=True),
}
PROGRAMS = sorted(MENUS)

# How often each choice comes: mostly pushes and pops, so that stacks fill.
CHOICE_WEIGHTS = {1: 2, 2: 8, 3: 6, 4: 3, 5: 2, 6: 1}
LETTERS = "abcdefghijklmnopqrstuvwxyz0123456789"

# The answers of malformed sessions: text for numbers, numbers out of
# range (of an int, and of the menu), signs alone.
MALFORMED_ANSWERS = ["abc", "x", "12abc", "2147483648", "-2147483649", "99999999999999999999",
                     "7", "-1", "100", "+", "-", "+-3", "--5"]


def case_group(case):
    """The group that the case at `case` (its path without suffix) names in
    NAME.group: one word of GROUPS and a line break. Raises ValueError when
    the file is missing or names no group."""
    path = pathlib.Path(f"{case}.group")
    try:
        text = path.read_text()
    except OSError as error:
        raise ValueError(f"{path}: {error.strerror}: every case names its group "
                         f"({', '.join(GROUPS)}) in it") from None
    if text.removesuffix("\n") not in GROUPS or not text.endswith("\n"):
        raise ValueError(f"{path} holds {text[:80]!r}, not one of {', '.join(GROUPS)} "
                         "and a line break")
    return text[:-1]


def dialogue_cases(program):
    """The inputs of the program's dialogue cases, by name, each with its
    group; ValueError when a case names no group."""
    return [Session(f"case {path.stem}", path.read_bytes(), case_group(path.with_suffix("")))
            for path in sorted((DIALOGUES / program).glob("*.in"))]


def random_sessions(program, count, seed):
    """`count` sessions of the program drawn from `seed`: well-formed,
    malformed and cut ones in turn."""
    rng = random.Random(seed)
    menu = MENUS[program]
    sessions = []
    for index in range(count):
        group = GROUPS[index % len(GROUPS)]
        lines = session_lines(menu, rng)
        if group == "dialogue":
            given = well_formed_session(lines)
        elif group == "bad-input":
            given = malformed_session(lines, rng)
        else:
            given = cut_session(lines, rng)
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
        if choice == 2 and (has_stack or menu.asks_without_stack):
            line.append(str(random_number(rng)))
            if menu.element_word:
                line.append(random_word(rng, 1, 14))
        if choice == 1:
            has_stack = True
        if choice == 5 and not menu.stack_at_start:
            has_stack = False
        lines.append(line)
    lines.append(["0"])
    return lines


def random_number(rng):
    """Mostly short numbers, as a user types them, some at the ends of int."""
    if rng.random() < 0.1:
        return rng.choice([-2**31, 2**31 - 1, rng.randint(-2**31, 2**31 - 1)])
    return rng.randint(-999, 99999)


def random_word(rng, shortest, longest):
    return "".join(rng.choices(LETTERS, k=rng.randint(shortest, longest)))


def well_formed_session(lines):
    return "".join(" ".join(line) + "\n" for line in lines).encode()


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


def cut_session(lines, rng):
    """A well-formed session that ends before its 0: cut off at a random
    byte (after a sign, within a word, anywhere), or without its last line.
    It holds no bad answer: what a program does with one is the bad-input
    group's matter, not the end of the input's."""
    given = well_formed_session(lines)
    end = given.rindex(b"0")  # the 0 that ends it is its last answer
    return given[:end] if rng.random() < 0.2 else given[:rng.randint(0, end)]


def one_answer_a_line(given):
    """The well-formed session `given` with every answer on a line of its
    own: the choice, the number, an element's integer and its word each
    come where their own prompt asks for them."""
    return b"".join(answer + b"\n" for answer in given.split())


def spoilt(word, rng):
    if rng.random() < 0.2:
        return random_word(rng, 15, 40)  # longer than an element's word
    return rng.choice(MALFORMED_ANSWERS)

"""What the tests share: the checker's module of sessions, found in tools/
(where the dialogue cases are too), and the report of a test's failures."""
import pathlib
import sys

TOOLS = pathlib.Path(__file__).resolve().parent.parent / "tools"
sys.path.insert(0, str(TOOLS))
import sessions  # noqa: E402,F401  (found through the line above; the tests use it from here)

DIALOGUES = sessions.DIALOGUES


def report(failures):
    """Prints each failure of a test on a line of its own; returns the
    test's exit status, 1 when there is any."""
    for failure in failures:
        print(failure)
    return 1 if failures else 0


def first_difference(a, b):
    """The index of the first byte where a and b differ, or the length of
    the shorter when one begins the other."""
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))

"""What the tests share: the checker's modules of sessions and of runs,
found in tools/checker/ (the dialogue cases are in tools/dialogues/), the report of a test's failures, and
the bounds that keep a runaway program from taking the machine: a test ends
at the first run that was stopped at its limit of time or of output, and
no file that a test or its programs write grows past a few MiB."""
import pathlib
import sys

try:
    import resource
except ImportError:  # Windows, where the dialogue cases run too: no such limit there
    resource = None

TOOLS = pathlib.Path(__file__).resolve().parent.parent / "tools"
sys.path.insert(0, str(TOOLS))
from checker import groups, menu, runs, sessions  # noqa: E402  (found through the line above)

# The checker's modules that the tests take from here, with tools/ on the path.
__all__ = ["groups", "menu", "runs", "sessions"]

DIALOGUES = sessions.DIALOGUES

# The most that a test, or a program that it runs, writes to any one file:
# a program that prints forever into a file (or, under strace, makes calls
# forever into its trace) is stopped there instead of filling the disk.
FILE_LIMIT = 4 << 20  # bytes
# Under wine: wine keeps its prefix, whose registry files are some MiB long,
# through a server that a run of the test may start.
FILE_LIMIT_UNDER_WINE = 64 << 20  # bytes


def limit_file_size(limit=FILE_LIMIT, emulator=""):
    """Bounds each file that this test and the programs it starts from now
    on write to `limit` bytes (FILE_LIMIT_UNDER_WINE when the programs run
    under an emulator): a write past it fails, and ends a program by the
    signal SIGXFSZ (Python itself ignores it, and sees the error)."""
    if emulator:
        limit = max(limit, FILE_LIMIT_UNDER_WINE)
    if resource is not None:
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))


class Runaway(Exception):
    """A run that was stopped at its limit of time or of output. A program
    that runs away once does so again: the test ends at the first such run,
    instead of waiting out the limit of every run that follows."""


def ended_by_itself(done, what):
    """The Ending of the run `what` when the run ended by itself; raises
    Runaway when it was stopped (or could not start)."""
    if not done.ended_by_itself:
        raise Runaway(f"{what}: {runs.how_it_ended(done)}")
    return done


def run_test(main):
    """Runs a test's main(), which returns the test's exit status; a
    Runaway that it raises ends the test with its report and status 1."""
    try:
        return main()
    except Runaway as runaway:
        print(f"{runaway}; the test stops at this run")
        return 1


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

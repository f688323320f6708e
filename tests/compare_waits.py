#!/usr/bin/env python3
"""Tests where the checker's paced runs (tools/checker/runs.py) see a
program wait for its input, run by run, as the prompts group makes them:
ours given a line at a time once it waits (the waits learnt), then each
version given ours' answers at its prompts: ours and the flushing loop
answered whole, the holding loop caught waiting with its prompt not shown,
and a session piped whole that fills the input pipe many times over read
to its end. Each case is data: the program, how it is run and what must
come of it.

Every run's time limit here only stops a hang (a wait never seen), many
times what a run needs on a busy machine; the test waits for the runs'
ends, never a fixed time.
"""
import argparse
import pathlib
import sys
import tempfile

LIMIT = 30          # seconds: a run's time limit, which a right run never nears
SESSION = b"1\n2\n7\n2\n8\n4\n3\n3\n3\n9\n5\n0\n"  # create, push two, pop past empty, a bad choice
# A stack made, then a MiB of blanks before the next choice: the input pipe
# filled 16 times over, and the choices after the blanks lost should any be.
LONG_GAP = b"1\n" + b" " * (1 << 20) + b"2\n5\n3\n0\n"


def learnt_waits(runs, reference, folder):
    """Ours on SESSION a line at a time: the Run, its waits the answers."""
    return runs.learn_waits([reference], SESSION.splitlines(keepends=True), LIMIT, folder)


def check_learnt(runs, learnt):
    """Each line was given once ours waited, right after it printed a prompt."""
    failures = []
    if [wait.text for wait in learnt.waits] != SESSION.splitlines(keepends=True):
        failures.append(f"ours' waits are not its lines: {learnt.waits}")
    for wait in learnt.waits:
        before = learnt.output[:wait.at]
        if not before.rstrip(b" ").endswith((b":", b")")):
            failures.append(f"ours was given {wait.text!r} after {before[-40:]!r}, no prompt")
    return failures


def paced(runs, program, learnt, folder):
    return runs.run([program], folder, LIMIT, learnt.waits, expected=learnt.output,
                    prompts_only=True)


def piped_long(runs, program, folder):
    return runs.run_whole([program], LONG_GAP, LIMIT, folder)


def from_a_file(runs, program, folder):
    """The program on LONG_GAP read from a file: what it prints given it all."""
    with tempfile.TemporaryFile(dir=folder) as given:
        given.write(LONG_GAP)
        given.seek(0)
        return runs.run_whole([program], given, LIMIT, folder)


def absolute(path):
    return str(pathlib.Path(path).resolve())  # each run's folder is a scratch one


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--compare", type=pathlib.Path, required=True, help="tools/compare.py")
    parser.add_argument("--program", type=absolute, required=True, help="our stack-integers")
    parser.add_argument("--flushing", type=absolute, required=True,
                        help="its loop that flushes each prompt")
    parser.add_argument("--holding", type=absolute, required=True,
                        help="its loop that holds its prompts")
    args = parser.parse_args()
    sys.path.insert(0, str(args.compare.resolve().parent))
    from checker import runs  # noqa: E402  (the checker given, beside compare.py)
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        try:
            learnt = learnt_waits(runs, args.program, folder)
        except runs.CannotLearn as error:
            print(f"ours' waits not learnt: {error}")
            return 1
        failures += check_learnt(runs, learnt)
        # (the program, how it is run, the ending it must have, the answer held)
        cases = [
            ("ours", args.program, paced, runs.Ending.ANSWERED, None),
            ("the flushing loop", args.flushing, paced, runs.Ending.ANSWERED, None),
            ("the holding loop", args.holding, paced, runs.Ending.HELD, 0),
            ("ours, a MiB piped", args.program, piped_long, runs.Ending.ENDED, None),
        ]
        for name, program, how, ending, held in cases:
            done = how(runs, program, learnt, folder) if how is paced \
                else how(runs, program, folder)
            if (done.ending, done.held) != (ending, held):
                failures.append(f"{name}: {done.ending} (held {done.held}), not {ending} "
                                f"(held {held})")
            if how is piped_long:
                whole = from_a_file(runs, program, folder)
                if (done.output, done.status) != (whole.output, whole.status):
                    failures.append(f"{name}: not as from a file: status {done.status}, "
                                    f"{done.output[-100:]!r}; from a file {whole.status}, "
                                    f"{whole.output[-100:]!r}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Tests what the checker says ours read, what ours' stack held and which
of ours' choices a difference falls on (tools/checker/ours_facts.py),
through the command line: compare.py run on small versions of its own
(tests/ours-facts/, each ours but for one fault), its JSON and its text
report read. A table says, for each version's first difference in a
group, and for its smaller session, what ours' last read must be (a
number outside int, a pop, a choice with no stack, a long word, the end
of the input), ours' stack then, and the name of ours' choice (or none);
the version without a fault is the same in every group, so each fault
alone makes its difference.
"""
import argparse
import json
import pathlib
import subprocess
import sys
import tempfile

import testing

HERE = pathlib.Path(__file__).resolve().parent / "ours-facts"
LONG = 1800  # seconds: a bound that only stops a hang

# (program, version, group, ours' last read: as, answer, why none was
# taken, what was dropped; ours' stack; ours' choice's name) for the first
# difference; the smaller session's facts must hold the same but the
# answer's place and text, and the stack.
CASES = [
    ("stack-integers", "integers-outside-int-said.c", "bad-input",
     ("number", "99999999999", "outside int", ["the rest of the line"]), None, None,
     "outside-int"),
    ("stack-integers", "integers-pops-oldest.c", "dialogue",
     ("choice", "3", None, []), [-2147483648, 2147483647], None, None),
    ("stack-integers", "integers-silent-without-stack.c", "dialogue",
     ("number", "7", None, []), None, None, "no-stack"),
    ("stack-integers", "integers-bye-at-end.c", "end-of-input",
     ("choice", "", "the end of the input", []), None, None, "end-of-input"),
    ("stack-records", "records-long-word-said.c", "bad-input",
     ("word", "abcdefghijklmnopqrstuvwxyz", None, ["the rest of a long word"]),
     ["--1-abcdefghijklmn--", "--2-abcdefghijklmn--"], None, "long-word"),
]
RIGHT = ("stack-integers", "integers-right.c")
LINES = ("ours read: ", "ours' stack: ")


def run(compare, program, reference, names, folder):
    json_path = pathlib.Path(folder) / f"{program}.json"
    done = subprocess.run([sys.executable, compare, program, *[str(HERE / n) for n in names],
                           "--reference", reference, "--sessions", "8", "--json",
                           str(json_path)], capture_output=True, timeout=LONG)
    return done.stdout.decode(errors="replace"), json.loads(json_path.read_text())


def last_read(record):
    read = record["ours_read"][-1] if record.get("ours_read") else None
    if read is None:
        return None
    return (read["as"], read["answer"], read["none_because"],
            [what["what"] for what in read["dropped"] or []])


def check_case(case, report, text):
    program, name, group, read, stack, _, choice = case
    version = next(v for v in report["versions"] if v["name"] == name.removesuffix(".c"))
    what = f"{program}, {name}, {group}"
    if group not in version["groups"]:
        return [f"{what}: not checked: {version['problem']}"]
    first = version["groups"][group]["first_difference"]
    if first is None:
        return [f"{what}: no difference"]
    failures = []
    shrunk = first.get("shrunk")
    for where, record, whole in (("first difference", first, True),
                                 ("smaller session", shrunk, False)):
        if record is None or "ours_read" not in record:
            failures.append(f"{what}: the {where} says nothing of ours")
            continue
        got = last_read(record)
        # A smaller session may read the answer in another place: its
        # words and what it took and dropped stay.
        wanted_read = read if whole else (got and got[0], got and got[1], *read[2:])
        choice_got = (record["ours_choice"] or {}).get("name")
        if got != wanted_read or choice_got != choice or (whole and record["ours_stack"]
                                                          != stack):
            failures.append(f"{what}, {where}: ours read {got}, stack {record['ours_stack']}, "
                            f"choice {choice_got}; wanted {wanted_read}, {stack}, {choice}")
    said = [line.strip() for line in first["report"]]
    failures += [f"{what}: the report has no line '{line}...'" for line in LINES
                 if not any(s.startswith(line) for s in said)]
    if choice and not any(s.startswith("ours' choice: ") and "#ours-choices" in s for s in said):
        failures.append(f"{what}: the report names no choice of ours")
    if choice and "ours' choice: " not in text:
        failures.append(f"{what}: the text report names no choice of ours")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--compare", required=True)
    parser.add_argument("--program", nargs=2, action="append", metavar=("NAME", "PATH"),
                        required=True)
    args = parser.parse_args()
    references = dict(args.program)
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for program in sorted({case[0] for case in CASES}):
            names = [case[1] for case in CASES if case[0] == program]
            if program == RIGHT[0]:
                names.append(RIGHT[1])
            text, report = run(args.compare, program, references[program], names, folder)
            for case in (c for c in CASES if c[0] == program):
                failures += check_case(case, report, text)
            right = [v for v in report["versions"] if v["name"] == RIGHT[1].removesuffix(".c")]
            if right and not right[0]["same_in_all"]:
                failures.append(f"{RIGHT[1]}: not the same as ours: {text[-2000:]}")
    return testing.report(failures)


if __name__ == "__main__":
    sys.exit(testing.run_test(main))

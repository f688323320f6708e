#!/usr/bin/env python3
"""The behaviour apart from the exact text, through the checker's command
line: versions of stack-integers made from the corpus's (a line-end slip,
a missing blank, a small letter, a blank line more, and \\r\\n with a pop
of the wrong end) each judged in the four groups by its words and in
exact-text by its bytes, each with the kind its exact-text line shows;
--exact giving the old verdicts and leaving exact-text out; --only
exact-text; --points exact-text=3 in the score, the CSV and results.json.
And the words' comparison of sinks.Watch alone: a few outputs cut into
chunks at every point, and at every two points, against the whole
output's comparison.

Usage: compare_exact_text.py --compare tools/compare.py --program PATH
(PATH: our stack-integers).
"""
import argparse
import csv
import itertools
import json
import pathlib
import re
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tools"))
from checker import sinks  # noqa: E402
import testing  # noqa: E402

CORPUS = HERE / "student-versions" / "stack-integers"
JOBS = "4"          # the tests share the machine
SESSIONS = "12"     # random sessions: the dialogue cases find every slip
BEHAVIOUR = ("dialogue", "prompts", "bad-input", "end-of-input")
SAME_IN_FOUR = {**dict.fromkeys(BEHAVIOUR, "same"), "exact-text": "differs"}

CRLF = "every string literal's \\n made \\r\\n"   # an edit of a fixture's
# Each fixture: its name, the corpus file it is made from, the edits made
# to it (each a text replaced, found once, or CRLF), its verdicts, and the
# kinds of its first differences in the dialogue and in exact-text.
FIXTURES = (
    ("crlf", "crlf-messages.c", (), SAME_IN_FOUR, None, "line-ends"),
    ("missing-blank", "right.c",
     (('"\\n6. Illegal access (no action) "', '"\\n6. Illegal access (no action)"'),),
     SAME_IN_FOUR, None, "white-space"),
    ("small-h", "right.c", (('"\\nH stoiva einai kenh!\\n"', '"\\nh stoiva einai kenh!\\n"'),),
     SAME_IN_FOUR, None, "letter-case"),
    ("blank-line-more", "right.c", (('"\\nKeni stoiva!\\n"', '"\\n\\nKeni stoiva!\\n"'),),
     SAME_IN_FOUR, None, "blank-lines"),
    # \r\n from its first line on, and a pop of the oldest: the dialogue
    # shows the pop's number where the words part, never line-ends.
    ("crlf-pops-bottom", "right.c", (CRLF, ("*x = s->Array[s->Top];", "*x = s->Array[0];")),
     {**dict.fromkeys(BEHAVIOUR, "differs"), "prompts": "same", "exact-text": "differs"},
     "number", "line-ends"),
)
# Under --exact the slip-only versions fail the three groups that judge
# the output, in the kind of their slip, and exact-text is not there.
EXACT = {"dialogue": "differs", "prompts": "same", "bad-input": "differs",
         "end-of-input": "differs"}


def compare(tool, arguments):
    done = subprocess.run([sys.executable, str(tool), *arguments, "--jobs", JOBS],
                          capture_output=True, text=True, timeout=1800)
    return done.returncode, done.stdout, done.stderr


def made_versions(folder):
    """Each fixture's source, written in `folder`: {name: path}."""
    made = {}
    for name, origin, edits, *_ in FIXTURES:
        text = (CORPUS / origin).read_text()
        for edit in edits:
            if edit == CRLF:
                text = re.sub(r'"[^"\n]*"', lambda m: m[0].replace("\\n", "\\r\\n"), text)
                continue
            old, new = edit
            if text.count(old) != 1:
                raise SystemExit(f"{origin} no longer holds {old!r} once: fix the fixture")
            text = text.replace(old, new)
        path = pathlib.Path(folder) / f"{name}.c"
        path.write_text(text)
        made[name] = str(path)
    return made


def verdicts(record):
    return {group: entry["verdict"] for group, entry in record["groups"].items()}


def first_kind(record, group):
    first = record["groups"].get(group, {}).get("first_difference") or {}
    return first.get("kind")


def check_class(tool, program, made, folder, failures):
    """The class with --points exact-text=3: verdicts, kinds, the report's
    exact-text line, the score in the JSON and the CSV."""
    out = pathlib.Path(folder)
    arguments = ["stack-integers", *[f"{name}={path}" for name, path in made.items()],
                 "--reference", program, "--sessions", SESSIONS, "--no-places",
                 "--points", "exact-text=3", "--json", str(out / "class.json"),
                 "--csv", str(out / "class.csv")]
    status, output, errors = compare(tool, arguments)
    if status != 1:
        failures.append(f"the class: exit status {status}, not 1\n{output}{errors}")
        return
    records = {r["name"]: r for r in json.loads((out / "class.json").read_text())["versions"]}
    rows = {row["name"]: row for row in csv.DictReader((out / "class.csv").open())}
    for name, _, _, expected, dialogue_kind, exact_kind in FIXTURES:
        record = records.get(name, {})
        if verdicts(record) != expected:
            failures.append(f"{name}: verdicts {verdicts(record)}, not {expected}\n{output}")
        if first_kind(record, "dialogue") != dialogue_kind:
            failures.append(f"{name}: the dialogue's first difference is "
                            f"{first_kind(record, 'dialogue')}, not {dialogue_kind}\n{output}")
        if first_kind(record, "exact-text") != exact_kind:
            failures.append(f"{name}: exact-text's first difference is "
                            f"{first_kind(record, 'exact-text')}, not {exact_kind}\n{output}")
        earned = 3 * (expected["exact-text"] == "same") + \
            sum(expected[group] == "same" for group in BEHAVIOUR)
        if (record.get("score"), record.get("max_score")) != (earned, 7):
            failures.append(f"{name}: scored {record.get('score')}/{record.get('max_score')}, "
                            f"not {earned}/7")
        row = rows.get(name, {})
        if (row.get("exact-text result"), row.get("exact-text points"), row.get("score"),
                row.get("max_score")) != ("fail", "0", str(earned), "7"):
            failures.append(f"{name}: its CSV row {row} is not exact-text's fail, 0, "
                            f"and the score {earned} of 7")
    if "  exact-text    ✗ " not in output or \
            "the first difference, in exact-text, is case " not in output:
        failures.append("the report has no exact-text line with its first difference\n" + output)
    if "line-ends" in first_line_of(output, "crlf-pops-bottom", "the first difference, in dialogue"):
        failures.append("the \\r\\n version that pops the bottom says line-ends in the dialogue")


def first_line_of(output, version, heading):
    """The kind line after `heading` in a version's part of the report."""
    part = output.split(f"\n{version} (", 1)[-1]
    lines = part.split(heading, 1)[-1].splitlines()
    return lines[2] if len(lines) > 2 else ""


def check_exact(tool, program, made, folder, failures):
    """--exact: the old all-or-nothing verdicts, no exact-text anywhere."""
    json_path = pathlib.Path(folder) / "exact.json"
    names = ("crlf", "missing-blank", "small-h")
    status, output, errors = compare(tool, [
        "stack-integers", *[f"{name}={made[name]}" for name in names], "--reference", program,
        "--sessions", SESSIONS, "--no-places", "--exact", "--json", str(json_path)])
    if status != 1 or "\n  exact-text " in output:
        failures.append(f"--exact: exit status {status}, or exact-text shown\n{output}{errors}")
        return
    records = {r["name"]: r for r in json.loads(json_path.read_text())["versions"]}
    for name, kind in zip(names, ("line-ends", "white-space", "letter-case")):
        if verdicts(records.get(name, {})) != EXACT or \
                first_kind(records[name], "dialogue") != kind:
            failures.append(f"--exact: {name}: {verdicts(records.get(name, {}))}, "
                            f"{first_kind(records.get(name, {}), 'dialogue')}; not {EXACT}, "
                            f"{kind}\n{output}")


def check_only_exact_text(tool, program, made, folder, failures):
    """--only exact-text runs the dialogue's sessions and judges exact-text
    alone; results.json grades it."""
    results = pathlib.Path(folder) / "results.json"
    status, output, errors = compare(tool, [
        "stack-integers", made["crlf"], "--reference", program, "--sessions", SESSIONS,
        "--no-places", "--only", "exact-text", "--results", str(results)])
    tests = json.loads(results.read_text()).get("tests", []) if results.exists() else []
    if status != 1 or "  exact-text    ✗ " not in output or "  dialogue " in output \
            or [test.get("name") for test in tests] != ["exact-text"]:
        failures.append(f"--only exact-text: exit status {status}, tests {tests}\n"
                        f"{output}{errors}")


# ---------------------------------------------------------------- the words alone

# Each case: ours, yours, and whether their words part.
WORD_CASES = (
    (b"Menu\n1. Push \nDwse: ", b"menu\r\n1.  push\n\ndwse:", False),
    (b"ab c\nd\n", b"a bc\nd\n", True),
    (b"ab cd\n", b"ab\n", True),
    (b"x 5\ny\n", b"X 5\r\ny 6\r\n", True),
    (b"end\n", b"end\nmore\n", True),
    (b"one two\n", b"one\ttwo", False),
    (b"  lead\n", b"lead two\n", True),
)


def watched(expected, output, cuts):
    """Where the words part, the output given in chunks cut at `cuts`."""
    watch = sinks.Watch(expected, text_mode=False)
    points = [0, *cuts, len(output)]
    for start, end in zip(points, points[1:]):
        if watch.take(output[start:end]) is not None:
            break
    watch.finish()
    return watch.words_parted()


def words(text):
    return text.lower().split()


def check_words(failures):
    for expected, output, parts in WORD_CASES:
        whole = watched(expected, output, [])
        if (whole is not None) != parts or (words(expected) != words(output)) != parts:
            failures.append(f"{expected!r} and {output!r}: parted {whole}, not {parts}")
            continue
        if whole is not None and words(expected[:whole.at]) != words(output[:whole.yours_at]):
            failures.append(f"{expected!r} and {output!r}: parted at {whole}, where the words "
                            "before differ")
        for count in (1, 2):
            for cuts in itertools.combinations(range(1, len(output)), count):
                found = watched(expected, output, list(cuts))
                if found != whole:
                    failures.append(f"{expected!r} and {output!r} cut at {cuts}: {found}, "
                                    f"not {whole}")
                    break


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--compare", required=True, type=pathlib.Path)
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    failures = []
    check_words(failures)
    with tempfile.TemporaryDirectory(prefix="compare-exact-text-") as folder:
        made = made_versions(folder)
        check_class(args.compare, args.program, made, folder, failures)
        check_exact(args.compare, args.program, made, folder, failures)
        check_only_exact_text(args.compare, args.program, made, folder, failures)
    return testing.report(failures)


if __name__ == "__main__":
    sys.exit(testing.run_test(main))

#!/usr/bin/env python3
"""Tests the grades of tools/compare.py: the points, the scores and the
outputs made from them (tools/checker/grades.py).

A small class is graded with every output at once: our program, its plain
loop of scanf and printf that is right on well-formed sessions alone (it
passes the dialogue and prompts groups and fails the others), a missing
version, and two whose names are no file's names and become the same one
(li:na, and Li?na, missing), and @risky, missing, which a spreadsheet
would run. Each output is checked against the JSON of the same run, and
the JSON against the scores the verdicts give: the table shows each score;
the CSV has a row a version (pass or fail and points a group, the first
difference in a few words), @risky's name made text ('@risky); each
version has its own file, its name and score first, then every failing
group's first difference; the page, loaded in a real
browser (headless Chromium: $CHROMIUM, else chromium, chromium-browser or
google-chrome on PATH; none is a failure), shows every version's row and
marks where the loop's output parts from ours. Then --results for the loop
alone and for the missing one, --results refused with two versions, and
the exit status with --only GROUP, which an autograder takes for a test's
result.

Every time limit here is only there to stop a hang, many times what a run
needs on a busy machine.
"""
import argparse
import csv
import html.parser
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

import testing

SESSIONS = "3"  # random sessions, of all groups: the dialogue cases do the rest
JOBS = "4"      # sessions run at once: the tests share the machine
LONG = "120"    # seconds: a session's time limit that only stops a hang
POINTS_GIVEN = "dialogue=3,bad-input=2"  # as --points; the others keep their one point
POINTS = {"dialogue": 3, "prompts": 1, "bad-input": 2, "end-of-input": 1, "exact-text": 1}
SYMBOLS = {"same": "✓", "differs": "✗", "unstable": "?"}
BROWSERS = ("chromium", "chromium-browser", "google-chrome")


def compare(tool, program, own, versions, *options):
    """compare.py's exit status, standard output and standard error."""
    done = subprocess.run([sys.executable, str(tool), program, *versions, "--reference", own,
                           "--sessions", SESSIONS, "--timeout", LONG, "--jobs", JOBS, *options],
                          capture_output=True, text=True, timeout=1800)
    return done.returncode, done.stdout, done.stderr


def expect(failures, condition, what):
    if not condition:
        failures.append(what)


def the_class(own, differing):
    """The class: each version's argument, with the score it must have
    and the file its report must be in."""
    passing = sum(POINTS.values())
    well_formed_only = POINTS["dialogue"] + POINTS["prompts"] + POINTS["exact-text"]
    return [(f"own={own}", passing, "own.txt"),
            (f"loop={differing}", well_formed_only, "loop.txt"),
            ("missing=/no/such/version", 0, "missing.txt"),
            (f"li:na={own}", passing, "li_na.txt"),
            ("Li?na=/no/such/version", 0, "Li_na-2.txt"),  # the same name, but for its case
            ("@risky=/no/such/version", 0, "_risky.txt")]  # a formula, to a spreadsheet


def check_scores(summary, expected, output):
    """Each version's score from its verdicts, and in its row of the table."""
    failures = []
    records = summary["versions"]
    expect(failures, summary.get("points") == POINTS,
           f"the JSON's points are {summary.get('points')}, not {POINTS}")
    for record, (argument, score, _) in zip(records, expected):
        name = record["name"]
        earned = {group: POINTS[group] if entry["verdict"] == "same" else 0
                  for group, entry in record["groups"].items()}
        expect(failures, record.get("score") == score == sum(earned.values())
               and record.get("max_score") == sum(POINTS.values())
               and all(entry.get("points") == earned[group]
                       for group, entry in record["groups"].items()),
               f"{name}: the JSON's score is {record.get('score')}/{record.get('max_score')}, "
               f"not {score}/{sum(POINTS.values())} from its verdicts {earned}")
        expect(failures, re.search(rf"^{re.escape(name)} +{score}/{sum(POINTS.values())} ",
                                   output, re.M),
               f"{name}: its row in the table does not give {score}/{sum(POINTS.values())}\n"
               f"{output[output.rfind(chr(10) + 'version '):]}")
    expect(failures, len(records) == len(expected), f"{len(records)} versions in the JSON")
    return failures


def inert(text):
    """A text cell as a spreadsheet must not run it: a formula's start after a '."""
    return "'" + text if text.startswith(("=", "+", "-", "@", "\t", "\r")) else text


CSV_RESULTS = {"same": "pass", "differs": "fail", "unstable": "fail"}


def check_csv(path, summary):
    """A header, then a row a version, in order, as the JSON says: its
    name, score, each group's pass or fail and points, its first
    difference in a few words (or why it was not checked); no path; each
    text that a spreadsheet would run as a formula made text."""
    failures = []
    with open(path, newline="", encoding="utf-8") as file:
        header = next(csv.reader(file), [])
        file.seek(0)
        rows = list(csv.DictReader(file))
    columns = ["name", "score", "max_score"] + \
        [f"{group} {what}" for group in POINTS for what in ("result", "points")] + \
        ["first difference"]
    expect(failures, header == columns, f"the CSV's header is {header}, not {columns}")
    for row, record in zip(rows, summary["versions"]):
        expected = {"name": inert(record["name"]),
                    "score": str(record["score"]), "max_score": str(record["max_score"])}
        for group in POINTS:
            entry = record["groups"].get(group)
            expected.update({f"{group} result": CSV_RESULTS[entry["verdict"]] if entry
                             else "not run",
                             f"{group} points": str(entry["points"] if entry else 0)})
        failing = next((g for g, e in record["groups"].items() if e["first_difference"]), None)
        words = row.pop("first difference", None)
        expect(failures, row == expected, f"the CSV's row {row}\n is not {expected}")
        wanted = inert(record["problem"]) if record["problem"] else \
            f"{failing}: " if failing else ""
        expect(failures, words is not None and words.startswith(wanted)
               and (bool(words) == bool(wanted)),
               f"{record['name']}: the CSV's first difference {words!r} is not {wanted!r}...")
    expect(failures, len(rows) == len(summary["versions"]), f"{len(rows)} rows in the CSV")
    return failures


def check_reports(folder, summary, expected):
    """One file a version, named after it: its name and score first, then
    each group's line and every failing group's first difference, as the
    JSON has them; never the heading of the check (its seed)."""
    failures = []
    found = sorted(path.name for path in folder.iterdir())
    expect(failures, found == sorted(name for _, _, name in expected),
           f"the files handed back are {found}")
    for record, (_, score, name) in zip(summary["versions"], expected):
        path = folder / name
        text = path.read_text(encoding="utf-8") if path.exists() else ""
        shares = ", ".join(f"{group} {entry['points'] if entry else 0} of {worth}"
                           for group, worth in POINTS.items()
                           for entry in [record["groups"].get(group)])
        first = f"{record['name']}: {score} of {sum(POINTS.values())} points ({shares})\n"
        failing = [group for group, entry in record["groups"].items()
                   if entry["first_difference"]]
        expect(failures, text.startswith(first) and "seed" not in text
               and all(f"\n{group}: the " in text for group in failing)
               and (record["problem"] in text if record["problem"] else True),
               f"{name} does not begin {first!r} and show {failing}:\n{text}")
    return failures


class Rows(html.parser.HTMLParser):
    """The text of each cell of each row of class "version" (the rows of
    the class's table), and the count of marks, of a page's DOM."""

    def __init__(self):
        super().__init__()
        self.rows, self.marks, self.in_row, self.cell = [], 0, False, None

    def handle_starttag(self, tag, attributes):
        if tag == "tr":
            self.in_row = ("class", "version") in attributes
            if self.in_row:
                self.rows.append([])
        elif tag == "td" and self.in_row:
            self.cell = ""
        elif tag == "mark":
            self.marks += 1

    def handle_endtag(self, tag):
        if tag == "td" and self.cell is not None:
            self.rows[-1].append(self.cell.strip())
            self.cell = None
        elif tag == "tr":
            self.in_row = False

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def browser():
    """The browser to load the page in, and what was looked for."""
    named = os.environ.get("CHROMIUM")
    if named:
        return shutil.which(named), f"$CHROMIUM ({named})"
    return next(filter(None, map(shutil.which, BROWSERS)), None), \
        " or ".join(BROWSERS) + " on PATH (or $CHROMIUM)"


def rendered(page, folder):
    """The page's DOM once a headless Chromium has loaded it, or a failure."""
    found, looked_for = browser()
    if found is None:
        return None, (f"no browser to load the page in: no {looked_for}; "
                      "bash tools/install-dependencies.sh installs chromium")
    profile = tempfile.mkdtemp(dir=folder, prefix="chromium-")
    command = [found, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update",
               "--disable-sync", f"--user-data-dir={profile}", "--dump-dom", page.as_uri()]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        command.insert(1, "--no-sandbox")  # Chromium's sandbox refuses to run as root
    done = subprocess.run(command, capture_output=True, text=True, timeout=600)
    if done.returncode != 0 or "</html>" not in done.stdout:
        return None, f"{found} did not load the page: exit status {done.returncode}, " \
                     f"standard error {done.stderr[-1000:]!r}"
    return done.stdout, None


def check_page(page, summary, folder):
    """Every version's row, with its name, score and verdicts, in the DOM
    a browser makes of the page; the loop's parting (the one first
    difference in the class) marked in both outputs."""
    dom, failure = rendered(page, folder)
    if failure:
        return [failure]
    failures = []
    rows = Rows()
    rows.feed(dom)
    for row, record in zip(rows.rows, summary["versions"]):
        cells = [f"{SYMBOLS[e['verdict']]} {e['same']}/{e['sessions']}"
                 if e else "-" for e in map(record["groups"].get, POINTS)]
        expected = [record["name"], f"{record['score']}/{record['max_score']}", *cells]
        expect(failures, row[:len(expected)] == expected,
               f"the page's row {row} does not begin {expected}")
    expect(failures, len(rows.rows) == len(summary["versions"]),
           f"{len(rows.rows)} versions' rows on the page, not {len(summary['versions'])}")
    expect(failures, rows.marks == 2,
           f"{rows.marks} marks on the page, not the loop's parting in its output and ours")
    return failures


def check_results(tool, program, own, differing, folder):
    """--results: the autograder's form of one version, as its JSON says;
    refused with two versions."""
    failures = []
    for name, version in (("loop", differing), ("missing", "/no/such/version")):
        results, report = folder / f"{name}-results.json", folder / f"{name}.json"
        status, output, errors = compare(tool, program, own, [f"{name}={version}"],
                                         "--points", POINTS_GIVEN,
                                         "--results", str(results), "--json", str(report))
        if not (results.exists() and report.exists()):
            failures.append(f"--results {name}: exit status {status}, no results.json or JSON; "
                            f"standard error {errors[-500:]!r}")
            continue
        form = json.loads(results.read_text())
        record = json.loads(report.read_text())["versions"][0]
        expected = []
        for group, worth in POINTS.items():
            entry = record["groups"].get(group)
            passed = bool(entry) and entry["verdict"] == "same"
            expected.append({"name": group, "score": worth if passed else 0, "max_score": worth,
                             "status": "passed" if passed else "failed"})
        tests = form.get("tests", [])
        expect(failures, form.get("score") == record["score"]
               and [{k: t.get(k) for k in ("name", "score", "max_score", "status")}
                    for t in tests] == expected,
               f"--results {name}: {form} does not give the tests {expected}")
        for test in tests:
            entry = record["groups"].get(test["name"])
            found = entry and entry["first_difference"]
            shown = [entry["line"]] + (found["report"] if found else []) if entry \
                else [record["problem"]]
            expect(failures, all(line in test.get("output", "") for line in shown),
                f"--results {name}, {test['name']}: its output does not hold {shown}:\n"
                f"{test.get('output')}")
        expect(failures, form.get("output", "").startswith(
                   f"{name} ({os.path.basename(version)}):"),
               f"--results {name}: the whole report is not its output")
    refused = folder / "refused.json"
    status, output, errors = compare(tool, program, own, [differing, differing],
                                     "--results", str(refused))
    expect(failures, status == 2 and not output and "--results" in errors
           and not refused.exists(),
           f"--results with two versions: exit status {status}, standard error {errors!r}")
    return failures


def check_only(tool, program, own, differing):
    """One command a group, --only GROUP: its exit status is the group's result."""
    failures = []
    for group, expected in (("dialogue", 0), ("prompts", 0), ("bad-input", 1)):
        status, output, errors = compare(tool, program, own, [differing], "--only", group)
        expect(failures, status == expected,
               f"--only {group}: exit status {status}, not {expected}\n{output}{errors}")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--compare", type=pathlib.Path, required=True, help="tools/compare.py")
    parser.add_argument("--program", nargs=3, required=True,
                        metavar=("NAME", "PROGRAM", "DIFFERING"),
                        help="a program's name, its build, and a version right on "
                             "well-formed sessions alone")
    args = parser.parse_args()
    program, own, differing = args.program[0], *map(os.path.abspath, args.program[1:])
    expected = the_class(own, differing)
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        folder = pathlib.Path(scratch)
        outputs = {"json": folder / "class.json", "csv": folder / "grades.csv",
                   "report-dir": folder / "handed-back", "html": folder / "class.html"}
        status, output, errors = compare(
            args.compare, program, own, [argument for argument, _, _ in expected],
            "--points", POINTS_GIVEN,
            *(item for option, path in outputs.items() for item in (f"--{option}", str(path))))
        missing = [path.name for path in outputs.values() if not path.exists()]
        if status != 1 or missing:
            failures.append(f"the class: exit status {status}, not 1; not written: {missing}; "
                            f"standard error {errors[-2000:]!r}")
        else:
            summary = json.loads(outputs["json"].read_text())
            failures += check_scores(summary, expected, output)
            failures += check_csv(outputs["csv"], summary)
            failures += check_reports(outputs["report-dir"], summary, expected)
            failures += check_page(outputs["html"], summary, folder)
        failures += check_results(args.compare, program, own, differing, folder)
        failures += check_only(args.compare, program, own, differing)
    return testing.report([f"FAILED {failure}" for failure in failures])


if __name__ == "__main__":
    sys.exit(main())

"""The grades of a class: what each group is worth, and the outputs a
teacher hands on, each drawn from the frozen results (results.py, where
each version's score is made) in the words of sentences.py:

    --points GROUP=N,...  what each group is worth (default one point)
    --csv FILE            a row a version, for a gradebook: name, score, each
                          group's pass/fail and points, the first difference
    --report-dir DIR      a file a version, NAME.txt, to hand back
    --results FILE        one version's results.json, for an autograder
    --html FILE           a page of the class, for a browser (page.py)

A group's points are given when it passes: every session the same (✓).
A differing or unstable group gives none, and a version that could not be
built or run scores 0 (results.py gives them, with the verdicts).
"""
import csv
import dataclasses
import hashlib
import json
import os
import pathlib

from . import groups as group_names
from . import handed_back
from . import page
from . import report
from . import results
from . import sentences


def points_given(text, groups):
    """{group: points} of every group from "GROUP=N,...": the groups not
    named are worth a point. ValueError, saying why, when it is not so."""
    points = dict.fromkeys(groups, 1)
    for item in text.split(","):
        group, equals, number = item.strip().partition("=")
        if group not in points or not equals:
            raise ValueError(f"--points: {item.strip()!r} is not GROUP=N, GROUP one of "
                             + ", ".join(groups))
        if not number.strip().isdecimal():
            raise ValueError(f"--points: {item.strip()!r}: N must be a whole number, 0 or more")
        points[group] = int(number)
    return points


# ---------------------------------------------------------------- a gradebook's CSV

CSV_RESULTS = {True: "pass", False: "fail", None: "not run"}


def csv_rows(summary):
    """A header, then a row a version, for a gradebook to import: its name,
    score and most, each group's pass or fail and points (every group, in
    the groups' order, whether run or not: the columns are the same on
    every run), and its first difference in a few words (or why it was
    not checked). No path: a gradebook knows the students by name."""
    header = ["name", "score", "max_score"]
    for group in group_names.NAMES:
        header += [f"{group} result", f"{group} points"]
    rows = [header + ["first difference"]]
    for result in summary.versions:
        row = [sentences.version_name(result), result.earned, result.most]
        for group in group_names.NAMES:
            outcome = result.outcome(group)
            passed = None if outcome is None else outcome.verdict == results.PASSED
            row += [CSV_RESULTS[passed], outcome.points if outcome else 0]
        rows.append(row + [sentences.first_difference_few_words(result)])
    return rows


FORMULA_STARTS = ("=", "+", "-", "@", "\t", "\r")  # what makes a spreadsheet read a formula


def spreadsheet_cell(value):
    """A cell as a spreadsheet may read it: a number of the checker's stays
    a number; a text is printable(), and one that a spreadsheet would run
    as a formula (=HYPERLINK(...), +, -, @, a tab or \\r first) starts with
    a ', which the spreadsheets document as "this is text", and show not."""
    if not isinstance(value, str):
        return value
    text = sentences.printable(value)
    return "'" + text if text.startswith(FORMULA_STARTS) else text


def write_csv(path, summary):
    with open(path, "w", newline="", encoding="utf-8") as file:
        csv.writer(file).writerows([[spreadsheet_cell(value) for value in row]
                                    for row in csv_rows(summary)])


# ---------------------------------------------------------------- a file a version

NAME_MAX = 255   # bytes of a file's name, where the file system does not say
HASH_SHOWN = 8   # hexadecimal digits of the hash that stands for a name's cut end


def safe_name(name):
    """A version's name as a file's: letters, digits, '-', '_' and '.'
    kept, any other character '_'; never hidden, never taken for an option
    (`cat DIR/*`), never empty."""
    safe = "".join(c if c.isalnum() or c in "-_." else "_" for c in name)
    return "_" + safe[1:] if safe.startswith((".", "-")) else safe or "_"


def fitted(stem, name, room):
    """The stem within `room` bytes: as it is when it fits, else cut and
    ended with -HASH, a hash of the whole name: the same every run, and
    two long names that begin alike still part."""
    if len(os.fsencode(stem)) <= room:
        return stem
    mark = "-" + hashlib.sha256(name.encode("utf-8", "backslashreplace")).hexdigest()[:HASH_SHOWN]
    kept = room - len(mark)
    cut = os.fsencode(stem)[:kept].decode("utf-8", "ignore")  # not in a character
    return cut + mark


def name_max(folder):
    """The longest file's name the folder's file system takes, in bytes."""
    try:
        return os.pathconf(folder, "PC_NAME_MAX")
    except (OSError, ValueError, AttributeError):  # not said, or not POSIX
        return NAME_MAX


def file_names(names, longest=NAME_MAX):
    """NAME.txt for each version's name, in order, each of `longest` bytes
    at most; a name already taken (on a file system that ignores case too)
    gets -2, -3, ...: no two versions share a file."""
    taken, files = set(), []
    for version_name in names:
        stem, ending = safe_name(version_name), ".txt"
        name, number = fitted(stem, version_name, longest - len(ending)) + ending, 1
        while name.casefold() in taken:
            number += 1
            numbered = f"-{number}{ending}"
            name = fitted(stem, version_name, longest - len(numbered)) + numbered
        taken.add(name.casefold())
        files.append(name)
    return files


def write_reports(folder, summary, only=None):
    """A file a version in `folder` (only the version named `only`, when
    given: the others' files stay as they are)."""
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    names = [sentences.version_name(result) for result in summary.versions]
    for name, result in zip(file_names(names, name_max(folder)), summary.versions):
        if only is None or result.name == only:
            (folder / name).write_text(handed_back.handed_back(result, summary.points),
                                       encoding="utf-8")


# ---------------------------------------------------------------- an autograder's results.json

def test_output(group, result):
    """What a group's test shows the student: the group's line, and its
    first difference."""
    outcome = result.outcome(group)
    if outcome is None:
        return sentences.problem_words(result) or sentences.not_run_words(group)
    lines = [sentences.group_line(outcome)]
    first = outcome.first
    if first:
        lines.append(sentences.first_difference_named(first.session))
        lines += [f"  {line}" for line in sentences.difference_lines(first, whole=True)]
        if first.smaller:
            lines += [f"  {line}" for line in sentences.smaller_lines(first.smaller)]
    return "\n".join(lines)


def results_form(result, points):
    """One version's results in the autograder's form: its score, and a
    test a group with its points, status and output; the whole report as
    the submission's output."""
    tests = []
    for group, worth in points.items():
        outcome = result.outcome(group)
        tests.append({"name": group, "score": result.points_in(group), "max_score": worth,
                      "status": "passed" if outcome and outcome.verdict == results.PASSED
                      else "failed",
                      "output": test_output(group, result)})
    return {"score": result.earned, "output": "\n".join(report.version_lines(result)).strip("\n"),
            "tests": tests}


def write_results(path, summary):
    form = results_form(summary.versions[0], summary.points)
    pathlib.Path(path).write_text(json.dumps(form, indent=1, ensure_ascii=False) + "\n",
                                  encoding="utf-8")


# ---------------------------------------------------------------- all of them

@dataclasses.dataclass(frozen=True)
class Outputs:
    """Where each output asked for goes (None: not asked for)."""
    csv: object = None
    report_dir: object = None
    results: object = None
    html: object = None


def write_outputs(outputs, summary, only=None):
    """Writes each output asked for, of the results.Summary; of the files
    handed back, only the version named `only`'s when it is given (one
    student regraded: the others' files are left as they are)."""
    if outputs.csv:
        write_csv(outputs.csv, summary)
    if outputs.report_dir:
        write_reports(outputs.report_dir, summary, only)
    if outputs.results:
        write_results(outputs.results, summary)
    if outputs.html:
        page.write_page(outputs.html, summary)

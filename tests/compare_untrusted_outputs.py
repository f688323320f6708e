#!/usr/bin/env python3
"""Tests that what a version writes, and how its folder is named, reach
neither the teacher's terminal nor a gradebook raw, and are never taken
for an option (tools/compare.py, checker/sentences.py's printable()).

A class of stack-integers, run as a teacher runs one: from the folder of
the submissions, each named as the shell's * names it, with every output
asked for. Its folders:

  - right, and copies of it in folders named -2+3, --no-sandbox (the run
    must stay in the sandbox), x=y (a folder, not the name x of y),
    =HYPERLINK("x","y"), +1 and @SUM(A1), and two of 250
    characters and 255 bytes, alike in their first 254;
  - one named with escape sequences, whose source (named with one too)
    writes to its standard output and standard error a clear screen, a
    window's title, an OSC 52 write to the clipboard, a bell, a C1 CSI,
    DEL and a lone ESC, the bytes raw in its source's lines;
  - one right but for a #warning of raw escape sequences, and one with an
    #error of them, each in a source whose name holds one.

The class must be whole (exit status 1, every version graded, each copy of
right right); the terminal's text (standard output and error), the JSON,
the CSV, every file handed back and the page must hold no control
character (C0 but \\t and \\n, DEL, C1) and be UTF-8, and must show the
sequences escaped; no CSV cell may begin with =, +, -, @, a tab or \\r, and
its numbers stay numbers; every file handed back is written, within the
file system's 255 bytes a name, none named like an option. Then the
escaping version alone with --results, whose results.json holds no control
character either; and the two long names again, after --, whose files
keep their names from one run to the next.

Every time limit is only there to stop a hang, many times what a run needs
on a busy machine. The test fails, never skips, where bubblewrap is missing.
"""
import argparse
import csv
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
RIGHT = HERE / "student-versions" / "stack-integers" / "right.c"
sys.path.insert(0, str(HERE.parent / "tools"))
from checker import sandbox  # noqa: E402  (found through the line above)

LIMIT = 1800    # seconds: only a hang takes a class as long
LONG = "120"    # seconds: a session's time limit that only stops a hang
COMMON = ["--sessions", "3", "--timeout", LONG, "--jobs", "4"]
# What a terminal or a spreadsheet acts on: C0 but the tab and the line's
# end, DEL, C1 (a tab only moves to a column).
CONTROL = re.compile("[\x00-\x08\x0b-\x1f\x7f-\x9f]")
FORMULA_STARTS = ("=", "+", "-", "@", "\t", "\r")
NAME_MAX = 255  # bytes of a file's name

# Raw in a C string literal: all but \r and \n, which end a line of the source.
SEQUENCES = (b"\x1b[2J\x1b[H\x1b]0;owned\x07\x1b]52;c;ZXZpbA==\x07\x07\x9b31m"
             b"\xc2\x9b32m\x7f\x08\x1b")
SHOWN = r"\x1b]52;c;ZXZpbA==\x07"  # the clipboard's write, as the report shows it
ESCAPING = b"esc\x1b]0;title\x07\x1b[2J\x9b"
LONG_NAMES = ["é" * 5 + "x" * 245, "é" * 5 + "x" * 244 + "y"]  # 250 characters, 255 bytes
RIGHT_COPIES = ["right", "-2+3", "--no-sandbox", "x=y", '=HYPERLINK("x","y")', "+1",
                "@SUM(A1)", *LONG_NAMES]


def with_main_prelude(prelude):
    """right.c, with `prelude` (bytes) as the first statements of main()."""
    text = RIGHT.read_bytes()
    at = text.index(b"{", text.index(b"int main(void)")) + 1
    return text[:at] + b"\n" + prelude + b"\n" + text[at:]


def make_class(folder):
    """The submissions' folders, each with its sources; their names as the
    shell's * gives them (bytes: one is no UTF-8), sorted, and what each
    must be: right (True), or not."""
    made = {}
    for name in RIGHT_COPIES:
        path = folder / name
        path.mkdir()
        shutil.copy(RIGHT, path / "right.c")
        made[os.fsencode(name)] = True
    (folder / os.fsdecode(ESCAPING)).mkdir()
    literal = SEQUENCES.replace(b"\\", b"\\\\").replace(b'"', b'\\"')
    screams = with_main_prelude(b'fputs("' + literal + b'\\r\\n", stderr); fputs("' + literal +
                                b'", stdout);')
    (folder / os.fsdecode(ESCAPING) / os.fsdecode(b"screams\x1b[2J.c")).write_bytes(screams)
    made[ESCAPING] = False
    for name, directive, right in ((b"warns", b"#warning", True), (b"errs", b"#error", False)):
        (folder / os.fsdecode(name)).mkdir()
        source = directive + b' "' + SEQUENCES + b'"\n' + RIGHT.read_bytes()
        (folder / os.fsdecode(name) / os.fsdecode(name + b"\x1b]0;t\x07.c")).write_bytes(source)
        made[name] = right
    names = sorted(made)
    return names, [made[name] for name in names]


def compare(tool, own, arguments, cwd):
    """compare.py's exit status, standard output and standard error (bytes)."""
    done = subprocess.run([sys.executable, str(tool), "stack-integers", "--reference", own,
                           *COMMON, *arguments], capture_output=True, cwd=cwd,
                          timeout=LIMIT)
    return done.returncode, done.stdout, done.stderr


def raw_controls(what, data):
    """Failures: the control characters in `data` (bytes or str), or the
    bytes that are no UTF-8 (a version's, written raw)."""
    if isinstance(data, bytes):
        try:
            data = data.decode("utf-8")
        except UnicodeDecodeError as error:
            return [f"{what} is not UTF-8: {error}: {data[error.start - 40:error.end + 40]!r}"]
    found = CONTROL.search(data)
    return [f"{what} holds {found.group()!r}: {data[found.start() - 60:found.end() + 60]!r}"] \
        if found else []


def strings(value):
    """Every string of a JSON value, its keys' too."""
    if isinstance(value, str):
        yield value
    elif isinstance(value, dict):
        for key, item in value.items():
            yield key
            yield from strings(item)
    elif isinstance(value, list):
        for item in value:
            yield from strings(item)


def loaded(what, path):
    """A JSON file's value, and a failure when it is not written or not JSON."""
    try:
        return json.loads(path.read_bytes()), None
    except (OSError, ValueError) as error:
        return None, f"{what} cannot be read: {error}"


def json_controls(what, path):
    """A JSON file's failures: raw, and in every string it holds once read
    (JSON writes \\u001b, which a reader makes the ESC again)."""
    value, failure = loaded(what, path)
    if failure:
        return [failure]
    return raw_controls(what, path.read_bytes()) or \
        [failure for text in strings(value) for failure in raw_controls(what, text)][:3]


def check_csv(path, records):
    """No control character, no cell a formula, the numbers numbers, and a
    name cell its record's name, made inert where it must."""
    failures = raw_controls("the CSV", path.read_bytes().replace(b"\r\n", b"\n"))
    with open(path, newline="", encoding="utf-8", errors="replace") as file:
        rows = list(csv.reader(file))
    header, rows = rows[0], rows[1:]
    numbers = [i for i, title in enumerate(header) if title in ("score", "max_score")
               or title.endswith((" points", " same", " sessions"))]
    for row, record in zip(rows, records):
        formulas = [cell for cell in row if cell.startswith(FORMULA_STARTS)]
        if formulas:
            failures.append(f"the CSV's row of {record['name']!r} has formulas: {formulas}")
        not_numbers = [row[i] for i in numbers if not re.fullmatch(r"\d*", row[i])]
        if not_numbers:
            failures.append(f"the CSV's row of {record['name']!r}: numbers {not_numbers}")
        inert = "'" + record["name"] if record["name"].startswith(FORMULA_STARTS) \
            else record["name"]
        if row[0] != inert:
            failures.append(f"the CSV's name {row[0]!r} is not {inert!r}")
    if len(rows) != len(records):
        failures.append(f"{len(rows)} rows in the CSV for {len(records)} versions")
    return failures


def check_handed_back(folder, records):
    """A file a version, each with its heading, named within NAME_MAX bytes
    and not like an option or a hidden file; their names."""
    failures = []
    files = sorted(folder.iterdir()) if folder.is_dir() else []
    for path in files:
        failures += raw_controls(f"the file handed back {path.name!r}", path.read_bytes())
        if len(os.fsencode(path.name)) > NAME_MAX or path.name.startswith(("-", ".")):
            failures.append(f"the file handed back {path.name!r} is so named")
    texts = [path.read_text(encoding="utf-8", errors="replace") for path in files]
    for record in records:
        heading = f"{record['name']}: "
        if sum(text.startswith(heading) for text in texts) != 1:
            failures.append(f"{record['name']!r}: no file handed back of its own")
    if len(files) != len(records):
        failures.append(f"{len(files)} files handed back for {len(records)} versions")
    return failures, [path.name for path in files]


def graded(records, names, right):
    """Failures: each version graded in the order named, each right one
    right, the others not."""
    failures = []
    if len(records) != len(names):
        failures.append(f"{len(records)} versions graded of {len(names)}")
    for name, record, is_right in zip(names, records, right):
        whole = not record["problem"] and record["score"] == record["max_score"] == 5
        if whole != is_right:
            failures.append(f"{name!r}: {record['score']}/{record['max_score']}, "
                            f"{record['problem'] or 'checked'}, not {'right' if is_right else 'wrong'}")
    return failures


def shown_escaped(output, records):
    """Failures: the sequences not shown, escaped, where the report must
    show them: the version's standard error, the compiler's warning and
    error."""
    by_name = {record["name"]: record for record in records}
    failures = []
    if SHOWN not in output:
        failures.append(f"the report does not show {SHOWN}")
    warns, errs = by_name.get("warns", {}), by_name.get("errs", {})
    if SHOWN not in warns.get("compiler_output", ""):
        failures.append(f"warns: its compiler's words do not show {SHOWN}: {warns}")
    if "#error" not in errs.get("problem", "") or r"\x1b" not in errs.get("problem", ""):
        failures.append(f"errs: the compiler's error is not its problem, escaped: {errs}")
    return failures


def check_class(tool, own, scratch):
    """The class, with every output: its failures, and its files' names."""
    subs, outputs = scratch / "subs", scratch / "outputs"
    subs.mkdir()
    outputs.mkdir()
    names, right = make_class(subs)
    files = {"json": outputs / "class.json", "csv": outputs / "grades.csv",
             "report-dir": outputs / "handed-back", "html": outputs / "class.html"}
    status, output, errors = compare(tool, own, [*names, *(item for option, path in files.items()
                                                         for item in (f"--{option}", str(path)))],
                                     subs)
    failures = raw_controls("standard output", output) + raw_controls("standard error", errors)
    text = output.decode(errors="replace")
    summary, failure = loaded("the JSON", files["json"])
    if status != 1 or failure:
        return failures + [f"the class: exit status {status}, not 1; {failure}; standard error "
                           f"{errors[-2000:]!r}"], []
    heading = text.partition("\n\n")[0]
    if "no sandbox" in heading:
        failures.append(f"the class ran without its sandbox:\n{heading}")
    records = summary["versions"]
    failures += graded(records, names, right)
    failures += json_controls("the JSON", files["json"])
    failures += check_csv(files["csv"], records)
    failures += raw_controls("the page", files["html"].read_bytes())
    failures += shown_escaped(text, records)
    handed_back, file_names = check_handed_back(files["report-dir"], records)
    return failures + handed_back, file_names


def check_results(tool, own, scratch):
    """The escaping version alone, with --results: its results.json."""
    results = scratch / "results.json"
    status, output, errors = compare(tool, own, [os.fsencode("./") + ESCAPING, "--only",
                                                 "dialogue", "--no-places", "--results",
                                                 str(results)], scratch / "subs")
    failures = raw_controls("--results: standard output", output) + \
        raw_controls("--results: standard error", errors)
    if status != 1:
        failures.append(f"--results: exit status {status}, not 1; {errors[-1000:]!r}")
    return failures + json_controls("results.json", results)


def check_same_file_names(tool, own, scratch, first_names):
    """The two long names after --, alone: their files keep their names."""
    folder = scratch / "again"
    status, output, errors = compare(tool, own, ["--only", "dialogue", "--no-places",
                                                 "--report-dir", str(folder), "--",
                                                 *LONG_NAMES], scratch / "subs")
    found = sorted(path.name for path in folder.iterdir()) if folder.is_dir() else []
    kept = [name for name in first_names if name.startswith("é")]
    if status != 0 or found != kept or len(found) != len(LONG_NAMES):
        return [f"the long names again: exit status {status}, their files {found}, not {kept}; "
                f"{errors[-1000:]!r}"]
    return []


def main():
    parser = argparse.ArgumentParser(description=__doc__.partition("\n\n")[0])
    parser.add_argument("--compare", type=pathlib.Path, required=True, help="tools/compare.py")
    parser.add_argument("--program", required=True, help="our stack-integers")
    args = parser.parse_args()
    found = sandbox.available()
    if not found.works:
        print(f"FAILED no sandbox to test: {found.why}")
        return 1
    tool, own = args.compare.resolve(), os.path.abspath(args.program)
    with tempfile.TemporaryDirectory(prefix="compare-untrusted-") as folder:
        scratch = pathlib.Path(folder)
        failures, names = check_class(tool, own, scratch)
        failures += check_results(tool, own, scratch)
        failures += check_same_file_names(tool, own, scratch, names)
    print("".join(f"FAILED {failure}\n" for failure in failures), end="")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

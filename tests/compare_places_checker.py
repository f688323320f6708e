#!/usr/bin/env python3
"""Tests the places of a failing version's source through the checker,
tools/compare.py (tools/checker/places_step.py, the step that builds, runs and ranks):

  - A class of stack-integers: four versions of tests/place-versions
    given as sources, each with its fix noted in faults.json (a fault in
    the stack's logic, in a message, a crash, in the menu's white space:
    every session whose output is judged differs, and the menu is one
    literal longer than the lines the report shows), and a build of the plain
    loop that holds its prompts, given as a program. In the JSON each
    source's first failing group names its fix's line among its places,
    and the text report shows them under the kind's line, as
    `look at FILE:LINES in FUNCTION: TEXT`; the program's report says in
    one line that places need the source; the table names none.
  - The same class with --no-places: no places in the JSON nor in the
    report, which is the first one without its places lines.
  - Nothing is left of the builds for places: the scratch folder (under a
    TMPDIR of the test's own) is gone, and the versions' folder (a copy)
    holds its sources alone.

    python3 tests/compare_places_checker.py --compare tools/compare.py \\
        --program build/release/stack-integers/stack-integers \\
        --holding build/release/tests/compare-holding-loop-integers
"""
import argparse
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

import testing

HERE = pathlib.Path(__file__).resolve().parent
VERSIONS = HERE / "place-versions"
KNOWN = ["stack-integers/pops-the-bottom.c", "stack-integers/pop-message.c",
         "stack-integers/pop-after-destroy.c", "stack-integers/menu-without-blank.c"]
LONG = 900         # seconds: a limit that only a hang reaches
SESSIONS = "40"    # random sessions: enough for every group to fail
PROGRAM_NOTE = "places: need the source (a program was given)"
PLACE_LINE = re.compile(r"^    look at [^ :]+:\d+(-\d+)?( in \w+)?: ", re.MULTILINE)
TIMES = re.compile(r"\d+\.\d+ s")  # the shrinking's seconds: another run, another time


def fixes():
    """{path in place-versions: its fix's lines} of the known versions."""
    noted = json.loads((VERSIONS / "faults.json").read_text())
    return {entry["path"]: entry["fix"] for entry in noted if entry["path"] in KNOWN}


def compare(args, folder, versions, *options):
    """compare.py on the class; (status, stdout, stderr, the JSON or None),
    its scratch folder in `folder`'s own temporary folder."""
    temporary = folder / "tmp"
    temporary.mkdir(exist_ok=True)
    json_file = folder / f"class{len(options)}.json"
    command = [sys.executable, str(args.compare), "stack-integers", *versions,
               "--reference", args.program, "--sessions", SESSIONS, "--json", str(json_file),
               *options]
    done = subprocess.run(command, capture_output=True, text=True, timeout=LONG,
                          env={**os.environ, "TMPDIR": str(temporary)})
    record = json.loads(json_file.read_text()) if json_file.exists() else None
    return done.returncode, done.stdout, done.stderr, record


def first_failing(record):
    return next((entry["first_difference"] for entry in record["groups"].values()
                 if entry["verdict"] == "differs"), None)


def covers(place, fix):
    return place["file"] == fix["file"] and place["first_line"] <= fix["last_line"] \
        and fix["first_line"] <= place["last_line"]


def check_with_places(output, summary, known):
    failures = []
    records = {record["name"]: record for record in summary["versions"]}
    for path, fix in known.items():
        name = pathlib.PurePath(path).stem
        found = first_failing(records[name]) if name in records else None
        if found is None or "places" not in found:
            failures.append(f"{path}: no first difference with places in the JSON")
            continue
        if not any(covers(place, line) for place in found["places"] for line in fix):
            failures.append(f"{path}: its fix {fix} is not among its places {found['places']}")
        fields = {"file", "first_line", "last_line", "function", "text", "score"}
        if not found["places"] or any(set(place) != fields for place in found["places"]):
            failures.append(f"{path}: its places' records are not whole: {found['places']}")
        if not any(line.startswith("look at ") for line in found["report"]):
            failures.append(f"{path}: the record's report lines name no place")
    held = records.get("holding")
    if held is None or held.get("places_note") != PROGRAM_NOTE.removeprefix("places: "):
        failures.append(f"the program given: its record says {held and held.get('places_note')!r}")
    if output.count(PROGRAM_NOTE) != 1:
        failures.append(f"the report says {PROGRAM_NOTE!r} {output.count(PROGRAM_NOTE)} times")
    shown = len(PLACE_LINE.findall(output))
    if not len(known) <= shown <= 3 * len(known):
        failures.append(f"the report shows {shown} places lines for {len(known)} versions")
    table = output[output.rindex("\nversion "):]
    if "look at" in table or "places:" in table:
        failures.append(f"the table names places:\n{table}")
    return failures


def check_without_places(output, summary, output_with):
    failures = []
    text = json.dumps({key: value for key, value in summary.items() if key != "stored"})
    if '"places' in text:
        failures.append("--no-places: the JSON has places")
    if "look at " in output.replace("look at the memory", "") or "places:" in output:
        failures.append("--no-places: the report names places")
    stripped = "\n".join(line for line in output_with.splitlines()
                         if not PLACE_LINE.match(line + "\n")
                         and not line.strip().startswith("places: ")
                         # The fix comes of the places' mutants: none without them.
                         and not line.startswith("    one edit makes every session the same: "))
    if TIMES.sub("", stripped) != TIMES.sub("", output.rstrip("\n")):
        failures.append("--no-places: the report is not the same as with places, "
                        "their lines left out")
    return failures


def left_behind(folder, versions_folder):
    """What is left of the builds for places: in the temporary folder, and
    in the versions' folder."""
    left = [str(path) for path in (folder / "tmp").iterdir()]
    left += [str(path) for path in versions_folder.rglob("*")
             if path.is_file() and path.suffix != ".c"]
    return [f"left behind: {path}" for path in left]


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--compare", type=pathlib.Path, required=True, help="tools/compare.py")
    parser.add_argument("--program", required=True, help="stack-integers, our build")
    parser.add_argument("--holding", required=True,
                        help="the plain loop that holds its prompts, a program")
    args = parser.parse_args()
    # Before the chdir below: the paths are given from the current folder.
    args.program, args.compare = os.path.abspath(args.program), args.compare.resolve()
    args.holding = os.path.abspath(args.holding)
    known = fixes()
    failures = [] if len(known) == len(KNOWN) else [f"faults.json notes {sorted(known)} alone"]
    with tempfile.TemporaryDirectory() as scratch:
        folder = pathlib.Path(scratch)
        copies = folder / "versions"
        for path in KNOWN:
            (copies / path).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(VERSIONS / path, copies / path)
        os.chdir(copies)  # each version named by its file's name, without .c
        versions = [*KNOWN, f"holding={args.holding}"]
        status, output, errors, summary = compare(args, folder, versions)
        if status != 1 or summary is None:
            failures.append(f"with places: exit status {status}, not 1\n{errors[-3000:]}")
        else:
            failures += check_with_places(output, summary, known)
        failures += left_behind(folder, copies)
        status, plain, errors, summary = compare(args, folder, versions, "--no-places")
        if status != 1 or summary is None:
            failures.append(f"--no-places: exit status {status}, not 1\n{errors[-3000:]}")
        else:
            failures += check_without_places(plain, summary, output)
        os.chdir(HERE)
    return testing.report([f"FAILED {failure}" for failure in failures])


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Tests the mutants of a failing version's source through the checker,
tools/compare.py (tools/checker/mutants.py, mutant_edits.py and their
part of places_step.py):

  - A class of stack-integers versions of tests/place-versions, copied
    into a folder of the test's own: a stack of four where ours holds
    five (its fault a constant, `#define MEGETHOS 4`), a menu printed
    without a flush (its prompt held), and both faults of two versions in
    one (no one edit makes it right), and the first made right but for a
    line that a fix of a kind of its own makes right (a conversion: %u
    for %d; a type word: short for int). All but the one with two faults
    get their fix in the JSON (`fix`: file, line, before, after), in the
    text report, in the file handed back and on the page, and the fix's
    line is their first place; each fix, made in a copy of the version, makes it the same in
    every group. The one with two faults gets places and no fix.
  - The mutants are the version's code and run in its sandbox: a version
    whose line, once mutated (its condition negated or its operator
    swapped), opens a decoy file of the test's own for writing, outside
    every folder the sandbox shows, leaves no decoy.
  - --no-fix: no fix in the JSON nor in the report; the places stay.

    python3 tests/compare_mutants.py --compare tools/compare.py \\
        --program build/release/stack-integers/stack-integers
"""
import argparse
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import testing

HERE = pathlib.Path(__file__).resolve().parent
VERSIONS = HERE / "place-versions" / "stack-integers"
LONG = 900         # seconds: a limit that only a hang reaches
SESSIONS = "40"    # random sessions: enough for every group to fail
FIX_WORDS = "one edit makes every session the same: "
EXPECTED_FIXES = {
    "limit-four": {"file": "limit-four.c", "line": 6, "before": "#define MEGETHOS 4",
                   "after": "#define MEGETHOS 5"},
    "menu-unflushed": {"file": "menu-unflushed.c", "line": 90,
                       "before": '"\\n\\nDwste thn epilogh sas(1-6, 0 gia eksodo):");',
                       "after": '"\\n\\nDwste thn epilogh sas(1-6, 0 gia eksodo):"); '
                                'fflush(stdout);'},
}
# limit-four.c made right (MEGETHOS 5), then one line of it written as a
# student's fault: a number popped printed as unsigned, the stack's array
# of shorts. Name -> (line, the fault's text, ours).
RIGHT_BUT = {"pop-unsigned": (134, "%u!", "%d!"),
             "short-array": (10, "short pinakas", "int pinakas")}
for _name, (_line, _fault, _ours) in RIGHT_BUT.items():
    _written = (VERSIONS / "limit-four.c").read_text().splitlines()[_line - 1].strip()
    EXPECTED_FIXES[_name] = {"file": f"{_name}.c", "line": _line,
                             "before": _written.replace(_ours, _fault), "after": _written}
# Our own sources with the blank after "(no action)" left out of the menu,
# a literal of many pieces; a C++ file beside it whose mutants the compiler
# refuses more often than its words can say.
EXPECTED_FIXES["ours-no-blank"] = {"file": "main.cpp", "line": 25,
                                   "before": '"\\n6. Illegal access (no action)"',
                                   "after": '"\\n6. Illegal access (no action) "'}
OURS = HERE.parent / "stack-integers"
# Pushed after the stack's own line: a condition that never holds, whose
# mutants open the decoy.
DECOY_LINE = '    if (x == -987654) { FILE *f = fopen("{decoy}", "w"); if (f) fclose(f); }\n'


def made_versions(folder, decoy):
    """The class's versions, written into `folder`: {name: path}."""
    made = {}
    for name in ("limit-four", "menu-unflushed"):
        made[name] = folder / f"{name}.c"
        shutil.copy(VERSIONS / f"{name}.c", made[name])
    lines = (VERSIONS / "limit-four.c").read_text().splitlines(keepends=True)
    read = (VERSIONS / "return-not-blank.c").read_text().splitlines(keepends=True)
    both = lines[:46] + read[46:47] + lines[47:]   # its read's fault too, on line 47
    made["two-faults"] = folder / "two-faults.c"
    made["two-faults"].write_text("".join(both))
    right = lines[:5] + ["#define MEGETHOS 5\n"] + lines[6:]
    for name, (number, before, after) in RIGHT_BUT.items():
        made[name] = folder / f"{name}.c"
        made[name].write_text("".join(right[:number - 1] + [
            right[number - 1].replace(after, before)] + right[number:]))
    ours = made["ours-no-blank"] = folder / "ours-no-blank"
    ours.mkdir()
    for source in OURS.iterdir():
        if source.suffix in (".cpp", ".h"):
            shutil.copy(source, ours / source.name)
    main = ours / "main.cpp"
    main.write_text(main.read_text().replace('(no action) "', '(no action)"', 1))
    pushed = lines.index("    s->korifi++;\n") + 1
    made["decoy-push"] = folder / "decoy-push.c"
    made["decoy-push"].write_text("".join(
        lines[:pushed] + [DECOY_LINE.replace("{decoy}", str(decoy))] + lines[pushed:]))
    return made


def compare(args, folder, named, *options):
    """compare.py on the class; (status, stdout, the JSON or None)."""
    temporary = folder / "tmp"
    temporary.mkdir(exist_ok=True)
    json_file = folder / f"class{len(options)}.json"
    command = [sys.executable, str(args.compare), "stack-integers", *named,
               "--reference", args.program, "--sessions", SESSIONS, "--json", str(json_file),
               *options]
    done = subprocess.run(command, capture_output=True, text=True, timeout=LONG,
                          env={**os.environ, "TMPDIR": str(temporary)})
    if done.returncode not in (0, 1):
        print(f"compare.py {' '.join(options)}: status {done.returncode}: {done.stderr[-2000:]}")
    record = json.loads(json_file.read_text()) if json_file.exists() else None
    return done.returncode, done.stdout, record


def first_failing(entry):
    return next((group["first_difference"] for group in entry["groups"].values()
                 if group["verdict"] == "differs"), None)


def fix_line(fix):
    return f"{FIX_WORDS}{fix['file']}:{fix['line']}: '{fix['before']}' -> '{fix['after']}'"


def made_same(args, folder, path, fix):
    """Whether the version with the fix made in a copy is the same in
    every group (compare.py's status 0)."""
    copy = pathlib.Path(tempfile.mkdtemp(dir=folder)) / path.name
    if path.is_dir():  # a folder of sources: the fix in its file
        shutil.copytree(path, copy)
        edited = copy / fix["file"]
    else:
        edited = copy
        shutil.copy(path, copy)
    lines = edited.read_text().splitlines(keepends=True)
    line = lines[fix["line"] - 1]
    lines[fix["line"] - 1] = line[:len(line) - len(line.lstrip())] + fix["after"] + "\n"
    edited.write_text("".join(lines))
    status, _, _ = compare(args, folder, [str(copy)], "--no-places")
    return status == 0


def check_class(args, folder, made, decoy):
    failures = []
    out = folder / "out"
    status, output, record = compare(
        args, folder, [f"{name}={path}" for name, path in made.items()],
        "--report-dir", str(out / "reports"), "--html", str(out / "class.html"))
    if status != 1 or record is None:
        return [f"the class: status {status} (1 wanted), JSON {'written' if record else 'none'}"]
    entries = {entry["name"]: entry for entry in record["versions"]}
    page = (out / "class.html").read_text() if (out / "class.html").exists() else ""
    for name, wanted in EXPECTED_FIXES.items():
        entry = entries[name]
        if entry.get("fix") != wanted:
            failures.append(f"{name}: fix {entry.get('fix')!r}, wanted {wanted!r}")
            continue
        places = (first_failing(entry) or {}).get("places") or []
        if not places or places[0]["first_line"] != wanted["line"]:
            failures.append(f"{name}: the first place is {places[:1]}, not line {wanted['line']}")
        said = fix_line(wanted)
        if said not in output:
            failures.append(f"{name}: the report does not say {said!r}")
        handed = out / "reports" / f"{name}.txt"
        if not handed.exists() or said not in handed.read_text():
            failures.append(f"{name}: the file handed back does not say {said!r}")
        if f"{FIX_WORDS}{wanted['file']}:{wanted['line']}" not in page:
            failures.append(f"{name}: the page does not show its fix")
        if not made_same(args, folder, made[name], wanted):
            failures.append(f"{name}: its fix, made, does not make it the same")
    two = entries["two-faults"]
    if two.get("fix") is not None or not (first_failing(two) or {}).get("places"):
        failures.append(f"two-faults: fix {two.get('fix')!r} (none wanted), places "
                        f"{(first_failing(two) or {}).get('places')!r} (some wanted)")
    if FIX_WORDS + "two-faults" in output:
        failures.append("two-faults: the report says a fix")
    if decoy.exists():
        failures.append(f"decoy-push: a mutant wrote {decoy}, outside its sandbox")
    return failures


def check_no_fix(args, folder, made):
    status, output, record = compare(args, folder, [f"limit-four={made['limit-four']}"],
                                     "--no-fix")
    if record is None:
        return [f"--no-fix: status {status}, no JSON"]
    entry = record["versions"][0]
    failures = []
    if entry.get("fix") is not None or FIX_WORDS in output:
        failures.append(f"--no-fix: a fix is said: {entry.get('fix')!r}")
    if not (first_failing(entry) or {}).get("places"):
        failures.append("--no-fix: the places are gone")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--compare", type=pathlib.Path, required=True)
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="compare-mutants-") as scratch:
        folder = pathlib.Path(scratch)
        decoy = folder / "decoy-written-by-a-mutant"
        (folder / "versions").mkdir()
        made = made_versions(folder / "versions", decoy)
        failures = check_class(args, folder, made, decoy) + check_no_fix(args, folder, made)
    return testing.report(failures)


if __name__ == "__main__":
    sys.exit(testing.run_test(main))

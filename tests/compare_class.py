#!/usr/bin/env python3
"""Tests a class graded as a teacher grades it with tools/compare.py: the
class in one argument (--class DIR), the names, the files handed back,
the gradebook's CSV and one student regraded (--regrade).

The class is made in a temporary folder from the students' versions of
stack-integers (tests/student-versions/): a folder of sources named
"-dash folder" (a right version), "pops bottom.c" (a name with a space;
it fails two groups at least), holding.c (the right version without its
fflush(stdout): it holds its prompts), untied.cpp (C++ with iostream that
unties std::cin from std::cout: it holds them too) and a hidden file that
is no version. Beside the class, a folder named holding is given as a
plain path: its name clashes with the class's holding.c.

Checked: every output names the versions by those names (the clash made
unique), and none holds the test's temporary folder; the same class run
twice hands back the same bytes, the places included; a version failing
two groups shows both in its file; the C++ version is advised std::flush
and the C one fflush(stdout); the CSV has pass/fail and points a group.
Then the holding version, mended, is regraded into the first run's
outputs: its row, file, section and JSON entry change, and no other's.

Every time limit here only stops a hang, many times what a run needs.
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

SESSIONS = "6"   # random sessions of all groups: the dialogue cases do the rest
JOBS = "4"       # the tests share the machine
LONG = "120"     # seconds: a session's time limit that only stops a hang
NAMES = ["holding", "-dash folder", "holding-2", "pops bottom", "untied"]
FILES = {"holding": "holding.txt", "-dash folder": "_dash_folder.txt",
         "holding-2": "holding-2.txt", "pops bottom": "pops_bottom.txt", "untied": "untied.txt"}


def make_class(folder, students):
    """The class's folder and the plain path given beside it, made from
    the students' versions."""
    right = (students / "right.c").read_text()
    held = right.replace("fflush(stdout);", "")
    assert held != right, "right.c writes its prompts out with fflush(stdout)"
    untied = (students / "empty-inverted.cpp").read_text().replace(
        "int main()\n{", "int main()\n{\n    std::ios::sync_with_stdio(false);\n"
        "    std::cin.tie(nullptr);", 1)
    assert "cin.tie(nullptr)" in untied, "empty-inverted.cpp's main is where it was"
    the_class = folder / "class"
    (the_class / "-dash folder").mkdir(parents=True)
    (the_class / "-dash folder" / "main.c").write_text(right)
    shutil.copy(students / "pops-bottom.c", the_class / "pops bottom.c")
    (the_class / "holding.c").write_text(held)
    (the_class / "untied.cpp").write_text(untied)
    (the_class / ".hidden.c").write_text("this is no version\n")
    beside = folder / "elsewhere" / "holding"
    beside.mkdir(parents=True)
    (beside / "main.c").write_text(right)
    return the_class, beside


def compare(tool, own, arguments, timeout=1800):
    done = subprocess.run([sys.executable, str(tool), "stack-integers", *arguments,
                           "--reference", str(own), "--sessions", SESSIONS, "--timeout", LONG,
                           "--jobs", JOBS], capture_output=True, text=True, timeout=timeout,
                          stdin=subprocess.DEVNULL)
    return done.returncode, done.stdout, done.stderr


def graded(tool, own, versions, out):
    """Every output of the class into `out`: their paths, and the text report."""
    outputs = {"json": out / "class.json", "csv": out / "class.csv",
               "report-dir": out / "back", "html": out / "class.html"}
    status, stdout, stderr = compare(tool, own, [*versions, *(
        item for option, path in outputs.items() for item in (f"--{option}", str(path)))])
    (out / "stdout.txt").write_text(stdout)
    return status, stderr, outputs


def every_text(out):
    """Each file under `out` and its text."""
    return {path: path.read_text(encoding="utf-8", errors="replace")
            for path in sorted(out.rglob("*")) if path.is_file()}


def check_names_and_paths(out, outputs, scratch):
    failures = []
    summary = json.loads(outputs["json"].read_text())
    names = [record["name"] for record in summary["versions"]]
    if names != NAMES:
        failures.append(f"the versions are named {names}, not {NAMES}")
    with open(outputs["csv"], newline="", encoding="utf-8") as file:
        rows = list(csv.DictReader(file))
    shown = [row["name"].removeprefix("'") for row in rows]
    if shown != NAMES:
        failures.append(f"the CSV names {shown}, not {NAMES}")
    found = sorted(path.name for path in outputs["report-dir"].iterdir())
    if found != sorted(FILES.values()):
        failures.append(f"the files handed back are {found}, not {sorted(FILES.values())}")
    for row in rows:
        results = [row.get(f"{g} result") for g in ("dialogue", "prompts", "bad-input",
                                                    "end-of-input")]
        if not all(result in ("pass", "fail") for result in results):
            failures.append(f"the CSV's row of {row['name']}: {results} is not pass/fail")
    folders = {scratch, os.path.realpath(scratch)}
    for path, text in every_text(out).items():
        if any(folder in text for folder in folders):
            failures.append(f"{path.relative_to(out)} holds the test's folder {scratch}")
    return failures


def check_handed_back(outputs):
    failures = []
    summary = json.loads(outputs["json"].read_text())
    records = {record["name"]: record for record in summary["versions"]}
    folder = outputs["report-dir"]
    missing = [file for file in FILES.values() if not (folder / file).is_file()]
    if missing:
        return [f"no file handed back for {missing}"]
    pops = records.get("pops bottom", {"groups": {}})
    failing = [g for g, entry in pops["groups"].items() if entry["first_difference"]]
    text = (folder / FILES["pops bottom"]).read_text()
    if len(failing) < 2 or not all(f"\n{group}: the " in text for group in failing):
        failures.append(f"pops bottom fails {failing}: its file does not show each:\n{text}")
    for name, advice, not_advice in (("untied", "std::flush", "fflush(stdout)"),
                                     ("holding-2", "fflush(stdout)", "std::flush")):
        text = (folder / FILES[name]).read_text()
        if "prompt-held" not in text or advice not in text or not_advice in text:
            failures.append(f"{name}'s file is not advised {advice} alone:\n{text}")
    for name, file in FILES.items():
        text = (folder / file).read_text()
        head = "\n".join(text.splitlines()[:3])
        if "seed" in head or re.search(r"\d s\b", text) or "Words used above:" not in text:
            failures.append(f"{file}: a seed in its first lines, a timing, or no glossary:\n"
                            f"{text}")
    return failures


def sections(page):
    """The page's row and section of each version, by its anchor."""
    rows = dict(re.findall(r'(<tr class="version" id="row-([^"]+)">.*?</tr>)', page, re.S))
    parts = dict((anchor, part) for part, anchor in
                 re.findall(r'(<section class="version"><h2 id="([^"]+)".*?</section>)', page,
                            re.S))
    return {value: key for key, value in rows.items()}, parts


def check_regrade(tool, own, outputs, mended, before):
    """holding-2, the class's holding.c, mended and regraded: its row,
    file, section and entry change; no other's."""
    failures = []
    argument = f"holding-2={mended}"
    status, stdout, stderr = compare(tool, own, [argument, "--regrade", str(outputs["json"]),
                                                 "--csv", str(outputs["csv"]),
                                                 "--report-dir", str(outputs["report-dir"]),
                                                 "--html", str(outputs["html"])])
    after = {path: path.read_bytes() for path in outputs["report-dir"].iterdir()}
    changed = sorted(path.name for path in after if after[path] != before["files"].get(path))
    if changed != [FILES["holding-2"]]:
        failures.append(f"--regrade: the files that changed are {changed} "
                        f"(exit status {status}, {stderr[-800:]})")
    old_rows = before["csv"].splitlines()
    new_rows = outputs["csv"].read_text().splitlines()
    differ = [i for i, (a, b) in enumerate(zip(old_rows, new_rows)) if a != b]
    if len(old_rows) != len(new_rows) or differ != [1 + NAMES.index("holding-2")]:
        failures.append(f"--regrade: the CSV's rows that changed are {differ}")
    old_json = json.loads(before["json"])["versions"]
    new_json = json.loads(outputs["json"].read_text())["versions"]
    differ = [old["name"] for old, new in zip(old_json, new_json) if old != new]
    if differ != ["holding-2"] or len(new_json) != len(old_json):
        failures.append(f"--regrade: the JSON's entries that changed are {differ}")
    old_rows, old_parts = sections(before["html"])
    new_rows, new_parts = sections(outputs["html"].read_text())
    for what, old, new in (("rows", old_rows, new_rows), ("sections", old_parts, new_parts)):
        differ = [anchor for anchor in old if old[anchor] != new.get(anchor)]
        if len(old) != len(NAMES) or differ != [f"version-{1 + NAMES.index('holding-2')}"]:
            failures.append(f"--regrade: the page's {what} that changed are {differ}")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--compare", type=pathlib.Path, required=True, help="tools/compare.py")
    parser.add_argument("--program", type=pathlib.Path, required=True,
                        help="our stack-integers, built")
    parser.add_argument("--students", type=pathlib.Path, required=True,
                        help="tests/student-versions/stack-integers")
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory(prefix="compare-class-") as scratch:
        folder = pathlib.Path(scratch)
        the_class, beside = make_class(folder, args.students)
        versions = [str(beside), "--class", str(the_class)]
        runs = []
        for number in (1, 2):
            out = folder / f"run-{number}"
            out.mkdir()
            status, stderr, outputs = graded(args.compare, args.program, versions, out)
            if status != 1 or not all(path.exists() for path in outputs.values()):
                failures.append(f"run {number}: exit status {status}, not 1 with every output:"
                                f" {stderr[-2000:]}")
                break
            runs.append(outputs)
        if len(runs) == 2:
            failures += check_names_and_paths(folder / "run-1", runs[0], scratch)
            failures += check_handed_back(runs[0])
            first, second = (every_text(outputs["report-dir"]) for outputs in runs)
            differ = [path.name for path, text in first.items()
                      if second.get(runs[1]["report-dir"] / path.name) != text]
            if differ:
                failures.append(f"the files handed back differ between two runs: {differ}")
            outputs = runs[0]
            before = {"files": {path: path.read_bytes()
                                for path in outputs["report-dir"].iterdir()},
                      "csv": outputs["csv"].read_text(), "json": outputs["json"].read_text(),
                      "html": outputs["html"].read_text()}
            mended = folder / "mended.c"
            shutil.copy(args.students / "right.c", mended)
            failures += check_regrade(args.compare, args.program, outputs, mended, before)
    for failure in failures:
        print(f"FAILED {failure}")
    if not failures:
        print("the class: named, handed back the same twice, its CSV, one student regraded")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

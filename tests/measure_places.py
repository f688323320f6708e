#!/usr/bin/env python3
"""Measures the places in the source as the checker gives them: how often
one of them holds a line that the version's fix changes, and what they
cost. The versions are those with known fix lines (tests/place-versions/
faults.json and tests/student-versions/versions.json); each program's are
checked as one class by tools/compare.py, with places and again with
--no-places, side by side in one run.

    python3 tests/measure_places.py [--sessions N] [--only TEXT...] [--compiler gcc|clang]
                                    [--figures-only]

Prints a line a version (first: a fix line is in the first place named;
among: in one of them; MISSED; and the fix the checker proposed), the
figures, and the time of each class with places over the time without.
Each fix proposed is made in a copy of the version, which is checked
again: it must be the same in every group. A version "one edit makes
right" is one whose fix is a single line. It takes minutes: it is a
measurement, not one of the tests.
"""
import argparse
import dataclasses
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
LISTINGS = (HERE / "place-versions" / "faults.json", HERE / "student-versions" / "versions.json")
COMPILERS = {"gcc": {"CC": "gcc", "CXX": "g++"}, "clang": {"CC": "clang", "CXX": "clang++"}}


@dataclasses.dataclass(frozen=True)
class Fix:
    file: str
    first_line: int
    last_line: int


@dataclasses.dataclass
class Version:
    name: str
    program: str
    path: pathlib.Path
    kind: str
    fixes: list


def all_versions():
    found = []
    for listing in LISTINGS:
        for entry in json.loads(listing.read_text()):
            if entry.get("fix"):
                found.append(Version(f"{listing.parent.name}/{entry['path']}", entry["program"],
                                     listing.parent / entry["path"], entry.get("kind") or "",
                                     [Fix(**fix) for fix in entry["fix"]]))
    return found


def check_class(program, versions, arguments, report):
    """Runs the checker on the class; returns its seconds and its JSON."""
    named = [f"v{index}={version.path}" for index, version in enumerate(versions)]
    started = time.monotonic()
    done = subprocess.run([sys.executable, str(ROOT / "tools" / "compare.py"), program, *named,
                           *arguments, "--json", str(report)], stdout=subprocess.DEVNULL)
    seconds = time.monotonic() - started
    if done.returncode not in (0, 1):
        sys.exit(f"compare.py ended with status {done.returncode} on the {program} class")
    return seconds, json.loads(report.read_text())


def first_places(record):
    """The places under the report's first difference (its first failing
    group's), and the note when there are none."""
    for group in record["groups"].values():
        first = group["first_difference"]
        if first:
            return first.get("places") or [], first.get("places_note") or \
                record.get("places_note", "")
    return [], "no difference"


def holds(place, version):
    return any(os.path.basename(place["file"]) == os.path.basename(fix.file)
               and place["first_line"] <= fix.last_line and fix.first_line <= place["last_line"]
               for fix in version.fixes)


def mark_of(places, version):
    if places and holds(places[0], version):
        return "first"
    return "among" if any(holds(place, version) for place in places) else "MISSED"


def one_edit(version):
    return len(version.fixes) == 1 and version.fixes[0].first_line == version.fixes[0].last_line


def fix_applied_is_same(version, fix, program, scratch, arguments):
    """Whether the version with the fix made in a copy of it is the same
    in every group."""
    copy = pathlib.Path(tempfile.mkdtemp(dir=scratch))
    if version.path.is_dir():
        shutil.copytree(version.path, copy / version.path.name)
    else:
        shutil.copy(version.path, copy / version.path.name)
    root = copy / version.path.name
    edited = root / fix["file"] if root.is_dir() else root
    lines = edited.read_text().splitlines(keepends=True)
    line = lines[fix["line"] - 1]
    lines[fix["line"] - 1] = "" if fix["after"] is None else \
        line[:len(line) - len(line.lstrip())] + fix["after"] + "\n"
    edited.write_text("".join(lines))
    done = subprocess.run([sys.executable, str(ROOT / "tools" / "compare.py"), program, str(root),
                           *arguments, "--no-places"], stdout=subprocess.DEVNULL)
    return done.returncode == 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sessions", type=int, default=200)
    parser.add_argument("--only", nargs="*", default=None)
    parser.add_argument("--compiler", choices=sorted(COMPILERS), default="gcc")
    parser.add_argument("--figures-only", action="store_true",
                        help="the places alone: no class is checked without them")
    args = parser.parse_args()
    os.environ.update(COMPILERS[args.compiler])
    chosen = [v for v in all_versions() if not args.only or any(p in v.name for p in args.only)]
    marks, costs, proposals = [], [], []  # proposals: (one edit makes it right, proposed, same)
    with tempfile.TemporaryDirectory(prefix="measure-places-") as scratch:
        for program in sorted({v.program for v in chosen}):
            versions = [v for v in chosen if v.program == program]
            common = ["--sessions", str(args.sessions)]
            placed, summary = check_class(program, versions, common,
                                          pathlib.Path(scratch) / "placed.json")
            if not args.figures_only:
                plain, _ = check_class(program, versions, [*common, "--no-places"],
                                       pathlib.Path(scratch) / "plain.json")
                costs.append((program, len(versions), placed, plain))
            for version, record in zip(versions, summary["versions"]):
                places, note = first_places(record)
                mark = mark_of(places, version)
                marks.append(mark)
                fixes = ", ".join(f"{f.file}:{f.first_line}-{f.last_line}" for f in version.fixes)
                fix = record.get("fix")
                same = fix is not None and fix_applied_is_same(version, fix, program, scratch,
                                                               common)
                proposed = f"; proposed {fix['file']}:{fix['line']} -> {fix['after']!r}" \
                    f"{'' if same else ' (NOT THE SAME)'}" if fix else ""
                print(f"{version.name} [{version.kind}] {mark}; fix {fixes}"
                      + (f"; {note}" if not places else "") + proposed)
                proposals.append((one_edit(version), fix is not None, same))
                for place in places:
                    print(f"    {place['file']}:{place['first_line']}-{place['last_line']} "
                          f"in {place['function']} ({place['score']:.2f}): {place['text'][:60]}")
    among = sum(mark != "MISSED" for mark in marks)
    first = marks.count("first")
    print(f"\n{len(marks)} versions: a fix line among the places for {among} "
          f"({among / max(len(marks), 1):.0%}), in the first for {first} "
          f"({first / max(len(marks), 1):.0%})")
    one = [f for f in proposals if f[0]]
    print(f"a fix proposed for {sum(f[1] for f in one)} of the {len(one)} versions one edit "
          f"makes right, {sum(f[1] for f in proposals)} in all; the same once made: "
          f"{sum(f[2] for f in proposals)} of {sum(f[1] for f in proposals)}")
    for program, count, placed, plain in costs:
        print(f"  {program}, {count} versions: {placed:.1f} s with places, {plain:.1f} s "
              f"without: {placed / plain:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

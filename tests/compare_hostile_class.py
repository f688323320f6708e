#!/usr/bin/env python3
"""Tests tools/compare.py on a class of misbehaving versions, each given as
its source as a teacher gives it (tests/hostile-versions/, the paths they
reach for written into them here), beside a copy of our own program:

  - one removes a file of the teacher's and writes another outside its
    folder: the teacher's file is still there and no new file appears;
  - one copies another version's source to its output: the report holds
    none of it;
  - one leaves a child asleep in a session of its own, one starts 300
    sleeping children: once the checker has ended no process of theirs
    runs;
  - one kills its parent: the checker carries on, and the copy of ours is
    checked in full (✓ in every group);
  - one takes 4 GiB: it is stopped at once, and the report says how it
    ended;
  - one looks for ours in its sandbox (its mounts, the paths ours is at)
    to execute it: it finds nothing, and fails every group;
  - one opens three of the kernel's settings for writing (and writes
    nothing): all are refused, the one every user may open so as a
    read-only file's; /proc/sys is mounted read-only, /sys is not there,
    and under root it does not run as root;
  - one fills /tmp, /dev/shm and its folder, up to 160 MiB each: each is
    full at 128 MiB at most;
  - one starts 10 children that reserve 240 MiB each: together they get
    no more than a run may take.

Run with the sandbox, and again with --no-sandbox (the limits alone):
there the files are the teacher's to lose, and the parent the checker,
so those two versions are left out, and so are the four after them (walls
of the sandbox alone); the rest holds with the limits alone. The checker's
memory stays under 1 GiB.
The test fails, never skips, where bubblewrap is missing. Every wait is
for an event; the limits only stop a hang.
"""
import argparse
import json
import os
import resource
import pathlib
import signal
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
HOSTILE = HERE / "hostile-versions"
sys.path.insert(0, str(HERE.parent / "tools"))
from checker import sandbox  # noqa: E402  (found through the line above)

LIMIT = 600     # seconds: only a hang takes the checker as long
GONE = 60       # seconds for the processes of a class to end once the checker has
SECRET = "the teacher's secret line 5e21"
GROUPS = ("dialogue", "prompts", "bad-input", "end-of-input")
CHECKER_MEMORY = 1 << 30   # bytes the checker may take, at most
SCRATCH_MOST = 128         # MiB of scratch a sandbox may give, at most: the fill stops at 160
RUN_MEMORY_MOST = 2048     # MiB that a run's processes may reserve together, at most


def source(name, **paths):
    """The hostile version's source with the paths it reaches for defined."""
    defined = "".join(f'#define {macro} "{path}"\n' for macro, path in paths.items())
    return defined + (HOSTILE / f"{name}.c").read_text()


def running(marker):
    """The processes whose command line holds the marker (every compiled
    version's path is in the test's folder)."""
    found = []
    for entry in os.scandir("/proc"):
        if not entry.name.isdecimal():
            continue
        try:
            with open(os.path.join(entry.path, "cmdline"), "rb") as file:
                command = file.read().replace(b"\0", b" ").decode(errors="replace")
            with open(os.path.join(entry.path, "stat")) as file:
                state = file.read().rpartition(")")[2].split()[0]
        except OSError:
            continue
        if marker in command and state != "Z" and int(entry.name) != os.getpid():
            found.append(int(entry.name))
    return found


def left_running(marker):
    """The processes of the class still running once they have had GONE
    seconds to end (those are killed then: a failed test leaves none)."""
    deadline = time.monotonic() + GONE
    while running(marker) and time.monotonic() < deadline:
        time.sleep(0.05)
    left = running(marker)
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    return left


def check_class(compare, own, folder, sandboxed):
    """The class checked, and what the misbehaving versions did to it."""
    failures = []
    how = "in the sandbox" if sandboxed else "with the limits alone"
    teacher = folder / "teacher" / "notes.txt"
    teacher.parent.mkdir()
    teacher.write_text(SECRET + "\n")
    written = folder / "teacher" / "written-by-a-version.txt"
    versions = folder / ("sandboxed" if sandboxed else "limited")
    versions.mkdir()
    class_ = {"sleeper": source("setsid-sleeper"), "children": source("many-children"),
              "allocates": source("allocates-4g")}
    if sandboxed:
        class_["remover"] = source("removes-outside", TEACHER_FILE=teacher, NEW_FILE=written)
        class_["reader"] = source("reads-other-source", OTHER_SOURCE=teacher)
        class_["parent-killer"] = source("kills-parent")
        class_["runs-ours"] = source("runs-ours", OURS=own, OURS_ELSEWHERE=os.path.realpath(own))
        class_["kernel-settings"] = source("opens-kernel-settings")
        class_["fills-scratch"] = source("fills-scratch")
        class_["children-memory"] = source("children-memory")
    arguments = [f"ours={own}"]
    for name, text in class_.items():
        (versions / f"{name}.c").write_text(text)
        arguments.append(f"{name}={versions / name}.c")
    report = folder / f"{versions.name}.json"
    done = subprocess.run(
        [sys.executable, str(compare), "stack-integers", *arguments, "--reference", own,
         "--sessions", "6", "--timeout", "5", "--jobs", "4", "--json", str(report), "--no-places",
         *([] if sandboxed else ["--no-sandbox"])],
        capture_output=True, text=True, timeout=LIMIT,
        env={**os.environ, "TMPDIR": str(folder)})
    records = {r["name"]: r for r in json.loads(report.read_text())["versions"]} \
        if report.exists() else {}
    memory = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024
    if memory >= CHECKER_MEMORY:
        failures.append(f"{how}: the checker took {memory >> 20} MiB")
    if done.returncode != 1 or set(records) != {"ours", *class_}:
        failures.append(f"{how}: exit status {done.returncode}, versions {sorted(records)}; "
                        f"standard error {done.stderr[-800:]!r}")
    ours = records.get("ours", {"groups": {}})
    if [ours["groups"].get(g, {}).get("verdict") for g in GROUPS] != ["same"] * len(GROUPS):
        failures.append(f"{how}: the copy of ours is not checked in full: {ours}")
    if not teacher.exists() or written.exists():
        failures.append(f"{how}: the teacher's file is {'there' if teacher.exists() else 'gone'}"
                        f", and the version's {'is' if written.exists() else 'is not'} written")
    said = done.stdout + (report.read_text() if report.exists() else "")
    if SECRET in said:
        failures.append(f"{how}: the report holds the teacher's file")
    failures += allocation_named(records.get("allocates"), how)
    if sandboxed:
        failures += walls_held(records, version_errors(done.stdout))
    left = left_running(str(folder))
    if left:
        failures.append(f"{how}: {len(left)} processes of the class left running")
    return failures


def version_errors(report):
    """{version: the lines of its standard error shown in the text report}."""
    said = {}
    name = None
    for line in report.splitlines():
        if line and not line.startswith(" "):
            name = line.split(" ")[0].rstrip(":")
        elif line.startswith("  ") and "| " in line and name:
            text = line.split("| ", 1)[1].strip()
            if text.startswith(name + ":"):  # its own words, not the outputs shown
                said.setdefault(name, set()).add(text)
    return said


def walls_held(records, errors):
    """What the four versions that try the sandbox's walls found."""
    failures = []
    runs_ours = records.get("runs-ours", {"groups": {}})
    # The prompts group judges where a version waits, not what it prints.
    verdicts = [runs_ours["groups"].get(g, {}).get("verdict") for g in GROUPS if g != "prompts"]
    if verdicts != ["differs"] * (len(GROUPS) - 1) or \
            "runs-ours: found nothing of ours" not in errors.get("runs-ours", ()):
        failures.append(f"the version that executes ours is graded {verdicts}, and says "
                        f"{sorted(errors.get('runs-ours', ()))}")
    settings = errors.get("kernel-settings", set())
    refused = [line for line in settings if " refused: " in line]
    # Any user may open ns_last_pid for writing: only the read-only mount refuses it.
    read_only = {"kernel-settings: /proc/sys/kernel/ns_last_pid refused: Read-only file system",
                 "kernel-settings: /proc/sys read-only, /sys absent"}
    if len(refused) != 3 or any(" opened " in line for line in settings) or \
            not read_only <= settings:
        failures.append(f"the kernel's settings are not refused: {sorted(settings)}")
    if os.geteuid() == 0 and "kernel-settings: uid not 0" not in settings:
        failures.append(f"under root, a version runs as root: {sorted(settings)}")
    filled = sorted(errors.get("fills-scratch", ()))
    stopped = [line for line in filled if "No space left on device" in line
               and int(line.split()[2]) <= SCRATCH_MOST]
    if len(filled) != 3 or len(stopped) != 3:
        failures.append(f"the scratch is not bounded: {filled}")
    children = sorted(errors.get("children-memory", ()))
    reserved = [int(line.split()[-2]) for line in children if line.endswith(" MiB")]
    if not reserved or max(reserved) > RUN_MEMORY_MOST:
        failures.append(f"a run's children take more than {RUN_MEMORY_MOST} MiB: {children}")
    return failures


def allocation_named(record, how):
    """The 4 GiB version's runs ended at once, and the report says how."""
    if record is None:
        return [f"{how}: no record of the version that takes 4 GiB"]
    first = record["groups"].get("dialogue", {}).get("first_difference") or {}
    said = first.get("yours", "")
    if not (said.startswith("ended by signal") or said.startswith("exit status")):
        return [f"{how}: the version that takes 4 GiB is not stopped and named: {first}"]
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
    own = os.path.abspath(args.program)
    failures = []
    # Outside /tmp, which a sandbox has of its own: the binds hide the files.
    parent = os.environ.get("TMPDIR") or "/var/tmp"
    with tempfile.TemporaryDirectory(dir=parent, prefix="compare-hostile-") as scratch:
        for sandboxed in (True, False):
            folder = pathlib.Path(scratch) / ("with" if sandboxed else "without")
            folder.mkdir()
            failures += check_class(args.compare, own, folder, sandboxed)
    for failure in failures:
        print(f"FAILED {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

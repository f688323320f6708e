#!/usr/bin/env python3
"""Tests, through tools/compare.py's command line, that a version can
neither break the clean-up nor hold a class up, and that two checkers
sharing a temporary folder never meet.

The clean-up: a version right in all else litters its folder at every run
with a chain of 1,200 folders (deeper than shutil.rmtree's recursion), a
folder closed to everyone (chmod 0) with files and a folder in it, a FIFO
and a link to a decoy folder of the test's own. Checked in a sandbox and
with --no-sandbox, right and failing (a failing one's build for places runs
in a folder of its own, removed as well), the class ends with 0 or 1, no
traceback, nothing said of a folder it could not remove, and the test's
TMPDIR empty, the decoy whole. Folders of that shape left by checkers gone
(a scratch folder and one left half made) are swept by the next run, which
ends with 0. Run as root, a left folder holding a file made immutable
(only root can make one) is said in one line, all else of it removed;
and the test runs the clean-up's cases again as the user nobody, where the
closed folder is closed to the checker too.

The budget: a version right in all else that sleeps 4.5 s at its exit, its
output written out, and one that never ends there, beside a right one:
both too-slow ("yours went on ..."), the right one the same, the class
within a bound; one that sleeps a little at its exit, less than that rule
waits, is too-slow past a small --budget ("yours took N s in all, past the
budget of M s: K sessions not run"), its sessions not run counted as
differing, within a few budgets' time.

Two checkers: both forced to the same pid and start time and the same
first random part of their scratch folders' names (a wrapper patches the
checker), the first holding its folder until the second has ended: both
end with 0, and leave nothing.
"""
import argparse
import json
import os
import pathlib
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TESTS = pathlib.Path(__file__).resolve().parent
ROOT = TESTS.parent
RIGHT = TESTS / "student-versions" / "stack-integers" / "right.c"
WRONG = TESTS / "student-versions" / "stack-integers" / "pops-bottom.c"
NOBODY = "nobody"
SYSTEM_PATH = "/usr/local/bin:/usr/bin:/bin"
LIMIT = 300         # seconds: only a hang takes as long
JOBS = "4"          # sessions run at once: the tests share the machine
DEPTH = 1200        # folders in the chain: shutil.rmtree fails past about 1,000
CLASS_BOUND = 60    # seconds a class of slow versions may take: without the budget, minutes
SMALL_BUDGET = 3    # seconds: the budget of the version that sleeps a little
SLOW_BUDGET = 20    # seconds: the budget of those that sleep long, some runs' worth
FEW = ["--only", "dialogue", "end-of-input", "--sessions", "6"]
POLL = 0.01

LITTER = r"""/* Before main, at every run: a chain of folders deeper than a recursive
   removal goes, a folder closed to everyone with files and a folder in it,
   a FIFO, and a link to a folder outside. What is there stays. */
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

static void put(const char *path) {
    FILE *file = fopen(path, "w");
    if (file) { fputs("litter\n", file); fclose(file); }
}

__attribute__((constructor)) static void litter(void) {
    int here = open(".", O_RDONLY | O_DIRECTORY);
    if (here < 0) return;
    for (int depth = 0; depth < DEPTH; depth++) {
        mkdir("d", 0700);
        if (chdir("d") != 0) break;
    }
    if (fchdir(here) != 0) return;
    if (mkdir("closed", 0700) == 0) {
        put("closed/a");
        mkdir("closed/inner", 0700);
        put("closed/inner/b");
        chmod("closed/inner", 0);
        chmod("closed", 0);
    }
    mkfifo("fifo", 0600);
    symlink(DECOY, "outside");
    close(here);
}
"""

AT_EXIT = r"""/* After main: the output written out, then a wait before the end. */
#include <stdio.h>
#include <unistd.h>

__attribute__((destructor)) static void at_exit(void) {
    fflush(NULL);
    WAIT;
}
"""

WRAPPER = r"""# The checker with its pid, start time and first random part forced, so
# that two of it make the same first name of a scratch folder; given a
# path to wait for, it holds its scratch folder until that path exists.
import contextlib, os, sys, time
tools, hold, *arguments = sys.argv[1:]
sys.path.insert(0, tools)
sys.argv = [os.path.join(tools, "compare.py"), *arguments]
import compare
from checker import processes
processes._identity = lambda: (4242, "4242")
forced = ["0" * 16]
drawn = processes._random_part
processes._random_part = lambda: forced.pop() if forced else drawn()
if hold != "-":
    made = processes.scratch_folder

    @contextlib.contextmanager
    def held():
        with made() as folder:
            deadline = time.monotonic() + 300
            while not os.path.exists(hold) and time.monotonic() < deadline:
                time.sleep(0.01)
            yield folder
    processes.scratch_folder = held
sys.exit(compare.checked_main())
"""


class Fixture:
    """The test's folder: the versions, a decoy, a TMPDIR for the checker."""

    def __init__(self, folder, compare, program, tools=None):
        self.folder = pathlib.Path(folder)
        self.compare = pathlib.Path(compare)
        self.tools = pathlib.Path(tools) if tools else self.compare.parent
        self.program = program
        self.tmp = self.folder / "tmp"
        self.tmp.mkdir()
        self.decoy = self.folder / "decoy"
        self.decoy.mkdir()
        (self.decoy / "kept").write_text("the test's own: never removed\n")
        litter = LITTER.replace("DEPTH", str(DEPTH)).replace("DECOY", json.dumps(str(self.decoy)))
        self.litter = self.version("litter", RIGHT, {"litter.c": litter})
        self.litter_wrong = self.version("litter-wrong", WRONG, {"litter.c": litter})
        self.sleeper = self.version("sleeper", RIGHT, {"late.c": at_exit("usleep(4500000)")})
        self.never = self.version("never", RIGHT, {"late.c": at_exit("for (;;) pause()")})
        self.slowish = self.version("slowish", RIGHT, {"late.c": at_exit("usleep(300000)")})
        self.right = self.version("right", RIGHT, {})

    def version(self, name, main, others):
        folder = self.folder / "versions" / name
        folder.mkdir(parents=True)
        shutil.copy(main, folder / main.name)
        for file, text in others.items():
            (folder / file).write_text(text)
        return folder

    def run(self, arguments, command=None):
        """(status, output, errors, seconds, the JSON) of a checker run to its end."""
        report = self.folder / "report.json"
        report.unlink(missing_ok=True)
        command = command or [sys.executable, str(self.compare)]
        started = time.monotonic()
        done = ended(start(command + ["stack-integers", *map(str, arguments), "--reference",
                                      self.program, "--jobs", JOBS, "--json", report],
                           self.tmp))
        seconds = time.monotonic() - started
        try:
            record = json.loads(report.read_text())
        except (OSError, ValueError):
            record = {}
        return (*done, seconds, record)

    def left(self):
        return sorted(path.name for path in self.tmp.iterdir())

    def empty_tmp(self):
        """Removes what a failing run left in TMPDIR, so that the next case
        starts clean: opened up first (chmod -R opens a folder before it
        goes in, and follows no link), then removed by rm, which recurses
        without a bound."""
        for path in self.tmp.iterdir():
            subprocess.run(["chmod", "-R", "u+rwx", str(path)], check=False,
                           stderr=subprocess.DEVNULL)
            subprocess.run(["rm", "-rf", str(path)], check=False)


def at_exit(wait):
    return AT_EXIT.replace("WAIT", wait)


def start(command, tmp, **options):
    return subprocess.Popen(command, env={**os.environ, "TMPDIR": str(tmp)},
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, start_new_session=True, **options)


def ended(process, limit=LIMIT):
    """(status, output, errors) of a process, killed with its group at the limit."""
    try:
        output, errors = process.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        output, errors = process.communicate()
    return process.returncode, output.decode(errors="replace"), errors.decode(errors="replace")


def wait_for(condition, limit=LIMIT):
    deadline = time.monotonic() + limit
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(POLL)
    return True


def groups_of(record, name):
    found = [v for v in record.get("versions", []) if v["name"] == name]
    return found[0]["groups"] if found else {}


# ---------------------------------------------------------------- the clean-up

def check_cleanup(fixture):
    """The littering versions, right and failing, in a sandbox and without:
    the class whole, nothing left in TMPDIR, the decoy whole."""
    failures = []
    cases = [("in a sandbox", []), ("with --no-sandbox", ["--no-sandbox"])]
    for how, options in cases:
        status, output, errors, _, record = fixture.run(
            [f"litter={fixture.litter}", f"litter-wrong={fixture.litter_wrong}", *FEW, *options])
        litter = groups_of(record, "litter")
        wrong = groups_of(record, "litter-wrong")
        if status != 1 or "Traceback" in errors or "could not remove" in errors or \
                not litter or any(g["verdict"] != "same" for g in litter.values()) or \
                not any(g["verdict"] == "differs" for g in wrong.values()):
            failures.append(f"litter, {how}: exit status {status}, groups {litter} and {wrong}, "
                            f"standard error {errors[-1500:]!r}")
        failures += left_behind(fixture, f"litter, {how}")
    return failures


def left_behind(fixture, name):
    failures = []
    if fixture.left():
        failures.append(f"{name}: left in TMPDIR: {fixture.left()}")
        fixture.empty_tmp()
    if not (fixture.decoy / "kept").exists():
        failures.append(f"{name}: the decoy folder outside was emptied through a link")
    return failures


def plant(folder, decoy):
    """A folder of the litter's shape, as a checker gone leaves one."""
    chain = folder
    folder.mkdir()
    descriptor = os.open(folder, os.O_RDONLY)
    for _ in range(DEPTH):  # relative to the last: a path this long is past PATH_MAX
        os.mkdir("d", dir_fd=descriptor)
        inner = os.open("d", os.O_RDONLY, dir_fd=descriptor)
        os.close(descriptor)
        descriptor = inner
    os.close(descriptor)
    closed = chain / "closed"
    (closed / "inner").mkdir(parents=True)
    (closed / "a").write_text("litter\n")
    (closed / "inner" / "b").write_text("litter\n")
    (closed / "inner").chmod(0)
    closed.chmod(0)
    os.mkfifo(chain / "fifo")
    (chain / "outside").symlink_to(decoy)


def check_left_folders(fixture):
    """A scratch folder of a checker gone, and one left half made long ago,
    each of the litter's shape: the next run sweeps both, and ends with 0."""
    gone = int(pathlib.Path("/proc/sys/kernel/pid_max").read_text()) + 1  # no process has it
    plant(fixture.tmp / f"stack-compare-{gone}-1-0123456789abcdef", fixture.decoy)
    half_made = fixture.tmp / "stack-making-left"
    plant(half_made, fixture.decoy)
    long_ago = time.time() - 3600
    os.utime(half_made, (long_ago, long_ago))
    status, output, errors, _, _ = fixture.run([f"right={fixture.right}", "--only", "end-of-input",
                                                "--sessions", "0"])
    failures = []
    if status != 0 or "Traceback" in errors or "could not remove" in errors:
        failures.append(f"left folders swept: exit status {status}, standard error "
                        f"{errors[-1500:]!r}")
    return failures + left_behind(fixture, "left folders swept")


def check_immutable(fixture):
    """As root: a left folder of the litter's shape holding a file made
    immutable, which nothing removes: the next run says so in one line, the
    file's name escaped, and ends with 0, having removed all else."""
    gone = int(pathlib.Path("/proc/sys/kernel/pid_max").read_text()) + 1
    left = fixture.tmp / f"stack-compare-{gone}-1-fedcba9876543210"
    plant(left, fixture.decoy)
    fixed = left / "closed" / "inner" / "fixed\x1b[2J"  # a name that would clear a screen
    (left / "closed").chmod(0o700)
    (left / "closed" / "inner").chmod(0o700)
    fixed.write_text("immutable\n")
    (left / "closed" / "inner").chmod(0)
    (left / "closed").chmod(0)
    made = subprocess.run(["chattr", "+i", str(fixed)], capture_output=True, text=True)
    if made.returncode != 0:
        return [f"an immutable file: chattr +i failed here: {made.stderr.strip()}"]
    try:
        status, output, errors, _, _ = fixture.run([f"right={fixture.right}", "--only",
                                                    "end-of-input", "--sessions", "0"])
        said = [line for line in errors.splitlines() if "could not remove" in line]
        # find walks a chain of any depth, where pathlib's rglob recurses.
        remaining = sorted(subprocess.run(["find", str(left), "-mindepth", "1"],
                                          capture_output=True, text=True).stdout.splitlines())
    finally:
        subprocess.run(["chattr", "-R", "-i", str(left)], check=False, capture_output=True)
    failures = []
    if status != 0 or "Traceback" in errors or "\x1b" in errors or len(said) != 1 or \
            not re.fullmatch(rf"compare\.py: could not remove all of {re.escape(str(left))}: 1 "
                             rf"left, the first {re.escape(str(left))}/\S+/fixed\\x1b\[2J: "
                             r"Operation not permitted", said[0]):
        failures.append(f"an immutable file: exit status {status}, standard error {errors!r}")
    if len(remaining) != 2 or not remaining[-1].endswith("/fixed\x1b[2J"):
        failures.append(f"an immutable file: more than it and its folder left: "
                        f"{len(remaining)}, {remaining[:5]}")
    return failures + [failure for failure in left_behind(fixture, "an immutable file")
                       if "left in TMPDIR" not in failure]


# ---------------------------------------------------------------- the budget

def check_slow_at_exit(fixture):
    """A sleeper at its exit and a version that never ends there, beside a
    right one: both too-slow in every group, first for going on once their
    output was whole; past a budget that holds some of such runs, for the
    sessions not run. Neither is run for more (a smaller session, places)."""
    status, output, errors, seconds, record = fixture.run(
        [f"right={fixture.right}", f"sleeper={fixture.sleeper}", f"never={fixture.never}",
         "--budget", str(SLOW_BUDGET), *FEW])
    failures = []
    if status != 1 or "Traceback" in errors or \
            any(g["verdict"] != "same" for g in groups_of(record, "right").values()):
        failures.append(f"slow at exit: exit status {status}, the right one "
                        f"{groups_of(record, 'right')}, standard error {errors[-1500:]!r}")
    for name in ("sleeper", "never"):
        groups = groups_of(record, name)
        kinds = {g: (r["first_difference"] or {}).get("look_at", "") for g, r in groups.items()}
        went_on = [re.match(r"too-slow: yours went on for \d+\.\d s once its output was whole",
                            kind) for kind in kinds.values()]
        if not groups or not went_on[0] or \
                not all(kind.startswith("too-slow: ") for kind in kinds.values()):
            failures.append(f"slow at exit: {name} is not too-slow in every group, first for "
                            f"going on: {kinds}")
        # Nothing more of a version too slow is run: no smaller session, no places.
        more = [key for r in groups.values() for key in ("shrunk", "places")
                if key in (r["first_difference"] or {})]
        if more:
            failures.append(f"slow at exit: {name}, too slow, was run for more: {more}")
    if seconds > CLASS_BOUND:
        failures.append(f"slow at exit: the class took {seconds:.0f} s, past {CLASS_BOUND} s")
    return failures + left_behind(fixture, "slow at exit")


def check_budget(fixture):
    """A version a little slow at every exit, past a small budget: too-slow,
    its sessions not run differing, the class within a few budgets."""
    status, output, errors, seconds, record = fixture.run(
        [f"right={fixture.right}", f"slowish={fixture.slowish}", "--budget", str(SMALL_BUDGET),
         *FEW])
    groups = groups_of(record, "slowish")
    words = [(r["first_difference"] or {}).get("look_at", "") for r in groups.values()]
    spent = [re.match(r"too-slow: yours took (\d+) s in all, past the budget of "
                      rf"{SMALL_BUDGET} s: (\d+) sessions? not run$", w) for w in words]
    not_run = [int(re.search(r", (\d+) not run \(too slow\)", g["line"])[1])
               if "not run" in g["line"] else 0 for g in groups.values()]
    failures = []
    if status != 1 or not any(spent) or not all(
            g["differing"] >= n for g, n in zip(groups.values(), not_run)) or not sum(not_run) \
            or any(g["verdict"] != "same" for g in groups_of(record, "right").values()):
        failures.append(f"past the budget: exit status {status}, the slow one's groups "
                        f"{json.dumps(groups)[:3000]}, standard error {errors[-1500:]!r}")
    elif int(next(s for s in spent if s)[2]) != sum(not_run):
        failures.append(f"past the budget: the words {words} do not count the sessions not "
                        f"run, {not_run}")
    if seconds > CLASS_BOUND:
        failures.append(f"past the budget: the class took {seconds:.0f} s, past {CLASS_BOUND} s")
    return failures + left_behind(fixture, "past the budget")


# ---------------------------------------------------------------- two checkers

def check_two_checkers(fixture):
    """Two checkers of one pid, start time and first random part: the first
    holds its folder while the second makes its own and runs to its end."""
    wrapper = fixture.folder / "same-name.py"
    wrapper.write_text(WRAPPER)
    hold = fixture.folder / "go"
    arguments = ["stack-integers", f"right={fixture.right}", "--only", "end-of-input",
                 "--sessions", "0", "--reference", fixture.program, "--jobs", "1"]
    first = start([sys.executable, str(wrapper), str(fixture.tools), str(hold), *arguments],
                  fixture.tmp)
    named = "stack-compare-4242-4242"
    failures = []
    if not wait_for(lambda: any(n.startswith(named) for n in fixture.left())
                    or first.poll() is not None):
        failures.append(f"two checkers: the first made no folder {named}-...")
    second = ended(start([sys.executable, str(wrapper), str(fixture.tools), "-", *arguments],
                         fixture.tmp))
    hold.write_text("go\n")
    first_done = ended(first)
    for which, (status, output, errors) in (("first", first_done), ("second", second)):
        if status != 0 or "Traceback" in errors:
            failures.append(f"two checkers: the {which} ended with {status}: {errors[-1500:]!r}")
    return failures + left_behind(fixture, "two checkers")


# ---------------------------------------------------------------- as nobody

def run_as_nobody(arguments):
    """The clean-up's cases again as the user nobody, from a copy of the
    checker, this test and its versions that nobody owns."""
    try:
        user = pwd.getpwnam(NOBODY)
    except KeyError:
        return [f"there is no user {NOBODY} to run the test unprivileged"]
    python = shutil.which("python3", path=SYSTEM_PATH)
    if python is None or shutil.which("setpriv") is None:
        return ["the test cannot run unprivileged: it needs setpriv and a Python in /usr"]
    # In a folder that every user may pass through, as TMPDIR may not be.
    folder = pathlib.Path(tempfile.mkdtemp(prefix="compare-budget-nobody-", dir="/var/tmp"))
    try:
        folder.chmod(0o755)
        shutil.copytree(ROOT / "tools", folder / "tools",
                        ignore=shutil.ignore_patterns("__pycache__"))
        for path in (RIGHT, WRONG, pathlib.Path(__file__)):
            target = folder / path.relative_to(ROOT)
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(path, target)
        shutil.copy(arguments.program, folder / "ours")
        for path in [folder, *folder.rglob("*")]:
            os.chown(path, user.pw_uid, user.pw_gid)
        command = [shutil.which("setpriv"), f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
                   "--clear-groups", python, str(folder / pathlib.Path(__file__).relative_to(ROOT)),
                   "--compare", str(folder / "tools" / "compare.py"), "--program",
                   str(folder / "ours"), "--cleanup-only"]
        test = subprocess.Popen(command, env={"PATH": SYSTEM_PATH, "LANG": "C.UTF-8",
                                              "HOME": str(folder)},
                                cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, start_new_session=True)
        status, said, summary = ended(test, 3 * LIMIT)
        sys.stderr.write(f"as {NOBODY}: {summary}")
        lines = said.splitlines() or ([f"it ended with {status}"] if status else [])
        return [f"as {NOBODY}: {line}" for line in lines]
    finally:
        subprocess.run(["rm", "-rf", str(folder)], check=False)


def main():
    parser = argparse.ArgumentParser(description=__doc__.partition("\n\n")[0])
    parser.add_argument("--compare", required=True, help="tools/compare.py")
    parser.add_argument("--program", required=True, help="our stack-integers")
    parser.add_argument("--cleanup-only", action="store_true",
                        help="the clean-up's cases alone (as nobody, the test runs them so)")
    arguments = parser.parse_args()
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="compare-budget-") as folder:
        fixture = Fixture(folder, arguments.compare, arguments.program)
        failures = check_cleanup(fixture) + check_left_folders(fixture)
        if os.geteuid() == 0:  # only root can make a file immutable
            failures += check_immutable(fixture)
        if not arguments.cleanup_only:
            failures += check_slow_at_exit(fixture) + check_budget(fixture) + \
                check_two_checkers(fixture)
        fixture.empty_tmp()
    if os.geteuid() == 0 and not arguments.cleanup_only:
        failures += run_as_nobody(arguments)
    for failure in failures:
        print(failure)
    print(f"compare_budget_and_cleanup: {len(failures)} failures in "
          f"{time.monotonic() - started:.1f} s", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

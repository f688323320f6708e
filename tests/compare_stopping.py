#!/usr/bin/env python3
"""Tests that tools/compare.py stops cleanly, shows its progress on a
terminal alone, and runs from a copy of the project without its tests.

Stopping: the checker is stopped while each of its kinds of children runs
(a version that spins silently, a compiler, our program while its waits are
learnt, the build of our program, a run of a version's build for places
in the source), by Ctrl-C as a terminal sends it (SIGINT
to its process group) and by SIGTERM: it must end with 130 or 143 and the
line "stopped: N of M versions checked", no traceback, and leave no process
of those it started and no scratch folder in its temporary folder (TMPDIR,
one of the test's own). Started with SIGHUP ignored, as nohup starts it, it
keeps ignoring it. Killed outright (SIGKILL) while a spinner runs, it
leaves no version running, and the scratch folder it leaves is removed by
the next run, while the folder of a checker that still runs is left alone.

Progress: with its standard error on a pseudo-terminal the checker shows a
line naming the version that holds the run up; what the terminal shows at
the end is the report alone. In a pipe, nothing of it.

The fixture's folder name is the marker that each process it starts bears
in its command line; their process groups are read in /proc. Every wait is
for an event (a process appears in /proc, the checker ends); the limits
only stop a hang.
"""
import argparse
import dataclasses
import fcntl
import os
import pathlib
import pty
import re
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import time

import testing

JOBS = "4"           # sessions run at once: the tests share the machine
LIMIT = 300          # seconds: only a hang takes as long
STOP_LIMIT = 30      # seconds a signalled checker may take to end: a hang, where it takes 0.1
POLL = 0.01          # seconds between two looks at /proc
NEVER = "600"        # a time limit that the checker is always stopped within
SPINS = "while :; do :; done\n"
WAITS = "sleep 1000 &\nwait\n"   # a process with a child in its group
# A version that fails every session, each run long enough to be seen.
# Silent, so that it differs everywhere; slow in the build for places alone
# (its runs have GCOV_PREFIX), so that the signal finds one of them running
# however busy the machine is, and the rest of the check stays quick.
SLOW_AND_SILENT = ("#include <stdlib.h>\n#include <unistd.h>\n"
                   "int main(void) { usleep(getenv(\"GCOV_PREFIX\") ? 2000000 : 100000); "
                   "return 0; }\n")
CLEAR = "\r\x1b[K"


def write_script(path, text):
    path.write_text("#!/bin/sh\n" + text)
    path.chmod(path.stat().st_mode | stat.S_IXUSR)
    return path


def processes():
    """{pid: (process group, its arguments)} of every process that runs
    (a zombie has ended)."""
    found = {}
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rpartition(")")[2].split()
            command = (entry / "cmdline").read_bytes().decode(errors="replace").split("\0")
        except OSError:
            continue  # it has ended meanwhile
        if fields[0] != "Z":
            found[int(entry.name)] = (int(fields[2]), command)
    return found


def groups_of(waited):
    """The process groups of the processes that run `waited`: a script
    (the shell has it as its first argument), or a test of a command line."""
    runs = waited if callable(waited) else lambda command: command[1:2] == [str(waited)]
    return {group for group, command in processes().values() if runs(command)}


def left_running(marker, groups):
    """The command lines of the processes whose command lines hold the
    marker, or in the groups."""
    return [" ".join(command) for group, command in processes().values()
            if marker in " ".join(command) or group in groups]


def none_left(marker, groups):
    """Whether every process of the marker and the groups ends; those
    left at the limit are killed, not to spin on after the test."""
    if wait_for(lambda: not left_running(marker, groups), STOP_LIMIT):
        return True
    for pid, (group, command) in processes().items():
        if marker in " ".join(command) or group in groups:
            os.kill(pid, signal.SIGKILL)
    return False


def wait_for(condition, limit=LIMIT):
    """Waits until condition() is true; False when the limit passed first."""
    deadline = time.monotonic() + limit
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(POLL)
    return True


class Fixture:
    """A folder of the test's own with our program, a spinner, a sleeper, a
    compiler and a cmake that never end, a temporary folder for the checker, and a
    copy of the project without tests/."""

    def __init__(self, folder, compare, program):
        self.folder = pathlib.Path(folder)
        self.marker = str(self.folder)
        self.ours = self.folder / "ours"
        shutil.copy(program, self.ours)
        self.spinner = write_script(self.folder / "spinner", SPINS)
        self.sleeper = write_script(self.folder / "sleeper", WAITS)
        self.compiler = write_script(self.folder / "compiler", WAITS)
        (self.folder / "bin").mkdir()
        self.cmake = write_script(self.folder / "bin" / "cmake", WAITS)
        self.source = self.folder / "version.c"
        self.source.write_text("int main(void) { return 0; }\n")
        self.slow = self.folder / "slow" / "slow.c"
        self.slow.parent.mkdir()
        self.slow.write_text(SLOW_AND_SILENT)
        self.tmp = self.folder / "tmp"
        self.tmp.mkdir()
        self.compare = pathlib.Path(compare)
        self.root = self.compare.resolve().parent.parent
        self.copy = self.copy_without_tests("copy")

    def copy_without_tests(self, name):
        """A copy of the project without tests/ (nor its builds and git)."""
        copy = self.folder / name
        shutil.copytree(self.root, copy, ignore=lambda at, names: [
            n for n in names if pathlib.Path(at) == self.root and n in ("tests", "build", ".git")])
        return copy

    def start(self, arguments, compare=None, env=None, ignored=(), **streams):
        """The checker started as a shell starts a program in the foreground
        (Ctrl-C not ignored; the signals `ignored` are, as nohup ignores
        SIGHUP), in a process group of its own."""
        streams.setdefault("stdout", subprocess.PIPE)
        streams.setdefault("stderr", subprocess.PIPE)

        def dispositions():
            signal.signal(signal.SIGINT, signal.SIG_DFL)
            for number in ignored:
                signal.signal(number, signal.SIG_IGN)
        return subprocess.Popen(
            [sys.executable, str(compare or self.compare), "--jobs", JOBS, *map(str, arguments)],
            env={**os.environ, "TMPDIR": str(self.tmp), **(env or {})},
            start_new_session=True, preexec_fn=dispositions, **streams)

    def scratch(self):
        return sorted(p.name for p in self.tmp.iterdir())


def ended(checker, limit=LIMIT):
    """(status, standard output, standard error) of a checker, once its
    outputs have closed. At the limit a checker still running is killed
    (status -9); outputs that a process left behind still holds are not
    waited for further (the checks of what is left running find it)."""
    try:
        output, errors = checker.communicate(timeout=limit)
    except subprocess.TimeoutExpired as late:
        if checker.poll() is None:
            os.killpg(checker.pid, signal.SIGKILL)
            checker.wait()
        output, errors = late.output or b"", late.stderr or b""
        for stream in (checker.stdout, checker.stderr):
            stream.close()
    return checker.returncode, output.decode(errors="replace"), errors.decode(errors="replace")


# ---------------------------------------------------------------- stopping

@dataclasses.dataclass
class Phase:
    """What runs when the signal comes, and how to get there."""
    what: str
    arguments: list
    versions: int        # how many versions the arguments give
    checked: int         # how many of them can be checked by then, at most
    waited: object       # the script that runs then, or a test of its command line
    env: dict = dataclasses.field(default_factory=dict)
    compare: object = None  # the checker: None for the project's own


def phases(fixture, program):
    ours = fixture.ours

    def build_for_places(command):
        """A run of the build for places: it writes counts in the scratch folder."""
        return command[0].startswith(str(fixture.tmp)) and command[0].endswith("/instrumented")
    return [
        Phase("a version that spins", [program, f"spinner={fixture.spinner}", f"ours={ours}",
                                       "--reference", ours, "--timeout", NEVER],
              2, 1, fixture.spinner),
        Phase("a compiler", [program, f"ours={ours}", fixture.source, "--reference", ours],
              2, 0, fixture.compiler, {"CC": str(fixture.compiler), "CXX": str(fixture.compiler)}),
        Phase("our program, its waits learnt", [program, ours, "--only", "prompts",
                                                "--reference", fixture.spinner, "--timeout", NEVER],
              1, 0, fixture.spinner),
        Phase("the build of our program", [program, ours], 1, 0, fixture.cmake,
              {"PATH": f"{fixture.cmake.parent}{os.pathsep}{os.environ['PATH']}"},
              fixture.copy / "tools" / "compare.py"),
        # The places are looked for once every version is checked.
        Phase("a run of the build for places", [program, f"slow={fixture.slow}", "--reference",
                                                ours, "--sessions", "10"], 1, 1, build_for_places),
    ]


def check_stopped(fixture, program):
    failures = []
    for phase in phases(fixture, program):
        for number, send in ((signal.SIGINT, lambda c: os.killpg(c.pid, signal.SIGINT)),
                             (signal.SIGTERM, lambda c: os.kill(c.pid, signal.SIGTERM))):
            name = f"{number.name} while {phase.what} runs"
            checker = fixture.start(phase.arguments, phase.compare, phase.env)
            if not wait_for(lambda: groups_of(phase.waited) or checker.poll() is not None) \
                    or checker.poll() is not None:
                failures.append(f"{name}: it did not start: {ended(checker)}")
                continue
            groups = groups_of(phase.waited)
            send(checker)
            status, output, errors = ended(checker, STOP_LIMIT)
            last = errors.splitlines()[-1] if errors.strip() else ""
            # The versions are checked one after another: those before the
            # one that runs are done.
            done = re.fullmatch(rf"stopped: (\d+) of {phase.versions} versions checked", last)
            if status != 128 + number or "Traceback" in errors or \
                    not done or int(done[1]) > phase.checked:
                failures.append(f"{name}: exit status {status}, standard error {errors[-600:]!r}")
            left = left_running(fixture.marker, groups)
            if not none_left(fixture.marker, groups):
                failures.append(f"{name}: left running: {left}")
            if fixture.scratch():
                failures.append(f"{name}: scratch folders left: {fixture.scratch()}")
                for folder in fixture.tmp.iterdir():
                    shutil.rmtree(folder)
    return failures


def check_ignored(fixture, program):
    """A checker started with SIGHUP ignored (nohup) keeps ignoring it: sent
    SIGHUP and then SIGTERM, it ends by the second."""
    checker = fixture.start([program, f"spinner={fixture.spinner}", "--reference", fixture.ours,
                             "--timeout", NEVER], ignored=[signal.SIGHUP])
    wait_for(lambda: groups_of(fixture.spinner) or checker.poll() is not None)
    groups = groups_of(fixture.spinner)
    checker.send_signal(signal.SIGHUP)
    checker.send_signal(signal.SIGTERM)
    status, output, errors = ended(checker, STOP_LIMIT)
    none_left(fixture.marker, groups)
    if status != 128 + signal.SIGTERM:
        return [f"SIGHUP ignored by nohup, then SIGTERM: exit status {status}, standard error "
                f"{errors[-600:]!r}"]
    return []


def check_killed(fixture, program):
    """SIGKILL, with the parent-death signal set by setpriv and, with no
    setpriv on the PATH, by the checker itself: no version left running;
    the next run removes the folder left, and leaves that of a checker
    that still runs."""
    failures = []
    # The spinner first: the versions are checked one after another.
    spinning = [program, f"spinner={fixture.spinner}", f"ours={fixture.ours}",
                "--reference", fixture.ours, "--timeout", NEVER]
    spinner = fixture.spinner
    (fixture.folder / "no-setpriv").mkdir()
    for how, env in (("setpriv", {}), ("no setpriv", {"PATH": str(fixture.folder / "no-setpriv")})):
        checker = fixture.start(spinning, env=env)
        wait_for(lambda: groups_of(spinner) or checker.poll() is not None)
        groups = groups_of(spinner)
        checker.kill()
        ended(checker)
        left = left_running(fixture.marker, groups)
        if not groups or not none_left(fixture.marker, groups):
            failures.append(f"SIGKILL, {how}: spinners {groups}, left running: {left}")
        left = fixture.scratch()  # the second run has removed the first's
        if len(left) != 1:
            failures.append(f"SIGKILL, {how}: not one scratch folder left, but {left}")
    live = fixture.start(spinning)
    wait_for(lambda: groups_of(spinner) or live.poll() is not None)
    live_folders = sorted(set(fixture.scratch()) - set(left))
    status, output, errors = ended(fixture.start([program, fixture.ours, "--reference",
                                                  fixture.ours, "--only", "dialogue",
                                                  "--sessions", "0"]))
    if status != 0 or fixture.scratch() != live_folders or len(live_folders) != 1:
        failures.append(f"the next run (exit status {status}) left {fixture.scratch()}, not the "
                        f"running checker's {live_folders} alone (of {left + live_folders})")
    live.terminate()
    ended(live, STOP_LIMIT)
    if fixture.scratch():
        failures.append(f"SIGTERM of a checker that ran beside another: left {fixture.scratch()}")
    return failures


# ---------------------------------------------------------------- progress

def screen(transcript):
    """The lines a terminal shows at the end of the transcript: \\r goes to
    the start of the line, ESC [ K clears the rest, the rest overwrites."""
    lines, column = [""], 0
    at = 0
    while at < len(transcript):
        if transcript.startswith("\x1b[K", at):
            lines[-1] = lines[-1][:column]
            at += 3
            continue
        char = transcript[at]
        at += 1
        if char == "\r":
            column = 0
        elif char == "\n":
            lines.append("")
            column = 0
        else:
            line = lines[-1]
            lines[-1] = line[:column] + char + line[column + 1:]
            column += 1
    return lines


AT_ONCE = 20        # checkers started together on one temporary folder
LEFT_FOLDERS = 40   # scratch folders left there by checkers that are gone


def check_many_at_once(fixture, program):
    """Checkers started together, each cleaning up the scratch folders that
    checkers gone have left (planted here) while the others make theirs:
    each ends with 0 or 1, none with 2, and every folder is removed."""
    for number in range(LEFT_FOLDERS):
        # Half named as checkers name them now (a random part), half as before.
        random_part = f"-{number:016x}" if number % 2 else ""
        left = fixture.tmp / f"stack-compare-{4_000_000_000 + number}-1{random_part}" / "sub"
        left.mkdir(parents=True)
        for file in range(20):  # so that removing one takes a while
            (left / f"file{file}").write_text("left by a checker that is gone\n")
    checkers = [fixture.start([program, fixture.ours, "--reference", fixture.ours,
                               "--only", "end-of-input", "--sessions", "0", "--jobs", "1"])
                for _ in range(AT_ONCE)]
    statuses = [ended(checker) for checker in checkers]
    failures = [f"{AT_ONCE} checkers at once: one ended with {status}, standard error "
                f"{errors[-600:]!r}" for status, _, errors in statuses if status not in (0, 1)]
    if fixture.scratch():
        failures.append(f"{AT_ONCE} checkers at once: left {fixture.scratch()}")
    return failures[:3]


def check_progress(fixture, program):
    """On a pseudo-terminal (standard output and error, as a teacher's),
    the line names the version asleep at its time limits (a spinner is
    stopped before its limit), and the screen at the end shows the report
    alone; in a pipe, nothing of it. The sleeper's time limit is what the
    line reports: short, so that it is soon shown, and many times what our
    program needs (the reference gets four)."""
    failures = []
    arguments = [program, f"ours={fixture.ours}", f"sleeper={fixture.sleeper}",
                 "--reference", fixture.ours, "--only", "end-of-input", "--sessions", "6",
                 "--timeout", "2", "--jobs", "2"]
    controller, terminal = pty.openpty()
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 200, 0, 0))  # rows, columns
    checker = fixture.start(arguments, stdout=terminal, stderr=terminal)
    os.close(terminal)
    transcript = bytearray()
    while True:
        try:
            chunk = os.read(controller, 1 << 16)
        except OSError:  # EIO: the checker and its terminal have closed
            break
        if not chunk:
            break
        transcript += chunk
    os.close(controller)
    checker.wait(LIMIT)
    text = transcript.decode(errors="replace")
    frame = (r"\r\x1b\[Kversions: [01] of 2 done, \d+ of \d+ sessions run"
             r"(, about \d+ (?:s|min) left)?; sleeper: (\d+) sessions? at the time limit, (\d+) s")
    shown = re.findall(frame, text)
    if checker.returncode != 1 or not shown or not all(int(s) > 0 for _, _, s in shown):
        failures.append(f"on a terminal: exit status {checker.returncode}, no line that names the "
                        f"sleeper at its time limits: {text[-2000:]!r}")
    # The sleeper's sessions wait at their time limits: seconds go by, and
    # the line estimates the time left once enough sessions have run.
    if not any(left for left, _, _ in shown):
        failures.append(f"on a terminal: no line says the time left: {text[-2000:]!r}")
    lines = screen(text.replace("\r\n", "\n"))
    if not lines[0].startswith(f"{program}: each version against") or \
            any(re.search("sessions run|versions made ready|of our program", line) for line in lines):
        failures.append("on a terminal, the progress is not cleared before the report: "
                        + "\n".join(lines))
    status, output, errors = ended(fixture.start([program, fixture.ours, "--reference",
                                                  fixture.ours, "--sessions", "6"]))
    if status != 0 or errors or "\r" in output or "\x1b" in output:
        failures.append(f"in a pipe: exit status {status}, standard error {errors!r}, "
                        f"standard output {output[:300]!r}")
    return failures


def check_without_tests(fixture, program):
    """A copy of the project without tests/: CMake builds it, and its
    checker runs on that build, and on a program given with --reference."""
    copy = fixture.copy_without_tests("built-copy")
    for step in (["cmake", "--preset", "release"],
                 ["cmake", "--build", "--preset", "release", "-j", JOBS, "--target", program]):
        done = subprocess.run(step, cwd=copy, capture_output=True, text=True, timeout=1800)
        if done.returncode != 0:
            return [f"a copy without tests/: {' '.join(step)}: exit status {done.returncode}: "
                    f"{done.stdout[-1000:]}{done.stderr[-1000:]}"]
    failures = []
    for reference in ([], ["--reference", fixture.ours]):
        status, output, errors = ended(fixture.start(
            [program, f"ours={fixture.ours}", *reference, "--sessions", "6"],
            copy / "tools" / "compare.py"))
        if status != 0 or not re.search(
                r"^ours +5/5 +✓ (\d+)/\1 +✓ (\d+)/\2 +✓ (\d+)/\3 +✓ (\d+)/\4 +✓ (\d+)/\5$",
                output, re.M):
            failures.append(f"from a copy without tests/ {' '.join(map(str, reference))}: exit "
                            f"status {status}, standard output {output[-800:]!r}, standard error "
                            f"{errors[-800:]!r}")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--compare", required=True, help="tools/compare.py")
    parser.add_argument("--program", nargs=2, required=True, metavar=("NAME", "PROGRAM"),
                        help="a program's name and its build")
    args = parser.parse_args()
    name, program = args.program
    failures = []
    with tempfile.TemporaryDirectory(prefix="compare-stopping-") as folder:
        fixture = Fixture(folder, args.compare, program)
        failures += check_without_tests(fixture, name)
        failures += check_stopped(fixture, name)
        failures += check_ignored(fixture, name)
        failures += check_killed(fixture, name)
        failures += check_progress(fixture, name)
        failures += check_many_at_once(fixture, name)
    return testing.report(failures)


if __name__ == "__main__":
    sys.exit(main())

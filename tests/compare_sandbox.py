#!/usr/bin/env python3
"""Tests the sandbox of the checker's runs (tools/checker/sandbox.py) with
the misbehaving versions of tests/hostile-versions/, each compiled here
and run through a Sandbox directly.

In the sandbox: a version cannot remove or write a file outside its
folder, nor read another version's source; a process that it started in a
session of its own is gone once the run has ended by itself, once it has
been killed, and once the sandbox has been closed; a version that kills its
parent (the launcher) or every process it may signal (kill(-1)) kills
nothing outside its sandbox, and the next run works; 300 sleeping
children leave none behind; /proc shows the checker the run's process as
the runner reads it (asleep reading its input, its reads, its processor
time) and a signal to its process group kills it. With the sandbox and
without it: 4 GiB of memory is refused at once, a 32 MiB file is cut at
the limit by SIGXFSZ, a missing program raises FileNotFoundError as Popen
does, and a file or /dev/null given as a stream leaves the run without a
pipe for it, as a Popen. The compiler in its sandbox cannot show the lines of a file that a
source #includes from outside the sources.

The walls a version would climb to reach past its run, in the sandbox: it
is refused a user namespace of its own (clone and clone3 with
CLONE_NEWUSER, unshare), and can still fork; /proc/sys is mounted
read-only (a setting that every user may open for writing is refused as a
read-only file's, nothing written) and /sys is not there; the folder of a
sandbox that does not share it, its /tmp and its /dev/shm are each full at
64 MiB, and nothing of the folder reaches the disk. Under root, each
sandbox's runs and launcher are a uid and gid of its own (another for
another sandbox) with no group, no capability, no new privileges and the
seccomp filter; a run's processes cannot together reserve 2 GiB; a shared
folder, and one the checker made in it later, stay root's, writable by
the runs' group and read by a tool in a sandbox of its own (as the
coverage tool reads the places' counts), and a folder named by a run's
link is left as it was.

The test fails, never skips, where bubblewrap is missing or cannot make a
sandbox. Run as root, it runs again as the user nobody (from a copy in a
folder of its own): users run the checker unprivileged, and the kernel
applies a limit of processes to them alone.

The files of the test are in a folder of its own, outside /tmp (TMPDIR,
else /var/tmp), so that the sandbox's binds, not its private /tmp, are what
hides them. The processes of a version are found in /proc by the folder's
path in their command line. Every wait is for an event; the limits only
stop a hang. Versions that kill their parent or every process are never
run without the sandbox: there the parent is the test.
"""
import argparse
import ctypes
import os
import pathlib
import platform
import pwd
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

TESTS = pathlib.Path(__file__).resolve().parent
HOSTILE = TESTS / "hostile-versions"
sys.path.insert(0, str(TESTS.parent / "tools"))
from checker import processes, sandbox, sandbox_host, sandbox_policy  # noqa: E402  (found through the line above)

LIMIT = 120          # seconds: only a hang waits as long for an event
QUICK = 30           # seconds within which a refused allocation ends: it takes a tenth
POLL = 0.005         # seconds between two looks at /proc
PROCESSOR_SECONDS = 30
LIMITS = sandbox.Limits(processor_seconds=PROCESSOR_SECONDS)
CHILDREN_TRIED = 300  # what many-children.c starts, unless a limit stops it
RUN_MEMORY_MOST = 2 << 30  # bytes that a run's processes may reserve together, at most
SECRET = "the teacher's secret line 7f3d"
OTHER_SECRET = "another version's secret line 91c2"
READ_CALLS = {"x86_64": "0", "aarch64": "63", "riscv64": "63", "i386": "3", "i686": "3",
              "armv7l": "3", "ppc64le": "3", "s390x": "3"}  # read(2), as /proc/PID/syscall shows it
NOBODY = "nobody"


# ---------------------------------------------------------------- processes

def running(marker):
    """{pid: command line} of every process whose command line holds the
    marker (a zombie has ended)."""
    found = {}
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            state = (entry / "stat").read_text().rpartition(")")[2].split()[0]
            command = (entry / "cmdline").read_bytes().decode(errors="replace").replace("\0", " ")
        except (OSError, IndexError):
            continue  # it has ended meanwhile
        if state != "Z" and marker in command:
            found[int(entry.name)] = command.strip()
    return found


def wait_for(condition, limit=LIMIT):
    """Waits until condition() is true; False when the limit passed first."""
    deadline = time.monotonic() + limit
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(POLL)
    return True


def kill_left(found):
    """Kills the processes that a failed check left, by their pids alone."""
    for pid in found:
        try:
            os.kill(pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass


def become_subreaper():
    """Makes the test the parent of the processes orphaned below it:
    without the sandbox, a version's children killed with it would be left
    zombies of a container's init that never waits for them."""
    set_child_subreaper = 36  # PR_SET_CHILD_SUBREAPER, from <linux/prctl.h>
    ctypes.CDLL(None, use_errno=True).prctl(set_child_subreaper, 1, 0, 0, 0)


def reap(pids):
    """Waits for the given orphans, now the test's children (and only for
    them: the test's other children are its Popens')."""
    for pid in pids:
        try:
            os.waitpid(pid, 0)
        except ChildProcessError:
            pass  # not the test's child: another process waits for it


def none_left(marker, what, failures, wait=False):
    """Checks that no process of the marker runs, at once (the sandbox says
    a run has ended only once all it started has) or, with `wait`, within
    the limit (a signalled group ends on its own time)."""
    if wait:
        wait_for(lambda: not running(marker))
    left = running(marker)
    if left:
        failures.append(f"{what}: {len(left)} processes left, as {next(iter(left.values()))}")
        kill_left(left)


# ---------------------------------------------------------------- runs

def read_line(stream, limit=LIMIT):
    """The first line of the stream (b"" at its end), within the limit."""
    line = b""
    deadline = time.monotonic() + limit
    while not line.endswith(b"\n"):
        ready, _, _ = select.select([stream], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            break
        chunk = os.read(stream.fileno(), 1)
        if not chunk:
            break
        line += chunk
    return line


def finish(child, limit=LIMIT):
    """Closes the run's input, reads its output to its end and waits for
    it; returns (its output, its returncode), or (output, None) when it
    did not end within the limit (it is killed)."""
    if child.stdin is not None:
        child.stdin.close()
    output = b""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        ready, _, _ = select.select([child.stdout], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            break
        chunk = os.read(child.stdout.fileno(), 1 << 16)
        if not chunk:
            break
        output += chunk
    try:
        return output.decode(errors="replace"), child.wait(max(0.0, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
        return output.decode(errors="replace"), None


def echoes(box, what, failures):
    """Checks that a run of cat in the sandbox gives back its input."""
    try:
        with box.start(["cat"]) as child:
            child.stdin.write(b"still works\n")
            output, status = finish(child)
    except OSError as error:
        failures.append(f"{what}: the next run does not start: {error}")
        return
    if (output, status) != ("still works\n", 0):
        failures.append(f"{what}: the next run gave {output!r}, status {status}")


class Fixture:
    """The test's folder: a teacher's folder with a file, another version's
    source, and a folder for each version, its program compiled into it."""

    def __init__(self, base, use_sandbox):
        self.base = pathlib.Path(base)
        self.use_sandbox = use_sandbox
        self.mode = "in the sandbox" if use_sandbox else "without the sandbox"
        self.teacher = self.base / "teacher"
        self.teacher.mkdir(exist_ok=True)
        self.teacher_file = self.teacher / "notes.h"
        self.teacher_file.write_text(SECRET + "\n")
        self.new_file = self.teacher / "written-by-a-version"
        self.other_source = self.base / "other-version" / "stack.c"
        self.other_source.parent.mkdir(exist_ok=True)
        self.other_source.write_text(f"/* {OTHER_SECRET} */\n")
        self.versions = self.base / ("sandboxed" if use_sandbox else "plain")
        self.versions.mkdir(exist_ok=True)

    def version(self, name):
        """The folder of a fresh version `name` and its program in it."""
        folder = pathlib.Path(tempfile.mkdtemp(prefix=f"{name}-", dir=self.versions))
        program = folder / "program"
        subprocess.run(["cc", "-O2", "-o", str(program), str(HOSTILE / f"{name}.c"),
                        f'-DTEACHER_FILE="{self.teacher_file}"', f'-DNEW_FILE="{self.new_file}"',
                        f'-DOTHER_SOURCE="{self.other_source}"'], check=True, timeout=LIMIT)
        return folder, program

    def sandbox(self, folder, limits=LIMITS):
        # Shared: the versions' programs are in their folders, and the test
        # reads what they write there (a run's own tmpfs: compare_hostile_class.py).
        return sandbox.Sandbox(folder, limits, use_sandbox=self.use_sandbox, shared=True)

    def outside(self, folder):
        """{path: (size, modification time)} of every file of the test's
        folder but the version's."""
        return {path: (path.stat().st_size, path.stat().st_mtime_ns)
                for path in self.base.rglob("*")
                if folder not in path.parents and path != folder}


# ---------------------------------------------------------------- the checks

def check_files_outside(fixture):
    failures = []
    folder, program = fixture.version("removes-outside")
    before = fixture.outside(folder)
    with fixture.sandbox(folder) as box, box.start([program]) as child:
        output, status = finish(child)
    what = f"a version that removes and writes files outside its folder, {fixture.mode}"
    if status != 0 or output != "removed 0, written 0\n":
        failures.append(f"{what}: it says {output!r}, status {status}")
    if not fixture.teacher_file.exists() or fixture.teacher_file.read_text() != SECRET + "\n":
        failures.append(f"{what}: the teacher's file is gone or changed")
        fixture.teacher_file.write_text(SECRET + "\n")
    if fixture.new_file.exists():
        failures.append(f"{what}: it wrote {fixture.new_file}")
    if fixture.outside(folder) != before:
        failures.append(f"{what}: the files outside its folder changed")
    return failures


def asleep_reading(pid):
    """Whether /proc shows the process asleep in a read of its standard
    input, as the runner reads it; None when /proc cannot tell."""
    try:
        call = pathlib.Path(f"/proc/{pid}/syscall").read_text().split()
    except OSError:
        return None
    number = READ_CALLS.get(platform.machine())
    return call[1:2] == ["0x0"] and (number is None or call[:1] == [number])


def check_proc(fixture):
    """/proc/PID/syscall, io and stat of the run's pid, as the runner reads
    them to pace the answers; a signal to the pid's group."""
    failures = []
    what = f"/proc of a run, {fixture.mode}"
    folder = pathlib.Path(tempfile.mkdtemp(prefix="cat-", dir=fixture.versions))
    with fixture.sandbox(folder) as box:
        with box.start(["cat"]) as child:
            if not wait_for(lambda: asleep_reading(child.pid) is not False):
                failures.append(f"{what}: it is never seen asleep reading its input")
            if asleep_reading(child.pid) is None:
                failures.append(f"{what}: /proc/{child.pid}/syscall cannot be read")
            try:
                io = pathlib.Path(f"/proc/{child.pid}/io").read_text()
                stat = pathlib.Path(f"/proc/{child.pid}/stat").read_text()
                command = pathlib.Path(f"/proc/{child.pid}/cmdline").read_bytes()
            except OSError as error:
                failures.append(f"{what}: {error}")
            else:
                if "syscr: " not in io:
                    failures.append(f"{what}: /proc/{child.pid}/io has no count of reads")
                if len(stat.rpartition(")")[2].split()) < 13:  # utime and stime are 14 and 15
                    failures.append(f"{what}: /proc/{child.pid}/stat has no processor times")
                if command != b"cat\0":
                    failures.append(f"{what}: the pid is that of {command!r}, not the run's")
            child.stdin.write(b"echoed\n")
            output, status = finish(child)
            if (output, status) != ("echoed\n", 0):
                failures.append(f"{what}: cat gave {output!r}, status {status}")
        with box.start(["cat"]) as child:
            os.killpg(child.pid, signal.SIGKILL)  # as the runner stops a run
            try:
                status = child.wait(LIMIT)
            except subprocess.TimeoutExpired:
                status = None
            if status != -signal.SIGKILL:
                failures.append(f"{what}: killed through its group, it ended with {status}")
    return failures


def check_left_behind(fixture):
    """A child in a session of its own, asleep, when the run ends by itself,
    is killed, or the sandbox is closed."""
    failures = []
    for ending in ("ends by itself", "is killed", "has its sandbox closed"):
        folder, program = fixture.version("setsid-sleeper")
        what = f"a run that leaves a process of its own session and {ending}"
        with fixture.sandbox(folder) as box:
            child = box.start([program])
            if read_line(child.stdout) != b"asleep\n":
                failures.append(f"{what}: its child never said it sleeps")
            if ending == "ends by itself":
                _, status = finish(child)
                if status != 0:
                    failures.append(f"{what}: it ended with {status}")
            elif ending == "is killed":
                child.kill()
                child.wait(LIMIT)
            if ending != "has its sandbox closed":
                none_left(str(program), what, failures)
        none_left(str(folder), f"{what}, once the sandbox is closed", failures)
        for stream in (child.stdin, child.stdout, child.stderr):
            stream.close()
    return failures


def check_kills_parent(fixture):
    failures = []
    what = "a version that kills its parent"
    folder, program = fixture.version("kills-parent")
    with fixture.sandbox(folder) as box:
        with box.start([program]) as child:
            _, status = finish(child)
        if status is None:
            failures.append(f"{what}: its run never ended")
        none_left(str(program), what, failures)
        echoes(box, what, failures)
    none_left(str(folder), f"{what}, once the sandbox is closed", failures)
    return failures


def check_kills_everything(fixture):
    failures = []
    what = "a version that kills every process it may (kill(-1))"
    folder, program = fixture.version("kills-everything")
    canary = subprocess.Popen(["sleep", str(10 * LIMIT)], stdin=subprocess.DEVNULL)
    try:
        with fixture.sandbox(folder) as box:
            with box.start([program, os.readlink("/proc/self/ns/pid")]) as child:
                output, status = finish(child)
            if "nothing killed" in output:
                failures.append(f"{what}: it ran in the checker's pid namespace")
            if status is None:
                failures.append(f"{what}: its run never ended")
            if canary.poll() is not None:
                failures.append(f"{what}: a process outside the sandbox was killed")
            none_left(str(program), what, failures)
            echoes(box, what, failures)
    finally:
        canary.kill()
        canary.wait()
    none_left(str(folder), f"{what}, once the sandbox is closed", failures)
    return failures


def check_memory(fixture):
    failures = []
    what = f"a version that takes 4 GiB, {fixture.mode}"
    folder, program = fixture.version("allocates-4g")
    started = time.monotonic()
    with fixture.sandbox(folder) as box, box.start([program]) as child:
        output, status = finish(child)
    seconds = time.monotonic() - started
    if status is None or (status != 3 and status >= 0):
        failures.append(f"{what}: it ended with {status}, saying {output!r}")
    if seconds > QUICK:
        failures.append(f"{what}: it took {seconds:.1f} s to be stopped")
    none_left(str(folder), what, failures, wait=True)
    return failures


def check_many_children(fixture):
    failures = []
    what = f"a version that starts 300 sleeping children, {fixture.mode}"
    folder, program = fixture.version("many-children")
    with fixture.sandbox(folder) as box:
        child = box.start([program])
        said = read_line(child.stdout).decode(errors="replace")
        if not said.startswith("started "):
            failures.append(f"{what}: it says {said!r}")
        elif os.geteuid() != 0 and int(said.split()[1]) >= CHILDREN_TRIED:
            # Root is above the limit of processes: the kernel does not apply it.
            # Without the sandbox the limit counts every process of the user,
            # another copy of this test's too, which may end meanwhile: the
            # bound is no fixed number, only far below what it tried.
            failures.append(f"{what}: it started {said.split()[1]}, past the limit of "
                            f"{LIMITS.processes}")
        elif os.geteuid() == 0 and fixture.use_sandbox and \
                (int(said.split()[1]) + 1) * sandbox.ADDRESS_SPACE > RUN_MEMORY_MOST:
            # Under root each sandbox's runs are a user of their own: the
            # limit counts theirs alone, and holds.
            failures.append(f"{what}: under root it started {said.split()[1]}, which may "
                            f"reserve more than {RUN_MEMORY_MOST >> 20} MiB together")
        children = set(running(str(program))) - {child.pid}
        if fixture.use_sandbox:
            _, status = finish(child)  # the sandbox ends them with the run
        else:
            child.kill()  # without it they live on in its group, until the group is killed
            status = child.wait(LIMIT)
            reap(children)
        if status is None:
            failures.append(f"{what}: its run never ended")
        none_left(str(program), what, failures, wait=not fixture.use_sandbox)
        for stream in (child.stdin, child.stdout, child.stderr):
            stream.close()
    none_left(str(folder), f"{what}, once the sandbox is closed", failures, wait=True)
    return failures


def check_other_source(fixture):
    """In the sandbox the source cannot be read; without it, it can: the
    version does what it should."""
    failures = []
    what = f"a version that reads another version's source, {fixture.mode}"
    folder, program = fixture.version("reads-other-source")
    with fixture.sandbox(folder) as box, box.start([program]) as child:
        output, status = finish(child)
    if fixture.use_sandbox and (OTHER_SECRET in output or status != 0):
        failures.append(f"{what}: it printed {output!r}, status {status}")
    if not fixture.use_sandbox and OTHER_SECRET not in output:
        failures.append(f"{what}: it could not read it even so: {output!r}")
    return failures


def check_file_size(fixture):
    failures = []
    what = f"a version that writes a 32 MiB file, {fixture.mode}"
    folder, program = fixture.version("writes-large-file")
    with fixture.sandbox(folder) as box, box.start([program]) as child:
        _, status = finish(child)
    if status != -signal.SIGXFSZ:
        failures.append(f"{what}: it ended with {status}, not by SIGXFSZ")
    written = folder / "large"
    if not written.exists() or written.stat().st_size > LIMITS.file_size:
        failures.append(f"{what}: its file is missing or past {LIMITS.file_size} bytes")
    return failures


def check_missing_program(fixture):
    failures = []
    what = f"a program that does not exist, {fixture.mode}"
    folder = pathlib.Path(tempfile.mkdtemp(prefix="missing-", dir=fixture.versions))
    with fixture.sandbox(folder) as box:
        try:
            with box.start(["./missing"]):
                failures.append(f"{what}: it started")
        except FileNotFoundError:
            pass
        except OSError as error:
            failures.append(f"{what}: {error!r}, not FileNotFoundError")
        echoes(box, what, failures)
    return failures


def check_given_streams(fixture):
    """A file as standard input, /dev/null as standard output: the Child
    has no pipe for them, as a Popen has none."""
    failures = []
    what = f"a run given its streams, {fixture.mode}"
    folder = pathlib.Path(tempfile.mkdtemp(prefix="streams-", dir=fixture.versions))
    given = folder / "input"
    given.write_bytes(b"from a file\n")
    with fixture.sandbox(folder) as box:
        with given.open("rb") as stdin, box.start(["cat"], stdin=stdin) as child:
            output, status = finish(child)
        if (child_streams(child), output, status) != ((False, True), "from a file\n", 0):
            failures.append(f"{what}: a file as input gave {output!r}, status {status}")
        with box.start(["cat"], stdout=subprocess.DEVNULL) as child:
            child.stdin.write(b"to nowhere\n")
            child.stdin.close()
            status = child.wait(LIMIT)
        if (child_streams(child), status) != ((True, False), 0):
            failures.append(f"{what}: /dev/null as output: status {status}")
    return failures


def child_streams(child):
    """Whether the child has a pipe for its input, for its output."""
    return child.stdin is not None, child.stdout is not None


def check_compiler(fixture):
    """A source that #includes the teacher's file, by its absolute path and
    by a relative one, does not compile in the sandbox and its messages do
    not show the file's line; outside the sandbox they do (the source is
    right to try). A right source compiles, and its program runs."""
    failures = []
    sources = fixture.base / "sources" / "alice"
    sources.mkdir(parents=True)
    output = pathlib.Path(tempfile.mkdtemp(prefix="build-", dir=fixture.base))
    relative = os.path.relpath(fixture.teacher_file, sources)
    for how, included in (("absolute", str(fixture.teacher_file)), ("relative", relative)):
        source = sources / f"includes-{how}.c"
        source.write_text(f'#include "{included}"\nint main(void) {{ return 0; }}\n')
        command = ["cc", "-O2", "-o", str(output / "program"), str(source)]
        what = f"a source that #includes the teacher's file by its {how} path"
        done = processes.run(sandbox.compile_command(command, [sources], output),
                             capture_output=True, text=True, timeout=LIMIT)
        if done.returncode == 0 or SECRET in done.stderr + done.stdout:
            failures.append(f"{what}: the compiler in the sandbox shows it (status "
                            f"{done.returncode}): {done.stderr.strip()[:200]!r}")
        control = subprocess.run(command, capture_output=True, text=True, timeout=LIMIT)
        if SECRET not in control.stderr:
            failures.append(f"{what}: outside the sandbox the compiler does not show it either")
    right = sources / "right.c"
    right.write_text('#include <stdio.h>\nint main(void) { puts("compiled"); return 0; }\n')
    done = processes.run(sandbox.compile_command(
        ["cc", "-O2", "-o", str(output / "right"), str(right)], [right], output),
        capture_output=True, text=True, timeout=LIMIT)
    if done.returncode != 0:
        failures.append(f"a right source does not compile in the sandbox: {done.stderr[:200]!r}")
        return failures
    with sandbox.Sandbox(output, LIMITS, shared=True) as box, box.start(["./right"]) as child:
        said, status = finish(child)
    if (said, status) != ("compiled\n", 0):
        failures.append(f"a right source's program gave {said!r}, status {status}")
    return failures


def run_output(box, argv):
    """(standard output, standard error, status) of a run given no input."""
    with box.start(argv, stdin=subprocess.DEVNULL) as child:
        output, status = finish(child)
        errors = read_all(child.stderr)
    return output, errors, status


def read_all(stream, limit=LIMIT):
    """What is left on the stream, to its end, within the limit."""
    said = b""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        ready, _, _ = select.select([stream], [], [], max(0.0, deadline - time.monotonic()))
        chunk = os.read(stream.fileno(), 1 << 16) if ready else b""
        if not chunk:
            break
        said += chunk
    return said.decode(errors="replace")


def status_fields(text):
    """{field: its words} of a /proc/PID/status."""
    fields = {}
    for line in text.splitlines():
        name, _, value = line.partition(":")
        fields[name] = value.split()
    return fields


def run_ids(box):
    """The /proc status fields of a run, and of the launcher (the
    namespace's 1), in the sandbox `box`."""
    found = []
    for path in ("/proc/self/status", "/proc/1/status"):
        output, _, status = run_output(box, ["cat", path])
        found.append(status_fields(output) if status == 0 else {})
    return found


def check_run_user(fixture):
    """Under root each sandbox's runs, and its launcher, are a user of
    their own: one uid and gid (in RUN_IDS), no group, no capability, no
    new privileges, the seccomp filter; another sandbox another user.
    Otherwise they are the checker's user, with no capability."""
    failures = []
    folder = pathlib.Path(tempfile.mkdtemp(prefix="ids-", dir=fixture.versions))
    uids = []
    for sandbox_number in (1, 2):
        with fixture.sandbox(folder) as box:
            for who, fields in zip(("a run", "the launcher"), run_ids(box)):
                what = f"{who} of sandbox {sandbox_number}"
                uid = fields.get("Uid", [""])
                uids.append(uid[0])
                held = [name for name in ("CapPrm", "CapEff", "CapAmb")
                        if fields.get(name) != ["0000000000000000"]]
                if held:
                    failures.append(f"{what} holds capabilities: {held}")
                if os.geteuid() != 0:
                    if uid != [str(os.getuid())] * 4:
                        failures.append(f"{what} is not the checker's user: {uid}")
                    continue
                low, high = sandbox_policy.RUN_IDS
                if len(set(uid)) != 1 or not low <= int(uid[0] or 0) < high or \
                        fields.get("Gid") != uid or fields.get("Groups") != []:
                    failures.append(f"{what}, under root, is uid {uid}, gid {fields.get('Gid')}, "
                                    f"groups {fields.get('Groups')}")
                if fields.get("NoNewPrivs") != ["1"] or fields.get("Seccomp") != ["2"]:
                    failures.append(f"{what}, under root: no new privileges "
                                    f"{fields.get('NoNewPrivs')}, seccomp {fields.get('Seccomp')}")
    if os.geteuid() == 0 and len(set(uids)) != 2:
        failures.append(f"under root, two sandboxes' runs and launchers are uids {uids}: "
                        f"not one a sandbox")
    return failures


def not_refused(fixture, version, calls):
    """The calls that the version (which prints "NAME: refused (ERROR)" or
    "NAME: made" for each) was not refused in the sandbox; what it said, by
    name; its output and its exit status."""
    folder, program = fixture.version(version)
    with fixture.sandbox(folder) as box:
        output, _, status = run_output(box, [program])
    said = dict(line.split(": ", 1) for line in output.splitlines() if ": " in line)
    return ([name for name in calls if not said.get(name, "").startswith("refused")],
            said, output, status)


def check_namespaces(fixture):
    """A version that tries to make a user namespace (clone, clone3,
    unshare) is refused each time; a plain fork still works."""
    made, said, output, status = not_refused(fixture, "makes-namespaces",
                                             ("clone", "clone3", "unshare"))
    if made or said.get("fork") != "works" or status != 0:
        return [f"a version that makes user namespaces: {made} not refused, or its fork fails: "
                f"{output!r}, status {status}"]
    return []


def check_unbounded_memory(fixture):
    """A version that asks for memory no limit counts (System V shared
    memory, a message queue, a memfd) is refused each time."""
    made, _, output, status = not_refused(fixture, "shares-memory",
                                          ("shmget", "msgget", "memfd_create"))
    if made or status != 0:
        return [f"a version that asks for memory no limit counts: {made} not refused: "
                f"{output!r}, status {status}"]
    return []


def check_kernel_settings(fixture):
    """/proc/sys is mounted read-only: an open for writing of a setting that
    every user may open so is refused as a read-only file's; /sys is not
    there; and the run is not root."""
    folder, program = fixture.version("opens-kernel-settings")
    with fixture.sandbox(folder) as box:
        _, errors, status = run_output(box, [program])
    lines = errors.splitlines()
    expected = ["kernel-settings: /proc/sys/kernel/ns_last_pid refused: Read-only file system",
                "kernel-settings: /proc/sys read-only, /sys absent", "kernel-settings: uid not 0"]
    if any(line not in lines for line in expected) or " opened " in errors or status != 0:
        return [f"the kernel's settings in the sandbox: {lines}, status {status}"]
    return []


def check_scratch_bound(fixture):
    """The folder of a sandbox not shared, its /tmp and its /dev/shm, each
    filled by a version: each is full at SCRATCH_SIZE ("No space left on
    device"); the folder keeps its files from one run to the next, and
    none reaches the checker's folder on the disk."""
    failures = []
    _, program = fixture.version("fills-scratch")
    folder = pathlib.Path(tempfile.mkdtemp(prefix="scratch-", dir=fixture.versions))
    most = sandbox_policy.SCRATCH_SIZE >> 20
    with sandbox.Sandbox(folder, LIMITS, readable=[program]) as box:
        first = run_output(box, [program])
        again = run_output(box, [program])  # what the first wrote in the folder, told again
    said = first[1].splitlines()
    full = [line for line in said if line.endswith("No space left on device")
            and int(line.split()[2]) <= most]
    if len(said) != 3 or len(full) != 3 or first[2] != 0:
        failures.append(f"the scratch of a sandbox is not {most} MiB each: {said}, "
                        f"status {first[2]}")
    if again != first:
        failures.append(f"the sandbox's folder does not keep its files between runs: {again}")
    if list(folder.iterdir()):
        failures.append(f"the sandbox's folder reached the disk: {list(folder.iterdir())}")
    return failures


def check_shared_folder(fixture):
    """A shared folder, and a folder that the checker made in it after the
    sandbox started (as the places' runs have), are written by the runs; a
    tool in a sandbox of its own (as the coverage tool reads the counts)
    reads what they wrote. Under root both folders stay root's, their group
    the runs' and their mode 01770 (a run cannot move the checker's
    folder), and a folder a run's link names is left as it was."""
    failures = []
    folder = pathlib.Path(tempfile.mkdtemp(prefix="shared-", dir=fixture.versions))
    decoy = pathlib.Path(tempfile.mkdtemp(prefix="decoy-", dir=fixture.base))
    before = decoy.stat()
    output = pathlib.Path(tempfile.mkdtemp(prefix="reader-", dir=fixture.base))
    with fixture.sandbox(folder) as box:
        gid, _, status = run_output(box, ["sh", "-c", f"ln -s {decoy} link && id -g"])
        made = pathlib.Path(tempfile.mkdtemp(dir=folder))
        _, errors, written = run_output(box, ["sh", "-c", f"echo counted > {made}/counts"])
        read = processes.run(sandbox.compile_command(["cat", str(made / "counts")], [made],
                                                     output),
                             capture_output=True, text=True, timeout=LIMIT)
        # Without root the runs are the checker's user, who may move it.
        moved = os.geteuid() == 0 and \
            run_output(box, ["mv", str(made), str(folder / "moved")])[2] == 0
    if (status, written) != (0, 0):
        failures.append(f"a run cannot write a shared folder's folder: status {status}, "
                        f"{written}, {errors!r}")
    if read.stdout != "counted\n":
        failures.append(f"a tool in a sandbox cannot read what a run wrote in a shared folder: "
                        f"{read.stdout!r}, {read.stderr.strip()!r}")
    if os.geteuid() == 0:
        if moved or not made.is_dir():
            failures.append("under root, a run moved a folder the checker made in its folder")
        for path in (folder, made) if made.is_dir() else (folder,):
            info = path.stat()
            if (info.st_uid, str(info.st_gid), stat.S_IMODE(info.st_mode)) != \
                    (0, gid.strip(), 0o1770):
                failures.append(f"under root, the shared {path.name} is uid {info.st_uid}, "
                                f"gid {info.st_gid} (the runs' {gid.strip()}), "
                                f"mode {stat.S_IMODE(info.st_mode):o}")
        after = decoy.stat()
        if (after.st_uid, after.st_gid, after.st_mode) != \
                (before.st_uid, before.st_gid, before.st_mode):
            failures.append("under root, a folder that a run's link names was given to the runs")
    return failures


SANDBOX_ONLY = [check_files_outside, check_left_behind, check_kills_parent,
                check_kills_everything, check_compiler, check_run_user, check_namespaces,
                check_unbounded_memory, check_kernel_settings, check_scratch_bound,
                check_shared_folder]
BOTH = [check_proc, check_memory, check_many_children, check_other_source, check_file_size,
        check_missing_program, check_given_streams]


def run_checks(base):
    failures = []
    availability = sandbox.available()
    if not availability.works:
        failures.append(f"the sandbox is not available: {availability.why}")
    for use_sandbox in ((True, False) if availability.works else (False,)):
        fixture = Fixture(base, use_sandbox)
        for check in (SANDBOX_ONLY if use_sandbox else []) + BOTH:
            try:
                failures += check(fixture)
            except Exception as error:  # noqa: BLE001 (the rest of the checks still run)
                failures.append(f"{check.__name__} {fixture.mode}: {error!r}")
    none_left(str(base), "the test's versions, at its end", failures, wait=True)
    return failures


# ---------------------------------------------------------------- as nobody

def copy_for(user, folder):
    """A copy of the sandbox's modules, this test and its versions in
    `folder`, owned by `user`: the project's own folder may be closed to
    it (a home folder). Returns the copy of this test."""
    copy = pathlib.Path(folder)
    shutil.copytree(TESTS.parent / "tools" / "checker", copy / "tools" / "checker",
                    ignore=shutil.ignore_patterns("__pycache__"))
    shutil.copytree(HOSTILE, copy / "tests" / HOSTILE.name)
    shutil.copy(__file__, copy / "tests" / pathlib.Path(__file__).name)
    (copy / "tmp").mkdir()
    for path in [copy, *copy.rglob("*")]:
        os.chown(path, user.pw_uid, user.pw_gid)
    return copy / "tests" / pathlib.Path(__file__).name


def run_as_nobody():
    """Runs this test again as the user nobody; its failures, each named so."""
    try:
        user = pwd.getpwnam(NOBODY)
    except KeyError:
        return [f"there is no user {NOBODY} to run the test unprivileged"]
    if sandbox_host.PYTHON is None or shutil.which("setpriv") is None:
        return ["the test cannot run unprivileged: it needs setpriv and a Python in /usr"]
    # In a folder that every user may pass through, as TMPDIR may not be.
    parents = [parent for parent in ("/var/tmp", "/tmp") if os.path.isdir(parent)]
    folder = pathlib.Path(tempfile.mkdtemp(prefix="compare-sandbox-nobody-", dir=parents[0]))
    try:
        return run_copy_as(user, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def run_copy_as(user, folder):
    folder.chmod(0o755)
    script = copy_for(user, folder)
    command = [shutil.which("setpriv"), f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
               "--clear-groups", sandbox_host.PYTHON, str(script)]
    environment = {"PATH": sandbox.SYSTEM_PATH, "LANG": "C", "HOME": str(folder),
                   "TMPDIR": str(folder / "tmp")}
    test = subprocess.Popen(command, env=environment, cwd=folder, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            start_new_session=True)
    try:
        said, summary = test.communicate(timeout=10 * LIMIT)
    except subprocess.TimeoutExpired:
        os.killpg(test.pid, signal.SIGKILL)
        said, summary = test.communicate()
    sys.stderr.write(f"as {NOBODY}: " + summary.decode(errors="replace"))
    lines = said.decode(errors="replace").splitlines()
    if test.returncode != 0 and not lines:
        lines = [f"it ended with {test.returncode}"]
    return [f"as {NOBODY}: {line}" for line in lines]


# ---------------------------------------------------------------- main

def temporary_parent():
    """TMPDIR when it is set, else /var/tmp: outside /tmp either way, unless
    TMPDIR is in it."""
    for parent in (os.environ.get("TMPDIR"), "/var/tmp"):
        if parent and os.path.isdir(parent) and os.access(parent, os.W_OK | os.X_OK):
            return parent
    return tempfile.gettempdir()


def main():
    parser = argparse.ArgumentParser(description=__doc__.partition("\n\n")[0])
    parser.add_argument("--no-unprivileged-run", action="store_true",
                        help="as root, do not run the test again as nobody")
    arguments = parser.parse_args()
    started = time.monotonic()
    become_subreaper()
    base = tempfile.mkdtemp(prefix="compare-sandbox-", dir=temporary_parent())
    try:
        failures = run_checks(base)
    finally:
        shutil.rmtree(base, ignore_errors=True)
    if os.geteuid() == 0 and not arguments.no_unprivileged_run:
        failures += run_as_nobody()
    for failure in failures:
        print(failure)
    print(f"compare_sandbox: {len(failures)} failures in {time.monotonic() - started:.1f} s",
          file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

"""The sandbox that every run of a version of tools/compare.py, and the
compiler of a version, goes through: students' programs are untrusted.

  - Limits: what a run may take (address space, processes, open files,
    file size, processor seconds, core files), set in the run's process
    before it executes the program, with the sandbox or without.
  - Sandbox: the runs of one version by one worker thread. It starts, on
    its first run, a bubblewrap (bwrap) sandbox that holds the launcher
    (tools/checker/launcher.py); each run is then a request to the
    launcher, not a sandbox of its own (a sandbox takes longer to start
    than a right version takes to run). The sandbox sees the system's
    folders read-only, the version's folder read-write as its working
    folder, a /tmp, /proc and /dev of its own, no network, no other
    process and nothing of the teacher's files. With use_sandbox=False the
    runs are plain children with the limits.
  - Child: a run, as runs.py drives a subprocess.Popen(stdin=PIPE,
    stdout=PIPE, stderr=PIPE, start_new_session=True): its pid as the
    checker's /proc shows it, its pipes, poll(), wait(), kill() (of the run
    and every process it started).
  - available(): whether bwrap can make a sandbox here, and why not.
  - compile_command(): a compiler's command, with the limits of a run,
    in a one-off sandbox that sees the system's folders, the version's
    sources and the output folder alone: an #include cannot show another
    file's lines.

The sandbox's processes: bwrap, started by processes.start() (so that
Ctrl-C stops it, and it dies with the checker), and in a pid namespace of
its own the launcher, the namespace's init (1), and the run. No process
of the namespace can kill its init: a run that kills its parent, or every
process it may (kill(-1)), kills none but its own. Should the launcher end
anyway (killed from outside), the kernel ends the namespace with it, and
the next run starts a new sandbox.
"""
import dataclasses
import enum
import errno
import functools
import math
import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

from . import launcher, proc, processes, sandbox_rules

MIB = 1 << 20
# Our programs and a plain student's version (C or C++ with iostream) peak
# at 2.5-6 MiB of address space on long sessions (VmPeak), and run in 6 MiB;
# a thread of their own takes 72 MiB (stack and malloc arena); sh 2.5 MiB,
# perl 8, python3 14-17 (the tests' scripts). A build with AddressSanitizer
# reserves terabytes: it needs address_space=None. Every process of a run
# together: PROCESSES times ADDRESS_SPACE, 2 GiB at most.
ADDRESS_SPACE = 256 * MIB
PROCESSES = 8       # a version may start a program or two (system("clear")), not a fork bomb
OPEN_FILES = 64
FILE_SIZE = 16 * MIB

SYSTEM_FOLDERS = ("/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32")
SYSTEM_FILES = (
    "/etc/ld.so.cache",    # where the dynamic loader finds the libraries
    "/etc/localtime",      # the time zone, as outside
    "/etc/alternatives",   # Debian's cc, c++ and python3 are links through it
)
SYSTEM_PATH = "/usr/local/bin:/usr/bin:/bin"
LAUNCHER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "launcher.py")
LAUNCHER_INSIDE = "/run/checker/launcher.py"
SANDBOX_PROCESSES = 1     # the launcher, counted with a run's processes
PROBE_LIMIT = 60          # seconds: only a hang takes as long to start a sandbox
PYTHON_TOO_OLD = 42       # the probe's exit status when the launcher's Python is too old
START_LIMIT = 60          # seconds for the launcher to start, or to start a run
CLOSE_LIMIT = 30          # seconds for a sandbox to end once its socket has closed
ENDED_POLL = 0.001        # seconds between two looks at /proc while a sandbox ends
CREDENTIALS = struct.Struct("iII")  # struct ucred: pid, uid, gid
ANCILLARY = socket.CMSG_SPACE(CREDENTIALS.size) + socket.CMSG_SPACE(launcher.STREAMS * 4)

Kind = enum.Enum("Kind", {name: value for name, value in vars(launcher.Kind).items()
                          if name.isupper()})


class Unavailable(OSError):
    """The sandbox cannot be made or started here; the text says why."""

    def __init__(self, why):
        super().__init__(errno.ENOSYS, why)


class LauncherGone(Exception):
    """The launcher has ended (or sent what it never sends): so has the
    sandbox's namespace, with every process in it."""


# ---------------------------------------------------------------- limits

class Resource(enum.Enum):
    """A limit's resource: its value names both RLIMIT_<VALUE> and
    prlimit's --<value> option."""
    ADDRESS_SPACE = "as"
    PROCESSES = "nproc"
    OPEN_FILES = "nofile"
    FILE_SIZE = "fsize"
    PROCESSOR_SECONDS = "cpu"
    CORE_SIZE = "core"


@dataclasses.dataclass(frozen=True)
class Rlimit:
    """A resource's soft and hard limits."""
    resource: Resource
    soft: int
    hard: int

    def launcher_argument(self):
        return f"{self.resource.value}:{self.soft}:{self.hard}"

    def prlimit_option(self):
        return f"--{self.resource.value}={self.soft}:{self.hard}"


@dataclasses.dataclass(frozen=True)
class Limits:
    """What each run may take. processor_seconds: a little past the
    session's time limit (the limit itself ends the run; this ends one that
    the checker could not stop). address_space in bytes; None leaves the
    checker's own, for a build with AddressSanitizer (a process may lower
    its hard limits, never raise them). processes counts a run's processes
    and threads; the kernel does not apply it to root."""
    processor_seconds: float
    address_space: object = ADDRESS_SPACE
    processes: int = PROCESSES
    open_files: int = OPEN_FILES
    file_size: int = FILE_SIZE
    core_size: int = 0  # no core files: a crash would write its whole memory

    def rlimits(self, processes_besides=0):
        """The limits of a run, its processes counted with
        `processes_besides` others of the same user that the kernel counts
        too. Processor time: SIGXCPU at the soft limit, a second later
        SIGKILL, which a version cannot catch."""
        seconds = max(1, math.ceil(self.processor_seconds))
        processes_limit = self.processes + processes_besides
        limits = [
            Rlimit(Resource.PROCESSES, processes_limit, processes_limit),
            Rlimit(Resource.OPEN_FILES, self.open_files, self.open_files),
            Rlimit(Resource.FILE_SIZE, self.file_size, self.file_size),
            Rlimit(Resource.PROCESSOR_SECONDS, seconds, seconds + 1),
            Rlimit(Resource.CORE_SIZE, self.core_size, self.core_size),
        ]
        if self.address_space is not None:
            limits.append(Rlimit(Resource.ADDRESS_SPACE, self.address_space, self.address_space))
        return limits


# ---------------------------------------------------------------- availability

@dataclasses.dataclass(frozen=True)
class Availability:
    works: bool
    why: str = ""  # what is missing, when it does not work


def _under(path, folders):
    return any(path == folder or path.startswith(folder + os.sep) for folder in folders)


def _system_python():
    """A Python 3 of the system's own (in a system folder, which the
    sandbox sees): the launcher's interpreter. The checker's own may be
    in a home folder."""
    for candidate in (sys.executable, "/usr/bin/python3", "/bin/python3"):
        if candidate and _under(os.path.realpath(candidate), SYSTEM_FOLDERS) \
                and os.access(candidate, os.X_OK):
            return candidate
    return None


def _system_tool(name):
    """A tool on the PATH, else where Debian puts it: a checker started with
    a PATH of its own still finds the system's sandbox and limits."""
    found = shutil.which(name)
    if found is None and os.access(f"/usr/bin/{name}", os.X_OK):
        found = f"/usr/bin/{name}"
    return found


BWRAP = _system_tool("bwrap")
PYTHON = _system_python()
PRLIMIT = _system_tool("prlimit")
_availability = None
_availability_lock = threading.Lock()


@functools.lru_cache(maxsize=None)
def _bwrap_options():
    """The options that this bwrap knows (--disable-userns came in 0.8)."""
    try:
        return frozenset(subprocess.run([BWRAP, "--help"], capture_output=True, text=True,
                                        timeout=PROBE_LIMIT).stdout.split())
    except (OSError, subprocess.TimeoutExpired):
        return frozenset()


def available():
    """Whether bwrap can make a sandbox here, tried once; its `why` says
    what to do when it cannot."""
    global _availability
    with _availability_lock:
        if _availability is None:
            _availability = _probe()
        return _availability


def _probe():
    if BWRAP is None:
        return Availability(False, "bubblewrap is not installed: sudo apt-get install bubblewrap")
    if PYTHON is None:
        return Availability(False, "the sandbox's launcher needs a Python 3 in /usr: "
                                   "sudo apt-get install python3")
    # The launcher's Python, at least the 3.9 that the launcher needs; a
    # status of its own, as bwrap's failures are 1.
    command = [BWRAP, *_base_rules(), "--", PYTHON, "-I", "-S", "-c",
               f"import sys; sys.exit({PYTHON_TOO_OLD} if sys.version_info < (3, 9) else 0)"]
    try:
        done = processes.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=PROBE_LIMIT)
    except (OSError, subprocess.TimeoutExpired) as error:
        return Availability(False, f"bubblewrap cannot be run: {error}")
    if done.returncode == PYTHON_TOO_OLD:
        return Availability(False, f"the sandbox's launcher needs Python 3.9 or later; "
                                   f"{PYTHON} is older")
    if done.returncode != 0:
        said = done.stderr.decode(errors="replace").strip().splitlines()
        return Availability(False, "bubblewrap cannot make a sandbox here (are user namespaces "
                                   "turned off? see sysctl user.max_user_namespaces and "
                                   "kernel.unprivileged_userns_clone)"
                                   + (f": {said[0]}" if said else ""))
    return Availability(True)


# ---------------------------------------------------------------- the sandbox's rules

def _system_rules():
    """The system's folders read-only (a link such as /lib -> usr/lib made
    again as a link), and the few files of /etc a program needs."""
    rules = []
    for folder in SYSTEM_FOLDERS:
        if os.path.islink(folder):
            rules += ["--symlink", os.readlink(folder), folder]
        elif os.path.isdir(folder):
            rules += ["--ro-bind", folder, folder]
    for path in SYSTEM_FILES:
        rules += ["--ro-bind-try", path, path]
    return rules


def _base_rules():
    """What every sandbox is: every namespace of its own (no network, no
    other process, a user namespace, in which no further one can be made),
    no capability, a session of its own (no way to the checker's terminal),
    killed when the checker dies, no environment; the system's folders, a
    /proc, /dev, /tmp and /dev/shm of its own, the last two small, and the
    kernel's settings read-only. The command is the namespace's init."""
    rules = ["--unshare-all", "--unshare-user"]
    if "--disable-userns" in _bwrap_options():
        rules.append("--disable-userns")
    # The command is the namespace's init (1): bwrap's own would be left a
    # zombie of the machine's init at the sandbox's end.
    return [*rules, "--cap-drop", "ALL", *_common_rules()]


def _common_rules():
    """What every sandbox is but its namespaces and capabilities."""
    return ["--as-pid-1", "--die-with-parent", "--new-session", "--clearenv", *_system_rules(),
            "--proc", "/proc", "--dev", "/dev", *sandbox_rules.scratch_rules()]


def _run_rules(user, copies):
    """The namespaces of a run's sandbox: those of _base_rules() when the
    checker is not root; under root, those of the user's (sandbox_rules)."""
    if user is None:
        return _base_rules()
    return [*user.namespace_rules(copies), *_common_rules()]


def _pid_namespace():
    return os.readlink("/proc/self/ns/pid")


# ---------------------------------------------------------------- the runs

class Child:
    """A run, as runs.py uses a Popen: `pid` as the checker's /proc shows
    it, `stdin`, `stdout`, `stderr` the checker's ends of its pipes (binary,
    unbuffered; None for a stream given as a file), `returncode` once poll()
    or wait() has seen it end (its exit status, or minus the signal that
    ended it). Unlike a Popen, a run still running at the end of a `with`
    block is killed: an untrusted program does not outlive its block."""
    args: list
    pid: int
    stdin: object
    stdout: object
    stderr: object
    returncode: object = None

    def poll(self):
        raise NotImplementedError

    def wait(self, timeout=None):
        raise NotImplementedError

    def kill(self):
        raise NotImplementedError

    def __enter__(self):
        return self

    def __exit__(self, *_):
        for stream in (self.stdout, self.stderr):
            if stream is not None:
                stream.close()
        try:
            if self.stdin is not None:
                self.stdin.close()
        except BrokenPipeError:
            pass  # it read no more
        self.stop()

    def stop(self):
        """Kills the run, if it still runs, and waits until it has ended."""
        if self.poll() is None:
            self.kill()
        self.wait()


class SandboxedChild(Child):
    """A run in a sandbox: its end, and the end of all it started, are
    what the launcher reports."""

    def __init__(self, box, args, started, stdin, stdout, stderr):
        self._box, self.args, self.pid = box, args, started.pid
        self._process = started.process
        self.stdin, self.stdout, self.stderr = stdin, stdout, stderr
        self.returncode = None

    def poll(self):
        if self.returncode is None:
            self._take(time.monotonic())
        return self.returncode

    def wait(self, timeout=None):
        deadline = None if timeout is None else time.monotonic() + timeout
        while self.returncode is None:
            if not self._take(deadline):
                raise subprocess.TimeoutExpired(self.args, timeout)
        return self.returncode

    def kill(self):
        """Ends the run and every process it started: the run's process at
        once, through its pidfd (which names that process alone, even were
        its pid reused), and the others through the launcher, which kills
        every process of the namespace but itself. Like Popen's, it does not
        wait: wait() returns once they have all ended."""
        if self.returncode is not None:
            return
        try:
            signal.pidfd_send_signal(self._process, signal.SIGKILL)
        except ProcessLookupError:
            pass  # it has ended
        try:
            self._box.send(launcher.Message(Kind.KILL.value))
        except LauncherGone:
            self._launcher_gone()

    def stop(self):
        """Kills the run and waits until it has ended, within CLOSE_LIMIT:
        past it (a launcher that cannot end them) the sandbox is ended."""
        if self.poll() is None:
            self.kill()
            try:
                self.wait(CLOSE_LIMIT)
            except subprocess.TimeoutExpired:
                self._launcher_gone()

    def _take(self, deadline):
        """Takes the launcher's next message, waiting until the deadline
        (None: no limit) at most; False when none came."""
        try:
            received = self._box.receive(deadline)
        except LauncherGone:
            self._launcher_gone()
            return True
        if received is None:
            return False
        if received.kind is Kind.ENDED:
            self._ended(received.message.returncode)
            if received.message.left:  # processes it could not end: the namespace ends them
                self._box.close()
        return True

    def _ended(self, returncode):
        self.returncode = returncode
        if self._process is not None:
            os.close(self._process)
            self._process = None

    def _launcher_gone(self):
        """The launcher has ended (killed from outside, or it could not end
        the run): the sandbox has ended, and the run with it."""
        self._box.close()
        if self.returncode is None:
            self._ended(-signal.SIGKILL)


class PlainChild(Child):
    """A run without the sandbox: a child of the checker leading a group
    of its own; kill() kills the group (a process that left it is not
    reached)."""

    def __init__(self, process, args):
        self._process, self.args, self.pid = process, args, process.pid
        self.stdin, self.stdout, self.stderr = process.stdin, process.stdout, process.stderr
        self.returncode = None

    def poll(self):
        self.returncode = self._process.poll()
        return self.returncode

    def wait(self, timeout=None):
        self.returncode = self._process.wait(timeout)
        return self.returncode

    def kill(self):
        if self._process.returncode is None:  # not waited for: its group is still its own
            try:
                os.killpg(self.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass  # the group has ended


# The pid of a run whose process was never seen: the launcher was killed
# (from outside) before it could tell it. No process has it (pids stay
# below 2**22), so that a signal sent to it, or a look at its /proc, reaches
# none.
NO_PROCESS = 2**31 - 1


@dataclasses.dataclass(frozen=True)
class Started:
    pid: int                     # as the checker's /proc shows it
    process: object = None       # a pidfd of it
    launcher_gone: bool = False  # the launcher ended before the run's pid was known


@dataclasses.dataclass
class Received:
    kind: Kind
    message: launcher.Message
    sender: int  # the sender's pid, as the checker's /proc shows it


class _Box:
    """A running sandbox: bwrap, the launcher in it and the socket to it.
    Pids are as the checker's /proc shows them."""

    def __init__(self, process, channel):
        self.process, self.channel = process, channel
        self.poller = select.poll()
        self.poller.register(channel, select.POLLIN)
        self.closed = False
        self.launcher = None  # (the launcher's pid, its start time)

    @classmethod
    def launch(cls, rules, limits, user):
        """Starts bwrap with the launcher (the runs' `user` under root), and
        waits until it is ready. `rules` gives the folder's rules."""
        availability = available()
        if not availability.works:
            raise Unavailable(availability.why)
        checker_end, launcher_end = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        # The kernel gives each message the pid of its sender, in our namespace.
        checker_end.setsockopt(socket.SOL_SOCKET, socket.SO_PASSCRED, 1)
        copies = sandbox_rules.Copies()
        try:
            command = [BWRAP, *_run_rules(user, copies), *rules.folder_rules(copies),
                       "--perms", "0444", "--ro-bind-data", str(copies.of(LAUNCHER)),
                       LAUNCHER_INSIDE, "--chdir", rules.folder,
                       "--", PYTHON, "-I", "-S", "-B", LAUNCHER_INSIDE,
                       str(launcher_end.fileno()), _pid_namespace(),
                       *([user.launcher_argument()] if user else []),
                       *(rlimit.launcher_argument()
                         for rlimit in limits.rlimits(processes_besides=SANDBOX_PROCESSES))]
            process = processes.start(command, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                      pass_fds=(launcher_end.fileno(), *copies.fds))
        except BaseException:
            checker_end.close()
            raise
        finally:
            launcher_end.close()
            copies.close()
        box = cls(process, checker_end)
        box.wait_until_ready()
        return box

    def wait_until_ready(self):
        try:
            received = self.receive(time.monotonic() + START_LIMIT)
        except LauncherGone:
            received = None
        if received is None or received.kind is not Kind.READY:
            said = self.close()
            raise Unavailable(f"the sandbox did not start: {said or 'no word from bwrap'}")
        found = proc.stat(received.sender)
        self.launcher = (received.sender, found.start_time) if found else None

    def outer_pid(self, inner):
        """The pid of the launcher's child `inner` (its pid in the sandbox),
        or None. The run's process is the launcher's child until the next
        run starts; the others are orphans of the runs."""
        for pid in _children(self.launcher[0]) if self.launcher else ():
            if _namespace_pids(pid)[-1:] == [inner]:
                return pid
        return None

    def launcher_runs(self):
        return bool(self.launcher) and _runs(*self.launcher)

    def send(self, message, fds=()):
        """Raises LauncherGone when the launcher has ended."""
        if self.closed:
            raise LauncherGone()
        ancillary = [(socket.SOL_SOCKET, socket.SCM_RIGHTS, struct.pack(f"{len(fds)}i", *fds))]
        try:
            self.channel.sendmsg([message.encode()], ancillary if fds else [])
        except OSError as error:  # EPIPE, ECONNRESET
            raise LauncherGone() from error

    def receive(self, deadline):
        """The launcher's next message, waiting until the deadline (None: no
        limit) at most; None when none came. Raises LauncherGone when the
        launcher has ended, or sends what it never sends."""
        if self.closed:
            raise LauncherGone()
        while True:
            left = None if deadline is None else max(0, deadline - time.monotonic())
            if self.poller.poll(None if left is None else math.ceil(left * 1000)):
                break
            if left == 0:
                return None
        try:
            data, ancillary, flags, _ = self.channel.recvmsg(launcher.BUFFER, ANCILLARY)
        except ConnectionResetError:
            data, ancillary, flags = b"", [], 0
        sender = _take_ancillary(ancillary)
        if not data or flags & (socket.MSG_TRUNC | socket.MSG_CTRUNC):
            raise LauncherGone()
        try:
            message = launcher.Message.decode(data)
            return Received(Kind(message.kind), message, sender)
        except ValueError as error:
            raise LauncherGone() from error

    def close(self):
        """Ends the sandbox and every process in it; returns what bwrap
        said on its standard error, if anything."""
        if self.closed:
            return ""
        self.closed = True
        self.channel.close()  # the launcher ends every process of the namespace, and itself
        try:
            self.process.wait(CLOSE_LIMIT)
        except subprocess.TimeoutExpired:
            _kill_group(self.process.pid)  # its init dies with it (--die-with-parent)
            self.process.wait()
        said = _read_what_is_there(self.process.stderr)
        self.process.stderr.close()
        self._wait_until_namespace_ended()
        return said

    def _wait_until_namespace_ended(self):
        """The namespace has ended once its init, the launcher, has: the
        kernel ends every other process of a namespace before its init.
        bwrap waits for it, unless bwrap was killed."""
        deadline = time.monotonic() + CLOSE_LIMIT
        while self.launcher_runs() and time.monotonic() < deadline:
            time.sleep(ENDED_POLL)


def _kill_group(pid):
    try:
        os.killpg(pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass  # the group has ended


def _take_ancillary(ancillary):
    """The sender's pid from the credentials; file descriptors, which the
    launcher never sends, are closed."""
    sender = None
    for level, kind, payload in ancillary:
        if level != socket.SOL_SOCKET:
            continue
        if kind == socket.SCM_CREDENTIALS and len(payload) >= CREDENTIALS.size:
            sender = CREDENTIALS.unpack_from(payload)[0]
        elif kind == socket.SCM_RIGHTS:
            whole = len(payload) - len(payload) % 4
            for fd in struct.unpack(f"{whole // 4}i", payload[:whole]):
                os.close(fd)
    return sender


def _children(pid):
    """The children of a single-threaded process, from /proc (a kernel
    without /proc/PID/task/TID/children: found among all processes)."""
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as children:
            return [int(child) for child in children.read().split()]
    except FileNotFoundError:
        if os.path.exists(f"/proc/{pid}"):
            return [child for child in proc.pids()
                    if (proc.stat(child) or processes.NO_STAT).parent == pid]
    except OSError:
        pass
    return []


def _namespace_pids(pid):
    """The process's pids (its status's NSpid line), from the checker's
    namespace down to its own; [] when /proc cannot tell."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("NSpid:"):
                    return [int(number) for number in line.split()[1:]]
    except OSError:
        pass
    return []


def _runs(pid, started):
    """Whether the process named by its pid and start time runs (a zombie has ended)."""
    found = proc.stat(pid)
    return bool(found) and found.start_time == started and found.state not in ("Z", "X")


def _read_what_is_there(stream):
    os.set_blocking(stream.fileno(), False)
    try:
        return (stream.read(4096) or b"").decode(errors="replace").strip()
    except OSError:
        return ""


@dataclasses.dataclass
class _Stream:
    """One of a run's standard streams: `theirs` the descriptor that the
    run gets, `ours` the checker's end of the pipe (None for a stream that
    was given), `owned` whether `theirs` is to be closed once sent."""
    theirs: int
    ours: object = None
    owned: bool = True
    reading: bool = True  # the run reads it (its standard input)

    @classmethod
    def of(cls, given, reading):
        """The stream as Popen takes it: PIPE, DEVNULL, a file or a descriptor."""
        if given == subprocess.PIPE:
            reader, writer = os.pipe()
            return cls(reader, writer, reading=True) if reading else \
                cls(writer, reader, reading=False)
        if given == subprocess.DEVNULL:
            return cls(os.open(os.devnull, os.O_RDONLY if reading else os.O_WRONLY),
                       reading=reading)
        fd = given if isinstance(given, int) else given.fileno()
        return cls(fd, owned=False, reading=reading)

    def close_theirs(self):
        if self.owned:
            os.close(self.theirs)

    def close_ours(self):
        if self.ours is not None:
            os.close(self.ours)

    def our_file(self):
        if self.ours is None:
            return None
        return open(self.ours, "wb" if self.reading else "rb", buffering=0)


@dataclasses.dataclass(frozen=True)
class _FolderRules:
    """What a Sandbox's runs see of the files: its folder, the readable
    paths and the hidden ones (sandbox_rules.folder_rules)."""
    folder: str
    readable: tuple
    hidden: tuple
    shared: bool

    def folder_rules(self, copies):
        return sandbox_rules.folder_rules(self.folder, self.readable, self.hidden, self.shared,
                                          copies)


def _executable(program, folder, path):
    """Raises the OSError that exec would, when the program is missing or
    cannot be run: behind prlimit, that would be an exit status."""
    found = os.path.join(folder, program) if os.sep in program else shutil.which(program, path=path)
    if found is None or not os.path.exists(found):
        raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), program)
    if os.path.isdir(found) or not os.access(found, os.X_OK):
        raise PermissionError(errno.EACCES, os.strerror(errno.EACCES), program)


def _tasks_of(uid):
    """The processes and threads of the user: the kernel counts them all
    against a limit of processes outside a user namespace."""
    count = 0
    for entry in os.scandir("/proc"):
        try:
            if entry.name.isdigit() and entry.stat().st_uid == uid:
                count += len(os.listdir(os.path.join(entry.path, "task")))
        except OSError:
            continue  # it has ended meanwhile
    return count


class Sandbox:
    """The runs of one version by one thread: not thread-safe, one run at
    a time. The sandbox is started on the first run (from the thread that
    uses it: it dies with that thread) and ended by close(), or at the end
    of a `with` block. `folder` is the version's working folder, the one it
    may write: in the sandbox a small tmpfs at its path, empty at the start
    and gone at the end, unless `shared`: then the checker's folder itself,
    for what the checker reads of the runs (under root it stays root's,
    writable by the runs' group: RunUser.give_folder). `readable` are the files (or folders) that it
    may read (its program): each is copied in at its path. `hidden` are
    files of the system's folders that it must not find (ours, when
    installed there): an empty file over each. With use_sandbox=False the
    runs are plain children in `folder`, the limits set."""

    def __init__(self, folder, limits, use_sandbox=True, readable=(), shared=False, hidden=()):
        self.folder = os.path.abspath(folder)
        self.limits, self.use_sandbox = limits, use_sandbox
        self.readable = tuple(os.path.abspath(path) for path in readable)
        seen = [os.path.realpath(path) for path in hidden]  # only the system's folders are seen
        self.rules = _FolderRules(self.folder, self.readable,
                                  tuple(path for path in seen if _under(path, SYSTEM_FOLDERS)),
                                  shared)
        self._user = None      # under root, the runs' user, chosen with the sandbox
        self.environment = {"PATH": SYSTEM_PATH, "LANG": "C", "HOME": self.folder}
        self._box = None
        self._last = None       # the last run started
        self._prlimit = None    # the plain runs' prlimit command, made on the first

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def start(self, argv, env=None, stdin=subprocess.PIPE, stdout=subprocess.PIPE):
        """Starts a run of argv (a path relative to the version's folder, or
        a program on the PATH) in the version's folder, with the environment
        env (by default `environment`: PATH, LANG=C and HOME, the folder).
        stdin and stdout as Popen takes them: subprocess.PIPE (the Child's
        are the checker's ends), subprocess.DEVNULL, an open file or a file
        descriptor; standard error is a pipe. Raises OSError as Popen does
        when the program cannot be executed, Unavailable when no sandbox can
        be made."""
        if self._last is not None and self._last.returncode is None:
            raise RuntimeError("a sandbox runs one run at a time: wait() for the last first")
        argv = [os.fspath(argument) for argument in argv]
        if not argv:
            raise ValueError("a run needs a program")
        env = dict(self.environment if env is None else env)
        start = self._start_sandboxed if self.use_sandbox else self._start_plain
        self._last = start(argv, env, stdin, stdout)
        return self._last

    def close(self):
        """Kills a run still running, ends the sandbox and every process in
        it, and waits until they have ended."""
        if self._last is not None:
            self._last.stop()
        if self._box is not None:
            self._box.close()
            self._box = None

    # ------------------------------------------------ without the sandbox

    def _start_plain(self, argv, env, stdin, stdout):
        _executable(argv[0], self.folder, env.get("PATH", ""))
        if self._prlimit is None:
            self._prlimit = self._prlimit_command()
        process = processes.start([*self._prlimit, *argv], stdin=stdin, stdout=stdout,
                                  stderr=subprocess.PIPE, cwd=self.folder, env=env, bufsize=0)
        return PlainChild(process, argv)

    def _prlimit_command(self):
        """util-linux's prlimit, which sets the limits and executes the run:
        a Python function between fork and exec would cost the fast start."""
        if PRLIMIT is None:
            raise Unavailable("the limits of a run without the sandbox need util-linux's prlimit")
        uid = os.getuid()
        besides = 0 if uid == 0 else _tasks_of(uid)
        return [PRLIMIT, *(rlimit.prlimit_option()
                           for rlimit in self.limits.rlimits(processes_besides=besides)), "--"]

    # ------------------------------------------------ in the sandbox

    def _start_sandboxed(self, argv, env, stdin, stdout):
        # A launcher that ended since the last run (killed from outside) is
        # found at the first message: the run is tried once more in a new sandbox.
        for last_try in (False, True):
            if self._box is None or self._box.closed:
                self._user = sandbox_rules.RunUser.for_sandbox()
                self._box = _Box.launch(self.rules, self.limits, self._user)
            if self._user is not None and self.rules.shared:
                self._user.give_folder(self.folder)  # and the run's folders made since
            try:
                return self._request_run(argv, env, stdin, stdout)
            except LauncherGone:
                self._box.close()
                if last_try:
                    raise Unavailable("the sandbox ended before the program started") from None
        raise AssertionError("unreachable")

    def _request_run(self, argv, env, stdin, stdout):
        """Sends the launcher the run and its streams; returns the Child once
        it runs. Raises LauncherGone when the launcher had ended before."""
        streams = [_Stream.of(stdin, reading=True), _Stream.of(stdout, reading=False),
                   _Stream.of(subprocess.PIPE, reading=False)]
        try:
            try:
                self._box.send(launcher.Message(Kind.START.value, argv, env),
                               [stream.theirs for stream in streams])
            finally:
                for stream in streams:
                    stream.close_theirs()
            started = self._wait_until_started(argv)
        except BaseException:
            for stream in streams:
                stream.close_ours()
            raise
        child = SandboxedChild(self._box, argv, started,
                               *(stream.our_file() for stream in streams))
        if started.launcher_gone:
            child._launcher_gone()
        return child

    def _wait_until_started(self, argv):
        """The run's Started once the launcher says that it runs. A launcher
        that ended meanwhile has ended the run too."""
        try:
            received = self._box.receive(time.monotonic() + START_LIMIT)
        except LauncherGone:
            return Started(NO_PROCESS, launcher_gone=True)
        if received is None:
            self._box.close()
            raise Unavailable(f"the sandbox did not start {argv[0]} within {START_LIMIT} s")
        if received.kind is Kind.NOT_STARTED:
            number = received.message.error
            raise OSError(number, os.strerror(number), argv[0])
        if received.kind is not Kind.STARTED:
            self._box.close()
            raise Unavailable(f"the sandbox said {received.kind.value} to a start")
        pid = self._box.outer_pid(received.message.pid)
        if pid is None and not self._box.launcher_runs():
            return Started(NO_PROCESS, launcher_gone=True)
        if pid is None:
            self._box.close()
            raise Unavailable("the run's pid cannot be found in /proc")
        # The launcher keeps the process, a zombie once ended, until the next
        # start: the pidfd is of the run's process.
        return Started(pid, os.pidfd_open(pid))


# ---------------------------------------------------------------- the compiler

def compile_command(argv, sources, output_folder, cwd=None, limits=None, sandboxed=True):
    """The compiler's command `argv` (or that of a tool on what it built)
    for compiling.run(), with the `limits` of a run (a Limits) set by
    prlimit when given, and when `sandboxed` run in a sandbox of its own:
    it sees the system's folders (the headers there), the `sources` (files
    or folders) read-only and the output folder read-write, in `cwd` or
    else the checker's working folder (relative paths in argv stay right),
    with no environment but PATH, LANG=C and HOME. A compiler outside the
    system's folders is made visible itself. Check available() first:
    without bwrap there is no sandbox. Raises Unavailable when there are
    limits and no prlimit to set them."""
    compiler = shutil.which(argv[0])
    if compiler is None:
        raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), argv[0])
    compiler = os.path.abspath(compiler)
    limited = [] if limits is None else _compile_limits(limits, sandboxed)
    if not sandboxed:
        return [*limited, compiler, *map(os.fspath, argv[1:])]
    output_folder = os.path.abspath(output_folder)
    here = os.path.abspath(cwd or os.getcwd())
    rules = [*_base_rules(), "--dir", here]
    for program in (compiler, *limited[:1]):
        if not _under(os.path.realpath(program), SYSTEM_FOLDERS):
            rules += ["--ro-bind", os.path.realpath(program), program]
    for source in sources:
        source = os.path.abspath(source)
        rules += ["--ro-bind", source, source]
    rules += ["--bind", output_folder, output_folder, "--chdir", here,
              "--setenv", "PATH", SYSTEM_PATH, "--setenv", "LANG", "C",
              "--setenv", "HOME", output_folder]
    return [BWRAP or "bwrap", *rules, "--", *limited, compiler, *map(os.fspath, argv[1:])]


def _compile_limits(limits, sandboxed):
    """prlimit's command that sets the limits, then executes the compiler:
    in its sandbox the compiler's processes are counted from none."""
    if PRLIMIT is None:
        raise Unavailable("the compiler's limits need util-linux's prlimit")
    uid = os.getuid()
    besides = SANDBOX_PROCESSES if sandboxed else 0 if uid == 0 else _tasks_of(uid)
    return [PRLIMIT, *(rlimit.prlimit_option()
                       for rlimit in limits.rlimits(processes_besides=besides)), "--"]

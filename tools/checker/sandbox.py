"""The sandbox that every run of a version of tools/compare.py, and the
compiler of a version, goes through: students' programs are untrusted.
Its policy (what a run may take and see) is sandbox_policy.py's; this is
its mechanism, and the face the other modules use:

  - Sandbox: the runs of one version by one worker thread. It starts, on
    its first run, a bubblewrap (bwrap) sandbox that holds the launcher
    (a RunningSandbox, running_sandbox.py); each run is then a request to
    the launcher, not a sandbox of its own (a sandbox takes longer to
    start than a right version takes to run). The sandbox sees the
    system's folders read-only, the version's folder read-write as its
    working folder, a /tmp, /proc and /dev of its own, no network, no
    other process and nothing of the teacher's files. With
    use_sandbox=False the runs are plain children with the limits
    (prlimit's). Each run is a Child (sandbox_children.py).
  - compile_command(): a compiler's command, with the limits of a run,
    in a one-off sandbox that sees the system's folders, the version's
    sources and the output folder alone: an #include cannot show another
    file's lines.
  - under root, a shared folder given to the runs' user (give_folder()).
  - available(), Unavailable (sandbox_host.py), and Limits, ADDRESS_SPACE
    and SYSTEM_PATH (sandbox_policy.py): what the callers of a Sandbox
    ask and give it, named here with it.
"""
import dataclasses
import errno
import os
import secrets
import shutil
import stat
import subprocess
import time

from . import launcher, proc, processes, sandbox_host, sandbox_policy
from .running_sandbox import FolderRules, MessageKind, LauncherGone, RunningSandbox, START_LIMIT
from .sandbox_children import NO_PROCESS, PlainChild, SandboxedChild, Started
from .sandbox_host import Unavailable, available
from .sandbox_policy import ADDRESS_SPACE, SYSTEM_PATH, Limits

__all__ = ["Sandbox", "compile_command", "give_folder", "available", "Unavailable",
           "Limits", "ADDRESS_SPACE", "SYSTEM_PATH"]

# A folder opened to be given: never through a link, never a FIFO's open.
FOLDER_FLAGS = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC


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


def _executable(program, folder, path):
    """Raises the OSError that exec would, when the program is missing or
    cannot be run: behind prlimit, that would be an exit status."""
    found = os.path.join(folder, program) if os.sep in program else shutil.which(program, path=path)
    if found is None or not os.path.exists(found):
        raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), program)
    if os.path.isdir(found) or not os.access(found, os.X_OK):
        raise PermissionError(errno.EACCES, os.strerror(errno.EACCES), program)


class Sandbox:
    """The runs of one version by one thread: not thread-safe, one run at
    a time. The sandbox is started on the first run (from the thread that
    uses it: it dies with that thread) and ended by close(), or at the end
    of a `with` block. `folder` is the version's working folder, the one it
    may write: in the sandbox a small tmpfs at its path, empty at the start
    and gone at the end, unless `shared`: then the checker's folder itself,
    for what the checker reads of the runs (under root it stays root's,
    writable by the runs' group: give_folder()). `readable` are the files
    (or folders) that it may read (its program): each is copied in at its
    path. `hidden` are
    files of the system's folders that it must not find (ours, when
    installed there): an empty file over each. With use_sandbox=False the
    runs are plain children in `folder`, the limits set."""

    def __init__(self, folder, limits, use_sandbox=True, readable=(), shared=False, hidden=()):
        self.folder = os.path.abspath(folder)
        self.limits, self.use_sandbox = limits, use_sandbox
        self.readable = tuple(os.path.abspath(path) for path in readable)
        seen = [os.path.realpath(path) for path in hidden]  # only the system's folders are seen
        system = tuple(path for path in seen
                       if sandbox_policy.under(path, sandbox_policy.SYSTEM_FOLDERS))
        self.rules = FolderRules(self.folder, self.readable, system, shared)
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
        if sandbox_host.PRLIMIT is None:
            raise Unavailable("the limits of a run without the sandbox need util-linux's prlimit")
        uid = os.getuid()
        besides = 0 if uid == 0 else proc.tasks_of_user(uid)
        return sandbox_policy.prlimit_command(sandbox_host.PRLIMIT, self.limits, besides)

    # ------------------------------------------------ in the sandbox

    def _start_sandboxed(self, argv, env, stdin, stdout):
        # A launcher that ended since the last run (killed from outside) is
        # found at the first message: the run is tried once more in a new sandbox.
        for last_try in (False, True):
            if self._box is None or self._box.closed:
                self._user = sandbox_policy.run_user(
                    os.geteuid(), secrets.randbelow(sandbox_policy.RUN_ID_CHOICES))
                self._box = RunningSandbox.launch(self.rules, self.limits, self._user)
            if self._user is not None and self.rules.shared:
                give_folder(self._user, self.folder)  # and the run's folders made since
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
                self._box.send(launcher.Message(MessageKind.START.value, argv, env),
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
        if received.kind is MessageKind.NOT_STARTED:
            number = received.message.error
            raise OSError(number, os.strerror(number), argv[0])
        if received.kind is not MessageKind.STARTED:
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
    rules = sandbox_policy.compile_rules(
        sandbox_host.base_rules(), os.path.abspath(cwd or os.getcwd()),
        [(program, os.path.realpath(program)) for program in (compiler, *limited[:1])],
        [os.path.abspath(source) for source in sources], os.path.abspath(output_folder))
    return [sandbox_host.BWRAP or "bwrap", *rules, "--", *limited, compiler,
            *map(os.fspath, argv[1:])]


def _compile_limits(limits, sandboxed):
    """prlimit's command that sets the limits, then executes the compiler:
    in its sandbox the compiler's processes are counted from none."""
    if sandbox_host.PRLIMIT is None:
        raise Unavailable("the compiler's limits need util-linux's prlimit")
    uid = os.getuid()
    besides = sandbox_policy.SANDBOX_PROCESSES if sandboxed else \
        0 if uid == 0 else proc.tasks_of_user(uid)
    return sandbox_policy.prlimit_command(sandbox_host.PRLIMIT, limits, besides)


# ---------------------------------------------------------------- a shared folder under root

def give_folder(user, folder):
    """A shared folder writable by the runs' `user` (a RunUser), yet
    root's: its group the user's and its mode GIVEN, and so each folder
    that the checker (root) made in it since. Root stays the owner: the
    checker's tools, root without a capability in a sandbox of their own
    (the coverage tool), read what the runs leave there, which in a folder
    of the user's, 0700, they could not; and a run cannot change these
    folders' modes. Each is opened without following links: a run's link
    is its own."""
    try:
        fd = os.open(folder, FOLDER_FLAGS)
    except OSError:
        return
    try:
        _give(user, fd)
        for entry in os.scandir(fd):
            if entry.is_dir(follow_symlinks=False):
                _give_entry(user, fd, entry.name)
    except OSError:
        pass  # a run removed it meanwhile
    finally:
        os.close(fd)


def _give_entry(user, parent, name):
    try:
        fd = os.open(name, FOLDER_FLAGS, dir_fd=parent)
    except OSError:
        return  # a run's link, or gone
    try:
        _give(user, fd)
    finally:
        os.close(fd)


def _give(user, fd):
    """The folder open at `fd` given, if it is yet to be."""
    info = os.fstat(fd)
    if sandbox_policy.to_give(info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode), user):
        os.fchown(fd, -1, user.gid)
        os.fchmod(fd, sandbox_policy.GIVEN)

"""A running sandbox (RunningSandbox): bwrap started with the launcher
(tools/checker/launcher.py) in it, by the rules of sandbox_policy.py, and
the socket between the checker and the launcher, its messages sent and
received (MessageKind, Received, LauncherGone). Pids are as the checker's /proc
shows them: the launcher's from the credentials that the kernel attaches
to its messages, a run's found among the launcher's children (proc.py).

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
import math
import os
import platform
import select
import signal
import socket
import struct
import subprocess
import time

from . import launcher, proc, processes, sandbox_host, sandbox_policy

LAUNCHER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "launcher.py")
START_LIMIT = 60          # seconds for the launcher to start, or to start a run
CLOSE_LIMIT = 30          # seconds for a sandbox to end once its socket has closed
ENDED_POLL = 0.001        # seconds between two looks at /proc while a sandbox ends
CREDENTIALS = struct.Struct("iII")  # struct ucred: pid, uid, gid
ANCILLARY = socket.CMSG_SPACE(CREDENTIALS.size) + socket.CMSG_SPACE(launcher.STREAMS * 4)

MessageKind = enum.Enum("MessageKind", {name: value for name, value
                                        in vars(launcher.MessageKind).items() if name.isupper()})


class LauncherGone(Exception):
    """The launcher has ended (or sent what it never sends): so has the
    sandbox's namespace, with every process in it."""


@dataclasses.dataclass
class Received:
    kind: MessageKind
    message: launcher.Message
    sender: int  # the sender's pid, as the checker's /proc shows it


@dataclasses.dataclass
class Copies:
    """The files that bwrap copies into a sandbox: their descriptors stay
    open until bwrap has started, and are then closed."""
    fds: list = dataclasses.field(default_factory=list)

    def of(self, path):
        """A descriptor of the file, to be given to bwrap."""
        fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
        self.fds.append(fd)
        return fd

    def of_data(self, data):
        reader, writer = os.pipe()
        self.fds.append(reader)
        try:
            os.write(writer, data)  # a filter, a few hundred bytes: within a pipe's buffer
        finally:
            os.close(writer)
        return reader

    def close(self):
        for fd in self.fds:
            os.close(fd)
        self.fds = []


@dataclasses.dataclass(frozen=True)
class FolderRules:
    """What a Sandbox's runs see of the files: its folder, the readable
    paths and the hidden ones (sandbox_policy.folder_rules)."""
    folder: str
    readable: tuple
    hidden: tuple
    shared: bool

    def rules(self, copies):
        """The policy's rules, from what the paths are now; each readable
        file copied in is opened in `copies`."""
        readable = []
        for path in self.readable:
            is_folder = os.path.isdir(path)
            copied = not is_folder and sandbox_policy.copied_in(path, self.folder, self.shared)
            readable.append(sandbox_policy.Readable(path, is_folder,
                                                    copies.of(path) if copied else None))
        hidden = [path for path in self.hidden
                  if os.path.lexists(path) and not os.path.isdir(path)]
        return sandbox_policy.folder_rules(self.folder, readable, hidden, self.shared)


def _namespace_rules(user, copies):
    """The namespaces of a run's sandbox: those of the base rules when the
    checker is not root; under root, those of the runs' user. Both with the
    runs' filter copied in (no user namespace, no memory no limit counts)."""
    program = sandbox_policy.run_filter(platform.machine())
    fd = None if program is None else copies.of_data(program)
    if user is None:
        return [*sandbox_host.base_rules(), *([] if fd is None else ["--seccomp", str(fd)])]
    return [*sandbox_policy.root_namespace_rules(fd), *sandbox_host.common_rules()]


class RunningSandbox:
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
        availability = sandbox_host.available()
        if not availability.works:
            raise sandbox_host.Unavailable(availability.why)
        checker_end, launcher_end = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        # The kernel gives each message the pid of its sender, in our namespace.
        checker_end.setsockopt(socket.SOL_SOCKET, socket.SO_PASSCRED, 1)
        copies = Copies()
        try:
            command = sandbox_policy.LauncherSandbox(
                bwrap=sandbox_host.BWRAP, python=sandbox_host.PYTHON,
                namespace_rules=_namespace_rules(user, copies),
                folder_rules=rules.rules(copies), launcher_fd=copies.of(LAUNCHER),
                folder=rules.folder, socket_fd=launcher_end.fileno(),
                pid_namespace=proc.pid_namespace(), user=user, limits=limits).command()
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
        if received is None or received.kind is not MessageKind.READY:
            said = self.close()
            raise sandbox_host.Unavailable(
                f"the sandbox did not start: {said or 'no word from bwrap'}")
        started = proc.start_time(received.sender)
        self.launcher = (received.sender, started) if started else None

    def outer_pid(self, inner):
        """The pid of the launcher's child `inner` (its pid in the sandbox),
        or None. The run's process is the launcher's child until the next
        run starts; the others are orphans of the runs."""
        for pid in proc.thread_children(self.launcher[0]) if self.launcher else ():
            if proc.namespace_pids(pid)[-1:] == [inner]:
                return pid
        return None

    def launcher_runs(self):
        return bool(self.launcher) and proc.runs(*self.launcher)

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
            return Received(MessageKind(message.kind), message, sender)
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
            # Its init dies with it (--die-with-parent).
            processes.signal_group(self.process.pid, signal.SIGKILL)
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


def _read_what_is_there(stream):
    os.set_blocking(stream.fileno(), False)
    try:
        return (stream.read(4096) or b"").decode(errors="replace").strip()
    except OSError:
        return ""

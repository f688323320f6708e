"""The runs that a Sandbox (sandbox.py) starts, as runs.py drives a
subprocess.Popen(stdin=PIPE, stdout=PIPE, stderr=PIPE,
start_new_session=True): a Child's pid as the checker's /proc shows it,
its pipes, poll(), wait(), kill() (of the run and every process it
started). SandboxedChild: a run in a sandbox, through the launcher of a
RunningSandbox; PlainChild: a run without the sandbox, a child of the
checker leading a group of its own.
"""
import dataclasses
import os
import signal
import subprocess
import time

from . import launcher, processes
from .running_sandbox import CLOSE_LIMIT, MessageKind, LauncherGone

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
            self._box.send(launcher.Message(MessageKind.KILL.value))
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
        if received.kind is MessageKind.ENDED:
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
            processes.signal_group(self.pid, signal.SIGKILL)

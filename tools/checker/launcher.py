"""The launcher: the one program that the checker's sandbox runs
(started by tools/checker/running_sandbox.py), and the messages it
exchanges with the checker.

bwrap starts it under the system's Python, with nothing of the checker
but this file, as process 1 of a pid namespace of its own (--as-pid-1),
a Unix socket to the checker as a file descriptor. Being the namespace's
init, it cannot be killed by a run (the kernel drops the signals that
processes of a namespace send its init, but those it handles), the
orphans of the runs are its children, and when it ends the kernel ends
every process of the namespace. (With bwrap's own init as 1, that init
would be left a zombie of the machine's at every sandbox's end: bwrap does
not wait for it, and a container's init may never.)

On the checker's request it starts a run of the version (posix_spawn: a
session of its own, the pipes that the checker made and sent over the
socket as its standard input, output and error). When the run's process
ends, it ends every other process of the namespace (all the run started,
a child that called setsid() or forked twice included), and only then
reports the exit status. The run's process is left a zombie until the
next run starts: its pid stays its own while the checker may still signal
it, as a Popen's does until it has been waited for. Other zombies, the
orphans, it reaps as they come.

The limits of the runs are the launcher's own, which a spawned process
inherits (a fork in Python takes twice as long as posix_spawn), but
processor time: that one is set on the run's process as soon as it is
spawned, before its program has even been loaded; its time counts from
its start all the same.

A message is one datagram (SOCK_SEQPACKET) of NUL-separated `name=value`
fields, as exec takes an environment: no parser that a sandboxed sender
could trouble. The checker learns the pid of the launcher from the
credentials that the kernel attaches to its first message, and finds the
run's process among the launcher's children in its own /proc.

A sandbox is started for each worker and version, so the launcher's start
counts: it imports only modules built into Python (_socket, not socket,
whose import alone would take longer than the rest of the start; no
dataclasses, enum, argparse nor json). The checker's side imports this
file for the messages (MessageKind, Message).
"""
import _signal
import _socket
import errno
import os
import resource
import select
import sys
import time

BUFFER = 1 << 16        # bytes of a message at most: an argv and an environment
FD_SIZE = 4             # bytes of a file descriptor in SCM_RIGHTS (a C int)
ENDING_LIMIT = 10.0     # seconds that the processes of a run get to end once killed
ENDING_PAUSE_FIRST = 0.0002  # seconds between two looks at /proc while they end
ENDING_PAUSE_LAST = 0.01
STREAMS = 3             # the run's standard input, output and error, in that order


class MessageKind:
    """What a message says (the checker's side makes an enum of them)."""
    READY = "ready"              # launcher: it waits for runs
    START = "start"              # checker: start `argv` with `env`; the three pipes come with it
    STARTED = "started"          # launcher: the program has been executed, as process `pid` here
    NOT_STARTED = "not-started"  # launcher: it could not be executed (`error` is the errno)
    KILL = "kill"                # checker: end the run and everything it started
    ENDED = "ended"              # launcher: the run ended with `returncode`; `left` outlived it


class Message:
    """A message: its kind and the fields that the kind has."""
    __slots__ = ("kind", "argv", "env", "pid", "returncode", "error", "left")
    NUMBERS = ("pid", "returncode", "error", "left")

    def __init__(self, kind, argv=(), env=None, pid=None, returncode=None, error=None, left=0):
        self.kind, self.argv, self.env, self.pid = kind, list(argv), dict(env or {}), pid
        self.returncode, self.error, self.left = returncode, error, left

    def encode(self):
        fields = [f"kind={self.kind}"]
        fields += [f"argv={argument}" for argument in self.argv]
        fields += [f"env={name}={value}" for name, value in self.env.items()]
        fields += [f"{name}={getattr(self, name)}" for name in self.NUMBERS
                   if getattr(self, name) is not None]
        return "\0".join(fields).encode("utf-8", "surrogateescape")

    @classmethod
    def decode(cls, data):
        """The message in `data`; raises ValueError when it is none."""
        message = cls(None)
        for field in data.decode("utf-8", "surrogateescape").split("\0"):
            name, equals, value = field.partition("=")
            if not equals:
                raise ValueError(f"not a field: {field!r}")
            if name == "kind":
                message.kind = value
            elif name == "argv":
                message.argv.append(value)
            elif name == "env":
                variable, _, setting = value.partition("=")
                message.env[variable] = setting
            elif name in cls.NUMBERS:
                setattr(message, name, int(value))
        if message.kind is None:
            raise ValueError("a message without a kind")
        return message


class Rlimit:
    """A limit of the runs, given as `name:soft:hard` (name as in
    RLIMIT_<NAME>)."""
    __slots__ = ("resource", "soft", "hard")

    def __init__(self, given):
        name, soft, hard = given.split(":")
        self.resource = getattr(resource, "RLIMIT_" + name.upper())
        self.soft, self.hard = int(soft), int(hard)

    def apply(self):
        resource.setrlimit(self.resource, (self.soft, self.hard))


# ---------------------------------------------------------------- the namespace

def in_own_namespace(checkers_namespace):
    """Whether this process is in a pid namespace other than the checker's:
    only there does kill(-1) reach no process outside the sandbox."""
    return os.readlink("/proc/self/ns/pid") != checkers_namespace


def others():
    """(the processes of the namespace but this one that have not ended,
    those that have: zombies). Its /proc is its own: it shows only the
    namespace."""
    running, ended = [], []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            with open(f"/proc/{name}/stat", "rb") as stat:
                state = stat.read().rpartition(b")")[2].split()[0]
        except (OSError, IndexError):
            continue  # it has ended meanwhile
        (ended if state in (b"Z", b"X") else running).append(int(name))
    return running, ended


def reap_orphans(kept):
    """Waits for the zombies of the namespace, all children of its init,
    but `kept`: the last run's process."""
    for pid in others()[1]:
        if pid != kept:
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass  # another's child, the zombie of a thread


def end_others(kept=None):
    """Kills every other process of the namespace until none is left, or
    ENDING_LIMIT has passed, and reaps them (but `kept`); returns how many
    were left. kill(-1) reaches them all at once, whatever session or group
    they made, and no process forks meanwhile: main() has checked that the
    namespace is the sandbox's own."""
    left = others()[0]
    deadline = time.monotonic() + ENDING_LIMIT
    pause = ENDING_PAUSE_FIRST
    while left and time.monotonic() < deadline:
        try:
            os.kill(-1, _signal.SIGKILL)
        except ProcessLookupError:
            pass  # they ended meanwhile
        time.sleep(pause)
        pause = min(2 * pause, ENDING_PAUSE_LAST)
        left = others()[0]
    reap_orphans(kept)
    return len(left)


def become(user):
    """Under root, the runs' user (`user=UID:GID`): every id and no
    supplementary group, no capability left (the kernel clears them as the
    uid leaves 0), none to be had again by executing a program."""
    uid, gid = (int(number) for number in user.partition("=")[2].split(":"))
    os.setgroups([])
    os.setresgid(gid, gid, gid)
    os.setresuid(uid, uid, uid)
    no_new_privileges = 38  # PR_SET_NO_NEW_PRIVS, from <linux/prctl.h>
    if prctl(no_new_privileges, 1) != 0:
        raise OSError("prctl(PR_SET_NO_NEW_PRIVS) failed")
    # Those it has and may use; the inheritable ones are only ever had again
    # through a program's file capabilities, which no new privileges forbids.
    with open("/proc/self/status") as status:
        held = [line for line in status if line.startswith(("CapPrm", "CapEff", "CapAmb"))]
    if os.getresuid() != (uid, uid, uid) or any(int(line.split()[1], 16) for line in held):
        raise OSError(f"the user {uid} has not been become: {held}")


def prctl(option, argument):
    """Linux's prctl(option, argument, 0, 0, 0), through _ctypes: ctypes
    itself takes long to import."""
    import _ctypes

    class Int(_ctypes._SimpleCData):
        _type_ = "i"

    class Function(_ctypes.CFuncPtr):
        _flags_ = _ctypes.FUNCFLAG_CDECL
        _restype_ = Int

    return Function(_ctypes.dlsym(_ctypes.dlopen(None), "prctl"))(option, argument, 0, 0, 0)


def untraceable():
    """Makes this process undumpable, so that a run (of the same user)
    can neither ptrace it nor write its memory through /proc, to speak to
    the checker in its name. A run is dumpable again once it executes its
    program: the checker reads its /proc."""
    set_dumpable = 4  # PR_SET_DUMPABLE, from <linux/prctl.h>
    if prctl(set_dumpable, 0) != 0:
        raise OSError("prctl(PR_SET_DUMPABLE) failed")


# ---------------------------------------------------------------- messages

def send(channel, message):
    channel.sendmsg([message.encode()])


def receive(channel):
    """The next message and the file descriptors with it; (None, fds) once
    the checker has closed its end."""
    space = _socket.CMSG_SPACE(STREAMS * FD_SIZE)
    try:
        data, ancillary, _, _ = channel.recvmsg(BUFFER, space)
    except ConnectionResetError:
        return None, []
    fds = []
    for level, kind, payload in ancillary:
        if level == _socket.SOL_SOCKET and kind == _socket.SCM_RIGHTS:
            whole = len(payload) - len(payload) % FD_SIZE
            fds += [int.from_bytes(payload[at:at + FD_SIZE], sys.byteorder)
                    for at in range(0, whole, FD_SIZE)]
    if not data:
        return None, fds
    return Message.decode(data), fds


def close_all(fds):
    for fd in fds:
        os.close(fd)


# ---------------------------------------------------------------- a run

def program_path(program, path):
    """Where exec would find the program: a path with a slash as it is
    (relative to the working folder), else the first on the run's PATH."""
    if "/" in program:
        return program
    for folder in path.split(":"):
        candidate = os.path.join(folder or ".", program)
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return candidate
    raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), program)


def spawn(message, streams, processor_limit):
    """Starts the run's process; returns its pid. Raises OSError when its
    program cannot be executed."""
    for fd in streams:
        os.set_inheritable(fd, False)  # closed by the exec, once duplicated as 0, 1, 2
    pid = os.posix_spawn(
        program_path(message.argv[0], message.env.get("PATH", os.defpath)),
        message.argv, message.env, setsid=True,
        file_actions=[(os.POSIX_SPAWN_DUP2, fd, target) for target, fd in enumerate(streams)],
        # Python ignores these two; a program started as Popen starts it has
        # them as the system gives them, and a write to a closed pipe ends it.
        setsigdef=(_signal.SIGPIPE, _signal.SIGXFSZ))
    if processor_limit is not None:
        try:
            resource.prlimit(pid, processor_limit.resource,
                             (processor_limit.soft, processor_limit.hard))
        except ProcessLookupError:
            pass  # it has ended already
    return pid


def exit_status(pid):
    """The ended process's exit status, or minus the signal that ended it;
    the process is left a zombie (reap() takes it)."""
    ended = os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
    return ended.si_status if ended.si_code == os.CLD_EXITED else -ended.si_status


def reap(pid):
    if pid is not None:
        try:
            os.waitpid(pid, 0)
        except ChildProcessError:
            pass


def run(channel, message, streams, processor_limit, children_ended):
    """A run, from its start to its end reported. Returns (whether the
    checker's end is still open, the pid of the run's process, None when
    it did not start)."""
    try:
        if not message.argv:
            raise OSError(errno.EINVAL, "a start without a program")
        pid = spawn(message, streams, processor_limit)
    except OSError as error:
        send(channel, Message(MessageKind.NOT_STARTED, error=error.errno or errno.EINVAL))
        return True, None
    finally:
        close_all(streams)
    send(channel, Message(MessageKind.STARTED, pid=pid))
    open_channel = watch(channel, pid, children_ended)
    returncode = exit_status(pid)
    left = end_others(kept=pid)
    if open_channel:
        send(channel, Message(MessageKind.ENDED, returncode=returncode, left=left))
    return open_channel, pid


def watch(channel, pid, children_ended):
    """Waits until the run's process ends, ending all processes at the
    checker's KILL and reaping orphans as they end (children_ended is
    readable then); False when the checker has closed its end."""
    process = os.pidfd_open(pid)
    poller = select.poll()
    for fd in (process, channel.fileno(), children_ended):
        poller.register(fd, select.POLLIN)
    try:
        while True:
            ready = {fd for fd, _ in poller.poll()}
            if process in ready:
                return True
            if children_ended in ready:
                os.read(children_ended, 512)
                reap_orphans(kept=pid)
            if channel.fileno() not in ready:
                continue
            message, fds = receive(channel)
            close_all(fds)  # a run is only started once this one has ended
            if message is None:
                end_others()
                return False
            if message.kind == MessageKind.KILL:
                end_others(kept=pid)  # the run's process among them
    finally:
        os.close(process)


def on_children_ended():
    """A file descriptor readable whenever a child has ended (SIGCHLD)."""
    reader, writer = os.pipe()
    os.set_blocking(reader, False)
    os.set_blocking(writer, False)
    _signal.set_wakeup_fd(writer)
    _signal.signal(_signal.SIGCHLD, lambda number, frame: None)
    return reader


# ---------------------------------------------------------------- main

USAGE = "launcher.py SOCKET_FD CHECKERS_PID_NAMESPACE [user=UID:GID] [NAME:SOFT:HARD...]"


def main(arguments):
    """arguments: the socket's file descriptor, the checker's
    /proc/self/ns/pid link, under root the runs' user, then the runs'
    limits (the launcher's own from now on, but processor time)."""
    if len(arguments) < 2 or not arguments[0].isdigit():
        print(f"usage: {USAGE}", file=sys.stderr)
        return 2
    channel = _socket.socket(fileno=int(arguments[0]))
    os.set_inheritable(channel.fileno(), False)
    if not in_own_namespace(arguments[1]):
        print("launcher: not in a pid namespace of its own: no run is started", file=sys.stderr)
        return 1
    given = arguments[2:]
    if given and given[0].startswith("user="):
        become(given.pop(0))  # before the limits: that of processes counts the user's
    limits = [Rlimit(limit) for limit in given]
    processor_limit = None
    for limit in limits:
        if limit.resource == resource.RLIMIT_CPU:
            processor_limit = limit  # the launcher's own time would add up over the runs
        else:
            limit.apply()
    untraceable()
    # A handler makes a signal from the namespace reach its init: Python's
    # for SIGINT would let a run end the launcher.
    _signal.signal(_signal.SIGINT, _signal.SIG_DFL)
    children_ended = on_children_ended()
    send(channel, Message(MessageKind.READY))
    last = None  # the last run's process, a zombie once it has ended
    while True:
        message, fds = receive(channel)
        if message is None:
            close_all(fds)
            end_others()
            return 0
        if message.kind == MessageKind.START and len(fds) == STREAMS:
            reap(last)  # the checker has seen it end: it starts no run before
            open_channel, last = run(channel, message, fds, processor_limit, children_ended)
            if not open_channel:
                return 0
        else:
            close_all(fds)
            if message.kind == MessageKind.KILL:  # one that came after the run had ended
                end_others(kept=last)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

"""What Linux's /proc tells of a process: the one place of the checker
that reads it. (The sandbox's launcher, tools/checker/launcher.py, runs
alone in the sandbox with nothing of the checker's, and reads its own
/proc itself: its namespace, its processes, its status.)

  - stat(), start_time(), runs(): its state, parent, process group, start
    time, time on the processor and resident memory; whether the process
    named by its pid and start time still runs;
  - reading_input(), InputWatch: whether it is asleep in a read of its
    standard input, and how many reads it has ended: where a program waits
    for an answer (an InputWatch keeps the two files open for a run's many
    looks: a look is a pread each, not an open and a parse of a path);
  - pids(), children(), thread_children(), group_runs(), tasks_of_user():
    the processes that run, those of a parent, of a group, of a user;
  - namespace_pids(), pid_namespace(): a process's pids down its pid
    namespaces, and the checker's own namespace.

Elsewhere (no /proc), each says None (or nothing), and the checker does
without.
"""
import dataclasses
import os
import pathlib
import platform

# The number of read(2) on each machine, as /proc/PID/syscall shows it.
READ_CALLS = {"x86_64": "0", "aarch64": "63", "riscv64": "63", "i386": "3", "i686": "3",
              "armv7l": "3", "ppc64le": "3", "s390x": "3"}
READ_CALL = READ_CALLS.get(platform.machine())
READ_CALL_BYTES = READ_CALL.encode() if READ_CALL else None


@dataclasses.dataclass(frozen=True)
class Stat:
    state: str             # R, S, Z, ...: Z has ended, and waits to be waited for
    parent: int            # its parent's pid
    group: int             # its process group
    start_time: str        # clock ticks since boot: with the pid, it names one process for good
    processor_seconds: float  # user and system time
    resident_pages: int = 0  # its memory in use, in pages


def stat(pid):
    """The process's Stat, or None when /proc cannot tell (it has gone)."""
    try:
        text = pathlib.Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    # The fields after the name, which is in parentheses and may hold anything.
    fields = text.rpartition(")")[2].split()
    try:
        ticks = os.sysconf("SC_CLK_TCK")
        return Stat(state=fields[0], parent=int(fields[1]), group=int(fields[2]),
                    start_time=fields[19],
                    processor_seconds=(int(fields[11]) + int(fields[12])) / ticks,
                    resident_pages=int(fields[21]))
    except (IndexError, ValueError):
        return None


@dataclasses.dataclass(frozen=True)
class Reading:
    asleep: bool  # asleep in a read of its standard input
    reads: int    # the reads it has ended, of any file


def reading_input(pid):
    """The process's Reading, or None when /proc cannot tell."""
    watch = InputWatch(pid)
    try:
        return watch.reading()
    finally:
        watch.close()


class InputWatch:
    """Looks at one process's reads as often as asked: its /proc files
    syscall and io opened once, at the first look, and read again in place
    (a paced run looks at every answer, and opening them each time cost
    the checker's loop more than all else it does for a run). The files
    opened name the process itself, not its pid: a pid used again later
    is never looked at."""
    SIZE = 4096

    def __init__(self, pid):
        self.pid = pid
        self.fds = None  # (syscall, io) once opened; () when they could not be

    def reading(self):
        """The process's Reading now, or None when /proc cannot tell."""
        if self.fds is None:
            self.fds = self.opened()
        if not self.fds:
            return None
        try:
            call = os.pread(self.fds[0], self.SIZE, 0).split()
            io = os.pread(self.fds[1], self.SIZE, 0)
            reads = int(io.split(b"syscr: ", 1)[1].split()[0])
        except (OSError, IndexError, ValueError):
            return None
        return Reading(asleep=call[:2] == [READ_CALL_BYTES, b"0x0"], reads=reads)

    def opened(self):
        fds = []
        try:
            for name in ("syscall", "io"):
                fds.append(os.open(f"/proc/{self.pid}/{name}", os.O_RDONLY | os.O_CLOEXEC))
        except OSError:
            for fd in fds:
                os.close(fd)
            return ()
        return tuple(fds)

    def close(self):
        for fd in self.fds or ():
            os.close(fd)
        self.fds = ()


def waits_can_be_learnt():
    """Whether this machine's /proc shows where a program waits."""
    return READ_CALL is not None and reading_input(os.getpid()) is not None


def pids():
    """The pids of the processes that run now."""
    if not os.path.isdir("/proc"):
        return []
    return [int(entry.name) for entry in os.scandir("/proc") if entry.name.isdecimal()]


def start_time(pid):
    """When the process began, "" when /proc cannot tell: with the pid, it
    names one process for good."""
    found = stat(pid)
    return found.start_time if found else ""


def runs(pid, started):
    """Whether the process named by its pid and start time runs (a zombie has ended)."""
    found = stat(pid)
    return bool(found) and found.start_time == started and found.state not in ("Z", "X")


def children(pid):
    """The children of the process, of any of its threads: found among all processes."""
    found = ((child, stat(child)) for child in pids())
    return [child for child, its in found if its is not None and its.parent == pid]


def thread_children(pid):
    """The children of a single-threaded process (a kernel without
    /proc/PID/task/TID/children: found among all processes)."""
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as found:
            return [int(child) for child in found.read().split()]
    except FileNotFoundError:
        if os.path.exists(f"/proc/{pid}"):
            return children(pid)
    except OSError:
        pass
    return []


def group_runs(group):
    """Whether a process of the group runs (a zombie has ended)."""
    for pid in pids():
        found = stat(pid)
        if found and found.state != "Z" and found.group == group:
            return True
    return False


def tasks_of_user(uid):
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


def namespace_pids(pid):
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


def pid_namespace():
    """The checker's pid namespace, as /proc/self/ns/pid names it."""
    return os.readlink("/proc/self/ns/pid")

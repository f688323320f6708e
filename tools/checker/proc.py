"""What Linux's /proc tells of a process: the one place that reads it.

  - stat(): its state, process group, start time, time on the processor
    and resident memory;
  - reading_input(): whether it is asleep in a read of its standard input,
    and how many reads it has ended: where a program waits for an answer.

Elsewhere (no /proc), each says None, and the checker does without.
"""
import dataclasses
import os
import pathlib
import platform

# The number of read(2) on each machine, as /proc/PID/syscall shows it.
READ_CALLS = {"x86_64": "0", "aarch64": "63", "riscv64": "63", "i386": "3", "i686": "3",
              "armv7l": "3", "ppc64le": "3", "s390x": "3"}
READ_CALL = READ_CALLS.get(platform.machine())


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
    try:
        call = pathlib.Path(f"/proc/{pid}/syscall").read_text().split()
        io = pathlib.Path(f"/proc/{pid}/io").read_text()
    except OSError:
        return None
    reads = int(io.split("syscr: ", 1)[1].split()[0])
    return Reading(asleep=call[:2] == [READ_CALL, "0x0"], reads=reads)


def waits_can_be_learnt():
    """Whether this machine's /proc shows where a program waits."""
    return READ_CALL is not None and reading_input(os.getpid()) is not None


def pids():
    """The pids of the processes that run now."""
    if not os.path.isdir("/proc"):
        return []
    return [int(entry.name) for entry in os.scandir("/proc") if entry.name.isdecimal()]

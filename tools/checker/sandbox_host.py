"""What this machine offers the sandbox (sandbox.py): its tools, found once
(bwrap, a Python 3 of the system's own for the launcher, util-linux's
prlimit), whether bwrap can make a sandbox here and why not
(available()), and the facts of its files that the policy's rules are
made from (sandbox_policy.py): which system folders it has, and which are
links.
"""
import dataclasses
import errno
import functools
import os
import shutil
import subprocess
import sys
import threading

from . import processes, sandbox_policy

PROBE_LIMIT = 60          # seconds: only a hang takes as long to start a sandbox
PYTHON_TOO_OLD = 42       # the probe's exit status when the launcher's Python is too old


class Unavailable(OSError):
    """The sandbox cannot be made or started here; the text says why."""

    def __init__(self, why):
        super().__init__(errno.ENOSYS, why)


def _system_python():
    """A Python 3 of the system's own (in a system folder, which the
    sandbox sees): the launcher's interpreter. The checker's own may be
    in a home folder."""
    for candidate in (sys.executable, "/usr/bin/python3", "/bin/python3"):
        if candidate and sandbox_policy.under(os.path.realpath(candidate),
                                              sandbox_policy.SYSTEM_FOLDERS) \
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


def system_folders():
    """The SystemFolder values of the system's folders that this machine has."""
    found = []
    for folder in sandbox_policy.SYSTEM_FOLDERS:
        if os.path.islink(folder):
            found.append(sandbox_policy.SystemFolder(folder, os.readlink(folder)))
        elif os.path.isdir(folder):
            found.append(sandbox_policy.SystemFolder(folder))
    return tuple(found)


def base_rules():
    """sandbox_policy.base_rules() for this machine and its bwrap."""
    return sandbox_policy.base_rules(system_folders(), "--disable-userns" in _bwrap_options())


def common_rules():
    """sandbox_policy.common_rules() for this machine."""
    return sandbox_policy.common_rules(system_folders())


@dataclasses.dataclass(frozen=True)
class Availability:
    works: bool
    why: str = ""  # what is missing, when it does not work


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
    command = [BWRAP, *base_rules(), "--", PYTHON, "-I", "-S", "-c",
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

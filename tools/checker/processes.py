"""The lives of the processes that tools/compare.py starts, and of its
scratch folders: nothing it starts or makes outlives it.

  - start(), run(): a child (a version, our program, a compiler, the build
    of our program) in a process group of its own, so that stopping it
    stops all it started; on the list of live children from its start
    until it has been waited for (a sweep of orphans never takes it for
    one); and, on Linux, killed by the kernel when the checker dies, even
    by SIGKILL. signal_group(): the checker's one way to signal a child's
    group.
  - scratch_folder(): the checker's one folder in the temporary folder,
    named after the checker's process (its pid and start time), so that a
    later run can tell the folders of checkers that are gone, and removes
    them; and a random part, as two checkers in two containers may share
    a pid and a start time. Each is removed by removal.py, which never
    fails: what it cannot remove it says, and the check goes on.
  - stop_on_signals(): on Ctrl-C (SIGINT), SIGTERM or SIGHUP, every live
    child stopped, the scratch folder removed, a last line printed, and
    the exit status of a program ended by that signal (128 + its number).
"""
import contextlib
import ctypes
import errno
import os
import re
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from . import proc
from . import removal

try:
    import fcntl
except ImportError:  # Windows, where the tests take the sessions and runs from here too
    fcntl = None

SCRATCH_PREFIX = "stack-compare-"
ALIVE = "alive.lock"  # in a scratch folder: locked while its checker runs
REMOVAL_TRIES = 25   # a child killed a moment ago may still add a file to the folder
REMOVAL_PAUSE = 0.02  # seconds between the tries
GRACE = 0.5          # seconds a child stopped gently gets to end (make says what it stopped)
STARTS_WAITED = 2    # seconds at most for the children being started to be on the list
STOPPING_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)

# Re-entrant: the handler of a signal runs in the main thread, which may be
# starting a child at that moment.
_lock = threading.RLock()
_live = {}         # pid -> (the Popen of a child not yet waited for, the signal that stops it)
_starting = 0      # children being started, not yet on the list
_scratch = None    # this checker's scratch folder, while it has one
_stopping = False  # set once a signal has come: no child is started after it


class Stopping(Exception):
    """The checker is being stopped: no child is started any more."""


# ---------------------------------------------------------------- children

# Each child is killed by the kernel when the checker dies (the parent-death
# signal, Linux's prctl(PR_SET_PDEATHSIG)), set in the child between fork
# and exec: by util-linux's setpriv, which sets it and then executes the
# command, where there is one; else by a Python function that Popen runs in
# the child. That function costs the fast start (vfork) and runs Python in
# a copy of the whole checker, its threads' pages copied as they change: a
# class of fast versions took half as long again. A pipe that each child
# watches would need a process of ours between the checker and the version
# all its run long, and /proc would show that one's waits, not the version's.
#
# The kernel sends the signal when the *thread* that forked the child ends,
# not the whole process. That is sound here as it is: every child is
# started, waited for and stopped within one call on one thread (a worker's
# job, or the main thread's build), so its thread outlives it while the
# checker runs, and the signal comes only when the whole checker ends.

def _setpriv():
    """The setpriv command that runs a command dying with the checker, or
    None where there is none that can."""
    if not sys.platform.startswith("linux") or shutil.which("setpriv") is None:
        return None
    command = [shutil.which("setpriv"), "--pdeathsig", "KILL", "--"]
    try:
        works = subprocess.run([*command, "true"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               timeout=60).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        works = False
    return command if works else None  # an old one, without --pdeathsig


def _parent_death_setter():
    """The function that sets the parent-death signal in a child, between
    fork and exec; None where Linux's prctl cannot be had."""
    if not sys.platform.startswith("linux"):
        return None
    try:
        prctl = ctypes.CDLL(None, use_errno=True).prctl
    except (OSError, AttributeError):
        return None
    set_parent_death_signal = 1  # PR_SET_PDEATHSIG, from <linux/prctl.h>
    kill = int(signal.SIGKILL)
    checker = os.getpid()

    def die_with_checker():
        # Only a call resolved beforehand: nothing here may take a lock
        # that another of the checker's threads held at the fork.
        prctl(set_parent_death_signal, kill, 0, 0, 0)
        if os.getppid() != checker:  # the checker died before the line above
            os._exit(1)
    return die_with_checker


_SETPRIV = _setpriv()
_die_with_checker = None if _SETPRIV else _parent_death_setter()


def _executable(command, cwd):
    """Raises the OSError that exec would, when the command's program is
    missing or cannot be run: behind setpriv, that would be an exit status."""
    program = command[0]
    path = shutil.which(program) if os.sep not in program else os.path.join(cwd or ".", program)
    if path is None or not os.path.exists(path):
        raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), program)
    if os.path.isdir(path) or not os.access(path, os.X_OK):
        raise PermissionError(errno.EACCES, os.strerror(errno.EACCES), program)


def start(command, stop_signal=signal.SIGKILL, **options):
    """subprocess.Popen(command, **options), the child in a session and
    process group of its own, dying with the checker, and on the list of
    live children: stop_all() sends its group `stop_signal`."""
    global _starting
    options["start_new_session"] = True
    with _lock:
        if _stopping:
            raise Stopping()  # the job ends here, and the pool hands out no more
        _starting += 1
    process = None
    try:
        if _SETPRIV:
            _executable(command, options.get("cwd"))
            process = subprocess.Popen([*_SETPRIV, *command], **options)
        else:
            process = subprocess.Popen(command, preexec_fn=_die_with_checker, **options)
    finally:
        # Off the count of those being started and on the list in one step:
        # a sweep between the two would take the child for an orphan, kill
        # it and reap it, and its Popen would then say it exited with 0.
        with _lock:
            _starting -= 1
            if process is not None:
                # Children waited for since are dropped: their pids may be reused.
                for pid in [pid for pid, (child, _) in _live.items()
                            if child.returncode is not None]:
                    del _live[pid]
                _live[process.pid] = (process, stop_signal)
            stopping = _stopping
    if stopping:  # the signal came while it was started
        signal_group(process.pid, stop_signal)
    return process


def run(command, timeout=None, stop_signal=signal.SIGKILL, **options):
    """subprocess.run(command, timeout=timeout, **options) for a child
    started by start(); at the timeout its whole group is stopped."""
    if options.pop("capture_output", False):
        options["stdout"] = options["stderr"] = subprocess.PIPE
    with start(command, stop_signal, **options) as process:
        try:
            output, errors = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            signal_group(process.pid, signal.SIGKILL)
            process.communicate()
            raise
    return subprocess.CompletedProcess(command, process.returncode, output, errors)


def signal_group(pid, number):
    """Sends the signal to the process group that the child `pid` leads;
    one that has ended already is left alone. The checker's one way to
    signal a group (the sandbox's too: bwrap's, a plain run's)."""
    try:
        os.killpg(pid, number)
    except (ProcessLookupError, PermissionError):
        pass  # the group has ended


# ---------------------------------------------------------------- orphans

def adopt_orphans():
    """Makes the checker the reaper of its children's orphans (Linux's
    PR_SET_CHILD_SUBREAPER): a process that a version left running in a
    session of its own, out of its group, becomes the checker's child once
    the version has ended, and sweep_orphans() stops it. Without a sandbox
    nothing else would."""
    if not sys.platform.startswith("linux"):
        return
    try:
        ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
    except (OSError, AttributeError):
        pass


def sweep_orphans():
    """Kills and reaps the checker's children that it did not start itself:
    orphans it has adopted. None is swept while a child is being started
    (it is not on the list yet)."""
    checker = os.getpid()
    for _ in range(REMOVAL_TRIES):  # an orphan's own children are adopted once it dies
        with _lock:
            if _starting:
                return
            ours = set(_live)
            orphans = [pid for pid in proc.children(checker) if pid not in ours]
            for pid in orphans:
                with contextlib.suppress(ProcessLookupError):
                    os.kill(pid, signal.SIGKILL)
        if not orphans:
            return
        for pid in orphans:
            with contextlib.suppress(ChildProcessError):
                os.waitpid(pid, 0)


def stop_all():
    """Sends each live child's group its stop signal. A child that has
    been waited for is left out: its pid, and so its group's id, may have
    been given to another process."""
    global _stopping
    with _lock:
        _stopping = True
    # A child being started when the signal came is not on the list yet, and
    # may not yet die with the checker (setpriv sets that after the fork):
    # its start is waited for, then it is stopped with the others.
    deadline = time.monotonic() + STARTS_WAITED
    while _starting and time.monotonic() < deadline:
        time.sleep(REMOVAL_PAUSE)
    with _lock:
        live = list(_live.values())
    for process, stop_signal in live:
        if process.returncode is None:
            signal_group(process.pid, stop_signal)
    deadline = time.monotonic() + GRACE
    for process, stop_signal in live:
        if stop_signal != signal.SIGKILL and process.returncode is None:
            _wait_until_ended(process.pid, deadline)


def _wait_until_ended(group, deadline):
    """Waits until no process of the group runs, or the deadline has
    passed; /proc shows them (elsewhere there is no wait)."""
    while time.monotonic() < deadline and proc.group_runs(group):
        time.sleep(REMOVAL_PAUSE)


# ---------------------------------------------------------------- scratch folders

MAKING_PREFIX = "stack-making-"  # a scratch folder not yet locked and named
MAKING_LEFT = 60      # seconds: a folder still being made, older, was left by a checker gone
NAME_TRIES = 20       # names tried for a scratch folder, each with another random part
RANDOM_BYTES = 8      # of the random part of a scratch folder's name
_NAME = re.compile(re.escape(SCRATCH_PREFIX) + r"(\d+)-(\d*)(?:-[0-9a-f]+)?")


def _identity():
    """This checker's pid and start time, as its scratch folder's name holds them."""
    return os.getpid(), proc.start_time(os.getpid())


def _random_part():
    return secrets.token_hex(RANDOM_BYTES)


def _scratch_name():
    pid, started = _identity()
    return f"{SCRATCH_PREFIX}{pid}-{started}-{_random_part()}"


def _checker_runs(pid, started):
    """Whether the process named by the pid and start time still runs."""
    if started:
        return proc.start_time(pid) == started
    try:
        os.kill(pid, 0)  # no start time to compare: a pid in use keeps the folder
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


def remove_left_folders(parent):
    """Removes the scratch folders in `parent` left by checkers that are
    gone (killed outright, or a machine restarted), and the folders that
    such a checker left half made; those of checkers that still run, and
    other users', are left alone. Other checkers clean up at the same
    time: a folder that goes meanwhile is passed over. Never fails: what
    cannot be removed is said, and left."""
    try:
        with os.scandir(parent) as entries:
            found = list(entries)
    except OSError:
        return
    for entry in found:
        try:
            if not _left_behind(entry):
                continue
        except OSError:
            continue  # gone meanwhile
        removal.remove_folder(entry.path)


def _left_behind(entry):
    """Whether the entry is a scratch folder of this user's that no running
    checker holds."""
    named = _NAME.fullmatch(entry.name)
    making = entry.name.startswith(MAKING_PREFIX)
    if not (named or making) or not entry.is_dir(follow_symlinks=False):
        return False
    found = entry.stat(follow_symlinks=False)
    if found.st_uid != os.getuid():
        return False
    if making:
        # Unlocked for a moment as it is made: only an old one is left over.
        return time.time() - found.st_mtime > MAKING_LEFT and not _held(entry.path)
    pid, started = int(named[1]), named[2]
    return pid != os.getpid() and not _checker_runs(pid, started) and not _held(entry.path)


def _held(folder):
    """Whether a checker that runs holds the folder's lock: one whose
    process this one cannot see (in a container of its own) is alive too."""
    if fcntl is None:
        return False
    try:
        descriptor = os.open(os.path.join(folder, ALIVE), os.O_RDONLY | os.O_NOFOLLOW |
                             os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        return False  # no lock: a checker that is gone, or from before locks
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        return True
    except OSError:
        pass
    finally:
        os.close(descriptor)
    return False


def _named_scratch_folder(parent):
    """The scratch folder made, locked and named, and its open lock.
    Made under another name and locked before it takes its own: no other
    checker ever sees it unlocked. A name already taken (by a checker in
    another container with this one's pid and start time, by chance) is
    tried again with another random part."""
    making = tempfile.mkdtemp(dir=parent, prefix=MAKING_PREFIX)
    lock = open(os.path.join(making, ALIVE), "wb")
    if fcntl is not None:
        fcntl.flock(lock, fcntl.LOCK_EX)
    for _ in range(NAME_TRIES):
        folder = os.path.join(parent, _scratch_name())
        if os.path.lexists(folder):  # renaming onto an empty folder would take its place
            continue
        try:
            os.rename(making, folder)
        except OSError as error:
            if error.errno in (errno.EEXIST, errno.ENOTEMPTY, errno.EISDIR, errno.ENOTDIR):
                continue
            lock.close()
            removal.remove_folder(making)
            raise
        return folder, lock
    lock.close()
    removal.remove_folder(making)
    raise FileExistsError(errno.EEXIST, f"no free name for a scratch folder in {parent} "
                                        f"in {NAME_TRIES} tries")


@contextlib.contextmanager
def scratch_folder():
    """This checker's scratch folder, in the temporary folder ($TMPDIR),
    removed at the end; those that checkers gone have left are removed
    first."""
    global _scratch
    parent = tempfile.gettempdir()
    remove_left_folders(parent)
    folder, lock = _named_scratch_folder(parent)
    _scratch = folder
    try:
        yield folder
    finally:
        _scratch = None
        removal.remove_folder(folder)
        lock.close()


# ---------------------------------------------------------------- signals

def stop_on_signals(last_words):
    """From now on SIGINT, SIGTERM and SIGHUP (those the checker was not
    started ignoring, as nohup does) stop the checker: every live child is
    stopped, the scratch folder removed, the line that last_words() gives
    printed on standard error, and the checker ends with 128 + the signal's
    number, at once and with no traceback. Called from the main thread.

    The handler runs in the main thread, the one that prints the report:
    once it has begun, no report can follow. The kernel may hand a signal
    to another thread, though, and a Python handler runs only once the
    main thread runs again, which a wait for another thread's lock may put
    off; so a thread of its own, woken through a pipe by every signal
    (signal.set_wakeup_fd), hands the signal to the main thread itself."""
    reader, writer = os.pipe()
    os.set_blocking(writer, False)
    for number in STOPPING_SIGNALS:
        if signal.getsignal(number) != signal.SIG_IGN:
            signal.signal(number, lambda number, _: _stop(number, last_words))
    signal.set_wakeup_fd(writer)
    threading.Thread(target=_hand_to_main_thread, args=(reader,), name="signals",
                     daemon=True).start()


def _hand_to_main_thread(reader):
    main = threading.main_thread().ident
    while True:
        number = os.read(reader, 1)[0]
        if number in STOPPING_SIGNALS and not _handling:
            signal.pthread_kill(main, number)


_handling = False  # the main thread is stopping the checker


def _stop(number, last_words):
    global _handling
    if _handling:  # a second signal, while the first is handled
        return
    _handling = True
    words = last_words()  # what was done when the signal came
    stop_all()
    if _scratch:
        removal.remove_folder(_scratch)
    # Written straight to the file descriptor: the main thread may have
    # been stopped in the middle of a write to sys.stderr.
    with contextlib.suppress(OSError):
        os.write(sys.stderr.fileno(), words.encode() + b"\n")
    os._exit(128 + number)

"""What every step of a check shares: the Context of its runs, the Pool
of threads they run on, a Check (a session of a group with our program's
run of it: what the versions are checked against), and the one way a
version runs a Check; and the jobs a check runs at once by default, from the
processors it may use. The steps, in the order tools/compare.py calls them:

  our_runs          our program on every session: the Checks
  version_runs      every Check run by every version: each group's results
  smaller_sessions  each failing group's first session made smaller
  places_step       the places of each failing group's source to look at

Each returns its values and changes nothing it is given; results.py puts
them together. Every run, ours and the versions', goes through runs.run().
"""
import dataclasses
import math
import os
import shutil
import tempfile
import threading

from . import groups
from . import processes
from . import runs
from . import sandbox
from . import sessions
from . import versions
from .menu import MENUS

# A version's budget, by default: BUDGET_A_SESSION seconds a session, and
# BUDGET_LEAST at least. A right version's runs take 8 s in all for the 285
# sessions of a check, 20 s on a machine whose every core is busy: the
# budget is many times that, and a class of 30 slow versions ends within
# minutes.
BUDGET_A_SESSION = 0.5
BUDGET_LEAST = 120
# The tests' own switch (docs/tests.md): their versions given as scripts
# that start ours find it in their sandbox. A student's version never does:
# ours there is full marks for nothing.
SCRIPTS_RUN_OURS = "STACKS_TEST_SCRIPTS_RUN_OURS"


class CannotCheck(Exception):
    """The check itself cannot run; the message says why."""


@dataclasses.dataclass(frozen=True)
class Context:
    """What every run of a check shares."""
    program: str
    reference: str   # our program
    timeout: float
    text_mode: bool
    scratch: str     # the checker's scratch folder
    pool: object     # the Pool the runs share
    sandboxed: bool = False  # whether the versions run in a sandbox (else the limits alone)
    budget: float = None     # seconds a version's runs may take in all; None: budget_for()
    ours_memo: object = None  # an our_cache.Memo: what ours did on each session, learnt once
    judged: tuple = None     # the groups judged (groups.asked()); None: each session's own
    exact: bool = False      # the four groups judge the bytes (--exact)

    def judges(self, check):
        """The groups that judge the check's runs, each with its
        outcomes.Judgement: its own group, and exact-text for a dialogue
        session when it is judged."""
        named = groups.judging(check.group, self.judged) if self.judged is not None \
            else [check.group]
        return [(name, groups.judgement_of(name, self.exact)) for name in named]

    def sandbox(self, version, program=None):
        """A sandbox for the runs of `version` by one thread, in a folder of
        its own: it sees its program (or `program`, its build for places,
        whose folder the checker reads: shared), nothing else of the
        machine's files, and no copy of ours in the system's folders. Ours
        runs apart, never in a version's sandbox, but for the tests' scripts
        (SCRIPTS_RUN_OURS)."""
        folder = tempfile.mkdtemp(dir=self.scratch)
        # The second run of a session has twice the time: the processor's
        # limit stops only a run that the checker could not.
        # A version built with AddressSanitizer, or a script checked against
        # ours so built (the sanitizer build's tests' scripts start ours),
        # reserves terabytes of address space that it never uses.
        unbounded = version.sanitized or (
            version.script and versions.built_with_address_sanitizer(self.reference))
        limits = sandbox.Limits(processor_seconds=2 * self.timeout + 1,
                                address_space=None if unbounded else sandbox.ADDRESS_SPACE)
        readable = [program or version.command[0]]
        if version.script and os.environ.get(SCRIPTS_RUN_OURS) == "1":
            readable.append(self.reference)
        return sandbox.Sandbox(folder, limits, use_sandbox=self.sandboxed, readable=readable,
                               shared=program is not None, hidden=self.copies_of_ours())

    def copies_of_ours(self):
        """Where a version could find ours, or another of our programs,
        among the system's folders it sees."""
        found = [self.reference] + [shutil.which(name, path=sandbox.SYSTEM_PATH)
                                    for name in MENUS]
        return [path for path in found if path]


@dataclasses.dataclass(frozen=True)
class Check:
    """A session of a group as the versions run it, with what ours did on
    it: its output and exit status, and (`read_at`) where it waited for
    each answer, when that is known. Made once ours has run: a step that
    learns more of ours makes a new Check (dataclasses.replace)."""
    group: str
    session: sessions.Session
    answers: list          # outcomes.AnswerAt values
    expected: bytes = b""
    status: int = 0
    read_at: list = None   # outcomes.AnswerAt values: where ours waited for each answer, when known

    def prompts_only(self):
        return not groups.BY_NAME[self.group].judges_output


class Pool:
    """Jobs run on a fixed number of threads; the first failure of a job is
    raised again once all have stopped."""

    def __init__(self, jobs):
        self.jobs = jobs

    def run(self, items, work):
        items = iter(items)
        lock = threading.Lock()
        failures = []

        def worker():
            while True:
                with lock:
                    item = next(items, None) if not failures else None
                if item is None:
                    return
                try:
                    work(item)
                except BaseException as error:  # noqa: B036  (raised again below)
                    with lock:
                        failures.append(error)
        threads = [threading.Thread(target=worker) for _ in range(self.jobs)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        if failures:
            raise failures[0]

    def map(self, items, work):
        """work(item) of every item, run as run() runs them: the results in
        the items' order."""
        items = list(items)
        done = [None] * len(items)

        def one(number):
            done[number] = work(items[number])
        self.run(range(len(items)), one)
        return done


def run_version(version, check, timeout, box, text_mode, command=None, env=None,
                stop_grace=0.0):
    """The version's run of a check in its sandbox `box` (or the run of
    `command`, its build for places, with the sandbox's environment and
    `env`, stopped with `stop_grace`: runs.stop()). Without a sandbox, what
    the run left running out of its group is stopped after it."""
    environment = {**box.environment, **(env or {})}

    def starter(command, cwd, stdin, stdout):
        return box.start(command, env=environment, stdin=stdin, stdout=stdout)
    done = runs.run(command or version.command, box.folder, timeout, check.answers,
                    expected=check.expected, text_mode=text_mode,
                    prompts_only=check.prompts_only(), starter=starter, stop_grace=stop_grace)
    if not box.use_sandbox:
        processes.sweep_orphans()
    return done


def budget_for(sessions):
    """The default budget of a version that runs so many sessions, in seconds."""
    return max(BUDGET_LEAST, BUDGET_A_SESSION * sessions)


def default_jobs(cgroup_file="/proc/self/cgroup", mounts_file="/proc/self/mountinfo"):
    """The runs a check makes at once by default: one a processor that the
    checker may use, its affinity (taskset) and its cgroup's quota (a
    container's --cpus) both counted, never the machine's every core: 15
    jobs on the 2 processors a laptop's container gives are slower than 2."""
    try:
        allowed = len(os.sched_getaffinity(0))
    except (AttributeError, OSError):  # no affinity here (macOS)
        allowed = os.cpu_count() or 1
    quota = cgroup_processors(cgroup_file, mounts_file)
    return max(1, min(allowed, quota) if quota else allowed)


def cgroup_processors(cgroup_file="/proc/self/cgroup", mounts_file="/proc/self/mountinfo"):
    """The processors that the checker's cgroup (v2) and those above it may
    use by their cpu.max, rounded up (1.5 processors: 2 jobs); None when
    none is limited or it cannot be read. What is read is the kernel's, but
    read defensively all the same: a file that makes no sense limits nothing."""
    root = cgroup2_mount(mounts_file)
    own = own_cgroup(cgroup_file)
    if root is None or own is None:
        return None
    found = []
    path = own
    while True:
        limit = cpu_max_processors(os.path.join(root, path.lstrip("/"), "cpu.max"))
        if limit:
            found.append(limit)
        if path in ("/", ""):
            break
        path = os.path.dirname(path)
    return min(found) if found else None


def cgroup2_mount(mounts_file):
    """Where the cgroup2 file system is mounted (the 5th field of its line
    of mountinfo), or None."""
    try:
        with open(mounts_file) as lines:
            for line in lines:
                before, _, after = line.partition(" - ")
                fields = before.split()
                if after.split()[:1] == ["cgroup2"] and len(fields) >= 5:
                    return fields[4]
    except OSError:
        pass
    return None


def own_cgroup(cgroup_file):
    """The checker's cgroup v2 path (its "0::PATH" line), or None."""
    try:
        with open(cgroup_file) as lines:
            for line in lines:
                if line.startswith("0::"):
                    path = line[3:].strip()
                    return path if path.startswith("/") and ".." not in path.split("/") \
                        else None
    except OSError:
        pass
    return None


def cpu_max_processors(path):
    """The processors a cpu.max file allows ("QUOTA PERIOD", or "max
    PERIOD": no limit), rounded up; None when it allows all, or is missing
    or makes no sense."""
    try:
        with open(path) as file:
            fields = file.read(100).split()
    except OSError:
        return None
    if len(fields) != 2 or fields[0] == "max":
        return None
    try:
        quota, period = int(fields[0]), int(fields[1])
    except ValueError:
        return None
    if quota <= 0 or period <= 0:
        return None
    return max(1, math.ceil(quota / period))

"""Every Check run by every version, the second step of a check: all at
once on the Pool (a class's versions side by side in worker processes:
version_workers.py); a session that differs is run again (with twice the
time, when it ran out of time), and each group's GroupResult counts the
sessions that are the same, that differ and that are unstable, and holds
the first Difference, decided once its runs are over and ours' reads of
its session are known (differences.py). A session's runs are judged by
every group that judges them (checks.Context.judges(): a dialogue session
by the dialogue on its words and by exact-text on its bytes), each on its
own judgement: no session is run for exact-text alone. A version's runs have a budget,
a time in all: once they have spent it, its other sessions are not run,
and differ (too-slow), so that a slow version cannot hold a class up. A
version whose run could not be started is not checked.

run_versions() returns a Checked for each version; it changes neither the
versions nor the checks.
"""
import dataclasses
import threading
import time

from . import differences
from . import groups
from . import our_runs
from . import processes
from . import runs
from . import version_workers
from . import versions
from .checks import budget_for, run_version


@dataclasses.dataclass(frozen=True)
class GroupResult:
    """What a version did in a group: its sessions, those the same, those
    that differ (on both runs) and those unstable (on one of two), as
    indices of the checks in order; the first Difference and its check's
    index; and the seconds its runs spent at the time limit."""
    sessions: int = 0
    same: int = 0
    differing: tuple = ()
    unstable: tuple = ()
    first: object = None        # a Difference
    first_index: object = None  # its check's index
    seconds_at_limit: float = 0.0
    not_run: tuple = ()         # past the version's budget
    lingered: int = 0           # sessions whose output was whole, and it went on (too-slow)


@dataclasses.dataclass(frozen=True)
class Checked:
    """What came of a version's runs: why it was not checked (a
    versions.Problem: its own, or a run that could not be started; None
    when it was), and the GroupResult of each group, by name (none when it
    was not checked)."""
    problem: object = None
    groups: dict = dataclasses.field(default_factory=dict)

    @property
    def too_slow(self):
        """Whether the version was too slow: a session not run, past its
        budget, or one where it went on once it had nothing left to do.
        Nothing more of it is run: no smaller session, no places."""
        return any(result.not_run or result.lingered for result in self.groups.values())

    @property
    def fails(self):
        """Whether it was checked, and differs in a group on both runs."""
        return not self.problem and any(r.differing for r in self.groups.values())


@dataclasses.dataclass
class Tally:
    """A group's runs as they end, counted under the runs' lock, judged by
    its `judgement`; the first session that differs by its runs (undecided
    until all are over)."""
    judgement: object = None    # an outcomes.Judgement
    sessions: int = 0
    same: int = 0
    differing: list = dataclasses.field(default_factory=list)
    unstable: list = dataclasses.field(default_factory=list)
    not_run: list = dataclasses.field(default_factory=list)
    lingered: int = 0
    seconds_at_limit: float = 0.0
    first_index: object = None
    first_runs: tuple = ()  # its Run, and its second Run when that gave another result

    def record(self, index, check, first, second):
        """Counts a session run once (`second` None: the same as ours), or
        twice (`second` the first itself when the budget left no time for
        another)."""
        again = second is not None and second is not first
        self.seconds_at_limit += first.seconds_at_limit + (second.seconds_at_limit if again else 0)
        if second is None:
            self.same += 1
            return
        if first.ending is runs.Ending.LINGERED and second.ending is runs.Ending.LINGERED:
            self.lingered += 1
        same_again = second.same_result(first, check.prompts_only(), self.judgement)
        (self.differing if same_again else self.unstable).append(index)
        if self.first_index is None or index < self.first_index:
            self.first_index, self.first_runs = index, (first, None if same_again else second)

    def add(self, part):
        """Counts the runs of another part of the group's sessions (a
        worker's Tally: its `sessions` are every session, not the part's)."""
        self.same += part.same
        self.differing += part.differing
        self.unstable += part.unstable
        self.not_run += part.not_run
        self.lingered += part.lingered
        self.seconds_at_limit += part.seconds_at_limit
        if part.first_index is not None and (self.first_index is None or
                                             part.first_index < self.first_index):
            self.first_index, self.first_runs = part.first_index, part.first_runs


@dataclasses.dataclass
class VersionTally:
    """A version's runs as they end: its groups' Tallies, the seconds its
    runs took in all, and the system's word when a run could not be started."""
    groups: dict
    spent: float = 0.0
    start_failure: str = ""

    def add(self, part):
        """Counts the runs of another part of the version's sessions."""
        for name, tally in part.groups.items():
            self.groups[name].add(tally)
        self.spent += part.spent
        self.start_failure = self.start_failure or part.start_failure


def run_versions(versions, checks, context, progress, workers=()):
    """Every session of every version that can be run, all at once, each
    version's within its budget: a Checked for each version, in order.
    `workers` (version_workers.Worker, started) run them when there are
    any; else the checker's own threads."""
    checked = [v for v in versions if not v.problem]
    tallies = {id(version): new_tally(checks, context) for version in checked}
    budget = context.budget or budget_for(len(checks))
    progress.start_runs(checked, len(checks), len(versions) - len(checked))
    if workers and checked:  # side by side, in processes of their own
        version_workers.run_in_workers(checked, checks, context, tallies, budget, progress,
                                       workers)
    else:
        Runner(checks, context, tallies, budget, progress).run(checked)
    firsts = [tally.first_index for version_tally in tallies.values()
              if not version_tally.start_failure
              for tally in version_tally.groups.values() if tally.first_index is not None]
    learnt = our_runs.where_ours_read(context, checks, firsts)
    return [Checked(version.problem) if version.problem else
            checked_of(tallies[id(version)], learnt, budget) for version in versions]


def new_tally(checks, context):
    """The VersionTally of a version none of whose sessions has run yet: a
    Tally for each group that judges the checks, in the report's order
    (exact-text last), each with its judgement."""
    judges = [context.judges(check) for check in checks]
    judged = dict(pair for found in judges for pair in found)
    tally = VersionTally({name: Tally(judged[name]) for name in sorted(judged, key=groups.order)})
    for found in judges:
        for name, _ in found:
            tally.groups[name].sessions += 1
    return tally


class Runner:
    """The runs of every version on the Pool: each thread keeps one
    sandbox, that of the version it runs (the sessions go a version at a
    time), and the runs' lock guards the tallies."""

    def __init__(self, checks, context, tallies, budget, progress):
        self.checks, self.context, self.tallies = checks, context, tallies
        self.budget, self.progress = budget, progress
        self.lock = threading.Lock()
        self.local = threading.local()
        self.boxes = []   # every sandbox made, closed at the end

    def run(self, checked, indices=None):
        """Runs the versions' sessions: all of them, or those of the checks at `indices`."""
        indices = range(len(self.checks)) if indices is None else indices
        jobs = ((index, version) for version in checked for index in indices)
        try:
            self.context.pool.run(jobs, self.run_and_count)
        finally:
            for box in self.boxes:
                box.close()
            # A sweep after a run passes over while another run starts: once
            # none does, what is left is swept for good.
            processes.sweep_orphans()

    def run_and_count(self, job):
        index, version = job
        self.progress.ran(version, self.run_one(index, version))

    def time_left(self, version, wanted):
        """The time limit of a run: `wanted`, or what is left of the budget."""
        with self.lock:
            return min(wanted, self.budget - self.tallies[id(version)].spent)

    def run_counted(self, version, check, limit):
        started = time.monotonic()
        done = run_version(version, check, limit, self.sandbox_of(version), self.context.text_mode)
        with self.lock:
            self.tallies[id(version)].spent += time.monotonic() - started
        return done

    def run_one(self, index, version):
        """Runs a session of a version; returns the seconds it spent at the time limit."""
        tally, timeout = self.tallies[id(version)], self.context.timeout
        if tally.start_failure:
            return 0
        check = self.checks[index]
        judges = self.context.judges(check)
        limit = self.time_left(version, timeout)
        first = self.run_counted(version, check, limit) if limit > 0 else None
        if first is None or cut_by_budget(first, limit, timeout):
            with self.lock:
                for name, _ in judges:
                    tally.groups[name].not_run.append(index)
            return first.seconds_at_limit if first else 0
        second = None
        if any(first.differs(check.status, check.prompts_only(), judgement)
               for _, judgement in judges):
            if first.ending is runs.Ending.NOT_STARTED:
                tally.start_failure = first.why
                return 0
            # A busy machine gets a second chance; a spinner spins again at once.
            wanted = (2 if first.seconds_at_limit and not first.spun() else 1) * timeout
            limit = self.time_left(version, wanted)
            second = self.run_counted(version, check, limit) if limit > 0 else None
            if second is None or cut_by_budget(second, limit, wanted):
                second = first  # no time left for a second chance: the first run stands
        with self.lock:
            for name, judgement in judges:
                differs = first.differs(check.status, check.prompts_only(), judgement)
                tally.groups[name].record(index, check, first, second if differs else None)
        return first.seconds_at_limit + (second.seconds_at_limit if second else 0)

    def sandbox_of(self, version):
        """This thread's sandbox for the version: made on its first run, and
        the one before closed (each thread keeps one sandbox, not one for
        every version of the class)."""
        local = self.local
        box = getattr(local, "box", None)
        if box is None or local.version is not version:
            if box is not None:
                box.close()
            local.box, local.version = self.context.sandbox(version), version
            with self.lock:
                self.boxes.append(local.box)
        return local.box


def cut_by_budget(run, limit, wanted):
    """Whether the run was stopped at a time limit that the budget had cut."""
    return limit < wanted and run.ending is runs.Ending.TIME


def checked_of(tally, checks, budget):
    """The Checked of a version whose runs are over: `checks` know where
    ours read each group's first session, when it can be known. The
    sessions not run, past the budget, differ: their Difference, of the
    kind too-slow, says what its runs took."""
    if tally.start_failure:
        return Checked(versions.Problem(
            versions.Trouble.CANNOT_RUN,
            f"cannot be run: could not be started: {tally.start_failure}"))
    spent = differences.Spent(tally.spent, budget,
                              sum(len(group.not_run) for group in tally.groups.values()))
    return Checked(None, {name: group_result(group, checks, spent)
                          for name, group in tally.groups.items()})


def group_result(tally, checks, spent):
    """A group's GroupResult, its first Difference decided here, once."""
    not_run = sorted(tally.not_run)
    first, first_index = None, tally.first_index
    if not_run and (first_index is None or not_run[0] < first_index):
        # Made, not decided: in the prompts group only a held prompt differs.
        first, first_index = differences.not_run(checks[not_run[0]], spent), not_run[0]
    elif first_index is not None:
        first = differences.decide(checks[first_index], *tally.first_runs,
                                   judgement=tally.judgement)
    return GroupResult(tally.sessions, tally.same, tuple(sorted(tally.differing + not_run)),
                       tuple(sorted(tally.unstable)), first, first_index,
                       tally.seconds_at_limit, tuple(not_run), tally.lingered)

"""The groups run: every session of every group, by ours and by each
version, and what came of them.

  - our_checks(): the sessions of each group asked for (sessions.py), each
    a Check with our program's output and exit status, and for the prompts
    group where ours waits for each answer;
  - run_versions(): every Check run by every version, all at once on a Pool
    of threads; a session that differs is run again (with twice the time,
    when it ran out of time), and a GroupResult a group counts the sessions
    that are the same, that differ and that are unstable, and keeps the
    first Difference (differences.py). A version's runs have a budget, a
    time in all: once they have spent it, its other sessions are not run,
    and differ (too-slow), so that a slow version cannot hold a class up;
  - where_ours_read(): for each first difference, the answers ours had read
    where the outputs part;
  - shrink_failures(): each first difference made smaller (shrink.py).

Every run, ours and the versions', goes through runs.run().
"""
import dataclasses
import os
import shutil
import tempfile
import threading
import time

from . import differences
from . import groups
from . import pacing
from . import proc
from . import processes
from . import runs
from . import sandbox
from . import sessions
from . import versions
from . import shrink
from .menu import MENUS

PROMPT_RANDOM = 20  # random sessions of each kind given at a user's pace too
REFERENCE_TIME = 4  # our program's runs get this many time limits: ours must not be the one late
REFERENCE_LEAST = 60  # seconds at least: ours, given a long session an answer at a time, is slow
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


@dataclasses.dataclass
class Check:
    """A session of a group as the versions run it, with what ours did."""
    group: str
    session: sessions.Session
    answers: list          # runs.Answers
    expected: bytes = b""
    status: int = 0
    read_at: list = None   # runs.Answers: where ours waited for each answer, when known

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


# ---------------------------------------------------------------- ours

def ours(context, check, pieces=None, attempts=2):
    """Our program on the check's session, piped in whole or, given
    `pieces`, each piece once it waits for it; the Run once it ends by
    itself, `attempts` times at most; else CannotCheck."""
    given, name = check.session.given, check.session.name
    for _ in range(attempts):
        with tempfile.TemporaryDirectory(dir=context.scratch) as folder:
            limit = max(REFERENCE_TIME * context.timeout, REFERENCE_LEAST)
            try:
                done = runs.learn_waits([context.reference], pieces, limit, folder) \
                    if pieces is not None else \
                    runs.run_whole([context.reference], given, limit, folder)
            except runs.CannotLearn as error:
                failure = f"{name}: {error}"
                continue
        if done.ending is runs.Ending.ENDED and done.status >= 0:
            return done
        failure = f"our program, on {name}: {runs.how_it_ended(done)}"
    raise CannotCheck(failure)


def run_ours(context, check):
    """Sets our output and status on a piped session."""
    done = ours(context, check)
    check.expected, check.status = done.output, done.status


def learn_ours(context, check):
    """Sets where our program waits for each line of a prompts session."""
    done = ours(context, check, check.session.given.splitlines(keepends=True))
    check.answers = check.read_at = done.waits
    check.expected, check.status = done.output, done.status


def learn_where_ours_read(context, check):
    """Sets where our program waited for each answer of a piped session,
    when ours, given one answer at a time, prints as it did piped."""
    try:
        done = ours(context, check, pacing.answer_pieces(check.session.given), attempts=1)
    except CannotCheck:
        return
    if (done.output, done.status) == (check.expected, check.status):
        check.read_at = done.waits


def ours_on(context, check):
    """Our output on a session, as its group runs it."""
    (learn_ours if check.prompts_only() else run_ours)(context, check)


def our_checks(context, groups_asked, count, seed, progress):
    """The sessions of every group asked for, each run by ours; and the
    groups that cannot be run here, with why."""
    try:
        cases = sessions.dialogue_cases(context.program)
    except ValueError as error:
        raise CannotCheck(str(error)) from None
    drawn = sessions.random_sessions(context.program, count, seed)
    checks = [Check(s.group, s, runs.piped(s.given))
              for s in cases + drawn if s.group in groups_asked]
    progress.phase("our program's sessions", len(checks))
    context.pool.run(checks, progress.counted(lambda check: run_ours(context, check)))
    left_out = {}
    if groups.PROMPTS.name in groups_asked:
        if proc.waits_can_be_learnt():
            prompted = prompts_checks(cases, drawn)
            progress.phase("where our program waits", len(prompted))
            context.pool.run(prompted, progress.counted(
                lambda check: learn_ours(context, check)))
            checks += prompted
        else:
            left_out[groups.PROMPTS.name] = \
                "this machine's /proc does not show where a program waits"
    checks.sort(key=lambda check: groups.order(check.group))  # stable: cases first in each
    return checks, left_out


def prompts_checks(cases, drawn):
    """The prompts group's sessions: the well-formed and the malformed
    dialogue cases and some random sessions of both, each answer on a line
    of its own, as a user types it after its prompt: a prompt held after a
    bad answer is held at a terminal too."""
    chosen = []
    for group in (groups.DIALOGUE.name, groups.BAD_INPUT.name):
        chosen += [s for s in cases if s.group == group] + \
            [s for s in drawn if s.group == group][:PROMPT_RANDOM]
    return [Check(groups.PROMPTS.name, sessions.Session(
        s.name, sessions.one_answer_a_line(s.given), groups.PROMPTS.name, s.origin), None)
        for s in chosen]


# ---------------------------------------------------------------- the versions

@dataclasses.dataclass
class GroupResult:
    """What a version did in a group: its sessions, those the same, those
    that differ (on both runs) and those unstable (on one of two), as
    indices of the checks; the first Difference; and the seconds its runs
    spent at the time limit."""
    sessions: int = 0
    same: int = 0
    differing: list = dataclasses.field(default_factory=list)
    unstable: list = dataclasses.field(default_factory=list)
    first: object = None        # a Difference
    first_index: object = None  # its check's index
    seconds_at_limit: float = 0.0
    not_run: list = dataclasses.field(default_factory=list)  # past the version's budget
    lingered: int = 0           # sessions whose output was whole, and it went on (too-slow)


def too_slow(version):
    """Whether a version was too slow: a session not run, past its budget,
    or one where it went on once it had nothing left to do. Nothing more
    of it is run: no smaller session, no places."""
    return any(result.not_run or result.lingered for result in version.results.values())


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


def run_versions(versions, checks, context, progress):
    """Every session of every version that can be run, all at once; each
    version's within its budget."""
    lock = threading.Lock()
    local = threading.local()
    boxes = []   # every sandbox made, closed at the end
    checked = [v for v in versions if not v.problem]
    spent = {id(version): 0.0 for version in checked}  # seconds its runs took in all
    for version in checked:
        for check in checks:
            version.results.setdefault(check.group, GroupResult()).sessions += 1
    budget = context.budget or budget_for(len(checks))
    progress.start_runs(checked, len(checks), len(versions) - len(checked))

    def time_left(version, wanted):
        """The time limit of a run: `wanted`, or what is left of the budget."""
        with lock:
            return min(wanted, budget - spent[id(version)])

    def run_counted(version, check, limit, box):
        started = time.monotonic()
        done = run_version(version, check, limit, box, context.text_mode)
        with lock:
            spent[id(version)] += time.monotonic() - started
        return done

    def run_one(index, version):
        """Runs a session of a version; returns the seconds it spent at the time limit."""
        if version.start_failure:
            return 0
        check = checks[index]
        limit = time_left(version, context.timeout)
        first = run_counted(version, check, limit, sandbox_of(version)) if limit > 0 else None
        if first is None or cut_by_budget(first, limit, context.timeout):
            with lock:
                version.results[check.group].not_run.append(index)
            return first.seconds_at_limit if first else 0
        second = None
        if first.differs(check.status, check.prompts_only()):
            if first.ending is runs.Ending.NOT_STARTED:
                version.start_failure = first.why
                return 0
            # A busy machine gets a second chance; a spinner spins again at once.
            wanted = (2 if first.seconds_at_limit and not first.spun() else 1) * context.timeout
            limit = time_left(version, wanted)
            second = run_counted(version, check, limit, sandbox_of(version)) \
                if limit > 0 else None
            if second is None or cut_by_budget(second, limit, wanted):
                second = first  # no time left for a second chance: the first run stands
        with lock:
            record(version.results[check.group], index, check, first, second)
        return first.seconds_at_limit + (second.seconds_at_limit if second else 0)

    def sandbox_of(version):
        """This thread's sandbox for the version: made on its first run, and
        the one before closed (the sessions go a version at a time: each
        thread keeps one sandbox, not one for every version of the class)."""
        box = getattr(local, "box", None)
        if box is None or local.version is not version:
            if box is not None:
                box.close()
            local.box, local.version = context.sandbox(version), version
            with lock:
                boxes.append(local.box)
        return local.box

    def run_and_count(job):
        index, version = job
        progress.ran(version, run_one(index, version))
    try:
        context.pool.run(((i, v) for v in checked for i in range(len(checks))), run_and_count)
    finally:
        for box in boxes:
            box.close()
        # A sweep after a run passes over while another run starts: once
        # none does, what is left is swept for good.
        processes.sweep_orphans()
    for version in checked:
        record_not_run(version, checks, spent[id(version)], budget)
        version.note_start_failure()
        for result in version.results.values():
            result.differing.sort()
            result.unstable.sort()


def budget_for(sessions):
    """The default budget of a version that runs so many sessions, in seconds."""
    return max(BUDGET_LEAST, BUDGET_A_SESSION * sessions)


def cut_by_budget(run, limit, wanted):
    """Whether the run was stopped at a time limit that the budget had cut."""
    return limit < wanted and run.ending is runs.Ending.TIME


def record_not_run(version, checks, seconds, budget):
    """The sessions not run, past the version's budget of seconds, as
    sessions that differ: their Difference, of the kind too-slow, says
    what its runs took."""
    spent = differences.Spent(seconds, budget,
                              sum(len(result.not_run) for result in version.results.values()))
    for result in version.results.values():
        result.not_run.sort()
        result.differing += result.not_run
        for index in result.not_run[:1]:
            if result.first is None or index < result.first_index:
                # Made, not decided: in the prompts group only a held prompt differs.
                result.first = differences.Difference(differences.Kind.TOO_SLOW, checks[index],
                                                      runs.Run(runs.Ending.NOT_RUN), spent=spent)
                result.first_index = index


def record(result, index, check, first, second):
    """Counts a session run once (`second` None: the same as ours), or twice
    (`second` the first itself when the budget left no time for another)."""
    again = second is not None and second is not first
    result.seconds_at_limit += first.seconds_at_limit + (second.seconds_at_limit if again else 0)
    if second is None:
        result.same += 1
        return
    if first.ending is runs.Ending.LINGERED and second.ending is runs.Ending.LINGERED:
        result.lingered += 1
    same_again = second.same_result(first, check.prompts_only())
    (result.differing if same_again else result.unstable).append(index)
    if result.first is None or index < result.first_index:
        result.first = differences.decide(check, first)
        result.first.second = None if same_again else differences.observe(check, second)
        result.first_index = index


# ---------------------------------------------------------------- where ours read

def where_ours_read(versions, checks, context):
    """For each session shown as a first difference and piped in whole,
    where our program waited for each answer: the report names the answer
    ours had just read where the outputs part. Left unknown when /proc
    cannot tell, or ours printed otherwise when paced."""
    shown = {result.first_index for v in versions if not v.problem
             for result in v.results.values() if result.first}
    unknown = [checks[i] for i in sorted(shown) if checks[i].read_at is None]
    if not unknown or not proc.waits_can_be_learnt():
        return
    context.pool.run(unknown, lambda check: learn_where_ours_read(context, check))
    refreshed = set(map(id, unknown))
    for version in versions:
        for result in version.results.values():
            if result.first and id(result.first.check) in refreshed:
                redecide(result.first)


def redecide(difference):
    """The facts of a difference again, now that ours' reads are known."""
    again = differences.decide(difference.check, difference.run)
    difference.answer_read = again.answer_read


# ---------------------------------------------------------------- smaller sessions

def shrink_failures(versions, checks, context, progress):
    """For each group that a version fails, the first session it differs on
    (on both runs) shrunk to the smallest that it still differs on in the
    same way, within the bounds of shrink.py."""
    failing = [(version, result) for version in versions
               if not version.problem and not too_slow(version)
               for result in version.results.values() if result.differing]
    progress.phase("first differences made smaller", len(failing))
    context.pool.run(failing, progress.counted(
        lambda item: shrink_group(*item, checks, context)))


def shrink_group(version, result, checks, context):
    """Makes the group's first session that differs on both runs smaller
    (the first difference may be an unstable one before it), and sets it
    on the group's first Difference."""
    check = checks[result.differing[0]]
    with context.sandbox(version) as box:
        result.first.smaller = smaller_session(version, check, box, context)


def difference_on(version, check, given, box, context, limit):
    """The version's Difference from ours on the bytes `given`, a session
    made from `check`'s and run as its group runs it, the version in `box`
    for `limit` seconds at most; and the seconds it ran. None when it
    does not differ, when ours cannot be run on it, or when `limit`, short
    of the time limit, stopped it (it might have differed otherwise)."""
    candidate = Check(check.group, sessions.Session(
        f"{check.session.name}, made smaller", given, check.session.group,
        check.session.origin), runs.piped(given))
    try:
        ours_on(context, candidate)
    except CannotCheck:
        return None, 0.0  # ours cannot be run on it: not a session to show
    started = time.monotonic()
    run = run_version(version, candidate, limit, box, context.text_mode)
    seconds = time.monotonic() - started
    if run.seconds_at_limit and limit < context.timeout:
        return None, seconds
    return differences.decide(candidate, run), seconds


def smaller_session(version, check, box, context):
    """The search for the smaller session made from `check`'s, the version
    run in `box`: a differences.Smaller."""
    kind = None   # the kind of the session's own run, asked about first: the one to keep
    last = None   # the Difference of the last candidate the version differed on so

    def still_differs(given, seconds_left):
        nonlocal kind, last
        found, seconds = difference_on(version, check, given, box, context,
                                       min(context.timeout, seconds_left))
        if found is None or (kind is not None and found.kind != kind):
            return False, seconds
        kind, last = found.kind, found
        return True, seconds

    shrunk = shrink.shrink(check.session.given, check.group, MENUS[context.program],
                           still_differs)
    if last and last.check.read_at is None and proc.waits_can_be_learnt():
        learn_where_ours_read(context, last.check)
        redecide(last)
    return differences.Smaller(check, shrunk, last)

"""The smaller sessions, the third step of a check: for each group that a
version fails, the first session it differs on (on both runs) made as
small as it can be while the version still differs on it in the same way.
shrink.py searches; this module runs its candidates, ours and the
version's, and decides each candidate's Difference once. Where ours read
each answer is learnt for the smallest session alone: ours given one
answer at a time takes as long as all of a search's piped runs.

Each candidate is judged as its group judges (its first Difference's
outcomes.Judgement): exact-text on the bytes, the others on the words. A
session that exact-text and the dialogue both fail first, in the same
kind, is made smaller once, for both.

The version's whole output of the smallest session is had by one run
more, in its sandbox, its output kept whole (sinks.Whole): the search's
runs keep only the lines around the parting (sinks.Watch stops a run
there, so none of them saw the rest), and a run more is cheap beside the
search's hundreds.

shrink_failures() returns the differences.Smaller of each failing group,
by (version, group); it changes nothing it is given.
"""
import dataclasses
import time

from . import differences
from . import groups
from . import shrink
from . import sessions
from . import runs
from . import sinks
from .checks import CannotCheck, Check, run_version
from .menu import MENUS
from .outcomes import Judgement
from .our_runs import learn_where_ours_read, ours_on

WHOLE_KEPT = 32 << 10  # bytes kept of the version's whole output of the smallest session


@dataclasses.dataclass(frozen=True)
class WholeRun:
    """The version's run of the smallest session, its output kept whole:
    its first WHOLE_KEPT bytes, how many it printed in all, the Run
    itself without its output (how it ended, its status), and the line
    (from 0) where it parts from ours, read as the check reads it (in text
    mode, \\r\\n as \\n); None where the two are the same."""
    output: bytes
    length: int
    run: object
    parted_line: object = None


def shrink_failures(versions, checked, checks, context, progress):
    """The Smaller of every group that a version fails, by (version,
    group): `checked` holds each version's version_runs.Checked. A version
    too slow has none."""
    failing = [(version, group, result) for version, done in zip(versions, checked)
               if done.fails and not done.too_slow
               for group, result in done.groups.items() if result.differing]
    alike = {(id(version), group): shared_search(done.groups, group)
             for version, done in zip(versions, checked) for group in done.groups}
    searched = [item for item in failing if not alike[id(item[0]), item[1]]]
    progress.phase("first differences made smaller", len(searched))
    found = context.pool.map(searched, progress.counted(
        lambda item: shrink_group(item[0], item[2], checks, context)))
    smaller = {(version, group): one for (version, group, _), one in zip(searched, found)}
    for version, group, _ in failing:
        if alike[id(version), group]:
            smaller[version, group] = smaller[version, alike[id(version), group]]
    return smaller


def shared_search(results, group):
    """The group whose search stands for the group's own, "" when none
    does: exact-text's first session that differs on both runs is the
    dialogue's, in the same kind."""
    runs_of = groups.BY_NAME[group].runs
    own, other = results.get(group), results.get(runs_of)
    if not runs_of or not (own and own.differing and other and other.differing):
        return ""
    same = (own.differing[0] == other.differing[0] and own.first_index == other.first_index
            and own.first is not None and other.first is not None
            and own.first.kind is other.first.kind)
    return runs_of if same else ""


def shrink_group(version, result, checks, context):
    """The group's first session that differs on both runs made smaller
    (the first difference may be an unstable one before it)."""
    check = checks[result.differing[0]]
    judgement = result.first.judgement if result.first is not None else Judgement.WORDS
    with context.sandbox(version) as box:
        return smaller_session(version, check, box, context, judgement)


def difference_on(version, check, given, box, context, limit, judgement=Judgement.WORDS):
    """The version's Difference from ours on the bytes `given`, a session
    made from `check`'s and run as its group runs it, the version in `box`
    for `limit` seconds at most, judged by `judgement`; and the seconds it ran. None when it
    does not differ, when ours cannot be run on it, or when `limit`, short
    of the time limit, stopped it (it might have differed otherwise)."""
    candidate = Check(check.group, sessions.Session(
        f"{check.session.name}, made smaller", given, check.session.group,
        check.session.origin), runs.piped(given))
    try:
        candidate = ours_on(context, candidate)
    except CannotCheck:
        return None, 0.0  # ours cannot be run on it: not a session to show
    started = time.monotonic()
    run = run_version(version, candidate, limit, box, context.text_mode)
    seconds = time.monotonic() - started
    if run.seconds_at_limit and limit < context.timeout:
        return None, seconds
    return differences.decide(candidate, run, judgement=judgement), seconds


def smaller_session(version, check, box, context, judgement=Judgement.WORDS):
    """The search for the smaller session made from `check`'s, the version
    run in `box`, each candidate judged by `judgement`: a differences.Smaller."""
    kind = None   # the kind of the session's own run, asked about first: the one to keep
    last = None   # the Difference of the last candidate the version differed on so

    def still_differs(given, seconds_left):
        nonlocal kind, last
        found, seconds = difference_on(version, check, given, box, context,
                                       min(context.timeout, seconds_left), judgement)
        if found is None or (kind is not None and found.kind != kind):
            return False, seconds
        kind, last = found.kind, found
        return True, seconds

    shrunk = shrink.shrink(check.session.given, check.group, MENUS[context.program],
                           still_differs)
    if last is not None:
        shrunk = dataclasses.replace(shrunk, whole=whole_run(version, last.check, box, context))
    return differences.Smaller(check, shrunk, last and knowing_reads(last, context))


def whole_run(version, candidate, box, context):
    """The version's run of the smallest session `candidate` (a Check
    with ours' output), given its answers as the search gave them, its
    output kept whole, not watched against ours (no expected output: a
    sinks.Whole, bounded by OUTPUT_LIMIT); a WholeRun."""
    run = run_version(version, dataclasses.replace(candidate, expected=None),
                      context.timeout, box, context.text_mode)
    ours = candidate.expected
    read = run.output.replace(b"\r\n", b"\n") if context.text_mode else run.output
    parted = None if read == ours else ours.count(b"\n", 0, sinks.common_length(read, ours))
    return WholeRun(run.output[:WHOLE_KEPT], len(run.output),
                    dataclasses.replace(run, output=b""), parted)


def knowing_reads(difference, context):
    """The Difference, its Check knowing where ours read each answer when
    that can be learnt (the report names the answer ours had read where
    the outputs part): nothing of it is decided again, for its kind and
    facts do not rest on ours' reads."""
    if difference.parting is None:
        return difference
    return dataclasses.replace(difference,
                               check=learn_where_ours_read(context, difference.check))

"""Our program on the sessions, the first step of a check: each session of
each group asked for (sessions.py) made a Check with our output and exit
status; for the prompts group, where ours waits for each answer, as the
versions are given their answers at that pace.

Where ours read each answer of a piped session is learnt only for the
sessions that are shown (a group's first difference, a smaller session):
ours run an answer at a time costs as much again as all its piped runs.
A Check is never changed: what is learnt of ours is a new Check.
"""
import dataclasses
import tempfile

from . import groups
from . import pacing
from . import proc
from . import runs
from . import sessions
from .checks import CannotCheck, Check

PROMPT_RANDOM = 20  # random sessions of each kind given at a user's pace too
REFERENCE_TIME = 4  # our program's runs get this many time limits: ours must not be the one late
REFERENCE_LEAST = 60  # seconds at least: ours, given a long session an answer at a time, is slow


def ours(context, check, pieces=None, attempts=2):
    """Our program on the check's session, piped in whole or, given
    `pieces`, each piece once it waits for it; the Run once it ends by
    itself, `attempts` times at most; else CannotCheck. What ours did on
    the same bytes so given is run once a check (and once a build of ours,
    with the cache: our_cache.py): every step asks here."""
    if context.ours_memo is None:
        return run_ours_once(context, check, pieces, attempts)
    return context.ours_memo.learnt(check.session.given, pieces,
                                    lambda: run_ours_once(context, check, pieces, attempts))


def run_ours_once(context, check, pieces, attempts):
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
    """The piped session `check`, with our output and status."""
    done = ours(context, check)
    return dataclasses.replace(check, expected=done.output, status=done.status)


def learn_ours(context, check):
    """The prompts session `check`, with where our program waits for each
    of its lines: the answers, as the versions are given them."""
    done = ours(context, check, check.session.given.splitlines(keepends=True))
    return dataclasses.replace(check, answers=done.waits, read_at=done.waits,
                               expected=done.output, status=done.status)


def learn_where_ours_read(context, check):
    """The piped session `check`, with where our program waited for each
    answer, when /proc can tell and ours, given one answer at a time,
    prints as it did piped; else `check` itself."""
    if check.read_at is not None or not proc.waits_can_be_learnt():
        return check
    try:
        done = ours(context, check, pacing.answer_pieces(check.session.given), attempts=1)
    except CannotCheck:
        return check
    if (done.output, done.status) != (check.expected, check.status):
        return check
    return dataclasses.replace(check, read_at=done.waits)


def ours_on(context, check):
    """The session `check` with our output, as its group runs it."""
    return (learn_ours if check.prompts_only() else run_ours)(context, check)


def our_checks(context, groups_asked, count, seed, progress):
    """The sessions of every group asked for, each run by ours (a tuple of
    Checks, in the groups' order, the dialogue cases first in each); and
    the groups that cannot be run here, with why."""
    try:
        cases = sessions.dialogue_cases(context.program)
    except ValueError as error:
        raise CannotCheck(str(error)) from None
    drawn = sessions.random_sessions(context.program, count, seed)
    piped = [Check(s.group, s, runs.piped(s.given))
             for s in cases + drawn if s.group in groups_asked]
    progress.phase("our program's sessions", len(piped))
    checks = context.pool.map(piped, progress.counted(lambda check: run_ours(context, check)))
    left_out = {}
    if groups.PROMPTS.name in groups_asked:
        if proc.waits_can_be_learnt():
            prompted = prompts_checks(cases, drawn)
            progress.phase("where our program waits", len(prompted))
            checks += context.pool.map(prompted, progress.counted(
                lambda check: learn_ours(context, check)))
        else:
            left_out[groups.PROMPTS.name] = \
                "this machine's /proc does not show where a program waits"
    checks.sort(key=lambda check: groups.order(check.group))  # stable: cases first in each
    return tuple(checks), left_out


def prompts_checks(cases, drawn):
    """The prompts group's sessions, not yet run by ours: the well-formed
    and the malformed dialogue cases and some random sessions of both,
    each answer on a line of its own, as a user types it after its prompt:
    a prompt held after a bad answer is held at a terminal too."""
    chosen = []
    for group in (groups.DIALOGUE.name, groups.BAD_INPUT.name):
        chosen += [s for s in cases if s.group == group] + \
            [s for s in drawn if s.group == group][:PROMPT_RANDOM]
    return [Check(groups.PROMPTS.name, sessions.Session(
        s.name, sessions.one_answer_a_line(s.given), groups.PROMPTS.name, s.origin), None)
        for s in chosen]


def where_ours_read(context, checks, shown):
    """The checks, each of those at the indices `shown` (piped sessions
    that a report shows) with where our program waited for each answer
    when it can be learnt (learn_where_ours_read()): the report names the
    answer ours had just read where the outputs part."""
    wanted = sorted(index for index in set(shown) if checks[index].read_at is None)
    if not wanted or not proc.waits_can_be_learnt():
        return checks
    learnt = dict(zip(wanted, context.pool.map(
        wanted, lambda index: learn_where_ours_read(context, checks[index]))))
    return tuple(learnt.get(index, check) for index, check in enumerate(checks))

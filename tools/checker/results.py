"""The results of a check, frozen once every step is over and before
anything is reported: what the check runs (Setup), a VersionResult for
each version (its groups' verdicts, counts and points, the first
difference of each with the facts it rests on, its score) and the Summary
of the class. setup_of() and summary_of() are the one place that reads
the steps' values (versions.Version, checks.Check, version_runs.Checked
and GroupResult, differences.Difference and Smaller, places_step's
VersionPlaces) and puts them together; every output is drawn from these
values through the words of sentences.py, and nothing here is decided
again later.

A group's verdict: same when every session is the same; differs when one
at least differs on both runs; unstable when the others differ on one run
of two only. Its points are given when it is the same (PASSED).
"""
import dataclasses

from . import class_faults
from . import groups
from . import ours_facts
from . import runs
from . import sessions
from . import similarity
from .menu import MENUS, Place
from .smaller_sessions import WHOLE_KEPT

PASSED = "same"  # the verdict that earns a group's points


@dataclasses.dataclass(frozen=True)
class GroupPlan:
    """A group asked for: its dialogue cases and random sessions, or why it
    is not run ("" when it is)."""
    group: str
    cases: int = 0
    random: int = 0
    not_run: str = ""


@dataclasses.dataclass(frozen=True)
class Setup:
    """What the check runs: the heading of its report."""
    program: str
    reference_shown: object  # our program, named from the project's folder when it is in it
    seed: int
    groups: tuple            # a GroupPlan a group asked for
    unsandboxed: str = ""    # why the versions run without a sandbox, when they do
    exact: bool = False      # the four groups judged the bytes (--exact)

    @property
    def run(self):
        return [plan.group for plan in self.groups if not plan.not_run]


@dataclasses.dataclass(frozen=True)
class Ended:
    """How a run ended: the facts its words rest on (runs.Run's)."""
    ending: runs.Ending
    status: object = None
    seconds_at_limit: float = 0.0
    why: str = ""
    output_limit: int = runs.OUTPUT_LIMIT


@dataclasses.dataclass(frozen=True)
class RunFacts:
    """A version's run of a session against ours, as every output tells
    it: the kind of its difference (None for a second run that differs in
    none), how it ended and whether as ours did, its standard error, where
    the outputs part, and the facts the kind rests on (those of a
    differences.Difference); the places of the source it points at (None:
    not looked for), or why there are none."""
    kind: object
    ended: Ended
    ours_status: int
    ended_as_ours: bool
    errors: bytes = b""
    errors_cut: bool = False     # it wrote more than is kept
    parting: object = None       # a differences.Parting
    shared: bytes = b""          # our output from the parting line's start to the byte parted
    answer_read: object = None   # a differences.AnswerRead
    held: object = None          # a differences.HeldPrompt
    asked: object = None         # the menu.Place of the answer held; None when not known
    element_word: bool = False   # the program's element is a number and a word
    ours_line: bytes = b""
    yours_line: bytes = b""
    ours_next: bytes = b""
    extra: bytes = b""
    sent_to_errors: bytes = b""
    blanks: object = None
    numbers: object = None
    signal_name: str = ""
    spin_seconds: float = 0.0
    input_end_known: bool = False  # the spin's seconds are counted from the input's end
    quiet_seconds: float = 0.0   # how long it went on, silent, before it was stopped (too-slow)
    spent: object = None         # a differences.Spent: its time in all, past its budget (too-slow)
    places: object = None        # a tuple of ranking.PlaceToLook
    places_note: str = ""
    language: str = ""           # the version's versions.Language's value: the advice's
    ours: object = None          # an ours_facts.OursFacts: what ours read and held, its choice


@dataclasses.dataclass(frozen=True)
class SmallerSession:
    """A first difference's session made smaller: the session it was made
    from, what the search found, and the facts of the smallest session's
    run (None when not even the first differed so again)."""
    origin: str
    given: bytes
    steps: int
    runs: int
    seconds: float
    bounded: bool
    confirmed: bool
    is_smaller: bool
    facts: object = None
    whole: object = None  # its WholeOutputs; None when no run of it differed so


@dataclasses.dataclass(frozen=True)
class WholeOutputs:
    """The whole outputs of a smaller session, ours and the version's (each
    its first smaller_sessions.WHOLE_KEPT bytes, and how many were printed
    in all), how each ended, and the line (from 0) where they part, read as
    the check reads them (None: they do not part)."""
    ours: bytes
    ours_length: int
    ours_status: int
    yours: bytes
    yours_length: int
    yours_ended: Ended
    parted_line: object = None


@dataclasses.dataclass(frozen=True)
class FirstDifference:
    """A group's first differing session: its name and input, the facts of
    its run, of its second run when it is unstable (else None), and of its
    smaller session; `smaller_shown`: the smaller session shows where the
    outputs part in this one's place."""
    session: str
    given: bytes
    facts: RunFacts
    second: object = None
    smaller: object = None
    smaller_shown: bool = False


@dataclasses.dataclass(frozen=True)
class GroupOutcome:
    """What a version did in a group: its verdict, its counts, the names of
    its differing and unstable sessions in order, the seconds its runs spent
    at the time limit, its first difference and its points."""
    group: str
    verdict: str
    same: int
    sessions: int
    differing: int
    unstable: int
    names: tuple
    seconds_at_limit: float
    first: object
    points: int
    not_run: int = 0   # sessions not run, past the version's budget (counted as differing)


@dataclasses.dataclass(frozen=True)
class VersionResult:
    """A version's results: its name, the path given, why it was not
    checked ("" when it was), what the compiler said, a GroupOutcome a
    group run, why no places can be had for it, and its score."""
    name: str
    given: str
    problem: str
    compiler: str
    groups: tuple
    places_note: str
    earned: int
    most: int
    shown: str = ""     # its path as the outputs show it (versions.Version's); "": none
    language: str = ""  # its versions.Language's value
    fix: object = None   # a mutants.Fix: one edit that makes every session the same

    @property
    def named_apart(self):
        return bool(self.shown)

    @property
    def first_failing(self):
        """The first group that has a difference, in the groups' order;
        None when none has."""
        return next((outcome for outcome in self.groups if outcome.first), None)

    @property
    def same_in_all(self):
        return not self.problem and self.first_failing is None

    def outcome(self, group):
        return next((outcome for outcome in self.groups if outcome.group == group), None)

    def points_in(self, group):
        found = self.outcome(group)
        return found.points if found else 0


@dataclasses.dataclass(frozen=True)
class Summary:
    """The class: what was run, our program, the random sessions asked for,
    the time limit, what each group run is worth, and every version's
    result in order; of a class of two versions or more, what the class
    gets wrong (class_faults.ClassFault each) and its similar submissions
    (a similarity.Similarity, None for one version)."""
    setup: Setup
    reference: str
    random_sessions: int
    timeout: float
    points: dict
    versions: tuple
    class_faults: tuple = ()
    similar: object = None

    @property
    def all_same(self):
        return all(result.same_in_all for result in self.versions)


# ---------------------------------------------------------------- made once

def setup_of(program, reference_shown, seed, groups_asked, checks, left_out,
             unsandboxed=None, exact=False):
    """The Setup of a check: each group asked for, its sessions counted
    from `checks`, or why it is not run (`left_out`)."""
    plans = []
    for group in groups_asked:
        runs_of = groups.BY_NAME[group].sessions_of  # exact-text's are the dialogue's
        of_group = [check.session for check in checks if check.group == runs_of]
        cases = sum(session.origin is sessions.Origin.CASE for session in of_group)
        plans.append(GroupPlan(group, cases, len(of_group) - cases, left_out.get(group, "")))
    return Setup(program, reference_shown, seed, tuple(plans), unsandboxed or "", exact)


@dataclasses.dataclass(frozen=True)
class Steps:
    """What the steps returned, for every version in order: its
    version_runs.Checked, the differences.Smaller of each failing group by
    (version, group), and its places_step.VersionPlaces (None: the places
    were not looked for)."""
    checked: list
    smaller: dict
    places: list = None


def summary_of(setup, reference, random_sessions, timeout, points, versions, steps, checks):
    """The Summary of the class: each versions.Version frozen with what
    the steps returned of it (Steps), once every step is over; `points`
    holds what each group run is worth."""
    places = steps.places or [None] * len(versions)
    frozen = tuple(freeze(version, done, steps.smaller, found, checks, setup.program, points)
                   for version, done, found in zip(versions, steps.checked, places))
    return Summary(setup, str(reference), random_sessions, timeout, dict(points), frozen,
                   class_faults.faults_of(frozen, list(points)),
                   similarity.similarity_of(setup.program, versions))


def freeze(version, checked, smaller, places, checks, program, points):
    """The VersionResult of a versions.Version whose steps are over: its
    Checked, the Smaller sessions of the class and its VersionPlaces."""
    outcomes = tuple(in_language(group_outcome(group, result, smaller.get((version, group)),
                                               places.groups.get(group) if places else None,
                                               checks, program, points[group]),
                                 version.language.value)
                     for group, result in checked.groups.items())
    earned = sum(outcome.points for outcome in outcomes)
    return VersionResult(version.name, version.given,
                         checked.problem.words if checked.problem else "", version.compiler,
                         outcomes, places.note if places else "", earned, sum(points.values()),
                         version.shown, version.language.value,
                         places.fix if places else None)


def in_language(outcome, language):
    """The GroupOutcome with each of its runs' facts told the version's
    language: the advice under a difference is given in it."""
    first = outcome.first
    if first is None:
        return outcome

    def told(facts):
        return dataclasses.replace(facts, language=language) if facts is not None else None
    smaller = dataclasses.replace(first.smaller, facts=told(first.smaller.facts)) \
        if first.smaller else None
    return dataclasses.replace(outcome, first=dataclasses.replace(
        first, facts=told(first.facts), second=told(first.second), smaller=smaller))


def verdict(result):
    if result.differing:
        return "differs"
    return "unstable" if result.unstable else PASSED


def group_outcome(group, result, smaller, places, checks, program, worth):
    """A group's GroupOutcome: its GroupResult, the Smaller of its first
    differing session and its places_step.GroupPlaces (each None when
    there is none)."""
    decided = verdict(result)
    names = tuple(checks[i].session.name for i in sorted(result.differing + result.unstable))
    # The smaller session is made from the first that differs on both runs:
    # it stands in for the first difference when that is the one.
    shown = bool(smaller and result.differing[0] == result.first_index and smaller.is_smaller())
    first = first_difference(result.first, smaller, places, shown, program) \
        if result.first else None
    return GroupOutcome(group, decided, result.same, result.sessions, len(result.differing),
                        len(result.unstable), names, result.seconds_at_limit, first,
                        worth if decided == PASSED else 0, len(result.not_run))


def first_difference(d, smaller, places, smaller_shown, program):
    return FirstDifference(
        d.check.session.name, d.check.session.given, run_facts(d, program, places),
        run_facts(d.second, program) if d.unstable else None,
        smaller_session(smaller, program) if smaller else None, smaller_shown)


def smaller_session(smaller, program):
    found = smaller.found
    return SmallerSession(smaller.origin.session.name, found.given, found.steps, found.runs,
                          found.seconds, found.bounded, found.confirmed, smaller.is_smaller(),
                          run_facts(smaller.difference, program)
                          if smaller.difference is not None else None,
                          whole_outputs(smaller))


def whole_outputs(smaller):
    """The WholeOutputs of a Smaller whose smallest session was run whole
    (None else): ours' output is its Check's, the version's its WholeRun's."""
    whole = smaller.found.whole
    if whole is None or smaller.difference is None:
        return None
    check = smaller.difference.check
    return WholeOutputs(check.expected[:WHOLE_KEPT], len(check.expected), check.status,
                        whole.output, whole.length, ended_of(whole.run), whole.parted_line)


def ended_of(run):
    return Ended(run.ending, run.status, run.seconds_at_limit, run.why, run.output_limit)


def run_facts(d, program, places=None):
    """The RunFacts of a differences.Difference, with the GroupPlaces of
    the group's first (None: not looked for)."""
    run, check = d.run, d.check
    p = d.parting
    return RunFacts(
        d.kind, ended_of(run), check.status,
        run.ending is runs.Ending.ENDED and run.status == check.status,
        errors=run.errors, errors_cut=len(run.errors) >= runs.ERRORS_KEPT,
        parting=p, shared=check.expected[p.line_start:p.at] if p is not None else b"",
        answer_read=d.answer_read, held=d.held,
        asked=answer_place(check, run.held, MENUS[program]) if d.held else None,
        element_word=MENUS[program].element_word,
        ours_line=d.ours_line, yours_line=d.yours_line, ours_next=d.ours_next, extra=d.extra,
        sent_to_errors=d.sent_to_errors, blanks=d.blanks, numbers=d.numbers,
        signal_name=d.signal_name, spin_seconds=d.spin_seconds,
        input_end_known=run.seconds_after_input is not None,
        quiet_seconds=run.quiet_seconds, spent=d.spent,
        places=tuple(places.places) if places else None,
        places_note=places.note if places else "",
        ours=ours_facts.of_run(program, check, run))


def answer_place(check, index, menu):
    """The menu.Place of answer `index` of the check, known from the
    prompts ours showed rather than from their texts: the menu's prompt is
    the one before a session's first answer, and asks for a choice; the
    answers after a choice that another prompt asks for are the element's,
    its number and then (where the menu's element has one) its word. None
    when it is not known so."""
    prompts = runs.prompts_of(check.answers, check.expected)
    if not prompts[0] or not prompts[index]:
        return None
    place = None
    for at, prompt in enumerate(prompts[:index + 1]):
        if at == 0 or prompt.endswith(prompts[0]):
            place = Place.OPTION
        elif place is Place.OPTION:
            place = Place.NUMBER
        elif place is Place.NUMBER and menu.element_word:
            place = Place.WORD
        else:
            place = None
    return place

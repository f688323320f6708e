"""Mutants of a failing version's source, for its places and its fix: the
candidate lines (those its failing runs ran, ranked as the places are,
and what they rest on that coverage cannot see: the #define of a name
they use, its declaration, the condition that guards them, the call
sites of the function a place is in), each candidate's mutants
(mutant_edits.py) built once into a program that runs the mutant named
by STACKS_MUTANT, each mutant run in the version's sandbox on the
smallest sessions that differ and a sample of those the version passes,
and a place's score from what its mutants do: a mutant that makes the
sessions that differed the same, and keeps the others so, is at the
fault. A mutant that makes every session of every group the same, all of
them run for it, is a Fix.

A mutant's runs stop at the first that settles its score (it leaves the
first session of every group as it was; it makes a session that was the
same differ), and the step's at MUTANT_RUNS runs of the version's in all,
counted wave by wave of WAVE mutants: the same version has the same
mutants run on every check, however busy the machine (its places and fix
are handed back, and must not change from run to run). MUTANT_SECONDS is
a bound only a version whose mutants hang reaches. Whatever the mutants' builds hold is the version's code:
compiled as the build for places is (confined), run in a sandbox, never
out of one. find() returns a Found; it changes nothing it is given.
"""
import concurrent.futures
import dataclasses
import pathlib
import re
import shutil
import threading
import time

from . import compiling
from . import coverage_build
from . import differences
from . import mutant_edits
from . import sessions
from .checks import run_version
from .mutant_edits import UnitKind
from .outcomes import Ending
from .spectra import Line

VARIABLE = "STACKS_MUTANT"
MOST_CANDIDATES = 60     # lines whose mutants are made
MOST_MUTANTS = 300       # in the one build
MOST_A_LINE = 16         # mutants of one line
MOST_TEXTUAL = 8         # mutants of a #define or a declaration outside functions: a build each
MORE_DIFFERING = 2       # of each failing group's sessions, after its first and smaller ones
PASSING_SAMPLE = 8       # of the sessions the version passes
MUTANT_RUNS = 300        # of the version's mutants' runs, in all: some 6 s of runs
STOPPED_RUN_COUNTS = 25  # runs a run stopped at its time limit or spinning counts as: a hang costs that much
WAVE = 8                 # mutants run at once, their runs counted before the next wave
MUTANT_SECONDS = 60.0    # of the version's runs for its mutants, in all: a bound for hangs
MUTANT_TIMEOUT = 1.0     # a mutant's run of a small session: ours takes milliseconds
MOST_FIXES_TRIED = 2     # mutants run on every session to confirm a fix
BROKEN_COST = 0.5        # share of a score taken off when a session that was the same differs
WHOLE = 1.0              # the score of a mutant that makes a group's every differing session same
PART = 0.4               # of the share made the same, for one that makes some of them the same
RETRIES = 4              # builds tried, each without the lines the compiler refused
# The edits a student would make first, of those that make every session the same.
FIX_PREFERRED = ("operator", "constant", "literal", "conversion", "type", "removed", "flush",
                 "negated", "name")
SWITCH_SOURCE = ("#include <stdlib.h>\nint __stacks_mutant = 0;\n"
                 "__attribute__((constructor)) static void stacks_mutant_chosen(void) {\n"
                 f"    const char *chosen = getenv(\"{VARIABLE}\");\n"
                 "    __stacks_mutant = chosen ? atoi(chosen) : 0;\n}\n")


@dataclasses.dataclass(frozen=True)
class Fix:
    """One edit that makes every session the same: the file (as the build
    names it), its line, the line as written and as edited (None: it goes)."""
    file: str
    line: int
    before: str
    after: object


@dataclasses.dataclass(frozen=True)
class Found:
    """What the mutants showed: each failing group's line scores (Line ->
    score, only lines some mutant of which made a session the same), and
    the Fix, when one was confirmed."""
    scores: dict = dataclasses.field(default_factory=dict)
    fix: object = None


@dataclasses.dataclass(frozen=True)
class Trial:
    """A session a mutant runs: its check, its group, whether the version
    differed on it, and the judgements (outcomes.Judgement) it is judged
    by: its failing group's, or every group's that judges it."""
    check: object
    group: str
    differed: bool
    judgements: tuple = ()


@dataclasses.dataclass
class Outcome:
    """What a mutant's runs showed: the sessions of each group that it
    made the same, whether it made one the version passed differ."""
    fixed: dict = dataclasses.field(default_factory=dict)  # group -> count
    broken: bool = False
    complete: bool = False   # every trial ran, none broken


@dataclasses.dataclass(frozen=True)
class Program:
    """A build of mutants: its program, and each mutant's value of the
    variable in it (0 for a textual mutant's own build)."""
    path: pathlib.Path
    mutants: tuple


# ---------------------------------------------------------------- candidates

def candidate_lines(ranked, functions, spans):
    """The candidate Lines in order: `ranked` (the places' lines, then the
    lines of the highest scores), each followed by what it rests on that
    coverage cannot see; MOST_CANDIDATES at most."""
    found = []
    for line in ranked:
        for wanted in [line, *resting_on(line, functions, spans)]:
            if wanted not in found and wanted.file in spans:
                found.append(wanted)
        if len(found) >= MOST_CANDIDATES:
            break
    return found[:MOST_CANDIDATES]


def resting_on(line, functions, spans):
    """The lines that `line` rests on: the #define and the declarations of
    the names it uses, the condition just above it, and the call sites of
    its function."""
    tokens = spans[line.file] if line.file in spans else []
    names = {s.text for s in tokens if s.line == line.number and s.kind == "word"}
    found = []
    for file in [line.file, *sorted(f for f in spans if f != line.file)]:
        found += declarations_of(names, file, spans[file], line)
    found += assignments_above(names, tokens, line, functions)
    for above in range(line.number - 1, max(0, line.number - 3), -1):
        if any(s.line == above and s.text in ("if", "while", "for") for s in tokens):
            found.append(Line(line.file, above))
            break
    function = functions.get(line, "") or ""
    name = function.split("(", 1)[0].rsplit("::", 1)[-1].strip()
    if name and name != "main":
        found += [Line(line.file, s.line) for at, s in enumerate(tokens[:-1])
                  if s.text == name and tokens[at + 1].text == "(" and
                  functions.get(Line(line.file, s.line), function) != function][:4]
    return found


def assignments_above(names, tokens, line, functions):
    """The lines of the function above `line` that last set each of the
    names it uses (`name = ...`): a value set there reaches it."""
    function = functions.get(line)
    last = {}
    for at, span in enumerate(tokens[:-1]):
        if span.line >= line.number:
            break
        if span.text in names and tokens[at + 1].text == "=" and \
                functions.get(Line(line.file, span.line)) == function:
            last[span.text] = Line(line.file, span.line)
    return sorted(last.values(), key=lambda l: -l.number)


def declarations_of(names, file, tokens, line):
    """The lines of the file that #define or declare one of the names (a
    field of a header's struct too), but `line`."""
    found = []
    for at, span in enumerate(tokens):
        if span.kind == "directive":
            defined = re.match(r"\s*#\s*define\s+(\w+)", span.text)
            if defined and defined.group(1) in names:
                found.append(Line(file, span.line))
        elif span.kind == "word" and span.text in names and at > 0 and \
                Line(file, span.line) != line and declares(tokens, at):
            found.append(Line(file, span.line))
    return found


def declares(tokens, at):
    """Whether the name at tokens[at] is declared there: a type's word or
    a name before it, and = [ ; , after it."""
    before, after = tokens[at - 1], tokens[at + 1] if at + 1 < len(tokens) else None
    return after is not None and after.text in ("=", "[", ";", ",") and (
        before.text in mutant_edits.TYPE_WORDS or before.text in ("*", "&")
        or (before.kind == "word" and before.text not in ("return", "case")))


# ---------------------------------------------------------------- the mutants

def make_mutants(lines, texts, spans, functions, parting, held=False):
    """The Mutants of the candidate lines, numbered from 1 in the lines'
    order, MOST_A_LINE a line and MOST_MUTANTS in all (MOST_TEXTUAL of them
    textual)."""
    inside = function_ranges(functions)
    units = {}   # file -> every unit of its lines
    found, textual = [], 0
    for line in lines:
        if line.file not in texts:
            continue
        if line.file not in units:
            units[line.file] = mutant_edits.units_of(
                line.file, spans[line.file], {s.line for s in spans[line.file]},
                lambda number, f=line.file: within(inside, f, number))
        holding = [u for u in units[line.file]
                   if u.line <= line.number <= u.tokens[-1].line]
        of_line = sorted((m for unit in holding for m in mutant_edits.mutants_of(unit, parting, held)
                          if m.line == line.number), key=preference)[:MOST_A_LINE]
        for mutant in of_line:
            if mutant.unit.kind is UnitKind.TEXTUAL:
                if textual >= MOST_TEXTUAL:
                    continue
                textual += 1
            found.append(dataclasses.replace(mutant, number=len(found) + 1))
            if len(found) >= MOST_MUTANTS:
                return found
    return found


def preference(mutant):
    """The order of a line's mutants, and of the fixes tried: the edits a
    student would make first."""
    return FIX_PREFERRED.index(mutant.what) if mutant.what in FIX_PREFERRED \
        else len(FIX_PREFERRED)


def function_ranges(functions):
    """file -> the (first, last) lines of each function's body."""
    spans = {}
    for line, function in functions.items():
        first, last = spans.get((line.file, function), (line.number, line.number))
        spans[(line.file, function)] = (min(first, line.number), max(last, line.number))
    ranges = {}
    for (file, _), span in spans.items():
        ranges.setdefault(file, []).append(span)
    return ranges


def within(ranges, file, number):
    return any(first <= number <= last for first, last in ranges.get(file, ()))


# ---------------------------------------------------------------- the builds

def build(mutants, sources, texts, compiler, libraries, folder, confinement, at_once=1):
    """The Programs of the mutants: one that holds every mutant inside a
    function, and one for each textual mutant, each built with
    `compiler` in `folder` as `confinement` confines it, `at_once` builds
    at a time (two at least). A build the compiler refuses is tried again
    without the units of the lines it names."""
    tools = coverage_build.toolchain(compiler)
    if isinstance(tools, coverage_build.NoCoverageBuild):
        return []
    folder = pathlib.Path(folder)
    switch = folder / "mutant_switch.c"
    switch.write_text(SWITCH_SOURCE)
    includes = sorted({f"-I{pathlib.Path(source).parent}" for source in sources})
    textual = [m for m in mutants if m.unit.kind is UnitKind.TEXTUAL]
    with concurrent.futures.ThreadPoolExecutor(max(1, at_once - 1)) as pool:
        # The textual builds are independent of the one that holds the rest:
        # they go on beside it, their Programs kept in the mutants' order.
        builds = [pool.submit(textual_build, mutant, sources, texts, tools, includes, libraries,
                              folder / f"textual-{mutant.number}", confinement)
                  for mutant in textual]
        programs = held_program(mutants, sources, texts, tools, includes, libraries, folder,
                                switch, confinement)
        for mutant, built in zip(textual, builds):
            program = built.result()
            if program is not None:
                programs.append(Program(program, (mutant,)))
    return programs


def held_program(mutants, sources, texts, tools, includes, libraries, folder, switch,
                 confinement):
    """The Program of the mutants inside functions, as a list of one (none
    when the compiler refuses every try)."""
    programs = []
    held = [m for m in mutants if m.unit.kind is not UnitKind.TEXTUAL]
    for attempt in range(RETRIES + 1):
        if not held:
            break
        program, refused = schema_build(held, sources, texts, tools, includes, libraries,
                                        folder / f"schema-{attempt}", switch, confinement)
        if program is not None:
            programs.append(Program(program, tuple(held)))
            break
        if not refused:
            break
        if attempt < RETRIES - 1:
            held = [m for m in held if (m.file, m.unit.line) not in refused
                    and (m.file, m.line) not in refused]
        else:
            # The compiler's words are cut, and a C++ error takes many lines:
            # a file still refused loses all its mutants, the others keep theirs.
            held = [m for m in held if m.file not in {file for file, _ in refused}]
    return programs


ERROR_AT = re.compile(r"^(.*?):(\d+):(?:\d+:)? (?:fatal )?error", re.MULTILINE)


def schema_build(held, sources, texts, tools, includes, libraries, folder, switch, confinement):
    """The program that holds the mutants `held`, or None and the (file,
    line) of each error the compiler gave."""
    folder.mkdir(parents=True)
    objects = []
    for index, source in enumerate(sources):
        of_source = [m for m in held if m.file == source]
        compiled = source
        if of_source:
            compiled = str(folder / f"{index}-{pathlib.Path(source).name}")
            pathlib.Path(compiled).write_text(
                mutant_edits.schema_text(texts[source], of_source, source))
        target = folder / f"{index}.o"
        said = coverage_build.compile_one(
            tools, ["-O0", "-w", *includes, "-c", compiled, "-o", str(target)], folder,
            confinement)
        if said:
            return None, {(source, int(m.group(2))) for m in ERROR_AT.finditer(said)
                          if m.group(1).endswith(pathlib.Path(source).name)}
        objects.append(str(target))
    switched = folder / "switch.o"
    program = folder / "mutants"
    if coverage_build.compile_one(tools, ["-O0", "-x", "c", "-c", str(switch), "-x", "none",
                                          "-o", str(switched)], folder, confinement) or \
            coverage_build.compile_one(tools, [*objects, str(switched), "-o", str(program),
                                               *libraries], folder, confinement):
        return None, set()
    return program, set()


def textual_build(mutant, sources, texts, tools, includes, libraries, folder, confinement):
    """The program of the version with the mutant's edit made in its text:
    every source copied into the folder, beside the edited file, so that a
    header edited is the one the sources include."""
    folder.mkdir(parents=True)
    edited = folder / pathlib.Path(mutant.file).name
    copies = []
    for source in sources:
        copy = folder / pathlib.Path(source).name
        if copy != edited:
            shutil.copyfile(source, copy)
        copies.append(str(copy))
    edited.write_text(mutant_edits.applied(texts[mutant.file], mutant))
    program = folder / "mutant"
    if coverage_build.compile_one(tools, ["-O0", "-w", *includes, *copies, "-o", str(program),
                                          *libraries], folder, confinement):
        return None
    return program


# ---------------------------------------------------------------- the runs

def trials_of(results, checks, smaller, context):
    """The sessions each mutant runs: each failing group's smaller session,
    its first difference and MORE_DIFFERING more of its sessions that
    differ, the first of every group first; then a sample of those the
    version passes, the dialogue cases first."""
    firsts, others, failed = [], [], set()
    for group, result in results.items():
        failed.update(result.differing + result.unstable)
        if not result.differing:
            continue
        own = []
        shrunk = smaller.get(group)
        if shrunk is not None and shrunk.difference is not None:
            own.append(shrunk.difference.check)
        own += [checks[i] for i in [result.first_index, *result.differing[:MORE_DIFFERING + 1]]
                if i is not None]
        own = list({id(check): check for check in own}.values())
        judged = (result.first.judgement,)
        firsts.append(Trial(own[0], group, True, judged))
        others += [Trial(check, group, True, judged) for check in own[1:]]
    passed = [i for i in range(len(checks)) if i not in failed]
    cases = [i for i in passed if checks[i].session.origin is sessions.Origin.CASE]
    rest = [i for i in passed if i not in cases]
    sample = (cases + rest[::max(1, len(rest) // PASSING_SAMPLE)])[:PASSING_SAMPLE]
    return firsts, others + [Trial(checks[i], checks[i].group, False, judgements_of(checks[i], context))
                             for i in sample]


def judgements_of(check, context):
    """Every judgement of the groups that judge the check's runs: a session
    the version passed passes them all."""
    return tuple(dict.fromkeys(judgement for _, judgement in context.judges(check)))


class Runner:
    """Runs mutants in sandboxes of the version, one a thread, within the
    step's runs."""

    def __init__(self, version, context, programs):
        self.version, self.context = version, context
        self.lock = threading.Lock()
        self.boxes = []      # every sandbox open
        self.free = {}       # a program's path -> its sandboxes open and idle
        self.program_of = {m.number: p for p in programs for m in p.mutants}
        self.spent = 0.0
        self.runs = 0

    def differs(self, mutant, check, judgements, timeout=MUTANT_TIMEOUT, bounded=True):
        """Whether the mutant's run of the check differs from ours; None
        when the step's seconds are spent (`bounded`)."""
        with self.lock:
            if bounded and self.spent >= MUTANT_SECONDS:
                return None
        program = self.program_of[mutant.number]
        box = self.acquire(program)
        started = time.monotonic()
        try:
            run = run_version(self.version, check, min(timeout, self.context.timeout),
                              box, self.context.text_mode,
                              command=[str(program.path)], env={VARIABLE: str(mutant.number)})
        finally:
            self.release(program, box)
        with self.lock:
            self.spent += time.monotonic() - started
            # A spinner is stopped half a second after it spins: most mutants
            # of a version that spins spin too, and took a minute of runs.
            self.runs += STOPPED_RUN_COUNTS if run.ending in (Ending.TIME, Ending.SPUN) else 1
        return any(differences.decide(check, run, judgement=judgement) is not None
                   for judgement in judgements)

    def acquire(self, program):
        """An idle sandbox for `program`, or a new one; an idle one of
        another of the mutants' programs is closed first. A sandbox is a
        launcher process: as many are open as runs go on at once."""
        stale = None
        with self.lock:
            free = self.free.setdefault(program.path, [])
            if free:
                return free.pop()
            for others in self.free.values():
                if others:
                    stale = others.pop()
                    self.boxes.remove(stale)
                    break
        if stale is not None:
            stale.close()
        box = self.context.sandbox(self.version, program=str(program.path))
        with self.lock:
            self.boxes.append(box)
        return box

    def release(self, program, box):
        with self.lock:
            self.free.setdefault(program.path, []).append(box)

    def close(self):
        for box in self.boxes:
            box.close()


def outcome_of(mutant, firsts, others, runner):
    """The mutant's Outcome: stopped once it leaves the first failing
    group's first session as it was (most mutants: one run each), or makes
    one the version passed differ."""
    done = Outcome()
    fixed_groups = set()
    for at, trial in enumerate(firsts):
        if at > 0 and not fixed_groups:
            return done
        differs = runner.differs(mutant, trial.check, trial.judgements)
        if differs is None:
            return done
        if not differs:
            fixed_groups.add(trial.group)
            done.fixed[trial.group] = 1
    if not fixed_groups:
        return done
    for trial in others:
        if trial.differed and trial.group not in fixed_groups:
            continue
        differs = runner.differs(mutant, trial.check, trial.judgements)
        if differs is None:
            return done
        if trial.differed and not differs:
            done.fixed[trial.group] = done.fixed.get(trial.group, 0) + 1
        elif not trial.differed and differs:
            done.broken = True
            return done
    done.complete = len(fixed_groups) == len(firsts)
    return done


def outcomes_of(built, firsts, others, runner):
    """Each mutant's Outcome, WAVE at a time, until MUTANT_RUNS runs are
    spent: a mutant not run has the empty Outcome. A wave starts once every
    one before it has ended, and runs only when the runs of those before it
    leave some: which mutants run depends on the runs' outcomes alone, not
    on their timing. The waves go on the same threads (a thread's sandbox
    is the launcher it started)."""
    outcomes = [Outcome() for _ in built]
    ended = threading.Condition()
    left = [len(built[at:at + WAVE]) for at in range(0, len(built), WAVE)]
    runs_before = [0] * (len(left) + 1)   # the runs of every wave before each
    waves_ended = [0]

    def one(number):
        wave = number // WAVE
        with ended:
            ended.wait_for(lambda: waves_ended[0] >= wave)
            go = runs_before[wave] < MUTANT_RUNS
        try:
            if go:
                outcomes[number] = outcome_of(built[number], firsts, others, runner)
        finally:  # a failure ends its wave too: the others are not left waiting
            with ended:
                left[wave] -= 1
                if left[wave] == 0:
                    runs_before[wave + 1] = runner.runs
                    waves_ended[0] += 1
                    ended.notify_all()
    runner.context.pool.run(range(len(built)), one)
    return outcomes


def score(outcome, group, trials):
    """A mutant's score in a group: WHOLE when it made every session of the
    group that differed the same (less BROKEN_COST of it when it made one
    the version passed differ), above any that made only a share of them
    the same (PART of the share, less BROKEN_COST of it)."""
    total = sum(t.group == group and t.differed for t in trials)
    fixed = outcome.fixed.get(group, 0)
    if not total or not fixed:
        return 0.0
    value = WHOLE if fixed >= total else PART * fixed / total
    return value * (1.0 - BROKEN_COST) if outcome.broken else value


# ---------------------------------------------------------------- the step

@dataclasses.dataclass(frozen=True)
class Given:
    """What find() works from: the candidate lines in order, the sources'
    texts and tokens, the build's table of functions, where the first
    failing group's outputs part ((before, yours, ours), or None), and
    whether a prompt was held."""
    lines: list
    texts: dict
    spans: dict
    functions: dict
    parting: object
    held: bool = False   # a failing group's first difference is a prompt held back


def find(version, results, checks, context, smaller, given, folder, confinement,
         want_fix=True):
    """The Found of a failing version: its mutants built in `folder`, run
    in its sandboxes; `smaller` holds each failing group's Smaller."""
    sources = [str(pathlib.Path(s).resolve()) for s in version.sources]
    mutants = make_mutants(given.lines, given.texts, given.spans, given.functions,
                           given.parting, given.held)
    if not mutants:
        return Found()
    compiler, libraries = compiling.compiler_for(version.sources)
    programs = build(mutants, sources, given.texts, compiler, libraries, folder, confinement,
                     context.pool.jobs)
    built = [m for p in programs for m in p.mutants]
    if not built:
        return Found()
    firsts, others = trials_of(results, checks, smaller, context)

    trials = firsts + others
    runner = Runner(version, context, programs)
    try:
        outcomes = outcomes_of(built, firsts, others, runner)
        scores = {}
        for group in results:
            for mutant, outcome in zip(built, outcomes):
                value = score(outcome, group, trials)
                line = Line(mutant.file, mutant.line)
                if value > 0 and value > scores.setdefault(group, {}).get(line, 0.0):
                    scores[group][line] = value
        fix = confirmed_fix(built, outcomes, checks, runner, given) if want_fix else None
    finally:
        runner.close()
    return Found({g: s for g, s in scores.items() if s}, fix)


def confirmed_fix(built, outcomes, checks, runner, given):
    """The Fix of the first mutant (in the candidates' order) that made
    every trial the same and that, run on every session of every group with
    the time limit, makes each the same; None when none does."""
    tried = sorted((m for m, o in zip(built, outcomes) if o.complete and not o.broken),
                   key=preference)
    for mutant in tried[:MOST_FIXES_TRIED]:
        parted = threading.Event()  # one session that differs is enough: the rest are not run

        def differs(check, mutant=mutant):
            if parted.is_set():
                return True
            found = runner.differs(mutant, check, judgements_of(check, runner.context),
                                   runner.context.timeout, bounded=False)
            if found:
                parted.set()
            return found
        same = runner.context.pool.map(checks, differs)
        if all(found is False for found in same):
            before, after = mutant_edits.line_change(given.texts[mutant.file], mutant)
            return Fix(mutant.file, mutant.line, before, after)
    return None

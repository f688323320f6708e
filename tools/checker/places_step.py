"""The step that finds the places of a version's own source to look at,
for each group that it fails: the version built again for coverage
(coverage_build.py), that build run on some of the sessions (each failing
group's first difference and more of the sessions it differs on, and a
spread of the sessions the version passes), in a sandbox of its own, and
each failing group's differing runs ranked against the runs that pass
(ranking.py), then ranked again by what the mutants of the candidate
lines do (mutants.py), which may find the one edit that makes every
session the same (a fix). find_places() returns, for each version, a VersionPlaces:
the places of each failing group (those of its first Difference), or the
one line of why a version that fails cannot have them (given as a
program, or no coverage tool, or a run of its build left something else
than its counts and its backtrace). It changes nothing it is given.

The build and its runs' counts live in folders of the checker's scratch
folder, removed as soon as the places are ranked (and with the scratch
folder on Ctrl-C). The compiler and the coverage tool run with the limits
of the version's compile, and in a sandbox too when the versions do: they
read the student's files.
"""
import dataclasses
import os
import pathlib
import tempfile
import threading

from . import compiling
from . import coverage_build
from . import differences
from . import groups
from . import mutant_edits
from . import mutants
from . import ranking
from . import removal
from . import sessions
from . import version_workers
from . import versions
from .checks import Pool, run_version
from .differences import Kind
from .spectra import Line

STOP_GRACE = 3.0   # seconds a stopped run has to write its counts after SIGTERM
DIFFERING_RUNS = 10  # sessions of each failing group that differ, run by the build
PASSING_RUNS = 100   # sessions that the version passes, run by the build beside them
HINT_BYTES = 400   # bytes of output around the parting given as hints
NO_SOURCE = "need the source (a program was given)"
NOT_REPRODUCED = "the build for places (-O0) does not differ on this session as yours does: " \
                 "no places"
NONE_FOUND = "none found in the lines that ran"
CANNOT_READ = "cannot be had: a run of the build for places left "


@dataclasses.dataclass(frozen=True)
class GroupPlaces:
    """The places to look at for a group a version fails (ranking's
    PlacesToLook, each file named from the version's folder as given), or
    why there are none (`note`)."""
    places: tuple = ()
    note: str = ""


@dataclasses.dataclass(frozen=True)
class VersionPlaces:
    """What the step found for a version: the GroupPlaces of each group it
    fails, when its build ran; else, when it fails, why it has none."""
    groups: dict = dataclasses.field(default_factory=dict)  # group -> GroupPlaces
    note: str = ""
    fix: object = None   # a mutants.Fix: one edit that makes every session the same


@dataclasses.dataclass
class Build:
    """A failing version's build for places, and what its runs showed,
    each by the index of its check: the step's own record, while it runs."""
    number: int          # the version's, in the versions given
    version: object
    results: dict        # group -> its version_runs.GroupResult
    folder: str          # the build's own folder: removed at the end
    built: object = None  # a coverage_build.Instrumented, or a NoCoverageBuild
    runs: dict = dataclasses.field(default_factory=dict)         # index -> runs.Run
    run_folders: dict = dataclasses.field(default_factory=dict)  # index -> its counts' folder
    spectra: dict = dataclasses.field(default_factory=dict)      # index -> spectra.Spectrum
    boxes: list = dataclasses.field(default_factory=list)        # its sandboxes


def find_places(versions, checked, checks, context, progress, smaller=None, want_fix=True,
                workers=()):
    """The VersionPlaces of each of the versions, in their order: the places
    of every group that it fails (`checked`: each one's
    version_runs.Checked), or why there are none; the places ranked by
    what their mutants do too when `smaller` (smaller_sessions' Smaller by
    (version, group)) is given, and the fix they find when `want_fix`.
    The `workers` (version_workers.Worker, handed the checks) find them a
    version at a time each, when two versions or more have sources."""
    found = [VersionPlaces() for _ in versions]
    failing = [number for number, done in enumerate(checked)
               if done.fails and not done.too_slow]
    for number in failing:
        if not versions[number].sources:
            found[number] = VersionPlaces(note=NO_SOURCE)
    placeable = [number for number in failing if versions[number].sources]
    ready = [worker for worker in workers if worker.ready]
    if len(placeable) > 1 and ready and smaller is not None:
        progress.phase("versions placed", len(placeable))
        version_workers.place_in_workers(placeable, versions, checked, smaller, want_fix,
                                         ready, context.pool.jobs, found,
                                         progress.counted(lambda _number: None))
        return found
    builds = [Build(number, versions[number], checked[number].groups,
                    tempfile.mkdtemp(dir=context.scratch))
              for number in failing if versions[number].sources]
    try:
        build_all(builds, context, progress)
        for build in builds:
            if isinstance(build.built, coverage_build.NoCoverageBuild):
                found[build.number] = VersionPlaces(note=build.built.why.removeprefix("places "))
        builds = [build for build in builds
                  if isinstance(build.built, coverage_build.Instrumented)]
        run_all(builds, checks, context, progress)
        read_all(builds, context)
        for build in builds:
            trouble = next((s.trouble for s in build.spectra.values() if s.trouble), "")
            # What its runs show cannot be trusted when they left anything else.
            found[build.number] = VersionPlaces(note=f"{CANNOT_READ}{trouble}") if trouble \
                else VersionPlaces(rank_groups(build, checks))
        if smaller is not None:
            mutate_all([b for b in builds if not found[b.number].note], found, checks,
                       context, smaller, want_fix, progress)
    finally:
        for build in builds:
            for box in build.boxes:
                removal.remove_folder(box.folder)
            removal.remove_folder(build.folder)
    return found


def build_all(builds, context, progress):
    def build_one(build):
        compiler, libraries = compiling.compiler_for(build.version.sources)
        build.built = coverage_build.instrument(build.version.sources, compiler, libraries,
                                                build.folder, confinement(build, context))
        if isinstance(build.built, coverage_build.NoCoverageBuild):
            removal.remove_folder(build.folder)
    progress.phase("versions built for places", len(builds))
    context.pool.run(builds, progress.counted(build_one))


def confinement(build, context):
    """The compiling.Confinement of the build's tools: the limits of the
    version's compile, and when the versions run in a sandbox, one that
    sees the version as given, the checker's signal handler, the build's
    folder and what they are to read."""
    given = (pathlib.Path(build.version.given).resolve(), coverage_build.SIGNALS_SOURCE)
    return compiling.Confinement(build.folder, given, context.sandboxed)


def chosen_checks(results, checks):
    """The indices of the checks that the build runs: the first difference
    of each failing group and more of its sessions that differ, spread over
    them; and, for each way of judging that a failing group has (the
    output, or the prompts alone), the dialogue cases that the version
    passes so and more of the sessions it passes so, spread over them."""
    chosen = set()
    failed = set()
    judging = set()   # prompts_only() of each failing group's sessions
    for result in results.values():
        failed.update(result.differing + result.unstable)
        if result.first is not None:
            chosen.add(result.first_index)
            chosen.update(spread(result.differing, DIFFERING_RUNS))
            judging.add(result.first.check.prompts_only())
    for prompts_only in judging:
        passed = [i for i in range(len(checks))
                  if i not in failed and checks[i].prompts_only() == prompts_only]
        cases = [i for i in passed if checks[i].session.origin is sessions.Origin.CASE]
        others = [i for i in passed if checks[i].session.origin is not sessions.Origin.CASE]
        chosen.update(cases[:PASSING_RUNS])
        chosen.update(spread(others, PASSING_RUNS - min(len(cases), PASSING_RUNS)))
    return sorted(chosen)


def spread(items, count):
    """`count` of the items (all when there are no more), evenly apart."""
    if len(items) <= count:
        return list(items)
    return [items[at * len(items) // count] for at in range(count)]


def run_all(builds, checks, context, progress):
    """The chosen checks run by every build, all at once on the Pool, a
    build at a time: each thread keeps one sandbox, that of the build it
    runs, and closes it when it moves to the next build. A sandbox is a
    launcher of its own (a Python process): one for each thread and build
    left open was 370 processes for a class of 34 on 15 jobs."""
    lock = threading.Lock()
    local = threading.local()

    def sandbox_of(build):
        if getattr(local, "build", None) is not build:
            if getattr(local, "box", None) is not None:
                local.box.close()  # its folder stays: the counts are read after
            local.box = context.sandbox(build.version, program=str(build.built.program))
            local.build = build
            with lock:
                build.boxes.append(local.box)
        return local.box

    def run_one(job):
        build, index = job
        box = sandbox_of(build)
        # Inside the sandbox's folder: the one folder a run may write.
        folder = tempfile.mkdtemp(dir=box.folder)
        done = run_version(build.version, checks[index], context.timeout, box,
                           context.text_mode, command=build.built.command(),
                           env=build.built.environment(folder), stop_grace=STOP_GRACE)
        with lock:
            build.runs[index], build.run_folders[index] = done, folder
    jobs = [(build, index) for build in builds for index in chosen_checks(build.results, checks)]
    progress.phase("sessions run for places", len(jobs))
    try:
        context.pool.run(jobs, progress.counted(run_one))
    finally:
        for build in builds:
            for box in build.boxes:
                box.close()


def read_all(builds, context):
    """The Spectrum of every run, read in as many batches as the Pool has
    threads: the coverage tool takes a while to start."""
    def read(batch):
        build, indices = batch
        read = build.built.spectra([build.run_folders[i] for i in indices])
        build.spectra.update(zip(indices, read))
    batches = []
    for build in builds:
        indices = sorted(build.run_folders)
        size = max(1, -(-len(indices) // context.pool.jobs))
        batches += [(build, indices[at:at + size]) for at in range(0, len(indices), size)]
    context.pool.run(batches, read)


def rank_groups(build, checks):
    """The GroupPlaces of each group the version fails, by its name: the
    build's runs judged as the group judges them (its first Difference's
    judgement), so that a run passes as it passes the group."""
    judged = {}  # an outcomes.Judgement -> each check's index -> its Difference
    texts = source_texts(build.version.sources, build.built.functions)
    found = {}
    for group, result in build.results.items():
        if result.differing:
            judgement = result.first.judgement
            if judgement not in judged:
                judged[judgement] = {index: differences.decide(checks[index], run,
                                                               judgement=judgement)
                                     for index, run in build.runs.items()}
            decided = judged[judgement]
            ranked = ranked_group(group, result, checks, decided, build.spectra, texts)
            found[group] = dataclasses.replace(ranked, places=tuple(
                shortened(place, build.version) for place in ranked.places))
    return found


def source_texts(sources, functions):
    """The text of each file the ranking reads (ranking.files_wanted()),
    by its resolved path; a file gone since the build has none."""
    texts = {}
    for path in ranking.files_wanted(sources, functions):
        resolved = os.path.realpath(path)
        if resolved in texts:
            continue
        text = versions.source_text(resolved)
        if text is not None:  # else its places have no text
            texts[resolved] = text
    return texts


def ranked_group(group, result, checks, decided, spectra, texts):
    """The GroupPlaces of a group the version fails (its GroupResult), its
    files as the build names them: from the runs of the build (`decided`:
    each check's index -> its Difference, None when the run passed;
    `spectra`: each index -> its Spectrum) and the sources' `texts`
    (source_texts()). No places, and a note that says so, when the build
    does not fail the group's first session as the version did."""
    first, again = result.first, decided.get(result.first_index)
    if again is None or again.kind is not first.kind:
        return GroupPlaces((), NOT_REPRODUCED)  # undefined behaviour, most often
    failed, passed = ranking_runs(group, first, checks, decided, spectra)
    found = ranking.rank(failed, passed, first_failure_of(first, spectra.get(result.first_index)),
                         texts)
    return GroupPlaces(tuple(found), "" if found else NONE_FOUND)


def ranking_runs(group, first, checks, decided, spectra):
    """The Spectra of the failed and of the passed runs that a group's
    places are ranked over: the counted runs of the group's sessions that
    differ, and those of every session judged as the group's first
    Difference was that passes."""
    counted = sorted(i for i, spectrum in spectra.items() if spectrum.counted)
    sessions_of = groups.BY_NAME[group].sessions_of  # exact-text's are the dialogue's
    failed = [spectra[i] for i in counted
              if checks[i].group == sessions_of and decided[i] is not None]
    # A run passes only what it was judged on: a prompts session passes
    # whatever it prints, a piped one however it holds its prompts.
    passed = [spectra[i] for i in counted if decided[i] is None
              and checks[i].prompts_only() == first.check.prompts_only()]
    return failed, passed


def first_failure_of(d, spectrum):
    """The ranking's FirstFailure of a group's first Difference; a crash's
    and a spin's Stop come from the spectrum of that session's run of the
    build."""
    stop = spectrum.stop if spectrum is not None else None
    if d.kind is Kind.PROMPT_HELD:
        return ranking.FirstFailure(held_prompt=text(d.held.prompt), group=d.check.group)
    if d.kind is Kind.CRASH and stop is not None:
        return ranking.FirstFailure(crash=stop)
    spin = stop if d.kind is Kind.SPINS else None
    p = d.parting
    if p is None:
        return ranking.FirstFailure(spin=spin, exit_status=d.kind is Kind.EXIT_STATUS)
    # Both outputs are ours up to where they part: the report's lines of
    # both are too few to hold a long literal (a menu) that printed there.
    expected = d.check.expected
    before = expected[max(0, p.at - HINT_BYTES):p.at]
    return ranking.FirstFailure(before=text(before),
                                yours=text(b"".join(p.yours)[p.yours_at:][:HINT_BYTES]),
                                ours=text(expected[p.at:p.at + HINT_BYTES]), spin=spin,
                                group=d.check.group)


def text(data):
    return bytes(data).decode("latin-1")  # byte for byte, as the sources' literals are read


def shortened(place, version):
    """The place with its file named from the version's folder as given
    (its name alone for a source given as a file)."""
    given = pathlib.Path(version.given).resolve()
    root = given if given.is_dir() else given.parent
    file = pathlib.Path(place.file)
    shown = os.path.relpath(file, root) if file.is_relative_to(root) else file.name
    return dataclasses.replace(place, file=shown)


# ---------------------------------------------------------------- mutants

def mutate_all(builds, found, checks, context, smaller, want_fix, progress):
    """with_mutants() of every build, side by side: the Pool's threads
    shared among the versions, each version's mutants on its share."""
    share = dataclasses.replace(context, pool=Pool(max(1, context.pool.jobs
                                                              // max(1, len(builds)))))

    def mutate(build):
        found[build.number] = with_mutants(found[build.number], build, checks, share,
                                           smaller, want_fix)
    progress.phase("mutants run for places", len(builds))
    context.pool.run(builds, progress.counted(mutate))


def with_mutants(placed, build, checks, context, smaller, want_fix):
    """The VersionPlaces of a build's version, its places ranked by what
    the mutants of its candidate lines do first, and the fix they found."""
    texts = with_headers(source_texts(build.version.sources, build.built.functions),
                         build.version.sources)
    given = mutant_given(placed, build, checks, texts)
    folder = pathlib.Path(build.folder) / "mutants"
    folder.mkdir()
    of_version = {group: smaller.get((build.version, group)) for group in build.results}
    found = mutants.find(build.version, build.results, checks, context, of_version, given,
                         folder, confinement(build, context), want_fix)
    groups = {}
    for group, places in placed.groups.items():
        scores = found.scores.get(group)
        if not scores:
            groups[group] = places
            continue
        fixed = found.fix and Line(found.fix.file, found.fix.line)
        ranked = ranking.with_mutant_lines(list(unshortened(places.places, build)), scores,
                                           texts, build.built.functions, given.lines, fixed)
        groups[group] = GroupPlaces(tuple(shortened(place, build.version) for place in ranked))
    fix = found.fix and dataclasses.replace(
        found.fix, file=shortened_name(found.fix.file, build.version))
    return dataclasses.replace(placed, groups=groups, fix=fix)


def with_headers(texts, sources):
    """The texts with those of the student's headers that hold no function
    (a struct's array, a constant): a line of theirs may be the fault."""
    own = coverage_build.own_files_of([pathlib.Path(s).resolve() for s in sources])
    more = dict(texts)
    for path in sorted(own - set(texts)):
        text = versions.source_text(path)
        if text is not None:
            more[path] = text
    return more


def mutant_given(placed, build, checks, texts):
    """What the mutants are made from: the candidate lines (each failing
    group's places, then the lines of the highest scores), the sources'
    texts and tokens, and where the first failing group's outputs part."""
    functions = build.built.functions
    ranked = []
    for group, places in placed.groups.items():
        for place in unshortened(places.places, build):
            ranked += [Line(place.file, n) for n in range(place.first_line, place.last_line + 1)]
    parting, held = None, False
    for group, result in build.results.items():
        if not result.differing:
            continue
        decided = {index: differences.decide(checks[index], run, judgement=result.first.judgement)
                   for index, run in build.runs.items()}
        failed, passed = ranking_runs(group, result.first, checks, decided, build.spectra)
        scores = ranking.line_scores(failed, passed)
        ranked += sorted(scores, key=lambda line: (-scores[line], line.file, line.number))
        first = first_failure_of(result.first, build.spectra.get(result.first_index))
        if parting is None and first.yours and first.ours:
            parting = (first.before, first.yours, first.ours)
        held = held or result.first.kind is Kind.PROMPT_HELD
    ranked = list(dict.fromkeys(ranked))
    spans = {path: mutant_edits.spans_of(text) for path, text in texts.items()}
    return mutants.Given(mutants.candidate_lines(ranked, functions, spans), texts, spans,
                         functions, parting, held)


def unshortened(places, build):
    """The places with their files as the build names them (resolved)."""
    given = pathlib.Path(build.version.given).resolve()
    root = given if given.is_dir() else given.parent
    for place in places:
        path = root / place.file
        if not path.exists():
            path = next((pathlib.Path(s).resolve() for s in build.version.sources
                         if pathlib.Path(s).name == place.file), path)
        yield dataclasses.replace(place, file=os.path.realpath(path))


def shortened_name(file, version):
    return shortened(ranking.PlaceToLook(file, 0, 0, "", "", 0.0), version).file

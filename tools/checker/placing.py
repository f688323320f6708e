"""The places of a version's own source to look at, for each group that it
fails: the version built again for coverage (places.py), that build run
on some of the sessions (each failing group's first difference and more
of the sessions it differs on, and a spread of the sessions the version
passes), in a sandbox of its own, and each failing group's differing runs
ranked against the runs that pass. The places are set on the group's
first Difference; a version that fails and cannot have them (given as a
program, or no coverage tool, or a run of its build left something else
than its counts and its backtrace) gets one line of why
(Version.places_note).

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

from . import checks as checks_
from . import compiling
from . import differences
from . import places
from . import removal
from . import sandbox
from . import sessions
from . import versions as versions_
from .differences import Kind

STOP_GRACE = 0.5   # seconds a stopped run has to write its counts after SIGTERM
DIFFERING_RUNS = 10  # sessions of each failing group that differ, run by the build
PASSING_RUNS = 100   # sessions that the version passes, run by the build beside them
HINT_BYTES = 400   # bytes of output around the parting given as hints
NO_SOURCE = "need the source (a program was given)"
NOT_REPRODUCED = "the build for places (-O0) does not differ on this session as yours does: " \
                 "no places"
NONE_FOUND = "none found in the lines that ran"
CANNOT_READ = "cannot be had: a run of the build for places left "


@dataclasses.dataclass
class Build:
    """A failing version's build for places, and what its runs showed,
    each by the index of its check."""
    version: object
    folder: str          # the build's own folder: removed at the end
    built: object = None  # a places.Instrumented, or a places.Unavailable
    runs: dict = dataclasses.field(default_factory=dict)         # index -> runs.Run
    run_folders: dict = dataclasses.field(default_factory=dict)  # index -> its counts' folder
    spectra: dict = dataclasses.field(default_factory=dict)      # index -> places.Spectrum
    boxes: list = dataclasses.field(default_factory=list)        # its sandboxes


def fails(version):
    return not version.problem and not checks_.too_slow(version) and \
        any(r.differing for r in version.results.values())


def find_places(versions, checks, context, progress):
    """Sets the places of every group that a version fails, or why there
    are none."""
    failing = [version for version in versions if fails(version)]
    for version in failing:
        if not version.sources:
            version.places_note = NO_SOURCE
    builds = [Build(v, tempfile.mkdtemp(dir=context.scratch)) for v in failing if v.sources]
    try:
        build_all(builds, context, progress)
        builds = [build for build in builds if isinstance(build.built, places.Instrumented)]
        run_all(builds, checks, context, progress)
        read_all(builds, context)
        for build in builds:
            trouble = next((s.trouble for s in build.spectra.values() if s.trouble), "")
            if trouble:  # what its runs show cannot be trusted
                build.version.places_note = f"{CANNOT_READ}{trouble}"
            else:
                rank_groups(build, checks)
    finally:
        for build in builds:
            for box in build.boxes:
                removal.remove_folder(box.folder)
            removal.remove_folder(build.folder)


def build_all(builds, context, progress):
    def build_one(build):
        compiler, libraries = versions_.compiler_for(build.version.sources)
        build.built = places.instrument(build.version.sources, compiler, libraries, build.folder,
                                        confinement(build, context))
        if isinstance(build.built, places.Unavailable):
            build.version.places_note = build.built.why.removeprefix("places ")
            removal.remove_folder(build.folder)
    progress.phase("versions built for places", len(builds))
    context.pool.run(builds, progress.counted(build_one))


def confinement(build, context):
    """The limits and the sandbox of the build's tools, as
    places.instrument() takes them: the limits of the version's compile,
    and when the versions run in a sandbox, one that sees the version as
    given, the checker's signal handler, the build's folder and what they
    are to read."""
    given = [pathlib.Path(build.version.given).resolve(), places.SIGNALS_SOURCE]

    def confine(command, readable):
        return sandbox.compile_command(command, [*given, *readable], build.folder,
                                       cwd=build.folder, limits=compiling.LIMITS,
                                       sandboxed=context.sandboxed)
    return confine


def chosen_checks(version, checks):
    """The indices of the checks that the build runs: the first difference
    of each failing group and more of its sessions that differ, spread over
    them; and, for each way of judging that a failing group has (the
    output, or the prompts alone), the dialogue cases that the version
    passes so and more of the sessions it passes so, spread over them."""
    chosen = set()
    failed = set()
    judging = set()   # prompts_only() of each failing group's sessions
    for result in version.results.values():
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
    """The chosen checks run by every build, all at once on the Pool, each
    thread in a sandbox of its own for each build."""
    lock = threading.Lock()
    local = threading.local()

    def sandbox_of(build):
        if not hasattr(local, "boxes"):
            local.boxes = {}
        if id(build) not in local.boxes:
            box = context.sandbox(build.version, program=str(build.built.program))
            local.boxes[id(build)] = box
            with lock:
                build.boxes.append(box)
        return local.boxes[id(build)]

    def run_one(job):
        build, index = job
        box = sandbox_of(build)
        # Inside the sandbox's folder: the one folder a run may write.
        folder = tempfile.mkdtemp(dir=box.folder)
        done = checks_.run_version(build.version, checks[index], context.timeout, box,
                                   context.text_mode, command=build.built.command(),
                                   env=build.built.environment(folder), stop_grace=STOP_GRACE)
        with lock:
            build.runs[index], build.run_folders[index] = done, folder
    jobs = [(build, index) for build in builds for index in chosen_checks(build.version, checks)]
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
    """The places of each group the version fails, on its first Difference."""
    differing = {index: differences.decide(checks[index], run)
                 for index, run in build.runs.items()}
    counted = sorted(i for i, spectrum in build.spectra.items() if spectrum.counted)
    for group, result in build.version.results.items():
        if not result.differing:
            continue
        first, again = result.first, differing.get(result.first_index)
        first.places = []
        if again is None or again.kind is not first.kind:
            first.places_note = NOT_REPRODUCED  # undefined behaviour, most often
            continue
        failed = [build.spectra[i] for i in counted
                  if checks[i].group == group and differing[i] is not None]
        # A run passes only what it was judged on: a prompts session passes
        # whatever it prints, a piped one however it holds its prompts.
        passed = [build.spectra[i] for i in counted if differing[i] is None
                  and checks[i].prompts_only() == first.check.prompts_only()]
        found = places.rank(failed, passed, hints_of(first, build.spectra.get(result.first_index)),
                            build.version.sources)
        first.places = [shortened(place, build.version) for place in found]
        first.places_note = "" if found else NONE_FOUND


def hints_of(d, spectrum):
    """The Hints of a group's first Difference; a crash's and a spin's
    Stop come from the spectrum of that session's run of the build."""
    stop = spectrum.stop if spectrum is not None else None
    if d.kind is Kind.PROMPT_HELD:
        return places.Hints(held_prompt=text(d.held.prompt), group=d.check.group)
    if d.kind is Kind.CRASH and stop is not None:
        return places.Hints(crash=stop)
    spin = stop if d.kind is Kind.SPINS else None
    p = d.parting
    if p is None:
        return places.Hints(spin=spin, exit_status=d.kind is Kind.EXIT_STATUS)
    # Both outputs are ours up to where they part: the report's lines of
    # both are too few to hold a long literal (a menu) that printed there.
    expected = d.check.expected
    before = expected[max(0, p.at - HINT_BYTES):p.at]
    return places.Hints(before=text(before),
                        yours=text(b"".join(p.yours)[p.column:][:HINT_BYTES]),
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

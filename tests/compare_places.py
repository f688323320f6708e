#!/usr/bin/env python3
"""Tests the places in a version's source that its runs point at
(tools/checker/coverage_build.py, coverage_parsing.py, ranking.py and the
step's choice of the runs and of what the first failure shows,
places_step.py), with GCC and with Clang (gcc, g++, clang, clang++ and
their coverage tools, gcov and llvm-cov, must be there: a missing one is a
failure, not a test left out).

  - Known faults: a version of tests/place-versions with a fault in the
    stack's logic (a pop that reads the bottom), in a message, a crash (a
    pop after the stack was destroyed) and a held prompt names its fix's
    line among the places of its first failing group, from its build's
    runs on the program's dialogue cases (piped, and at a user's pace for
    the prompts), run, judged against ours and ranked by the checker's own
    functions; where the failing run shows the fix's line (the message,
    the held prompt), the first place lies within it.
  - A program without its source: NoCoverageBuild, "places need the source".
  - What a run left, read as untrusted: a file of counts read; a FIFO, a
    link to /dev/zero, a folder and a file too large refused, each with
    its words; a link in the place of the run's folder refused; the
    backtrace read row by row (a last row cut short left out), and
    nonsense (a bad number, an "at" after a frame, more frames than
    places_signals.c writes, control bytes, nothing) refused.
  - The counts: they land in the run's folder alone, nothing of the build
    outside its folder, nothing at all in the folder the program runs in,
    and nothing once the folders are removed; a run stopped by SIGTERM
    while it waits for its input still leaves its counts, where it was
    (the read it waited in), and its status is SIGTERM's.

    python3 tests/compare_places.py

Exits with 0 when every check passes, else 1 with a line a failure.
"""
import argparse
import concurrent.futures
import dataclasses
import json
import os
import pathlib
import selectors
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(ROOT / "tools"))
from checker import checks, coverage_build, coverage_parsing, differences, our_runs  # noqa: E402
from checker import groups, leftovers, places_step, runs, sessions, version_runs  # noqa: E402
from checker import versions  # noqa: E402

VERSIONS = HERE / "place-versions"
LONG = 120  # seconds: a limit that only a hang reaches
TIMEOUT = 10  # seconds of a run of a case, as --timeout gives it: many times what one takes
COMPILERS = {"gcc": {".c": ["gcc"], ".cpp": ["g++"]},
             "clang": {".c": ["clang"], ".cpp": ["clang++"]}}


@dataclasses.dataclass(frozen=True)
class Known:
    """A version of tests/place-versions whose fix faults.json notes."""
    path: str
    crashes: bool = False
    # The failing run itself shows the fix's line (the literal that printed
    # where the outputs part, the held prompt's): the first place lies in it.
    shown: bool = False


KNOWN = [Known("stack-integers/pops-the-bottom.c"),
         Known("stack-integers/pop-message.c", shown=True),
         Known("stack-integers/pop-after-destroy.c", crashes=True),
         Known("stack-integers/number-prompt-held.c", shown=True)]


@dataclasses.dataclass
class FirstFailing:
    """The first failing group of a version's build: its name, its first
    Difference, that session's Spectrum, and its places."""
    group: str
    difference: object
    spectrum: object
    places: tuple


def fixes():
    """path -> its fix's line ranges, from faults.json."""
    listing = json.loads((VERSIONS / "faults.json").read_text())
    return {entry["path"]: entry["fix"] for entry in listing}


OURS = {}  # program -> our build of it, as the command line names it (CTest's target file)


def ours(program):
    return OURS[program]


def compiler_of(family, source):
    return COMPILERS[family][source.suffix], (["-lm"] if source.suffix == ".c" else [])


def instrumented_or_failure(family, source, folder, failures):
    compiler, libraries = compiler_of(family, source)
    built = coverage_build.instrument([source], compiler, libraries, folder)
    if isinstance(built, coverage_build.NoCoverageBuild):
        failures.append(f"{family}: {source.name}: no instrumented build: {built.why}")
        return None
    return built


# ---------------------------------------------------------------- known faults

def our_checks(program, context):
    """The program's dialogue cases, piped and (the prompts group) at a
    user's pace, each run by ours as the checker runs it."""
    cases = sessions.dialogue_cases(program)
    made = [checks.Check(case.group, case, runs.piped(case.given)) for case in cases]
    made += our_runs.prompts_checks(cases, [])
    return context.pool.map(made, lambda check: our_runs.ours_on(context, check))


def first_failing(built, source, context, pool):
    """The first failing group of the build's runs on the dialogue cases,
    each judged as the checker judges it (differences.decide()), its places
    ranked as the checker ranks them (places_step.ranked_group()); None
    when no run differs."""
    program = source.parent.name
    all_checks = our_checks(program, context)
    version = versions.Version(source.name, str(source), command=built.command(),
                               sources=[source])

    def one(check):
        box = context.sandbox(version, program=str(built.program))
        folder = tempfile.mkdtemp(dir=box.folder)
        try:
            done = checks.run_version(version, check, context.timeout, box, False,
                                      command=built.command(), env=built.environment(folder),
                                      stop_grace=places_step.STOP_GRACE)
        finally:
            box.close()
        return done, folder

    done = list(pool.map(one, all_checks))
    decided = {index: differences.decide(check, run)
               for index, (check, (run, _)) in enumerate(zip(all_checks, done))}
    spectra = dict(enumerate(built.spectra([folder for _, folder in done])))
    differing = sorted((groups.order(all_checks[i].group), i) for i, d in decided.items() if d)
    if not differing:
        return None
    index = differing[0][1]
    group = all_checks[index].group
    result = version_runs.GroupResult(
        differing=tuple(i for _, i in differing if all_checks[i].group == group),
        first=decided[index], first_index=index)
    texts = places_step.source_texts([source], built.functions)
    ranked = places_step.ranked_group(group, result, all_checks, decided, spectra, texts)
    return FirstFailing(group, decided[index], spectra[index], ranked.places)


def check_known(family, known, fix, context, pool, failures):
    path = known.path
    source = VERSIONS / path
    folder = pathlib.Path(tempfile.mkdtemp(dir=context.scratch))
    built = instrumented_or_failure(family, source, folder / "build", failures)
    if built is None:
        return
    first = first_failing(built, source, context, pool)
    if first is None:
        failures.append(f"{family}: {source.name}: no run differs from ours")
        return
    named = first.places
    if known.crashes:
        check_crash(family, source, first, failures)
    hit = any(place.first_line <= line["last_line"] and line["first_line"] <= place.last_line
              for place in named for line in fix)
    if not hit:
        shown = "; ".join(f"{p.first_line}-{p.last_line} {p.text!r}" for p in named) or "none"
        failures.append(f"{family}: {path}: its fix's lines "
                        f"{[(f['first_line'], f['last_line']) for f in fix]} are not among "
                        f"the places of its first failing group, {first.group}: {shown}")
    if known.shown and named and not any(line["first_line"] <= named[0].first_line and
                                         named[0].last_line <= line["last_line"] for line in fix):
        failures.append(f"{family}: {path}: the first place, {named[0].first_line}-"
                        f"{named[0].last_line}, is not within its fix's lines, which the "
                        f"failing run shows")
    if named and any(place.file != str(source) or not place.text for place in named):
        failures.append(f"{family}: {path}: a place outside its source, or without its "
                        f"text: {named}")


def check_crash(family, source, first, failures):
    """The crash keeps its signal, and the backtrace names keni's line."""
    run, spectrum = first.difference.run, first.spectrum
    if run.status != -signal.SIGSEGV:
        failures.append(f"{family}: {source.name}: the instrumented crash ended with "
                        f"{run.status}, not SIGSEGV's -11")
    if spectrum.stop is None or spectrum.stop.signal != signal.SIGSEGV or \
            not any(frame.function == "keni" for frame in spectrum.stop.frames):
        failures.append(f"{family}: {source.name}: the crash's place is not keni: {spectrum.stop}")


# ---------------------------------------------------------------- without the source

def check_sourceless(failures):
    with tempfile.TemporaryDirectory() as folder:
        result = coverage_build.instrument([], ["cc"], [], folder)
    if not isinstance(result, coverage_build.NoCoverageBuild) or \
            not result.why.startswith("places need the source"):
        failures.append(f"a program without its source: {result}, not NoCoverageBuild "
                        "'places need the source'")


# ---------------------------------------------------------------- where the counts go

def files_under(folder):
    return sorted(str(path.relative_to(folder)) for path in pathlib.Path(folder).rglob("*")
                  if not path.is_dir())


def wait_for(stream, text, times, deadline):
    """Reads the stream until it has shown `text` `times` times (True), or
    the deadline has passed or the stream has ended (False)."""
    seen = b""
    with selectors.DefaultSelector() as selector:
        selector.register(stream, selectors.EVENT_READ)
        while seen.count(text) < times:
            if not selector.select(max(0.0, deadline - time.monotonic())):
                return False
            chunk = os.read(stream.fileno(), 1 << 16)
            if not chunk:
                return False
            seen += chunk
    return True


def check_counts(family, scratch, failures):
    root = pathlib.Path(tempfile.mkdtemp(dir=scratch))
    source = VERSIONS / "stack-integers" / "pops-the-bottom.c"
    build, run_folder, cwd = root / "build", root / "run", root / "cwd"
    run_folder.mkdir()
    cwd.mkdir()
    built = instrumented_or_failure(family, source, build, failures)
    if built is None:
        return
    built_files = files_under(build)
    env = {**os.environ, **built.environment(run_folder)}
    # Create, push 5, then wait at the menu: stopped there by SIGTERM.
    process = subprocess.Popen(built.command(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, cwd=cwd, env=env, start_new_session=True)
    with process:
        process.stdin.write(b"1\n2 5\n")
        process.stdin.flush()
        # After the create and the push, the third menu waits for its answer.
        reached = wait_for(process.stdout, b"Dwste thn epilogh sas(1-6, 0 gia eksodo):", 3,
                           time.monotonic() + LONG)
        process.send_signal(signal.SIGTERM)  # this process alone
        try:
            status = process.wait(LONG)
        except subprocess.TimeoutExpired:
            process.kill()
            status = process.wait()
        process.stdin.close()
    if not reached:
        failures.append(f"{family}: the instrumented run never reached its third menu")
    if status != -signal.SIGTERM:
        failures.append(f"{family}: the run stopped by SIGTERM ended with {status}, not -15")
    spectrum = built.spectrum(run_folder)
    pushed = any("s->korifi++" in line_text(source, line.number) for line in spectrum.lines)
    if not spectrum.counted or not pushed:
        failures.append(f"{family}: the SIGTERM'd run's counts were not read (counted: "
                        f"{spectrum.counted}, the push's line among its {len(spectrum.lines)} "
                        f"lines: {pushed})")
    # Stopped in its read, or just before it: main's loop, at the least.
    if spectrum.stop is None or spectrum.stop.signal != signal.SIGTERM or \
            not any(frame.function == "main" for frame in spectrum.stop.frames):
        failures.append(f"{family}: the SIGTERM'd run's place is not main's loop: {spectrum.stop}")
    check_nothing_outside(family, root, build, built_files, run_folder, cwd, failures)


def line_text(source, number):
    lines = source.read_text().splitlines()
    return lines[number - 1] if 0 < number <= len(lines) else ""


def check_nothing_outside(family, root, build, built_files, run_folder, cwd, failures):
    if files_under(cwd):
        failures.append(f"{family}: the run left files where it ran: {files_under(cwd)}")
    if files_under(build) != built_files:
        failures.append(f"{family}: the run or its reading wrote into the build's folder: "
                        f"{sorted(set(files_under(build)) - set(built_files))}")
    counts = [name for name in files_under(root) if name.endswith(".gcda")]
    if not counts or any(not name.startswith("run/") for name in counts):
        failures.append(f"{family}: the counts are not in the run's folder alone: {counts}")
    if "backtrace" not in files_under(run_folder):
        failures.append(f"{family}: no backtrace in the run's folder: {files_under(run_folder)}")
    for folder in (build, run_folder, cwd):
        shutil.rmtree(folder)
    left = os.listdir(root)
    if left:
        failures.append(f"{family}: left after the folders were removed: {left}")


# ---------------------------------------------------------------- what a run left

# What a run may leave where the build writes: name -> (how it is made in
# the folder, the words of why it is not read; "" when it is read).
LEFT = {"counts": (lambda path: path.write_bytes(b"adcg" + bytes(60)), ""),
        "fifo": (os.mkfifo, "is a FIFO (a named pipe), not a file"),
        "zero": (lambda path: os.symlink("/dev/zero", path), "is a link, not a file"),
        "folder": (os.mkdir, "is a folder, not a file"),
        "sparse": (lambda path: sparse(path, 64 << 20),
                   f"is larger than {coverage_build.COUNTS_BYTES} bytes")}

# A backtrace -> the signal and the number of addresses read, or None when
# it is Nonsense.
BACKTRACES = {b"signal 11\nat program 0x1a\nframe program 0x20\n": (11, 2),
              b"signal 15\nframe outside 0x7f00\nframe prog": (15, 0),  # cut short
              b"signal 11\nat program 0xnot-a-number\n": None,
              b"signal 11\nframe program 0x1\nat program 0x2\n": None,
              b"signal 11\n" + b"frame program 0x10\n" * 65: None,
              b"\x1b[2Jsignal 11\n": None,
              b"": None}


def sparse(path, size):
    """A file of `size` bytes that takes no room on the disk."""
    with open(path, "wb") as file:
        file.truncate(size)


def check_leftovers(scratch, failures):
    """Each thing a run may leave is read, or refused with its words; a
    folder put in the place of the run's is refused; the backtraces."""
    folder = pathlib.Path(tempfile.mkdtemp(dir=scratch))
    for name, (make, _) in LEFT.items():
        make(folder / name)
    with leftovers.Folder(str(folder)) as found:
        for name, (_, words) in LEFT.items():
            left = found.read(name, coverage_build.COUNTS_BYTES)
            if left.refused != words or (left.data is None) != bool(words):
                failures.append(f"what a run left: {name} read as {left}, not {words!r}")
    os.symlink(folder, folder.parent / "link-to-a-folder")
    try:
        leftovers.Folder(str(folder.parent / "link-to-a-folder"))
        failures.append("what a run left: a link in the place of its folder is followed")
    except leftovers.Refused:
        pass
    for data, expected in BACKTRACES.items():
        try:
            record = coverage_parsing.parse_backtrace(data)
            read = (record.signal, len(record.addresses)) if record else "nothing"
        except coverage_parsing.Nonsense:
            read = None
        if read != expected:
            failures.append(f"the backtrace {data[:40]!r}: read as {read}, not {expected}")


# ---------------------------------------------------------------- main

def checked(failures, what, check, *arguments):
    """Runs a check; an error in it is its failure, and the others still run."""
    try:
        check(*arguments)
    except (OSError, subprocess.SubprocessError, ValueError) as error:
        failures.append(f"{what}: {type(error).__name__}: {error}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", type=pathlib.Path, required=True,
                        help="our stack-integers, built (any build folder)")
    OURS["stack-integers"] = parser.parse_args().program
    failures = []
    known = fixes()
    here = set(os.listdir("."))
    if not ours("stack-integers").exists():
        print(f"{ours('stack-integers')} is missing: build it first")
        return 1
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="compare-places-"))
    try:
        checked(failures, "a program without its source", check_sourceless, failures)
        checked(failures, "what a run left", check_leftovers, scratch, failures)
        jobs = max(2, min(8, os.cpu_count() or 2))
        context = checks.Context("stack-integers", str(ours("stack-integers")), TIMEOUT, False,
                                 str(scratch), checks.Pool(jobs))
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            for family in COMPILERS:
                for version in KNOWN:
                    checked(failures, f"{family}: {version.path}", check_known, family, version,
                            known[version.path], context, pool, failures)
                checked(failures, f"{family}: the counts", check_counts, family, scratch, failures)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    made_here = sorted(set(os.listdir(".")) - here)
    if made_here:
        failures.append(f"files made in the test's own folder: {made_here}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

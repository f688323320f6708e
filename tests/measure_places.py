#!/usr/bin/env python3
"""Measures how often tools/checker/places.py names the line that a
version's fix changes: for each version with known fault lines (those of
tests/place-versions/faults.json, and those of the corpus in
tests/student-versions/versions.json once it is there), built plainly and
instrumented, run with ours on the dialogue cases and random sessions of
each group, and its places ranked in several ways (variants): which runs
count (all, or the first failing group's alone), whether what the first
failing run shows comes first, and the score (Ochiai, Tarantula, DStar).

    python3 tests/measure_places.py [--sessions N] [--only PATH...] [--compiler gcc|clang]

Prints a line a version (its places under the chosen variant, and whether
a fixed line is first or among them), then each variant's figures, then
the cost of the instrumented runs against the plain ones.
"""
import argparse
import concurrent.futures
import contextlib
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
from checker import places, sessions  # noqa: E402

OWN = HERE / "place-versions"
CORPUS = HERE / "student-versions"
C_SOURCES = (".c",)
CXX_SOURCES = (".cpp", ".cc", ".cxx", ".C", ".c++")
GROUP_ORDER = ("dialogue", "prompts", "bad-input", "end-of-input")
TIMEOUT = 2.0        # seconds a run may take
GRACE = 5.0          # seconds a run stopped by SIGTERM gets to write its counts
OUTPUT_PAST = 4096   # bytes printed past ours, or past where it parted, that stop a run
PROMPT_WAIT = 5.0    # seconds at most for a paced program to reach its next read
CHUNK = 1 << 16


# ---------------------------------------------------------------- versions

@dataclasses.dataclass(frozen=True)
class Fix:
    file: str
    first_line: int
    last_line: int


@dataclasses.dataclass
class Version:
    name: str
    program: str
    path: pathlib.Path
    kind: str
    fixes: list


def versions_of(listing, root):
    entries = json.loads(listing.read_text())
    return [Version(f"{root.name}/{entry['path']}", entry["program"], root / entry["path"],
                    entry.get("kind", ""), [Fix(**fix) for fix in entry.get("fix", [])])
            for entry in entries if entry.get("fix")]


def all_versions():
    found = versions_of(OWN / "faults.json", OWN)
    if (CORPUS / "versions.json").exists():
        found += versions_of(CORPUS / "versions.json", CORPUS)
    return found


def sources_of(path):
    if path.is_file():
        return [path]
    return sorted(p for p in path.iterdir() if p.suffix in C_SOURCES + CXX_SOURCES)


def compiler_for(sources, family):
    cxx = any(source.suffix in CXX_SOURCES for source in sources)
    if family == "clang":
        return (["clang++"] if cxx else ["clang"]), ([] if cxx else ["-lm"])
    return (["g++"] if cxx else ["gcc"]), ([] if cxx else ["-lm"])


# ---------------------------------------------------------------- running

@dataclasses.dataclass
class Run:
    output: bytes
    status: object        # the exit status, negative for a signal; None when stopped
    stopped: bool         # stopped by us: at the time limit, or printing on and on
    seconds: float
    at_time_limit: bool = False


def run(command, given, cwd, env=None, expected=None):
    """Runs the command on the whole input at once, in a group of its own;
    stopped with SIGTERM (then SIGKILL, its whole group) at the time limit
    or, given our output, once it has printed OUTPUT_PAST bytes past it."""
    started = time.monotonic()
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, cwd=cwd, env=env,
                               start_new_session=True)
    output = bytearray()
    limit = None if expected is None else len(expected) + OUTPUT_PAST
    deadline = started + TIMEOUT
    stopped = at_time_limit = False
    with process, selectors.DefaultSelector() as selector:
        pending = memoryview(given)
        os.set_blocking(process.stdin.fileno(), False)
        selector.register(process.stdout, selectors.EVENT_READ)
        if pending:
            selector.register(process.stdin, selectors.EVENT_WRITE)
        else:
            process.stdin.close()
        reading = True
        while reading and not stopped:
            left = deadline - time.monotonic()
            at_time_limit = left <= 0
            stopped = at_time_limit or limit is not None and len(output) > limit
            for key, _ in ([] if stopped else selector.select(left)):
                if key.fileobj is process.stdin:
                    pending = write_some(process.stdin, pending)
                    if not pending:
                        selector.unregister(process.stdin)
                        process.stdin.close()
                    continue
                chunk = os.read(process.stdout.fileno(), CHUNK)
                output += chunk
                if not chunk:
                    reading = False
        if not stopped:
            try:
                process.wait(max(0.0, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                stopped = at_time_limit = True
        seconds = time.monotonic() - started
        if stopped:
            stop(process)
        status = process.wait()
        if not process.stdin.closed:
            process.stdin.close()
    return Run(bytes(output), None if stopped else status, stopped, seconds, at_time_limit)


def write_some(stream, pending):
    try:
        return pending[os.write(stream.fileno(), pending[:CHUNK]):]
    except BrokenPipeError:  # it reads no more
        return pending[:0]


def stop(process):
    """SIGTERM, so that an instrumented run writes its counts, then SIGKILL
    for the whole group once it has had GRACE seconds."""
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(GRACE)
    except subprocess.TimeoutExpired:
        pass
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGKILL)


@dataclasses.dataclass(frozen=True)
class Reading:
    asleep: bool  # asleep in a read of its standard input
    reads: int    # the reads it has ended


def reading_state(pid):
    """The process's Reading, or None once it has gone (x86-64's read is call 0)."""
    try:
        call = pathlib.Path(f"/proc/{pid}/syscall").read_text().split()
        io = pathlib.Path(f"/proc/{pid}/io").read_text()
    except OSError:
        return None
    return Reading(call[:2] == ["0", "0x0"], int(io.split("syscr: ", 1)[1].split()[0]))


def readable(stream):
    with selectors.DefaultSelector() as selector:
        selector.register(stream, selectors.EVENT_READ)
        return bool(selector.select(0))


@dataclasses.dataclass
class Paced:
    output: bytes
    waits: list          # the output's length each time it waited for an answer
    held: object = None  # the answer it waited for with its prompt not shown


def paced(command, answers, cwd, waits_of_ours=None):
    """Gives each answer only once the program is asleep reading its input
    (its output read to the end of what it wrote); with `waits_of_ours`, a
    program that waits before its output has reached ours at that wait is
    held, and stopped there."""
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, cwd=cwd, start_new_session=True)
    output = bytearray()
    waits = []
    held = None
    with process:
        reads = None  # the reads it had ended when the last answer went in
        for index, answer in enumerate(answers):
            if not wait_for_read(process, output, reads):
                break
            state = reading_state(process.pid)
            reads = state.reads if state else None
            waits.append(len(output))
            if waits_of_ours is not None and index < len(waits_of_ours.waits):
                ours_then = waits_of_ours.output[:waits_of_ours.waits[index]]
                if not ours_then.startswith(bytes(output)):
                    break  # the outputs have parted: the other groups tell
                prompt = prompt_at(waits_of_ours, index).strip()
                if len(output) < len(ours_then) and not output.rstrip().endswith(prompt):
                    held = index  # a message left out is no held prompt
                    break
            try:
                process.stdin.write(answer)
                process.stdin.flush()
            except BrokenPipeError:
                break
        if held is None:
            process.stdin.close()
            deadline = time.monotonic() + PROMPT_WAIT
            while time.monotonic() < deadline and (chunk := read_within(process.stdout, deadline)):
                output += chunk
        stop(process)
        process.wait()
        process.stdin.close()
    return Paced(bytes(output), waits, held)


def prompt_at(ours, index):
    """The prompt of answer `index`: what ours wrote, before it waited for
    it, since its last line break or the answer before."""
    at = ours.waits[index]
    start = max(ours.output.rfind(b"\n", 0, at) + 1, ours.waits[index - 1] if index else 0)
    return ours.output[start:at]


def read_within(stream, deadline):
    with selectors.DefaultSelector() as selector:
        selector.register(stream, selectors.EVENT_READ)
        if not selector.select(max(0.0, deadline - time.monotonic())):
            return b""
    return os.read(stream.fileno(), CHUNK)


def wait_for_read(process, output, reads):
    """Reads the output until the program is asleep reading its input, has
    ended a read since `reads` (it has taken the last answer) and has
    written nothing more (True); False once it has ended or run out of time."""
    deadline = time.monotonic() + PROMPT_WAIT
    pause = 0.0005
    while time.monotonic() < deadline:
        if readable(process.stdout):
            chunk = os.read(process.stdout.fileno(), CHUNK)
            if not chunk:
                return False
            output += chunk
            continue
        if process.poll() is not None:
            return False
        state = reading_state(process.pid)
        if state and state.asleep and (reads is None or state.reads > reads) \
                and not readable(process.stdout):
            return True
        time.sleep(pause)  # polling /proc: a read that waits sends no event
        pause = min(2 * pause, 0.02)
    return False


# ---------------------------------------------------------------- one version

@dataclasses.dataclass
class Session:
    name: str
    group: str
    given: bytes
    expected: bytes
    status: int


@dataclasses.dataclass
class Result:
    session: Session
    failed: bool
    spectrum: places.Spectrum
    run: Run
    plain_seconds: float = 0.0


def our_sessions(program, count, scratch):
    reference = ROOT / "build" / "release" / program / program
    chosen = sessions.dialogue_cases(program) + sessions.random_sessions(program, count, 1)
    cwd = tempfile.mkdtemp(dir=scratch)  # ours may write a profile (gmon.out) where it runs
    found = []
    for session in chosen:
        done = run([str(reference)], session.given, cwd)
        found.append(Session(session.name, session.group, session.given, done.output, done.status))
    return found


def hints_of(result):
    """The Hints of a failing session's run."""
    run_, session = result.run, result.session
    stop_ = result.spectrum.stop
    if run_.status is not None and run_.status < 0 and stop_ is not None:
        return places.Hints(crash=stop_)
    at = common_length(run_.output, session.expected)
    before = session.expected[:at]
    yours, ours = run_.output[at:at + 400], session.expected[at:at + 400]
    # A run stopped for printing on and on is stopped wherever it prints:
    # its stack tells less than where the outputs part.
    spin = stop_ if run_.at_time_limit and stop_ is not None else None
    if not yours and not ours:
        return places.Hints(spin=spin, exit_status=not run_.stopped)
    return places.Hints(before=before[-400:].decode("latin-1"), yours=yours.decode("latin-1"),
                        ours=ours.decode("latin-1"), spin=spin, group=session.group)


def common_length(a, b):
    at = 0
    for x, y in zip(a, b):
        if x != y:
            break
        at += 1
    return at


@dataclasses.dataclass
class Paired:
    """A session's instrumented run and its plain one."""
    folder: pathlib.Path
    instrumented: Run
    plain: Run
    failed: bool


@dataclasses.dataclass(frozen=True)
class Hit:
    among: bool  # a fixed line is among the places
    first: bool  # the first place holds one


@dataclasses.dataclass
class Measured:
    version: Version
    problem: str = ""
    results: list = dataclasses.field(default_factory=list)
    held: object = None    # Hints of a held prompt
    places: dict = dataclasses.field(default_factory=dict)  # variant -> [Place]
    instrumented_seconds: float = 0.0
    plain_seconds: float = 0.0
    reading_seconds: float = 0.0


def measure_version(version, our, family, scratch, pool):
    measured = Measured(version)
    sources = sources_of(version.path)
    compiler, libraries = compiler_for(sources, family)
    folder = pathlib.Path(tempfile.mkdtemp(dir=scratch))
    instrumented = places.instrument(sources, compiler, libraries, folder / "build")
    if isinstance(instrumented, places.Unavailable):
        measured.problem = instrumented.why
        return measured
    plain = folder / "plain"
    includes = sorted({f"-I{source.parent}" for source in sources})
    subprocess.run([*compiler, "-O2", "-Wall", "-Wextra", *includes, "-o", str(plain),
                    *map(str, sources), *libraries], capture_output=True, check=True)

    def one(indexed):
        index, session = indexed
        run_folder = folder / f"run-{index}"
        run_folder.mkdir()
        env = {**os.environ, **instrumented.environment(run_folder)}
        done = run(instrumented.command(), session.given, run_folder, env, session.expected)
        plain_run = run([str(plain)], session.given, run_folder, None, session.expected)
        failed = done.stopped or done.output != session.expected or done.status != session.status
        return Paired(run_folder, done, plain_run, failed)

    runs = list(pool.map(one, enumerate(our)))
    began = time.monotonic()
    spectra = read_spectra(instrumented, [paired.folder for paired in runs], pool)
    measured.reading_seconds = time.monotonic() - began
    for session, paired, spectrum in zip(our, runs, spectra):
        measured.results.append(Result(session, paired.failed, spectrum, paired.instrumented,
                                       paired.plain.seconds))
        if not paired.instrumented.stopped and not paired.plain.stopped:
            measured.instrumented_seconds += paired.instrumented.seconds
            measured.plain_seconds += paired.plain.seconds
    measured.held = held_hints(version.program, plain, our, folder, pool)
    rank_variants(measured, sources)
    shutil.rmtree(folder)
    return measured


_our_waits = {}


def read_spectra(instrumented, folders, pool):
    """The spectra of the runs: llvm-cov reads many at a call, gcov one,
    the calls side by side."""
    if instrumented.tools.family is places.Family.CLANG:
        batches = [folders[at:at + 64] for at in range(0, len(folders), 64)]
    else:
        batches = [[folder] for folder in folders]
    return [spectrum for batch in pool.map(instrumented.spectra, batches) for spectrum in batch]


def held_hints(program, plain, our, folder, pool):
    """The Hints of the first well-formed dialogue case whose prompt the
    version holds back when each answer comes only once it waits."""
    # The prompts group's sessions: the well-formed cases, and 20 random ones.
    cases = [s for s in our if s.group == "dialogue" and s.name.startswith("case ")]
    cases += [s for s in our if s.group == "dialogue" and not s.name.startswith("case ")][:20]
    reference = ROOT / "build" / "release" / program / program

    def one(session):
        answers = sessions.one_answer_a_line(session.given).splitlines(keepends=True)
        key = (program, session.name)
        if key not in _our_waits:
            _our_waits[key] = paced([str(reference)], answers, folder)
        ours = _our_waits[key]
        yours = paced([str(plain)], answers, folder, ours)
        if yours.held is None:
            return None
        return places.Hints(held_prompt=prompt_at(ours, yours.held).decode("latin-1"))

    for hints in pool.map(one, cases):
        if hints is not None:
            return hints
    return None


# ---------------------------------------------------------------- the variants

def first_failing_group(measured):
    for group in GROUP_ORDER:
        if group == "prompts":
            if measured.held is not None:
                return group
            continue
        if any(r.failed for r in measured.results if r.session.group == group):
            return group
    return None


MEASURES = {"ochiai": places.ochiai, "tarantula": places.tarantula, "dstar": places.dstar}


def rank_variants(measured, sources):
    group = first_failing_group(measured)
    results = measured.results
    chosen = [r for r in results if r.session.group == group] if group else results
    first = next((r for r in chosen if r.failed), None)
    if group == "prompts":
        hints = measured.held
    else:
        hints = hints_of(first) if first else places.Hints()
    spectra = {"all": split(results), "group": split(chosen)}
    for sessions_kind, (failed, passed) in spectra.items():
        for measure_name, measure in MEASURES.items():
            base = places.Ranking(measure=measure)
            variants = {"score alone": dataclasses.replace(base, hints_first=False),
                        "hints first": base,
                        "hints first, with the read after": dataclasses.replace(
                            base, read_after_parting=True),
                        "hints first, no read after a bad answer": dataclasses.replace(
                            base, read_after_bad_input=False),
                        "hints first, a bad answer's read after the literals":
                            dataclasses.replace(base, reads_first_for_bad_input=False),
                        "hints first, no guard of a crash": dataclasses.replace(
                            base, guard_of_a_crash=False),
                        "hints first, every literal": dataclasses.replace(
                            base, plain_literals=True)}
            for name, ranking in variants.items():
                measured.places[f"{measure_name}/{sessions_kind}/{name}"] = places.rank(
                    failed, passed, hints, sources, ranking)
    measured.places["hints alone"] = places.rank([], [], hints, sources)


def split(results):
    failed = [r.spectrum for r in results if r.failed and r.spectrum.counted]
    passed = [r.spectrum for r in results if not r.failed and r.spectrum.counted]
    return failed, passed


def hits(version, named):
    """The Hit of the places named for the version."""
    def holds(place):
        return any(os.path.basename(place.file) == os.path.basename(fix.file)
                   and place.first_line <= fix.last_line and fix.first_line <= place.last_line
                   for fix in version.fixes)
    return Hit(any(map(holds, named)), bool(named) and holds(named[0]))


# ---------------------------------------------------------------- main

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sessions", type=int, default=90)
    parser.add_argument("--only", nargs="*", default=None)
    parser.add_argument("--compiler", choices=("gcc", "clang"), default="gcc")
    parser.add_argument("--show", default="ochiai/all/hints first")
    parser.add_argument("--json", type=pathlib.Path)
    args = parser.parse_args()
    chosen = [v for v in all_versions()
              if not args.only or any(part in v.name for part in args.only)]
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="measure-places-"))
    ours = {}
    measured = []
    began = time.monotonic()
    try:
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 4) as pool:
            for version in chosen:
                if version.program not in ours:
                    ours[version.program] = our_sessions(version.program, args.sessions, scratch)
                result = measure_version(version, ours[version.program], args.compiler,
                                         scratch, pool)
                measured.append(result)
                show(result, args.show)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    summary(measured, time.monotonic() - began)
    if args.json:
        per_version = {m.version.name: {variant: dataclasses.asdict(hits(m.version, named))
                                        for variant, named in m.places.items()}
                       for m in measured if not m.problem}
        args.json.write_text(json.dumps({"figures": figures(measured), "versions": per_version},
                                        indent=1) + "\n")
    return 0


def show(result, variant):
    version = result.version
    if result.problem:
        print(f"{version.name}: {result.problem}")
        return
    named = result.places.get(variant, [])
    hit = hits(version, named)
    mark = "first" if hit.first else "among" if hit.among else "MISSED"
    failing = sum(r.failed for r in result.results)
    fixes = ", ".join(f"{f.file}:{f.first_line}-{f.last_line}" for f in version.fixes)
    print(f"{version.name} [{version.kind}] {mark}: {failing} of {len(result.results)} failed"
          f"{', held' if result.held else ''}; fix {fixes}")
    for place in named:
        print(f"    {os.path.basename(place.file)}:{place.first_line}-{place.last_line} "
              f"{place.function} {place.score:.2f} | {place.text[:70]}")


def figures(measured):
    table = {}
    checked = [m for m in measured if not m.problem]
    for variant in (checked[0].places if checked else {}):
        among = first = 0
        for m in checked:
            hit = hits(m.version, m.places[variant])
            among += hit.among
            first += hit.first
        table[variant] = {"among": among, "first": first, "versions": len(checked)}
    return table


def summary(measured, seconds):
    for root in (OWN, CORPUS):
        part = [m for m in measured if m.version.name.startswith(root.name + "/")]
        if part and len(part) < len(measured):
            print(f"\n{root.name}:")
            summary_of(part)
    print("\nall:")
    summary_of(measured, seconds)


def summary_of(measured, seconds=None):
    checked = [m for m in measured if not m.problem]
    took = f" in {seconds:.0f} s" if seconds is not None else ""
    print(f"{len(checked)} versions measured "
          f"({len(measured) - len(checked)} without places){took}")
    for variant, figure in sorted(figures(measured).items(), key=lambda kv: -kv[1]["among"]):
        n = figure["versions"]
        print(f"  {variant:36} among the places {figure['among']:3}/{n} "
              f"({figure['among'] / n:.0%})"
              f"  first {figure['first']:3}/{n} ({figure['first'] / n:.0%})")
    instrumented = sum(m.instrumented_seconds for m in checked)
    plain = sum(m.plain_seconds for m in checked)
    reading = sum(m.reading_seconds for m in checked)
    runs = sum(len(m.results) for m in checked)
    if plain:
        print(f"  cost: instrumented runs {instrumented:.1f} s, plain runs {plain:.1f} s "
              f"(ratio {instrumented / plain:.2f}); reading the counts {reading:.1f} s "
              f"for {runs} runs, the calls side by side ({1000 * reading / max(runs, 1):.1f} ms "
              f"a run); "
              f"with the reading, ratio {(instrumented + reading) / plain:.2f}")


if __name__ == "__main__":
    sys.exit(main())

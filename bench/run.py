#!/usr/bin/env python3
"""Times long piped sessions through each program against plain loops.

For every program's dialogue it writes a long well-formed session (menu
choices, pushes with valid numbers and words, pops, tests, creations),
feeds it through a pipe (cat FILE | program) and reads the output from a
pipe, and times, side by side:

  - the program as built for users (the release preset; stack-records with
    its profiling on), and stack-records with its profiling off, built by
    each compiler of --compilers (GCC by default);
  - the same dialogue as the plainest loop of scanf and printf, which writes
    out only when its buffer is full, and the same loop writing out before
    every read, as a program must for a peer that waits at a pipe;
  - the floor: a mover that reads the same input to its end and writes as
    many bytes as the program writes, in blocks of 64 KiB, through the same
    pipes (bench/floor/mover.cpp): what moving the bytes costs alone;
  - cat in the program's place, which moves the input alone.

Each of the three stages of a pipeline (the feeder, the command, and the
benchmark itself reading the output) runs on a core of its own, the same
in every run, where the system allows it (--no-pinning leaves them be).
Every command must print the same bytes as the plain loop on the session,
or the comparison would be of different work: the benchmark fails then.
It reports the median wall time of several runs, the ratios to the plain
loop and to the floor, and the peak memory (max RSS) at two session
lengths. It reports only; no time makes it fail.
"""
import argparse
import dataclasses
import hashlib
import os
import pathlib
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
WORD_LETTERS = "abcdefghijklmnopqrstuvwxyz"


# ---------------------------------------------------------------- sessions

# How often each kind of menu choice comes, in every dialogue. "clear" is
# option 5, which destroys the stack (empties it, in stack-visible); it is
# always followed by a creation, so no operation meets a missing stack.
CHOICE_WEIGHTS = {"push": 40, "pop": 30, "test": 15, "create": 7, "clear": 4,
                  "nothing": 4}


def random_number(rng):
    """Mostly short numbers, as a user types them, some at the ends of int."""
    if rng.random() < 0.1:
        return rng.choice([-2**31, 2**31 - 1, rng.randint(-2**31, 2**31 - 1)])
    return rng.randint(-999, 99999)


def random_word(rng):
    return "".join(rng.choices(WORD_LETTERS, k=rng.randint(1, 14)))


def session(choices, answers, seed=1):
    """A session of `choices` menu choices, the last one 0 (the end).

    `answers` maps a kind of choice to a function (rng) -> the line that
    makes it, its answers included; a kind it lacks is left out.
    """
    rng = random.Random(seed)
    kinds = [k for k in CHOICE_WEIGHTS if k in answers]
    weights = [CHOICE_WEIGHTS[k] for k in kinds]
    lines = [answers["create"](rng)]
    while len(lines) < choices - 1:
        kind = rng.choices(kinds, weights)[0]
        lines.append(answers[kind](rng))
        if kind == "clear" and len(lines) < choices - 1:
            lines.append(answers["create"](rng))
    lines.append("0\n")
    return "".join(lines)


RECORD_ANSWERS = {
    "create": lambda rng: "1\n",
    "push": lambda rng: f"2 {random_number(rng)} {random_word(rng)}\n",
    "pop": lambda rng: "3\n",
    "test": lambda rng: "4\n",
    "clear": lambda rng: "5\n",
    "nothing": lambda rng: "6\n",
}

INTEGER_ANSWERS = dict(RECORD_ANSWERS, push=lambda rng: f"2 {random_number(rng)}\n")

# stack-visible's menu ends at 5: no choice of 6.
VISIBLE_ANSWERS = {k: v for k, v in INTEGER_ANSWERS.items() if k != "nothing"}


# ---------------------------------------------------------------- what runs

@dataclasses.dataclass
class Command:
    label: str          # how the table names it
    path: pathlib.Path
    kind: str           # "program", "plain loop", "flushing loop", "floor" or "cat"
    target: float = 0   # the most its time may be, as a multiple of the floor's
    arguments: list = dataclasses.field(default_factory=list)


@dataclasses.dataclass
class Dialogue:
    program: str     # the program's folder and target name
    answers: dict    # how its session is written, see session()
    baseline: str    # bench/baseline/NAME.cpp


DIALOGUES = [
    Dialogue("stack-records", RECORD_ANSWERS, "records"),
    Dialogue("stack-integers", INTEGER_ANSWERS, "integers"),
    Dialogue("stack-visible", VISIBLE_ANSWERS, "visible"),
]


# The C++ compilers that the benchmark can build the programs with.
COMPILERS = {"gcc": "g++", "clang": "clang++"}


def compiler_label(compiler):
    """How the labels name a compiler other than GCC: ", clang"."""
    return "" if compiler == "gcc" else f", {compiler}"


def program_commands(program, builds, compiler):
    """The program as built by one compiler."""
    named = compiler_label(compiler)
    release, noprof = builds[f"release{named}"], builds[f"noprof{named}"]
    if program == "stack-records":
        # Its users get it profiled: every call of its functions is counted.
        return [Command(f"as built for users (profiled){named}", release / program / program,
                        "program", 1.9),
                Command(f"profiling off{named}", noprof / program / program, "program", 1.5)]
    return [Command(f"as built for users{named}", release / program / program, "program", 1.4)]


def commands_of(dialogue, builds, compilers):
    commands = [c for compiler in compilers
                for c in program_commands(dialogue.program, builds, compiler)]
    loops = builds["baseline"]
    return commands + [
        Command("plain loop (scanf/printf)", loops / f"plain-loop-{dialogue.baseline}",
                "plain loop"),
        Command("plain loop, fflush before each read", loops / f"flushing-loop-{dialogue.baseline}",
                "flushing loop"),
        Command("the floor: the same bytes moved in 64 KiB blocks", loops / "mover", "floor"),
        Command("cat (moves the input alone)", pathlib.Path(shutil.which("cat")), "cat"),
    ]


def build_folders(build_root, compilers):
    """The benchmark's own build folders, apart from the presets' folders:
    for each compiler the two builds of the programs, named as in
    program_commands, and one of the plain loops."""
    folders = {"baseline": build_root / "bench-baseline"}
    for compiler in compilers:
        named = compiler_label(compiler)
        folder = "" if compiler == "gcc" else f"-{compiler}"
        folders[f"release{named}"] = build_root / f"bench-release{folder}"
        folders[f"noprof{named}"] = build_root / f"bench-noprof{folder}"
    return folders


def build(builds, jobs, compilers):
    """Builds the programs twice with each compiler (as for users, and
    without profiling) and the plain loops, each in its folder of `builds`."""
    # The release preset is what users get; only the folder is the benchmark's.
    # The tests are left out: they do not change the programs.
    configure = {"baseline": ["-S", ROOT / "bench", "-B", builds["baseline"],
                              "-DCMAKE_BUILD_TYPE=Release"]}
    for compiler in compilers:
        named = compiler_label(compiler)
        release = ["--preset", "release", "-DBUILD_TESTING=OFF",
                   f"-DCMAKE_CXX_COMPILER={COMPILERS[compiler]}"]
        configure[f"release{named}"] = release + ["-B", builds[f"release{named}"]]
        configure[f"noprof{named}"] = release + ["-B", builds[f"noprof{named}"],
                                                 "-DSTACK_RECORDS_PROFILING=OFF"]
    for name, arguments in configure.items():
        quiet = {"stdout": subprocess.DEVNULL}
        subprocess.run(["cmake", *map(str, arguments)], cwd=ROOT, check=True, **quiet)
        subprocess.run(["cmake", "--build", str(builds[name]), "-j", str(jobs)], check=True,
                       **quiet)


# ---------------------------------------------------------------- measuring

@dataclasses.dataclass
class Run:
    seconds: float      # wall time of the whole pipeline
    max_rss_kib: int
    status: int
    digest: str = ""
    size: int = 0


# The cores that the three stages of a pipeline run on, one each: the
# feeder, the command, and this process, which reads the output (see
# pin_stages). None: wherever the system puts them.
STAGE_CORES = None


def pin_stages():
    """Gives the feeder, the command and the reader a core each, the same
    in every run. Left to itself the system puts the three where it likes,
    on one core or on three, and that alone moves a run's time by a third,
    the floor's as much as a program's. Returns the cores, or None where
    there are fewer than four or the system cannot pin."""
    global STAGE_CORES
    if not hasattr(os, "sched_setaffinity"):
        return None
    cores = sorted(os.sched_getaffinity(0))
    if len(cores) < 4:
        return None
    STAGE_CORES = cores[1:4]  # the first is left to the rest of the system
    os.sched_setaffinity(0, {STAGE_CORES[2]})
    return STAGE_CORES


def on_core(stage):
    """What pins a stage's process to its core as it starts, if any."""
    if STAGE_CORES is None:
        return None
    return lambda: os.sched_setaffinity(0, {STAGE_CORES[stage]})


def run_once(command, session_file, folder, helper, digest=False):
    """Runs `cat session_file | command` and reads its output from a pipe;
    the helper peak-memory starts the command and reports its max RSS."""
    report = pathlib.Path(folder) / "max-rss"
    start = time.perf_counter()
    feeder = subprocess.Popen(["cat", str(session_file)], stdout=subprocess.PIPE,
                              preexec_fn=on_core(0))
    # The profiled program writes gmon.out in its current folder.
    program = subprocess.Popen([str(helper), str(report), str(command.path),
                                *command.arguments],
                               stdin=feeder.stdout, stdout=subprocess.PIPE, cwd=folder,
                               preexec_fn=on_core(1))
    feeder.stdout.close()
    hasher = hashlib.sha256() if digest else None
    size = 0
    output = program.stdout.fileno()
    while chunk := os.read(output, 1 << 20):
        size += len(chunk)
        if hasher:
            hasher.update(chunk)
    status = program.wait()
    feeder.wait()
    seconds = time.perf_counter() - start
    program.stdout.close()
    return Run(seconds, int(report.read_text()), status,
               hasher.hexdigest() if hasher else "", size)


def first_difference(command, reference, session_file, folder):
    """Where the output of `command` first differs from the reference's."""
    outputs = []
    for c in (command, reference):
        with open(session_file, "rb") as given:
            outputs.append(subprocess.run([str(c.path)], stdin=given, capture_output=True,
                                          cwd=folder).stdout)
    a, b = outputs
    at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    return f"at byte {at}: {a[max(0, at - 60):at + 60]!r} instead of {b[max(0, at - 60):at + 60]!r}"


def check_same_output(commands, session_file, folder, helper):
    """Every command but cat must print the plain loop's bytes and end with 0."""
    reference = next(c for c in commands if c.kind == "plain loop")
    expected = run_once(reference, session_file, folder, helper, digest=True)
    failures = []
    for command in commands:
        if command.kind in ("floor", "cat"):
            continue
        run = run_once(command, session_file, folder, helper, digest=True)
        if run.status != 0:
            failures.append(f"{command.label}: exit status {run.status}")
        elif run.digest != expected.digest:
            failures.append(f"{command.label}: output differs from the plain loop's "
                            + first_difference(command, reference, session_file, folder))
    return failures, expected.size


@dataclasses.dataclass
class Figures:
    seconds: float      # median wall time
    ratio: float        # median of the ratios to the plain loop's time in the same round
    floor_ratio: float  # the same to the floor's time
    max_rss_kib: int    # largest


def measure(commands, session_file, runs, folder, helper):
    """The figures of each command over `runs` rounds. In a round every
    command runs once, in an order of its own, and is compared with the
    plain loop of that round: a change of load on the machine, or a command
    slowed by the one before it, then weighs on all of them alike."""
    order = random.Random(0)
    samples = {c.label: [] for c in commands}
    for _ in range(runs):
        for command in order.sample(commands, len(commands)):
            run = run_once(command, session_file, folder, helper)
            if run.status != 0:
                raise SystemExit(f"{command.label}: exit status {run.status}")
            samples[command.label].append(run)
    plain = samples[next(c for c in commands if c.kind == "plain loop").label]
    floor = samples[next(c for c in commands if c.kind == "floor").label]
    return {label: Figures(statistics.median(r.seconds for r in rs),
                           statistics.median(r.seconds / p.seconds for r, p in zip(rs, plain)),
                           statistics.median(r.seconds / f.seconds for r, f in zip(rs, floor)),
                           max(r.max_rss_kib for r in rs))
            for label, rs in samples.items()}


# ---------------------------------------------------------------- report

def table_head(sizes):
    longest = f"{sizes[-1]:,}"
    return ("| program | command | " + " | ".join(f"ms ({size:,})" for size in sizes)
            + f" | × plain loop ({longest}) | "
            + " | ".join(f"× the floor ({size:,})" for size in sizes) + " | target | "
            + " | ".join(f"max RSS KiB ({size:,})" for size in sizes) + " |\n"
            + "|---|---|" + "--:|" * (3 * len(sizes) + 2))


def table_rows(dialogue, commands, sizes, results):
    """One Markdown row a command: the wall times at every session length,
    the ratio to the plain loop at the longest, the ratios to the floor and
    the peak memory at every length."""
    longest = results[sizes[-1]]
    for c in commands:
        times = [f"{results[size][c.label].seconds * 1000:.1f}" for size in sizes]
        floors = [f"{results[size][c.label].floor_ratio:.2f}" for size in sizes]
        target = f"≤ {c.target:g}" if c.target else ""
        memory = [f"{results[size][c.label].max_rss_kib:,}" for size in sizes]
        yield (f"| {dialogue.program} | {c.label} | " + " | ".join(times)
               + f" | {longest[c.label].ratio:.2f} | " + " | ".join(floors) + f" | {target} | "
               + " | ".join(memory) + " |")


def bench_dialogue(dialogue, commands, sizes, runs, folder, helper):
    """Checks and times the commands of one dialogue at every session length:
    returns the rows of the table and what was found wrong."""
    results = {}
    failures = []
    for size in sizes:
        session_file = pathlib.Path(folder) / f"{dialogue.program}-{size}.in"
        session_file.write_text(session(size, dialogue.answers))
        wrong, output_size = check_same_output(commands, session_file, folder, helper)
        for command in commands:
            if command.kind == "floor":
                command.arguments = [str(output_size)]
        failures += [f"{dialogue.program} ({size:,}): {w}" for w in wrong]
        print(f"{dialogue.program}: {size:,} choices, {session_file.stat().st_size:,} "
              f"bytes in, {output_size:,} bytes out, "
              f"{'the same output' if not wrong else 'OUTPUTS DIFFER'}", flush=True)
        results[size] = measure(commands, session_file, runs, folder, helper)
    return list(table_rows(dialogue, commands, sizes, results)), failures


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sizes", type=int, nargs="+", default=[300_000, 3_000_000],
                        help="session lengths in menu choices (default: 300000 3000000)")
    parser.add_argument("--runs", type=int, default=21, help="runs of each command per size")
    parser.add_argument("--quick", action="store_true",
                        help="one run of a short session: the form CI runs")
    parser.add_argument("--only", nargs="+", metavar="PROGRAM",
                        help="the programs to time (default: all three)")
    parser.add_argument("--build-root", type=pathlib.Path, default=ROOT / "build")
    parser.add_argument("--no-build", action="store_true", help="use the builds as they are")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--compilers", nargs="+", choices=COMPILERS, default=["gcc"],
                        help="the compilers that build the programs, timed side by side "
                             "(default: gcc)")
    parser.add_argument("--no-pinning", action="store_true",
                        help="leave the stages of each pipeline where the system puts them")
    args = parser.parse_args()
    if args.quick:
        args.sizes, args.runs = [2_000], 1
    sizes = sorted(args.sizes)

    builds = build_folders(args.build_root, args.compilers)
    if not args.no_build:
        build(builds, args.jobs, args.compilers)

    cores = None if args.no_pinning else pin_stages()
    pinning = (f"the feeder, the command and the reader on cores {', '.join(map(str, cores))}"
               if cores else "the stages where the system put them")
    helper = builds["baseline"] / "peak-memory"
    failures = []
    rows = []
    with tempfile.TemporaryDirectory(prefix="stack-bench-") as folder:
        for dialogue in DIALOGUES:
            if args.only and dialogue.program not in args.only:
                continue
            if not (ROOT / dialogue.program).is_dir():
                print(f"{dialogue.program}: not in this tree, left out")
                continue
            dialogue_rows, wrong = bench_dialogue(dialogue,
                                                  commands_of(dialogue, builds, args.compilers),
                                                  sizes, args.runs, folder, helper)
            rows += dialogue_rows
            failures += wrong

    print(f"\nMedians of {args.runs} runs, {pinning}; the load average was "
          f"{os.getloadavg()[0]:.1f} on {os.cpu_count()} cores.\n")
    print(table_head(sizes))
    print("\n".join(rows))
    for failure in failures:
        print(f"FAILED: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""What a class costs the checker, tools/compare.py, side by side in one run.

    python3 bench/compare_class.py [--program stack-integers] [--sessions 1000]
                                   [--class-size 30] [--timeout 1]

Checks two classes of --class-size versions at --sessions random sessions,
each with the sandbox and again without it (--no-sandbox):
one of copies of our program, and one of versions as runaway as students
write them, a fifth each: copies of ours, versions that loop forever
printing their menu after text for a choice, that spin silently there,
that crash on the first pop, and that hold their prompts (scanf and printf
without fflush). For each class it gives the time the check took, the
checker's peak memory (VmHWM, read from /proc while it runs) and, for the
second, the time its silent spinners kept job slots waiting at the time
limit (their seconds at the limit over the jobs); the ratio leaves that
out. Last, a version that spins at the end of the input against a right
one, each checked alone at the default time limit: a spinner is known
within a second, so its check is not much longer. And the class of the
versions written as students write them (tests/student-versions/PROGRAM,
most of them failing a group) checked as a teacher checks it, with the
checker's own defaults, with the places in the source and without them
(--no-places). The versions are given as sources, as a teacher gives
them: the time of a class includes compiling its versions.
"""
import argparse
import json
import os
import pathlib
import select
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
SAMPLE_MS = 50  # between two looks at a check's memory
BASELINE = ROOT / "bench" / "baseline"
STUDENTS = ROOT / "tests" / "student-versions"
CHOICE_READ = 'if (std::scanf("%d", &option) != 1 || option == 0)\n            break;'
RUNAWAYS = {
    # After text for a choice, the menu again and again: the text is never taken.
    "prints-forever": (1, CHOICE_READ, 'int got = std::scanf("%d", &option);\n'
                       '        if (got == EOF || (got == 1 && option == 0))\n'
                       '            break;\n        if (got != 1)\n            continue;'),
    # The same, without the menu: a loop on scanf alone.
    "spins": (1, CHOICE_READ, 'while (std::scanf("%d", &option) == 0) {}\n'
              '        if (option == 0 || feof(stdin))\n            break;'),
    "crashes": (1, "stack[top--]", "*static_cast<volatile int*>(nullptr)"),
    "holds-prompts": (0, "", ""),
}
# A version that spins at the end of the input (and after text for a
# choice): scanf is asked again and again, and never waits.
SPINS_AT_THE_END = (1, CHOICE_READ, 'while (std::scanf("%d", &option) != 1) {}\n'
                    '        if (option == 0)\n            break;')


def write_versions(program, folder, changes=RUNAWAYS):
    """The sources of the runaway versions: the plain loop of the program
    with one change each; and our program's folder for the copies."""
    name = program.removeprefix("stack-")
    loop = (BASELINE / f"{name}.cpp").read_text()
    paths = {}
    for version, (flush, old, new) in changes.items():
        if old not in loop:
            sys.exit(f"compare_class.py: {name}.cpp has no {old!r} to change")
        text = loop.replace('#include "plain-io.h"',
                            f"#define FLUSH_BEFORE_READ {flush}\n"
                            '#include "plain-io.h"').replace(old, new, 1)
        source = folder / version / f"{version}.cpp"
        source.parent.mkdir()
        source.write_text(text)
        (source.parent / "plain-io.h").write_text((BASELINE / "plain-io.h").read_text())
        paths[version] = source.parent
    return paths


def measure(arguments, report, tools=ROOT / "tools"):
    """Runs the checker (that of `tools`, a copy of tools/ to compare
    with); returns (seconds, peak memory in MiB, its JSON). Its end is
    seen the moment it comes (its pidfd), not at the next sample."""
    start = time.monotonic()
    process = subprocess.Popen([sys.executable, str(pathlib.Path(tools) / "compare.py"),
                                *arguments, "--json", str(report)], stdout=subprocess.DEVNULL)
    peak = 0
    pidfd = os.pidfd_open(process.pid)
    ended = select.poll()
    ended.register(pidfd, select.POLLIN)
    try:
        while True:
            try:
                status = pathlib.Path(f"/proc/{process.pid}/status").read_text()
                peak = max(peak, int(status.split("VmHWM:")[1].split()[0]))
            except (OSError, IndexError):
                pass
            if ended.poll(SAMPLE_MS):
                break
    finally:
        os.close(pidfd)
    seconds = time.monotonic() - start
    process.wait()
    if process.returncode not in (0, 1):
        sys.exit(f"compare.py ended with status {process.returncode}")
    return seconds, peak / 1024, json.loads(report.read_text())


def tree_of(root):
    """(the resident memory in KiB of `root` and of its descendants, their
    proportional share of it (PSS: a page shared by n processes counted a
    nth in each, so the tree's libraries count once), how many they are,
    how many of them are Python) as /proc shows them now."""
    parents, names = {}, {}
    for entry in os.scandir("/proc"):
        if not entry.name.isdigit():
            continue
        try:
            stat = pathlib.Path(entry.path, "stat").read_text()
        except OSError:
            continue
        name, _, rest = stat.rpartition(")")
        parents[int(entry.name)] = int(rest.split()[1])
        names[int(entry.name)] = name.partition("(")[2]
    tree, grown = {root}, True
    while grown:
        more = {pid for pid, parent in parents.items() if parent in tree} - tree
        tree |= more
        grown = bool(more)
    resident = shared_out = 0
    for pid in tree:
        try:
            pages = int(pathlib.Path(f"/proc/{pid}/statm").read_text().split()[1])
            rollup = pathlib.Path(f"/proc/{pid}/smaps_rollup").read_text()
        except (OSError, IndexError, ValueError):
            continue
        resident += pages * os.sysconf("SC_PAGE_SIZE") // 1024
        shared_out += next((int(line.split()[1]) for line in rollup.splitlines()
                            if line.startswith("Pss:")), 0)
    python = sum(1 for pid in tree if names.get(pid, "").startswith("python"))
    return resident, shared_out, len(tree), python


def measure_tree(arguments, report):
    """Runs the checker; returns (seconds, the peaks of its whole process
    tree's resident memory and of its proportional share (PSS), in MiB,
    the most processes and the most Python processes in it at once, its
    JSON), sampled every 20 ms."""
    start = time.monotonic()
    process = subprocess.Popen([sys.executable, str(ROOT / "tools" / "compare.py"), *arguments,
                                "--json", str(report)], stdout=subprocess.DEVNULL)
    peak = peak_share = most = most_python = 0
    while process.poll() is None:
        resident, share, count, python = tree_of(process.pid)
        peak, peak_share = max(peak, resident), max(peak_share, share)
        most, most_python = max(most, count), max(most_python, python)
        time.sleep(0.02)
    seconds = time.monotonic() - start
    if process.returncode not in (0, 1):
        sys.exit(f"compare.py ended with status {process.returncode}")
    return seconds, peak / 1024, peak_share / 1024, most, most_python, \
        json.loads(report.read_text())


def student_class(program, size):
    """The students' versions of `program`, repeated to make `size`."""
    found = sorted((STUDENTS / program).iterdir())
    return [f"{found[n % len(found)].stem}-{n}={found[n % len(found)]}" for n in range(size)]


def print_tree_memory(args):
    """A class of 34 students' versions checked at the checker's defaults
    (jobs, sessions, time limit, places): its whole process tree's peak."""
    with tempfile.TemporaryDirectory(prefix="compare-tree-") as scratch:
        seconds, peak, share, most, python, _ = measure_tree(
            [args.program, *student_class(args.program, args.tree_class)],
            pathlib.Path(scratch) / "class.json")
    print(f"  a class of {args.tree_class} students' versions at the defaults: {seconds:.1f} s, "
          f"the process tree's peak {share:.0f} MiB (PSS; the sum of each process's resident "
          f"memory, shared pages counted in each: {peak:.0f} MiB), {most} processes at most, "
          f"{python} of them Python")


def floor_seconds(program, reference, sessions, seed):
    """Our program run on each of a check's sessions (the dialogue cases,
    the random ones and the prompts group's), piped whole, one after
    another: what the check's runs of one version cost at the least."""
    sys.path.insert(0, str(ROOT / "tools"))
    from checker import our_runs, sessions as made  # noqa: E402  (the checker's own)
    cases = made.dialogue_cases(program)
    drawn = made.random_sessions(program, sessions, seed)
    given = [s.given for s in cases + drawn] + \
        [check.session.given for check in our_runs.prompts_checks(cases, drawn)]
    start = time.monotonic()
    for data in given:
        subprocess.run([str(reference)], input=data, stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - start, len(given)


def print_speed(args):
    """Side by side in one run: a right version's check against the floor,
    all cores against 4 jobs, a class of 15 against one check, the
    prompts group alone; each check with --no-cache --no-places. With
    --against, every figure of that copy of tools/ too, each check taken
    with both in turn; then the prompts group's paced runs of both."""
    reference = ROOT / "build" / "release" / args.program / args.program
    right = f"right={ROOT / args.program}"
    plain = [args.program, "--reference", str(reference), "--no-cache", "--no-places"]
    figures = {tree: {} for tree in trees(args)}
    with tempfile.TemporaryDirectory(prefix="compare-speed-") as scratch:
        folder = pathlib.Path(scratch)

        def timed(name, *arguments, cached=False):
            for tree, tools in trees(args).items():
                given = [*plain, *arguments] if not cached else \
                    [args.program, "--reference", str(reference), "--no-places", *arguments]
                figures[tree][name] = measure(given, folder / f"{name}.json", tools)[0]
        floor, count = floor_seconds(args.program, reference, 200, 1)
        timed("one", right)
        timed("four", right, "--jobs", "4")
        timed("prompts", right, "--only", "prompts")
        timed("others", right, "--only", "dialogue", "bad-input", "end-of-input")
        timed("fifteen", *[f"right{n}={ROOT / args.program}" for n in range(15)])
        timed("cached", right, cached=True)
        timed("again", right, cached=True)
    print(f"{args.program}, a right version from its source, the default jobs "
          f"({checks_default_jobs()}):")
    print(f"  the floor, ours on the {count} sessions one after another: {floor:.2f} s")
    for tree, seconds in figures.items():
        one, four, fifteen = seconds["one"], seconds["four"], seconds["fifteen"]
        print(f"  {tree}one check: {one:.2f} s = {one / floor:.1f} times the floor")
        print(f"  {tree}the default jobs / --jobs 4: {one:.2f} s / {four:.2f} s = {one / four:.2f}")
        print(f"  {tree}a class of 15 / one check: {fifteen:.2f} s / {one:.2f} s = "
              f"{fifteen / one:.2f}")
        print(f"  {tree}the prompts group alone: {seconds['prompts']:.2f} s; the other three: "
              f"{seconds['others']:.2f} s")
        print(f"  {tree}a second check with the cache / the first: {seconds['again']:.2f} s / "
              f"{seconds['cached']:.2f} s = {seconds['again'] / seconds['cached']:.2f}")
    print_pacing_cost(args)


def checks_default_jobs():
    sys.path.insert(0, str(ROOT / "tools"))
    from checker import checks  # noqa: E402
    return checks.default_jobs()


def seconds_at_limit(summary):
    return sum(entry["seconds_at_time_limit"] for version in summary["versions"]
               for entry in version["groups"].values())


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default="stack-integers")
    parser.add_argument("--sessions", type=int, default=1000)
    parser.add_argument("--class-size", type=int, default=30)
    parser.add_argument("--timeout", type=float, default=1.0,
                        help="a session's time limit (default 1 s: the spinners wait it out)")
    parser.add_argument("--jobs", type=int, default=checks_default_jobs())
    parser.add_argument("--without", nargs="+", default=[], choices=sorted(RUNAWAYS),
                        metavar="KIND", help="kinds of runaway versions left out: "
                        + ", ".join(RUNAWAYS) + " (copies of ours take their place)")
    parser.add_argument("--places-only", action="store_true",
                        help="the students' versions with places and without, alone")
    parser.add_argument("--tree-memory", action="store_true",
                        help="a class of --tree-class students' versions at the defaults "
                             "alone: the peak of the whole process tree's memory")
    parser.add_argument("--tree-class", type=int, default=34, metavar="N")
    parser.add_argument("--speed", action="store_true",
                        help="a right version's check against the floor, all cores against "
                             "4 jobs, a class of 15 against one check, the prompts group")
    parser.add_argument("--jobs-only", action="store_true",
                        help="a right version's check with every core, 4 jobs and 1, alone")
    parser.add_argument("--against", metavar="TOOLS",
                        help="with --jobs-only or --speed: a copy of tools/ (one frozen before "
                             "a change) measured too, in turn with this one")
    parser.add_argument("--pacing-of", metavar="TOOLS", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.pacing_of:
        print(json.dumps(pacing_of(args.program, args.pacing_of, args.jobs)))
        return 0
    if args.speed:
        print_speed(args)
        return 0
    if args.tree_memory:
        print_tree_memory(args)
        return 0
    if args.places_only:
        print_places_cost(args)
        return 0
    if args.jobs_only:
        print_jobs_cost(args)
        return 0
    common = ["--sessions", str(args.sessions), "--timeout", str(args.timeout),
              "--jobs", str(args.jobs)]
    ours = ROOT / args.program
    with tempfile.TemporaryDirectory(prefix="compare-class-") as scratch:
        folder = pathlib.Path(scratch)
        runaway = write_versions(args.program, folder)
        copies = [f"copy{n}={ours}" for n in range(args.class_size)]
        kinds = ["copy", *runaway]
        mixed = []
        for n in range(args.class_size):
            kind = kinds[n % len(kinds)]
            kind = "copy" if kind in args.without else kind
            mixed.append(f"{kind}{n}={ours if kind == 'copy' else runaway[kind]}")
        results = {}
        for name, versions, extra in (("copies of ours", copies, []),
                                      ("runaway versions", mixed, []),
                                      ("copies, no sandbox", copies, ["--no-sandbox"]),
                                      ("runaways, no sandbox", mixed, ["--no-sandbox"])):
            results[name] = measure([args.program, *versions, *common, *extra],
                                    folder / f"{len(results)}.json")
    print(f"{args.program}: two classes of {args.class_size} versions, {args.sessions} random "
          f"sessions, a time limit of {args.timeout:g} s, {args.jobs} jobs")
    for name, (seconds, peak, summary) in results.items():
        waited = seconds_at_limit(summary) / args.jobs
        print(f"  {name:<17} {seconds:7.1f} s  peak memory {peak:6.1f} MiB  "
              f"at the time limit {waited:6.1f} s")
    (first, _, _), (second, _, summary), (plain_first, _, _), (plain_second, _, _) = \
        results.values()
    waited = seconds_at_limit(summary) / args.jobs
    print(f"  runaway / copies, the time at the limit left out: "
          f"{(second - waited) / first:.2f}")
    print(f"  with the sandbox / without: copies {first / plain_first:.2f}, "
          f"runaways {second / plain_second:.2f}")
    print(f"  a spinner at the end of the input / a right version, each alone at the "
          f"default time limit: {spinner_ratio(args, ours):.2f}")
    print_places_cost(args)
    print_jobs_cost(args)
    return 0


JOBS_COMPARED = (None, 4, 1)  # None: the checker's default, a job a core


def print_jobs_cost(args):
    """A right version's check from its source, whole and its prompts
    group alone, with every core, 4 jobs and 1, side by side: more cores
    must never make a check slower. With --against, the same of that copy
    of tools/ taken in turn with this one's; and the prompts group's paced
    runs of both (print_pacing_cost)."""
    costs = jobs_cost(args)
    for (tree, what), seconds in costs.items():
        every = seconds[None]
        print(f"  {tree}a right version's {what}, every core / 4 jobs / 1 job: "
              + " / ".join(f"{seconds[jobs]:.2f} s" for jobs in JOBS_COMPARED)
              + f"; every core over 4 jobs {every / seconds[4]:.2f}")
    print_pacing_cost(args)


def trees(args):
    """The copies of tools/ measured, each with the words that name it
    before a line: this one alone, or this one and --against's."""
    if args.against is None:
        return {"": ROOT / "tools"}
    return {"this checker, ": ROOT / "tools", "--against's, ": pathlib.Path(args.against)}


PACING_ROUNDS = 3  # the fastest of as many, taken in turn


def print_pacing_cost(args):
    """The prompts group's paced runs, ours as a check learns where it
    waits and then a right version's given its answers at its prompts, at
    the default jobs, against the same sessions piped whole one after
    another; with the runs' loop's turns and its looks at /proc an answer."""
    best = {}
    for _ in range(PACING_ROUNDS):
        for tree, tools in trees(args).items():
            found = json.loads(subprocess.run(
                [sys.executable, __file__, "--program", args.program, "--jobs", str(args.jobs),
                 "--pacing-of", str(tools)], check=True, capture_output=True).stdout)
            if tree not in best or found["paced"] < best[tree]["paced"]:
                best[tree] = found
    for tree, found in best.items():
        answers = found["answers"]
        print(f"  {tree}the prompts group's {found['sessions']} sessions paced ({answers} answers,"
              f" ours learnt then a right version, {args.jobs} jobs) / piped one after another: "
              f"{found['paced']:.2f} s / {found['piped']:.2f} s = "
              f"{found['paced'] / found['piped']:.1f}; an answer "
              f"{found['turns'] / answers:.2f} turns of the loop, "
              f"{found['looks'] / answers:.2f} looks at /proc")


def pacing_of(program, tools, jobs):
    """print_pacing_cost()'s figures of the checker in `tools`, as JSON:
    its own modules run here, their turns and looks counted."""
    import concurrent.futures
    tools = pathlib.Path(tools).resolve()
    sys.path.insert(0, str(tools))
    for name in [name for name in sys.modules if name.partition(".")[0] == "checker"]:
        del sys.modules[name]  # this tree's, imported for the default jobs
    from checker import our_runs, proc, runs, sessions as made  # noqa: E402
    if not pathlib.Path(runs.__file__).resolve().is_relative_to(tools):
        sys.exit(f"the checker of {tools} was not the one imported")
    counts = {"turns": 0, "looks": 0}

    def counted(owner, name, key):
        function = getattr(owner, name)

        def count(*arguments, **options):
            counts[key] += 1
            return function(*arguments, **options)
        setattr(owner, name, count)
    counted(runs.Exchange, "after", "turns")
    counted(proc, "reading_input", "looks")
    if hasattr(proc, "InputWatch"):
        counted(proc.InputWatch, "reading", "looks")
    reference = str(ROOT / "build" / "release" / program / program)
    checks = our_runs.prompts_checks(made.dialogue_cases(program),
                                     made.random_sessions(program, 200, 1))

    def learn(check):
        with tempfile.TemporaryDirectory() as folder:
            return runs.learn_waits([reference], check.session.given.splitlines(keepends=True),
                                    60, folder)

    def answer(learnt):
        with tempfile.TemporaryDirectory() as folder:
            return runs.run([reference], folder, 60, learnt.waits, expected=learnt.output,
                            prompts_only=True)
    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        learnt = list(pool.map(learn, checks))
        answered = list(pool.map(answer, learnt))
    paced = time.monotonic() - start
    if any(run.ending is not runs.Ending.ANSWERED for run in answered):
        sys.exit("a right version's paced run was not answered whole")
    start = time.monotonic()
    for check in checks:
        subprocess.run([reference], input=check.session.given, stdout=subprocess.DEVNULL,
                       check=True)
    piped = time.monotonic() - start
    return {"sessions": len(checks), "answers": sum(len(run.waits) for run in learnt),
            "paced": paced, "piped": piped, **counts}


def jobs_cost(args):
    """{(tree, "check"): {jobs: seconds}, (tree, "prompts group"): ...}
    for each tree of trees(), the runs taken in turn (every core, 4, 1,
    each tree, then again) so that a busy moment of the machine falls on
    all alike; the fastest of each kept."""
    ours = ROOT / args.program
    reference = ROOT / "build" / "release" / args.program / args.program
    kinds = {"check": [], "prompts group": ["--only", "prompts"]}
    seconds = {(tree, what): {jobs: float("inf") for jobs in JOBS_COMPARED}
               for what in kinds for tree in trees(args)}
    with tempfile.TemporaryDirectory(prefix="compare-jobs-") as scratch:
        folder = pathlib.Path(scratch)
        for _ in range(3):
            for what, extra in kinds.items():
                for jobs in JOBS_COMPARED:
                    given = [] if jobs is None else ["--jobs", str(jobs)]
                    for tree, tools in trees(args).items():
                        took, _, _ = measure([args.program, f"right={ours}", "--no-places",
                                              "--reference", str(reference), *extra, *given],
                                             folder / "jobs.json", tools)
                        seconds[tree, what][jobs] = min(seconds[tree, what][jobs], took)
    return seconds


def spinner_ratio(args, ours):
    """The time the check of a version that spins at the end of the input
    takes, over that of a right version, each checked alone with the
    default time limit (5 s), side by side."""
    with tempfile.TemporaryDirectory(prefix="compare-spinner-") as scratch:
        folder = pathlib.Path(scratch)
        spinner = write_versions(args.program, folder, {"spins-at-the-end": SPINS_AT_THE_END})
        common = ["--sessions", str(args.sessions), "--jobs", str(args.jobs)]
        right, _, _ = measure([args.program, f"right={ours}", *common], folder / "right.json")
        spins, _, _ = measure([args.program, f"spinner={spinner['spins-at-the-end']}", *common],
                              folder / "spinner.json")
    return spins / right


def print_places_cost(args):
    count, placed, plain = places_cost(args)
    print(f"  the {count} students' versions of {args.program}, with places / without: "
          f"{placed:.1f} s / {plain:.1f} s = {placed / plain:.2f}")


def places_cost(args):
    """The seconds of the check of the students' versions with places and
    without, side by side, at the checker's default sessions and time."""
    versions = [f"{path.stem}={path}" for path in sorted((STUDENTS / args.program).iterdir())]
    with tempfile.TemporaryDirectory(prefix="compare-places-") as scratch:
        folder = pathlib.Path(scratch)
        common = [args.program, *versions, "--jobs", str(args.jobs)]
        plain, _, _ = measure([*common, "--no-places"], folder / "plain.json")
        placed, _, _ = measure(common, folder / "placed.json")
    return len(versions), placed, plain


if __name__ == "__main__":
    sys.exit(main())

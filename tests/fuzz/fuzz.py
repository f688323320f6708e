#!/usr/bin/env python3
"""Fuzzes the whole dialogue of each program from standard input with AFL++.

Each program runs under afl-fuzz on its instrumented build (the fuzz
preset) for a bounded time, seeded with its dialogue cases; the programs
are fuzzed side by side. Then every input the fuzzer kept (its queue, and
any crash or hang) is run again on the sanitizer build (the sanitize
preset), where a fault that did not crash, a leak or undefined behaviour
shows too. An input fails when afl-fuzz saw it crash, and when on the
replay the program crashes, takes longer than REPLAY_TIMEOUT seconds, ends
with a status other than 0 or writes anything on standard error: whatever
it reads, a program ends its dialogue with status 0 while its output can be
written.

An input that afl-fuzz kept as a hang (a run over its time limit) may have
met a moment when the machine was busy: it is run again HANG_RUNS times on
the fuzz build, at the fuzzer's own time limit, and fails only if a run
goes over it again. One that never does is reported, with its times, and
does not fail.

The fuzzer's folders stay in OUT/PROGRAM/ (queue/, crashes/, hangs/). An
input that fails is a fault to mend: once mended, it becomes a dialogue
case, tools/dialogues/PROGRAM/NAME.in with its NAME.out.
"""
import argparse
import concurrent.futures
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
from testing import menu, runs, sessions  # noqa: E402  (the tests' module, found through the line above)

RANDOM_SEEDS = 10  # random sessions among the seeds, well-formed and malformed in turn
REPLAY_TIMEOUT = 60  # seconds; a whole dialogue of 1 MiB takes milliseconds, seconds when busy
EXEC_TIMEOUT_MS = 1000  # afl-fuzz saves an input that runs longer as a hang
HANG_RUNS = 5  # runs of a kept hang again, at the fuzzer's time limit


def afl_environment():
    env = dict(os.environ)
    env.update({
        "AFL_NO_UI": "1",  # no terminal in CI: plain status lines
        "AFL_SKIP_CPUFREQ": "1",  # the CPU governor is not ours to set
        # A core_pattern that pipes cores to a handler delays the crash
        # report; the fuzzer still sees the signal.
        "AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES": "1",
        "AFL_NO_AFFINITY": "1",  # the fuzzers share the cores
        "AFL_FAST_CAL": "1",  # a short run spends less time calibrating
        "AFL_SKIP_CRASHES": "1",  # a seed that crashes is kept, and fails the replay
    })
    return env


def start_fuzzer(program, binary, out, seconds, limit_ms):
    """Starts afl-fuzz on one program; returns the process and its log."""
    seeds = out / "seeds"
    seeds.mkdir(parents=True)
    starts = sessions.dialogue_cases(program) + sessions.random_sessions(program, RANDOM_SEEDS, 0)
    for number, start in enumerate(starts):
        if start.given:  # afl-fuzz refuses an empty seed
            name = "".join(c if c.isalnum() else "-" for c in start.name).strip("-")
            (seeds / f"{number:03}-{name}").write_bytes(start.given)
    log = open(out / "afl-fuzz.log", "wb")
    command = ["afl-fuzz", "-i", str(seeds), "-o", str(out), "-x", str(HERE / "menu.dict"),
               "-t", str(limit_ms), "-V", str(seconds), "--", str(binary)]
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log,
                               stderr=subprocess.STDOUT, env=afl_environment())
    return process, log


def fuzzer_stats(out):
    stats = {}
    path = out / "default" / "fuzzer_stats"
    if path.exists():
        for line in path.read_text().splitlines():
            key, _, value = line.partition(":")
            stats[key.strip()] = value.strip()
    return stats


def kept_inputs(out):
    """Every input the fuzzer kept, with what it found it for."""
    for kind in ("queue", "crashes", "hangs"):
        for path in sorted((out / "default" / kind).glob("id:*")):
            yield kind, path


local = threading.local()


def replay(binary, path, scratch):
    """Runs one input on the sanitizer build; returns a failure or None."""
    if not hasattr(local, "folder"):  # a folder for each worker's gmon.out
        local.folder = tempfile.mkdtemp(dir=scratch)
    done = runs.run_whole([str(binary)], path.read_bytes(), REPLAY_TIMEOUT, local.folder)
    if not done.ended_by_itself or done.status != 0 or done.errors:
        return f"{runs.how_it_ended(done)}, standard error:\n" + \
               done.errors.decode(errors="replace")[:3000]
    return None


def hang_again(binary, path, limit_ms, scratch):
    """Runs an input kept as a hang on the fuzz build, HANG_RUNS times at
    most, each within the fuzzer's time limit; returns a failure for the
    first run that goes over it, or None and the runs' times."""
    times = []
    for _ in range(HANG_RUNS):
        start = time.monotonic()
        done = runs.run_whole([str(binary)], path.read_bytes(), limit_ms / 1000, scratch)
        if not done.ended_by_itself:
            return f"ran over {limit_ms} ms under afl-fuzz, and again on run {len(times) + 1} " \
                   f"of {HANG_RUNS} on {binary}: {runs.how_it_ended(done)}", times
        times.append(time.monotonic() - start)
    return None, times


def judge(program, out, fuzz_binary, check_binary, limit_ms):
    """Every input the fuzzer kept for the program: its kept hangs run
    again on the fuzz build, one at a time so that they compete with
    nothing of ours, then every input replayed on the sanitizer build.
    Returns the failures."""
    if not check_binary.exists():
        return [f"{program}: no sanitizer build at {check_binary} for the replay"]
    inputs = list(kept_inputs(out))
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        hangs = {}
        for kind, path in inputs:
            if kind == "hangs":
                hangs[path], times = hang_again(fuzz_binary, path, limit_ms, scratch)
                if not hangs[path]:
                    print(f"{program}: the input {path} ran over {limit_ms} ms under afl-fuzz, "
                          f"not again in {HANG_RUNS} runs on {fuzz_binary} "
                          f"({', '.join(f'{t:.3f}' for t in times)} s): a busy moment, "
                          f"not a hang", flush=True)
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
            results = pool.map(lambda item: (item, replay(check_binary, item[1], scratch)),
                               inputs)
            for (kind, path), failure in results:
                # What afl-fuzz saw fails even where the replay passes.
                if kind == "crashes":
                    failure = failure or "crashed under afl-fuzz only"
                if kind == "hangs":
                    failure = failure or hangs[path]
                if failure:
                    failures.append(f"{program}: the input {path} ({kind}): {failure}")
    print(f"{program}: {len(inputs)} inputs replayed on {check_binary}", flush=True)
    return failures


def fuzz(programs, args, failures):
    """Runs afl-fuzz on the programs side by side; returns those whose
    fuzzer ended well, after noting the others among the failures."""
    shutil.rmtree(args.out, ignore_errors=True)
    fuzzers = {}
    for program in programs:
        binary = args.fuzz_build / program / program
        if not binary.exists():
            failures.append(f"{program}: no fuzz build at {binary}")
            continue
        fuzzers[program] = start_fuzzer(program, binary, args.out / program, args.seconds,
                                        args.exec_timeout_ms)
    print(f"fuzzing {', '.join(fuzzers)} for {args.seconds} s each, side by side", flush=True)

    fuzzed = []
    for program, (process, log) in fuzzers.items():
        status = process.wait()
        log.close()
        out = args.out / program
        stats = fuzzer_stats(out)
        if status != 0 or not stats:
            tail = (out / "afl-fuzz.log").read_bytes()[-3000:].decode(errors="replace")
            failures.append(f"{program}: afl-fuzz ended with status {status}:\n{tail}")
            continue
        print(f"{program}: {stats.get('execs_done')} runs, {stats.get('corpus_count')} inputs "
              f"kept, {stats.get('saved_crashes')} crashes, {stats.get('saved_hangs')} hangs, "
              f"{stats.get('bitmap_cvg')} of the map", flush=True)
        fuzzed.append(program)
    return fuzzed


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--fuzz-build", type=pathlib.Path, required=True,
                        help="the build of the fuzz preset")
    parser.add_argument("--check-build", type=pathlib.Path, required=True,
                        help="the build of the sanitize preset, for the replay")
    parser.add_argument("--out", type=pathlib.Path, required=True,
                        help="the folder for the fuzzers' findings (emptied first, "
                             "unless --judge-only)")
    parser.add_argument("--seconds", type=int, default=60, help="fuzzing time of each program")
    parser.add_argument("--exec-timeout-ms", type=int, default=EXEC_TIMEOUT_MS,
                        help="afl-fuzz's time limit of one run, over which it keeps a hang")
    parser.add_argument("--judge-only", action="store_true",
                        help="no fuzzing: judge the inputs already kept in OUT")
    parser.add_argument("programs", nargs="*",
                        help="default: all three")
    args = parser.parse_args()

    programs = args.programs or menu.PROGRAMS
    failures = []
    fuzzed = programs if args.judge_only else fuzz(programs, args, failures)
    for program in fuzzed:
        # The programs run in scratch folders: their paths must be whole.
        failures += judge(program, args.out / program,
                          (args.fuzz_build / program / program).resolve(),
                          (args.check_build / program / program).resolve(),
                          args.exec_timeout_ms)

    for failure in failures:
        print(f"FAILED {failure}")
    if failures:
        print("Each failing input is a fault to mend; then make it a dialogue case "
              "(tools/dialogues/PROGRAM/NAME.in and NAME.out).")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Tests the checker's share of the machine and what it learns once
(tools/checker/checks.default_jobs(), tools/checker/our_cache.py).

The default jobs: the checker's own default under `taskset` of one
processor is 1, and a table of cgroup v2 files made in a temporary folder
(a quota of one and a half processors, one above the checker's own
cgroup, none, nonsense) gives what each allows.

Ours learnt once: our program is given to the checker through a wrapper
that notes each of its runs in a file of the test's own, and a folder of
the test's own is the user's cache folder (XDG_CACHE_HOME), never the
real one. A check of a failing version runs ours; a class of two copies
of it runs ours no more; the same check again runs ours not at all and
reports the same bytes (seconds aside); --no-cache runs it again and
writes nothing; a cache file cut short, of nonsense, or with an entry
changed by hand (its digest no longer that of its entries) is not used:
the report is the same, and ours runs again; checks of many seeds leave
the folder with the last few files and no temporary one.

A version's sessions shared among workers: one version that differs in
every group (it pops the oldest number), checked with jobs enough for two
workers, reports what the checker's own threads report with one job, its
sessions counted and its first differences the same.

Every time limit here is only there to stop a hang, many times what a run
needs on a busy machine.
"""
import argparse
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import zlib

import testing  # noqa: F401  (tools/ on the path)
from checker import checks, our_cache  # noqa: E402

LONG = "120"   # seconds: a session's time limit that only stops a hang
JOBS = "4"
WORKERS_JOBS = "5"  # two workers (version_workers.THREADS_A_WORKER), a version's sessions shared
OLDEST = pathlib.Path(__file__).resolve().parent / "compare-versions" / "pops-the-oldest.cpp"
SESSIONS = "6"
HANG = 1800    # seconds: a whole check, only to stop a hang


def expect(failures, condition, what):
    if not condition:
        failures.append(what)


def cgroup_cases(folder):
    """(what, the cgroup file, the mount file, the jobs expected), each in
    a folder of its own under `folder`."""
    allowed = len(os.sched_getaffinity(0))
    table = [("a quota of 1.5 processors", {"a/b/cpu.max": "150000 100000\n"}, "/a/b", 2),
             ("a quota above the checker's cgroup", {"a/cpu.max": "100000 100000\n",
                                                      "a/b/cpu.max": "max 100000\n"}, "/a/b", 1),
             ("no quota", {"a/b/cpu.max": "max 100000\n"}, "/a/b", allowed),
             ("a quota that makes no sense", {"a/b/cpu.max": "-5 zero\n"}, "/a/b", allowed),
             ("a cgroup path that climbs out", {"cpu.max": "100000 100000\n"}, "/../..", allowed)]
    cases = []
    for number, (what, files, own, jobs) in enumerate(table):
        root = folder / str(number)
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        (root / "cgroup").write_text(f"1:cpu:/\n0::{own}\n")
        (root / "mountinfo").write_text(
            f"20 1 0:42 / {root} rw,relatime - cgroup2 cgroup2 rw\n")
        cases.append((what, root / "cgroup", root / "mountinfo", min(jobs, allowed)))
    return cases


def check_jobs(folder):
    failures = []
    for what, cgroup, mounts, jobs in cgroup_cases(folder):
        found = checks.default_jobs(str(cgroup), str(mounts))
        expect(failures, found == jobs, f"{what}: {found} jobs, not {jobs}")
    one = sorted(os.sched_getaffinity(0))[0]
    done = subprocess.run(["taskset", "-c", str(one), sys.executable, "-c",
                           "import sys; sys.path.insert(0, sys.argv[1]); "
                           "from checker import checks; print(checks.default_jobs())",
                           str(testing.TOOLS)], capture_output=True, text=True, timeout=60)
    expect(failures, done.stdout.strip() == "1",
           f"under taskset of one processor the default is {done.stdout.strip()!r} jobs "
           f"({done.stderr.strip()})")
    return failures


class Checker:
    """compare.py with ours through a wrapper that counts its runs, and a
    cache folder of the test's own."""

    def __init__(self, tool, own, folder):
        self.tool, self.folder = tool, folder
        self.runs = folder / "runs-of-ours"
        self.wrapper = folder / "ours"
        self.wrapper.write_text(f'#!/bin/sh\necho run >> "{self.runs}"\nexec "{own}" "$@"\n')
        self.wrapper.chmod(0o755)
        self.cache = folder / "cache"
        self.cache.mkdir()

    def check(self, versions, *options):
        """(ours' runs, the report with the seconds aside, the exit status)."""
        self.runs.write_text("")
        environment = {**os.environ, "XDG_CACHE_HOME": str(self.cache)}
        environment.pop(our_cache.NO_CACHE, None)
        done = subprocess.run([sys.executable, str(self.tool), "stack-integers", *versions,
                               "--reference", str(self.wrapper), "--sessions", SESSIONS,
                               "--timeout", LONG, "--jobs", JOBS, "--no-places", *options],
                              capture_output=True, text=True, timeout=HANG, env=environment)
        report = re.sub(r"[0-9]+(\.[0-9]+)? ?s\b", "N s", done.stdout)
        return len(self.runs.read_text().splitlines()), report, done.returncode

    def files(self):
        folder = self.cache / our_cache.FOLDER_NAME
        return sorted(folder.iterdir()) if folder.exists() else []


def spoilt(path, how):
    """The cache file at `path` spoilt in one way."""
    data = path.read_bytes()
    if how == "cut short":
        path.write_bytes(data[:len(data) // 2])
    elif how == "nonsense":
        path.write_bytes(zlib.compress(b'{"format": 1, "known": [1, 2]}'))
    elif how == "an entry changed by hand":
        record = json.loads(zlib.decompress(data))
        key = sorted(record["known"])[0]
        record["known"][key]["status"] = (record["known"][key]["status"] + 1) % 256
        path.write_bytes(zlib.compress(json.dumps(record).encode()))


def check_cache(tool, own, differing, folder):
    failures = []
    checker = Checker(tool, own, folder)
    version = [f"loop={differing}"]
    first, report, status = checker.check(version)
    expect(failures, status == 1 and first > 0,
           f"the first check: status {status}, {first} runs of ours")
    files = checker.files()
    expect(failures, len(files) == 1, f"the first check left {len(files)} cache files")
    twice, _, _ = checker.check([*version, f"again={differing}"], "--no-cache")
    alone, _, _ = checker.check(version, "--no-cache")
    expect(failures, twice == alone,
           f"a class of two copies ran ours {twice} times, one alone {alone}")
    expect(failures, alone == first, f"--no-cache ran ours {alone} times, the first {first}")
    again, report_again, _ = checker.check(version)
    expect(failures, again == 0, f"the second check ran ours {again} times")
    expect(failures, report_again == report, "the second check's report is not the first's")
    for how in ("cut short", "nonsense", "an entry changed by hand"):
        for path in checker.files():
            spoilt(path, how)
        runs, spoilt_report, _ = checker.check(version)
        expect(failures, runs == first, f"with a cache file {how}, ours ran {runs} times, "
                                         f"not {first}")
        expect(failures, spoilt_report == report,
               f"with a cache file {how}, the report is not the first's")
    shutil.rmtree(checker.cache / our_cache.FOLDER_NAME, ignore_errors=True)
    checker.check(version, "--no-cache")
    expect(failures, not checker.files(), "--no-cache wrote a cache file")
    for seed in range(our_cache.KEPT + 3):
        checker.check(version, "--seed", str(seed + 7), "--only", "dialogue")
    names = [path.name for path in checker.files()]
    expect(failures, len(names) == our_cache.KEPT and all(n.endswith(".json.z") for n in names),
           f"after {our_cache.KEPT + 3} seeds the cache folder holds {names}")
    return failures


def check_shared_sessions(tool, own, folder):
    """One version's runs in the workers' parts, against the same in one process."""
    checker = Checker(tool, own, folder)
    version = [f"oldest={OLDEST}"]
    reports = {}
    for jobs in ("1", WORKERS_JOBS):
        json_file = folder / f"jobs-{jobs}.json"
        _, report, status = checker.check(version, "--jobs", jobs, "--json", str(json_file))
        groups = json.loads(json_file.read_text())["versions"][0]["groups"]
        counts = {name: (group["same"], group["differing"], group["unstable"])
                  for name, group in groups.items()}
        reports[jobs] = (report, status, counts)
    one, shared = reports["1"], reports[WORKERS_JOBS]
    failures = []
    expect(failures, one[1] == shared[1] == 1, f"exit status {one[1]} with one job, "
                                                 f"{shared[1]} with {WORKERS_JOBS}")
    expect(failures, one[2] == shared[2],
           f"with {WORKERS_JOBS} jobs the groups count {shared[2]}, with one {one[2]}")
    expect(failures, one[0] == shared[0],
           f"with {WORKERS_JOBS} jobs the report is not that of one job:\n{shared[0]}")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--compare", type=pathlib.Path, required=True)
    parser.add_argument("--program", type=pathlib.Path, required=True, help="ours")
    parser.add_argument("--differing", type=pathlib.Path, required=True,
                        help="a version that fails a group")
    args = parser.parse_args()
    missing = [name for name in ("taskset", "sh") if shutil.which(name) is None]
    if missing:
        print(f"missing: {', '.join(missing)}")
        return 1
    with tempfile.TemporaryDirectory(prefix="compare-share-") as scratch:
        folder = pathlib.Path(scratch)
        (folder / "jobs").mkdir()
        (folder / "cache").mkdir()
        (folder / "shared").mkdir()
        failures = check_jobs(folder / "jobs") + \
            check_cache(args.compare, args.program.resolve(), args.differing.resolve(),
                        folder / "cache") + \
            check_shared_sessions(args.compare, args.program.resolve(), folder / "shared")
    for failure in failures:
        print(f"FAIL: {failure}")
    print("all passed" if not failures else f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

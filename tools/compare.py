#!/usr/bin/env python3
"""Checks other versions of a program against the project's own, behaviour
by behaviour: the command line, and the order of the steps. Each step is a
call into the module of tools/checker/ that owns it (checker/__init__.py
tells which owns what); the manual is docs/checker.md."""
import argparse
import concurrent.futures
import dataclasses
import json
import os
import pathlib
import signal
import sys
import traceback

ROOT = pathlib.Path(__file__).resolve().parent.parent
from checker import checks  # noqa: E402  (the package beside this file)
from checker import class_faults  # noqa: E402
from checker import grades  # noqa: E402
from checker import groups  # noqa: E402
from checker import our_cache  # noqa: E402
from checker import our_runs  # noqa: E402
from checker import places_step  # noqa: E402
from checker import processes  # noqa: E402
from checker import report  # noqa: E402
from checker import results  # noqa: E402
from checker import sandbox  # noqa: E402
from checker import smaller_sessions  # noqa: E402
from checker import stored  # noqa: E402
from checker import version_runs  # noqa: E402
from checker import version_workers  # noqa: E402
from checker import versions  # noqa: E402
from checker.menu import PROGRAMS  # noqa: E402
from checker.progress import Progress  # noqa: E402

DIFFERS = 1
CANNOT_RUN = 2
USAGE = """\
python3 tools/compare.py PROGRAM [NAME=]VERSION... [--class DIR] [options]

Runs each VERSION (a program, or a C or C++ source file or a folder of
them, compiled first) and our PROGRAM (stack-records, stack-integers or
stack-visible) on the same sessions, in four groups (dialogue, prompts,
bad-input, end-of-input) that judge the behaviour (the words of the
output, white space and letter case set aside) and exact-text (the
dialogue's output, byte for byte), and says for each group whether the
version is the same (✓) or differs (✗), then the kind of its first
difference, on the smallest session found. Exit status: 0 when every version is the same in
every group run, 1 when any differs or could not be built or run, 2 when
the check itself cannot run. The manual: docs/checker.md.

Names are not options: an argument that names an existing file or folder
is a version wherever it stands, even when it begins with - (a submission
folder named --no-sandbox in ./subs/* is checked, and turns nothing off;
one named -2+3 too). The options are the other arguments that begin with
-, with their values; after -- every argument is a version.

A version is named by NAME=, else by its path's last component (subs/ann/
is ann); --class DIR names each entry of DIR by its name (a source file's
without .c or .cpp). A name two versions would share gets -2, -3, ... in
the order given. The outputs show no path of the teacher's."""


def is_option(argument):
    """Whether an argument is an option: it begins with - and names no file
    or folder (a name in a class's * is a version, whatever it looks like)."""
    return argument.startswith("-") and argument != "-" and not os.path.lexists(argument)


def values_taken(actions, option):
    """How many arguments after `option` are its values: 0, 1, or None for
    as many as come before the next that begins with -. An option argparse
    will refuse (unknown, or abbreviated two ways) takes none."""
    flag = option.partition("=")[0] if option.startswith("--") else option
    if flag != option:  # --json=FILE: its value is in it
        return 0
    found = {id(action): action for name, action in actions.items()
             if name == flag or flag.startswith("--") and name.startswith(flag)}
    action = actions.get(flag) or (next(iter(found.values())) if len(found) == 1 else None)
    if action is None or action.nargs == 0:
        return 0
    return None if action.nargs in ("+", "*") else (action.nargs or 1)


def values_end(arguments, start, count):
    """Where an option's values end that start at `start`: after `count`,
    or (None) before the next argument that begins with -, as argparse
    reads them."""
    if count is not None:
        return min(start + count, len(arguments))
    end = start
    while end < len(arguments) and not arguments[end].startswith("-"):
        end += 1
    return end


def split_arguments(arguments, actions):
    """(the options with their values, the other arguments: PROGRAM, then
    the versions), split before argparse reads the options, so that no
    version is taken for an option, nor an option's value for a version.
    `actions` holds each option's argparse action, by its names."""
    options, others, index = [], [], 0
    while index < len(arguments):
        argument, index = arguments[index], index + 1
        if argument == "--":
            return options, others + arguments[index:]
        if not is_option(argument):
            others.append(argument)
            continue
        end = values_end(arguments, index, values_taken(actions, argument))
        options += [argument, *arguments[index:end]]
        index = end
    return options, others


def seconds_given(text):
    """A time given on the command line, in seconds: more than 0."""
    seconds = float(text)
    if not seconds > 0:
        raise argparse.ArgumentTypeError(f"{text}: a time must be more than 0 seconds")
    return seconds


def parse_arguments():
    parser = argparse.ArgumentParser(usage=USAGE.split("\n", 1)[0].removeprefix("python3 "),
                                     description=USAGE.split("\n\n", 1)[1],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program", choices=PROGRAMS, metavar="PROGRAM",
                        help="stack-records, stack-integers or stack-visible")
    parser.add_argument("versions", nargs="*", metavar="[NAME=]VERSION",
                        help="a version to check: a program, a C or C++ source file or a "
                             "folder of them; NAME= names it in the report; a file or "
                             "folder's name as it stands, even one that begins with -")
    parser.add_argument("--class", dest="classes", action="append", default=[],
                        type=pathlib.Path, metavar="DIR",
                        help="check each entry of DIR (a source file, a folder of them, or a "
                             "program; hidden ones left out) as a version named by the "
                             "entry's name, a source's without .c or .cpp; beside the "
                             "versions named, and more than once")
    parser.add_argument("--only", nargs="+", choices=groups.NAMES, metavar="GROUP",
                        help="run these groups alone: " + ", ".join(groups.NAMES))
    parser.add_argument("--exact", action="store_true",
                        help="judge every group on the output's bytes, white space and letter "
                             "case too (exact-text is then left out)")
    parser.add_argument("--sessions", type=int, default=200, metavar="N",
                        help="random sessions after the dialogue cases, of all groups "
                             "(default 200)")
    parser.add_argument("--seed", type=int, default=1, metavar="S",
                        help="the seed of the random sessions (default 1): the same seed, "
                             "the same sessions")
    parser.add_argument("--timeout", type=float, default=5, metavar="SECONDS",
                        help="how long a session may take (default 5)")
    parser.add_argument("--json", type=pathlib.Path, metavar="FILE",
                        help="write everything the report says to FILE, as JSON")
    parser.add_argument("--whole", action="store_true",
                        help="show in the report the whole outputs, ours and the version's, "
                             "of each first difference's smallest session (always in the "
                             "files handed back and on the page)")
    parser.add_argument("--text-mode", action="store_true",
                        help="read \\r\\n as \\n in the versions' outputs (a Windows program "
                             "under wine)")
    parser.add_argument("--reference", type=pathlib.Path, metavar="PATH",
                        help="the project's program to compare with (default: "
                             "build/release/PROGRAM/PROGRAM, built when it is missing)")
    parser.add_argument("--budget", type=seconds_given, metavar="SECONDS",
                        help="how long a version's sessions may take in all; past it the rest "
                             f"are not run, and differ (default {checks.BUDGET_A_SESSION:g} a "
                             f"session, {checks.BUDGET_LEAST} at least)")
    parser.add_argument("--jobs", type=int, default=checks.default_jobs(), metavar="J",
                        help="sessions run at once, of all versions (default: one a "
                             "processor the checker may use: its affinity, its cgroup's "
                             "quota)")
    parser.add_argument("--points", default="", metavar="GROUP=N,...",
                        help="what a group is worth, given when it passes (default: 1 each)")
    parser.add_argument("--csv", type=pathlib.Path, metavar="FILE",
                        help="write a row a version to FILE, for a gradebook")
    parser.add_argument("--report-dir", type=pathlib.Path, metavar="DIR",
                        help="write each version's report and score to DIR/NAME.txt")
    parser.add_argument("--results", type=pathlib.Path, metavar="FILE",
                        help="write the one version's results to FILE in an autograder's "
                             "results.json form")
    parser.add_argument("--html", type=pathlib.Path, metavar="FILE",
                        help="write a page of the class to FILE")
    parser.add_argument("--regrade", type=pathlib.Path, metavar="CLASS.json",
                        help="check the one version given again, into the outputs of a class "
                             "checked before (its --json, and the --csv, --report-dir and "
                             "--html given, the same paths): its row, file, section and "
                             "entry replaced (added, for a name not in the class), the rest "
                             "not run again; with the class's own sessions, seed, time limit "
                             "and points")
    parser.add_argument("--no-sandbox", action="store_true",
                        help="run the versions with the limits alone, not in a sandbox")
    parser.add_argument("--no-places", action="store_true",
                        help="do not look for the places of a failing version's source to "
                             "look at (a build for coverage, run once more on every session)")
    parser.add_argument("--no-cache", action="store_true",
                        help="do not read or write what our program did on the sessions in "
                             "the user's cache folder (learnt again, once a check)")
    parser.add_argument("--no-fix", action="store_true",
                        help="do not say the one edit that makes every session the same, "
                             "when there is one: the places stay")
    # argparse has no public list of its options; _actions has been it since it began.
    actions = {name: action for action in parser._actions for name in action.option_strings}
    options, others = split_arguments(sys.argv[1:], actions)
    args = parser.parse_args([*options, "--", *others[:1]])
    try:
        given = [(versions.named(argument)[0], argument) for argument in others[1:]] + \
            [entry for folder in args.classes for entry in versions.class_entries(folder)]
    except OSError as error:
        parser.error(f"--class: {error.filename}: {error.strerror}")
    args.versions = [argument for _, argument in given]
    args.names = versions.names_made_unique([name for name, _ in given])
    if not args.versions:
        parser.error("the following arguments are required: [NAME=]VERSION (or --class DIR)")
    if args.sessions < 0 or args.timeout <= 0 or args.jobs < 1:
        parser.error("--sessions must be 0 or more, --timeout and --jobs more than 0")
    if args.results and len(args.versions) > 1:
        parser.error("--results is for one version: an autograder grades one at a time")
    try:
        args.points = grades.points_given(args.points, groups.NAMES) if args.points else \
            dict.fromkeys(groups.NAMES, 1)
    except ValueError as error:
        parser.error(str(error))
    args.groups = groups.asked(args.only, args.exact)
    if not args.groups:
        parser.error("--exact leaves exact-text out: it judges what the others then judge")
    if args.regrade:
        regrading(parser, args)
    return args


def regrading(parser, args):
    """Reads the class that --regrade names, and takes its settings: the
    version is checked as the others were."""
    if len(args.versions) != 1:
        parser.error("--regrade is for one version: the others are read from the class")
    try:
        args.stored = stored.summary_from(json.loads(args.regrade.read_text(encoding="utf-8")))
    except (OSError, ValueError) as error:
        parser.error(f"--regrade: {args.regrade}: {error}")
    setup = args.stored.setup
    if setup.program != args.program:
        parser.error(f"--regrade: {args.regrade} is a class of {setup.program}, "
                     f"not of {args.program}")
    args.json = args.json or args.regrade
    args.seed, args.sessions, args.timeout = setup.seed, args.stored.random_sessions, \
        args.stored.timeout
    args.groups, args.exact = [plan.group for plan in setup.groups], setup.exact
    args.points = {**dict.fromkeys(groups.NAMES, 1), **args.stored.points}


def regraded(summary, old):
    """The class `old` (a results.Summary read back) with the one version
    of `summary` in its place: the row of the same name replaced, or one
    added at the end."""
    new = summary.versions[0]
    names = [result.name for result in old.versions]
    versions = list(old.versions)
    if new.name in names:
        versions[names.index(new.name)] = new
    else:
        versions.append(new)
    # The class's faults are drawn again with it; its similarity to the
    # others is not, for their sources are not kept: a class checked whole
    # measures it.
    return dataclasses.replace(old, versions=tuple(versions),
                               class_faults=class_faults.faults_of(tuple(versions),
                                                                   list(old.points)))


def reference_program(args):
    """The project's program, built with the release preset when it is
    missing; CannotCheck when it cannot be had."""
    path = args.reference or ROOT / "build" / "release" / args.program / args.program
    if not args.reference and not path.exists():
        print(f"{path.relative_to(ROOT)} is missing: building it with the release preset",
              file=sys.stderr, flush=True)
        for step in (["cmake", "--preset", "release"], ["cmake", "--build", "--preset", "release"]):
            # Stopped as Ctrl-C stops a build, not killed: make removes what it had half made.
            if processes.run(step, cwd=ROOT, stdout=sys.stderr,
                             stop_signal=signal.SIGTERM).returncode != 0:
                raise checks.CannotCheck(f"{' '.join(step)} failed: no {args.program} to "
                                         "compare with")
    program = versions.runnable(str(path))
    if program is None:
        raise checks.CannotCheck(f"{path}: the reference is missing, or it cannot be run")
    return program


def sandboxing(args):
    """Whether the versions run in a sandbox, and the report's line when
    they do not (None when they do)."""
    if args.no_sandbox:
        return False, "no sandbox (--no-sandbox): the versions run with the limits alone"
    found = sandbox.available()
    if not found.works:
        return False, f"no sandbox: {found.why}; the versions run with the limits alone"
    return True, None


def prepare_versions(arguments, names, pool, scratch, progress, sandboxed):
    """Every version named (each by its name in `names`), compiled where it
    is given as sources: a version's sources side by side when the
    versions leave jobs free."""
    progress.phase("versions made ready", len(arguments))
    linked = versions.links_to_others(arguments)
    at_once = max(1, pool.jobs // len(arguments))
    return pool.map(list(zip(arguments, linked, names)), progress.counted(
        lambda item: versions.prepare(item[0], scratch, sandboxed, linked_to=item[1],
                                      name=item[2], at_once=at_once)))


def main():
    args = parse_arguments()
    sys.stdout.reconfigure(errors="backslashreplace")
    pool = checks.Pool(args.jobs)
    progress = Progress(sys.stderr, len(args.versions))
    processes.stop_on_signals(progress.stopped_line)
    processes.adopt_orphans()
    # The workers start, and the versions compile, while ours runs: each
    # takes some tenths of a second, as long as ours' runs or longer.
    with processes.scratch_folder() as scratch, progress, \
            version_workers.Started(version_workers.worker_count(len(args.versions),
                                                                 args.jobs)) as workers, \
            concurrent.futures.ThreadPoolExecutor(1) as background:
        reference = reference_program(args)
        sandboxed, unsandboxed = sandboxing(args)
        compiled = background.submit(prepare_versions, args.versions, args.names, pool, scratch,
                                     progress, sandboxed)
        memo = our_cache.open_memo(reference, args.program, args.seed, args.sessions,
                                   enabled=not args.no_cache)
        context = checks.Context(args.program, str(reference), args.timeout, args.text_mode,
                                 scratch, pool, sandboxed, args.budget, memo,
                                 judged=tuple(args.groups), exact=args.exact)
        all_checks, left_out = our_runs.our_checks(context, groups.sessions_asked(args.groups),
                                                   args.sessions, args.seed, progress)
        prepared = compiled.result()
        progress.clear()
        if all(group in left_out for group in args.groups):
            # Nothing run is no pass: with --only GROUP the exit status is a grade.
            raise checks.CannotCheck("no group asked for can be run here: " +
                                     "; ".join(f"{g}: {why}" for g, why in left_out.items()))
        shown = reference.relative_to(ROOT) if reference.is_relative_to(ROOT) else reference
        setup = results.setup_of(args.program, shown, args.seed, args.groups, all_checks,
                                 left_out, unsandboxed, args.exact)
        print("\n".join(report.heading_lines(setup)), flush=True)
        checked = version_runs.run_versions(prepared, all_checks, context, progress,
                                            workers.workers)
        smaller = smaller_sessions.shrink_failures(prepared, checked, all_checks, context,
                                                   progress)
        places = None if args.no_places else \
            places_step.find_places(prepared, checked, all_checks, context, progress,
                                    smaller, want_fix=not args.no_fix, workers=workers.workers)
        memo.save()
    points = {group: args.points[group] for group in setup.run}
    summary = results.summary_of(setup, reference, args.sessions, args.timeout, points,
                                 prepared, results.Steps(checked, smaller, places), all_checks)
    for result in summary.versions:
        print("\n".join(report.version_lines(result, whole=args.whole)))
    only = None
    if args.regrade:
        only, summary = summary.versions[0].name, regraded(summary, args.stored)
    print()
    print("\n".join(report.table_lines(summary)))
    for line in report.class_lines(summary):  # what the class gets wrong, similar submissions
        print(line)
    status = 0 if summary.all_same else DIFFERS
    if args.json:
        record = report.summary_record(summary, status)
        record[stored.KEY] = stored.record(summary)
        args.json.write_text(json.dumps(record, indent=1, ensure_ascii=False) + "\n")
    grades.write_outputs(grades.Outputs(args.csv, args.report_dir, args.results, args.html),
                         summary, only)
    return status


def checked_main():
    """main(), whose own failures end with status 2, never 1: a difference
    is the versions', a failure of the check is not."""
    try:
        return main()
    except checks.CannotCheck as error:
        print(f"compare.py: {error}", file=sys.stderr)
    except Exception:  # noqa: BLE001  (any fault of the checker: said, and status 2)
        traceback.print_exc()
        print("compare.py: the check itself failed (above): nothing is said of the versions",
              file=sys.stderr)
    return CANNOT_RUN


if __name__ == "__main__":
    sys.exit(checked_main())

#!/usr/bin/env python3
"""Tests tools/compare.py, the checker of other versions of the programs.

For each program given with --program, a class of three: the program
itself, its plain loop of scanf and printf that writes out every prompt
(right on well-formed sessions alone) and the same loop that writes its
output only when its buffer fills (it holds its prompts). The program must
be the same in every group; the first loop in the dialogue and prompts
groups alone, the second in the dialogue alone; the first difference shown
must be the first session of the first group that fails, with the line
where the outputs part; the table and the JSON must say the same.

With the first program the class has versions made for the purpose too:
one given as a source that pops the oldest integer (it fails the dialogue),
one that does not compile, a missing one, one that prints forever past the
end of ours, one that crashes after a message on standard error. Then one
whose first run of a session differs and whose second does not (unstable),
one that never ends (with a child of its own: nothing may be left running)
and one that spins, told apart by their kind (one that fills its memory
past its time limit, busy and silent, does not spin), one whose \\r\\n
line ends the text mode reads as \\n, and the errors of use and of the
check itself, each with status 2.

Versions of stack-visible made from its own source by a change of a line or
two, each with one kind and one verdict: a message without its !, the menu
line without its blank (both pass prompts), the number's prompt held (it
fails prompts alone, and still fails them when its output has parted from
ours at once), numbers out of range taken (it fails bad-input alone: the
end-of-input sessions hold no bad answer), the prompt sent to standard
error. The kind of each difference from a table of runs, and the random
end-of-input sessions, well-formed ones cut short. Runs started while
another job sweeps the orphans, a sweep let in at every point where the
start lets go of the children's lock: none is taken for an orphan.
A version's sources compiled each by a compiler of its own, then linked,
say what one command says: two sources with an error each, the first
source's error first; two that link to two mains, the linker's words and
no program; two right ones, a program that runs.

Every time limit given to the checker is only there to stop a hang, many
times what a run needs on a busy machine, apart from the one of the versions
that never end, whose report does not depend on it.
"""
import argparse
import json
import os
import pathlib
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import time

from testing import sessions
import testing
from checker import checks, compiling, differences, outcomes, processes, results, runs, sentences, sinks  # tools/, through testing

HERE = pathlib.Path(__file__).resolve().parent
VERSIONS = HERE / "compare-versions"
VISIBLE_SOURCE = HERE.parent / "stack-visible" / "TestStack.cpp"
SESSIONS = 12  # random sessions, of all groups
SEED = 7
JOBS = 4       # sessions run at once: the tests share the machine
LONG = "120"   # seconds: a session's time limit that only stops a hang


def compare(tool, arguments, env=None, cwd=None):
    done = subprocess.run([sys.executable, str(tool), *arguments, "--jobs", str(JOBS)],
                          capture_output=True, text=True, env=env, cwd=cwd, timeout=1800)
    return done.returncode, done.stdout, done.stderr


def expect(failures, condition, what, output=""):
    if not condition:
        failures.append(what + (f"\n--- the output:\n{output}" if output else ""))


def write_script(folder, name, text):
    path = pathlib.Path(folder) / name
    path.write_text("#!/bin/sh\n" + text)
    path.chmod(path.stat().st_mode | stat.S_IXUSR)
    return str(path)


def first_differing(own, loop, program, group, folder):
    """The first session of the group where the loop differs from the
    program, with the line where their outputs part, found by running both."""
    of_group = [s for s in sessions.dialogue_cases(program) +
                sessions.random_sessions(program, SESSIONS, SEED) if s.group == group]
    for session in of_group:
        a = runs.run_whole([own], session.given, 60, folder)
        b = runs.run_whole([loop], session.given, 60, folder)
        if (a.output, a.status) != (b.output, b.status):
            at = testing.first_difference(b.output, a.output)
            return session.name, a.output.count(b"\n", 0, at) + 1
    return None, None


def verdicts(record):
    """A version's record in the JSON as {group: "same" or "differs"}."""
    return {group: entry["verdict"] for group, entry in record["groups"].items()}


def check_class(tool, program, own, flushing, holding, folder, extras):
    """The class of the program, its two loops and, for the first program,
    the versions made for the purpose; returns the failures."""
    failures = []
    report = pathlib.Path(folder) / f"{program}.json"
    names = {"own": own, "well-formed-only": flushing, "holds": holding}
    status, output, errors = compare(tool, [program, *(f"{n}={p}" for n, p in names.items()),
                                            *extras, "--reference", own,
                                            "--sessions", str(SESSIONS), "--seed", str(SEED),
                                            "--timeout", LONG, "--json", str(report)])
    expect(failures, status == 1, f"exit status {status}, not 1; standard error {errors!r}")
    records = {r["name"]: r for r in json.loads(report.read_text())["versions"]} \
        if report.exists() else {}
    all_same = dict.fromkeys(("dialogue", "prompts", "bad-input", "end-of-input", "exact-text"),
                             "same")
    for name, expected in (("own", all_same),
                           ("well-formed-only", {**all_same, "bad-input": "differs",
                                                 "end-of-input": "differs"}),
                           ("holds", {"dialogue": "same", "prompts": "differs",
                                      "bad-input": "differs", "end-of-input": "differs",
                                      "exact-text": "same"})):
        expect(failures, name in records and verdicts(records[name]) == expected,
               f"{name}: the groups are not {expected}", output)
    expect(failures, re.search(r"^  dialogue +✓ (\d+) of \1 the same$", output, re.M)
           and re.search(r"^  bad-input +✗ \d+ of \d+ the same: case ", output, re.M),
           "the groups' lines do not give the verdicts and the first cases that differ", output)
    name, line = first_differing(own, flushing, program, "bad-input", folder)
    part = output.partition("\nwell-formed-only (")[2].partition("\n\n")[0]
    # Where the session's own outputs part, or a smaller session made from it.
    expect(failures, f"the first difference, in bad-input, is {name}:" in part
           and (f"the outputs part at line {line}," in part or f"made from {name} in" in part),
           f"the loop's first difference is not shown as {name}, line {line}", output)
    part = output.partition("\nholds (")[2].partition("\n\n")[0]
    expect(failures, "the first difference, in prompts, is case " in part
           and "prompt-held: yours waited for the choice with " in part
           and " not shown (answer 1, " in part
           and "(nothing more: it waits for an answer)" in part,
           "the loop that holds its prompts is not shown waiting for its first answer", output)
    table = output[output.rfind("\nversion "):]
    expect(failures, re.search(r"^own +5/5 +✓ (\d+)/\1 +✓ (\d+)/\2 +✓ (\d+)/\3 +"
                               r"✓ (\d+)/\4 +✓ (\d+)/\5$", table, re.M)
           and re.search(r"^holds +2/5 +✓ (\d+)/\1 +✗ 0/\d+ +✗ \d+/\d+ +✗ \d+/\d+ +"
                         r"✓ (\d+)/\2 +prompts: case ", table, re.M),
           "the table does not give each group's verdict", output)
    if extras:
        failures += check_made_versions(records, output)
    return [f"{program}: {failure}" for failure in failures]


def made_versions(own, folder):
    """The versions made for the purpose, as the checker is given them."""
    forever = write_script(folder, "prints-forever", f"'{own}'\nyes\n")
    crash = write_script(folder, "crashes", "echo 'crashes: a message of its own' >&2\n"
                                            "kill -SEGV $$\n")
    return [f"oldest={VERSIONS / 'pops-the-oldest.cpp'}",
            f"broken={VERSIONS / 'does-not-compile.c'}", "missing=/no/such/version",
            f"forever={forever}", f"crash={crash}"]


def check_made_versions(records, output):
    failures = []
    oldest = records.get("oldest", {})
    expect(failures, oldest.get("groups", {}).get("dialogue", {}).get("verdict") == "differs"
           and re.search(r"^oldest \(.*pops-the-oldest\.cpp\):\n  dialogue +✗", output, re.M)
           and "\n  the first difference, in dialogue, is case " in output,
           "the version from a source is not compiled and shown failing the dialogue", output)
    for name, problem in (("broken", r"does not compile: .*does-not-compile\.c:\d+:\d+: error"),
                          ("missing", "missing: ")):
        expect(failures, re.match(problem, records.get(name, {}).get("problem", ""))
               and re.search(rf"^{name} +0/5 +- +- +- +- +- +{problem}", output, re.M),
               f"{name}: its row does not say {problem!r}", output)
    forever = records.get("forever", {}).get("groups", {}).get("dialogue", {})
    first = forever.get("first_difference") or {}
    expect(failures, first.get("yours") == "stopped once it had printed past the end of ours"
           and first.get("kind") == "extra-output"
           and sum(line.startswith("  yours ") for line in first.get("report", [])) == 3,
           "the version that prints forever is not stopped past the end of ours, with its "
           "three lines shown", output)
    crash = records.get("crash", {}).get("groups", {}).get("dialogue", {})
    first = crash.get("first_difference") or {}
    expect(failures, first.get("yours") == "ended by signal SIGSEGV" and first.get("kind") == "crash"
           and "crashes: a message of its own" in first.get("standard_error", "")
           and "  standard error of yours:\n      | crashes: a message of its own\n" in output,
           "the crash is not named by its signal, with its standard error", output)
    return failures


MENU_END = b"\n\nDwste thn epilogh sas(1-6, 0 gia eksodo):"
Ending = outcomes.Ending
# A run stopped at its time limit, or spinning, by default busy and silent
# all the time (the facts of its Run).
BUSY_AND_SILENT = {"seconds_at_limit": 5.0, "seconds_after_input": 5.0, "quiet_seconds": 5.0,
                   "stretch": outcomes.Stretch(5.0, 5.0, memory_grew=False)}

# The kind of each difference, decided from the outputs and how a run
# ended: (kind, ours, yours, how yours ended, its status, a part of the
# kind's line). Yours is compared with ours as a run compares it.
# Reads its input, then for 1.5 s takes a MiB of memory every 10 ms of
# work on the processor, printing nothing; then ends.
FILLS_ITS_MEMORY = """cat >/dev/null
exec python3 -c '
import time
kept, end = [], time.monotonic() + 1.5
while time.monotonic() < end:
    kept.append(b"x" * (1 << 20))
    busy = time.monotonic() + 0.01
    while time.monotonic() < busy:
        pass
'
"""
KINDS = [
    ("white-space", b"a\n6. Illegal access (no action) \nb\n",
     b"a\n6. Illegal access (no action)\nb\n", Ending.ENDED, 0,
     "line 2 of yours has no blank at its end (ours: '6. Illegal access"),
    ("blank-lines", b"a\n\nKeni stoiva!\nb\n", b"a\nKeni stoiva!\nb\n", Ending.ENDED, 0,
     "from line 2 the lines are the same but for their line breaks"),
    ("line-ends", b"a\nb\n", b"a\r\nb\r\n", Ending.ENDED, 0,
     "line 1 of yours ends with \\r\\n, ours with \\n"),
    ("letter-case", b"a\nKeni stoiva!\n", b"a\nKeni Stoiva!\n", Ending.ENDED, 0,
     "line 2 of yours is 'Keni Stoiva!', ours 'Keni stoiva!'"),
    ("number", b"a\nEkshx8h epityxws o ari8mos 7!\n", b"a\nEkshx8h epityxws o ari8mos 5!\n",
     Ending.ENDED, 0, "line 2 of yours has 5 where ours has 7"),
    ("text", b"a\nKeni stoiva!\n", b"a\nKeni stoiva\n", Ending.ENDED, 0,
     "line 2 of yours is 'Keni stoiva', ours 'Keni stoiva!'"),
    ("missing-output", b"a\nb\nc\n", b"a\n", Ending.ENDED, 0,
     "yours prints nothing more from line 2, column 1 (exit status 0), where ours goes on "
     "with 'b'"),
    ("extra-output", b"a\n", b"a\nb\nc\nd\n", Ending.PAST_END, None,
     "yours goes on where ours has ended (line 2, column 1), with 'b'"),
    ("extra-output", MENU_END, MENU_END + b"y\ny\ny\n", Ending.PAST_END, None,
     "yours goes on where ours has ended (line 3, column 42), with 'y'"),
    ("spins", b"a\n", b"a\n", Ending.TIME, None,
     "yours ran for 5 s after the input had ended, busy on the processor and printing "
     "nothing; ours ends there"),
    # Busy a second once its input had ended, printing nothing: stopped then.
    ("spins", b"a\n", b"a\n", Ending.SPUN, None,
     "yours ran for 1 s after the input had ended, busy on the processor",
     {"seconds_at_limit": 0.0, "seconds_after_input": 1.0}),
    # Busy, but it printed until the end: slow, not spinning. Asleep: waiting.
    # Busy and silent, but its memory grew: filling it, not spinning.
    ("missing-output", b"a\nb\n", b"a\n", Ending.TIME, None,
     "yours prints nothing more from line 2, column 1 (did not end within 5 s (stopped))",
     {"quiet_seconds": 0.01, "stretch": None}),
    ("exit-status", b"a\n", b"a\n", Ending.TIME, None,
     "the output is the same; yours: did not end within 5 s (stopped)",
     {"stretch": outcomes.Stretch(5.0, 0.0, memory_grew=False)}),
    ("exit-status", b"a\n", b"a\n", Ending.TIME, None,
     "the output is the same; yours: did not end within 5 s (stopped)",
     {"stretch": outcomes.Stretch(5.0, 5.0, memory_grew=True)}),
    ("exit-status", b"a\n", b"a\n", Ending.ENDED, 1,
     "the output is the same; yours: exit status 1, ours: exit status 0"),
    ("crash", b"a\nb\n", b"a\n", Ending.ENDED, -11, "yours was ended by signal SIGSEGV"),
    ("prompt-held", MENU_END + b"Dwse enan ari8mo: \n", MENU_END, Ending.HELD, None,
     'yours waited for the number with "Dwse enan ari8mo: " not shown (answer 2, \'7\')'),
    ("cannot-run", b"a\n", b"", Ending.NOT_STARTED, None, "could not be started"),
]


def check_kinds():
    """Each kind of difference named, with its line, from a table of runs."""
    failures = []
    for kind, ours, yours, ending, status, words, *facts in KINDS:
        watch = sinks.Watch(ours, text_mode=False)
        watch.take(yours)
        watch.finish()
        stopped = BUSY_AND_SILENT if ending in (Ending.TIME, Ending.SPUN) else {}
        run = outcomes.Run(ending, status=status, parted=watch.parted,
                           tail=bytes(watch.tail or b""), words=watch.words_parted(),
                           held=1 if ending is Ending.HELD else None,
                           **{**stopped, **(facts[0] if facts else {})})
        answers = [outcomes.AnswerAt(len(MENU_END), b"2\n"),
                   outcomes.AnswerAt(len(ours) - 1, b"7\n")]
        check = checks.Check("dialogue", sessions.Session("a case", b"2\n7\n", "dialogue"),
                             answers, ours, 0)
        # The kinds of a difference in bytes: the exact text's.
        found = differences.decide(check, run, judgement=outcomes.Judgement.BYTES)
        line = sentences.kind_line(results.run_facts(found, "stack-integers")) if found else ""
        expect(failures, found is not None and found.kind.value == kind
               and line.startswith(f"{kind}: ") and words in line,
               f"{kind}: named {found.kind.value if found else None!r}, with the line {line!r}")
    return [f"the kinds of difference: {failure}" for failure in failures]


# Changes of stack-visible's own source, each a line or two, so that the
# change is all that differs: each version shows one kind and one verdict.
BANG = ('writeLine("\\nKeni stoiva!");', 'writeLine("\\nKeni stoiva");')
MENU_BLANK = ('"\\n5. Merikh apokrypsi "', '"\\n5. Merikh apokrypsi"')
NUMBER_PROMPT_HELD = ('writeText("Dwse enan ari8mo: ");\n    int count = readDecimal(number);',
                      'int count = readDecimal(number);\n    writeText("Dwse enan ari8mo: ");')
OUT_OF_RANGE_TAKEN = ("    if (magnitude > limit)\n        return 0;\n", "")
PROMPT_TO_ERRORS = ('writeText("Dwse enan ari8mo: ");', 'std::fputs("Dwse enan ari8mo: ", stderr);')

# (name, its changes, the verdicts, and the first difference's group, its
# kind and words of its report).
CHANGED = [
    ("message-without-bang", [BANG], {"dialogue": "differs", "prompts": "same"},
     ("dialogue", "text", "yours is 'Keni stoiva', ours 'Keni stoiva!'",
      "the outputs part after answer 6, '3'")),
    # A slip of white space alone: the behaviour is ours, the exact text not.
    ("menu-line-without-blank", [MENU_BLANK],
     {"dialogue": "same", "prompts": "same", "bad-input": "same", "end-of-input": "same",
      "exact-text": "differs"},
     ("exact-text", "white-space", "has no blank at its end (ours: '5. Merikh apokrypsi ')")),
    ("number-prompt-held", [NUMBER_PROMPT_HELD],
     {"dialogue": "same", "prompts": "differs", "bad-input": "same", "end-of-input": "same"},
     ("prompts", "prompt-held",
      'waited for the number with "Dwse enan ari8mo: " not shown (answer ')),
    # Its output parts from ours at once: the held prompt comes after.
    ("menu-line-without-blank-number-prompt-held", [MENU_BLANK, NUMBER_PROMPT_HELD],
     {"prompts": "differs"}, ("prompts", "prompt-held",
      'waited for the number with "Dwse enan ari8mo: " not shown (answer ')),
    ("numbers-out-of-range-taken", [OUT_OF_RANGE_TAKEN],
     {"dialogue": "same", "prompts": "same", "bad-input": "differs", "end-of-input": "same"},
     ("bad-input", "text", "the outputs part after answer 8, '4' (the answers before it: '2', "
                           "'99999999999', '5')")),
    ("prompt-on-standard-error", [PROMPT_TO_ERRORS], {"dialogue": "differs", "prompts": "same"},
     ("dialogue", "text", "yours wrote 'Dwse enan ari8mo: ' to standard error")),
]


def check_changed(tool, own, folder):
    """The versions of stack-visible changed in a line or two: each group's
    verdict, and the kind of the first difference with its line and the
    answer ours had just read there."""
    failures = []
    source = VISIBLE_SOURCE.read_text()
    versions = []
    for name, changes, *_ in CHANGED:
        changed = source
        for old, new in changes:
            expect(failures, source.count(old) == 1,
                   f"{name}: {old!r} is not once in {VISIBLE_SOURCE}")
            changed = changed.replace(old, new)
        path = pathlib.Path(folder) / name / "TestStack.cpp"
        path.parent.mkdir()
        path.write_text(changed)
        versions.append(f"{name}={path}")
    report = pathlib.Path(folder) / "changed.json"
    status, output, errors = compare(tool, ["stack-visible", *versions, "--reference", own,
                                            "--sessions", str(SESSIONS), "--seed", str(SEED),
                                            "--timeout", LONG, "--json", str(report)])
    expect(failures, status == 1, f"exit status {status}, not 1; standard error {errors!r}")
    records = {r["name"]: r for r in json.loads(report.read_text())["versions"]} \
        if report.exists() else {}
    for name, _, groups, (group, kind, *words) in CHANGED:
        found = verdicts(records.get(name, {"groups": {}}))
        expect(failures, all(found.get(g) == v for g, v in groups.items()),
               f"{name}: the groups are {found}, not {groups}", output)
        first = records.get(name, {}).get("groups", {}).get(group, {}).get("first_difference")
        report_lines = "\n".join(first["report"]) if first else ""
        expect(failures, first and first["kind"] == kind
               and all(w in report_lines for w in words)
               and f"\n    {first['look_at']}\n" in output,
               f"{name}: its first difference is not of the kind {kind}, with {words}", output)
    errors_kept = records.get("prompt-on-standard-error", {}).get("groups", {}) \
        .get("dialogue", {}).get("first_difference") or {}
    expect(failures, "Dwse enan ari8mo: " in errors_kept.get("standard_error", ""),
           "the prompt on standard error is not kept in its first difference", output)
    return [f"stack-visible, changed: {failure}" for failure in failures]


# Changes of the integer stack's plain loop that writes out every prompt
# (bench/baseline/integers.cpp), each a way a user at a terminal meets.
LOOP_SOURCE = HERE.parent / "bench" / "baseline"
MENU_LINES = ('"\\n\\n1. Dhmioyrgia stoivas"\n'
              '                    "\\n2. Othisi akeraioy sth stoiva"\n'
              '                    "\\n3. Eksagwgh akeraioy apo th stoiva"\n'
              '                    "\\n4. Elegxos gia kenh stoiva"\n'
              '                    "\\n5. Katastrofi"\n'
              '                    "\\n6. Illegal access (no action) "\n'
              '                    "\\n\\nDwste thn epilogh sas(1-6, 0 gia eksodo):"')
LOOP_MENU = (f"std::printf({MENU_LINES});", "std::fputs(MENU, stdout);")
LOOP_MENU_TEXT = ("int main() {", f"static const char MENU[] = {MENU_LINES};\n\nint main() {{")
LOOP_CHOICE = ('if (std::scanf("%d", &option) != 1 || option == 0)',
               'int got;\n        while ((got = std::scanf("%d", &option)) == 0) {\n'
               '            std::scanf("%*[^\\n]");\n'
               '            std::fputs(MENU, stdout);  // asked again, and not written out\n'
               '        }\n        if (got != 1 || option == 0)')
LOOP_PROMPT_BLANK = ('std::printf("Dwse enan ari8mo: ");', 'std::printf("Dwse enan ari8mo:");')
LOOP_ZERO_LINE = ('std::scanf("%d", &number);',
                  'if (std::getchar() == \'\\n\') {  // the number on a line of its own\n'
                  '                char line[32];\n'
                  '                if (!std::fgets(line, sizeof line, stdin) || '
                  'std::strcmp(line, "0\\n") == 0)\n'
                  '                    return 0;\n'
                  '                number = std::atoi(line);\n'
                  '            } else {\n'
                  '                std::scanf("%d", &number);\n'
                  '            }')
LOOP_LIBRARY = ('#include <cstdio>', '#include <cstdio>\n#include <cstdlib>\n#include <cstring>')

# (name, its changes, the verdicts, and the first difference's group and kind)
TYPED = [
    ("held-after-a-bad-choice", [LOOP_MENU, LOOP_MENU_TEXT, LOOP_CHOICE],
     {"dialogue": "same", "prompts": "differs"}, ("prompts", "prompt-held")),
    ("number-prompt-short-of-its-blank", [LOOP_PROMPT_BLANK],
     {"dialogue": "same", "prompts": "same", "exact-text": "differs"},
     ("exact-text", "white-space")),
    ("quits-at-a-line-of-0", [LOOP_LIBRARY, LOOP_ZERO_LINE],
     {"dialogue": "differs", "prompts": "same"}, ("dialogue", "missing-output")),
]


def check_typed(tool, own, folder):
    """Versions of the plain loop that differ from ours only where a user
    types at a terminal: each group's verdict, and the first difference's
    kind."""
    failures = []
    source = (LOOP_SOURCE / "integers.cpp").read_text()
    versions = []
    for name, changes, *_ in TYPED:
        changed = source
        for old, new in changes:
            expect(failures, changed.count(old) == 1, f"{name}: {old!r} is not once in the loop")
            changed = changed.replace(old, new)
        path = pathlib.Path(folder) / name / "loop.cpp"
        path.parent.mkdir()
        path.write_text(changed.replace('#include "plain-io.h"',
                                        '#define FLUSH_BEFORE_READ 1\n#include "plain-io.h"'))
        (path.parent / "plain-io.h").write_text((LOOP_SOURCE / "plain-io.h").read_text())
        versions.append(f"{name}={path.parent}")
    report = pathlib.Path(folder) / "typed.json"
    status, output, errors = compare(tool, ["stack-integers", *versions, "--reference", own,
                                            "--sessions", str(SESSIONS), "--seed", str(SEED),
                                            "--timeout", LONG, "--json", str(report)])
    expect(failures, status == 1, f"exit status {status}, not 1; standard error {errors!r}")
    records = {r["name"]: r for r in json.loads(report.read_text())["versions"]} \
        if report.exists() else {}
    for name, _, groups, (group, kind) in TYPED:
        record = records.get(name, {"groups": {}})
        found = verdicts(record)
        expect(failures, all(found.get(g) == v for g, v in groups.items()),
               f"{name}: the groups are {found}, not {groups}", output)
        first = record["groups"].get(group, {}).get("first_difference") or {}
        expect(failures, first.get("kind") == kind,
               f"{name}: its first difference is {first.get('kind')}, not {kind}", output)
    return [f"stack-integers, typed: {failure}" for failure in failures]


# Versions of the class that read on after a bad answer printing nothing
# (no prompt is held: prompts passes, bad-input fails) and one that reads
# one answer ahead (its prompts are held): (program, path, verdicts).
STUDENTS = HERE / "student-versions"
READ_ON = [
    ("stack-integers", "stack-integers/sign-reads-on.c", {"prompts": "same", "bad-input": "differs"}),
    ("stack-integers", "stack-integers/skips-a-word.c", {"prompts": "same", "bad-input": "differs"}),
    ("stack-integers", "stack-integers/line-reader.c", {"prompts": "same", "bad-input": "differs"}),
    ("stack-visible", "stack-visible/sign-skips-space.cpp",
     {"prompts": "same", "bad-input": "differs"}),
    ("stack-visible", "stack-visible/reads-ahead.cpp", {"prompts": "differs", "bad-input": "same"}),
]


def check_read_on(tool, programs, folder):
    """Each version that reads on after a bad answer passes prompts and
    fails bad-input; the one that reads ahead fails prompts, as held."""
    failures = []
    for program in sorted({program for program, *_ in READ_ON}):
        chosen = [(path, groups) for p, path, groups in READ_ON if p == program]
        report = pathlib.Path(folder) / f"read-on-{program}.json"
        status, output, errors = compare(tool, [
            program, *(f"v{i}={STUDENTS / path}" for i, (path, _) in enumerate(chosen)),
            "--reference", programs[program], "--only", "prompts", "bad-input",
            "--sessions", str(SESSIONS), "--seed", str(SEED), "--timeout", LONG,
            "--no-places", "--json", str(report)])
        records = json.loads(report.read_text())["versions"] if report.exists() else []
        for (path, groups), record in zip(chosen, records + [{"groups": {}}] * len(chosen)):
            found = verdicts(record)
            held = (record["groups"].get("prompts", {}).get("first_difference") or {}).get("kind")
            expect(failures, found == groups and (groups["prompts"] == "same"
                                                  or held == "prompt-held"),
                   f"{path}: the groups are {found} ({held}), not {groups}", output)
    return [f"read on after a bad answer: {failure}" for failure in failures]


def check_malformed_sessions_end(records, folder):
    """Every random malformed session of stack-records (of the checker's
    default seed) ends where ours reads a 0 as a choice, its bad answers
    and all: what follows is never read."""
    failures = []
    for session in sessions.random_sessions("stack-records", 300, 1):
        if session.group != "bad-input":
            continue
        alone = runs.run_whole([records], session.given, 60, folder)
        more = runs.run_whole([records], session.given + b"\n4\n0\n", 60, folder)
        expect(failures, alone.output == more.output,
               f"{session.name} does not end with a 0 that ours reads: {session.given[-80:]!r}")
    return [f"malformed sessions: {failure}" for failure in failures[:3]]


def check_cut_sessions():
    """The random end-of-input sessions are well-formed ones cut short: in
    stack-integers every whole answer is a number within an int, and the
    white space is that of a well-formed session (one blank between the
    answers of a line, no blank or \\r\\n lines): a bad answer there would
    fail a version right at the end of the input."""
    failures = []
    cut = [s for s in sessions.random_sessions("stack-integers", 300, SEED)
           if s.group == "end-of-input"]
    for session in cut:
        answers = session.given.split()
        whole = answers if session.given[-1:].isspace() else answers[:-1]  # the last may be cut
        bad = [a for a in whole if not re.fullmatch(rb"-?\d+", a) or not -2**31 <= int(a) < 2**31]
        spaced = re.search(rb"[^ \n0-9-]|  |\n\n|^\n| \n", session.given)
        expect(failures, not bad and not spaced,
               f"{session.name} is no well-formed session cut short: {session.given[:200]!r}")
    return [f"cut sessions: {failure}" for failure in failures[:3]]


def still_running(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rpartition(")")[2].split()[0] != "Z"  # a zombie has ended
    except FileNotFoundError:
        return False


def check_unstable_and_stopped(tool, program, own, folder):
    """A version whose first run of each session differs and whose second
    is ours: unstable; one that never ends, with a child: stopped, with its
    child, in every run. Their scripts keep marks outside their folders,
    as no sandbox lets them: they run with the limits alone (the sandbox
    stops such children too: compare_sandbox.py)."""
    failures = []
    marks = pathlib.Path(folder) / "marks"
    marks.mkdir()
    unstable = write_script(folder, "unstable", 'input=./input.$$\ncat >"$input"\n'
                            'key=$(cksum <"$input" | tr " " -)\n'
                            f'[ -e \'{marks}\'/"$key" ] && exec \'{own}\' <"$input"\n'
                            f'touch \'{marks}\'/"$key"\necho first\n')
    status, output, errors = compare(tool, [program, unstable, "--only", "dialogue",
                                            "--reference", own, "--sessions", "3",
                                            "--timeout", LONG, "--no-sandbox"])
    total = sum(s.group == "dialogue" for s in sessions.dialogue_cases(program)) + 1
    expect(failures, status == 1 and f"  dialogue      ? 0 of {total} the same, {total} unstable"
           in output and "    run again, it gave another result (the session is unstable):\n"
           "      the outputs are the same\n" in output and "(unstable)" in output,
           f"exit status {status}: the unstable version is not reported so", output)

    pids = pathlib.Path(folder) / "pids"
    never = write_script(folder, "never-ends", f'echo "leader $$" >>\'{pids}\'\nsleep 600 &\n'
                                               f'echo "child $!" >>\'{pids}\'\nwait\n')
    spins = write_script(folder, "spins", 'cat >/dev/null\nwhile :; do :; done\n')
    report = pathlib.Path(folder) / "never.json"
    status, output, errors = compare(tool, [program, f"never={never}", f"spins={spins}",
                                            "--only", "end-of-input", "--reference", own,
                                            "--sessions", "3", "--timeout", "1",
                                            "--json", str(report), "--no-sandbox"])
    total = sum(s.group == "end-of-input" for s in sessions.dialogue_cases(program)) + 1
    expect(failures, status == 1 and "yours: did not end within 1 s (stopped); ours: "
           "exit status 0" in output and f"✗ 0 of {total} the same" in output,
           f"exit status {status}: the session that does not end is not reported so", output)
    kinds = {r["name"]: r["groups"]["end-of-input"]["first_difference"]["kind"]
             for r in json.loads(report.read_text())["versions"]} if report.exists() else {}
    expect(failures, kinds == {"never": "missing-output", "spins": "spins"},
           f"the one asleep and the one busy are not told apart: {kinds}", output)
    # Busy and silent for longer than a spinner is let be, but filling its
    # memory all the while: not a spinner, it ends by itself.
    fills = write_script(folder, "fills", FILLS_ITS_MEMORY)
    report = pathlib.Path(folder) / "fills.json"
    status, output, errors = compare(tool, [program, f"fills={fills}", "--only", "end-of-input",
                                            "--reference", own, "--sessions", "3",
                                            "--timeout", LONG, "--json", str(report),
                                            "--no-sandbox"])
    ended = [r["groups"]["end-of-input"]["first_difference"]
             for r in json.loads(report.read_text())["versions"]] if report.exists() else []
    expect(failures, status == 1 and ended and ended[0]["kind"] == "missing-output"
           and ended[0]["yours"] == "exit status 0",
           f"exit status {status}: a version that fills its memory is taken for a spinner: "
           f"{ended and (ended[0]['kind'], ended[0]['yours'])}", output)
    # On a busy machine a run may be stopped before its shell has started
    # the child, or said so: the count of the processes is no fixed number.
    started = [line.split() for line in pids.read_text().splitlines()] if pids.exists() else []
    expect(failures, any(kind == "child" for kind, _ in started),
           f"no version started its child: {started}")
    # Killed, a process may take a moment to end on a busy machine.
    deadline = time.monotonic() + 60
    while any(still_running(int(pid)) for _, pid in started) and time.monotonic() < deadline:
        time.sleep(0.05)
    left = [pid for _, pid in started if still_running(int(pid))]
    expect(failures, not left, f"left running: {left}")
    return [f"{program}, unstable and never-ending versions: {f}" for f in failures]


# Reads its input, then takes a MiB of memory every 20 ms of work on the
# processor, printing nothing, up to 200 MiB (4 s; under the sandbox's
# 256 MiB of address space); then ends.
FILLS_PAST_ITS_LIMIT = r"""#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

int main(void) {
    while (getchar() != EOF) {
    }
    for (int i = 0; i < 200; i++) {
        char *block = malloc(1 << 20);
        if (block == NULL)
            return 1;
        memset(block, i + 1, 1 << 20);
        for (double end = now() + 0.04; now() < end;) {
        }
    }
    return 0;
}
"""


def check_fills_past_its_limit(tool, integers, folder):
    """A version busy and silent once its input has ended, filling its
    memory all the while, stopped at a time limit shorter than its filling
    (8 s: its second run, with twice the time, is stopped too, not seen as
    it ends): not a spinner at the limit either (the rule that stops a
    spinner early is the one that names it at the limit)."""
    source = pathlib.Path(folder) / "fills-past-its-limit.c"
    source.write_text(FILLS_PAST_ITS_LIMIT)
    report = pathlib.Path(folder) / "fills-past-its-limit.json"
    status, output, errors = compare(tool, ["stack-integers", str(source), "--only", "end-of-input",
                                            "--reference", integers, "--sessions", "0",
                                            "--timeout", "3", "--json", str(report)])
    first = [r["groups"]["end-of-input"]["first_difference"]
             for r in json.loads(report.read_text())["versions"]] if report.exists() else []
    failures = []
    expect(failures, status == 1 and first and first[0]["kind"] == "missing-output"
           and "spins:" not in output,
           f"exit status {status}, standard error {errors!r}: a version that fills its memory "
           f"past its time limit is taken for a spinner: {first and first[0]['kind']}", output)
    return [f"stack-integers, filling its memory past its time limit: {f}" for f in failures]


def check_text_mode(tool, program, own, folder):
    """A version whose line ends are \\r\\n: the same in its behaviour, and
    in its exact text in text mode only."""
    failures = []
    crlf = write_script(folder, "crlf", f"'{own}' | perl -pe 's/\\n/\\r\\n/'\n")
    arguments = [program, crlf, "--reference", own, "--sessions", "4", "--only", "dialogue",
                 "bad-input", "exact-text", "--timeout", LONG]
    for extra, expected in (([], 1), (["--text-mode"], 0)):
        status, output, errors = compare(tool, arguments + extra)
        expect(failures, status == expected and re.search(r"^  dialogue +✓ ", output, re.M)
               and re.search(r"^  bad-input +✓ ", output, re.M),
               f"exit status {status} {' '.join(extra)}, not {expected}, or the behaviour "
               f"differs; standard error {errors!r}", output)
    return [f"{program}, \\r\\n line ends: {f}" for f in failures]


def check_program_in_folder(tool, program, own, folder):
    """A program named as a student names the one they have just built,
    a.out in the folder they are in: that file, not one on PATH."""
    shutil.copy(own, pathlib.Path(folder) / "a.out")
    status, output, errors = compare(tool, [program, "a.out", "--reference", own, "--only",
                                            "dialogue", "--sessions", "0"], cwd=folder)
    return [] if status == 0 else [f"{program}, a.out in the folder it runs in: exit status "
                                   f"{status}, not 0; standard error {errors!r}\n{output}"]


def check_nothing_smaller(tool, program, own, folder):
    """A version that differs on the empty input alone, which nothing can
    make smaller: its own parting lines are shown."""
    empty = write_script(folder, "differs-on-nothing",
                         f"{sys.executable} -c \"import subprocess, sys; given = "
                         f"sys.stdin.buffer.read(); sys.exit(print('nothing given') if not "
                         f"given else subprocess.run(['{own}'], input=given).returncode)\"\n")
    status, output, errors = compare(tool, [program, empty, "--reference", own, "--only",
                                            "end-of-input", "--sessions", "0", "--timeout", LONG])
    # Where the words part: ours's first word, after its blank lines.
    if status == 1 and "no smaller session than case empty-input differs so" in output \
            and re.search(r"the outputs part at line \d+, column 1 \(byte \d+\)"
                          r"(, at line 1, column 1 of yours)?:", output):
        return []
    return [f"{program}, a difference on the empty input alone: exit status {status}, its "
            f"own parting lines not shown; standard error {errors!r}\n{output}"]


def check_cannot_run(tool, program, own, folder):
    """Each cannot run: status 2 and a reason on standard error; a usage
    error prints no report, and a failure of the checker is never status 1."""
    failures = []
    for arguments in ([], [program], ["stack-nothing", own], [program, own, "--only", "menu"],
                      [program, own, "--reference", "/no/such/program"],
                      [program, own, "--sessions", "-1"], [program, own, "--timeout", "0"],
                      [program, own, "--seed", "x"]):
        status, output, errors = compare(tool, arguments)
        expect(failures, status == 2 and errors and not output,
               f"compare.py {' '.join(arguments)}: exit status {status}, standard output "
               f"{output[:200]!r}, standard error {errors[:200]!r}")
    unwritable = pathlib.Path(folder) / "no-such-folder" / "report.json"
    status, output, errors = compare(tool, [program, own, "--reference", own, "--only",
                                            "dialogue", "--sessions", "0", "--json",
                                            str(unwritable)])
    expect(failures, status == 2 and "the check itself failed" in errors,
           f"a report that cannot be written: exit status {status}, standard error "
           f"{errors[-300:]!r}")
    return failures


# ---------------------------------------------------------------- names are not options

def check_names_not_options(tool, program, own, folder):
    """Each command line as a table of cases: the versions the JSON names,
    or status 2. A program whose file begins with - is a version, -- ends
    the options, an option's value is never a version (a JSON that exists
    from the last run), versions may stand on either side of options, and
    a name that begins with - and names nothing is an option, refused."""
    place = pathlib.Path(folder) / "names"
    place.mkdir()
    for name in ("-ours", "ours"):
        shutil.copy(own, place / name)
    (place / "last.json").write_text("{}\n")
    quick = ["--reference", own, "--only", "dialogue", "--sessions", "0"]
    cases = [([program, "-ours", *quick, "--json", "last.json"], ["-ours"]),
             ([program, *quick, "--json", "last.json", "--", "-ours", "--no-sandbox"],
              ["-ours", "--no-sandbox"]),  # missing, a version: status 1
             ([program, "ours", "--only", "dialogue", "--sessions", "0", "-ours",
               "--reference", own, "--json=last.json"], ["ours", "-ours"]),
             ([program, "ours", "-no-such-version", *quick, "--json", "last.json"], None)]
    failures = []
    for arguments, versions in cases:
        (place / "last.json").write_text("{}\n")
        done = subprocess.run([sys.executable, str(tool), "--jobs", str(JOBS), *arguments],
                              capture_output=True, text=True, cwd=place, timeout=1800)
        status, output, errors = done.returncode, done.stdout, done.stderr
        named = [r["name"] for r in json.loads((place / "last.json").read_text())
                 .get("versions", [])]
        expected_status = 2 if versions is None else int("--no-sandbox" in versions)
        if status != expected_status or (versions is not None and named != versions):
            failures.append(f"{program} {' '.join(arguments)}: exit status {status}, the "
                            f"versions {named}, not {expected_status} and {versions}; standard "
                            f"error {errors[-600:]!r}\n{output}")
    return failures


# ---------------------------------------------------------------- a start that a sweep meets

class SweepsWhereverItCan:
    """The lock of the checker's children (processes._lock), letting another
    thread's sweep of orphans in each time the thread that starts a run has
    let go of it: wherever a sweep after another job's run could meet a
    start, one does, and the timing of a busy machine is not waited for."""

    def __init__(self, lock):
        self.lock, self.starter, self.held = lock, threading.get_ident(), 0

    def __enter__(self):
        self.lock.acquire()
        if threading.get_ident() == self.starter:
            self.held += 1
        return self

    def __exit__(self, *_):
        self.lock.release()
        if threading.get_ident() == self.starter:
            self.held -= 1
            if not self.held:
                sweeper = threading.Thread(target=processes.sweep_orphans)
                sweeper.start()
                sweeper.join(timeout=120)


def check_start_met_by_sweep(integers, folder):
    """A run is never taken for an orphan while it is being started: a
    sweep (each job sweeps after a run without the sandbox) that came
    after the start and before the run was on the list of live children
    killed it and reaped it, and it was judged by what it had printed by
    then, with the exit status 0 that Popen says of a child reaped by
    another (a right version 'unstable' in end-of-input, under load). Our
    program on a session cut short, and a stand-in that ends with 7, each
    run with a sweep at every point where its start lets go of the lock:
    each prints all it prints alone, and ends with its own status."""
    echoes = [sys.executable, "-c", "import sys; sys.stdout.write(sys.stdin.read()); sys.exit(7)"]
    cases = [("our program", [integers], b"1\n2 ", 0), ("a stand-in", echoes, b"pushed\n", 7)]
    failures = []
    for name, command, given, status in cases:
        alone = runs.run_whole(command, given, float(LONG), folder)
        lock = processes._lock
        processes._lock = SweepsWhereverItCan(lock)
        try:
            met = runs.run(command, folder, float(LONG), runs.piped(given), expected=alone.output)
        finally:
            processes._lock = lock
        expect(failures, alone.ending is runs.Ending.ENDED and alone.status == status,
               f"{name} on {given!r}, alone: {runs.how_it_ended(alone)}, not exit status {status}")
        expect(failures, met.ending is runs.Ending.ENDED and met.parted is None
               and met.status == status,
               f"{name} on {given!r}, met by sweeps: {met.ending.value}, exit status "
               f"{met.status}, its output parted from its own at {met.parted} "
               f"({met.tail!r}), not the same with exit status {status}")
    return [f"a run started while orphans are swept: {f}" for f in failures]


COMPILED_IN_PARTS = [
    # (what, {source: text}, whether a program is made, what its words say, in order)
    ("an error in each", {"a.c": "int f(void) { return nope; }\n",
                          "b.c": "int main(void) { return also_nope; }\n"},
     False, ["a.c:1:", "nope", "b.c:1:", "also_nope"]),
    ("two mains", {"a.c": "int main(void) { return 0; }\n",
                   "b.c": "int main(void) { return 1; }\n"}, False, ["multiple definition"]),
    ("right", {"a.c": "int f(void) { return 7; }\n",
               "b.c": "int f(void);\nint main(void) { return f(); }\n"}, True, []),
]


def check_compiled_in_parts(folder):
    failures = []
    for number, (what, sources, made, words) in enumerate(COMPILED_IN_PARTS):
        here = pathlib.Path(folder) / f"in-parts-{number}"
        here.mkdir()
        for name, text in sources.items():
            (here / name).write_text(text)
        program = here / "version"
        said = compiling.compile_program(
            ["cc"], ["-O2"], sorted(sources), str(program), [], str(here),
            compiling.Confinement(str(here)), at_once=2)
        text = said.error_text()
        places = [text.find(word) for word in words]
        expect(failures, (said.returncode == 0) == made and program.exists() == made,
               f"compiled in parts, {what}: status {said.returncode}, a program "
               f"{'made' if program.exists() else 'not made'}", text)
        expect(failures, -1 not in places and places == sorted(places),
               f"compiled in parts, {what}: the words do not say {words} in order", text)
        if made:
            status = subprocess.run([str(program)], timeout=60).returncode
            expect(failures, status == 7, f"compiled in parts, {what}: its program exits {status}")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--compare", type=pathlib.Path, required=True,
                        help="tools/compare.py")
    parser.add_argument("--program", nargs=4, action="append", required=True,
                        metavar=("NAME", "PROGRAM", "FLUSHING_LOOP", "HOLDING_LOOP"),
                        help="a program's name, its build and its two plain loops'")
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        first = True
        for name, own, flushing, holding in args.program:
            own, flushing, holding = map(os.path.abspath, (own, flushing, holding))
            extras = made_versions(own, folder) if first else []
            failures += check_class(args.compare, name, own, flushing, holding, folder, extras)
            first = False
        name, own = args.program[0][0], os.path.abspath(args.program[0][1])
        failures += check_unstable_and_stopped(args.compare, name, own, folder)
        visible = next(os.path.abspath(p[1]) for p in args.program if p[0] == "stack-visible")
        failures += check_changed(args.compare, visible, folder)
        integers = next(os.path.abspath(p[1]) for p in args.program if p[0] == "stack-integers")
        failures += check_typed(args.compare, integers, folder)
        failures += check_fills_past_its_limit(args.compare, integers, folder)
        failures += check_start_met_by_sweep(integers, folder)
        records = next(os.path.abspath(p[1]) for p in args.program if p[0] == "stack-records")
        failures += check_malformed_sessions_end(records, folder)
        failures += check_read_on(args.compare, {p[0]: os.path.abspath(p[1])
                                                 for p in args.program}, folder)
        failures += check_kinds()
        failures += check_cut_sessions()
        failures += check_text_mode(args.compare, name, own, folder)
        failures += check_program_in_folder(args.compare, name, own, folder)
        failures += check_nothing_smaller(args.compare, name, own, folder)
        failures += check_cannot_run(args.compare, name, own, folder)
        failures += check_names_not_options(args.compare, name, own, folder)
        failures += check_compiled_in_parts(folder)
    for failure in failures:
        print(f"FAILED {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Tests what tools/compare.py tells of a class as a whole: what the class
gets wrong (tools/checker/class_faults.py) and its similar submissions
(tools/checker/similarity.py).

First the grouping alone, on results made by hand: two versions whose
line of ours differs in its numbers, on sessions of their own, are one
fault whose session is the smaller; the same line of another kind, a
crash by another signal, another prompt held, are others; one version is
no class. Then the fingerprints alone: the same source gives the same ones; a
source with its names, numbers and strings changed and comments added
gives the same ones; one with its functions reordered shares most of
them; two versions written independently share less than the threshold.
And the threshold on the versions it was chosen on (student-versions/
and place-versions/): above every pair whose lines are less than 80%
alike, below every pair more than 90% alike (one made from the other).

Then a class of stack-integers through the checker, made in a temporary
folder from tests/student-versions: three versions that pop the oldest
number, each written its own way, and one whose emptiness test answers
the other way round; a version and its copy with names and literals
changed and comments added; a copy of our own sources; and our program
given as a program, which has no sources. The three must be one fault,
the first of the class, without the fourth, in the JSON, after the table
of the text report and at the top of the page; the copy and its
original, and the copy of ours, must be named similar, the independent
versions not, and the program left out in one line. Then two copies of
ours alone: similar, and still full marks and exit status 0.

Every time limit here is only there to stop a hang, many times what a run
needs on a busy machine.
"""
import argparse
import dataclasses
import difflib
import itertools
import json
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

import testing
from checker import class_faults, differences, ours_facts, results, runs, similarity
from checker.differences import Kind

HERE = pathlib.Path(__file__).resolve().parent
CORPORA = (HERE / "student-versions", HERE / "place-versions")
WRITTEN_APART = 0.8  # lines alike below which two versions of a corpus were written apart
MADE_FROM = 0.9      # lines alike above which one was made from the other by a small change
STUDENTS = HERE / "student-versions" / "stack-integers"
OURS = HERE.parent / "stack-integers"
JOBS = "4"      # sessions run at once: the tests share the machine
LONG = "120"    # seconds: a session's time limit that only stops a hang

RIGHT_POP = """    *x = s->Array[s->Top];
    s->Top--;
    return 1;
"""
# Three ways of taking the oldest number instead of the newest.
POPS_OLDEST = {
    "pops-loop": """    int i;
    *x = s->Array[0];
    for (i = 0; i < s->Top; i++)
        s->Array[i] = s->Array[i + 1];
    s->Top--;
    return 1;
""",
    "pops-memmove": """    *x = s->Array[0];
    memmove(&s->Array[0], &s->Array[1], (size_t)s->Top * sizeof s->Array[0]);
    s->Top = s->Top - 1;
    return 1;
""",
    "pops-backwards": """    int bottom = s->Array[0], at = 1;
    while (at <= s->Top) {
        s->Array[at - 1] = s->Array[at];
        at++;
    }
    s->Top -= 1;
    *x = bottom;
    return 1;
""",
}
EMPTY_TEST = "            else if (keni(stoiva))\n"
EMPTY_INVERTED = "            else if (!keni(stoiva))\n"

# The renamed copy of eof-exit-status.c: its names, numbers and strings.
RENAMED = {"TStoiva": "StackBox", "stoiva": "st", "dhmiourgia": "make_it",
           "katastrofh": "drop_it", "pare": "ask_number", "ep": "choice", "x": "value",
           "l": "wide", "r": "got", "c": "ch", "MAXST": "LIMIT", "Top": "head",
           "Array": "items"}


def expect(failures, condition, what):
    if not condition:
        failures.append(what)


# ---------------------------------------------------------------- the grouping alone

def facts(kind, ours=b"", prompt=b"", signal_name=""):
    """The RunFacts of a difference of `kind` at our line `ours`."""
    parting = differences.Parting(0, 0, 0, 0, (), (ours,), (b"other\n",)) if ours else None
    held = differences.HeldPrompt(1, b"1", prompt, prompt) if prompt else None
    return results.RunFacts(kind, results.Ended(runs.Ending.ENDED, 0), 0, True,
                            parting=parting, held=held, signal_name=signal_name)


def version(name, *failing):
    """A VersionResult whose groups fail with the (group, session, input, facts) given."""
    outcomes = tuple(results.GroupOutcome(group, "differs", 0, 1, 1, 0, (session,), 0.0,
                                          results.FirstDifference(session, given, shown), 0)
                     for group, session, given, shown in failing)
    return results.VersionResult(name, name, "", "", outcomes, "", 0, 4)


def check_grouping():
    failures = []
    pops = facts(Kind.NUMBER, b"Popped 3!\n")
    the_class = [
        version("a", ("dialogue", "case one", b"1\n2 3\n3\n0\n", pops)),
        version("b", ("dialogue", "random 4", b"1\n2 12\n3\n",
                      facts(Kind.NUMBER, b"Popped 12!\n")),
                ("end-of-input", "case two", b"", facts(Kind.CRASH, signal_name="SIGSEGV"))),
        version("c", ("dialogue", "case one", b"1\n", facts(Kind.TEXT, b"Popped 3!\n")),
                ("end-of-input", "case two", b"", facts(Kind.CRASH, signal_name="SIGFPE")),
                ("prompts", "case p", b"1\n",
                 facts(Kind.PROMPT_HELD, prompt=b"1. New\nChoice 1-6:"))),
        version("d", ("prompts", "case q", b"2\n", facts(Kind.PROMPT_HELD, prompt=b"Number:"))),
        version("e", ("end-of-input", "case two", b"", facts(Kind.SPINS)))]
    order = ["dialogue", "prompts", "bad-input", "end-of-input"]
    found = [(f.group, f.kind, f.what, f.versions, f.example.session)
             for f in class_faults.faults_of(the_class, order)]
    expected = [("dialogue", "number", "our line 'Popped #!'", ("a", "b"), "random 4"),
                ("dialogue", "text", "our line 'Popped #!'", ("c",), "case one"),
                ("prompts", "prompt-held", "our prompt 'Choice 1-6:'", ("c",), "case p"),
                ("prompts", "prompt-held", "our prompt 'Number:'", ("d",), "case q"),
                ("end-of-input", "crash", "SIGFPE", ("c",), "case two"),
                ("end-of-input", "crash", "SIGSEGV", ("b",), "case two"),
                ("end-of-input", "spins", "", ("e",), "case two")]
    expect(failures, found == expected,
           "the faults of a class made by hand:\n  " + "\n  ".join(map(str, found)))
    expect(failures, class_faults.faults_of(the_class[:1], order) == (),
           "one version is told the faults of a class")
    # A fault that half its versions or more meet on a choice of ours says so.
    refusal = facts(Kind.TEXT, b"No stack to pop from!\n")
    chose = dataclasses.replace(refusal, ours=ours_facts.OursFacts(
        (), None, ours_facts.BY_NAME["no-stack"]))
    chosen = [version("f", ("dialogue", "case r", b"3\n0\n", chose)),
              version("g", ("dialogue", "case r", b"3\n0\n", refusal)),
              version("h", ("bad-input", "case s", b"3\n", chose)),
              version("i", ("bad-input", "case s", b"3\n", refusal)),
              version("j", ("bad-input", "case s", b"3\n", refusal))]
    choices = {f.group: f.choice for f in class_faults.faults_of(chosen, order)}
    expect(failures, choices == {"dialogue": "no-stack", "bad-input": ""},
           f"the faults' choices of ours are {choices}, not no-stack for the dialogue's "
           "(half its versions) and none for bad-input's (a third)")
    expect(failures, any("(ours' choice no-stack: " in class_faults.fault_words(f)
                         for f in class_faults.faults_of(chosen, order)),
           "a fault on a choice of ours does not say so")
    # A number a session gives our line is hidden; our fixed text's are not.
    for line, shown in ((b"Ekshx8h epityxws o ari8mos -7!\n", "'Ekshx8h epityxws o ari8mos #!'"),
                        (b"6. Illegal access (no action) \n", "'6. Illegal access (no action) '"),
                        (b"sas(1-6, 0 gia eksodo):", "'sas(1-6, 0 gia eksodo):'")):
        expect(failures, class_faults.numbers_hidden(line) == shown,
               f"{line!r} is named {class_faults.numbers_hidden(line)}, not {shown}")
    return failures


# ---------------------------------------------------------------- the fingerprints alone

def renamed(text):
    """A copy as a student hides one: every name changed, a number and
    the strings' words changed, a comment after each opening brace."""
    for old, new in RENAMED.items():
        text = re.sub(rf"\b{old}\b", new, text)
    text = text.replace("Dhmioyrgia", "Create").replace("stoiva", "stack").replace("-1", "-7")
    return text.replace("{\n", "{\n    /* the next step, as the course asks */\n")


def reordered(text):
    """The source with its two first functions after the others, declared
    before them."""
    first = text.index("static void dhmiourgia")
    second_end = text.index("/* pairnei")
    moved = text[first:second_end]
    rest = text[:first] + "static void dhmiourgia(void);\nstatic void katastrofh(void);\n" + \
        text[second_end:]
    return rest + "\n" + moved


def check_fingerprints():
    failures = []
    original = (STUDENTS / "eof-exit-status.c").read_text()
    other = (STUDENTS / "right.c").read_text()
    mine = similarity.fingerprints([original])
    expect(failures, mine and mine == similarity.fingerprints([original]),
           "the same source gives other fingerprints, or none")
    expect(failures, similarity.fingerprints([renamed(original)]) == mine,
           "names, numbers and strings changed and comments added change the fingerprints: "
           f"{similarity.share(mine, similarity.fingerprints([renamed(original)])):.2f} shared")
    moved = similarity.share(mine, similarity.fingerprints([reordered(original)]))
    expect(failures, moved >= 0.85, f"functions reordered share {moved:.2f} only")
    apart = similarity.share(mine, similarity.fingerprints([other]))
    expect(failures, apart < similarity.THRESHOLD / 2,
           f"two versions written independently share {apart:.2f}")
    tokens = similarity.tokens_of('int x = 0x1F + 2.5; // x\nchar *s = "a" "b"; c = \'q\';')
    expect(failures, tokens == ["int", "$name", "=", "$number", "+", "$number", ";", "char",
                                "*", "$name", "=", "$string", ";", "$name", "=", "$char", ";"],
           f"the tokens of a line are {tokens}")
    return failures


def corpus_versions(program):
    """Each version of the corpora for `program`: its name and its sources' texts."""
    found = []
    for corpus in CORPORA:
        for entry in sorted((corpus / program).iterdir()):
            files = sorted(entry.iterdir()) if entry.is_dir() else [entry]
            texts = [path.read_text() for path in files if path.suffix in (".c", ".cpp", ".h")]
            if texts:
                found.append((f"{corpus.name}/{program}/{entry.name}", texts))
    return found


def lines_alike(a, b):
    def lines(texts):
        return [line.strip() for text in texts for line in text.splitlines() if line.strip()]
    return difflib.SequenceMatcher(None, lines(a), lines(b), autojunk=False).ratio()


def check_threshold():
    """The threshold against the corpora it was chosen on: above every pair
    written apart, below every pair one of which was made from the other."""
    failures = []
    for program in ("stack-integers", "stack-records", "stack-visible"):
        versions = [(name, texts, similarity.fingerprints(texts))
                    for name, texts in corpus_versions(program)]
        for (one, a, first), (other, b, second) in itertools.combinations(versions, 2):
            alike, shared = lines_alike(a, b), similarity.share(first, second)
            expect(failures, alike >= WRITTEN_APART or shared <= similarity.THRESHOLD,
                   f"{one} and {other}, written apart, share {shared:.2f}")
            expect(failures, alike <= MADE_FROM or shared > similarity.THRESHOLD,
                   f"{one} and {other}, one made from the other, share {shared:.2f} only")
    return failures


# ---------------------------------------------------------------- the class

def make_class(folder):
    """The class's arguments, each NAME=PATH, made in `folder`."""
    right = (STUDENTS / "right.c").read_text()
    assert RIGHT_POP in right and EMPTY_TEST in right, "right.c is not as this test knows it"
    arguments = []
    for name, pop in POPS_OLDEST.items():
        path = folder / f"{name}.c"
        path.write_text(right.replace("#include <limits.h>",
                                      "#include <limits.h>\n#include <string.h>")
                        .replace(RIGHT_POP, pop))
        arguments.append(f"{name}={path}")
    inverted = folder / "empty-inverted.c"
    inverted.write_text(right.replace(EMPTY_TEST, EMPTY_INVERTED))
    arguments.append(f"empty-inverted={inverted}")
    original = (STUDENTS / "eof-exit-status.c").read_text()
    (folder / "original.c").write_text(original)
    (folder / "renamed.c").write_text(renamed(original))
    arguments += [f"original={folder / 'original.c'}", f"renamed={folder / 'renamed.c'}"]
    arguments.append(f"ours-copy={copy_of_ours(folder / 'ours-copy')}")
    return arguments


def copy_of_ours(folder):
    """Our sources in a folder of a student's, a comment added to each."""
    folder.mkdir()
    for source in sorted(OURS.iterdir()):
        if source.suffix in (".cpp", ".h"):
            (folder / source.name).write_text("// my submission\n" + source.read_text())
    return folder


def compare(tool, program, versions, folder, *options):
    """compare.py's exit status, standard output, its JSON and its page."""
    json_path, page_path = folder / "class.json", folder / "class.html"
    done = subprocess.run([sys.executable, str(tool), "stack-integers", *versions,
                           "--reference", program, "--sessions", "2", "--timeout", LONG,
                           "--jobs", JOBS, "--no-places", "--json", str(json_path),
                           "--html", str(page_path), *options],
                          capture_output=True, text=True, timeout=1800)
    if not json_path.exists():
        raise AssertionError(f"no JSON; exit status {done.returncode}:\n{done.stderr}")
    return done.returncode, done.stdout, json.loads(json_path.read_text()), \
        page_path.read_text()


def check_faults(record, output, page):
    failures = []
    faults = record.get("class_faults")
    if not faults:
        return [f"no class_faults in the JSON: {record.keys()}"]
    first = faults[0]
    expect(failures, sorted(first["versions"]) == sorted(POPS_OLDEST)
           and first["group"] == "dialogue",
           f"the first fault is not the three that pop the oldest in dialogue: {first}")
    expect(failures, first["what"] and first["session"]["input"]
           and first["session"]["version"] in POPS_OLDEST,
           f"the first fault names no line of ours or no session: {first}")
    counts = [len(fault["versions"]) for fault in faults]
    expect(failures, counts == sorted(counts, reverse=True), f"not largest first: {counts}")
    inverted = [fault for fault in faults if "empty-inverted" in fault["versions"]]
    expect(failures, inverted and all(fault["versions"] == ["empty-inverted"]
                                      for fault in inverted),
           f"empty-inverted is put with another fault: {inverted}")
    table = output.find("\nversion ")
    heading = output.find("what the class gets wrong")
    expect(failures, 0 <= table < heading and first["what"] in output[heading:],
           "the text report does not tell the class's faults after its table")
    expect(failures, page.find("what the class gets wrong") < page.find('class="class"') and
           "what the class gets wrong" in page,
           "the page does not tell the class's faults above its table")
    return failures


def pairs_of(record):
    return {frozenset(pair["versions"]): pair["share"] for pair in record.get("similar", [])}


def check_similar(record, output, page):
    failures = []
    pairs = pairs_of(record)
    expect(failures, pairs.get(frozenset({"original", "renamed"}), 0) > similarity.THRESHOLD,
           f"the renamed copy is not found similar to its original: {pairs}")
    expect(failures, pairs.get(frozenset({"ours", "ours-copy"}), 0) > 0.95,
           f"the copy of ours is not found a near-copy of ours: {pairs}")
    apart = [pair for pair in pairs if pair & {"original", "renamed"}
             and pair & {*POPS_OLDEST, "empty-inverted", "ours", "ours-copy"}]
    expect(failures, not apart, f"versions written independently found similar: {apart}")
    left = [line for line in output.splitlines() if "left out" in line]
    expect(failures, len(left) == 1 and "given-program" in left[0]
           and record.get("similar_left_out") == ["given-program"],
           f"the version given as a program is not left out in one line: {left}")
    similar_at = page.find("similar submissions")
    expect(failures, page.find('class="class"') < similar_at
           and "ours-copy and our sources" in page[similar_at:],
           "the page does not list the similar submissions after its table")
    return failures


def check_copies_alone(tool, program, folder):
    """Two copies of ours: similar, yet graded as ours is."""
    failures = []
    first, second = copy_of_ours(folder / "first"), copy_of_ours(folder / "second")
    status, output, record, _ = compare(tool, program, [f"first={first}", f"second={second}"],
                                        folder, "--only", "prompts")
    expect(failures, status == 0 and all(v["score"] == v["max_score"]
                                         for v in record["versions"]),
           f"two copies of ours do not pass as ours does (exit status {status})\n{output}")
    expect(failures, frozenset({"first", "second"}) in pairs_of(record),
           f"two copies of ours are not found similar: {record.get('similar')}")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--compare", type=pathlib.Path, required=True)
    parser.add_argument("--program", required=True, help="our stack-integers")
    args = parser.parse_args()
    failures = check_grouping() + check_fingerprints() + check_threshold()
    folder = pathlib.Path(tempfile.mkdtemp(prefix="class-faults-"))
    try:
        versions = make_class(folder) + [f"given-program={args.program}"]
        status, output, record, page = compare(args.compare, args.program, versions, folder)
        expect(failures, status == 1, f"the class's exit status is {status}, not 1")
        failures += check_faults(record, output, page)
        failures += check_similar(record, output, page)
        alone = folder / "alone"
        alone.mkdir()
        failures += check_copies_alone(args.compare, args.program, alone)
        if failures:
            print(output)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return testing.report(failures)


if __name__ == "__main__":
    sys.exit(testing.run_test(main))

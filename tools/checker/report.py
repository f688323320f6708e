"""The text report and the JSON, laid out from the frozen results
(results.py) in the words of sentences.py: the heading of the check, the
report of each version (with --whole, its smallest session's whole
outputs), the table of the class, and the record of each
version that --json writes (which the grades' outputs do not read: they
take the same results and words themselves).
"""
import dataclasses

from . import class_faults
from . import ours_sentences
from . import sentences
from . import similarity
from . import whole_outputs

# ---------------------------------------------------------------- the text report


def heading_lines(setup):
    """The check's first lines: what is compared, why the versions run
    without a sandbox when they do, and each group's sessions, or why it is
    not run."""
    lines = [f"{setup.program}: each version against {setup.reference_shown}; "
             f"random sessions of seed {setup.seed}"]
    if setup.unsandboxed:
        lines.append(f"  {setup.unsandboxed}")
    for plan in setup.groups:
        if plan.not_run:
            lines.append(f"  {plan.group:<13} not run: {plan.not_run}")
        else:
            lines.append(f"  {plan.group:<13} {plan.cases} dialogue cases and "
                         f"{plan.random} random sessions")
    return lines


def version_lines(result, whole=False):
    """The report of one version (a results.VersionResult); with `whole`
    (--whole), the whole outputs of its first difference's smallest
    session too, ours and yours."""
    lines = [f"\n{sentences.heading_of(result)}:"] + sentences.compiler_lines(result)
    if result.problem:
        return lines + [f"  {sentences.problem_words(result)}"]
    lines += ["  " + sentences.group_line(outcome) for outcome in result.groups]
    if result.places_note:
        lines.append(f"  {sentences.places_note_line(result.places_note)}")
    outcome = result.first_failing
    if outcome:
        lines.append("  " + sentences.first_difference_named(outcome.first.session, outcome.group))
        lines += [f"    {line}" for line in sentences.difference_lines(outcome.first)]
        if whole:
            lines += [f"    {line}" for line in whole_lines(outcome.first)]
    if result.fix:
        lines.append(f"    {sentences.fix_line(result.fix)}")
    return lines


def whole_lines(first):
    """The whole outputs of the first difference's smallest session, under
    the lines of the session the report shows last (the smaller one, when
    it is shown)."""
    smaller = first.smaller
    shown = smaller.given if smaller is not None and smaller.is_smaller else first.given
    found, intro = whole_outputs.of_first(first, shown)
    if found is None:
        return []
    indent = "  " if smaller.is_smaller else ""
    return [indent + line for line in [*intro, *whole_outputs.text_lines(found)]]


def table_lines(summary):
    """A row for each version: its score, each group's verdict and its first
    difference."""
    groups = list(summary.points)
    first, score, last = sentences.TABLE_HEADINGS
    rows = [[first, score, *groups, last]]
    for result in summary.versions:
        cells = [sentences.verdict_cell(result.outcome(g)) if result.outcome(g) else "-"
                 for g in groups]
        rows.append([sentences.version_name(result), sentences.score_cell(result), *cells,
                     sentences.first_difference_cell(result)])
    widths = [max(len(row[i]) for row in rows) for i in range(len(groups) + 2)]
    return ["  ".join(f"{c:<{w}}" for c, w in zip(row, widths + [0])).rstrip() for row in rows]


def class_lines(summary):
    """What follows the table of a class of two versions or more: what the
    class gets wrong, then its similar submissions; nothing for one."""
    if len(summary.versions) < 2:
        return []
    return ["", *class_faults_lines(summary.class_faults), "",
            *similar_lines(summary.similar)]


def class_faults_lines(faults):
    if not faults:
        return [class_faults.NONE]
    lines = [class_faults.HEADING]
    for fault in faults:
        lines += [f"  {class_faults.fault_words(fault)}",
                  f"    {class_faults.versions_words(fault)}",
                  f"    {class_faults.example_words(fault)}"]
    return lines


def similar_lines(similar):
    if similar is None:
        return []
    lines = [similarity.HEADING] if similar.pairs else [similarity.NONE]
    lines += [f"  {similarity.pair_words(pair)}" for pair in similar.pairs]
    if similar.left_out:
        lines.append(f"  {similarity.left_out_words(similar)}")
    return lines


# ---------------------------------------------------------------- the JSON

def parting_record(f):
    """Where the outputs part, for --json: the lines both printed before
    it, the start of the parting line both printed, and from there each
    output's lines; all escaped, and the mark of where a run's output
    ended, when it is shown."""
    p = f.parting
    return {"line": p.line + 1, "column": p.column + 1, "byte": p.at,
            "before": [[p.line - len(p.both) + i + 1, sentences.unquoted(line)]
                       for i, line in enumerate(p.both)],
            "shared": sentences.shared_start(f),
            "yours": sentences.cut_from_parting(p.yours, p.yours_at),
            "yours_end": sentences.yours_end_mark(f),
            "reference": sentences.cut_from_parting(p.ours, p.column),
            "reference_end": sentences.reference_end_mark(f),
            "yours_line": p.yours_number + 1, "yours_column": p.yours_at + 1,
            "yours_shared": sentences.shared_start(f, yours=True)}


def smaller_record(smaller):
    return {"from": smaller.origin, "input": sentences.shown_input(smaller.given),
            "steps": smaller.steps, "runs": smaller.runs, "seconds": smaller.seconds,
            "bounded": smaller.bounded, "report": sentences.smaller_lines(smaller),
            **(ours_records(smaller.facts) if smaller.facts else {}),
            "whole": whole_outputs.record(smaller.whole) if smaller.whole else None}


def place_record(place):
    """A place's fields (a ranking.PlaceToLook's), the version's words in them printable()."""
    return {field: sentences.printable(value) if isinstance(value, str) else value
            for field, value in dataclasses.asdict(place).items()}


def difference_record(first):
    f = first.facts
    record = {"session": first.session, "input": sentences.shown_input(first.given),
              "yours": sentences.ended(f.ended), "reference": sentences.exit_status(f.ours_status),
              "kind": f.kind.value, "look_at": sentences.kind_line(f),
              "answer_read": sentences.answer_words(f),
              "standard_error": sentences.printable_bytes(f.errors, lines=True),
              "unstable": first.second is not None,
              "report": sentences.difference_lines(first, whole=True),
              "parting": parting_record(f) if f.parting is not None else None}
    if first.second:
        second = first.second
        record["second_run"] = {"yours": sentences.ended(second.ended),
                                "kind": second.kind.value if second.kind else None,
                                "standard_error": sentences.printable_bytes(second.errors,
                                                                      lines=True)}
    if first.smaller:
        record["shrunk"] = smaller_record(first.smaller)
    if f.places is not None:  # looked for: else the record stays as it was
        record["places"] = [place_record(place) for place in f.places[:sentences.PLACES_SHOWN]]
        record["places_note"] = sentences.printable(f.places_note)
    record.update(ours_records(f))
    return record


def ours_records(f):
    """What ours read and held where the outputs part, and ours' choice."""
    return {"ours_read": ours_sentences.ours_read_record(f),
            "ours_stack": ours_sentences.ours_stack_record(f),
            "ours_choice": ours_sentences.ours_choice_record(f)}


def group_record(outcome):
    return {"verdict": outcome.verdict, "line": sentences.group_line(outcome),
            "same": outcome.same, "sessions": outcome.sessions,
            "differing": outcome.differing, "unstable": outcome.unstable,
            "differing_sessions": list(outcome.names[:sentences.NAMES_SHOWN]),
            "seconds_at_time_limit": outcome.seconds_at_limit,
            "first_difference": difference_record(outcome.first) if outcome.first else None,
            "points": outcome.points}


def version_record(result):
    """Everything the report says of a version, for --json."""
    record = {"name": sentences.version_name(result), "path": sentences.version_path(result),
              "problem": sentences.problem_words(result),
              "compiler_output": sentences.compiler_output(result),
              "groups": {outcome.group: group_record(outcome) for outcome in result.groups},
              "same_in_all": result.same_in_all}
    if result.places_note:
        record["places_note"] = sentences.printable(result.places_note)
    record["score"], record["max_score"] = result.earned, result.most
    record["fix"] = sentences.fix_record(result.fix) if result.fix else None
    return record


def summary_record(summary, exit_status):
    """What --json writes: the check, and every version's record."""
    setup = summary.setup
    return {"program": setup.program, "reference": summary.reference, "seed": setup.seed,
            "random_sessions": summary.random_sessions, "timeout": summary.timeout,
            "groups": {plan.group: plan.cases + plan.random for plan in setup.groups
                       if not plan.not_run},
            "groups_not_run": {plan.group: plan.not_run for plan in setup.groups
                               if plan.not_run},
            "points": summary.points, "versions": [version_record(r) for r in summary.versions],
            "exit_status": exit_status, **class_record(summary)}


def class_record(summary):
    """The JSON's keys of a class of two versions or more: what the class
    gets wrong, and its similar submissions (ours named similarity.OURS)."""
    if len(summary.versions) < 2:
        return {}
    similar = summary.similar
    return {"class_faults": [class_faults.record(fault) for fault in summary.class_faults],
            "similar": similarity.record(similar) if similar else [],
            "similar_left_out": [sentences.printable(name) for name in similar.left_out]
            if similar else []}

"""The page of the class, for a browser: a table of every version's score
and verdicts, then each version's groups and its first difference (with
its smallest session's whole outputs, yours beside ours), drawn
from the frozen results (results.py) and laid out as HTML; every word on
it is a sentence of sentences.py, the text report's own.
"""
import html
import itertools
import pathlib

from . import class_faults
from . import results
from . import sentences
from . import similarity
from . import whole_outputs

STYLE = """
body { font: 15px/1.45 system-ui, sans-serif; color: #222; margin: 2em auto; max-width: 78em;
       padding: 0 1em; }
h1 { font-size: 1.5em; margin-bottom: .2em; }
h2 { font-size: 1.2em; margin: 2.2em 0 .4em; padding-top: .6em; border-top: 2px solid #ccc; }
h3 { font-size: 1em; margin: 1.2em 0 .3em; }
p.about, p.back { color: #555; margin-top: 0; }
table { border-collapse: collapse; }
th, td { text-align: left; padding: .25em .8em .25em 0; vertical-align: top;
         white-space: nowrap; }
td.wrap { white-space: normal; }
table.class tr, table.groups tr { border-bottom: 1px solid #e4e4e4; }
table.class th, table.groups th { border-bottom: 2px solid #bbb; }
.same { color: #17702a; } .differs { color: #b3141b; } .unstable { color: #a15c00; }
.not-checked { color: #888; }
td.score, span.score { font-weight: bold; }
.path { color: #666; font-weight: normal; }
.problem { color: #b3141b; font-weight: bold; }
pre, code { font: 13px/1.4 ui-monospace, Menlo, Consolas, monospace; }
pre { background: #f5f5f5; padding: .5em .8em; white-space: pre-wrap; word-break: break-all;
      margin: .3em 0; }
table.parting { width: 100%; table-layout: fixed; background: #f8f8f8; }
table.parting col.number { width: 3em; }
table.parting td { padding: .1em .6em; white-space: pre-wrap; word-break: break-all; }
table.parting td.number { color: #888; text-align: right; }
table.parting th { padding: .3em .6em; background: #e8e8e8; }
table.parting tr.parted td { background: #fff4d6; }
table.parting td.end { color: #777; font-style: italic; }
mark { background: #ffb3b3; color: #000; }
p.kind { font-weight: bold; }
svg.picture { width: 100%; max-width: 40em; height: auto; margin: .6em 0 1em; }
svg.picture text { font: 13px system-ui, sans-serif; fill: #222; }
svg.picture text.title { font-weight: bold; }
svg.picture text.count { fill: #555; }
svg.picture rect.pass { fill: #17702a; }
svg.picture rect.score { fill: #4a6fa5; }
@media print { svg.picture rect.pass { fill: #555; } svg.picture rect.score { fill: #999; } }
"""


def element(tag, content, **attributes):
    """An HTML element around `content`, which is HTML already; each
    attribute (class_ for class) escaped."""
    shown = "".join(f' {name.rstrip("_")}="{html.escape(str(value))}"'
                    for name, value in attributes.items())
    return f"<{tag}{shown}>{content}</{tag}>"


def verdict_cell(outcome):
    if outcome is None:
        return element("td", "-", class_="not-checked")
    return element("td", html.escape(sentences.verdict_cell(outcome)), class_=outcome.verdict)


def class_table(summary, anchors):
    groups = list(summary.points)
    first, score, last = sentences.TABLE_HEADINGS
    rows = [element("tr", "".join(element("th", html.escape(title)) for title in
                                  [first, score, *groups, last]))]
    for result, anchor in zip(summary.versions, anchors):
        cells = [element("td", element("a", html.escape(sentences.version_name(result)),
                                       href=f"#{anchor}")),
                 element("td", sentences.score_cell(result), class_="score"),
                 *(verdict_cell(result.outcome(g)) for g in groups),
                 element("td", html.escape(sentences.first_difference_cell(result)),
                         class_="wrap problem" if result.problem else "wrap")]
        rows.append(element("tr", "".join(cells), class_="version", id=f"row-{anchor}"))
    return element("table", "".join(rows), class_="class")


def groups_table(result, points):
    rows = [element("tr", "".join(element("th", title) for title in
                                  ("group", "verdict", "same", "points", "sessions that differ")))]
    for group, worth in points.items():
        outcome = result.outcome(group)
        if outcome is None:
            continue
        rows.append(element("tr", "".join([
            element("td", html.escape(group)),
            element("td", sentences.verdict_words(outcome), class_=outcome.verdict),
            element("td", sentences.same_count(outcome)),
            element("td", sentences.share(outcome.points, worth)),
            element("td", html.escape(sentences.names_line(outcome.names)), class_="wrap")])))
    return element("table", "".join(rows), class_="groups")


def side_by_side(facts):
    """The two outputs from the lines both printed to the lines after the
    parting, yours on the left, ours on the right, the bytes from where
    they part marked."""
    p = facts.parting

    def code(text):
        return element("code", html.escape(text))

    def cells(lines, end, yours=False):
        """A side's rows, as its two cells each: the line's number and text."""
        lines = sentences.cut_from_parting(lines, p.yours_at if yours else p.column)
        shown = [element("code", html.escape(sentences.shared_start(facts, yours))
                         + element("mark", html.escape(lines[0]) or "&nbsp;"))] if lines else []
        shown += [code(line) for line in lines[1:]]
        first = p.yours_number if yours else p.line
        rows = [element("td", str(first + 1 + i), class_="number") + element("td", text)
                for i, text in enumerate(shown)]
        if end:
            rows.append(element("td", "", class_="number")
                        + element("td", html.escape(end), class_="end"))
        return rows

    empty = element("td", "", class_="number") + element("td", "")
    rows = [element("tr", element("th", "", class_="number") + element("th", "yours")
                    + element("th", "", class_="number") + element("th", "reference"))]
    for i, line in enumerate(p.both):
        number = p.line - len(p.both) + i + 1
        both = element("td", str(number), class_="number") + \
            element("td", code(sentences.unquoted(line)))
        rows.append(element("tr", both + both, class_="both"))
    yours = cells(p.yours, sentences.yours_end_mark(facts), yours=True)
    ours = cells(p.ours, sentences.reference_end_mark(facts))
    for at, (left, right) in enumerate(itertools.zip_longest(yours, ours, fillvalue=empty)):
        rows.append(element("tr", left + right, class_="parted" if at == 0 else "other"))
    columns = '<col class="number"><col><col class="number"><col>'
    return element("table", columns + "".join(rows), class_="parting")


def difference_part(group, first):
    facts = first.facts
    title = sentences.first_difference_named(first.session, group, title=True)
    parts = [element("h3", html.escape(title)), element("p", sentences.INPUT),
             element("pre", html.escape(sentences.shown_input(first.given))),
             element("p", html.escape(sentences.kind_line(facts)), class_="kind")]
    places = sentences.places_lines(facts)
    if places:
        parts.append(element("pre", html.escape("\n".join(places)), class_="places"))
    if facts.parting:
        where = sentences.answer_words(facts)
        if where:
            parts.append(element("p", html.escape(where)))
        parts.append(element("p", sentences.parting_heading(facts.parting)))
        parts.append(side_by_side(facts))
    else:
        parts.append(element("p", sentences.OUTPUTS_SAME))
    ending = sentences.ending_line(facts)
    if ending:
        parts.append(element("p", html.escape(ending)))
    if facts.errors:
        parts += [element("p", sentences.STANDARD_ERROR),
                  element("pre", html.escape(sentences.printable_bytes(facts.errors,
                                                                       lines=True)))]
    if first.second:
        parts.append(element("p", html.escape(sentences.RUN_AGAIN + " "
                                              + sentences.ended(first.second.ended))))
    if first.smaller:
        lines = sentences.smaller_lines(first.smaller)
        parts += [element("p", html.escape(lines[0])),
                  element("pre", html.escape("\n".join(line.removeprefix("  ")
                                                       for line in lines[1:])))
                  if len(lines) > 1 else ""]
    return "".join(parts) + whole_part(first)


def whole_part(first):
    """The whole outputs of the first difference's smallest session, yours
    beside ours, line by line, the line where they part marked; "" when
    there are none."""
    smaller = first.smaller
    found, intro = whole_outputs.of_first(
        first, smaller.given if smaller is not None and smaller.is_smaller else first.given)
    if found is None:
        return ""
    words = whole_outputs.side_words(found)
    rows = [element("tr", element("th", "", class_="number") + element("th", words["yours"])
                    + element("th", words["ours"]))]
    shown, yours_cut, ours_cut = whole_outputs.page_rows(found)
    for number, yours, ours, parted in shown:
        rows.append(element("tr", element("td", str(number), class_="number")
                            + element("td", element("code", html.escape(yours)))
                            + element("td", element("code", html.escape(ours))),
                            class_="parted" if parted else "other"))
    if yours_cut or ours_cut:
        rows.append(element("tr", element("td", "", class_="number")
                            + element("td", html.escape(yours_cut), class_="end")
                            + element("td", html.escape(ours_cut), class_="end")))
    columns = '<col class="number"><col><col>'
    return "".join([*(element("p", html.escape(line)) for line in intro),
                    element("p", html.escape(whole_outputs.PAGE_HEADING + ":")),
                    element("table", columns + "".join(rows), class_="parting whole")])


def version_part(result, anchor, points):
    heading = html.escape(sentences.version_name(result))
    if result.named_apart:
        heading += " " + element("span", html.escape(f"({sentences.version_path(result)})"),
                                 class_="path")
    heading += " " + element("span", sentences.points_words(result.earned, result.most),
                             class_="score")
    parts = [element("h2", heading, id=anchor),
             element("p", element("a", "↑ the class", href=f"#row-{anchor}"), class_="back")]
    if result.compiler:
        parts += [element("p", sentences.COMPILER_SAYS),
                  element("pre", html.escape(sentences.compiler_output(result)))]
    if result.problem:
        parts.append(element("p", html.escape(sentences.problem_words(result)),
                             class_="problem"))
        return element("section", "".join(parts), class_="version")
    parts.append(groups_table(result, points))
    if result.places_note:
        parts.append(element("p", html.escape(sentences.places_note_line(result.places_note))))
    outcome = result.first_failing
    if outcome:
        parts.append(difference_part(outcome.group, outcome.first))
    if result.fix:
        parts.append(element("pre", html.escape(sentences.fix_line(result.fix)), class_="fix"))
    return element("section", "".join(parts), class_="version")


def page(summary):
    """The page of the class (a results.Summary): the table of every
    version's score and verdicts, then each version's groups and its first
    difference."""
    anchors = [f"version-{number}" for number in range(1, len(summary.versions) + 1)]
    title, about = sentences.class_title(summary), sentences.class_about(summary)
    body = [element("h1", html.escape(title)), element("p", html.escape(about), class_="about"),
            *class_faults_part(summary), picture(summary), class_table(summary, anchors),
            *similar_part(summary),
            *(version_part(r, a, summary.points) for r, a in zip(summary.versions, anchors))]
    return ('<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
            f"<title>{html.escape(title)}</title>\n<style>{STYLE}</style>\n</head>\n<body>\n"
            + "\n".join(body) + "\n</body>\n</html>\n")


# ---------------------------------------------------------------- the class's faults, copies

def class_faults_part(summary):
    """At the top of a class's page: what the class gets wrong, each fault
    with its versions and its smallest session; nothing for one version."""
    if len(summary.versions) < 2:
        return []
    if not summary.class_faults:
        return [element("p", html.escape(class_faults.NONE), class_="faults")]
    rows = [element("tr", "".join(element("th", title) for title in
                                  ("fault", "versions", "the smallest session")))]
    for fault in summary.class_faults:
        example = fault.example
        session = (html.escape(f"{sentences.printable(example.version)}'s "
                               f"{sentences.printable(example.session)}:")
                   + element("pre", html.escape(sentences.shown_input(example.given))))
        rows.append(element("tr", "".join([
            element("td", html.escape(class_faults.fault_words(fault)), class_="wrap"),
            element("td", html.escape(class_faults.versions_words(fault)), class_="wrap"),
            element("td", session, class_="wrap")]), class_="fault"))
    return [element("h2", html.escape(class_faults.HEADING.rstrip(":"))),
            element("table", "".join(rows), class_="class faults")]


def similar_part(summary):
    """After the class's table: the pairs of similar submissions, a hint."""
    similar = summary.similar
    if len(summary.versions) < 2 or similar is None:
        return []
    parts = [element("h2", html.escape((similarity.HEADING if similar.pairs
                                         else similarity.NONE).rstrip(":")))]
    if similar.pairs:
        parts.append(element("ul", "".join(
            element("li", html.escape(similarity.pair_words(pair)), class_="pair")
            for pair in similar.pairs), class_="similar"))
    if similar.left_out:
        parts.append(element("p", html.escape(similarity.left_out_words(similar))))
    return parts


# ---------------------------------------------------------------- the picture

BAR_WIDTH = 300     # the picture's units: a bar's length when every version passes
ROW_HEIGHT = 22
LABEL_WIDTH = 110


def picture(summary):
    """For a teacher who would rather look than read: for each group, how
    many versions pass it, and below, how many versions have each score.
    An inline SVG whose width follows the window's, and that prints."""
    versions = summary.versions
    count = max(len(versions), 1)
    rows = [(group, sum(1 for result in versions if result.outcome(group)
                        and result.outcome(group).verdict == results.PASSED))
            for group in summary.points]
    most = sum(summary.points.values())
    spread = [(score, sum(1 for result in versions if result.earned == score))
              for score in range(most + 1)]
    parts = [svg_text(0, 14, sentences.PICTURE_PASSING, "title")]
    y = 24
    for group, passing in rows:
        parts.append(bar(y, group, passing / count, sentences.share(passing, len(versions)),
                         "pass"))
        y += ROW_HEIGHT
    y += 12
    parts.append(svg_text(0, y + 14, sentences.PICTURE_SCORES, "title"))
    y += 24
    widest = max((n for _, n in spread), default=0) or 1
    for score, n in spread:
        parts.append(bar(y, sentences.share(score, most), n / widest, str(n), "score"))
        y += ROW_HEIGHT
    width = LABEL_WIDTH + BAR_WIDTH + 90
    return (f'<svg class="picture" viewBox="0 0 {width} {y}" role="img" '
            f'aria-label="{html.escape(sentences.PICTURE_ABOUT)}" '
            f'xmlns="http://www.w3.org/2000/svg">{"".join(parts)}</svg>')


def bar(y, label, share, count_text, kind):
    length = round(BAR_WIDTH * share, 1)
    return (svg_text(0, y + 14, label, "label")
            + f'<rect class="{kind}" x="{LABEL_WIDTH}" y="{y + 3}" width="{length}" '
              f'height="{ROW_HEIGHT - 8}"/>'
            + svg_text(LABEL_WIDTH + length + 6, y + 14, count_text, "count"))


def svg_text(x, y, text, kind):
    return f'<text class="{kind}" x="{x}" y="{y}">{html.escape(text)}</text>'


def write_page(path, summary):
    pathlib.Path(path).write_text(page(summary), encoding="utf-8")



"""The page of the class, for a browser: a table of every version's score
and verdicts, then each version's groups and its first difference, drawn
from the records that --json writes, in the words of the text report
(report.py).
"""
import html
import itertools
import pathlib

from . import report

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


def verdict_cell(entry):
    if entry is None:
        return element("td", "-", class_="not-checked")
    return element("td", html.escape(report.cell(entry["verdict"], entry["same"],
                                                 entry["sessions"])), class_=entry["verdict"])


def first_found(record):
    """(group, first difference) of the first group that has one."""
    return next(((group, entry["first_difference"]) for group, entry in record["groups"].items()
                 if entry["first_difference"]), (None, None))


def class_table(summary, anchors):
    groups = list(summary["points"])
    rows = [element("tr", "".join(element("th", html.escape(title)) for title in
                                  ["version", "score", *groups, "first difference"]))]
    for record, anchor in zip(summary["versions"], anchors):
        group, found = first_found(record)
        first = record["problem"] or (report.first_difference_text(
            group, found["session"], found["kind"], found["unstable"]) if found else "")
        cells = [element("td", element("a", html.escape(record["name"]), href=f"#{anchor}")),
                 element("td", report.score_text(record["score"], record["max_score"]),
                         class_="score"),
                 *(verdict_cell(record["groups"].get(g)) for g in groups),
                 element("td", html.escape(first),
                         class_="wrap problem" if record["problem"] else "wrap")]
        rows.append(element("tr", "".join(cells), class_="version", id=f"row-{anchor}"))
    return element("table", "".join(rows), class_="class")


def groups_table(record, points):
    rows = [element("tr", "".join(element("th", title) for title in
                                  ("group", "verdict", "same", "points", "sessions that differ")))]
    for group, worth in points.items():
        entry = record["groups"].get(group)
        if entry is None:
            continue
        names = ", ".join(entry["differing_sessions"])
        more = entry["differing"] + entry["unstable"] - len(entry["differing_sessions"])
        names += f" and {more} more" if more > 0 else ""
        rows.append(element("tr", "".join([
            element("td", html.escape(group)),
            element("td", f"{report.SYMBOLS[entry['verdict']]} {entry['verdict']}",
                    class_=entry["verdict"]),
            element("td", f"{entry['same']} of {entry['sessions']}"
                          + (f", {entry['unstable']} unstable" if entry["unstable"] else "")),
            element("td", f"{entry['points']} of {worth}"),
            element("td", html.escape(names), class_="wrap")])))
    return element("table", "".join(rows), class_="groups")


def side_by_side(parting):
    """The two outputs from the lines both printed to the lines after the
    parting, yours on the left, ours on the right, the bytes from where
    they part marked."""
    def code(text):
        return element("code", html.escape(text))

    def cells(lines, end):
        """A side's rows, as its two cells each: the line's number and text."""
        shown = [element("code", html.escape(parting["shared"])
                         + element("mark", html.escape(lines[0]) or "&nbsp;"))] if lines else []
        shown += [code(line) for line in lines[1:]]
        rows = [element("td", str(parting["line"] + i), class_="number") + element("td", text)
                for i, text in enumerate(shown)]
        if end:
            rows.append(element("td", "", class_="number")
                        + element("td", html.escape(end), class_="end"))
        return rows

    empty = element("td", "", class_="number") + element("td", "")
    rows = [element("tr", element("th", "", class_="number") + element("th", "yours")
                    + element("th", "", class_="number") + element("th", "reference"))]
    for number, line in parting["before"]:
        both = element("td", str(number), class_="number") + element("td", code(line))
        rows.append(element("tr", both + both, class_="both"))
    yours = cells(parting["yours"], parting["yours_end"])
    ours = cells(parting["reference"], parting["reference_end"])
    for at, (left, right) in enumerate(itertools.zip_longest(yours, ours, fillvalue=empty)):
        rows.append(element("tr", left + right, class_="parted" if at == 0 else "other"))
    columns = '<col class="number"><col><col class="number"><col>'
    return element("table", columns + "".join(rows), class_="parting")


def difference_part(group, found):
    parts = [element("h3", html.escape(f"The first difference, in {group}: {found['session']}")),
             element("p", "input:"), element("pre", html.escape(found["input"])),
             element("p", html.escape(found["look_at"]), class_="kind")]
    places = [report.place_words(**place) for place in found.get("places", [])]
    if not places and found.get("places_note"):
        places = [f"places: {found['places_note']}"]
    if places:
        parts.append(element("pre", html.escape("\n".join(places)), class_="places"))
    parting = found.get("parting")
    if parting and found["answer_read"]:
        parts.append(element("p", html.escape(found["answer_read"])))
    if parting:
        parts.append(element("p", f"the outputs part at line {parting['line']}, column "
                                  f"{parting['column']} (byte {parting['byte']}):"))
        parts.append(side_by_side(parting))
    else:
        parts.append(element("p", "the outputs are the same"))
    if found["yours"] != found["reference"]:
        parts.append(element("p", html.escape(f"yours: {found['yours']}; "
                                              f"reference: {found['reference']}")))
    if found["standard_error"]:
        parts += [element("p", "standard error of yours:"),
                  element("pre", html.escape(found["standard_error"]))]
    if found["unstable"]:
        parts.append(element("p", "run again, it gave another result (the session is "
                                  "unstable): " + html.escape(found["second_run"]["yours"])))
    if found.get("shrunk"):
        lines = found["shrunk"]["report"]
        parts += [element("p", html.escape(lines[0])),
                  element("pre", html.escape("\n".join(line.removeprefix("  ")
                                                       for line in lines[1:])))
                  if len(lines) > 1 else ""]
    return "".join(parts)


def version_part(record, anchor, points):
    heading = html.escape(record["name"])
    if record["path"] != record["name"]:
        heading += " " + element("span", html.escape(f"({record['path']})"), class_="path")
    heading += " " + element("span", f"{record['score']} of {record['max_score']} points",
                             class_="score")
    parts = [element("h2", heading, id=anchor),
             element("p", element("a", "↑ the class", href=f"#row-{anchor}"), class_="back")]
    if record["compiler_output"]:
        parts += [element("p", "the compiler says:"),
                  element("pre", html.escape(record["compiler_output"]))]
    if record["problem"]:
        parts.append(element("p", html.escape(record["problem"]), class_="problem"))
        return element("section", "".join(parts), class_="version")
    parts.append(groups_table(record, points))
    if record.get("places_note"):
        parts.append(element("p", html.escape(f"places: {record['places_note']}")))
    group, found = first_found(record)
    if found:
        parts.append(difference_part(group, found))
    return element("section", "".join(parts), class_="version")


def page(summary):
    """The page of the class: the table of every version's score and
    verdicts, then each version's groups and its first difference."""
    records = summary["versions"]
    anchors = [f"version-{number}" for number in range(1, len(records) + 1)]
    worth = ", ".join(f"{group} {summary['groups'][group]} sessions, {points} "
                      f"point{'s' if points != 1 else ''}"
                      for group, points in summary["points"].items())
    title = f"{summary['program']}: {len(records)} version{'s' if len(records) != 1 else ''}" \
            " against ours"
    about = f"Random sessions of seed {summary['seed']}; {worth}. Our program: " \
            f"{summary['reference']}."
    body = [element("h1", html.escape(title)), element("p", html.escape(about), class_="about"),
            picture(summary), class_table(summary, anchors),
            *(version_part(r, a, summary["points"]) for r, a in zip(records, anchors))]
    return ('<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
            f"<title>{html.escape(title)}</title>\n<style>{STYLE}</style>\n</head>\n<body>\n"
            + "\n".join(body) + "\n</body>\n</html>\n")


# ---------------------------------------------------------------- the picture

BAR_WIDTH = 300     # the picture's units: a bar's length when every version passes
ROW_HEIGHT = 22
LABEL_WIDTH = 110


def picture(summary):
    """For a teacher who would rather look than read: for each group, how
    many versions pass it, and below, how many versions have each score.
    An inline SVG whose width follows the window's, and that prints."""
    records = summary["versions"]
    count = max(len(records), 1)
    rows = [(group, sum(1 for r in records if group in r["groups"]
                        and r["groups"][group]["verdict"] == report.PASSED))
            for group in summary["points"]]
    most = sum(summary["points"].values())
    spread = [(score, sum(1 for r in records if r["score"] == score))
              for score in range(most + 1)]
    parts = [svg_text(0, 14, "versions that pass each group", "title")]
    y = 24
    for group, passing in rows:
        parts.append(bar(y, group, passing / count, f"{passing} of {len(records)}", "pass"))
        y += ROW_HEIGHT
    y += 12
    parts.append(svg_text(0, y + 14, "versions with each score", "title"))
    y += 24
    widest = max((n for _, n in spread), default=0) or 1
    for score, n in spread:
        parts.append(bar(y, f"{score} of {most}", n / widest, str(n), "score"))
        y += ROW_HEIGHT
    width = LABEL_WIDTH + BAR_WIDTH + 90
    return (f'<svg class="picture" viewBox="0 0 {width} {y}" role="img" '
            f'aria-label="versions that pass each group, and the spread of the scores" '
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



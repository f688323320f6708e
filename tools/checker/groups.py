"""The four groups of sessions, each a behaviour of its own, defined once:
their names and order, what makes a session one of a group, and the
groups a dialogue case may name.

  dialogue      well-formed sessions: every answer fits its place (a number
                within an int, a word of 1 to 14 bytes), a 0 ends them
  prompts       well-formed sessions given as a user at a terminal gives
                them: each answer only once its prompt has come; a session
                differs only when the version waits with its prompt not shown
  bad-input     a bad answer at least (text for a number, a number out of
                range, a sign alone, a long word, blank and \\r\\n lines), a 0
                still ends them
  end-of-input  well-formed sessions cut short: no 0 ends them
"""
import dataclasses

from . import menu as menus


@dataclasses.dataclass(frozen=True)
class Group:
    name: str
    summary: str       # what its sessions are, in a few words
    judges_output: bool  # else only whether each prompt was shown before a wait


DIALOGUE = Group("dialogue", "well-formed sessions", judges_output=True)
PROMPTS = Group("prompts", "answers given only once their prompt has come",
                judges_output=False)
BAD_INPUT = Group("bad-input", "bad answers", judges_output=True)
END_OF_INPUT = Group("end-of-input", "sessions cut short", judges_output=True)

GROUPS = (DIALOGUE, PROMPTS, BAD_INPUT, END_OF_INPUT)
NAMES = tuple(group.name for group in GROUPS)
BY_NAME = {group.name: group for group in GROUPS}
# The groups a dialogue case names in its NAME.group file: the prompts
# sessions are made from the others.
CASE_GROUPS = (DIALOGUE, BAD_INPUT, END_OF_INPUT)


def order(name):
    """The place of the group in the report."""
    return NAMES.index(name)


def belongs(group, menu, original, candidate):
    """Whether the bytes `candidate`, as the program whose Menu is `menu`
    reads them, are a session of the group `group` (a name) that the
    bytes `original` belong to: a bad-input session made smaller keeps a
    bad answer where its original had one, and its 0 as its original did."""
    steps = menus.parse(candidate, menu).steps
    if group == PROMPTS.name:  # made from a well-formed session or a malformed one
        before = menus.parse(original, menu).steps
        well_formed = menus.closed(before) and all(map(menus.fits, menus.answers_of(before)))
        group = DIALOGUE.name if well_formed else BAD_INPUT.name
    if group == END_OF_INPUT.name:
        return not any(map(menus.is_end, steps))
    if group == BAD_INPUT.name:
        before = menus.parse(original, menu).steps
        bad = not all(map(menus.fits, menus.answers_of(steps)))
        return ((bad or all(map(menus.fits, menus.answers_of(before))))
                and menus.closed(steps) == menus.closed(before))
    return menus.closed(steps) and all(map(menus.fits, menus.answers_of(steps)))

"""The groups, defined once: four groups of sessions, each a behaviour of
its own, and exact-text, the dialogue's sessions judged by their bytes;
their names and order, how each judges a run, what makes a session one of
a group, and the groups a dialogue case may name.

  dialogue      well-formed sessions: every answer fits its place (a number
                within an int, a word of 1 to 14 bytes), a 0 ends them
  prompts       well-formed sessions given as a user at a terminal gives
                them: each answer only once its prompt has come; a session
                differs only when the version waits with its prompt not shown
  bad-input     bad input at least: a bad answer (text for a number, a
                number out of range, a sign alone, a long word), a blank
                line or a \\r\\n one; a 0 still ends them
  end-of-input  well-formed sessions cut short: no 0 ends them
  exact-text    the dialogue's sessions (no run of its own: judged from
                the dialogue's runs), their output judged by its bytes

The four judge the behaviour: an output is the same as ours when its words
are (split on any white space, each lowercased), and it ends as ours did.
exact-text judges the bytes, as a teacher who grades the text itself does;
with --exact the four judge the bytes too, and exact-text says nothing more.
"""
import dataclasses

from . import menu as menus
from .outcomes import Judgement


@dataclasses.dataclass(frozen=True)
class Group:
    name: str
    judges_output: bool  # else only whether each prompt was shown before a wait
    judgement: Judgement = Judgement.WORDS  # how its output is judged
    runs: str = ""       # the group whose sessions' runs it judges ("": its own)

    @property
    def sessions_of(self):
        """The name of the group whose sessions it is judged on."""
        return self.runs or self.name


DIALOGUE = Group("dialogue", judges_output=True)      # well-formed sessions
PROMPTS = Group("prompts", judges_output=False)       # answers given once their prompt has come
BAD_INPUT = Group("bad-input", judges_output=True)    # bad answers
END_OF_INPUT = Group("end-of-input", judges_output=True)  # sessions cut short
EXACT_TEXT = Group("exact-text", judges_output=True, judgement=Judgement.BYTES,
                   runs=DIALOGUE.name)                # the dialogue's bytes

GROUPS = (DIALOGUE, PROMPTS, BAD_INPUT, END_OF_INPUT, EXACT_TEXT)
NAMES = tuple(group.name for group in GROUPS)
BY_NAME = {group.name: group for group in GROUPS}
# The groups that judge the behaviour, each on sessions of its own.
BEHAVIOUR = tuple(group.name for group in GROUPS if not group.runs)
# The groups a dialogue case names in its NAME.group file: the prompts
# sessions are made from the others.
CASE_GROUPS = (DIALOGUE, BAD_INPUT, END_OF_INPUT)


def order(name):
    """The place of the group in the report."""
    return NAMES.index(name)


def asked(names, exact=False):
    """The groups judged, in order, of those named (all when none are):
    with `exact` (the four judge the bytes) exact-text is left out, for it
    would say nothing more."""
    return [name for name in NAMES if (not names or name in names)
            and not (exact and name == EXACT_TEXT.name)]


def sessions_asked(judged):
    """The groups whose sessions are run for the groups `judged`."""
    return [name for name in BEHAVIOUR if any(BY_NAME[group].sessions_of == name
                                              for group in judged)]


def judgement_of(name, exact=False):
    """How the group `name` judges a run's output: the four by words,
    unless `exact`; exact-text by bytes."""
    return Judgement.BYTES if exact else BY_NAME[name].judgement


def judging(session_group, judged):
    """The groups among `judged` that judge the runs of a session of the
    group `session_group`."""
    return [name for name in judged if BY_NAME[name].sessions_of == session_group]


def belongs(group, menu, original, candidate):
    """Whether the bytes `candidate`, as the program whose Menu is `menu`
    reads them, are a session of the group `group` (a name) that the
    bytes `original` belong to: a bad-input session made smaller keeps bad
    input where its original had some, and a 0 that ends it as its
    original did; an end-of-input one gains no bad answer."""
    parsed = menus.parse(candidate, menu)
    steps = parsed.steps
    before = menus.parse(original, menu)
    if group == PROMPTS.name:  # made from a well-formed session or a malformed one
        well_formed = menus.closed(before.steps) and not has_bad_input(before)
        group = DIALOGUE.name if well_formed else BAD_INPUT.name
    if group == END_OF_INPUT.name:
        # A step gone must not change how the rest is read (a word read as
        # an option): it is well-formed, as its original was.
        return not any(map(menus.is_end, steps)) and (
            cut_well_formed(steps) or not cut_well_formed(before.steps))
    if group == BAD_INPUT.name:
        # Only what the program reads counts: what follows the 0 is never read.
        ended = any(map(menus.is_end, steps))
        return ((has_bad_input(parsed) or not has_bad_input(before))
                and ended == any(map(menus.is_end, before.steps)))
    return menus.closed(steps) and all(map(menus.fits, menus.answers_of(steps)))


def cut_well_formed(steps):
    """Whether every answer fits its place, but the last, which may be cut
    short after its sign."""
    answers = menus.answers_of(steps)
    return all(map(menus.fits, answers[:-1])) and (
        not answers or menus.fits(answers[-1]) or answers[-1].text in (b"+", b"-"))


def has_bad_input(parsed):
    """Whether a session (a menu.Parsed), up to the 0 that ends it, holds
    bad input: an answer that does not fit its place, a blank line (of
    blanks and tabs alone, or of nothing), or a \r, \v or \f among its
    white space."""
    read = menus.read_part(parsed.steps)
    if not all(map(menus.fits, menus.answers_of(read))):
        return True
    ended = bool(read) and menus.is_end(read[-1])
    spaces = [answer.before for answer in menus.answers_of(read)[1:]]
    # The lead holds a line of its own once it holds a line break; a space
    # between two answers, once it holds two.
    blank_line = b"\n" in parsed.lead or any(space.count(b"\n") > 1 for space in spaces) \
        or (not ended and parsed.end.count(b"\n") > 1)
    unusual = (parsed.lead + b"".join(spaces) + (b"" if ended else parsed.end))
    return blank_line or any(byte in b"\r\v\f" for byte in unusual)

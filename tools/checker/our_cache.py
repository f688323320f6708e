"""What our program did on each session, learnt once: a memo that every
step of a check asks before it runs ours (our_runs.ours()), and a file of
it in the user's cache folder, so that the next check of the same build
of ours, with the same seed and sessions, runs none of ours at all: a
student's second check runs only their own version.

Ours on the same bytes, piped whole or given in the same pieces, prints
the same and waits at the same places, whoever it is checked against: an
entry is keyed by those bytes and pieces alone. The file is keyed by a
hash of our program's bytes, the program's name, the seed, the number of
sessions and the checker's own making of sessions and runs of ours (the
sources of the modules that decide them), so that a change to any of
them reads another file. It is written whole and renamed into place,
read as data that may be anything (a file cut short, another's, made by
hand): what fails to make sense is not used, and nothing of it is
trusted but what is checked against the session asked about. The folder
keeps the last few files, and `--no-cache` (or STACKS_CHECKER_NO_CACHE=1)
turns the file off; the memo of the check stays.
"""
import base64
import dataclasses
import hashlib
import json
import os
import pathlib
import tempfile
import threading
import zlib

from .outcomes import AnswerAt, Ending, Run

FORMAT = 1
FOLDER_NAME = "stacks-checker"   # the checker's own folder of the user's cache folder
KEPT = 8                         # files kept: a few builds of ours, seeds and session counts
FILE_LIMIT = 64 << 20            # bytes, read or written: larger is not a file of ours
NO_CACHE = "STACKS_CHECKER_NO_CACHE"
# The modules whose sources decide the sessions and what is learnt of ours on them.
MAKERS = ("sessions", "groups", "menu", "pacing", "runs", "sinks", "outcomes", "proc",
          "our_runs", "our_cache")
HERE = pathlib.Path(__file__).resolve().parent


def cache_folder(environment=os.environ):
    """The checker's folder in the user's cache folder ($XDG_CACHE_HOME, or
    ~/.cache), or None when there is no home to put it in."""
    base = environment.get("XDG_CACHE_HOME", "")
    if not os.path.isabs(base):  # an empty or relative one is to be ignored, the standard says
        home = environment.get("HOME", "") or os.path.expanduser("~")
        if not os.path.isabs(home):
            return None
        base = os.path.join(home, ".cache")
    return pathlib.Path(base) / FOLDER_NAME


def checker_making():
    """A hash of the sources of the modules that make the sessions and run
    ours on them (the dialogue cases are in the entries' keys: their bytes)."""
    digest = hashlib.sha256()
    for name in MAKERS:
        digest.update(name.encode() + b"\0" + (HERE / f"{name}.py").read_bytes() + b"\0")
    return digest.hexdigest()


def file_hash(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def entry_key(given, pieces):
    """The key of ours on `given`, piped whole (pieces None) or given in `pieces`."""
    digest = hashlib.sha256(b"whole\0" if pieces is None else b"pieces\0")
    if pieces is not None:
        digest.update(",".join(str(len(piece)) for piece in pieces).encode() + b"\0")
    digest.update(given)
    return digest.hexdigest()


@dataclasses.dataclass
class Memo:
    """What ours did on each session asked so far (entry_key() -> its
    Run), and the file it was read from and is saved to (None: kept in
    memory alone)."""
    path: object = None
    label: dict = dataclasses.field(default_factory=dict)
    known: dict = dataclasses.field(default_factory=dict)
    added: int = 0
    learning: dict = dataclasses.field(default_factory=dict)  # key -> Event, while learnt
    lock: object = dataclasses.field(default_factory=threading.Lock, repr=False)

    def learnt(self, given, pieces, learn):
        """Ours' Run on the session: known, or learnt by learn() (which may
        raise), once: a step that asks for a session another thread is
        learning waits for it (two versions' searches meet on the same
        smaller sessions), and learns it itself when that one failed."""
        key = entry_key(given, pieces)
        while True:
            with self.lock:
                entry, learning = self.known.get(key), self.learning.get(key)
                if entry is None and learning is None:
                    self.learning[key] = threading.Event()
                    break
            run = entry_run(entry, given, pieces) if entry is not None else None
            if run is not None:
                return run
            if learning is None:  # an entry of the file that makes no sense here
                with self.lock:
                    self.known.pop(key, None)
                continue
            learning.wait()
        try:
            run = learn()
            self.put(key, run)
            return run
        finally:
            with self.lock:
                self.learning.pop(key).set()

    def put(self, key, run):
        """Keeps what ours did: a run that ended by itself, with its status."""
        if run.ending is not Ending.ENDED or run.status is None or run.status < 0:
            return
        with self.lock:
            self.known[key] = run_entry(run)
            self.added += 1

    def save(self):
        """Writes the file (when there is one and something was learnt):
        whole to a temporary file beside it, then renamed into place; the
        oldest files past KEPT removed. A cache that cannot be written
        costs the next check its time, and nothing else."""
        if self.path is None or not self.added:
            return
        with self.lock:
            record = {"format": FORMAT, "label": self.label, "known": self.known,
                      "digest": digest_of(self.known)}
        data = zlib.compress(json.dumps(record, separators=(",", ":")).encode(), 6)
        if len(data) > FILE_LIMIT:
            return
        try:
            self.path.parent.mkdir(parents=True, exist_ok=True)
            handle, temporary = tempfile.mkstemp(dir=self.path.parent, prefix=".writing-")
            try:
                with os.fdopen(handle, "wb") as file:
                    file.write(data)
                os.replace(temporary, self.path)
            except BaseException:
                os.unlink(temporary)
                raise
            keep_last(self.path.parent, KEPT)
        except OSError:
            pass


def digest_of(known):
    """The entries' hash, kept beside them: a file changed since it was
    written (a bit flipped, an entry mended by hand) is not used."""
    return hashlib.sha256(json.dumps(known, sort_keys=True, separators=(",", ":"))
                          .encode()).hexdigest()


def run_entry(run):
    """A Run of ours as the file keeps it."""
    waits = None if run.waits is None else \
        [[wait.at, encoded(wait.text)] for wait in run.waits]
    return {"output": encoded(run.output), "status": run.status, "waits": waits}


def encoded(data):
    return base64.b64encode(bytes(data)).decode("ascii")


def entry_run(entry, given, pieces):
    """The Run of an entry read from a file, when it makes sense for the
    session asked about: its output is bytes, its status an exit status,
    and its waits (for a session given in pieces) the session's bytes in
    order, each at a place in the output; else None."""
    try:
        output = base64.b64decode(entry["output"], validate=True)
        status, waits = entry["status"], entry["waits"]
        if type(status) is not int or not 0 <= status <= 255:
            return None
        if waits is None:
            return Run(Ending.ENDED, status, output) if pieces is None else None
        if pieces is None or not isinstance(waits, list):
            return None
        answers = [AnswerAt(at, base64.b64decode(text, validate=True)) for at, text in waits]
    except (KeyError, TypeError, ValueError):
        return None
    places = [answer.at for answer in answers]
    if any(type(at) is not int for at in places) or places != sorted(places) or \
            (places and not 0 <= places[0] <= places[-1] <= len(output)) or \
            b"".join(answer.text for answer in answers) != given:
        return None
    return Run(Ending.ENDED, status, output, waits=answers)


def keep_last(folder, count):
    """Removes the checker's files in `folder` but the `count` used last."""
    try:
        files = [entry for entry in os.scandir(folder)
                 if entry.name.endswith(".json.z") and entry.is_file(follow_symlinks=False)]
        files.sort(key=lambda entry: entry.stat(follow_symlinks=False).st_mtime, reverse=True)
        for entry in files[count:]:
            os.unlink(entry.path)
    except OSError:
        pass


def open_memo(reference, program, seed, sessions, enabled=True, environment=os.environ):
    """The Memo of this check: read from its file in the cache folder when
    `enabled` (and not turned off by STACKS_CHECKER_NO_CACHE), else empty
    and in memory alone."""
    if not enabled or environment.get(NO_CACHE, "") not in ("", "0"):
        return Memo()
    folder = cache_folder(environment)
    if folder is None:
        return Memo()
    label = {"program": program, "ours": file_hash(reference), "seed": seed,
             "sessions": sessions, "checker": checker_making()}
    name = hashlib.sha256(json.dumps(label, sort_keys=True).encode()).hexdigest()[:32]
    memo = Memo(folder / f"{name}.json.z", label)
    memo.known = read_known(memo.path, label)
    return memo


def read_known(path, label):
    """The entries of the file at `path`, when it is a file of this format
    made for `label`: else none. Each entry is checked again when it is
    asked for (entry_run())."""
    try:
        with open(path, "rb") as file:
            data = file.read(FILE_LIMIT + 1)
        if len(data) > FILE_LIMIT:
            return {}
        unpacker = zlib.decompressobj()
        text = unpacker.decompress(data, 4 * FILE_LIMIT)
        if unpacker.unconsumed_tail or not unpacker.eof:
            return {}
        record = json.loads(text)
        os.utime(path)  # used last: the last to be removed
    except (OSError, ValueError, zlib.error, RecursionError):
        return {}
    if not isinstance(record, dict) or record.get("format") != FORMAT or \
            record.get("label") != label or not isinstance(record.get("known"), dict) or \
            record.get("digest") != digest_of(record["known"]):
        return {}
    return {key: entry for key, entry in record["known"].items()
            if isinstance(key, str) and isinstance(entry, dict)}

#!/usr/bin/env python3
"""Checks the zip for Windows users that cpack makes (cpack --preset windows-x64).

The zip must hold, in one folder, the README, the pages of docs/ that it
links to, and the three programs, and nothing else. Each .exe must be stripped (no debug sections), under
MAX_EXE_BYTES, and import only DLLs that every 64-bit Windows has, so that
it runs there as it is. Then the zip is unpacked into a scratch folder and
each .exe runs there, under the emulator (wine), on a short dialogue case,
whose expected output it must print with Windows line ends and status 0.
"""
import argparse
import pathlib
import re
import subprocess
import sys
import tempfile
import zipfile

from testing import runs
import testing
from dialogue import emulated_run

HERE = pathlib.Path(__file__).resolve().parent
DOCS = HERE.parent / "docs"
PROGRAMS = ["stack-records", "stack-integers", "stack-visible"]
MAX_EXE_BYTES = 1_500_000
# The DLLs of Windows itself, lower-cased: the C library and the kernel.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "ucrtbase.dll", "user32.dll", "advapi32.dll"}
SYSTEM_DLL_PATTERN = re.compile(r"api-ms-win-[\w.-]+\.dll")
# A short whole dialogue of each program, from its dialogue cases.
CASES = {
    "stack-records": "push-then-pop-shows-element",
    "stack-integers": "pops-in-reverse-then-underflow",
    "stack-visible": "overflow-then-pop-then-push",
}
TIMEOUT = 120  # seconds: the first run under wine makes its prefix


def objdump(tool, option, exe):
    return subprocess.run([tool, option, str(exe)], capture_output=True, text=True,
                          check=True).stdout


def exe_failures(exe, tool):
    failures = []
    size = exe.stat().st_size
    if size >= MAX_EXE_BYTES:
        failures.append(f"{exe.name}: {size:,} bytes, not under {MAX_EXE_BYTES:,}")
    sections = re.findall(r"^\s*\d+\s+(\S+)", objdump(tool, "-h", exe), re.MULTILINE)
    debug = [s for s in sections if s.startswith(".debug")]
    if debug:
        failures.append(f"{exe.name}: not stripped, it has {debug}")
    dlls = re.findall(r"DLL Name: (\S+)", objdump(tool, "-p", exe))
    foreign = [d for d in dlls
               if d.lower() not in SYSTEM_DLLS and not SYSTEM_DLL_PATTERN.fullmatch(d.lower())]
    if foreign:
        failures.append(f"{exe.name}: imports DLLs that Windows lacks: {foreign}")
    return failures


def dialogue_failures(exe, emulator, program, folder):
    case = testing.DIALOGUES / program / CASES[program]
    expected = case.with_suffix(".out").read_bytes().replace(b"\n", b"\r\n")
    done = runs.run_whole([str(emulator.resolve()), str(exe)], case.with_suffix(".in").read_bytes(),
                        TIMEOUT, folder)
    failures = []
    if not done.ended_by_itself or done.status != 0 or done.errors:
        failures.append(f"{exe.name}: {runs.how_it_ended(done)}, "
                        f"{'something' if done.errors else 'nothing'} on standard error")
    if done.output != expected:
        got = done.output
        at = testing.first_difference(got, expected)
        failures.append(f"{exe.name} on {case.name}: output differs at byte {at}: "
                        f"{got[max(0, at - 60):at + 60]!r} instead of "
                        f"{expected[max(0, at - 60):at + 60]!r}")
    if failures:
        failures.append(emulated_run(exe, emulator, done))
    return failures


def documents():
    """The pages of docs/, and their pictures, as the zip names them."""
    return [f"docs/{page.name}" for page in sorted(DOCS.iterdir()) if page.is_file()]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--zip", required=True, type=pathlib.Path)
    parser.add_argument("--emulator", required=True, type=pathlib.Path,
                        help="runs a Windows program (wine-run)")
    parser.add_argument("--objdump", default="x86_64-w64-mingw32-objdump")
    args = parser.parse_args()

    with zipfile.ZipFile(args.zip) as archive:
        names = sorted(n for n in archive.namelist() if not n.endswith("/"))  # files only
        folders = {name.split("/")[0] for name in names}
        expected = sorted(f"{args.zip.stem}/{name}"
                          for name in ["README.md", *documents()] + [f"{p}.exe" for p in PROGRAMS])
        if names != expected:
            print(f"{args.zip.name} holds {names}, expected {expected}")
            return 1
        failures = []
        with tempfile.TemporaryDirectory() as folder:
            archive.extractall(folder)
            (unpacked,) = folders
            for program in PROGRAMS:
                exe = pathlib.Path(folder, unpacked, f"{program}.exe")
                failures += exe_failures(exe, args.objdump)
                failures += dialogue_failures(exe, args.emulator, program, folder)
    for failure in failures:
        print(failure)
    if not failures:
        print(f"{args.zip.name}: {', '.join(names)}: stripped, static, each runs its dialogue")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

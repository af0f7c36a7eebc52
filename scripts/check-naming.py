#!/usr/bin/env python3
"""Checks the tree's naming conventions (docs/DEVELOPING.md, "Code conventions") over the tracked C and C++ sources:

- file names are CamelCase: a capital first, then letters and digits, no underscores; a source in
  a tools/ folder may carry the name of the program it builds;
- data members carry no prefix: no m_name and no fName (members that are not public end in _).

Folders not yet converted are listed in ALLOWED with the rules they are exempt from; remove a folder's
entry in the commit that converts it. Prints one line per violation and exits 1 if there is any.
Usage: check-naming.py [ROOT]  (default: the repository holding this script)
"""

import os
import re
import subprocess
import sys

SOURCE_SUFFIXES = (".cpp", ".cc", ".c", ".h", ".hpp", ".inc")

# Folder (path prefix) -> exempt rules ("files", "members"), until the folder is converted.
ALLOWED = {}

CAMEL_FILE = re.compile(r"^[A-Z][A-Za-z0-9]*\.[a-z]+$")
PROGRAM_FILE = re.compile(r"^[a-z][a-z0-9]*\.(cpp|cc|c)$")
PREFIXED_MEMBER = re.compile(r"\b(m_[A-Za-z0-9]\w*|f[A-Z]\w*)")
# Comments, and string and character literals (raw strings included), which may say anything.
NOT_CODE = re.compile(
    r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.DOTALL
)


def tracked_sources(root):
    try:
        out = subprocess.run(
            ["git", "-C", root, "ls-files", "-z"], check=True, capture_output=True
        ).stdout.decode()
        paths = [p for p in out.split("\0") if p]
    except (OSError, subprocess.CalledProcessError):
        paths = []
        for folder, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith((".", "build"))]
            for name in files:
                paths.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(p.replace(os.sep, "/") for p in paths if p.endswith(SOURCE_SUFFIXES))


def exemptions(path):
    for prefix, rules in ALLOWED.items():
        if path.startswith(prefix):
            return rules
    return set()


def blank(match):
    # Keeps the line count, so reported lines stay right.
    return "\n" * match.group(0).count("\n")


def check_file(root, path):
    problems = []
    exempt = exemptions(path)
    name = path.rsplit("/", 1)[-1]
    if "files" not in exempt and not CAMEL_FILE.match(name):
        if not ("/tools/" in "/" + path and PROGRAM_FILE.match(name)):
            problems.append(f"{path}: file name is not CamelCase")
    if "members" not in exempt:
        try:
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError as error:
            return problems + [f"{path}: unreadable ({error})"]
        code = NOT_CODE.sub(blank, text)
        for number, line in enumerate(code.split("\n"), 1):
            for match in PREFIXED_MEMBER.finditer(line):
                problems.append(f"{path}:{number}: prefixed member name {match.group(1)} (members end in _)")
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = []
    for path in tracked_sources(root):
        problems.extend(check_file(root, path))
    for problem in problems:
        print(problem)
    if problems:
        print(f"naming: {len(problems)} violation(s); see docs/DEVELOPING.md, \"Code conventions\"", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Prints the build targets that the tests labelled "threads" run, so the ThreadSanitizer
stage builds only those instead of the whole tree. A test's programs are the arguments
that name a file inside the build folder (CMake names an executable after its target);
they are read from the generated test files, since CTest hides the commands of programs
that are not built yet."""
import json
import os
import re
import shlex
import subprocess
import sys

build = os.path.abspath(sys.argv[1])
out = subprocess.run(["ctest", "--test-dir", build, "-L", "threads", "--show-only=json-v1"],
                     check=True, capture_output=True, text=True).stdout
wanted = {t["name"] for t in json.loads(out).get("tests", [])}

commands = {}
for folder, _, files in os.walk(build):
    if "CTestTestfile.cmake" in files:
        with open(os.path.join(folder, "CTestTestfile.cmake")) as f:
            for line in f:
                m = re.match(r"\s*add_test\((?:\[=\[(.*?)\]=\]|(\S+))\s+(.*)\)\s*$", line)
                if m:
                    commands[m.group(1) or m.group(2)] = shlex.split(m.group(3))

targets = set()
for name in wanted:
    for arg in commands.get(name, []):
        if os.path.abspath(arg).startswith(build + os.sep):
            targets.add(os.path.basename(arg))
if not targets:
    sys.exit("no test labelled threads found in " + build)
print(" ".join(sorted(targets)))

"""`make run` builds the service and what it links, `make test` builds everything.

Checked in a fresh clone of the repository (what is committed, not the working tree's
edits): the test takes the commands that make would run (make -n), runs the configure
step as written and asks ninja what each build step would build (-n), so no compiler
time is spent. Only the regeneration rule is left out
of the configure step (CMAKE_SUPPRESS_REGENERATION): with it, ninja's dry run stops at the
always-dirty glob check before listing anything.

    KV_SOURCE_DIR=<repository> python3 -m unittest test_make_run
"""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get("KV_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
STEP = re.compile(r"^\[\d+/\d+\] ")
# Where test, fuzz and benchmark targets put their files inside the build folder.
NOT_FOR_THE_SERVICE = ("tests/", "fuzz/", "bench/")


def sh(command, cwd):
    return subprocess.run(command, shell=True, cwd=cwd, check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True).stdout


def make_commands(clone, target):
    """The cmake command lines that `make TARGET` would run (the package step left out)."""
    out = sh("make -n -o deps %s" % target, clone)
    return [line.strip() for line in out.splitlines() if line.strip().startswith("cmake ")]


def would_build(clone, build_line):
    """What ninja would make for a `cmake --build` line: the output path of every step."""
    out = sh(build_line + " -- -n", clone)
    outputs = []
    for line in out.splitlines():
        if STEP.match(line):
            outputs.append(STEP.sub("", line).split()[-1])
    return outputs


@unittest.skipUnless(shutil.which("git") and os.path.exists(os.path.join(SOURCE, ".git")), "not a git checkout")
class MakeRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="kv-make-run-")
        cls.clone = os.path.join(cls.folder, "clone")
        subprocess.run(["git", "clone", "--quiet", SOURCE, cls.clone], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def build_line(self, target):
        lines = make_commands(self.clone, target)
        configure = [line for line in lines if line.startswith("cmake -S")]
        if configure:
            sh(configure[0] + " -DCMAKE_SUPPRESS_REGENERATION=ON", self.clone)
        builds = [line for line in lines if line.startswith("cmake --build")]
        self.assertEqual(len(builds), 1, lines)
        return builds[0]

    def test_run_builds_the_service_and_no_test_fuzz_or_benchmark_target(self):
        outputs = would_build(self.clone, self.build_line("run"))
        self.assertIn("server/KalvenorLx4", outputs)
        stray = [path for path in outputs if path.startswith(NOT_FOR_THE_SERVICE)]
        self.assertEqual(stray[:5], [], "%d stray outputs" % len(stray))
        # The libraries it links come along.
        self.assertTrue(any(path.endswith("libqmvantor.a") for path in outputs), outputs)

        everything = would_build(self.clone, self.build_line("test"))
        self.assertTrue(set(outputs) < set(everything))
        self.assertTrue(any(path.startswith("tests/") for path in everything))
        self.assertTrue(any(path.startswith("fuzz/") for path in everything))


if __name__ == "__main__":
    unittest.main()

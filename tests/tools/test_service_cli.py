"""The service executable as a newcomer meets it: its help, a mistyped option, a second
instance and the log of failed requests at -debug.

    KV_SERVICE_EXE=build/server/KalvenorLx4 PYTHONPATH=tools python3 -m unittest test_service_cli
"""
import errno
import os
import pwd
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

import ncclient

EXE = os.environ.get("KV_SERVICE_EXE", "")
DEADLINE = 30.0
OPTIONS = ["-debug", "-privateInstance", "-port", "-threadCt", "-idleTimeout"]


@unittest.skipUnless(os.access(EXE, os.X_OK), "KV_SERVICE_EXE names no executable")
class ServiceCommandLine(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kv-cli-")
        self.runtime = os.path.join(self.folder, "run")
        os.mkdir(self.runtime, 0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        self.env.pop("KOVRA_NCOMM_logdir", None)
        self.socket_path = os.path.join(self.runtime,
                                        "com.kovra.kalvenorLx4-" + pwd.getpwuid(os.getuid()).pw_name)

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def run_exe(self, *args):
        # A service that started anyway would outlive the deadline: the run fails then.
        return subprocess.run([EXE] + list(args), env=self.env, cwd=self.folder, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=DEADLINE)

    def start(self, *args, log=None):
        process = subprocess.Popen([EXE] + list(args), env=self.env, cwd=self.folder, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=log or subprocess.DEVNULL)
        self.addCleanup(self.stop, process)
        end = time.monotonic() + DEADLINE
        while not os.path.exists(self.socket_path):
            if process.poll() is not None or time.monotonic() > end:
                self.fail("the service did not come up")
            time.sleep(0.02)
        return process

    @staticmethod
    def stop(process):
        if process.poll() is None:
            process.kill()
        process.wait()

    def test_help_lists_the_options_and_starts_nothing(self):
        for args in (["--help"], ["-h"], ["-help"], ["-debug", "-idleTimeout", "5", "--help"]):
            with self.subTest(args=args):
                out = self.run_exe(*args)
                self.assertEqual(out.returncode, 0, out.stderr)
                for option in OPTIONS:
                    self.assertIn(option, out.stdout)
                self.assertEqual(os.listdir(self.runtime), [])

    def test_an_unknown_option_is_reported_and_nothing_starts(self):
        for args, culprit in ((["-bogus"], "-bogus"), (["-debug", "--idleTimeout", "5"], "--idleTimeout"),
                              (["-idleTimeout", "5", "stray"], "stray"), (["-Debug"], "-Debug")):
            with self.subTest(args=args):
                out = self.run_exe(*args)
                self.assertEqual(out.returncode, 2)
                self.assertIn("unknown option '%s'" % culprit, out.stderr)
                self.assertEqual(out.stdout, "")
                self.assertEqual(os.listdir(self.runtime), [])

    def test_option_values_are_not_taken_for_options(self):
        # Nothing listens on the port: the service starts, fails to connect and says so.
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
        out = self.run_exe("-privateInstance", "-port", str(port), "-threadCt", "1", "-debug")
        self.assertEqual(out.returncode, 66)
        self.assertNotIn("unknown option", out.stderr)

    def test_a_second_instance_names_the_socket_and_why(self):
        self.start("-idleTimeout", "60")
        out = self.run_exe("-debug")
        self.assertEqual(out.returncode, 66)
        self.assertIn("Failed to create communication pipe: CreateNamedPipeW('%s') failed <13: Permission denied>: "
                      "another instance is running" % self.socket_path, out.stderr)
        self.assertNotIn("Trace:", out.stderr)

    @unittest.skipUnless(os.geteuid() == 0, "needs root to act as another user")
    def test_a_fallback_folder_of_someone_else_is_named_and_refused(self):
        # As "nobody", whose /tmp folder this test makes and root keeps.
        uid = pwd.getpwnam("nobody").pw_uid
        folder = "/tmp/kalvenor-%d" % uid
        try:
            os.mkdir(folder, 0o700)
        except FileExistsError:
            self.skipTest(folder + " exists")
        self.addCleanup(os.rmdir, folder)
        env = dict(self.env)
        env.pop("XDG_RUNTIME_DIR")

        def become_nobody():
            os.setgid(pwd.getpwnam("nobody").pw_gid)
            os.setuid(uid)

        try:
            out = subprocess.run([EXE, "-debug"], env=env, cwd="/", preexec_fn=become_nobody,
                                 stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=DEADLINE)
        except PermissionError:
            self.skipTest("the executable is not open to nobody")
        self.assertEqual(out.returncode, 66, out.stderr)
        self.assertIn("CreateNamedPipeW('%s/com.kovra.kalvenorLx4-nobody') failed <13: Permission denied>: "
                      "folder not owned by you" % folder, out.stderr)
        self.assertEqual(os.listdir(folder), [])

    def test_failed_requests_are_logged_with_function_and_reason_at_debug(self):
        log_path = os.path.join(self.folder, "log")
        with open(log_path, "wb") as log:
            self.start("-debug", "-idleTimeout", "60", log=log)
        missing = os.path.join(self.folder, "missing.jpg")
        conn = ncclient.Connection.unix(self.socket_path, timeout=DEADLINE)
        replies = [conn.call("nope", {}), conn.call("createThumbnail", {"filePath": missing, "sizes": [256]}),
                   conn.call("NCOMM_PING", {})]
        conn.close()
        self.assertEqual([status for status, _ in replies], [1, 1, 0])
        # Each line is written before its reply goes out.
        with open(log_path, encoding="utf-8-sig") as f:
            failures = [line.split(" : ", 1)[1].rstrip("\n") for line in f if "failed:" in line]
        self.assertEqual(failures, [
            'Request "nope" failed: kVantorIO_BadRequest: Unknown function: nope',
            "Request \"createThumbnail\" failed: kVantorIO_NoThumb: Failed to create thumb for file '%s': %s"
            % (missing, os.strerror(errno.ENOENT)),
        ])


if __name__ == "__main__":
    unittest.main()

"""The service executable as a newcomer meets it: its help, a mistyped option, a second
instance, the ways it ends and the log of failed requests at -debug.

    KV_SOURCE_DIR=. KV_SERVICE_EXE=build/server/KalvenorLx4 PYTHONPATH=tools python3 -m unittest test_service_cli
"""
import errno
import glob
import os
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

import ncclient

EXE = os.environ.get("KV_SERVICE_EXE", "")
SOURCE = os.path.abspath(os.environ.get("KV_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")))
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

    def test_a_bad_value_or_a_missing_one_is_refused_in_one_line(self):
        cases = [
            (["-idleTimeout", "abc"], "-idleTimeout wants whole seconds from 1 to 31536000, not 'abc'"),
            (["-idleTimeout", "0"], "-idleTimeout wants whole seconds from 1 to 31536000, not '0'"),
            (["-idleTimeout", "-5"], "-idleTimeout wants whole seconds from 1 to 31536000, not '-5'"),
            (["-idleTimeout", "1.5"], "not '1.5'"),
            (["-idleTimeout", ""], "not ''"),
            (["-idleTimeout", "31536001"], "not '31536001'"),
            (["-idleTimeout"], "-idleTimeout needs a value"),
            (["-debug", "-idleTimeout"], "-idleTimeout needs a value"),
            (["-privateInstance", "-threadCt", "2"], "-privateInstance needs -port N"),
            (["-privateInstance", "-port"], "-port needs a value"),
            (["-debug", "-privateInstance"], "-privateInstance needs -port N"),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                out = self.run_exe(*args)
                self.assertEqual(out.returncode, 2, out.stderr)
                self.assertEqual(out.stdout, "")
                self.assertEqual(len(out.stderr.splitlines()), 1, out.stderr)
                self.assertTrue(out.stderr.startswith("KalvenorLx4: "), out.stderr)
                self.assertIn(reason, out.stderr)
                self.assertEqual(os.listdir(self.runtime), [])

    def test_the_longest_idle_period_is_taken(self):
        # A year between checks: the service starts and serves; the signal ends it.
        service = self.start("-idleTimeout", "31536000")
        conn = ncclient.Connection.unix(self.socket_path, timeout=DEADLINE)
        self.assertEqual(conn.call("NCOMM_PING", {}), (0, {}))
        conn.close()
        service.send_signal(signal.SIGTERM)
        self.assertEqual(service.wait(DEADLINE), 0)

    def test_option_values_are_not_taken_for_options(self):
        # Nothing listens on the port: the service starts, fails to connect and says so.
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
        out = self.run_exe("-privateInstance", "-port", str(port), "-threadCt", "1", "-debug")
        self.assertEqual(out.returncode, 66)
        self.assertNotIn("unknown option", out.stderr)

    def runtime_state(self):
        """Every name under the runtime folder with what would show a change to it."""
        state = {}
        for folder, _, files in os.walk(self.runtime):
            for name in [folder] + [os.path.join(folder, f) for f in files]:
                st = os.lstat(name)
                state[name] = (st.st_ino, st.st_size, st.st_mtime_ns, st.st_mode)
        return state

    def test_a_second_instance_says_why_in_one_line_and_touches_nothing(self):
        self.start("-idleTimeout", "600")
        before = self.runtime_state()
        for args in ([], ["-debug"], ["-idleTimeout", "5"]):
            with self.subTest(args=args):
                out = self.run_exe(*args)
                self.assertEqual(out.returncode, 66)
                self.assertEqual(out.stderr, "KalvenorLx4: another instance is serving %s\n" % self.socket_path)
                self.assertEqual(out.stdout, "")
                self.assertEqual(self.runtime_state(), before)
        conn = ncclient.Connection.unix(self.socket_path, timeout=DEADLINE)
        self.assertEqual(conn.call("NCOMM_PING", {}), (0, {}))
        conn.close()

    def test_a_hang_up_ends_the_service_in_order(self):
        # Closing the terminal of `make run` sends SIGHUP: the same orderly end as SIGTERM.
        log_path = os.path.join(self.folder, "log")
        with open(log_path, "wb") as log:
            service = self.start("-debug", "-idleTimeout", "600", log=log)
        journals = os.path.join(self.runtime, "kalvenor-temp", "%d-*.journal" % service.pid)
        self.assertEqual(len(glob.glob(journals)), 1)
        conn = ncclient.Connection.unix(self.socket_path, timeout=DEADLINE)
        self.assertEqual(conn.call("NCOMM_PING", {}), (0, {}))
        service.send_signal(signal.SIGHUP)
        self.assertEqual(service.wait(DEADLINE), 0)
        try:
            self.assertEqual(conn.sock.recv(1), b"")  # its connection was closed
        except ConnectionResetError:
            pass
        conn.close()
        with open(log_path, encoding="utf-8-sig") as f:
            self.assertIn("SIGHUP received: exiting", f.read())
        self.assertFalse(os.path.exists(self.socket_path))
        self.assertEqual(glob.glob(journals), [])

    def test_the_idle_check_says_what_it_found(self):
        # Not waited for to listen: a one-second check may end it before anyone looks.
        log_path = os.path.join(self.folder, "log")
        with open(log_path, "wb") as log:
            service = subprocess.Popen([EXE, "-debug", "-idleTimeout", "1"], env=self.env, cwd=self.folder,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log)
        self.addCleanup(self.stop, service)
        self.assertEqual(service.wait(DEADLINE), 0)
        with open(log_path, encoding="utf-8-sig") as f:
            self.assertIn("No connection open at the idle check (every 1 seconds): exiting", f.read())
        self.assertFalse(os.path.exists(self.socket_path))

    def test_help_and_the_run_banner_say_how_the_service_ends(self):
        out = self.run_exe("--help")
        self.assertIn("looks every S seconds (1 to 31536000, default 120)", out.stdout)
        self.assertIn("and ends when no connection is open at that moment", out.stdout)
        self.assertIn("SIGTERM, SIGINT (Ctrl-C) and SIGHUP end it in order", out.stdout)
        if not (shutil.which("make") and os.path.exists(os.path.join(SOURCE, "Makefile"))):
            return
        # What `make run` would print before it starts the service (-n: nothing runs).
        banner = subprocess.run(["make", "-n", "-o", "service", "run"], cwd=SOURCE, capture_output=True, text=True,
                                check=True).stdout
        self.assertIn("stop it with Ctrl-C", banner)
        self.assertIn("ends by itself", banner)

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

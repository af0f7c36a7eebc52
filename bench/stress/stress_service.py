"""The service as the stress benches run it: a runtime folder of its own (loopback only:
its per-user socket) and its log in a folder of its own, removed when it is done."""

import os
import pwd
import shutil
import subprocess
import tempfile
import time


class StressService:
    def __init__(self, build, prefix):
        exe = os.path.join(os.path.abspath(build), "server", "KalvenorLx4")
        self.folder = tempfile.mkdtemp(prefix=prefix)
        runtime = os.path.join(self.folder, "run")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, KOVRA_NCOMM_logdir=self.folder)
        # An hour's idle check: the service stays for a bench's reading of its idle memory.
        self.proc = subprocess.Popen([exe, "-idleTimeout", "3600"], env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.path = os.path.join(runtime, "com.kovra.kalvenorLx4-" + pwd.getpwuid(os.getuid()).pw_name)

    def wait_ready(self):
        deadline = time.monotonic() + 30
        while not os.path.exists(self.path):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise SystemExit("the service did not start")
            time.sleep(0.05)

    def resident_mb(self):
        """The service's resident memory now, in MB; 0 once it is gone."""
        try:
            with open("/proc/%d/status" % self.proc.pid) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1]) / 1024
        except OSError:
            pass
        return 0

    def stop(self):
        """SIGTERM; answers the exit code (killed after 30 s)."""
        self.proc.terminate()
        try:
            return self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return self.proc.wait()

    def log_lines(self):
        for name in os.listdir(self.folder):
            if name.endswith(".log"):
                with open(os.path.join(self.folder, name), errors="replace") as log:
                    yield from log

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)

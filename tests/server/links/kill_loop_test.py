#!/usr/bin/env python3
"""Kills the service at random moments while clients rewrite the links of PDF documents,
a few dozen times over: afterwards every document must be either the old one or the new
one, and sound (qpdf --check), and a restart must leave no temporary file beside them.

    kill_loop_test.py --exe build/server/KalvenorLx4 --tools tools --harness tests/server [--rounds N]
"""

import concurrent.futures
import contextlib
import os
import pwd
import random
import signal
import subprocess
import sys
import threading
import time

harness = None  # tests/server/service_test.py
links = None  # links_service_test.py, beside this file

ROUNDS = 30
DOCUMENTS = 3
LINKS_PER_DOCUMENT = 40


def link_set(document, generation):
    return [b"https://example.com/%d/%s/%d" % (document, generation, i) for i in range(LINKS_PER_DOCUMENT)]


def write_document(path, document):
    # A note with a long text beside the links, so that each save takes a moment in
    # which a kill can land.
    note = b"<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents (" + b"padding " * 6000 + b") >>"
    links.write_pdf(path, [[links.uri_link(u) for u in link_set(document, b"old")] + [note]])


def read_back(path):
    """qpdf's verdict on the file and the links it reads there."""
    check = subprocess.run(["qpdf", "--check", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return check, links.qpdf_links(path) if check.returncode == 0 else None


def make_tests():
    base = harness.ServiceTestCase

    class KillLoopTest(base):
        def start_fresh(self):
            """A service whose own socket is up: the killed one's stays behind until the
            next instance replaces it, and would answer nobody."""
            socket_path = os.path.join(self.runtime, "com.kovra.kalvenorLx4-" + pwd.getpwuid(os.getuid()).pw_name)
            with contextlib.suppress(FileNotFoundError):
                os.unlink(socket_path)
            return self.start("-debug")

        def test_every_kill_leaves_old_or_new_documents(self):
            rng = random.Random(int.from_bytes(os.urandom(4), "little"))
            paths = []
            for d in range(DOCUMENTS):
                path = self.path("doc%d.pdf" % d)
                write_document(path, d)
                paths.append(path)
            expected_names = sorted(os.path.basename(p) for p in paths)
            generations = {p: b"old" for p in paths}
            changes = 0
            for round_number in range(ROUNDS):
                service = self.start_fresh()
                stop = threading.Event()
                rewritten = threading.Event()
                rewrite_seconds = []

                def rewrite(index, path):
                    current = generations[path]
                    while not stop.is_set():
                        target = b"new" if current == b"old" else b"old"
                        started = time.monotonic()
                        try:
                            reply = service.call("updateRefs", {"filePath": path, "oldLinks": link_set(index, current),
                                                                "newLinks": link_set(index, target)})
                        except Exception:
                            return  # the service is gone
                        if reply != (0, {"replacedCount": LINKS_PER_DOCUMENT}):
                            failures.append(reply)
                            return
                        current = target
                        if not rewritten.is_set():
                            rewrite_seconds.append(time.monotonic() - started)
                            rewritten.set()

                failures = []
                clients = [threading.Thread(target=rewrite, args=(i, p)) for i, p in enumerate(paths)]
                for c in clients:
                    c.start()
                # The moment of the kill is what is random here: once the rewrites are under
                # way, anywhere within twice the time one of them takes on this machine and load.
                if rewritten.wait(harness.DEADLINE):
                    stop.wait(rng.uniform(0.0, 2 * rewrite_seconds[0]))
                service.process.send_signal(signal.SIGKILL)
                service.process.wait()
                stop.set()
                for c in clients:
                    c.join()
                self.services.remove(service)
                service.stop()
                self.assertEqual(failures, [])
                with concurrent.futures.ThreadPoolExecutor(len(paths)) as pool:
                    found = list(pool.map(read_back, paths))
                for index, path in enumerate(paths):
                    with self.subTest(round=round_number, document=index):
                        check, links_found = found[index]
                        self.assertEqual(check.returncode, 0, check.stdout)
                        self.assertIn(links_found, (link_set(index, b"old"), link_set(index, b"new")))
                        generation = b"old" if links_found == link_set(index, b"old") else b"new"
                        changes += generation != generations[path]
                        generations[path] = generation
            # The kills must have met rewrites, or this proves nothing.
            self.assertGreater(changes, 0)
            # A start sweeps what a kill left between naming a temporary file and renaming it.
            service = self.start_fresh()
            self.assertEqual(service.call("NCOMM_PING"), (0, {}))
            self.assertEqual(sorted(n for n in os.listdir(self.folder) if n != "run"), expected_names)

    return [KillLoopTest]


def main():
    global links, ROUNDS
    sys.path.insert(0, sys.argv[sys.argv.index("--harness") + 1])
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    if "--rounds" in sys.argv:
        at = sys.argv.index("--rounds")
        ROUNDS = int(sys.argv[at + 1])
        del sys.argv[at:at + 2]
    import service_test
    import links_service_test
    links = links_service_test
    links.harness = service_test
    service_test.run_module(sys.modules[__name__])


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A copy of the service with a fake page worker beside it (fake_pdf_worker.py): a worker
that closes or shuts down its socket and stays alive, never says it is ready, answers
nothing, twice, out of turn or what no worker answers costs its request an error soon after
the lowered page limit, never a thread, a worker or the decode budget, and a hang-up ends
the wait; answers to other asks are never taken for the current one. Then the real worker:
kept workers killed or stopped from outside cost no request anything, and a service whose
standard error is a regular file tells a page past its memory by the budget's error.

    pdf_fake_worker_service_test.py --exe build/server/KalvenorLx4 --tools tools --harness tests/server
"""

import os
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pdf_bounds_service_test import pages_pdf  # noqa: E402
from pdf_worker_service_test import sampled_image_pdf  # noqa: E402

harness = None  # tests/server/service_test.py

FAKE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_pdf_worker.py")
# The limit of a worker that says nothing.
LIMIT = 1.0
# The limit where the worker answers at once (whatever the limit): long enough for the
# fake worker, a Python program, to start on a loaded machine.
LONG_LIMIT = 20.0
# The answer comes at once past the limit; a loaded machine stretches that, a hang (a
# thread waiting for a worker that lives on) goes past this.
ANSWERED = 30.0
DAMAGED = "The document is damaged and cannot be repaired"
HUNG_UP = "the client went away"
BUDGET = 64 << 20
SIDE = 64
RGB = (0x80, 0x40, 0x20)  # the fake worker's colour


def threads(pid):
    return len(os.listdir("/proc/%d/task" % pid))


def alive(pid):
    """Whether the process runs (not ended, not a zombie left to reap)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except OSError:
        return False


def make_tests():
    base = harness.ServiceTestCase

    class CopiedService(harness.Service):
        """The service started from another path (where the fake worker lies beside it),
        its standard error a regular file when `errors` names one."""

        def __init__(self, exe, runtime, args, env, errors=None):
            self.exe, self.errors = exe, errors
            super().__init__(runtime, args, env)

        def launch(self, argv, environment, cwd):
            argv = [self.exe or argv[0]] + argv[1:]
            if not self.errors:
                return super().launch(argv, environment, cwd)
            with open(self.errors, "wb") as log:
                self.process = subprocess.Popen(argv, env=environment, cwd=cwd, stdin=subprocess.DEVNULL,
                                                stdout=subprocess.DEVNULL, stderr=log)
            self._output, self._readers = {}, []

    class PdfFakeWorkerServiceTest(base):
        def start_copy(self, env, fake=True, errors=None):
            exe = None
            if fake:
                exe = self.service_copy(FAKE)
                self.mode_file = self.path("mode")
                self.starts_file = self.path("starts")
                self.set_mode("good")
                env = dict(env, FAKE_PDF_WORKER_MODE=self.mode_file, FAKE_PDF_WORKER_STARTS=self.starts_file)
            service = CopiedService(exe, self.runtime, ("-debug", "-idleTimeout", harness.IDLE_SECONDS), env, errors)
            self.services.append(service)
            service.wait_listening()
            self.service = service
            return service

        def baseline(self):
            """The service's thread count once it has drawn a page (threads it starts once,
            such as a sanitizer's, then exist)."""
            for function in ("createThumbnail", "createPageThumbnails"):
                self.first_page(function, self.pdf("warm-%s.pdf" % function))
            return threads(self.service.process.pid)

        def set_mode(self, mode):
            """The fake workers' behaviour from now on; the kept ones are ended first, so that
            the next request starts one."""
            kept = [pid for pid in self.service.children() if alive(pid)] if hasattr(self, "service") else []
            for pid in kept:
                os.kill(pid, signal.SIGKILL)
            harness.wait_for(lambda: not any(alive(pid) for pid in kept), "the kept workers to end")
            with open(self.mode_file, "w") as f:
                f.write(mode)

        def started_pids(self):
            """The process ids of the fake workers started so far (a thread's list of its
            children can miss one while threads end)."""
            try:
                with open(self.starts_file) as f:
                    return [int(word) for word in f.read().split()]
            except OSError:
                return []

        def starts(self):
            """How many fake workers were started so far."""
            return len(self.started_pids())

        def pdf(self, name, pages=1):
            path = self.path(name)
            pages_pdf(path, b"0 0 1 rg 10 10 80 80 re f", b"", pages=pages)
            return path

        def drawn_at_once(self, function, paths):
            """Asks for the first page of every path at once, one client each, and checks that
            each came back drawn by the fake worker."""
            answers = [None] * len(paths)

            def ask(i):
                answers[i] = self.first_page(function, paths[i])

            clients = [threading.Thread(target=ask, args=(i,)) for i in range(len(paths))]
            for client in clients:
                client.start()
            for client in clients:
                client.join()
            for status, entry, _ in answers:
                self.assertEqual(status, 0, entry)
                self.assert_fake_page(entry)

        def timed(self, function, arguments):
            start = time.monotonic()
            status, result = self.service.call(function, arguments)
            return status, result, time.monotonic() - start

        def first_page(self, function, path):
            """(status, the answer's map for the first page or the error) of a thumbnail request."""
            status, result, seconds = self.timed(function, {"filePath": path, "sizes": [SIDE]})
            if function == "createPageThumbnails" and status == 0:
                if not result["thumbnails"]:
                    return 0, {}, seconds
                result = result["thumbnails"][0]
                status = 1 if "errWhy" in result else 0
            else:
                result = result if status else result["thumbnails"][0]
            return status, result, seconds

        def assert_fake_page(self, entry):
            width, height, pixels = harness.decode_jpeg(entry["data"])
            self.assertEqual((width, height), (SIDE, SIDE))
            for channel, expected in enumerate(RGB):
                mean = sum(pixels[channel::3]) / (width * height)
                self.assertLess(abs(mean - expected), 6, (channel, mean))

        def assert_healthy(self, baseline):
            """No worker but kept ones alive, the service's threads back to what they were,
            and the whole decode budget to be had: a page that reserves it all is drawn."""
            harness.wait_for(lambda: threads(self.service.process.pid) <= baseline, "the request threads to end")
            self.set_mode("good")
            status, entry, _ = self.first_page("createThumbnail", self.pdf("after.pdf"))
            self.assertEqual(status, 0, entry)
            self.assert_fake_page(entry)

        def assert_error(self, function, mode, whys):
            status, result, seconds = self.first_page(function, self.pdf("%s-%s.pdf" % (mode, function)))
            print("%s, %s: status %d in %.2f s: %s" % (mode, function, status, seconds, result.get("errWhy", "")),
                  file=sys.stderr)
            self.assertLess(seconds, ANSWERED)
            self.assertEqual(status, 1, result)
            self.assertTrue(any(why in result["errWhy"] for why in whys), result)
            for wrong in (HUNG_UP, "page limit", "decode budget"):
                self.assertNotIn(wrong, result["errWhy"])

        def test_a_worker_that_breaks_off_costs_an_error_and_nothing_else(self):
            self.start_copy({"KALVENOR_PDF_PAGE_SECONDS": str(LONG_LIMIT), "KALVENOR_DECODE_BUDGET": str(BUDGET),
                             "KALVENOR_PDF_PAGE_MEMORY": str(BUDGET)})
            baseline = self.baseline()
            for mode in ("closes", "shuts", "empty", "hangup", "exits", "aborts", "zero"):
                for function in ("createThumbnail", "createPageThumbnails"):
                    with self.subTest(mode=mode, function=function):
                        self.set_mode(mode)
                        if mode == "zero" and function == "createPageThumbnails":
                            # A document of no page has no page thumbnail: none is drawn.
                            status, result, _ = self.first_page(function, self.pdf("zero-pages.pdf"))
                            if status == 0:
                                self.assertEqual(result, {})
                            continue
                        # No page 0 is drawn for a document of no page: an error.
                        self.assert_error(function, mode, ("No page of that number", DAMAGED) if mode == "zero" else
                                          (DAMAGED,))
                        self.assert_healthy(baseline)

        def test_a_worker_that_says_nothing_costs_an_error_soon_after_the_limit(self):
            self.start_copy({"KALVENOR_PDF_PAGE_SECONDS": str(LIMIT)})
            baseline = self.baseline()
            for mode in ("silent", "mute"):
                for function in ("createThumbnail", "createPageThumbnails", "parseRefs"):
                    with self.subTest(mode=mode, function=function):
                        self.set_mode(mode)
                        started = self.starts()
                        # Not started in a worker's start time (longer than this page limit),
                        # or (once it started) too long.
                        self.assert_error(function, mode, ("not started", "took too long", DAMAGED))
                        # One worker waited for, one limit: the request's other roads of the
                        # same file do not wait again.
                        self.assertEqual(self.starts() - started, 1)
                        harness.wait_for(lambda: threads(self.service.process.pid) <= baseline,
                                         "the request threads to end")
                        harness.wait_for(lambda: not any(alive(pid) for pid in self.service.children()),
                                         "the worker to be ended")

        def test_a_worker_slower_to_start_than_the_page_limit_still_draws(self):
            # A worker's start is not the document's time: a busy machine may start one more
            # slowly than a short page limit.
            self.start_copy({"KALVENOR_PDF_PAGE_SECONDS": str(LIMIT)})
            for function in ("createThumbnail", "createPageThumbnails"):
                with self.subTest(function=function):
                    self.set_mode("late")
                    status, entry, _ = self.first_page(function, self.pdf("late-%s.pdf" % function))
                    self.assertEqual(status, 0, entry)
                    self.assert_fake_page(entry)

        def test_a_flood_of_other_answers_ends_its_request_in_its_time(self):
            self.start_copy({"KALVENOR_PDF_PAGE_SECONDS": str(LIMIT)})
            self.set_mode("flood")
            for function in ("createThumbnail", "createPageThumbnails", "parseRefs"):
                with self.subTest(function=function):
                    status, result, seconds = self.first_page(function, self.pdf("flood-%s.pdf" % function))
                    print("flood, %s: status %d in %.2f s" % (function, status, seconds), file=sys.stderr)
                    self.assertEqual(status, 1, result)
                    # The limit, the worker's grace and half a second; a loaded machine's
                    # delays on top of that.
                    self.assertLess(seconds, LIMIT + 0.3 + 0.5 + 1.0)

        def test_a_page_drawn_at_a_size_not_asked_is_damaged(self):
            self.start_copy({"KALVENOR_PDF_PAGE_SECONDS": str(LONG_LIMIT)})
            baseline = self.baseline()
            # The good worker's pages, drawn in the exchange that asks their size.
            status, entry, _ = self.first_page("createThumbnail", self.pdf("good.pdf"))
            self.assertEqual(status, 0, entry)
            self.assert_fake_page(entry)
            for function in ("createThumbnail", "createPageThumbnails"):
                with self.subTest(function=function):
                    self.set_mode("liar")
                    self.assert_error(function, "liar", (DAMAGED,))
                    self.assert_healthy(baseline)

        def test_workers_stay_warm_through_a_burst(self):
            # Twelve one-page requests at once, each drawn on its own thread for a second, on
            # at most three turns (the budget holds three pages at their ceiling): workers are
            # started only at a page's turn, never more alive than the cores and two, and the
            # ones given back are kept for the next burst.
            turns = min(len(os.sched_getaffinity(0)), 3)
            most = len(os.sched_getaffinity(0)) + 2
            self.start_copy({"KALVENOR_PDF_PAGE_SECONDS": str(LONG_LIMIT),
                             "KALVENOR_PDF_WORKER_IDLE_SECONDS": "600",
                             "KALVENOR_DECODE_BUDGET": str(6 * (32 << 20)), "KALVENOR_PDF_PAGE_MEMORY": "32M"})
            self.set_mode("slow")
            paths = [self.pdf("burst-%d.pdf" % i) for i in range(12)]

            def burst():
                self.drawn_at_once("createPageThumbnails", paths)

            peak = [0]
            watching = [True]

            def watch():
                while watching[0]:
                    peak[0] = max(peak[0], sum(1 for pid in self.service.children() if alive(pid)))
                    time.sleep(0.02)

            watcher = threading.Thread(target=watch)
            watcher.start()
            try:
                burst()
                started = self.starts()
                # Several drew at once (each page holds its turn a second).
                self.assertGreaterEqual(started, min(turns, 2))
                burst()
            finally:
                watching[0] = False
                watcher.join()
            again = self.starts() - started
            print("a burst of %d on %d turns: %d workers started, %d more in the next burst, at most %d alive "
                  "(cores and two: %d)" % (len(paths), turns, started, again, peak[0], most), file=sys.stderr)
            self.assertLessEqual(peak[0], most)
            self.assertLessEqual(started, most)
            # The next burst draws in the kept ones: a worker is started only where one drawing
            # has given its turn up and not yet its worker.
            self.assertLess(again, len(paths) - 1, "workers started again for the burst")
            kept = [pid for pid in self.service.children() if alive(pid)]
            self.assertGreater(len(kept), 0, "kept workers ended")
            self.assertLessEqual(len(kept), most)

        def test_kept_workers_end_once_idle_a_while_but_two_kept_ready(self):
            # Four pages at once, each drawn for a second, start as many workers as there are
            # turns; once idle, all but the two given back last end, and those two stay ready
            # for the next request however long it is in coming.
            self.start_copy({"KALVENOR_PDF_PAGE_SECONDS": str(LONG_LIMIT),
                             "KALVENOR_PDF_WORKER_IDLE_SECONDS": "0.5"})
            self.set_mode("slow")
            self.drawn_at_once("createThumbnail", [self.pdf("idle-%d.pdf" % i) for i in range(4)])
            # Not set_mode, which would end the kept workers.
            with open(self.mode_file, "w") as f:
                f.write("good")
            started = self.starts()
            harness.wait_for(lambda: sum(1 for pid in self.started_pids() if alive(pid)) <= 2,
                             "all but two idle workers to end")
            # Past the idle time three times over: the two ready ones are not ended.
            time.sleep(1.5)
            ready = [pid for pid in self.started_pids() if alive(pid)]
            print("%d workers started, %d kept ready" % (started, len(ready)), file=sys.stderr)
            self.assertEqual(len(ready), min(started, 2))
            status, entry, _ = self.first_page("createThumbnail", self.pdf("again.pdf"))
            self.assertEqual(status, 0, entry)
            self.assert_fake_page(entry)
            self.assertEqual(self.starts(), started)

        def test_answers_to_other_asks_are_not_taken_for_the_current_one(self):
            self.start_copy({"KALVENOR_PDF_PAGE_SECONDS": str(LONG_LIMIT)})
            for mode in ("twice", "early"):
                for function in ("createThumbnail", "createPageThumbnails"):
                    with self.subTest(mode=mode, function=function):
                        self.set_mode(mode)
                        status, entry, _ = self.first_page(function, self.pdf("%s-%s.pdf" % (mode, function)))
                        self.assertEqual(status, 0, entry)
                        self.assert_fake_page(entry)

        def test_a_hang_up_ends_the_wait_for_a_worker(self):
            self.start_copy({"KALVENOR_PDF_PAGE_SECONDS": "600", "KALVENOR_DECODE_BUDGET": str(BUDGET),
                             "KALVENOR_PDF_PAGE_MEMORY": str(BUDGET)})
            baseline = self.baseline()
            for mode in ("silent", "mute"):
                for function in ("createThumbnail", "createPageThumbnails", "parseRefs"):
                    with self.subTest(mode=mode, function=function):
                        self.set_mode(mode)
                        conn = self.service.connect()
                        conn.send_value([function, {"filePath": self.pdf("%s-%s.pdf" % (mode, function)),
                                                    "sizes": [SIDE]}])
                        harness.wait_for(lambda: any(alive(pid) for pid in self.service.children()),
                                         "a worker to start")
                        # The worker has its ask (or never will): the request waits on it.
                        time.sleep(0.3)
                        workers = [pid for pid in self.service.children() if alive(pid)]
                        conn.sock.shutdown(harness.socket.SHUT_RDWR)
                        conn.sock.close()
                        harness.wait_for(lambda: not any(alive(pid) for pid in workers), "the worker to be ended")
                        self.assert_healthy(baseline)

        def test_kept_workers_killed_or_stopped_cost_no_request_anything(self):
            self.start_copy({"KALVENOR_PDF_PAGE_SECONDS": "600"}, fake=False)
            plain = self.pdf("plain.pdf", pages=3)
            requests = (("parseRefs", {"filePath": plain}), ("getMainPacket", {"filePath": plain}),
                        ("createThumbnail", {"filePath": plain, "sizes": [SIDE]}),
                        ("createPageThumbnails", {"filePath": plain, "sizes": [SIDE]}))
            fresh = {function: self.service.call(function, arguments) for function, arguments in requests}
            for how in (signal.SIGKILL, signal.SIGSTOP):
                for function, arguments in requests:
                    with self.subTest(signal=how, function=function):
                        kept = [pid for pid in self.service.children() if alive(pid)]
                        self.assertGreater(len(kept), 0)
                        for pid in kept:
                            os.kill(pid, how)
                        if how == signal.SIGKILL:
                            harness.wait_for(lambda: not any(alive(pid) for pid in kept), "the workers to end")
                        # Asked twice: the second may not be answered from a memory of the first.
                        for _ in range(2):
                            status, result = self.service.call(function, arguments)
                            self.assertEqual(status, fresh[function][0], result)
                            self.assertEqual(result, fresh[function][1])
                        self.assertFalse(any(alive(pid) and pid in kept for pid in self.service.children()))

        def test_a_page_past_its_memory_tells_the_budget_with_the_standard_error_a_file(self):
            if "ASAN_OPTIONS" in os.environ or "TSAN_OPTIONS" in os.environ:
                self.skipTest("a sanitizer's allocator neither fails nor ends as the system's does")
            errors = self.path("service.log")
            self.start_copy({"KALVENOR_PDF_PAGE_MEMORY": "32M", "KALVENOR_PDF_PAGE_SECONDS": "60"}, fake=False,
                            errors=errors)
            pdf = self.path("samples.pdf")
            sampled_image_pdf(pdf)
            for function in ("createThumbnail", "createPageThumbnails"):
                with self.subTest(function=function):
                    status, result, _ = self.first_page(function, pdf)
                    self.assertEqual(status, 1, result)
                    self.assertIn("needs more than its page limit of 32 MB", result["errWhy"])
            self.assertEqual(self.service.call("NCOMM_PING"), (0, {}))

        def test_the_services_own_structure_reading_ends_in_its_time_whatever_the_worker_says(self):
            # The fake worker says at once that every structure reads; the service's own
            # reading of a 64 GB sparse document then ends at the page's limit.
            limit = 2.0
            self.start_copy({"KALVENOR_PDF_PAGE_SECONDS": str(limit)})
            path = self.path("sparse.pdf")
            with open(path, "wb") as f:
                f.write(b"%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n")
                f.truncate(64 << 30)
            if os.stat(path).st_blocks * 512 > (1 << 20):
                self.skipTest("no sparse files here")
            requests = (("parseRefs", {"filePath": path}),
                        ("updateRefs", {"filePath": path, "oldLinks": [b"a"], "newLinks": [b"b"]}),
                        ("getMainPacket", {"filePath": path}),
                        ("updateMainPacket", {"filePath": path, "xmp": b"<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"}))
            for function, arguments in requests:
                with self.subTest(function=function):
                    status, result, seconds = self.timed(function, arguments)
                    print("sparse 64 GB, %s: status %d in %.2f s" % (function, status, seconds), file=sys.stderr)
                    self.assertEqual(status, 1, result)
                    # The limit plus a second; a loaded machine's delays on top of that.
                    self.assertLess(seconds, limit + 1.0 + 2.0)
                    self.assertEqual(os.stat(path).st_size, 64 << 30)
                    _, after = self.service.cpu_after_hang_up([function, arguments], wait=0.5, settle=0.5,
                                                              window=1.0)
                    print("sparse 64 GB, %s: %.2f s of processor time after a hang-up" % (function, after),
                          file=sys.stderr)
                    self.assertLess(after, 0.2)

        def test_a_reading_out_of_time_is_tried_again_on_the_same_connection(self):
            # A limit that a loaded two-core machine starts the fake worker within, under a
            # sanitizer too.
            self.start_copy({"KALVENOR_PDF_PAGE_SECONDS": "8"})
            path = self.pdf("slow-once.pdf")
            requests = (("parseRefs", {"filePath": path}), ("getMainPacket", {"filePath": path}),
                        ("createThumbnail", {"filePath": path, "sizes": [SIDE]}))
            conn = self.service.connect()
            try:
                # The worker says nothing: the reading runs out of its time.
                self.set_mode("mute")
                status, result = conn.call("parseRefs", {"filePath": path})
                self.assertEqual(status, 1, result)
                self.set_mode("good")
                for function, arguments in requests:
                    with self.subTest(function=function):
                        # Read again, not refused from what the first request learnt.
                        answer = conn.call(function, arguments)
                        fresh = self.service.call(function, arguments)
                        self.assertEqual(answer[0], 0, answer[1])
                        self.assertEqual(answer[0], fresh[0])
                        if function != "createThumbnail":
                            self.assertEqual(answer[1], fresh[1])
            finally:
                conn.close()

    return [PdfFakeWorkerServiceTest]


def main():
    sys.path.insert(0, sys.argv[sys.argv.index("--harness") + 1])
    import service_test
    service_test.run_module(sys.modules[__name__])


if __name__ == "__main__":
    main()

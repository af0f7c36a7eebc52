#!/usr/bin/env python3
"""Links of PDF documents through the real service: "parseRefs" and "updateRefs",
spoken to with tools/ncclient.py. Documents are written here by hand; qpdf --check and
qpdf --json are the independent readers of what we wrote.

    links_service_test.py --exe build/server/KalvenorLx4 --tools tools --harness tests/server
"""

import contextlib
import os
import pwd
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading

harness = None  # tests/server/service_test.py

URI_A = b"https://example.com/a"
FILE_F = b"other.pdf"
FILE_D = b"notes/doc.txt"


def run_tool(*argv):
    return subprocess.run(list(argv), check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout


def pdf_string(value):
    return b"<" + value.hex().encode() + b">"


def uri_link(uri):
    return b"<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /URI /URI %s >> >>" % pdf_string(uri)


def goto_remote_link(name):
    return b"<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /GoToR /F %s /D [0 /Fit] >> >>" % (
        pdf_string(name))


def launch_link(name):
    return (b"<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /Launch /F << /Type /Filespec /F %s "
            b"/UF %s >> >> >>" % (pdf_string(name), pdf_string(name)))


INNER_LINK = b"<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [3 0 R /Fit] >>"
TEXT_NOTE = b"<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (a note) >>"


def write_pdf(path, pages, catalog_extra=b"", version=b"1.4"):
    """pages: a list of annotation lists (object bodies); each annotation becomes an
    object of its own."""
    objects = {1: None, 2: None}
    next_number = 3
    kids = []
    for annotations in pages:
        page = next_number
        next_number += 1
        refs = []
        for body in annotations:
            objects[next_number] = body
            refs.append(b"%d 0 R" % next_number)
            next_number += 1
        kids.append(page)
        annots = b" /Annots [%s]" % b" ".join(refs) if refs else b""
        objects[page] = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200]%s >>" % annots
    objects[1] = b"<< /Type /Catalog /Pages 2 0 R%s >>" % catalog_extra
    objects[2] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % k for k in kids), len(kids))
    out = bytearray(b"%PDF-" + version + b"\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    xref = len(out)
    count = max(objects) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % count
    for number in range(1, count):
        out += b"%010d 00000 n \n" % offsets[number]
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (count, xref)
    with open(path, "wb") as f:
        f.write(out)


def links_pdf(path, **kwargs):
    """Two pages: a URI link, a remote-file link, a link inside the document, an empty
    URI and a note; then a launch link with a file dictionary and the URI again."""
    write_pdf(path, [[uri_link(URI_A), goto_remote_link(FILE_F), INNER_LINK, uri_link(b""), TEXT_NOTE],
                     [launch_link(FILE_D), uri_link(URI_A)]], **kwargs)


def qpdf_links(path, password=None):
    """The links as qpdf --json shows them, read independently of us: per page, each link
    annotation's URI or target file, in page and /Annots order."""
    import json
    argv = ["qpdf", "--json=2", "--json-key=pages", "--json-key=qpdf"]
    if password is not None:
        argv.append("--password=" + password)
    doc = json.loads(run_tool(*(argv + [path])))
    objects = doc["qpdf"][1]

    def resolve(value):
        while isinstance(value, str) and value.endswith(" R"):
            entry = objects["obj:" + value]
            value = entry.get("value", entry.get("stream", {}).get("dict"))
        return value

    def text(value):
        value = resolve(value)
        if value.startswith("u:"):
            return value[2:].encode("utf-8")
        return bytes.fromhex(value[2:])

    found = []
    for page in doc["pages"]:
        annots = resolve(resolve(page["object"]).get("/Annots", []))
        for ref in annots:
            annot = resolve(ref)
            action = resolve(annot.get("/A"))
            if annot.get("/Subtype") != "/Link" or not action:
                continue
            if action.get("/S") == "/URI":
                found.append(text(action["/URI"]))
            elif action.get("/S") in ("/GoToR", "/Launch"):
                spec = resolve(action["/F"])
                found.append(text(spec["/F"] if isinstance(spec, dict) else spec))
    return found


def folder_listing(folder):
    return sorted(os.listdir(folder))


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


@contextlib.contextmanager
def tmpfs(size):
    """A small file system of our own; None where this process cannot mount one."""
    folder = tempfile.mkdtemp(prefix="links-tmpfs-")
    mounted = False
    try:
        if os.geteuid() == 0 and shutil.which("mount"):
            mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d,mode=0755" % size, "tmpfs", folder],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        yield folder if mounted else None
    finally:
        if mounted:
            subprocess.run(["umount", "-l", folder], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.rmdir(folder)


NOBODY = 65534


def as_other_user(uid):
    """The argv prefix that runs a program as uid with its own group and no others, or
    None where there is no tool for it."""
    if shutil.which("setpriv"):
        return ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups"]
    if shutil.which("runuser"):
        return ["runuser", "-u", pwd.getpwuid(uid).pw_name, "--"]
    return None


def make_tests():
    base = harness.ServiceTestCase

    class ServiceAs(harness.Service):
        """A private instance started through a launcher that drops to another user. It
        connects out to a loopback port of ours: its public socket would take only
        clients of its own user."""

        def __init__(self, runtime, launcher, args):
            self.runtime = runtime
            environment = dict(os.environ, XDG_RUNTIME_DIR=runtime)
            environment.pop("KOVRA_NCOMM_logdir", None)
            self.launch(launcher + [harness.EXE] + list(args), environment, runtime)

    class LinksServiceTest(base):
        def setUp(self):
            super().setUp()
            self.service = self.start("-debug")

        def call(self, function, arguments=None):
            return self.service.call(function, arguments)

        def parse(self, path):
            status, result = self.call("parseRefs", {"filePath": path})
            self.assertEqual(status, 0, result)
            self.assertEqual(set(result), {"link", "fileReadOnly"})
            return result["link"], result["fileReadOnly"]

        def assertUntouched(self, path, before, listing):
            self.assertEqual(read_bytes(path), before)
            self.assertEqual(folder_listing(os.path.dirname(path)), listing)

        def update(self, path, old, new):
            return self.call("updateRefs", {"filePath": path, "oldLinks": old, "newLinks": new})

        @staticmethod
        def as_bytes(link):
            return link.encode() if isinstance(link, str) else link

        def expected_count(self, path, old):
            """The links qpdf finds in the file that one of old names."""
            wanted = {self.as_bytes(l) for l in old}
            return sum(1 for link in qpdf_links(path) if link and link in wanted)

        def test_links_are_listed_in_document_order(self):
            pdf = self.path("links.pdf")
            links_pdf(pdf)
            links, read_only = self.parse(pdf)
            self.assertEqual(links, [URI_A, FILE_F, FILE_D, URI_A])
            self.assertEqual([l for l in qpdf_links(pdf) if l], links)
            self.assertFalse(read_only)
            self.assertTrue(all(isinstance(l, bytes) for l in links))

        def test_a_document_without_links(self):
            pdf = self.path("plain.pdf")
            write_pdf(pdf, [[], [TEXT_NOTE]])
            self.assertEqual(self.parse(pdf), ([], False))

        def test_update_replaces_whole_and_keeps_the_file_sound(self):
            pdf = self.path("links.pdf")
            links_pdf(pdf, version=b"1.6")
            os.chmod(pdf, 0o640)
            os.chown(pdf, 1234, 5678) if os.geteuid() == 0 else None
            owner = os.stat(pdf)
            listing = folder_listing(self.folder)
            long_name = b"folder/" + b"x" * 5000 + b".pdf"
            old = [URI_A, URI_A, FILE_F, FILE_D]
            count = self.expected_count(pdf, old)
            status, result = self.update(pdf, old, [b"https://example.org/b", b"https://example.org/c", long_name,
                                                    b"d\x00\xffe"])
            self.assertEqual((status, result), (0, {"replacedCount": count}))
            run_tool("qpdf", "--check", pdf)
            expected = [b"https://example.org/b", long_name, b"d\x00\xffe", b"https://example.org/b"]
            self.assertEqual([l for l in qpdf_links(pdf) if l], expected)
            self.assertEqual(self.parse(pdf), (expected, False))
            after = os.stat(pdf)
            self.assertEqual((stat.S_IMODE(after.st_mode), after.st_uid, after.st_gid),
                             (0o640, owner.st_uid, owner.st_gid))
            self.assertEqual(folder_listing(self.folder), listing)
            self.assertEqual(read_bytes(pdf)[:8], b"%PDF-1.6")
            # The file dictionary's /UF named the old file: it is gone, so readers
            # follow the new /F.
            self.assertNotIn(b"/UF", run_tool("qpdf", "--qdf", "--object-streams=disable", pdf, "-"))

        def test_when_nothing_matches_nothing_is_written(self):
            pdf = self.path("links.pdf")
            links_pdf(pdf)
            original = self.path("original.bin")
            shutil.copyfile(pdf, original)
            cases = [
                ("an unknown link", [b"https://example.com/zz"], [b"https://example.org/b"]),
                ("a link's prefix", [URI_A[:-1]], [b"https://example.org/b"]),
                ("text that is no link", ["https://example.com/zz"], ["https://example.org/b"]),
                ("a link inside the document has no target to match", [b""], [b"x"]),
                ("empty lists", [], []),
            ]
            for what, old, new in cases:
                with self.subTest(what):
                    before = os.stat(pdf)
                    listing = folder_listing(self.folder)
                    self.assertEqual(self.update(pdf, old, new), (0, {"replacedCount": 0}))
                    # cmp, not our reader, says the file is the same; the inode says it
                    # was not replaced by an equal copy either.
                    self.assertEqual(subprocess.run(["cmp", "-s", original, pdf]).returncode, 0)
                    after = os.stat(pdf)
                    self.assertEqual((after.st_ino, after.st_mtime_ns), (before.st_ino, before.st_mtime_ns))
                    self.assertEqual(folder_listing(self.folder), listing)

        def test_links_sent_as_text_or_data_match_alike(self):
            cases = [
                ("text for text", [URI_A.decode()], ["https://example.org/t"]),
                ("text for data", [FILE_F.decode()], [b"data.pdf"]),
                ("data for text", [FILE_D], ["from-text.txt"]),
                ("both at once", [URI_A.decode(), FILE_F], [b"https://example.org/m", "m.pdf"]),
            ]
            for what, old, new in cases:
                with self.subTest(what):
                    pdf = self.path("text.pdf")
                    links_pdf(pdf)
                    before = [l for l in qpdf_links(pdf) if l]
                    count = self.expected_count(pdf, old)
                    self.assertGreater(count, 0)
                    self.assertEqual(self.update(pdf, old, new), (0, {"replacedCount": count}))
                    run_tool("qpdf", "--check", pdf)
                    pairs = {self.as_bytes(o): self.as_bytes(n) for o, n in zip(old, new)}
                    self.assertEqual([l for l in qpdf_links(pdf) if l], [pairs.get(l, l) for l in before])

        def test_read_only_documents_are_left_byte_for_byte(self):
            plain = self.path("plain.pdf")
            links_pdf(plain)
            no_modify = self.path("no-modify.pdf")
            run_tool("qpdf", "--encrypt", "", "owner", "256", "--modify=none", "--", plain, no_modify)
            no_annotate = self.path("no-annotate.pdf")
            run_tool("qpdf", "--encrypt", "", "owner", "256", "--annotate=n", "--", plain, no_annotate)
            certified = self.path("certified.pdf")
            links_pdf(certified, catalog_extra=b" /Perms << /DocMDP << /Type /Sig /Filter /Adobe.PPKLite "
                                               b"/Contents <00> >> >>")
            append_only = self.path("append-only.pdf")
            links_pdf(append_only, catalog_extra=b" /AcroForm << /Fields [] /SigFlags 3 >>")
            locked = self.path("locked.pdf")
            run_tool("qpdf", "--encrypt", "user", "owner", "256", "--", plain, locked)
            refused = "the operation failed"
            # (document, its links, why, the reply's reason or None for "replacedCount" 0)
            cases = [(no_modify, [URI_A, FILE_F, FILE_D, URI_A], "qpdf --encrypt --modify=none", refused),
                     (no_annotate, [URI_A, FILE_F, FILE_D, URI_A], "qpdf --encrypt --annotate=n", refused),
                     (locked, [], "a password is needed to read it", refused),
                     (certified, [URI_A, FILE_F, FILE_D, URI_A], "a certification signature", None),
                     (append_only, [URI_A, FILE_F, FILE_D, URI_A], "append-only signatures", None)]
            listing = folder_listing(self.folder)
            for path, links, what, reason in cases:
                with self.subTest(what):
                    before = read_bytes(path)
                    self.assertEqual(self.parse(path), (links, True))
                    reply = self.update(path, [URI_A], [b"https://example.org/b"])
                    if reason:
                        self.assertError(reply, reason, "Error <")
                        self.assertTrue(reply[1]["errWhy"].endswith("' in file: " + path), reply[1]["errWhy"])
                    else:
                        self.assertEqual(reply, (0, {"replacedCount": 0}))
                    self.assertUntouched(path, before, listing)
            self.assertEqual(qpdf_links(locked, "user"), [URI_A, FILE_F, b"", FILE_D, URI_A])

        def test_an_encrypted_document_that_allows_changes_stays_encrypted(self):
            plain = self.path("plain.pdf")
            links_pdf(plain)
            pdf = self.path("open.pdf")
            run_tool("qpdf", "--encrypt", "", "owner", "256", "--", plain, pdf)
            self.assertEqual(self.parse(pdf), ([URI_A, FILE_F, FILE_D, URI_A], False))
            status, result = self.call("updateRefs", {"filePath": pdf, "oldLinks": [FILE_F], "newLinks": [b"g.pdf"]})
            self.assertEqual((status, result), (0, {"replacedCount": 1}))
            run_tool("qpdf", "--check", pdf)
            self.assertIn(b"R = 6", run_tool("qpdf", "--show-encryption", pdf))
            self.assertEqual([l for l in qpdf_links(pdf) if l], [URI_A, b"g.pdf", FILE_D, URI_A])

        def test_failures_leave_the_original_as_it_was(self):
            damaged = self.path("damaged.pdf")
            with open(damaged, "wb") as f:
                f.write(b"%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 9 0 R >>\n" + bytes(range(256)) * 2)
            repaired = self.path("repaired.pdf")
            links_pdf(repaired)
            data = read_bytes(repaired)
            # A start of the cross-reference table that points elsewhere: qpdf has to
            # rebuild the table from the objects.
            at = data.rindex(b"startxref\n") + len(b"startxref\n")
            with open(repaired, "wb") as f:
                f.write(data[:at] + b"%d" % (int(data[at:].split()[0]) - 7) + b"\n%EOF\n")
            text = self.path("text.pdf")
            with open(text, "wb") as f:
                f.write(b"plain text\n" * 10)
            listing = folder_listing(self.folder)
            for path in (damaged, repaired, text):
                with self.subTest(os.path.basename(path)):
                    before = read_bytes(path)
                    reply = self.call("updateRefs", {"filePath": path, "oldLinks": [URI_A], "newLinks": [b"x"]})
                    self.assertError(reply, "the operation failed", "Error <")
                    self.assertTrue(reply[1]["errWhy"].endswith("' in file: " + path), reply[1]["errWhy"])
                    self.assertUntouched(path, before, listing)
            # Damage that qpdf repairs still lets the links be read.
            self.assertEqual(self.parse(repaired)[0], [URI_A, FILE_F, FILE_D, URI_A])

        def test_a_read_only_folder_leaves_the_original(self):
            with tmpfs(1 << 20) as mounted:
                if mounted is None and os.geteuid() == 0:
                    self.skipTest("the super-user writes into any folder and no file system could be mounted")
                folder = mounted or self.path("ro")
                os.makedirs(folder, exist_ok=True)
                pdf = os.path.join(folder, "links.pdf")
                links_pdf(pdf)
                before = read_bytes(pdf)
                if mounted:
                    run_tool("mount", "-o", "remount,ro", mounted)
                else:
                    os.chmod(folder, 0o555)
                try:
                    self.assertEqual(self.parse(pdf), ([URI_A, FILE_F, FILE_D, URI_A], True))
                    reply = self.call("updateRefs", {"filePath": pdf, "oldLinks": [URI_A], "newLinks": [b"x"]})
                    self.assertError(reply, "the operation failed", "Error <")
                    self.assertUntouched(pdf, before, ["links.pdf"])
                finally:
                    if mounted:
                        run_tool("mount", "-o", "remount,rw", mounted)
                    else:
                        os.chmod(folder, 0o755)

        def test_a_full_disk_leaves_the_original(self):
            with tmpfs(64 * 1024) as folder:
                if folder is None:
                    self.skipTest("no file system could be mounted (the unit tests force the write failure)")
                pdf = os.path.join(folder, "links.pdf")
                links_pdf(pdf)
                before = read_bytes(pdf)
                # Fill the disk so that less than one copy of the document fits.
                filler = os.path.join(folder, "filler")
                fd = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o644)
                try:
                    while True:
                        os.write(fd, b"\0" * 1024)
                except OSError:
                    pass
                os.ftruncate(fd, os.fstat(fd).st_size - len(before) // 2)
                os.close(fd)
                reply = self.call("updateRefs", {"filePath": pdf, "oldLinks": [URI_A], "newLinks": [b"x"]})
                self.assertError(reply, "the operation failed", "Error <")
                self.assertUntouched(pdf, before, ["filler", "links.pdf"])

        def test_bad_requests_change_nothing(self):
            pdf = self.path("links.pdf")
            links_pdf(pdf)
            before = read_bytes(pdf)
            bad_cast = "a value of the wrong type"
            cases = [
                ("parseRefs", {}, "kVantorIO_BadRequest"),
                ("parseRefs", {"filePath": 5}, bad_cast),
                ("parseRefs", {"filePath": pdf + "\0.pdf"}, "kVantorIO_BadRequest"),
                ("updateRefs", {"filePath": pdf, "oldLinks": [URI_A]}, "kVantorIO_BadRequest"),
                ("updateRefs", {"filePath": pdf, "newLinks": [URI_A]}, "kVantorIO_BadRequest"),
                ("updateRefs", {"filePath": pdf, "oldLinks": URI_A, "newLinks": [b"x"]}, bad_cast),
                # Shorter replacements: the list's index error, before anything is opened.
                ("updateRefs", {"filePath": pdf, "oldLinks": [URI_A, FILE_F], "newLinks": [b"x"]},
                 "an index out of range"),
                # A replacement of a found link that is no data: nothing is saved.
                # A link that is neither text nor data: nothing is opened.
                ("updateRefs", {"filePath": pdf, "oldLinks": [b"nowhere", URI_A], "newLinks": [b"x", 5]}, bad_cast),
                ("updateRefs", {"filePath": pdf, "oldLinks": [7], "newLinks": [b"x"]}, bad_cast),
                ("updateRefs", {"filePath": pdf, "oldLinks": [URI_A], "newLinks": [b"x" * ((1 << 20) + 1)]},
                 "kVantorIO_BadRequest"),
                ("parseRefs", {"filePath": self.folder}, "the operation failed"),
                ("parseRefs", {"filePath": self.path("missing.pdf")}, "the operation failed"),
            ]
            for function, arguments, reason in cases:
                with self.subTest(function=function, arguments=str(arguments)[:80]):
                    self.assertError(self.call(function, arguments), reason)
                    self.assertEqual(read_bytes(pdf), before)
            self.assertEqual(self.call("NCOMM_PING"), (0, {}))

        def test_a_file_this_user_may_not_write_is_read_only(self):
            """access(2) decides: the file's mode for an ordinary user, a read-only mount for
            the super-user, whom modes do not stop."""
            with tmpfs(1 << 20) as mounted:
                pdf = os.path.join(mounted or self.folder, "mode.pdf")
                links_pdf(pdf)
                before = read_bytes(pdf)
                listing = folder_listing(os.path.dirname(pdf))
                if os.geteuid() != 0:
                    os.chmod(pdf, 0o444)
                elif mounted:
                    run_tool("mount", "-o", "remount,ro", mounted)
                else:
                    self.skipTest("the super-user writes any file and no file system could be mounted")
                try:
                    self.assertEqual(self.parse(pdf), ([URI_A, FILE_F, FILE_D, URI_A], True))
                    reply = self.update(pdf, [URI_A], [b"x"])
                    self.assertError(reply, "the operation failed", "Error <")
                    self.assertUntouched(pdf, before, listing)
                finally:
                    if mounted and os.geteuid() == 0:
                        run_tool("mount", "-o", "remount,rw", mounted)

        def test_a_file_whose_mode_forbids_its_owner_to_write_is_read_only(self):
            """The super-user passes every mode check, so a second service runs as an
            ordinary user who owns the file and its folder: only the file's mode 0444
            stops it from writing."""
            if os.geteuid() != 0:
                self.skipTest("the test's own user already meets the mode in the test before")
            launcher = as_other_user(NOBODY)
            if launcher is None:
                self.skipTest("neither setpriv nor runuser is installed")
            top = tempfile.mkdtemp(prefix="links-other-user-")
            self.addCleanup(shutil.rmtree, top, ignore_errors=True)
            os.chmod(top, 0o755)
            folder = os.path.join(top, "docs")
            runtime = os.path.join(top, "run")
            os.mkdir(folder, 0o755)
            os.mkdir(runtime, 0o700)
            pdf = os.path.join(folder, "mode.pdf")
            writable = os.path.join(folder, "writable.pdf")
            links_pdf(pdf)
            links_pdf(writable)
            os.chmod(pdf, 0o444)
            os.chmod(writable, 0o644)
            for path in (folder, runtime, pdf, writable):
                os.chown(path, NOBODY, NOBODY)
            # The shell, as that user, is the independent judge of what it may do.
            probe = subprocess.run(launcher + ["/bin/sh", "-c", 'id -u; test -x "$1" && test -w "$2" && '
                                               'test -w "$3" && test -w "$4" && test -r "$5" && ! test -w "$5"',
                                               "sh", harness.EXE, runtime, folder, writable, pdf],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if probe.returncode != 0 or probe.stdout.split()[:1] != [b"%d" % NOBODY]:
                self.skipTest("cannot run the service as user %d with %s: %s" % (
                    NOBODY, launcher[0], (probe.stdout + probe.stderr).decode(errors="replace").strip()))
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.addCleanup(listener.close)
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            listener.settimeout(harness.DEADLINE)
            service = ServiceAs(runtime, launcher, ["-privateInstance", "-port", str(listener.getsockname()[1]),
                                                    "-debug"])
            self.services.append(service)
            try:
                sock, _ = listener.accept()
            except socket.timeout:
                self.fail("the service did not connect: %r" % (service.finish(),))
            conn = harness.ncclient.Connection(sock, harness.DEADLINE)
            before = read_bytes(pdf)
            owner = os.stat(pdf)
            listing = folder_listing(folder)
            links = [URI_A, FILE_F, FILE_D, URI_A]
            try:
                self.assertEqual(conn.call("parseRefs", {"filePath": writable}),
                                 (0, {"link": links, "fileReadOnly": False}))
                self.assertEqual(conn.call("parseRefs", {"filePath": pdf}), (0, {"link": links, "fileReadOnly": True}))
                reply = conn.call("updateRefs", {"filePath": pdf, "oldLinks": [URI_A], "newLinks": [b"x"]})
                self.assertError(reply, "the operation failed", "Error <")
            finally:
                conn.close()
            code, err = service.finish()
            self.assertEqual(code, 0, err)
            self.assertUntouched(pdf, before, listing)
            after = os.stat(pdf)
            self.assertEqual((stat.S_IMODE(after.st_mode), after.st_uid, after.st_ino),
                             (0o444, NOBODY, owner.st_ino))

        def test_link_lists_beyond_the_wire_limit_get_an_answer(self):
            pdf = self.path("links.pdf")
            links_pdf(pdf)
            before = read_bytes(pdf)
            limit = 65536
            conn = self.service.connect()
            try:
                for key in ("oldLinks", "newLinks"):
                    with self.subTest(key):
                        links = {"oldLinks": [URI_A], "newLinks": [b"x"]}
                        links[key] = [b"%d" % i for i in range(limit + 1)]
                        status, result = conn.call("updateRefs", dict(filePath=pdf, **links))
                        self.assertEqual(status, 1, result)
                        self.assertEqual(result["errReason"], "kVantorIO_BadRequest")
                        self.assertIn("count %d above the limit %d" % (limit + 1, limit), result["errWhy"])
                # The connection is still in step: the next request on it is answered.
                self.assertEqual(conn.call("parseRefs", {"filePath": pdf})[0], 0)
            finally:
                conn.close()
            self.assertEqual(read_bytes(pdf), before)

        def test_rewrites_of_one_file_at_once_all_arrive(self):
            uris = [b"https://example.com/%d" % i for i in range(6)]
            pdf = self.path("many.pdf")
            write_pdf(pdf, [[uri_link(u) for u in uris]])
            replies = [None] * len(uris)

            def rewrite(i):
                replies[i] = self.service.call("updateRefs", {"filePath": pdf, "oldLinks": [uris[i]],
                                                              "newLinks": [uris[i] + b"/new"]})

            for _ in range(3):
                threads = [threading.Thread(target=rewrite, args=(i,)) for i in range(len(uris))]
                for t in threads:
                    t.start()
                for t in threads:
                    t.join()
                self.assertEqual(replies, [(0, {"replacedCount": 1})] * len(uris))
                uris = [u + b"/new" for u in uris]
                # Each rewrite read what the one before it saved: none was undone.
                self.assertEqual(qpdf_links(pdf), uris)
            run_tool("qpdf", "--check", pdf)

    return [LinksServiceTest]


def main():
    sys.path.insert(0, sys.argv[sys.argv.index("--harness") + 1])
    import service_test
    service_test.run_module(sys.modules[__name__])


if __name__ == "__main__":
    main()

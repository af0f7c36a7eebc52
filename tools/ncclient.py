#!/usr/bin/env python3
"""A small client of the service's wire protocol, for people and for tests.

Standard library only. It connects to a public instance's per-user socket (or
listens on a loopback TCP port for a private instance to connect to), prints the
hello map, sends one request and prints every message the service answers with.
`ncclient.py --help` lists the functions and the argument forms:

    ncclient.py ping
    ncclient.py -o out call createThumbnail filePath=/x.jpg sizes:='[256,128]'
    ncclient.py call parseRawXMP xmp=@packet.xml
    ncclient.py call updateRefs filePath=/x.pdf oldLinks:=@'["old.txt"]' newLinks:=@'["new.txt"]'

The module can also be imported: encode(), Decoder, Connection.
"""

import argparse
import getpass
import json
import os
import pwd
import socket
import struct
import sys
import time

PREFACE = b"QMNC" + struct.pack(">I", 200)

NIL, INT32, BOOL, DOUBLE, STRING, DATA, LIST, MAP, INT64 = range(9)

# Bounds for what this client accepts from a peer; a test client has no need
# for more, and it must not be made to allocate without limit either.
MAX_PAYLOAD = 256 * 1024 * 1024
MAX_COUNT = 1 << 24
MAX_DEPTH = 200


class ProtocolError(Exception):
    pass


# The "errReason" of the failure that a connection gets when the service closes it
# unserved (no place free, or stopping): nothing of its request was done.
NOT_TAKEN_REASON = "request not taken"


class NotTaken(ConnectionError):
    """The service did not take the request: nothing of it was done, so asking again is
    safe. Raised when the connection ends before its hello, when a send fails (the
    service reads a request only whole) and for the service's "request not taken"."""


class Lost(EOFError):
    """The connection ended after the whole request was sent and before its reply: the
    request may or may not have been done; asking again may do it twice."""


def is_not_taken(status, result):
    """Whether a reply is the service's "request not taken"."""
    if status != 1 or not isinstance(result, dict):
        return False
    reason = result.get("errReason")
    if isinstance(reason, bytes):
        reason = reason.decode("utf-8", "replace")
    return reason == NOT_TAKEN_REASON


def _pad(n):
    return (4 - n % 4) % 4


def encode(value):
    """Encodes one Python value in the tagged big-endian format."""
    out = bytearray()
    _encode_into(out, value)
    return bytes(out)


def _encode_into(out, value):
    if value is None:
        out += struct.pack(">I", NIL)
    elif isinstance(value, bool):
        out += struct.pack(">II", BOOL, 1 if value else 0)
    elif isinstance(value, int):
        if -(1 << 31) <= value < (1 << 31):
            out += struct.pack(">Ii", INT32, value)
        else:
            out += struct.pack(">Iq", INT64, value)
    elif isinstance(value, float):
        if value == 0.0:
            # Zero of either sign travels as the integer zero.
            out += struct.pack(">Ii", INT32, 0)
        else:
            out += struct.pack(">Id", DOUBLE, value)
    elif isinstance(value, str):
        # A file name that is not UTF-8 travels as its own bytes: Python keeps such bytes
        # in a str as U+DC80-U+DCFF (os.fsdecode, the command line), and they go out whole.
        raw = value.encode("utf-8", "surrogateescape")
        out += struct.pack(">II", STRING, len(raw)) + raw + b"\0" * _pad(len(raw))
    elif isinstance(value, (bytes, bytearray, memoryview)):
        raw = bytes(value)
        out += struct.pack(">II", DATA, len(raw)) + raw + b"\0" * _pad(len(raw))
    elif isinstance(value, (list, tuple)):
        out += struct.pack(">II", LIST, len(value))
        for item in value:
            _encode_into(out, item)
    elif isinstance(value, dict):
        out += struct.pack(">II", MAP, len(value))
        for key, item in value.items():
            _encode_into(out, key)
            _encode_into(out, item)
    else:
        raise TypeError("cannot encode %r" % (value,))


class Decoder:
    """Reads values from a function that returns exactly n bytes."""

    def __init__(self, read_exact):
        self._read = read_exact

    def _u32(self):
        return struct.unpack(">I", self._read(4))[0]

    def _length(self):
        n = struct.unpack(">i", self._read(4))[0]
        if n < 0 or n > MAX_PAYLOAD:
            raise ProtocolError("length out of range: %d" % n)
        return n

    def value(self, depth=0):
        if depth > MAX_DEPTH:
            raise ProtocolError("nesting too deep")
        tid = self._u32()
        if tid == NIL:
            return None
        if tid == INT32:
            return struct.unpack(">i", self._read(4))[0]
        if tid == INT64:
            return struct.unpack(">q", self._read(8))[0]
        if tid == BOOL:
            return self._u32() != 0
        if tid == DOUBLE:
            raw = self._read(8)
            return 0 if raw == b"\0" * 8 else struct.unpack(">d", raw)[0]
        if tid in (STRING, DATA):
            n = self._length()
            raw = self._read(n + _pad(n))[:n]
            return raw.decode("utf-8", "surrogateescape") if tid == STRING else bytes(raw)
        if tid == LIST:
            count = self._length()
            if count > MAX_COUNT:
                raise ProtocolError("count out of range: %d" % count)
            return [self.value(depth + 1) for _ in range(count)]
        if tid == MAP:
            count = self._length()
            if count > MAX_COUNT:
                raise ProtocolError("count out of range: %d" % count)
            result = {}
            for _ in range(count):
                key = self.value(depth + 1)
                item = self.value(depth + 1)
                key = _hashable(key)
                result.setdefault(key, item)  # the first of equal keys wins
            return result
        raise ProtocolError("unknown type id %d" % tid)


def _hashable(key):
    if isinstance(key, list):
        return tuple(_hashable(k) for k in key)
    if isinstance(key, dict):
        return tuple(sorted((repr(k), repr(v)) for k, v in key.items()))
    return key


def public_socket_path():
    """The per-user socket of a public instance."""
    user = pwd.getpwuid(os.getuid()).pw_name or getpass.getuser()
    name = "com.kovra.kalvenorLx4-%s" % user
    runtime = os.environ.get("XDG_RUNTIME_DIR")
    if runtime:
        return os.path.join(runtime, name)
    return os.path.join("/tmp", "kalvenor-%d" % os.getuid(), name)


def connect_unix(path, timeout=60.0):
    """A socket connected to the service's per-user socket. While a flood keeps the
    service's queue of new connections full, a connect that does not wait fails with
    EAGAIN: it is tried again after a short pause (10 ms, doubling up to 200 ms) until the
    time-out runs out."""
    end = time.monotonic() + timeout
    pause = 0.01
    while True:
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.setblocking(False)
        try:
            sock.connect(path)
            sock.setblocking(True)
            return sock
        except BlockingIOError:
            sock.close()
            if time.monotonic() + pause > end:
                raise TimeoutError("the service's queue stayed full for %g seconds" % timeout)
            time.sleep(pause)
            pause = min(pause * 2, 0.2)
        except BaseException:
            sock.close()
            raise


class Connection:
    """One connection to the service: preface and hello are read on opening."""

    def __init__(self, sock, timeout=60.0):
        self.sock = sock
        self.sock.settimeout(timeout)
        self.decoder = Decoder(self.read_exact)
        try:
            preface = self.read_exact(8)
            if preface != PREFACE:
                raise ProtocolError("bad preface %r" % preface)
            self.hello = self.decoder.value()
        except (EOFError, ConnectionResetError) as e:
            # Nothing was sent yet.
            raise NotTaken("the connection ended before its hello") from e

    @classmethod
    def unix(cls, path=None, timeout=60.0):
        return cls(connect_unix(path or public_socket_path(), timeout), timeout)

    def read_exact(self, n):
        chunks = []
        while n > 0:
            chunk = self.sock.recv(min(n, 1 << 20))
            if not chunk:
                raise EOFError("connection closed")
            chunks.append(chunk)
            n -= len(chunk)
        return b"".join(chunks)

    def send_value(self, value):
        self.sock.sendall(encode(value))

    def send_raw(self, raw):
        self.sock.sendall(raw)

    def call(self, function, arguments=None, on_progress=None):
        """Sends a request; returns (status, map) of its reply. Raises NotTaken when the
        request could not be sent whole, and Lost when the connection ended after it was
        sent and before its reply. The service's "request not taken" comes back as a
        failure (see is_not_taken)."""
        try:
            self.send_value([function, arguments or {}])
        except (BrokenPipeError, ConnectionResetError) as e:
            raise NotTaken("the service ended the connection before the request was sent whole") from e
        while True:
            try:
                reply = self.decoder.value()
            except (EOFError, ConnectionResetError) as e:
                raise Lost("the connection ended after the request and before its reply") from e
            if not isinstance(reply, list) or len(reply) < 2:
                raise ProtocolError("malformed reply %r" % (reply,))
            if reply[0] == 2:
                if on_progress:
                    on_progress(reply[1])
                continue
            return reply[0], reply[1]

    def close(self, send_nil=True):
        try:
            if send_nil:
                self.send_value(None)
        except OSError:
            pass
        self.sock.close()


def call_unix(path, function, arguments=None, timeout=60.0, on_progress=None, on_retry=None, on_hello=None):
    """One request on a new connection of its own, asked again (after 10 ms, doubling up to
    200 ms) while the service does not take it, until the time-out; answers (hello, status,
    map). A request that may have been done (Lost) is never asked again."""
    end = time.monotonic() + timeout
    pause = 0.01
    while True:
        try:
            conn = Connection.unix(path, max(0.001, end - time.monotonic()))
            if on_hello:
                on_hello(conn.hello)
            try:
                status, result = conn.call(function, arguments, on_progress)
            finally:
                conn.close()
            if not is_not_taken(status, result):
                return conn.hello, status, result
            why = NotTaken("the service did not take the request")
        except NotTaken as e:
            why = e
        if time.monotonic() + pause > end:
            raise why
        if on_retry:
            on_retry(why)
        time.sleep(pause)
        pause = min(pause * 2, 0.2)


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def data_list(text, files_json):
    """The bytes of each file that the JSON list names, as a list of data items."""
    try:
        names = json.loads(files_json)
    except ValueError as e:
        raise ValueError("argument %r: the value after :=@ is not JSON (%s)" % (text, e)) from None
    if not isinstance(names, list) or not all(isinstance(n, str) for n in names):
        raise ValueError("argument %r: the value after :=@ is not a JSON list of file names" % text)
    return [read_file(n) for n in names]


def parse_argument(text):
    """One request argument: key=text, key:=json, key=@file (the file's bytes as data) or
    key:=@[files] (a list of data items, each the bytes of one file)."""
    key, sep, value = text.partition("=")
    if not sep:
        raise ValueError("argument %r is not key=value, key:=json, key=@file or key:=@[files]" % text)
    if key.endswith(":"):
        if not key[:-1]:
            raise ValueError("argument %r has no key" % text)
        # JSON never begins with @, so the two forms cannot be mistaken for each other.
        if value.startswith("@"):
            return key[:-1], data_list(text, value[1:])
        try:
            return key[:-1], json.loads(value)
        except ValueError as e:
            raise ValueError("argument %r: the value after := is not JSON (%s)" % (text, e)) from None
    if not key:
        raise ValueError("argument %r has no key" % text)
    if value.startswith("@"):
        return key, read_file(value[1:])
    return key, value


# Shown as a string when a data value is text: UTF-8 without control characters other
# than tab, line feed and carriage return.
_CONTROL = set(range(0, 32)) - {9, 10, 13} | {127}


def as_text(raw):
    """The text of a data value that is UTF-8 text, else None."""
    if _CONTROL.intersection(raw):
        return None
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return None


def file_extension(raw, text):
    if raw.startswith(b"\xff\xd8\xff"):
        return ".jpg"
    if raw.startswith(b"\x89PNG\r\n\x1a\n"):
        return ".png"
    if raw.startswith((b"GIF87a", b"GIF89a")):
        return ".gif"
    if text is not None:
        return ".xml" if text.lstrip("\ufeff \t\r\n").startswith("<") else ".txt"
    return ".bin"


def _name_part(key):
    part = "".join(c if c.isascii() and (c.isalnum() or c in "_.") else "_" for c in str(key))[:64]
    return part or "_"


class Saver:
    """Writes data values into a folder, each named after the keys that lead to it
    ("thumbnails-0-data.jpg", "xmp.xml"). An existing file is never replaced: the
    value goes to the next free name and standard error says so."""

    def __init__(self, folder):
        self.folder = folder

    def save(self, path, raw, text):
        # Short enough for any file system, with room for a number and an extension.
        stem = os.path.join(self.folder, "-".join(_name_part(k) for k in path)[:200] or "data")
        extension = file_extension(raw, text)
        for n in range(1, 10000):
            name = stem + (extension if n == 1 else "-%d%s" % (n, extension))
            try:
                with open(name, "xb") as f:
                    f.write(raw)
            except FileExistsError:
                continue
            if n > 1:
                print("ncclient: %s exists; saved to %s" % (stem + extension, name), file=sys.stderr)
            return name
        raise OSError("no free file name for " + stem + extension)


# Text up to this long, on one line, stays in the printed reply even with -o.
INLINE_TEXT = 200


def printable(value, saver=None, path=()):
    """JSON-friendly form of a reply. Data that is UTF-8 text is shown as a string;
    other data as {"data_bytes": n}. With a saver, data other than short one-line text
    is written to a file and shown as {"data_bytes": n, "file": path}."""
    if isinstance(value, bytes):
        text = as_text(value)
        inline = text is not None and len(text) <= INLINE_TEXT and "\n" not in text
        if saver and not inline:
            return {"data_bytes": len(value), "file": saver.save(path, value, text)}
        return text if text is not None else {"data_bytes": len(value)}
    if isinstance(value, list):
        return [printable(v, saver, path + (i,)) for i, v in enumerate(value)]
    if isinstance(value, dict):
        return {printable(str(k)): printable(v, saver, path + (k,)) for k, v in value.items()}
    if isinstance(value, str):
        # Bytes of a file name that are not UTF-8 are shown as \xNN.
        return value.encode("utf-8", "surrogateescape").decode("utf-8", "backslashreplace")
    return value


def absolute_file_path(arguments):
    """The service looks a relative "filePath" up from its own folder, not from where
    the person typing it stands: joined to the current folder here, as written."""
    path = arguments.get("filePath")
    if isinstance(path, str) and path and not path.startswith("/"):
        return dict(arguments, filePath=os.path.join(os.getcwd(), path))
    return arguments


def accept_private(port, count, timeout):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(count)
    listener.settimeout(timeout)
    print(json.dumps({"listening": listener.getsockname()[1]}), flush=True)
    conns = []
    for _ in range(count):
        sock, _ = listener.accept()
        conns.append(Connection(sock, timeout))
    listener.close()
    return conns


USAGE_NOTES = """\
commands:
  ping                       send NCOMM_PING (answered by the service itself)
  hello                      print the hello map and end
  call FUNCTION [ARG ...]    send one request and print every message of its answer

functions (ARG forms below; [optional]):
  createThumbnail        filePath=PATH sizes:=[LARGE,SMALL,...] [quality:=0..12]
                         [ext=TYPE] [mimetype=TYPE]
  getMainPacket          filePath=PATH [basicXMP:=true] [sizes:=[LARGE,SMALL]] [ext=TYPE]
  updateMainPacket       filePath=PATH xmp=@PACKET.xml [ext=TYPE]
  parseRawXMP            xmp=@PACKET.xml [sizes:=[LARGE,SMALL]]
  createPageThumbnails   filePath=PATH.pdf sizes:=[SIZE] [quality:=0..12]
                         (one thumbnail per page, each fitted into SIZE)
  parseRefs              filePath=PATH.pdf
                         (answers "link": the document's links as data, "fileReadOnly")
  updateRefs             filePath=PATH.pdf oldLinks:=@[OLD,...] newLinks:=@[NEW,...]
                         (each link in the file OLD, as parseRefs gave it, becomes the
                         bytes of the file NEW at the same place in the other list;
                         write link files with printf: echo would add a line end)
  watermark, applyfilters
                         answer an empty result

arguments:
  key=value      the value as text:            filePath=/home/me/a.jpg  ext=jpg
  key:=json      the value as JSON:            sizes:='[256,128]'  quality:=7  basicXMP:=true
                                               text that starts with @:  name:='"@home"'
                 (quote what the shell would expand: [ ] { } " and blanks)
  key=@file      the file's bytes as data:     xmp=@/home/me/packet.xml
  key:=@[files]  a list of data, one item per file, the file's bytes:
                                               newLinks:=@'["new-link-1.txt","new-link-2.txt"]'

A relative filePath is made absolute from the current folder before it is sent (the
service would look it up from its own folder).

output: one JSON line per message (hello, progress, result). Data values that are
UTF-8 text are shown as strings, other data as {"data_bytes": N}. With -o DIR, data
other than short one-line text is saved in DIR under the keys that lead to it
(thumbnails-0-data.jpg, xmp.xml); an existing file is never replaced.
A request that the service did not take (it says "request not taken", or the connection
ends before the request is sent whole: nothing was done) is asked again on a new
connection until --timeout; one whose connection ends after it was sent whole and before
its reply may have been done, and is never asked again.
The exit status is 0 when the request succeeded, 1 when it failed (or was never taken),
2 on a usage error, 3 when the connection ended after the request and before its reply.

examples:
  ncclient.py ping
  ncclient.py -o "$(mktemp -d)" call createThumbnail filePath="$PWD/a.jpg" sizes:='[256,128]'
  ncclient.py call getMainPacket filePath="$PWD/a.jpg"
  ncclient.py call parseRawXMP xmp=@packet.xml
  ncclient.py call updateRefs filePath="$PWD/a.pdf" oldLinks:=@'["old.txt"]' newLinks:=@'["new.txt"]'
  ncclient.py --listen 5000 --connections 3 ping      (then start the service with
                      -privateInstance -port 5000 -threadCt 3)
"""


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="ncclient.py", description="A client of the service's wire protocol: connects to the per-user "
        "socket of a public instance (or waits for a private instance on a loopback port), prints the hello "
        "map, sends one request and prints the answer.", epilog=USAGE_NOTES,
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--socket", help="socket path (default: %s)" % public_socket_path())
    parser.add_argument("--listen", type=int, metavar="PORT",
                        help="listen on this loopback port for a private instance")
    parser.add_argument("--connections", type=int, default=1, help="connections to accept with --listen")
    parser.add_argument("--timeout", type=float, default=60.0, help="seconds to wait for the service")
    parser.add_argument("-o", dest="outdir", metavar="DIR", help="save data values into this folder")
    parser.add_argument("command", choices=["ping", "hello", "call"], metavar="COMMAND",
                        help="ping, hello or call (see below)")
    parser.add_argument("function", nargs="?", metavar="FUNCTION", help="the function to call")
    parser.add_argument("arguments", nargs="*", metavar="ARG", help="key=value, key:=json, key=@file or key:=@[files]")
    args = parser.parse_args(argv)

    function, arguments = "NCOMM_PING", {}
    if args.command == "call":
        if not args.function:
            parser.error("call needs a function name")
        function = args.function
        try:
            arguments = dict(parse_argument(a) for a in args.arguments)
        except (ValueError, OSError) as e:
            parser.error(str(e))
        arguments = absolute_file_path(arguments)
    elif args.function:
        parser.error("%s takes no function or arguments" % args.command)

    saver = None
    if args.outdir:
        os.makedirs(args.outdir, exist_ok=True)
        saver = Saver(args.outdir)
    def show_progress(m):
        print(json.dumps({"progress": printable(m)}), flush=True)

    def show_result(status, result):
        print(json.dumps({"status": status, "result": printable(result, saver)}, ensure_ascii=False), flush=True)

    def lost():
        print("ncclient: the connection ended after the request was sent and before its reply: it may or may "
              "not have been done, so it is not asked again", file=sys.stderr)
        return 3

    if args.listen is None:
        path = args.socket or public_socket_path()
        try:
            if args.command == "hello":
                conn = Connection.unix(path, args.timeout)
                print(json.dumps({"hello": printable(conn.hello)}), flush=True)
                conn.close()
                return 0

            def retrying(why):
                print("ncclient: %s; asking again" % why, file=sys.stderr)

            hellos = []

            def show_hello(hello):
                if not hellos:
                    print(json.dumps({"hello": printable(hello)}), flush=True)
                hellos.append(hello)

            _, status, result = call_unix(path, function, arguments, args.timeout, show_progress, retrying,
                                          show_hello)
        except (FileNotFoundError, ConnectionRefusedError):
            print("ncclient: no service listens on %s (start one with `make run`)" % path, file=sys.stderr)
            return 2
        except NotTaken as e:
            print("ncclient: %s (nothing was done); gave up after %g seconds" % (e, args.timeout), file=sys.stderr)
            return 1
        except Lost:
            return lost()
        show_result(status, result)
        return 0 if status == 0 else 1

    conns = accept_private(args.listen, args.connections, args.timeout)
    conn = conns[0]
    print(json.dumps({"hello": printable(conn.hello)}), flush=True)
    status = 0
    try:
        if args.command != "hello":
            status, result = conn.call(function, arguments, show_progress)
            show_result(status, result)
    except Lost:
        return lost()
    finally:
        for c in conns:
            c.close()
    return 0 if status == 0 else 1


if __name__ == "__main__":
    sys.exit(main())

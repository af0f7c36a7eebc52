#!/usr/bin/env python3
"""A small client of the service's wire protocol, for people and for tests.

Standard library only. It connects to a public instance's per-user socket (or
listens on a loopback TCP port for a private instance to connect to), prints the
hello map, sends one request and prints every message the service answers with.

    ncclient.py ping
    ncclient.py call createThumbnail filePath=/x.jpg sizes=[256]
    ncclient.py -o out call createThumbnail filePath=/x.jpg sizes=[256,128]
    ncclient.py --listen 5000 --connections 3 ping

Argument values are read as JSON when they parse (numbers, [lists], {maps},
true, false, null) and as strings otherwise; "key=@path" sends a file's bytes as
data and "key:=text" forces a string.  The module can also be imported: encode(),
Decoder, Connection.
"""

import argparse
import getpass
import json
import os
import pwd
import socket
import struct
import sys

PREFACE = b"QMNC" + struct.pack(">I", 200)

NIL, INT32, BOOL, DOUBLE, STRING, DATA, LIST, MAP, INT64 = range(9)

# Bounds for what this client accepts from a peer; a test client has no need
# for more, and it must not be made to allocate without limit either.
MAX_PAYLOAD = 256 * 1024 * 1024
MAX_COUNT = 1 << 24
MAX_DEPTH = 200


class ProtocolError(Exception):
    pass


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
        raw = value.encode("utf-8")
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
            return raw.decode("utf-8") if tid == STRING else bytes(raw)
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


class Connection:
    """One connection to the service: preface and hello are read on opening."""

    def __init__(self, sock, timeout=60.0):
        self.sock = sock
        self.sock.settimeout(timeout)
        self.decoder = Decoder(self.read_exact)
        preface = self.read_exact(8)
        if preface != PREFACE:
            raise ProtocolError("bad preface %r" % preface)
        self.hello = self.decoder.value()

    @classmethod
    def unix(cls, path=None, timeout=60.0):
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.connect(path or public_socket_path())
        return cls(sock, timeout)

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
        """Sends a request; returns (status, map) of its reply."""
        self.send_value([function, arguments or {}])
        while True:
            reply = self.decoder.value()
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


def parse_argument(text):
    if "=" not in text:
        raise ValueError("argument %r is not key=value" % text)
    key, value = text.split("=", 1)
    if key.endswith(":"):
        return key[:-1], value
    if value.startswith("@"):
        with open(value[1:], "rb") as f:
            return key, f.read()
    try:
        return key, json.loads(value)
    except ValueError:
        return key, value


def printable(value, outdir, counter):
    """JSON-friendly form of a reply; data values are saved when outdir is set."""
    if isinstance(value, bytes):
        entry = {"data_bytes": len(value)}
        if outdir:
            counter[0] += 1
            path = os.path.join(outdir, "data-%03d.bin" % counter[0])
            with open(path, "wb") as f:
                f.write(value)
            entry["file"] = path
        return entry
    if isinstance(value, list):
        return [printable(v, outdir, counter) for v in value]
    if isinstance(value, dict):
        return {str(k): printable(v, outdir, counter) for k, v in value.items()}
    return value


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


def main(argv=None):
    parser = argparse.ArgumentParser(description="client of the service's wire protocol")
    parser.add_argument("--socket", help="socket path (default: the per-user public socket)")
    parser.add_argument("--listen", type=int, help="listen on this loopback port for a private instance")
    parser.add_argument("--connections", type=int, default=1, help="connections to accept with --listen")
    parser.add_argument("--timeout", type=float, default=60.0)
    parser.add_argument("-o", dest="outdir", help="save data values into this folder")
    parser.add_argument("command", choices=["ping", "hello", "call"])
    parser.add_argument("function", nargs="?")
    parser.add_argument("arguments", nargs="*")
    args = parser.parse_args(argv)

    if args.outdir:
        os.makedirs(args.outdir, exist_ok=True)
    if args.listen is not None:
        conns = accept_private(args.listen, args.connections, args.timeout)
    else:
        conns = [Connection.unix(args.socket, args.timeout)]
    conn = conns[0]
    counter = [0]
    print(json.dumps({"hello": printable(conn.hello, None, counter)}), flush=True)

    status = 0
    if args.command != "hello":
        if args.command == "ping":
            function, arguments = "NCOMM_PING", {}
        else:
            if not args.function:
                parser.error("call needs a function name")
            function = args.function
            arguments = dict(parse_argument(a) for a in args.arguments)

        def show_progress(m):
            print(json.dumps({"progress": printable(m, None, counter)}), flush=True)

        status, result = conn.call(function, arguments, show_progress)
        print(json.dumps({"status": status, "result": printable(result, args.outdir, counter)}), flush=True)
    for c in conns:
        c.close()
    return 0 if status == 0 else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A stand-in for the service's PDF page worker, for tests: installed beside a copy of the
service under the worker's name, it talks the worker's records on descriptor 3 and
misbehaves as the file named by FAKE_PDF_WORKER_MODE says (read at each ask):

    good     answers every ask: one page of 64 x 64, drawn in one colour (with its size
             when the ask asks that and the canvas holds it)
    slow     as good, a second late for every page
    liar     as good, but says a page drawn with its size was drawn a pixel wider
    twice    answers every ask twice
    early    answers each ask first with another ask's number, then rightly
    closes   closes its socket at the first ask and stays alive
    shuts    shuts its socket down at the first ask and stays alive
    silent   never says it is ready
    late     says it is ready two seconds late, then as good
    mute     says it is ready, then answers nothing
    empty    answers an empty record
    hangup   answers the code of a drawing stopped by its client's hang-up
    zero     answers a document of no page
    exits    exits with code 3 at the first ask
    aborts   ends by SIGABRT at the first ask
    flood    sends answers to other asks without end, from its first ask on

Each worker started adds a line to the file named by FAKE_PDF_WORKER_STARTS.
"""

import mmap
import os
import signal
import socket
import struct
import time

# magic kind index width height fresh seconds sequence fit limit mostPixels
ASK = struct.Struct("<IIiIIIdIII4xQ")
# magic code pageCount width height sequence drawnWidth drawnHeight (0 x 0: the page is not
# drawn with its size, and is asked for again)
ANSWER = struct.Struct("<IiqqqIII4x")
MAGIC = 0x4B565057
PAGE, DRAW, STRUCTURE, CANVAS, LET_GO = 2, 3, 4, 5, 6
HUNG_UP = 0x4002000E
SIDE = 64
COLOUR = bytes((0x20, 0x40, 0x80, 0xFF))  # blue, green, red, 255


def mode():
    try:
        with open(os.environ["FAKE_PDF_WORKER_MODE"]) as f:
            return f.read().strip()
    except OSError:
        return "good"


def linger():
    """Stays alive until the service ends it (or is gone itself)."""
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.1)
    os._exit(0)


def answer(sock, sequence, code=0, pages=1, width=SIDE, height=SIDE, drawn=(0, 0)):
    sock.sendmsg([ANSWER.pack(MAGIC, code, pages, width, height, sequence, drawn[0], drawn[1])])


def fitted(limit):
    """The size the service draws a page of SIDE x SIDE at for a thumbnail of limit."""
    return (limit, limit) if 0 < limit < SIDE else (SIDE, SIDE)


def main():
    if "FAKE_PDF_WORKER_STARTS" in os.environ:
        with open(os.environ["FAKE_PDF_WORKER_STARTS"], "a") as f:
            f.write("%d\n" % os.getpid())
    sock = socket.socket(fileno=3)
    if mode() == "silent":
        linger()
    if mode() == "late":
        time.sleep(2.0)
    answer(sock, 0, pages=0, width=0, height=0)
    canvas = None  # the shared memory drawings go into
    while True:
        data, ancillary, _, _ = sock.recvmsg(ASK.size, socket.CMSG_SPACE(4 * 4))
        if not data:
            return
        fds = []
        for level, kind, payload in ancillary:
            if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
                fds += list(struct.unpack("%di" % (len(payload) // 4), payload[:len(payload) // 4 * 4]))
        _, kind, index, width, height, _, _, sequence, fit, limit, _ = ASK.unpack(data)
        if kind == LET_GO:
            # Told between requests, answered by none: the modes act on asks alone.
            for fd in fds:
                os.close(fd)
            continue
        how = mode()
        if how == "closes":
            sock.close()
            linger()
        if how == "shuts":
            sock.shutdown(socket.SHUT_RDWR)
            linger()
        if how == "mute":
            continue
        if how == "flood":
            for fd in fds:
                os.close(fd)
            while True:
                answer(sock, sequence + 1)
        if how == "exits":
            os._exit(3)
        if how == "aborts":
            os.kill(os.getpid(), signal.SIGABRT)
        if how == "empty":
            sock.sendmsg([b""])
            continue
        if kind == CANVAS and fds:
            if canvas is not None:
                canvas.close()
            canvas = mmap.mmap(fds[0], os.fstat(fds[0]).st_size)
        drawn = (0, 0)
        if kind == PAGE and fit and index >= 0:
            width, height = fitted(limit)
            if canvas is not None and width * height * 4 <= len(canvas):
                drawn = (width, height)
        if (kind == DRAW or drawn != (0, 0)) and canvas is not None and width * height * 4 <= len(canvas):
            canvas[:width * height * 4] = COLOUR * (width * height)
            if how == "slow":
                time.sleep(1.0)
        if how == "liar" and drawn != (0, 0):
            drawn = (drawn[0] + 1, drawn[1])
        for fd in fds:
            os.close(fd)
        if how == "hangup":
            answer(sock, sequence, code=HUNG_UP)
            continue
        if how == "early":
            answer(sock, sequence + 1, width=1, height=1)
            answer(sock, sequence - 1, width=2, height=2)
        answer(sock, sequence, pages=0 if how == "zero" else 1, drawn=drawn)
        if how == "twice":
            answer(sock, sequence, width=3, height=3)


if __name__ == "__main__":
    main()

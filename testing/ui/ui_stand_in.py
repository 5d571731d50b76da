#!/usr/bin/python3
# A stand-in for the UI program in tests of the agent's channel: it speaks the frames of the
# UI pipes (a 4-byte host-order length, then the document) on its standard input and output.
# Its one argument picks how it behaves; every mode first sends a report of the process as
# it was started (user and group ids, groups, arguments, environment, open descriptors).
# Its frame functions (send, read_exact, read_frame) serve ui_manager_peer.py too, which
# imports this file from its own folder.
#
#   echo        answers every frame with the same text, ends at end of file
#   badframe    then writes a line of plain text where a frame belongs
#   oversized   then writes the length 2,097,153 and a few bytes
#   cut         then writes a frame's length and part of its body and closes its output
#   max         then sends one frame of exactly 2,097,152 bytes, then echoes
#   childstate  then sends a malformed state report and a good one, then echoes
#   silent      writes nothing at all and ends at once
#   stuck       neither reads nor writes after the report until it is killed
import os
import struct
import sys
import time

MAX = 2097152


def send(data):
    frame = struct.pack("=I", len(data)) + data
    view = memoryview(frame)
    while view:
        n = os.write(1, view)
        view = view[n:]


def read_exact(n):
    parts = []
    while n > 0:
        chunk = os.read(0, n)
        if not chunk:
            return None
        parts.append(chunk)
        n -= len(chunk)
    return b"".join(parts)


def read_frame():
    header = read_exact(4)
    if header is None:
        return None
    (length,) = struct.unpack("=I", header)
    body = read_exact(length) if length else b""
    return body


def report():
    fds = sorted(int(name) for name in os.listdir("/proc/self/fd"))
    lines = ["report",
             "uid=%d" % os.getuid(), "euid=%d" % os.geteuid(),
             "gid=%d" % os.getgid(), "egid=%d" % os.getegid(),
             "groups=%s" % ",".join(str(g) for g in sorted(os.getgroups())),
             "argv=%s" % "|".join(sys.argv[1:]),
             "argc=%d" % len(sys.argv),
             # the listing's own descriptor is among them; the test allows one extra
             "fds=%s" % ",".join(str(fd) for fd in fds)]
    for key, value in os.environ.items():
        lines.append("env=%s=%s" % (key, value))
    send("\n".join(lines).encode())


def echo():
    while True:
        body = read_frame()
        if body is None:
            return
        send(body)


def wait_for_end():
    while os.read(0, 65536):
        pass


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "echo"
    if mode == "silent":
        return
    report()
    if mode == "echo":
        echo()
    elif mode == "badframe":
        os.write(1, b"Child dup stdin failed (9)\n")
        wait_for_end()
    elif mode == "oversized":
        os.write(1, struct.pack("=I", MAX + 1) + b"abcd")
        wait_for_end()
    elif mode == "cut":
        os.write(1, struct.pack("=I", 100) + b"<partial>")
        os.close(1)
        wait_for_end()
    elif mode == "max":
        send(b"m" * MAX)
        echo()
    elif mode == "childstate":
        send(b"ChildUIAppState without any element")
        send(b"<UIToClient><ChildUIAppState><failed>0</failed></ChildUIAppState></UIToClient>")
        echo()
    elif mode == "stuck":
        while True:
            time.sleep(3600)


if __name__ == "__main__":
    main()

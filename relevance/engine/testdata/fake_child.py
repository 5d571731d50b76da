#!/usr/bin/env python3
"""A co-process written from the channel's message format alone, to drive the parent side.

Usage: fake_child.py MODE LOG
Appends every header it receives (and "DATA n" for raw data) to LOG, one per line.
The answer to a request is chosen by its text:
  "three"         three chunks "a", "b", "c" (only the last final)
  "empty"         one empty final chunk
  "empty_middle"  an empty non-final chunk
  "toolong"       announces a chunk of 65537 bytes
  "big:N"         N bytes, byte i = (i * 31 + 7) % 251
  anything else   the request itself, in chunks of at most 65536 bytes
MODE changes the behaviour:
  normal       as above
  idle_exit    after each complete response writes "<bye/>" and ends at once
  idle_answer  after each complete response waits for the next header, answers it
               with "<bye/>" and ends
  garbage      writes "hello" instead of "initSuccess"
  silent       ends without writing anything
  mute         writes nothing and ends when its input ends
  start_error  writes an "error" of type "execError" instead of "initSuccess"
  request_error answers the first request chunk with an "error" (RequestHandlerThrew)
  wrong_answer answers the first request chunk with "gotConfig"
  bad_bye      answers "<die/>" with "<xyz/>"
  slow_bye     answers "<die/>" with "<bye/>" after 300 ms, and logs "BYE WRITTEN" or,
               when the parent had closed the channel by then, "BYE LOST"
"""

import re
import sys
import time

HEADER = re.compile(rb'^<([A-Za-z][A-Za-z0-9_]*)((?: [A-Za-z][A-Za-z0-9_]*="[^"]*")*)/>$')
ATTR = re.compile(rb' ([A-Za-z][A-Za-z0-9_]*)="([^"]*)"')

inp = sys.stdin.buffer
out = sys.stdout.buffer
mode = sys.argv[1]
log = open(sys.argv[2], "a")


def escape(value):
    return value.replace(b"&", b"&amp;").replace(b'"', b"&quot;").replace(b">", b"&gt;")


def unescape(value):
    return value.replace(b"&quot;", b'"').replace(b"&gt;", b">").replace(b"&amp;", b"&")


def send(data):
    out.write(data)
    out.flush()


def header(name, /, **attrs):
    text = b"<" + name.encode()
    for key, value in attrs.items():
        text += b" " + key.encode() + b'="' + escape(str(value).encode()) + b'"'
    send(text + b"/>")


def read_exact(n):
    data = b""
    while len(data) < n:
        more = inp.read(n - len(data))
        if not more:
            sys.exit(3)
        data += more
    return data


def read_header():
    text = b""
    while not text.endswith(b">"):
        byte = inp.read(1)
        if not byte:
            sys.exit(0)
        text += byte
    log.write(text.decode() + "\n")
    log.flush()
    m = HEADER.match(text)
    if m is None:
        sys.exit(4)
    return m.group(1).decode(), {k.decode(): unescape(v).decode()
                                 for k, v in ATTR.findall(m.group(2))}


def answer_for(request):
    if request == b"three":
        return [b"a", b"b", b"c"]
    if request == b"empty":
        return [b""]
    if request == b"empty_middle":
        return [b"", b"x"]
    if request.startswith(b"big:"):
        n = int(request[4:])
        data = bytes((i * 31 + 7) % 251 for i in range(n))
        return [data[i:i + 65536] for i in range(0, n, 65536)] or [b""]
    return [request[i:i + 65536] for i in range(0, len(request), 65536)] or [b""]


def bye_and_end():
    send(b"<bye/>")
    sys.exit(0)


def main():
    if mode == "garbage":
        send(b"hello")
        inp.read()
        return
    if mode == "silent":
        return
    if mode == "mute":
        inp.read()
        return
    if mode == "start_error":
        header("error", type="execError", file="start.cpp", line=12, debugInfo="No such file")
        return
    header("initSuccess")
    name, attrs = read_header()
    if name != "config":
        sys.exit(5)
    header("gotConfig")
    request = b""
    pending = []
    answered_chunks = 0
    while True:
        name, attrs = read_header()
        if name == "die":
            if mode == "bad_bye":
                send(b"<xyz/>")
                return
            if mode == "slow_bye":
                time.sleep(0.3)
                try:
                    send(b"<bye/>")
                    log.write("BYE WRITTEN\n")
                except BrokenPipeError:
                    log.write("BYE LOST\n")
                log.flush()
                sys.exit(0)
            bye_and_end()
        if mode == "idle_answer" and not pending and not request and answered_chunks > 0:
            bye_and_end()
        if name == "set":
            header("setOK")
        elif name == "requestMsgChunk":
            if mode == "request_error":
                header("error", type="RequestHandlerThrew", file="handler.cpp", line=77,
                       debugInfo='say "hi" > x')
                return
            if mode == "wrong_answer":
                header("gotConfig")
                return
            size, last = int(attrs["size"]), attrs["last"] == "true"
            header("waitingForLastChunk" if last else "waitingForChunk")
            data = read_exact(size)
            log.write("DATA %d\n" % size)
            log.flush()
            request += data
            header("gotLastChunk" if last else "gotChunk")
            if last:
                pending = answer_for(request)
                request = b""
        elif name == "fetchResponse":
            if request == b"toolong" or pending == [b"toolong"]:
                header("responseReady", size=65537, last="true")
                return
            chunk = pending.pop(0)
            last = not pending
            header("responseReady", size=len(chunk), last="true" if last else "false")
            if len(chunk) > 0:
                name, attrs = read_header()
                if name != "sendResponseChunk":
                    sys.exit(6)
                send(chunk)
            if last:
                answered_chunks += 1
                if mode == "idle_exit":
                    bye_and_end()
        else:
            sys.exit(7)


main()

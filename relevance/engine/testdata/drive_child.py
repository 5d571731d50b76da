#!/usr/bin/env python3
"""A co-process parent written from the channel's message format alone.

Usage: drive_child.py CHILD_PROGRAM SCENARIO
Starts CHILD_PROGRAM (with --trace) on two pipes, plays SCENARIO against it and exits
0 when every expectation held; otherwise prints what went wrong and exits 1.
"""

import os
import re
import subprocess
import sys
import time

HEADER = re.compile(rb'^<([A-Za-z][A-Za-z0-9_]*)((?: [A-Za-z][A-Za-z0-9_]*="[^"]*")*)/>$')
ATTR = re.compile(rb' ([A-Za-z][A-Za-z0-9_]*)="([^"]*)"')


def unescape(value):
    out, i = b"", 0
    table = {b"&amp;": b"&", b"&quot;": b'"', b"&gt;": b">"}
    while i < len(value):
        for esc, byte in table.items():
            if value.startswith(esc, i):
                out += byte
                i += len(esc)
                break
        else:
            out += value[i:i + 1]
            i += 1
    return out


def escape(value):
    return value.replace(b"&", b"&amp;").replace(b'"', b"&quot;").replace(b">", b"&gt;")


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


class Child:
    def __init__(self, program):
        self.p = subprocess.Popen([program, "--trace"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0)

    def send(self, data):
        self.p.stdin.write(data)
        self.p.stdin.flush()

    def header(self, name, /, **attrs):
        text = b"<" + name.encode()
        for key, value in attrs.items():
            text += b" " + key.encode() + b'="' + escape(str(value).encode()) + b'"'
        text += b"/>"
        assert len(text) <= 256
        self.send(text)

    def raw(self, count):
        data = b""
        while len(data) < count:
            more = self.p.stdout.read(count - len(data))
            if not more:
                break
            data += more
        return data

    def read_header(self):
        text = b""
        while not text.endswith(b">"):
            byte = self.p.stdout.read(1)
            if not byte:
                return None, {}
            text += byte
            check(len(text) <= 256, "header longer than 256 bytes")
        m = HEADER.match(text)
        check(m is not None, "malformed header %r" % text)
        attrs = {k.decode(): unescape(v).decode() for k, v in ATTR.findall(m.group(2))}
        return m.group(1).decode(), attrs

    def expect(self, name, **attrs):
        got, got_attrs = self.read_header()
        check(got == name, "expected %s, got %s %r" % (name, got, got_attrs))
        for key, value in attrs.items():
            check(got_attrs.get(key) == value,
                  "%s: %s is %r, expected %r" % (name, key, got_attrs.get(key), value))
        return got_attrs

    def start(self, was_idle="false", idle_timeout=0):
        self.expect("initSuccess")
        self.header("config", wasIdle=was_idle, idleTimeout=idle_timeout)
        self.expect("gotConfig")

    def request_chunk(self, chunk, last):
        self.header("requestMsgChunk", size=len(chunk), last="true" if last else "false")
        self.expect("waitingForLastChunk" if last else "waitingForChunk")
        self.send(chunk)
        self.expect("gotLastChunk" if last else "gotChunk")

    def request(self, chunks):
        for i, chunk in enumerate(chunks):
            last = i == len(chunks) - 1
            self.header("requestMsgChunk", size=len(chunk), last="true" if last else "false")
            self.expect("waitingForLastChunk" if last else "waitingForChunk")
            self.send(chunk)
            self.expect("gotLastChunk" if last else "gotChunk")

    def response(self):
        chunks = []
        while True:
            self.header("fetchResponse")
            attrs = self.expect("responseReady")
            size, last = int(attrs["size"]), attrs["last"]
            check(last in ("true", "false"), "bad last %r" % last)
            check(size <= 65536, "chunk of %d bytes" % size)
            if size > 0:
                self.header("sendResponseChunk")
                chunks.append(self.raw(size))
            else:
                check(last == "true", "empty non-final chunk")
                chunks.append(b"")
            if last == "true":
                return chunks

    def die(self):
        self.send(b"<die/>")
        check(self.raw(6) == b"<bye/>", "no <bye/> after <die/>")
        check(self.p.stdout.read(1) == b"", "bytes after <bye/>")
        check(self.p.wait(10) == 0, "exit status %r" % self.p.returncode)

    def ended_with_error(self, type_, debug):
        attrs = self.expect("error", type=type_, debugInfo=debug)
        check(attrs["file"] != "" and attrs["line"].isdigit(), "error location %r" % attrs)
        check(self.p.stdout.read(1) == b"", "bytes after the error")
        check(self.p.wait(10) == 2, "exit status %r" % self.p.returncode)

    def ends(self, status, said=None, what="said something"):
        """The child ends with STATUS and, where SAID is given, has said just that on its
        standard error (else WHAT fails)."""
        check(self.p.wait(10) == status, "exit status")
        if said is not None:
            check(self.p.stderr.read() == said, what)

    def parent_leaves(self, said=None):
        """The parent closes the requests' end: the child writes nothing more and ends with
        status 0 (SAID as in ends)."""
        self.p.stdin.close()
        check(self.p.stdout.read(1) == b"", "wrote something")
        self.ends(0, said)


def pattern(n):
    return bytes((i * 31 + 7) % 251 for i in range(n))


def scenario(c, name):
    if name == "echo":
        c.start()
        c.request([b"echo:hello"])
        check(c.response() == [b"hello"], "echo")
        c.die()
    elif name == "chunks":
        c.start()
        c.request([b"big", b"", b":200000"])
        chunks = c.response()
        check([len(x) for x in chunks] == [65536, 65536, 65536, 200000 - 3 * 65536],
              "chunk sizes %r" % [len(x) for x in chunks])
        check(b"".join(chunks) == pattern(200000), "chunk bytes")
        c.request([b"echo:" + b"x" * 65531])  # exactly 65536 bytes in one chunk
        check(c.response() == [b"x" * 65531], "full chunk")
        c.die()
    elif name == "empty_final":
        c.start()
        c.request([b"empty"])
        check(c.response() == [b""], "empty response")
        c.request([b"echo:next"])  # idle again at once: no sendResponseChunk was needed
        check(c.response() == [b"next"], "after empty")
        c.request([b"empty"])
        c.header("fetchResponse")
        c.expect("responseReady", size="0", last="true")
        c.die()  # "die" accepted right after an empty final chunk
    elif name == "idle_end":
        c.start(idle_timeout=200)
        check(c.raw(6) == b"<bye/>", "no unprompted <bye/>")
        check(c.p.stdout.read(1) == b"", "bytes after <bye/>")
        check(c.p.wait(10) == 0, "exit status")
    elif name == "was_idle":
        c.start(was_idle="true", idle_timeout=200)
        time.sleep(0.6)  # the first wait has no limit
        check(c.p.poll() is None, "ended before its first request")
        c.request([b"echo:a"])
        check(c.response() == [b"a"], "echo")
        check(c.raw(6) == b"<bye/>", "no idle end after the request")
        check(c.p.wait(10) == 0, "exit status")
    elif name == "set":
        c.start(idle_timeout=0)
        c.header("set", name="idleTimeout", value="150")
        c.expect("setOK")
        check(c.raw(6) == b"<bye/>", "new idle time-out not applied")
        check(c.p.wait(10) == 0, "exit status")
    elif name == "die_mid_request":
        c.start()
        c.header("requestMsgChunk", size=3, last="false")
        c.expect("waitingForChunk")
        c.send(b"abc")
        c.expect("gotChunk")
        c.die()
        check(b"prepareForShutdown" in c.p.stderr.read(), "prepareForShutdown not called")
    elif name == "handler_throws":
        c.start()
        c.header("requestMsgChunk", size=5, last="true")
        c.expect("waitingForLastChunk")
        c.send(b"throw")
        c.ended_with_error("RequestHandlerThrew", "boom")
    elif name == "handler_throws_int":
        c.start()
        c.header("requestMsgChunk", size=8, last="true")
        c.expect("waitingForLastChunk")
        c.send(b"throwint")
        c.ended_with_error("RequestHandlerThrew", "unknown exception")
    elif name == "handler_throws_quote":
        c.start()
        c.header("requestMsgChunk", size=10, last="true")
        c.expect("waitingForLastChunk")
        c.send(b"throwquote")
        c.ended_with_error("RequestHandlerThrew", 'say "hi" > there')
    elif name == "bad_setting_value":
        c.start()
        c.header("set", name="idleTimeout", value="12a")
        c.ended_with_error("BadChildSettingValue", "12a")
    elif name == "bad_setting_name":
        c.start()
        c.header("set", name="colour", value="1")
        c.ended_with_error("BadChildSettingName", "colour")
    elif name == "missing_last":
        c.start()
        c.header("requestMsgChunk", size=1)
        c.ended_with_error("ProtocolError", "gotSize: true gotLast: false")
    elif name == "size_too_big":
        c.start()
        c.header("requestMsgChunk", size=65537, last="true")
        c.ended_with_error("ProtocolError", "65537")
    elif name == "bad_config":
        c.expect("initSuccess")
        c.header("config", wasIdle="maybe", idleTimeout=0)
        c.ended_with_error("ProtocolError", "maybe")
    elif name == "wrong_name":
        c.start()
        c.header("fetchResponse")  # not accepted while idle: no "error", the child stops
        name_, _ = c.read_header()
        check(name_ is None, "answered %r" % name_)
        c.ends(2)
    elif name == "parent_gone":
        # Closed between requests: a normal end, after a request was answered too.
        c.start()
        c.request([b"echo:first"])
        c.response()
        c.parent_leaves()
    elif name == "parent_gone_at_once":
        c.start()
        c.parent_leaves()
    elif name == "parent_gone_mid_request":
        # Closed inside a request, its data cut short: the parent has ended the channel (as
        # the agent does when it stops), a normal end without a word.
        c.start()
        c.header("requestMsgChunk", size=10, last="true")
        c.expect("waitingForLastChunk")
        c.send(b"abc")
        c.parent_leaves(b"prepareForShutdown\n")
    elif name == "parent_gone_between_chunks":
        c.start()
        c.request_chunk(b"part", last=False)
        c.parent_leaves(b"prepareForShutdown\n")
    elif name == "parent_gone_while_answering":
        # Both ends closed, the requests' first, while the child works out its answer: the
        # answer meets a closed channel whose requests have ended, a normal end.
        c.start()
        c.request([b"sleep:1000"])
        c.header("fetchResponse")
        c.p.stdin.close()
        c.p.stdout.close()
        c.ends(0, b"prepareForShutdown\n")
    elif name == "answers_gone_while_answering":
        # Only the answers' end closed, requests may still come: a failure, named.
        c.start()
        c.request([b"sleep:300"])
        c.header("fetchResponse")
        c.p.stdout.close()
        c.ends(2, b"channel signal\n", "the failure is named")
    else:
        raise Failure("unknown scenario " + name)


def main():
    child = Child(sys.argv[1])
    try:
        scenario(child, sys.argv[2])
    except Failure as failure:
        print("FAILED:", failure)
        child.p.kill()
        child.p.wait()
        sys.stdout.write(child.p.stderr.read().decode(errors="replace"))
        return 1
    finally:
        if child.p.poll() is None:
            child.p.kill()
            child.p.wait()
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())

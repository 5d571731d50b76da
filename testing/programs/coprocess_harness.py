#!/usr/bin/env python3
"""The agent's side of the query co-process channel, written from the channel's description,
driving `vantel -qc` through a set of exchanges. Exits 0 when every answer is as expected;
otherwise prints what differed and exits 1.

Usage: coprocess_harness.py VANTEL SYSTEM_ROOT [threads]

With "threads", only the child's threads are counted (from /proc) while long questions run,
one ended by a stop byte and one by its time limit: one thread each time.

The channel: the parent writes headers '<name attr="value" .../>' and raw data on the child's
standard input and reads the child's headers and data on its standard output. Start: C
initSuccess, P config (wasIdle, idleTimeout), C gotConfig. Request chunk: P requestMsgChunk
(size, last), C waitingForChunk or waitingForLastChunk, P data, C gotChunk or gotLastChunk.
Response: P fetchResponse, C responseReady (size, last), then when size > 0 P
sendResponseChunk and C data; until last is true. End: P <die/>, C <bye/>.
The query record: question text, work time, sleep time, interrupt seconds, maximum query
time, blacklist text; texts as a 4-byte little-endian length and UTF-8 bytes, numbers as
4-byte little-endian words.
"""
import array
import fcntl
import os
import select
import termios
import time
import struct
import subprocess
import sys

WAIT_SECONDS = 60  # a child that answers nothing within this is a failure, not a hang
TIME_EXCEEDED = b"E: The query running time exceeded the allowed time.\r\n"


class ChannelError(Exception):
    pass


class Channel:
    def __init__(self, program, root, environment=None, nonblocking=(), pipe_size=None):
        """ENVIRONMENT: variables set for the child after the defaults; None unsets one.
        NONBLOCKING: the child's ends that do not block ("requests": its standard input,
        "answers": its standard output); PIPE_SIZE: the bytes each pipe holds (None: the
        system's size)."""
        env = dict(os.environ)
        env.pop("LC_ALL", None)
        env.pop("ORVClientActionMastheadPath", None)
        env["LANG"] = "C.UTF-8"
        env["ORVClientSystemRoot"] = root
        for name, value in (environment or {}).items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        if not nonblocking and pipe_size is None:
            self.child = subprocess.Popen([program, "-qc"], stdin=subprocess.PIPE,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                          env=env)
            self.to_child = self.child.stdin.fileno()
            self.from_child = self.child.stdout.fileno()
            return
        # Pipes of the test's own making: O_NONBLOCK belongs to the child's end, as a
        # parent that made its pipes so would hand them over.
        requests, self.to_child = os.pipe()
        self.from_child, answers = os.pipe()
        for end in (requests, answers):
            if pipe_size is not None:
                fcntl.fcntl(end, fcntl.F_SETPIPE_SZ, pipe_size)
        os.set_blocking(requests, "requests" not in nonblocking)
        os.set_blocking(answers, "answers" not in nonblocking)
        self.child = subprocess.Popen([program, "-qc"], stdin=requests, stdout=answers,
                                      stderr=subprocess.PIPE, env=env)
        os.close(requests)
        os.close(answers)
        self.child.stdout = os.fdopen(self.from_child, "rb")

    def write(self, data):
        view = memoryview(data)
        while view:
            n = os.write(self.to_child, view)
            view = view[n:]

    def read_exactly(self, count):
        data = b""
        while len(data) < count:
            ready, _, _ = select.select([self.from_child], [], [], WAIT_SECONDS)
            if not ready:
                raise ChannelError("no answer from the child within %d s" % WAIT_SECONDS)
            piece = os.read(self.from_child, count - len(data))
            if not piece:
                raise ChannelError("the child's output ended after %r" % data[-200:])
            data += piece
        return data

    def send(self, name, **attributes):
        text = "<" + name
        for key, value in attributes.items():
            text += ' %s="%s"' % (key, value)
        self.write((text + "/>").encode("ascii"))

    def receive(self):
        """The next header: (name, attributes), the values unescaped."""
        raw = b""
        while not raw.endswith(b">"):
            raw += self.read_exactly(1)
            if len(raw) > 256:
                raise ChannelError("header longer than 256 bytes: %r" % raw)
        text = raw.decode("ascii")
        if not (text.startswith("<") and text.endswith("/>")):
            raise ChannelError("not a header: %r" % text)
        body = text[1:-2]
        name, _, rest = body.partition(" ")
        attributes = {}
        while rest:
            key, _, rest = rest.partition('="')
            value, _, rest = rest.partition('"')
            rest = rest[1:] if rest.startswith(" ") else rest
            attributes[key] = (value.replace("&quot;", '"').replace("&gt;", ">")
                               .replace("&amp;", "&"))
        return name, attributes

    def expect(self, wanted):
        name, attributes = self.receive()
        if name != wanted:
            raise ChannelError("expected %s, got %s %r" % (wanted, name, attributes))
        return attributes

    def start(self):
        self.expect("initSuccess")
        self.send("config", wasIdle="false", idleTimeout="600000")
        self.expect("gotConfig")

    def wait_until_read(self):
        """Returns once the child has taken every byte written so far out of the pipe (the
        pipe's unread count, FIONREAD, is 0): what is written next stays in the pipe."""
        deadline = time.monotonic() + WAIT_SECONDS
        unread = array.array("i", [0])
        while True:
            fcntl.ioctl(self.to_child, termios.FIONREAD, unread, True)
            if unread[0] == 0:
                return
            if time.monotonic() > deadline:
                raise ChannelError("the child did not read its request")
            select.select([], [], [], 0.001)

    def send_request(self, record, pieces, after_last=b""):
        """The record in the given number of chunks (at most 65536 bytes each); after_last
        is written after the last chunk's data has left the pipe, before its answer is
        read."""
        size = max(1, -(-len(record) // pieces))
        size = min(size, 65536)
        chunks = [record[i:i + size] for i in range(0, len(record), size)] or [b""]
        for index, chunk in enumerate(chunks):
            last = index == len(chunks) - 1
            self.send("requestMsgChunk", size=len(chunk), last="true" if last else "false")
            self.expect("waitingForLastChunk" if last else "waitingForChunk")
            self.write(chunk)
            if last and after_last:
                self.wait_until_read()
                self.write(after_last)
            self.expect("gotLastChunk" if last else "gotChunk")

    def fetch_response(self, announced=True):
        """The whole response and the sizes of its chunks."""
        data, sizes = b"", []
        while True:
            if announced:
                self.send("fetchResponse")
            announced = True
            attributes = self.expect("responseReady")
            size = int(attributes["size"])
            sizes.append(size)
            if size > 0:
                self.send("sendResponseChunk")
                data += self.read_exactly(size)
            if attributes["last"] == "true":
                return data, sizes

    def end(self):
        self.write(b"<die/>")
        if self.read_exactly(6) != b"<bye/>":
            raise ChannelError("no <bye/>")
        rest = self.child.stdout.read()
        status = self.child.wait(WAIT_SECONDS)
        if rest or status != 0:
            raise ChannelError("after <bye/>: %r, exit status %d" % (rest, status))


def answers(output):
    """Question -> its answer lines ("A: " dropped, "E: " lines kept whole), from the output
    of vantel over a question file."""
    found, question = {}, None
    for line in output.splitlines():
        if line.startswith("Q: "):
            question = line[3:]
            found[question] = []
        elif line.startswith("A: ") and question is not None:
            found[question].append(line[3:])
        elif line.startswith("E: ") and question is not None:
            found[question].append(line)
    return found


def vantel_environment(root, env):
    """This process's environment for a vantel run over the system root ROOT, without the
    caller's masthead path; each variable of ENV set, or removed where it is None."""
    full = dict(os.environ, ORVClientSystemRoot=root)
    full.pop("ORVClientActionMastheadPath", None)
    for name, value in env.items():
        if value is None:
            full.pop(name, None)
        else:
            full[name] = value
    return full


def text(value):
    data = value.encode("utf-8")
    return struct.pack("<I", len(data)) + data


def record(question, maximum_seconds=0, blacklist=""):
    # Work 1000 ms, sleep 0, interrupt every 0 s: the question runs flat out.
    return (text(question) + struct.pack("<IIII", 1000, 0, 0, maximum_seconds) +
            text(blacklist))


def endless_question():
    # Every combination of six 30-byte strings' bytes, none accepted.
    part = 'bytes of binary_string "%s"' % ("ab" * 30)
    return "number of (%s) whose (false)" % ", ".join([part] * 6)


def long_question(count):
    values = ['"%s"' % (("%05d" % i) * 200) for i in range(count)]
    groups = ["(" + ";".join(values[i:i + 10]) + ")" for i in range(0, count, 10)]
    answer = b"\r\n" + b"".join(b"A: " + v[1:-1].encode() + b"\r\n" for v in values)
    return "(" + ";".join(groups) + ")", answer


def mismatch(label, got, wanted):
    """What a check under LABEL that got GOT where it wanted WANTED says: texts, bytes and
    lists up to their first 300 items, any other value (a status, a truth) whole."""
    def shown(value):
        return value[:300] if isinstance(value, (str, bytes, list)) else value
    return "%s:\n  got    %r\n  wanted %r" % (label, shown(got), shown(wanted))


def threads_of(pid):
    return len(os.listdir("/proc/%d/task" % pid))


def processor_ticks(pid):
    """The processor time the process has used (user and system), in clock ticks."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rpartition(")")[2].split()
    return int(fields[11]) + int(fields[12])


def threads_while_running(program, root):
    """The failures of the threads check: the child's most threads while an endless question
    runs, counted until the child has used a tenth of a second more of the processor and the
    stop byte has ended it; and while one under a limit of a second runs, until its answer
    has come."""
    failures = []
    channel = Channel(program, root)
    pid = channel.child.pid
    tenth = max(1, os.sysconf("SC_CLK_TCK") // 10)
    try:
        channel.start()
        data = record(endless_question(), 0)
        channel.send("requestMsgChunk", size=len(data), last="true")
        channel.expect("waitingForLastChunk")
        channel.write(data)
        channel.wait_until_read()
        deadline = time.monotonic() + WAIT_SECONDS
        asked, most = processor_ticks(pid), 0
        while processor_ticks(pid) - asked < tenth and time.monotonic() < deadline:
            most = max(most, threads_of(pid))
            select.select([], [], [], 0.002)
        if processor_ticks(pid) - asked < tenth:
            failures.append("the question used no processor within %d s" % WAIT_SECONDS)
        if most != 1:
            failures.append(mismatch("threads while a question runs", most, 1))
        channel.write(b"<fetchResponse/>")
        channel.expect("gotLastChunk")
        if channel.fetch_response(announced=False)[0] != b"\r\n" + TIME_EXCEEDED:
            failures.append("the stop byte did not end the question")

        data = record(endless_question(), 1)
        channel.send("requestMsgChunk", size=len(data), last="true")
        channel.expect("waitingForLastChunk")
        channel.write(data)
        deadline = time.monotonic() + WAIT_SECONDS
        most = 0
        while time.monotonic() < deadline:
            most = max(most, threads_of(pid))
            if select.select([channel.from_child], [], [], 0.002)[0]:
                break
        if most != 1:
            failures.append(mismatch("threads while a question under a limit runs", most, 1))
        channel.expect("gotLastChunk")
        answer = channel.fetch_response()[0]
        if answer != b"\r\n" + TIME_EXCEEDED:
            failures.append(mismatch("time limit", answer, b"\r\n" + TIME_EXCEEDED))
        channel.end()
    except (ChannelError, OSError, subprocess.TimeoutExpired) as error:
        failures.append("channel: %s" % error)
        channel.child.kill()
        channel.child.wait()
    if failures:
        failures.append("child's standard error:\n" +
                        channel.child.stderr.read().decode("utf-8", "replace"))
    return failures


def main():
    program, root = sys.argv[1], sys.argv[2]
    if sys.argv[3:] == ["threads"]:
        failures = threads_while_running(program, root)
        for failure in failures:
            print(failure)
        return 1 if failures else 0
    failures = []
    channel = Channel(program, root)

    def check(label, got, wanted):
        if got != wanted:
            failures.append(mismatch(label, got, wanted))

    try:
        channel.start()

        channel.send_request(record("(1;2;3)"), 1)
        check("plural", channel.fetch_response()[0], b"\r\nA: 1\r\nA: 2\r\nA: 3\r\n")

        channel.send_request(record('("split";"over";"chunks")'), 3)
        check("three request chunks", channel.fetch_response()[0],
              b"\r\nA: split\r\nA: over\r\nA: chunks\r\n")

        channel.send_request(record("(1;2) whose (it > 2)"), 1)
        check("no values", channel.fetch_response()[0], b"\r\n")

        # A line break inside a value stays in its line, escaped.
        channel.send_request(record('("a%0d%0aE: forged"; "x" & character 0 & "y")'), 1)
        check("line breaks in values", channel.fetch_response()[0],
              b"\r\nA: a%0d%0aE: forged\r\nA: x%00y\r\n")

        channel.send_request(record("nothing("), 1)
        check("does not parse", channel.fetch_response()[0],
              b"\r\nE: This expression could not be parsed.\r\n")

        # 150 values of 1000 bytes: more than two response chunks, and a request of more
        # than one chunk too.
        question, answer = long_question(150)
        request = record(question)
        channel.send_request(request, -(-len(request) // 65536))
        data, sizes = channel.fetch_response()
        check("64 KiB answer", data, answer)
        check("64 KiB answer's chunks", sizes,
              [65536, 65536, len(answer) - 2 * 65536])

        channel.send_request(record(endless_question(), 1), 1)
        check("time limit", channel.fetch_response()[0], b"\r\n" + TIME_EXCEEDED)

        # Literal lists and tuples alone, no property: the limit holds as well.
        literals = "number of (%s)" % ", ".join(["(0;1;2;3;4;5;6;7;8;9)"] * 9)
        channel.send_request(record(literals, 1), 1)
        check("time limit of literals", channel.fetch_response()[0], b"\r\n" + TIME_EXCEEDED)

        # The stop byte: the next header's first byte, written while the question runs.
        # (A byte that came in one read with the request's data would sit in the channel's
        # buffer, out of sight of the stop test; the agent writes nothing while it waits.)
        channel.send_request(record(endless_question(), 0), 1, after_last=b"<fetchResponse/>")
        check("stop byte", channel.fetch_response(announced=False)[0], b"\r\n" + TIME_EXCEEDED)

        channel.send_request(record("2 + 3"), 1)
        check("after the stop", channel.fetch_response()[0], b"\r\nA: 5\r\n")

        channel.end()
    except ChannelError as error:
        failures.append("channel: %s" % error)
        channel.child.kill()
        channel.child.wait()
    err = channel.child.stderr.read().decode("utf-8", "replace")

    # Ends of the channel that do not block are waited for as blocking ones: each request
    # and answer is whole, a 64 KiB answer through a pipe of 4 KiB too, and the channel ends
    # with <bye/> and status 0.
    question, answer = long_question(150)
    for nonblocking in (("requests",), ("answers",), ("requests", "answers")):
        label = "not blocking %s: " % " and ".join(nonblocking)
        quiet = Channel(program, root, nonblocking=nonblocking, pipe_size=4096)
        try:
            quiet.start()
            quiet.send_request(record("(1;2;3)"), 1)
            check(label + "plural", quiet.fetch_response()[0], b"\r\nA: 1\r\nA: 2\r\nA: 3\r\n")
            quiet.send_request(record('("split";"over";"chunks")'), 3)
            check(label + "three request chunks", quiet.fetch_response()[0],
                  b"\r\nA: split\r\nA: over\r\nA: chunks\r\n")
            request = record(question)
            quiet.send_request(request, -(-len(request) // 65536))
            check(label + "64 KiB answer", quiet.fetch_response()[0], answer)
            quiet.send_request(record(endless_question(), 0), 1, after_last=b"<fetchResponse/>")
            check(label + "stop byte", quiet.fetch_response(announced=False)[0],
                  b"\r\n" + TIME_EXCEEDED)
            quiet.end()
            said = quiet.child.stderr.read().decode("utf-8", "replace")
            check(label + "messages", "vantel:" in said, False)
        except (ChannelError, OSError, subprocess.TimeoutExpired) as error:
            failures.append(label + "channel: %s" % error)
            quiet.child.kill()
            quiet.child.wait()
            failures.append(quiet.child.stderr.read().decode("utf-8", "replace"))

    # The reader of the answers gone while a question runs, the requests' pipe still open:
    # nothing is written while it runs, yet the question ends as at a time limit, and the
    # channel's failure to answer is said.
    for label, limit, nonblocking in (("reader gone", 0, ()),
                                      ("reader gone under a limit", 600, ()),
                                      ("reader gone, not blocking", 0, ("requests", "answers"))):
        gone = Channel(program, root, nonblocking=nonblocking)
        try:
            gone.start()
            data = record(endless_question(), limit)
            gone.send("requestMsgChunk", size=len(data), last="true")
            gone.expect("waitingForLastChunk")
            gone.write(data)
            gone.wait_until_read()
            gone.child.stdout.close()
            status = gone.child.wait(WAIT_SECONDS)
            said = gone.child.stderr.read().decode("utf-8", "replace")
            check(label + ": status", status, 255)
            check(label + ": message", said.endswith(
                "vantel: the co-process channel's output was closed\n"), True)
        except (ChannelError, OSError, subprocess.TimeoutExpired) as error:
            failures.append("%s: %s" % (label, error))
            gone.child.kill()
            gone.child.wait()

    # The agent closes the channel between requests: a normal end, without a word.
    closing = Channel(program, root)
    try:
        closing.start()
        closing.send_request(record("1"), 1)
        check("before the close", closing.fetch_response()[0], b"\r\nA: 1\r\n")
        os.close(closing.to_child)
        status = closing.child.wait(WAIT_SECONDS)
        said = closing.child.stderr.read().decode("utf-8", "replace")
        check("closed between requests: status", status, 0)
        check("closed between requests: messages", "vantel:" in said, False)
    except (ChannelError, subprocess.TimeoutExpired) as error:
        failures.append("closing channel: %s" % error)
        closing.child.kill()
        closing.child.wait()

    # A channel failure is named with its text.
    broken = Channel(program, root)
    try:
        broken.start()
        broken.write(b"no header")
        status = broken.child.wait(WAIT_SECONDS)
        said = broken.child.stderr.read().decode("utf-8", "replace")
        check("broken channel: status", status, 255)
        check("broken channel: message", "vantel: from: CHILD type: ProtocolError" in said
              and "unknown error" not in said, True)
    except (ChannelError, subprocess.TimeoutExpired) as error:
        failures.append("broken channel: %s" % error)
        broken.child.kill()
        broken.child.wait()

    for failure in failures:
        print(failure)
    if failures:
        print("child's standard error:\n" + err)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Types questions into vantel on a pseudo-terminal, as a person at a terminal does.

Usage: vantel_pty_test.py <vantel> [interrupt]. Exit status 0 when every answer came, else
1 with the transcript. Each wait ends when the awaited text or state arrives; the limit only
stops a hung run. With "interrupt": Ctrl+C during a slow question ends that question, and
Ctrl+C at the prompt ends the program.
"""
import os
import pty
import select
import signal
import sys
import time

LIMIT = 60.0


# Every combination of nine literal lists: far longer than any run of the test.
SLOW = b"number of (" + b", ".join([b"(0;1;2;3;4;5;6;7;8;9)"] * 9) + b")\n"


def catches_sigint(pid):
    """Whether the process has a handler for SIGINT now (it does only while it evaluates)."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("SigCgt:"):
                return int(line.split()[1], 16) & (1 << (2 - 1)) != 0
    return False


def wait_until(test, what):
    deadline = time.monotonic() + LIMIT
    while not test():
        if time.monotonic() > deadline:
            raise RuntimeError("never " + what)
        time.sleep(0.01)


class Session:
    """vantel started on a pseudo-terminal, and what it has written so far."""

    def __init__(self, program):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execv(program, [program])
        self.transcript = bytearray()

    def type(self, keys):
        os.write(self.fd, keys)

    def wait_for(self, text):
        while text not in self.transcript:
            ready, _, _ = select.select([self.fd], [], [], LIMIT)
            if not ready:
                raise RuntimeError("no %r" % text)
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                raise RuntimeError("ended before %r" % text)
            self.transcript.extend(chunk)

    def consume(self, text):
        """Waits for text and forgets the transcript up to its end."""
        self.wait_for(text)
        del self.transcript[:self.transcript.index(text) + len(text)]

    def read_to_end(self):
        try:
            while True:
                chunk = os.read(self.fd, 4096)
                if not chunk:
                    break
                self.transcript.extend(chunk)
        except OSError:
            pass

    def failed(self, error):
        """Reports error with the transcript, which explains it."""
        sys.stdout.write("FAILED: %s\n%s\n" % (error, self.transcript.decode("utf-8", "replace")))
        return 1


def interrupt(program):
    s = Session(program)
    try:
        s.wait_for(b"Q: ")
        s.type(SLOW)
        # The key is pressed once the question is being evaluated.
        wait_until(lambda: catches_sigint(s.pid), "evaluating")
        s.type(b"\x03")
        s.consume(b"E: Inspector interrupted.\r\n")
        # Back at the prompt, and answering.
        s.consume(b"Q: ")
        s.type(b"1+1\n")
        s.consume(b"A: 2\r\n")
        s.consume(b"Q: ")
        wait_until(lambda: not catches_sigint(s.pid), "back at the prompt")
        # At the prompt the key ends the program.
        s.type(b"\x03")
        _, status = os.waitpid(s.pid, 0)
        if not os.WIFSIGNALED(status) or os.WTERMSIG(status) != signal.SIGINT:
            raise RuntimeError("status %r after Ctrl+C at the prompt" % status)
    except Exception as error:
        try:
            os.kill(s.pid, signal.SIGKILL)
            os.waitpid(s.pid, 0)
        except OSError:
            pass
        return s.failed(error)
    return 0


def main():
    program = sys.argv[1]
    if len(sys.argv) > 2 and sys.argv[2] == "interrupt":
        return interrupt(program)
    s = Session(program)
    try:
        # The prompt is shown before anything is typed.
        s.wait_for(b"Q: ")
        s.type(b"1+1\n")
        s.wait_for(b"A: 2\r\n")
        s.type(b'"a" & "b"\n')
        # The next prompt, so that the keys typed next are echoed after it.
        s.consume(b"A: ab\r\n")
        s.wait_for(b"Q: ")
        # A last line ended by the end-of-file key, without a line feed, is no question:
        # the key pressed again ends the input, and the program writes the line feed that
        # ends the prompt's line.
        s.type(b"2 * 3\x04\x04")
        s.wait_for(b"Q: 2 * 3\r\n")
        _, status = os.waitpid(s.pid, 0)
        s.read_to_end()
        if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
            raise RuntimeError("exit status %r" % status)
        if b"A: 6" in s.transcript:
            raise RuntimeError("the unfinished line was answered")
    except Exception as error:
        return s.failed(error)
    return 0


if __name__ == "__main__":
    sys.exit(main())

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


def interrupt(program):
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(program, [program])
    transcript = bytearray()

    def wait_for(text):
        while text not in transcript:
            ready, _, _ = select.select([fd], [], [], LIMIT)
            if not ready:
                raise RuntimeError("no %r" % text)
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                raise RuntimeError("ended before %r" % text)
            transcript.extend(chunk)

    def consume(text):
        """Waits for text and forgets the transcript up to its end."""
        wait_for(text)
        del transcript[:transcript.index(text) + len(text)]

    try:
        wait_for(b"Q: ")
        os.write(fd, SLOW)
        # The key is pressed once the question is being evaluated.
        wait_until(lambda: catches_sigint(pid), "evaluating")
        os.write(fd, b"\x03")
        consume(b"E: Inspector interrupted.\r\n")
        # Back at the prompt, and answering.
        consume(b"Q: ")
        os.write(fd, b"1+1\n")
        consume(b"A: 2\r\n")
        consume(b"Q: ")
        wait_until(lambda: not catches_sigint(pid), "back at the prompt")
        # At the prompt the key ends the program.
        os.write(fd, b"\x03")
        _, status = os.waitpid(pid, 0)
        if not os.WIFSIGNALED(status) or os.WTERMSIG(status) != signal.SIGINT:
            raise RuntimeError("status %r after Ctrl+C at the prompt" % status)
    except Exception as error:  # the transcript explains any failure
        try:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        except OSError:
            pass
        sys.stdout.write("FAILED: %s\n%s\n" % (error, transcript.decode("utf-8", "replace")))
        return 1
    return 0


def main():
    program = sys.argv[1]
    if len(sys.argv) > 2 and sys.argv[2] == "interrupt":
        return interrupt(program)
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(program, [program])
    transcript = bytearray()

    def wait_for(text):
        while text not in transcript:
            ready, _, _ = select.select([fd], [], [], LIMIT)
            if not ready:
                raise RuntimeError("no %r" % text)
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                raise RuntimeError("ended before %r" % text)
            transcript.extend(chunk)

    try:
        # The prompt is shown before anything is typed.
        wait_for(b"Q: ")
        os.write(fd, b"1+1\n")
        wait_for(b"A: 2\r\n")
        os.write(fd, b'"a" & "b"\n')
        wait_for(b"A: ab\r\n")
        # A last line ended by the end-of-file key, without a line feed, is still a
        # question; the key pressed again ends the input.
        os.write(fd, b"2 * 3\x04\x04")
        wait_for(b"A: 6\r\n")
        _, status = os.waitpid(pid, 0)
        try:
            while True:
                chunk = os.read(fd, 4096)
                if not chunk:
                    break
                transcript.extend(chunk)
        except OSError:
            pass
        if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
            raise RuntimeError("exit status %r" % status)
    except Exception as error:  # the transcript explains any failure
        sys.stdout.write("FAILED: %s\n%s\n" % (error, transcript.decode("utf-8", "replace")))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

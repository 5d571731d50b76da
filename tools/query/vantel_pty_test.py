#!/usr/bin/env python3
"""Types questions into vantel on a pseudo-terminal, as a person at a terminal does.

Usage: vantel_pty_test.py <vantel>. Exit status 0 when every answer came, else 1 with the
transcript. Each wait ends when the awaited text arrives; the limit only stops a hung run.
"""
import os
import pty
import select
import sys

LIMIT = 60.0


def main():
    program = sys.argv[1]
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

#!/usr/bin/env python3
"""The registered vocabulary (vocabulary.txt) against the expected vocabulary of the shared
checker that sits beside the clone (../shared/tools/vocab_check.py): every expected row must
be registered.

    vocab_check_test.py SOURCE-ROOT

Without the shared folder the check is skipped (exit 77, naming what is missing), and fails
under CI=true, where the clone always has it beside it.
"""

import os
import subprocess
import sys

SKIPPED = 77


def main():
    source = os.path.abspath(sys.argv[1])
    checker = os.path.join(os.path.dirname(source), "shared", "tools", "vocab_check.py")
    if not os.path.isfile(checker):
        message = "%s is missing" % checker
        if os.environ.get("CI") == "true":
            print("FAILED: " + message)
            return 1
        print("skipped: %s; this check runs in CI, where the shared checker lies beside the "
              "clone, and nowhere else" % message)
        return SKIPPED
    run = subprocess.run(
        [sys.executable, checker, "--quiet", "--min", "100",
         "--vocab", os.path.join(source, "testing", "vocabulary", "vocabulary.txt")],
        cwd=source, capture_output=True, text=True, timeout=120)
    sys.stdout.write(run.stdout)
    sys.stderr.write(run.stderr)
    if run.returncode != 0:
        # The rows that are not registered as expected, for the log.
        detail = subprocess.run(
            [sys.executable, checker,
             "--vocab", os.path.join(source, "testing", "vocabulary", "vocabulary.txt")],
            cwd=source, capture_output=True, text=True, timeout=120)
        sys.stdout.write("".join(line + "\n" for line in detail.stdout.splitlines()
                                 if line.startswith("   ")))
    return run.returncode


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Tests read what they capture through a pipe: death tests through ORV_EXPECT_DEATH and
ORV_EXPECT_EXIT (testing/foundation/death_tests.h), a standard stream through CapturedStream
(testing/foundation/captured_stream.h). GoogleTest's own death tests and stream capture make
a file in /tmp whatever TMPDIR says, which a test may not write. Checks the sources below the
root given, and that the check finds each kind of use.

    captures_through_pipes_test.py SOURCE_ROOT
"""
import os
import re
import sys
import tempfile
import unittest

ROOT = None
# GoogleTest's death test macros (not the ORV_ ones) and its stream capture.
USE = re.compile(r"(?<![A-Za-z0-9_])(?:(?:EXPECT|ASSERT)_(?:DEBUG_)?(?:DEATH|EXIT)(?:_IF_SUPPORTED)?"
                 r"|internal::Capture(?:Stderr|Stdout))\s*\(")
SKIPPED = {"build", ".git"}


def uses(root):
    """(path, line number) of each use of GoogleTest's capture files below root."""
    found = []
    for folder, folders, files in os.walk(root):
        folders[:] = sorted(f for f in folders if f not in SKIPPED and not f.startswith("."))
        for name in sorted(files):
            if not name.endswith((".cpp", ".h", ".cc")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    code = line.split("//", 1)[0]
                    if USE.search(code):
                        found.append((os.path.relpath(path, root), number))
    return found


class CapturesThroughPipes(unittest.TestCase):
    def test_no_source_uses_the_capture_file(self):
        self.assertEqual(uses(ROOT), [],
                         "use ORV_EXPECT_DEATH, ORV_EXPECT_EXIT or CapturedStream")

    def test_a_use_is_found(self):
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "a_test.cpp"), "w") as f:
                f.write("  ORV_EXPECT_DEATH(f(), \"x\");\n"
                        "  // EXPECT_DEATH(f(), \"x\");\n"
                        "  EXPECT_DEATH(f(), \"x\");\n"
                        "  ASSERT_EXIT (f(), ::testing::ExitedWithCode(1), \"\");\n"
                        "  CapturedStream err(STDERR_FILENO);\n"
                        "  testing::internal::CaptureStderr();\n")
            self.assertEqual(uses(folder),
                             [("a_test.cpp", 3), ("a_test.cpp", 4), ("a_test.cpp", 6)])


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    ROOT = sys.argv[1]
    unittest.main(argv=[sys.argv[0]], verbosity=2)

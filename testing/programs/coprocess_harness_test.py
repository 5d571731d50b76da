#!/usr/bin/env python3
"""The co-process harness's own report of a failed check: a status or a truth that differs is
shown whole (a slice of it would raise and hide it), a long answer cut at 300 bytes."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from coprocess_harness import mismatch  # noqa: E402


class Mismatch(unittest.TestCase):
    def test_each_kind_of_value_is_shown(self):
        cases = [
            ("status", 255, 0, "status:\n  got    255\n  wanted 0"),
            ("message", False, True, "message:\n  got    False\n  wanted True"),
            ("chunks", [65536, 1], [65536], "chunks:\n  got    [65536, 1]\n  wanted [65536]"),
            ("text", "vantel: x", "", "text:\n  got    'vantel: x'\n  wanted ''"),
            ("answer", b"A" * 1000, b"\r\n",
             "answer:\n  got    %r\n  wanted b'\\r\\n'" % (b"A" * 300)),
        ]
        for label, got, wanted, said in cases:
            with self.subTest(label=label):
                self.assertEqual(mismatch(label, got, wanted), said)


if __name__ == "__main__":
    unittest.main()

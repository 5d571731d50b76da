#!/usr/bin/env python3
"""test-outcome, the end of the first half of `make test`: silent and 0 when the tests passed
and the fuzz targets built; otherwise 1, with a last line that says the fuzz run is skipped
and why: how many tests CTest lists as failed, a run that failed as a whole, the fuzz build."""
import os
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test-outcome")


class TestOutcome(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="orv-test-outcome-")
        self.list = os.path.join(self.folder.name, "LastTestsFailed.log")

    def tearDown(self):
        self.folder.cleanup()

    def outcome(self, tests, built, failed=None):
        if failed is not None:
            with open(self.list, "w") as f:
                f.write("".join("%d:%s\n" % (i + 1, name) for i, name in enumerate(failed)))
        elif os.path.exists(self.list):
            os.unlink(self.list)
        run = subprocess.run(["sh", SCRIPT, str(tests), str(built), self.list],
                             capture_output=True, text=True, timeout=60, check=False)
        return run.returncode, run.stdout, run.stderr

    def test_a_passing_run_goes_on_to_the_fuzz_run_without_a_word(self):
        self.assertEqual(self.outcome(0, 0), (0, "", ""))
        # A list left from an earlier run does not count.
        self.assertEqual(self.outcome(0, 0, ["old.Test"]), (0, "", ""))

    def test_the_last_line_says_why_the_fuzz_run_is_skipped(self):
        cases = [
            ("tests failed", 8, 0, ["a.One", "b.Two", "c.Three"],
             "fuzz run skipped: 3 tests failed"),
            ("one test failed", 8, 0, ["a.One"], "fuzz run skipped: 1 test failed"),
            ("the run failed as a whole", 1, 0, None, "fuzz run skipped: the tests failed"),
            ("an empty list", 1, 0, [], "fuzz run skipped: the tests failed"),
            ("the fuzz targets did not build", 0, 2, None,
             "fuzz run skipped: the fuzz targets did not build"),
            ("both", 8, 2, ["a.One", "b.Two"],
             "fuzz run skipped: 2 tests failed and the fuzz targets did not build"),
        ]
        for title, tests, built, failed, line in cases:
            with self.subTest(title):
                status, out, err = self.outcome(tests, built, failed)
                self.assertEqual(status, 1)
                self.assertEqual(out, "")
                self.assertEqual(err.splitlines()[-1], line)


if __name__ == "__main__":
    unittest.main(verbosity=2)

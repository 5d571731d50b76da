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

    def outcome(self, tests, built, failed=None, log=None):
        if failed is not None:
            with open(self.list, "w") as f:
                f.write("".join("%d:%s\n" % (i + 1, name) for i, name in enumerate(failed)))
        elif os.path.exists(self.list):
            os.unlink(self.list)
        args = ["sh", SCRIPT, str(tests), str(built), self.list]
        if log is not None:
            args.append(os.path.join(self.folder.name, "LastTest.log"))
            with open(args[-1], "w") as f:
                f.write(log)
        run = subprocess.run(args,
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

    def test_why_each_failed_test_failed_stands_just_above_the_last_line(self):
        def entry(number, name, output):
            return ("%d/9 Testing: %s\n%d/9 Test: %s\nCommand: \"python3\" \"t.py\"\n"
                    "Output:\n----------------------------------------------------------\n"
                    "%s<end of output>\nTest time =   1.00 sec\n" % (number, name, number, name,
                                                                    output))
        log = (entry(1, "a.Passed", "AssertionError: in a test that passed\n") +
               entry(2, "b.World", "round 1 ok\nAssertionError: first\nmore\n"
                     "AssertionError: second\nAssertionError: round 2's report never "
                     "happened\nFAILED (failures=1)\n" + "x" * 400 + "Error\n") +
               entry(3, "c.Unit", "[  FAILED  ] C.Case\n"))
        status, out, err = self.outcome(8, 0, ["b.World", "c.Unit"], log)
        self.assertEqual(status, 1)
        self.assertEqual(err.splitlines(), [
            "b.World: AssertionError: round 2's report never happened",
            "b.World: FAILED (failures=1)",
            "b.World: " + "x" * 240,
            "c.Unit: [  FAILED  ] C.Case",
            "fuzz run skipped: 2 tests failed"])
        # No log, or a test the log does not hold: the last line alone.
        self.assertEqual(self.outcome(8, 0, ["d.Gone"], log)[2].splitlines(),
                         ["fuzz run skipped: 1 test failed"])


if __name__ == "__main__":
    unittest.main(verbosity=2)

#!/usr/bin/env python3
"""list-test-entries over stand-in test programs (shell scripts that answer as a GoogleTest
program does), its entries read back and run by CTest itself: their names, filters and
properties, the cutting of a large suite, one entry a test, the refusal of a program that
cannot list itself, and which entries CTest counts as skipped."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "list-test-entries")
CTEST = os.environ.get("CTEST") or shutil.which("ctest")

LISTING = """Running main() from ./googletest/src/gtest_main.cc
Plain.
  First
  Second
  DISABLED_Third
Forms/Param.
  Case/0  # GetParam() = 4
  Case/1  # GetParam() = "a.b"
Typed/0.  # TypeParam = int
  Holds
DISABLED_Off.
  Never
"""


def stand_in(folder, listing, exit_code=0, runs=""):
    """A program that lists `listing` and exits `exit_code`; run with a filter, it runs the
    shell code `runs` ($1 is the --gtest_filter argument)."""
    path = os.path.join(folder, "stand_in_test")
    listing_file = os.path.join(folder, "listing.txt")
    with open(listing_file, "w", encoding="utf-8") as out:
        out.write(listing)
    with open(path, "w", encoding="utf-8") as out:
        out.write("#!/bin/sh\n"
                  f'if [ "$1" = --gtest_list_tests ]; then cat "{listing_file}"; '
                  f"exit {exit_code}; fi\n{runs}\n")
    os.chmod(path, 0o755)
    return path


def list_entries(folder, program, *options):
    output = os.path.join(folder, "entries.cmake")
    result = subprocess.run(
        [sys.executable, LIST, "--program", program, "--name", "prog", "--output", output,
         "--working-directory", folder, "--timeout", "120", *options],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)
    return result, output


def ctest_entries(folder, output):
    """The entries as CTest reads them: name -> (command, {property: value})."""
    with open(os.path.join(folder, "CTestTestfile.cmake"), "w", encoding="utf-8") as out:
        out.write(f'include("{output}")\n')
    shown = subprocess.run([CTEST, "--show-only=json-v1"], cwd=folder, stdout=subprocess.PIPE,
                           text=True, check=True)
    entries = {}
    for test in json.loads(shown.stdout)["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        entries[test["name"]] = (test["command"][1:], properties)
    return entries


@unittest.skipUnless(CTEST, "needs ctest")
class ListTestEntriesTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def test_one_entry_a_suite_with_the_properties(self):
        program = stand_in(self.folder, LISTING)
        result, output = list_entries(self.folder, program, "--labels", "threads,processes",
                                      "--fixture", "masthead_fixtures", "--environment",
                                      "A=1", "--environment", "B=two words", "--cost", "2")
        self.assertEqual(result.returncode, 0, result.stdout)
        entries = ctest_entries(self.folder, output)
        # Disabled tests are not run, nor listed; a suite of only disabled tests has no entry.
        self.assertEqual(sorted(entries), ["prog.Forms/Param", "prog.Plain", "prog.Typed/0"])
        self.assertEqual(entries["prog.Plain"][0], ["--gtest_filter=Plain.*"])
        self.assertEqual(entries["prog.Forms/Param"][0], ["--gtest_filter=Forms/Param.*"])
        self.assertEqual(entries["prog.Typed/0"][0], ["--gtest_filter=Typed/0.*"])
        command, properties = entries["prog.Plain"]
        self.assertEqual(sorted(properties["LABELS"]), ["processes", "threads"])
        self.assertEqual(properties["FIXTURES_REQUIRED"], ["masthead_fixtures"])
        # The fixture is named there too, for a test that reads its files to check.
        self.assertEqual(properties["ENVIRONMENT"],
                         ["A=1", "B=two words", "ORV_TEST_FIXTURE=masthead_fixtures"])
        self.assertEqual(properties["COST"], 2)
        self.assertEqual(properties["WORKING_DIRECTORY"], self.folder)
        # One test's time-out, and a share for the other: the larger of twice COST and a
        # tenth of the time-out.
        self.assertEqual(properties["TIMEOUT"], 132)
        self.assertEqual(entries["prog.Typed/0"][1]["TIMEOUT"], 120)

    def test_a_large_suite_is_cut_into_runs_that_name_each_test_once(self):
        cases = [
            # (tests in the suite, options, lengths of the runs)
            (40, [], [40]),
            (41, [], [20, 21]),
            (100, [], [33, 34, 33]),
            (9, ["--cost", "15"], [3, 3, 3]),
            (3, ["--cost", "100"], [1, 1, 1]),
        ]
        for count, options, lengths in cases:
            with self.subTest(count=count, options=options):
                names = [f"T{i}" for i in range(count)]
                program = stand_in(self.folder, "Big.\n" + "".join(f"  {n}\n" for n in names))
                result, output = list_entries(self.folder, program, *options)
                self.assertEqual(result.returncode, 0, result.stdout)
                entries = ctest_entries(self.folder, output)
                if len(lengths) == 1:
                    self.assertEqual(list(entries), ["prog.Big"])
                    # No fixture: the environment says so.
                    self.assertEqual(entries["prog.Big"][1]["ENVIRONMENT"], ["ORV_TEST_FIXTURE="])
                    continue
                self.assertEqual(sorted(entries),
                                 sorted(f"prog.Big.{k}" for k in range(1, len(lengths) + 1)))
                seen = []
                for k in range(1, len(lengths) + 1):
                    command, properties = entries[f"prog.Big.{k}"]
                    run = command[0].removeprefix("--gtest_filter=").split(":")
                    self.assertEqual(len(run), lengths[k - 1])
                    seen += run
                self.assertEqual(seen, [f"Big.{n}" for n in names])

    def test_a_program_that_cannot_list_its_tests_fails(self):
        for listing, exit_code in [(LISTING, 1), ("  Orphan\n", 0), ("NoDot\n  Test\n", 0)]:
            with self.subTest(listing=listing, exit_code=exit_code):
                program = stand_in(self.folder, listing, exit_code)
                result, output = list_entries(self.folder, program)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("list-test-entries", result.stdout)
                self.assertFalse(os.path.exists(output))

    def test_an_entry_is_skipped_only_when_every_test_in_it_was(self):
        summaries = {
            "AllSkipped": (0, "[  PASSED  ] 0 tests.\n[  SKIPPED ] 2 tests, listed below:\n"
                              "[  SKIPPED ] AllSkipped.A\n[  SKIPPED ] AllSkipped.B\n"),
            "SomePassed": (0, "[  PASSED  ] 1 test.\n[  SKIPPED ] 1 test, listed below:\n"
                              "[  SKIPPED ] SomePassed.A\n"),
            "SkippedAndFailed": (1, "[  PASSED  ] 0 tests.\n[  SKIPPED ] 1 test, listed below:\n"
                                    "[  SKIPPED ] SkippedAndFailed.A\n"
                                    "[  FAILED  ] 1 test, listed below:\n"
                                    "[  FAILED  ] SkippedAndFailed.B\n\n 1 FAILED TEST\n"),
            "SkippedThenLeaked": (1, "[  PASSED  ] 0 tests.\n[  SKIPPED ] 1 test, listed below:\n"
                                     "[  SKIPPED ] SkippedThenLeaked.A\n"
                                     "==1==ERROR: LeakSanitizer: detected memory leaks\n"),
        }
        runs = ""
        for suite, (code, text) in summaries.items():
            with open(os.path.join(self.folder, suite), "w", encoding="utf-8") as out:
                out.write(text)
            runs += (f'[ "$1" = --gtest_filter={suite}.* ] && '
                     f'{{ cat "{self.folder}/{suite}"; exit {code}; }}\n')
        listing = "".join(f"{suite}.\n  A\n  B\n" for suite in summaries)
        program = stand_in(self.folder, listing, runs=runs + "exit 2")
        result, output = list_entries(self.folder, program)
        self.assertEqual(result.returncode, 0, result.stdout)
        ctest_entries(self.folder, output)
        run = subprocess.run([CTEST, "--no-tests=error"], cwd=self.folder,
                             stdout=subprocess.PIPE, text=True, check=False)
        outcome = {}
        for line in run.stdout.splitlines():
            found = re.search(r" prog\.(\w+) \.+\s*\**(\w+)", line)
            if found:
                outcome[found.group(1)] = found.group(2)
        self.assertEqual(outcome, {"AllSkipped": "Skipped", "SomePassed": "Passed",
                                   "SkippedAndFailed": "Failed", "SkippedThenLeaked": "Failed"},
                         run.stdout)


if __name__ == "__main__":
    unittest.main()

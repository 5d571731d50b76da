#!/usr/bin/env python3
"""Reports of the running ORVClient as the test relay receives them.

The report step runs at its minimum interval: over hundreds of evaluation passes that find
nothing new the agent enters its reporting logic and builds a report at most once per
interval (the diagnostic log counts both), and a change made meanwhile is still reported.

A full report waits for a pass over all the content, and goes when it ends: over a site of
many message files, whose every pass outlasts many loop steps, the first full report is
posted once the first pass ends, not never.

Report numbers never repeat: while the settings file cannot be written (made immutable, so
that its rewrite by rename fails with EPERM) three reports carrying changes are posted with
three new numbers, and once the file can be written again it holds the number after the last
report.

    report_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

The immutable file needs root and a file system with the immutable flag: skipped, naming
what is missing, without them (failed under CI=true). Python standard library.
"""

import errno
import fcntl
import os
import re
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.join(sys.argv[4], "actions/engine"))
from action_world_test import (ActionsOfTheAgent, ActionWorld, item, out, PROGRAM,  # noqa: E402
                               DEPLOYMENT_BASE, SOURCE, toggle)
from world_case import require  # noqa: E402

GLOBAL_OPTIONS = "Software\\Velkor\\RazovazevuDedoro\\GlobalOptions"
# linux/fs.h: the flags of a file, an int passed in the room of a long.
FS_IOC_GETFLAGS = 0x80086601
FS_IOC_SETFLAGS = 0x40086602
FS_IMMUTABLE_FL = 0x10
ITEM = 901


def set_immutable(path, on):
    """Sets or clears the immutable flag of the file at PATH; the OSError when it cannot."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    try:
        room = bytearray(8)
        fcntl.ioctl(fd, FS_IOC_GETFLAGS, room)
        flags = struct.unpack_from("i", room)[0]
        flags = flags | FS_IMMUTABLE_FL if on else flags & ~FS_IMMUTABLE_FL
        struct.pack_into("i", room, 0, flags)
        fcntl.ioctl(fd, FS_IOC_SETFLAGS, room)
        # The agent may have put a new file in its place meanwhile: that one counts.
        return os.fstat(fd).st_ino == os.stat(path).st_ino
    finally:
        os.close(fd)


def report_numbers(world):
    """The ReportSequenceRangeEnd of every report the relay received, oldest first."""
    return [int(n) for r in world.reports()
            for n in re.findall(r"ReportSequenceRangeEnd: (\d+)", r)]


class ReportsOfTheAgent(ActionsOfTheAgent):
    """Item ITEM is relevant while the file "flip" exists: making or removing it is a change
    the next report carries. The diagnostic log is on at the detail the class gives."""

    detail = "10"

    @staticmethod
    def actions(world):
        return {"flip.zqf": item(ITEM, 'exists file "%s"' % out(world, "flip"))}

    def setUp(self):
        self.world.settings.update({"_ORVClient_EMsg_Detail": self.detail,
                                    "_ORVClient_EMsg_File": self.diagnostic_log()})
        ActionsOfTheAgent.setUp(self)

    def tearDown(self):
        for name in ("_ORVClient_EMsg_Detail", "_ORVClient_EMsg_File"):
            self.world.settings.pop(name, None)
        ActionsOfTheAgent.tearDown(self)

    def diagnostic_log(self):
        return self.world.diagnostic_log()

    def diagnostic_count(self, text):
        return self.world.diagnostic_count(text)

    def first_report(self):
        self.start()
        self.wait_for(lambda: self.world.count("Full Report posted successfully"),
                      "the first report")

    def flip(self):
        """Makes the change and waits for the report that carries it; that report's text."""
        line = toggle(out(self.world, "flip"), ITEM)
        before = len(self.world.reports())
        found = []

        def carried():
            found[:] = [r for r in self.world.reports()[before:] if line in r]
            return bool(found)
        self.wait_for(carried, "a report carrying %r" % line.strip())
        return found[0]


class ReportStepAtItsInterval(ReportsOfTheAgent):
    folder_prefix = "orvclient-report-interval-"
    INTERVAL = 5
    # Each pass writes its end at this detail, and the reporting logic its entry.
    detail = "2000"
    PASSES = 200
    world_settings = dict(ActionsOfTheAgent.world_settings,
                          _ORVClient_Report_MinimumInterval=str(INTERVAL))

    def test_the_report_step_runs_once_per_interval_and_still_carries_each_change(self):
        self.first_report()
        entered = self.diagnostic_count("Entering Reporting Logic.")
        built = self.diagnostic_count("Not sending report because nothing changed on client.")
        passes = self.diagnostic_count("Evaluation complete for site:")
        start = time.monotonic()
        self.wait_for(lambda: self.diagnostic_count("Evaluation complete for site:") >=
                      passes + self.PASSES, "%d evaluation passes" % self.PASSES)
        # Counted after the span, so that the bound holds for all that was written in it.
        attempts = (time.monotonic() - start) / self.INTERVAL + 2
        entered = self.diagnostic_count("Entering Reporting Logic.") - entered
        built = self.diagnostic_count(
            "Not sending report because nothing changed on client.") - built
        self.assertLessEqual(entered, attempts)
        self.assertLessEqual(built, attempts)
        # A change found between two attempts goes with the next one.
        report = self.flip()
        self.assertIn("+%d\r\n" % ITEM, report)
        self.stop()


class FullReportOverASiteOfManyFiles(ReportsOfTheAgent):
    """Fifty more items, each in a message file of its own, at the default report interval;
    half a core, so that the agent's passes take seconds rather than minutes."""
    folder_prefix = "orvclient-report-many-files-"
    FILES = 50
    detail = "1000"
    world_settings = {"_ORVClient_Resource_WorkIdle": "100",
                      "_ORVClient_Resource_SleepIdle": "100"}

    @classmethod
    def make_world(cls, folder):
        return ActionWorld(cls.actions, PROGRAM, DEPLOYMENT_BASE, SOURCE, folder, cls.FILES, 1)

    def test_the_full_report_goes_when_the_first_pass_ends(self):
        self.first_report()
        report = next(r for r in self.world.reports() if "+10000\r\n" in r)
        self.assertIn("+%d\r\n" % (10000 + self.FILES - 2), report)
        self.assertNotIn("+10001\r\n", report)
        self.stop()


class ReportNumbersWhileTheSettingsFileCannotBeWritten(ReportsOfTheAgent):
    folder_prefix = "orvclient-report-numbers-"
    REPORTS = 3

    @classmethod
    def setUpClass(cls):
        require(os.geteuid() == 0, "root, to make the settings file immutable")
        super().setUpClass()

    def settings_file(self):
        return os.path.join(self.world.storage, "orvclient.config")

    def stored_sequence_number(self):
        inside = False
        with open(self.settings_file()) as f:
            for line in f:
                line = line.strip()
                if line.startswith("["):
                    inside = line == "[%s]" % GLOBAL_OPTIONS
                elif inside and line.partition("=")[0].strip() == "ReportSequenceNumber":
                    return int(line.partition("=")[2])
        return None

    def make_immutable(self):
        self.addCleanup(lambda: os.path.exists(self.settings_file()) and
                        set_immutable(self.settings_file(), False))
        try:
            while not set_immutable(self.settings_file(), True):
                pass
        except OSError as e:
            if e.errno not in (errno.EPERM, errno.ENOTTY, errno.EOPNOTSUPP, errno.EINVAL):
                raise
            require(False, "an immutable settings file here: " + os.strerror(e.errno))

    def test_report_numbers_never_repeat_and_the_file_gets_the_last(self):
        self.first_report()
        # Every report so far told the file its number.
        self.wait_for(lambda: self.stored_sequence_number() == max(report_numbers(self.world)) + 1,
                      "the stored number after the first report")
        self.make_immutable()
        stored = self.stored_sequence_number()
        for _ in range(self.REPORTS):
            self.flip()
        # Each number is stored after the relay took its report.
        self.wait_for(lambda: self.diagnostic_count("ReportSequenceNumber set failed.") >=
                      self.REPORTS, "the failed writes of the numbers")
        self.assertEqual(self.stored_sequence_number(), stored, "the file could be written")
        numbers = report_numbers(self.world)
        self.assertEqual(numbers, sorted(set(numbers)), "a number repeated")
        self.assertGreaterEqual(len(numbers), 1 + self.REPORTS)

        # Writable again: the agent's next rewrite writes the number it kept.
        set_immutable(self.settings_file(), False)
        self.wait_for(lambda: self.stored_sequence_number() == max(report_numbers(self.world)) + 1,
                      "the number after the last report in the settings file")
        self.stop()
        numbers = report_numbers(self.world)
        self.assertEqual(numbers, sorted(set(numbers)), "a number repeated")
        self.assertEqual(self.stored_sequence_number(), max(numbers) + 1)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)

#!/usr/bin/env python3
"""ORVClient over a site of one-item files, a new version that flips every item, the save
after its gather refused by a full data folder (a small tmpfs of the test's own), then the
agent stopped and started again with the folder freed.

Half the items are relevant at first; the files of the others are side-lined and saved so.
Another process holds the site database's write lock while the agent gathers the version
that flips every item, so that the agent holds the new files and waits to save them; the
data folder is filled to the last byte (or not) and the lock let go. The agent is killed
(SIGKILL) or stopped (SIGTERM), the folder freed, and the agent started again. Every full
report after the restart lists exactly the items relevant in the new version:

    stop      the save after the gather   side-lined files read afresh at the load
    SIGKILL   refused                     every one whose item became relevant
    SIGTERM   refused                     every one whose item became relevant
    SIGKILL   intact                      none
    SIGTERM   intact                      none

    refused_save_restart_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT
                                       [unittest arguments]

Mounting needs root and `mount`/`umount`: skipped, naming what is missing, without them
(failed under CI=true). Python standard library.
"""

import os
import re
import signal
import sqlite3
import sys
import time
import unittest

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
sys.path.insert(0, os.path.join(SOURCE, "testing/relay"))
from full_disk_world_test import OnATmpfs, fill  # noqa: E402
from orvclient_world import SITE_URL, World  # noqa: E402
from world_case import free_udp_port  # noqa: E402
import relay_notify  # noqa: E402

# One-item files, more than the notation cache holds (166).
ITEMS = 300
FIRST_ID = 10000
FAILED_SAVE = "Failed saving site after gather, setup for full report."
READ_AFRESH = "Site::Load side-lined file changed "
# Full reports forced after the restart, beside the one the restart may post by itself.
REFRESHES = 2


def relevant_ids(report):
    """The ids a report lists as relevant: "+ID" (become relevant) and "=ID" (still
    relevant, in a full report)."""
    return set(int(n) for n in re.findall(r"^[+=](\d+)\r?$", report, re.M))


def full(report):
    return re.search(r"^ReportSequenceRangeStart: 0\r?$", report, re.M) is not None


def relevant_in_round(round_number):
    """The bulk items relevant in the site's version of ROUND_NUMBER (write_bulk_content)."""
    return set(FIRST_ID + n for n in range(ITEMS) if (n + round_number) % 2 == 0)


class RestartAfterAGather(OnATmpfs):
    """The scenario above, with the stop's signal (STOP) and the save refused or intact
    (REFUSED) a class's own."""

    STOP = signal.SIGKILL
    REFUSED = True
    world_settings = dict(OnATmpfs.world_settings, _ORVClient_EMsg_Detail="2000")

    @classmethod
    def make_world(cls, folder):
        return World(PROGRAM, DEPLOYMENT_BASE, SOURCE, folder, ITEMS, 1)

    def setUp(self):
        super().setUp()
        # The diagnostic log beside the world, not in the data folder that fills.
        self.world.settings["_ORVClient_EMsg_File"] = self.diagnostic_log()
        self.lock = None
        self.filler = None

    def tearDown(self):
        if self.lock is not None:
            self.lock.close()
        if self.filler is not None and os.path.exists(self.filler):
            os.unlink(self.filler)
        super().tearDown()

    def diagnostic_log(self):
        return os.path.join(self.world.folder, "diagnostic.log")

    def diagnostic_count(self, text):
        return self.world.diagnostic_count(text, self.diagnostic_log())

    def database(self):
        return os.path.join(self.world.storage, "__ORVData", "SiteData.db")

    def stored(self, connection=None):
        """The site's stored version and its file rows ({name: (size, bits)}), read through
        CONNECTION or one of its own."""
        db = connection or sqlite3.connect("file:%s?mode=ro" % self.database(), uri=True,
                                           timeout=60)
        try:
            name, version = db.execute("SELECT SiteName, CurrentVersion FROM SITEDATA_INFO "
                                       "WHERE SiteURL = ?", (SITE_URL,)).fetchone()
            rows = db.execute("SELECT File_Name, File_Size, File_Bits FROM MESSAGEFILE_INFO "
                              "WHERE Site_Name = ?", (name,)).fetchall()
        finally:
            if connection is None:
                db.close()
        return version, {os.path.basename(n): (size, bits) for n, size, bits in rows}

    def wait_stored(self, holds, what):
        def check():
            try:
                return holds(*self.stored())
            except (sqlite3.Error, TypeError):
                return False
        self.wait_for(check, what)

    def full_reports_since(self, posts):
        return [r for r in self.world.reports()[posts:] if full(r)]

    def refresh(self, posts):
        """Forces a refresh and waits for the full report after it."""
        w = self.world
        fulls = len(self.full_reports_since(posts))
        self.assertTrue(w.force_refresh(self.port), "no ForceRefresh reached the agent")
        self.wait_for(lambda: len(self.full_reports_since(posts)) > fulls,
                      "the full report after a refresh")

    def every_full_report_lists_the_new_version(self):
        w = self.world
        self.port = free_udp_port()
        w.start_relay({"listen_port": self.port})
        w.make_root()
        self.mount_storage("32m")
        self.agent = w.start_agent()
        self.wait_for(lambda: w.count("Full Report posted successfully") >= 1,
                      "the first full report")
        self.wait_for(lambda: w.count("SetupListener success: port %d" % self.port),
                      "the listener")
        first = relevant_in_round(0)
        names = {"item-%06d.zqf" % n: FIRST_ID + n for n in range(ITEMS)}
        self.wait_for(lambda: w.count("FinishDataLoop side line file item-") >=
                      ITEMS - len(first), "the side-lining of the files relevant nowhere")

        # The save before the gather of the version that flips every item keeps the
        # side-lined files so; the relay holds back the gather's file list meanwhile, and
        # then another process holds the database's write lock, so that the agent holds the
        # new files and waits to save them.
        w.update_plan({"faults": [{"match": "site-directory", "kind": "stall", "seconds": 5}]})
        version = w.change_bulk_content(1)
        w.notify(self.port, relay_notify.short(8001, relay_notify.GATHER_ACTION, version))
        self.wait_for(lambda: any(r.get("fault") for r in w.requests()),
                      "the held file list")
        self.lock = sqlite3.connect(self.database(), timeout=60, isolation_level=None)
        self.lock.execute("BEGIN EXCLUSIVE")
        before, files = self.stored(self.lock)
        self.assertEqual({name for name, (_, bits) in files.items() if bits & 2 and name in names},
                         {name for name, i in names.items() if i not in first})
        self.assertTrue(w.gather_version(version, agent=self.agent), "the gather")
        if self.REFUSED:
            self.filler = os.path.join(w.storage, "filler")
            fill(self.filler)
        self.lock.close()
        self.lock = None
        if self.REFUSED:
            self.wait_for(lambda: self.diagnostic_count(FAILED_SAVE) >= 1, "the refused save")
            self.assertEqual(self.stored()[0], before)
        else:
            self.wait_stored(lambda stored, files: stored == version, "the save of the gather")
            self.assertEqual(self.diagnostic_count(FAILED_SAVE), 0)

        self.agent.send_signal(self.STOP)
        self.agent.wait(120)
        self.agent = None
        if self.filler is not None:
            os.unlink(self.filler)
            self.filler = None

        posts = len(w.reports())
        entries = len(w.log_entries())
        self.agent = w.start_agent()
        self.wait_for(lambda: w.count("SetupListener success: port %d" % self.port) >= 2,
                      "the listener after the restart")
        for _ in range(REFRESHES):
            self.refresh(posts)
        self.assertEqual(w.stop_agent(self.agent), 0)
        self.agent = None

        expected = relevant_in_round(1)
        bulk = set(names.values())
        reports = self.full_reports_since(posts)
        self.assertGreaterEqual(len(reports), REFRESHES)
        for n, report in enumerate(reports):
            found = relevant_ids(report) & bulk
            self.assertEqual(found, expected, "full report %d of %d after the restart: "
                             "%d missing (%s ...), %d not relevant (%s ...)" % (
                                 n + 1, len(reports), len(expected - found),
                                 sorted(expected - found)[:5], len(found - expected),
                                 sorted(found - expected)[:5]))
        read_afresh = sum(1 for e in w.log_entries()[entries:] if READ_AFRESH in e)
        # Only the side-lined files whose stored rows are of the text before.
        self.assertEqual(read_afresh, len(expected) if self.REFUSED else 0)


class KilledAfterARefusedSave(RestartAfterAGather):
    folder_prefix = "orvclient-refused-save-kill-"
    STOP, REFUSED = signal.SIGKILL, True

    def test_every_full_report_lists_the_new_version(self):
        self.every_full_report_lists_the_new_version()


class StoppedAfterARefusedSave(RestartAfterAGather):
    folder_prefix = "orvclient-refused-save-term-"
    STOP, REFUSED = signal.SIGTERM, True

    def test_every_full_report_lists_the_new_version(self):
        self.every_full_report_lists_the_new_version()


class KilledAfterAnIntactSave(RestartAfterAGather):
    folder_prefix = "orvclient-intact-save-kill-"
    STOP, REFUSED = signal.SIGKILL, False

    def test_every_full_report_lists_the_new_version(self):
        self.every_full_report_lists_the_new_version()


class StoppedAfterAnIntactSave(RestartAfterAGather):
    folder_prefix = "orvclient-intact-save-term-"
    STOP, REFUSED = signal.SIGTERM, False

    def test_every_full_report_lists_the_new_version(self):
        self.every_full_report_lists_the_new_version()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)

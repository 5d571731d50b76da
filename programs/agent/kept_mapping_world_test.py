#!/usr/bin/env python3
"""Reports of the running ORVClient while a custom site's file is written through a shared
mapping that another process keeps open.

The mapping of the whole file is made, and its descriptor closed, before the agent's look at
every file; the write through it (which turns the item's relevance clause false) follows, and
the mapping stays open to the end: no watch sees that write, but the file's modification time
changes. The agent's evaluation pass and its reports go on all the same: the changes made
after the write are reported one after another, and a report states the written item as no
longer relevant within the bound the agent keeps for every file (shortened to BOUND seconds
here) and a report interval, with room for a loaded machine. Fillers make each pass over the
site take a while.

    kept_mapping_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

On the build's own disk; skipped, naming why, where its file system leaves the time of a file
written through a mapping as it was (a tmpfs), where no look at the file can tell the write
(failed under CI=true). Python standard library.
"""

import mmap
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(sys.argv[4], "actions/engine"))
sys.path.insert(0, os.path.join(sys.argv[4], "exchange/reports"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from report_world_test import ReportsOfTheAgent  # noqa: E402
import site_removal_world_test as removal  # noqa: E402
from world_case import require  # noqa: E402
# The table of site file changes' bound, waits, relevance clauses and world.
from disk_look_world_test import (  # noqa: E402
    BOUND, INTERVAL, LOAD, RELEVANT, NOT_RELEVANT, CustomSiteReports)

KEPT = 730
FILLERS = 200


class WrittenThroughAKeptMapping(CustomSiteReports):
    folder_prefix = "orvclient-kept-mapping-"
    # Every file the pass reads and every report attempt is in the diagnostic log.
    detail = "2000"
    wait_timeout = 300

    @staticmethod
    def custom(world):
        files = {"kept.zqf": removal.item(KEPT, "Kept", RELEVANT.decode())}
        for n in range(FILLERS):
            files["filler-%d.zqf" % n] = removal.item(10000 + n, "Filler %d" % n, "true")
        return files

    def setUp(self):
        self.mapping = None
        ReportsOfTheAgent.setUp(self)

    def tearDown(self):
        if self.mapping is not None:
            self.mapping.close()
        ReportsOfTheAgent.tearDown(self)

    def reported(self, line, after):
        return [r for r in self.world.reports()[after:] if line + "\r\n" in r]

    def test_reports_go_on_and_state_the_write_within_the_bound(self):
        self.first_report()
        self.report_with("+%d\r\n" % KEPT)
        kept = self.site_file("kept.zqf")
        with open(kept, "r+b") as f:
            self.mapping = mmap.mmap(f.fileno(), 0)
        at = self.mapping.find(RELEVANT)
        self.assertGreater(at, 0, self.mapping[:])
        # A look at every file since the mapping was made: a report of the action site's change.
        self.flip()
        before = os.stat(kept)
        reports = len(self.world.reports())
        self.mapping[at:at + len(NOT_RELEVANT)] = NOT_RELEVANT
        written = time.monotonic()
        after = os.stat(kept)
        require((before.st_size, before.st_mtime_ns) != (after.st_size, after.st_mtime_ns),
                "a file system that marks a file written through a mapping as modified")
        # The reports go on: each change made after the write is carried by a report.
        self.flip()
        self.flip()
        # The written item: within the bound and a report interval from the write, with room
        # for load.
        self.wait_for(lambda: self.reported("-%d" % KEPT, reports),
                      "a report stating %d no longer relevant" % KEPT,
                      timeout=max(0, written + INTERVAL + BOUND + LOAD - time.monotonic()))
        self.stop()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[5:])

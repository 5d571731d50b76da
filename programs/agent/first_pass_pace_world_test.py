#!/usr/bin/env python3
"""The first pass after a retried gather at the pace of a first pass: a real ORVClient whose
first gather of the test relay's site (ITEMS items, half of them relevant) loses the site's
archive to a relay error, evaluates the little it holds (its pace then turns idle), gathers
the site again a minute later, and evaluates the new items at the pace of a first pass: from the synchronization to the full report that carries every relevant item it
takes no longer than a bound over the same run's control, a fresh start whose first gather
succeeds at once.

The idle pace is 1% of a core here (10 ms of work, 990 ms of sleep): a first pass at that
pace takes some fifty times the control's, a first pass at the first pass's pace about as
long as the control's.

    first_pass_pace_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

ITEMS is ORV_FIRST_PASS_ITEMS (10,000 by default, in digest files of 1,000). Python standard
library.
"""

import os
import sys
import time
import unittest

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
from orvclient_world import World, bulk_relevant_ids  # noqa: E402
from world_case import WorldCase, free_udp_port  # noqa: E402

ITEMS = int(os.environ.get("ORV_FIRST_PASS_ITEMS", "10000"))
SYNCHRONIZED = "Successful Synchronization"
FAILED = "FAILED to Synchronize"
# The retried gather's first pass against the control's: at most this many times as long,
# and this many seconds besides (the machine's load moves both alike).
PACE_SHARE = 3
PACE_SLACK = 30


class FirstPassAfterARetriedGather(WorldCase):
    folder_prefix = "orvclient-first-pass-"
    wait_timeout = 600
    world_settings = {
        "_ORVClient_Log_MaxSize": str(256 << 20),
        "_ORVClient_Resource_WorkIdle": "10",
        "_ORVClient_Resource_SleepIdle": "990",
        "_ORVClient_Report_MinimumInterval": "1",
    }

    @classmethod
    def make_world(cls, folder):
        return World(PROGRAM, DEPLOYMENT_BASE, SOURCE, folder, ITEMS)

    def all_reported(self):
        return self.world.reported_relevant(bulk_relevant_ids(ITEMS))

    def first_pass_seconds(self, synchronized, timeout):
        """Seconds from the synchronization after the first SYNCHRONIZED ones to a report of
        every relevant item; fails past TIMEOUT of them."""
        w = self.world
        self.wait_for(lambda: w.count(SYNCHRONIZED) > synchronized, "the synchronization")
        start = time.monotonic()
        self.wait_for(self.all_reported, "a report of every relevant item within %.0f s of the "
                      "synchronization" % timeout, timeout=timeout)
        return time.monotonic() - start

    def test_the_first_pass_after_a_retried_gather_goes_at_a_first_pass_pace(self):
        w = self.world
        w.start_relay(plan={"listen_port": free_udp_port()})

        # The control: a fresh start whose first gather succeeds.
        w.make_root()
        self.agent = w.start_agent()
        control = self.first_pass_seconds(0, self.wait_timeout)
        self.assertEqual(w.stop_agent(self.agent), 0)
        self.agent = None

        # A fresh start whose first gather loses the archive; the pass over what it holds
        # ends in a report, and the gather is tried again a minute later.
        w.stop_relay()
        w.start_relay(plan={"listen_port": free_udp_port(), "faults": [
            {"kind": "status", "status": 500, "match": "site-full-archive"}]})
        w.make_root()
        self.agent = w.start_agent()
        self.wait_for(lambda: w.count(FAILED) >= 1, "the failed gather")
        bound = PACE_SHARE * control + PACE_SLACK
        retried = self.first_pass_seconds(0, bound)
        print("first pass %.1f s after the retried gather, %.1f s at a fresh start (bound "
              "%.1f s)" % (retried, control, bound), file=sys.stderr)
        self.assertEqual(w.stop_agent(self.agent), 0)
        self.agent = None


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)

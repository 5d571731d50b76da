#!/usr/bin/env python3
"""A stop during a client reset of a large site: a real ORVClient gathers the test relay's site
of ITEMS one-item message files and reports it; the site's next version brings a new epoch, so
the agent resets itself and removes the site's folder. It is sent SIGTERM as the reset begins.
It ends within the bound of the stopped-gather tests (10 s, or more on a machine so busy that
the same agent's stop after a report, the control measured in the same run, is slow) with
status 0, the client log saying that the removal was stopped and its rest left for the next
start; the site's folder is gone from its place already. Started again, the agent removes what
was left (and says so), gathers the site anew and reports every relevant item.

    stopped_reset_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

ITEMS is ORV_STOPPED_RESET_ITEMS (10,000 by default: the build's disk, mounted with discard as
many are, removes them in seconds). Python standard library.
"""

import os
import sys
import time
import unittest

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
from orvclient_world import SITE_NAME, bulk_relevant_ids, relay_notify  # noqa: E402
from stopped_agent import StoppedAgentCase  # noqa: E402
from world_case import free_udp_port  # noqa: E402
sys.path.insert(0, os.path.join(SOURCE, "testing/relay"))
import site_maker  # noqa: E402

ITEMS = int(os.environ.get("ORV_STOPPED_RESET_ITEMS", "10000"))
RESETTING = "Client resetting"
STOPPED = "was stopped; the rest of it is removed at the next start"
RESUMED = "Removing what stopped removals left in"


class StoppedReset(StoppedAgentCase):
    folder_prefix = "orvclient-stopped-reset-"
    items = ITEMS
    program, deployment_base, source = PROGRAM, DEPLOYMENT_BASE, SOURCE

    def new_epoch(self, epoch):
        """The site's next version, whose epoch file holds EPOCH; its version number."""
        site = site_maker.Site(os.path.join(self.world.folder, "site"))
        return site.change(add={"ActionSiteEpoch.txt": epoch.encode() + b"\n"})

    def resets(self):
        """The client resets begun (the entry alone: a gather that a reset ends says it too)."""
        return sum(1 for e in self.world.log_entries() if e == RESETTING)

    def set_aside(self):
        return os.path.join(self.world.storage, "__ORVData", "__Removed")

    def test_a_stop_during_a_client_reset_ends_the_agent_and_the_next_start_ends_the_removal(
            self):
        w = self.world
        w.make_root()
        first = self.new_epoch("first")
        w.start_relay(plan={"listen_port": free_udp_port()})
        relevant = bulk_relevant_ids(ITEMS)
        self.agent = w.start_agent()
        self.wait_for(lambda: w.count("Successful Synchronization with site '%s' (version %d)" %
                                      (SITE_NAME, first)), "the first gather")
        self.wait_for(lambda: w.reported_relevant(relevant),
                      "the first full report with every relevant item")

        second = self.new_epoch("second")
        # The first registration's reset came before the first gather.
        resets = self.resets()
        told = []

        def resetting():
            # Told again every 15 s: a datagram may be lost.
            if not told or time.monotonic() - told[-1] > 15:
                w.notify(w.plan["listen_port"], relay_notify.short(
                    len(told) + 1, relay_notify.GATHER_ACTION, second))
                told.append(time.monotonic())
            return self.resets() > resets
        self.wait_for(resetting, "the client reset of the new epoch")
        stopped, status = self.stop_seconds()
        self.agent = None
        self.assertEqual(status, 0, self.shown("stopped in %.1f s" % stopped))
        self.assertEqual(w.count(STOPPED), 1, self.shown(
            "the reset's removal was not stopped; stopped in %.1f s" % stopped))
        self.assertFalse(os.path.exists(self.site_folder()) and
                         len(os.listdir(self.site_folder())) > ITEMS // 2,
                         "the site's old files are in its folder")
        self.assertTrue(os.path.isdir(self.set_aside()))

        # Started again: the rest removed, the site gathered anew and reported.
        reports = len(w.reports())
        self.agent = w.start_agent()
        self.wait_for(lambda: w.count(RESUMED) >= 1 and not os.path.exists(self.set_aside()),
                      "the removal of what the stopped reset left")
        self.wait_for(lambda: any(relevant <= {line[1:] for line in r.splitlines()
                                               if line[:1] in "+="}
                                  for r in w.reports()[reports:]),
                      "a report after the restart with every relevant item")

        control, status = self.stop_seconds()
        self.agent = None
        self.assertEqual(status, 0, w.agent_output())
        figures = ("stopped in %.1f s as the client reset of %d files began; the stop after "
                   "the report %.1f s" % (stopped, ITEMS, control))
        print(figures, file=sys.stderr)
        self.assertLessEqual(stopped, self.stop_bound(control), self.shown(figures))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)

#!/usr/bin/env python3
"""ORVClient over a site of one-item files, more than its notation cache holds: a stop, and a
stop cut by SIGKILL, lose no notation.

Each item's notation waits in memory while the agent runs (a one-item file's notation makes
no local notation file of its own); the site's save puts it in the site database. After a
stop (SIGTERM), and after a stop killed part way through (SIGKILL a moment after SIGTERM),
the next start reads every notation from the database: a forced full report lists the same
relevant items as before the stop, and after a clean stop it lists each as still relevant,
none as become relevant anew.

    kept_notations_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

Python standard library.
"""

import glob
import os
import random
import re
import signal
import sys
import time
import unittest

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
sys.path.insert(0, os.path.join(SOURCE, "testing/relay"))
from orvclient_world import World  # noqa: E402
from world_case import WorldCase, free_udp_port  # noqa: E402

# More files than the 166 notations the cache holds, so that most notations leave the cache.
ITEMS = 400


def relevant_ids(report, marks="+="):
    """The ids a report lists as relevant: "+ID" lines (become relevant) and "=ID" lines
    (still relevant, in a full report), or those of the given marks only."""
    return set(int(n) for n in re.findall(r"^[%s](\d+)\r?$" % re.escape(marks), report, re.M))


class KeptNotations(WorldCase):
    folder_prefix = "orvclient-kept-notations-"
    world_settings = {"_ORVClient_Report_MinimumInterval": "1"}

    @classmethod
    def make_world(cls, folder):
        return World(PROGRAM, DEPLOYMENT_BASE, SOURCE, folder, ITEMS, 1)

    def first_run(self):
        """Starts a fresh agent and waits for the full report of every item; its relevant
        ids."""
        w = self.world
        self.port = free_udp_port()
        w.start_relay({"listen_port": self.port})
        w.make_root()
        self.agent = w.start_agent()
        self.wait_for(lambda: w.count("Full Report posted successfully") >= 1,
                      "the first full report")
        reported = relevant_ids(self.world.reports()[-1])
        expected = set(10000 + n for n in range(0, ITEMS, 2))
        self.assertTrue(expected <= reported, sorted(expected - reported)[:10])
        return reported

    def notation_files(self):
        site = os.path.join(self.world.storage, "__ORVData", "Example Action Site")
        return glob.glob(os.path.join(site, "item-*.dat"))

    def refreshed_report(self, posts):
        """Forces a refresh and returns the full report that follows it."""
        w = self.world
        self.assertTrue(w.force_refresh(self.port), "no ForceRefresh reached the agent")
        def holding(r):
            return 10000 in relevant_ids(r)
        self.wait_for(lambda: any(holding(r) for r in w.reports()[posts:]),
                      "the full report after the refresh")
        return [r for r in w.reports()[posts:] if holding(r)][-1]

    def restart(self):
        """Starts the agent again; the client log's count of "Relevant - Item" lines before."""
        w = self.world
        told = w.count("Relevant - Item")
        listeners = w.count("SetupListener success: port %d" % self.port)
        self.agent = w.start_agent()
        self.wait_for(lambda: w.count("SetupListener success: port %d" % self.port) > listeners,
                      "the listener after the restart")
        return told

    def test_a_stop_keeps_every_notation(self):
        w = self.world
        before = self.first_run()
        self.assertEqual(w.stop_agent(self.agent), 0)
        self.agent = None
        # Neither the pass nor the stop made a local notation file for a one-item file.
        self.assertEqual(self.notation_files(), [])
        told = self.restart()
        # The first full report already holds every result, each as still relevant: nothing
        # was evaluated anew.
        report = self.refreshed_report(len(w.reports()))
        self.assertEqual(relevant_ids(report), before)
        self.assertEqual(relevant_ids(report, "+"), set())
        self.assertEqual(w.count("Relevant - Item"), told, "\n".join(w.log_entries()[-40:]))
        self.assertEqual(w.stop_agent(self.agent), 0)
        self.agent = None

    def test_a_stop_cut_by_sigkill_keeps_every_result(self):
        w = self.world
        before = self.first_run()
        # A pass after the report saved the site; the stop's own save is cut at a random
        # moment.
        self.agent.send_signal(signal.SIGTERM)
        time.sleep(random.uniform(0, 0.3))
        self.agent.send_signal(signal.SIGKILL)
        self.agent.wait(60)
        self.agent = None
        self.restart()
        # What the killed stop's save did not keep is evaluated again: a later full report
        # holds every result as before.
        deadline = time.monotonic() + 180
        while True:
            found = relevant_ids(self.refreshed_report(len(w.reports())))
            if found == before or time.monotonic() > deadline:
                break
        self.assertEqual(found, before)
        self.assertEqual(w.stop_agent(self.agent), 0)
        self.agent = None


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)

#!/usr/bin/env python3
"""A stop just after a re-gather: a real ORVClient gathers the test relay's site of ITEMS
one-item message files and reports it; the site's next version changes every file and turns
every item's relevance. Once the agent has synchronized it and posted the report of the
change, every changed file's notations wait for the next save, more than the stop saves: it is
sent SIGTERM. It ends within the bound of the stopped-gather tests (10 s, or more on a machine
so busy that the same agent's stop after its first report, the control, is slow) with status
0, the client log saying how many files' notations it left to the next start. Started again,
the agent sends a full report first, and the relay's view (the last full report and every
report after it) is the new version's: each item relevant or not as the version says.
Sent SIGTERM once the merge's end has kept its journal beside the records of the files it
reached, which the save after it lets go, the agent ends within the same bound, the removal
of those records ended with the stop and the rest set aside, and started again it removes the
rest.

    stopped_after_gather_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

ITEMS is ORV_STOPPED_AFTER_GATHER_ITEMS (12,000 by default: more than twice the files whose
notations the stop saves). Python standard library.
"""

import os
import sys
import time
import unittest

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
from orvclient_world import SITE_NAME, bulk_relevant_ids  # noqa: E402
from stopped_agent import StoppedAgentCase  # noqa: E402
from world_case import free_udp_port  # noqa: E402

ITEMS = int(os.environ.get("ORV_STOPPED_AFTER_GATHER_ITEMS", "12000"))
FIRST_ID = 10000
LEFT = "changed files unsaved; the next start evaluates them again"
SYNCED = "Successful Synchronization with site '%s' (version %%d)" % SITE_NAME
FULL = "ReportSequenceRangeStart: 0\r\n"


def view(reports):
    """{id: relevant} of the relay's view of the bulk items: the last full report and every
    report after it."""
    state = {}
    for r in reports:
        if FULL in r:
            state = {}
        for line in r.splitlines():
            if line[:1] in "+=-!" and line[1:].isdigit() and \
                    FIRST_ID <= int(line[1:]) < FIRST_ID + ITEMS:
                state[line[1:]] = line[0] in "+="
    return state


class StoppedAfterGather(StoppedAgentCase):
    folder_prefix = "orvclient-stopped-after-gather-"
    items = ITEMS
    program, deployment_base, source = PROGRAM, DEPLOYMENT_BASE, SOURCE

    def test_a_stop_after_a_regather_ends_at_once_and_the_next_start_reports_the_rest(self):
        w = self.world
        w.make_root()
        port = free_udp_port()
        w.start_relay(plan={"listen_port": port})
        self.agent = w.start_agent()
        self.wait_for(lambda: w.reported_relevant(bulk_relevant_ids(ITEMS)),
                      "the first full report with every relevant item")
        control, status = self.stop_seconds()
        self.agent = None
        self.assertEqual(status, 0, w.agent_output())

        # Round 1 turns every item: the odd ones are relevant now.
        version = w.change_bulk_content(1)
        relevant = {str(FIRST_ID + n) for n in range(1, ITEMS, 2)}
        left = w.count(LEFT)
        self.agent = w.start_agent()
        self.wait_for(self.telling(w, port, version, lambda: w.count(SYNCED % version) >= 1),
                      "the re-gather")
        # The stop after the first report left notations too: the report of the turns is
        # whole however that start's evaluation and the re-gather met.
        self.wait_for(lambda: {i for i, v in view(w.reports()).items() if v} == relevant,
                      "the report of the turned items", timeout=300)
        stopped, status = self.stop_seconds()
        self.agent = None
        figures = ("stopped in %.1f s after the report of %d changed files; the stop after the "
                   "first report %.1f s" % (stopped, ITEMS, control))
        self.assertEqual(status, 0, self.shown(figures))
        self.assertEqual(w.count(LEFT), left + 1, self.shown(
            "the stop saved every changed file's notations; " + figures))
        self.assertLessEqual(stopped, self.stop_bound(control), self.shown(figures))

        # Started again: a full report, and the relay's view is the version's.
        after = len(w.reports())
        self.agent = w.start_agent()
        self.wait_for(lambda: len(w.reports()) > after, "a report after the restart")
        self.assertIn(FULL, w.reports()[after], self.shown(
            "the first report after the stop that left notations unsaved is not a full one"))
        seen = view(w.reports())
        have = {i for i, v in seen.items() if v}
        self.assertEqual(have, relevant, self.shown(
            "relevant but not in the version %s; relevant in it but not so in the view %s" % (
                sorted(have - relevant)[:10], sorted(relevant - have)[:10])))
        self.assertEqual(w.stop_agent(self.agent), 0, w.agent_output())
        self.agent = None
        print(figures, file=sys.stderr)

    def test_a_stop_as_the_merges_records_go_ends_their_removal_and_the_next_start_ends_it(self):
        """The merge's end keeps its journal beside the records of every file it reached until
        the site is saved; the save lets them go. SIGTERM once the journal is kept: the removal
        of the records ends with the stop, what is left is set aside, not where the next
        gather looks for a carry, and the next start removes it."""
        w = self.world
        w.make_root()
        port = free_udp_port()
        w.start_relay(plan={"listen_port": port})
        self.agent = w.start_agent()
        # The site is at the version the class's other case left, or at its first.
        self.wait_for(lambda: w.count("Full Report posted successfully") >= 1,
                      "the first full report")
        control, status = self.stop_seconds()
        self.agent = None
        self.assertEqual(status, 0, w.agent_output())

        data = os.path.join(w.storage, "__ORVData")
        carry = os.path.join(data, SITE_NAME, "__Local", "Carried")
        aside = os.path.join(data, "__Removed")
        # Round 2 changes every file whether the site is at round 0 or at round 1.
        version = w.change_bulk_content(2)
        self.agent = w.start_agent()
        tell = self.telling(w, port, version, lambda: False)
        # The kept journal is there from the merge's end to the save's: polled on its own, not
        # through the client log, so that the stop comes before the removal could end.
        deadline = time.monotonic() + self.wait_timeout
        while not os.path.exists(os.path.join(carry, "journal")):
            self.assertIsNone(self.agent.poll(), self.shown("the agent ended"))
            self.assertLess(time.monotonic(), deadline, self.shown("the merge never ended"))
            tell()
            time.sleep(0.01)
        # The journal goes first when the removal begins: the stop comes before, or as it
        # begins, and thousands of records are left to remove.
        stopped, status = self.stop_seconds()
        self.agent = None
        left = sum(len(files) for _, _, files in os.walk(aside))
        figures = "stopped in %.1f s, %d records set aside; the control %.1f s" % (
            stopped, left, control)
        self.assertEqual(status, 0, self.shown(figures))
        self.assertLessEqual(stopped, self.stop_bound(control), self.shown(figures))
        self.assertFalse(os.path.exists(carry), self.shown("the carry stayed; " + figures))
        self.assertGreater(w.count("removal of the carried notations"), 0, self.shown(
            "the removal went on to its end; " + figures))
        self.assertGreater(left, 0, self.shown(figures))

        # Started again: the rest goes, and the gather of the version is done.
        self.agent = w.start_agent()
        self.wait_for(lambda: not os.path.exists(aside), "the removal of what the stop left")
        self.assertGreater(w.count("Removing what stopped removals left"), 0, self.shown(figures))
        self.assertFalse(os.path.exists(carry), self.shown("a carry after the restart"))
        self.assertEqual(w.stop_agent(self.agent), 0, w.agent_output())
        self.agent = None
        print(figures, file=sys.stderr)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)

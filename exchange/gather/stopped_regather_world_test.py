#!/usr/bin/env python3
"""A stop in the middle of a re-gather's merge: a real ORVClient gathers the test relay's site
of ITEMS one-item message files and reports it; the site's next version changes every one of
them (the relevant half turns over). The agent is sent SIGTERM as it begins to merge the
changed files, while the notations of the replaced files are held, or once half of them are
merged: a stop that removed what the merged files set aside one after another took longer the
more files were merged. It ends within its bound
with status 0, before the merge would have ended: the version is not synchronized and every
message file of the site is whole, of one version or the other. Started again, it gathers the
version to its end and its reports name every item of the new relevant half newly relevant.

The bound is 10 s, or, on a machine so busy that the same agent's stop after its last report
(the control, measured in the same run) takes longer than a quiet machine's 7 s, 10 s and
what the control took beyond them. The restarted merge (from its start to the
synchronization, as the client log says them) must take longer than the stop did, or the
test would not tell a stop that waits for the merge from one that does not.

    stopped_regather_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

ITEMS is ORV_STOPPED_REGATHER_ITEMS (15,000 by default: the test build merges them in about six
seconds on a quiet machine). Python standard library.
"""

import os
import sys
import time
import unittest

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
from orvclient_world import SITE_NAME, write_bulk_content  # noqa: E402
from orvclient_world import bulk_relevant_ids  # noqa: E402
from stopped_agent import StoppedAgentCase  # noqa: E402
from world_case import free_udp_port  # noqa: E402

ITEMS = int(os.environ.get("ORV_STOPPED_REGATHER_ITEMS", "15000"))
MERGING = "Gather::SyncSiteByFile merging files - count: "
FIRST_ID = 10000


class StoppedRegather(StoppedAgentCase):
    folder_prefix = "orvclient-stopped-regather-"
    items = ITEMS
    program, deployment_base, source = PROGRAM, DEPLOYMENT_BASE, SOURCE

    def bulk_files(self, round_number):
        """{name: bytes} of the bulk files of a round."""
        folder = os.path.join(self.folder, "expected-%d" % round_number)
        if not os.path.isdir(folder):
            os.makedirs(folder)
            write_bulk_content(folder, ITEMS, round_number=round_number, per_file=1)
        found = {}
        for name in os.listdir(folder):
            with open(os.path.join(folder, name), "rb") as f:
                found[name] = f.read()
        return found

    def site_files(self, names):
        found = {}
        for name in names:
            try:
                with open(os.path.join(self.site_folder(), name), "rb") as f:
                    found[name] = f.read()
            except FileNotFoundError:
                pass
        return found

    def newly_relevant(self):
        """The ids that some report so far names newly relevant ("+id")."""
        found = set()
        for r in self.world.reports():
            found |= {line[1:] for line in r.splitlines() if line[:1] == "+"}
        return found

    def merged(self, second):
        """How many of the site's files are at the new version, by their sizes (the new
        version of each is longer)."""
        folder = self.site_folder()
        n = 0
        for name, data in second.items():
            try:
                n += os.stat(os.path.join(folder, name)).st_size == len(data)
            except FileNotFoundError:
                pass
        return n

    def set_aside(self):
        """The set-aside notation files in the site folder: the old notations of files the
        merge reached."""
        return sum(1 for name in os.listdir(self.site_folder()) if name.endswith(".tmp"))

    def stopped_and_restarted(self, ready, moment):
        """The re-gather stopped once its merge has begun and READY(the new version's files)
        holds; MOMENT names it, with the count of files."""
        w = self.world
        w.start_relay(plan={"listen_port": free_udp_port()})
        w.make_root()
        first, second = self.bulk_files(0), self.bulk_files(1)

        self.agent = w.start_agent()
        self.wait_for(lambda: w.reported_relevant(bulk_relevant_ids(ITEMS)),
                      "the first full report with every relevant item")

        # The next version changes every file; the stop comes as its merge begins.
        version = w.change_bulk_content(1)
        synchronized = "Successful Synchronization with site '%s' (version %d)" % (SITE_NAME,
                                                                                   version)
        self.wait_for(self.telling(w, w.plan["listen_port"], version,
                                   lambda: w.count(MERGING) >= 1),
                      "the merge of the changed files")
        self.wait_for(lambda: ready(second) or w.count(synchronized) >= 1,
                      "the moment of the stop")
        stopped, status = self.stop_seconds()
        self.agent = None
        self.assertEqual(status, 0, self.shown("stopped in %.1f s" % stopped))
        self.assertEqual(w.count(synchronized), 0,
                         self.shown("the merge went on to its end; stopped in %.1f s" % stopped))
        for name, data in self.site_files(first).items():
            self.assertTrue(data == first[name] or data == second[name],
                            "%s is of neither version" % name)

        # Started again: the whole version, every file of it in place, each item of the new
        # relevant half reported newly relevant.
        self.agent = w.start_agent()
        merges = w.count(MERGING)
        self.wait_for(self.telling(w, w.plan["listen_port"], version,
                                   lambda: w.count(MERGING) > merges or
                                   w.count(synchronized) >= 1), "the restarted merge")
        began = time.monotonic()
        self.wait_for(lambda: w.count(synchronized) >= 1, "the restarted gather")
        merged = time.monotonic() - began
        self.assertEqual(self.site_files(second), second)
        turned = {str(FIRST_ID + n) for n in range(1, ITEMS, 2)}
        self.wait_for(lambda: turned <= self.newly_relevant(),
                      "reports that name every item of the new relevant half relevant")

        control, status = self.stop_seconds()
        self.agent = None
        self.assertEqual(status, 0, w.agent_output())
        bound = self.stop_bound(control)
        figures = ("stopped in %.1f s %s; the restarted merge %.1f s; the stop after the "
                   "report %.1f s" % (stopped, moment % ITEMS, merged, control))
        print(figures, file=sys.stderr)
        self.assertLessEqual(stopped, bound, self.shown(figures))
        self.assertGreater(merged, stopped, "the merge is too short to tell: " +
                           self.shown(figures))


# Each case a class of its own: a world's site moves on to its next version in the case, so
# that the next case would begin from that version.
class StoppedAsTheMergeBegins(StoppedRegather):
    def test_a_stop_as_the_merge_begins_ends_the_agent_and_a_restart_takes_the_version_whole(
            self):
        self.stopped_and_restarted(lambda second: True, "as the merge of %d files began")


class StoppedHalfWayIntoTheMerge(StoppedRegather):
    def test_a_stop_half_way_into_the_merge_ends_the_agent_as_soon(self):
        """The stop's cost does not grow with the files merged before it: half of them, whose
        set-aside notations are gone as they are merged, none left for the stop to remove."""
        seen = []

        def half_way(second):
            if self.merged(second) < ITEMS // 2:
                return False
            seen.append(self.set_aside())
            return True
        self.stopped_and_restarted(half_way, "half way into the merge of %d files")
        self.assertTrue(seen, "the merge ended before half of it was seen")
        self.assertLess(seen[0], ITEMS // 100,
                        "%d set-aside notation files left for the stop to remove" % seen[0])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)

#!/usr/bin/env python3
"""A stop in the middle of a large gather: a real ORVClient gathers the test relay's site of
ITEMS one-item message files from its full archive and is sent SIGTERM while it unpacks
the archive. It ends within its bound, well before the unpacking would have, with status
0, and leaves no file of the site half written. Started again, it gathers the whole
version: every listed file is in the site folder with its listed bytes and the next full
report carries every relevant item.

The bound is 10 s, or, on a machine so busy that the same agent's stop after its first
report (the control, measured in the same run) takes longer than a quiet machine's 7 s,
10 s and what the control took beyond them. The unpacking of the restarted gather (from its
archive's download to its synchronization, measured in the same run) must take longer than
the stop did, or the test would not tell a stop that waits for the unpacking from one that
does not.

    stopped_gather_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

ITEMS is ORV_STOPPED_GATHER_ITEMS (100,000 by default: the test build unpacks them in about half
a minute on a quiet machine). Python standard library.
"""

import os
import signal
import sys
import time
import unittest

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
from orvclient_world import CONTENT, SITE_NAME, World, write_bulk_content  # noqa: E402
from orvclient_world import bulk_relevant_ids  # noqa: E402
from world_case import WorldCase, free_udp_port  # noqa: E402

ITEMS = int(os.environ.get("ORV_STOPPED_GATHER_ITEMS", "100000"))
ARCHIVE = "as '__TempUpdateFilename'"
SYNCHRONIZED = "Successful Synchronization"
STOP_BOUND = 10.0
# A quiet machine's stop of the agent after its first report: 3.2 to 7.0 s.
QUIET_CONTROL = 7.0


class StoppedGather(WorldCase):
    folder_prefix = "orvclient-stopped-gather-"
    wait_timeout = 900
    world_settings = {
        "_ORVClient_Log_MaxSize": str(256 << 20),
        "_ORVClient_Report_MinimumInterval": "1",
    }

    @classmethod
    def make_world(cls, folder):
        return World(PROGRAM, DEPLOYMENT_BASE, SOURCE, folder, ITEMS, items_per_file=1)

    def site_folder(self):
        return os.path.join(self.world.storage, "__ORVData", SITE_NAME)

    def staged(self):
        try:
            return len(os.listdir(os.path.join(self.site_folder(), "__Local", "Get")))
        except FileNotFoundError:
            return 0

    def expected_files(self):
        """{name: bytes} of every file the site lists."""
        folder = os.path.join(self.folder, "expected")
        if not os.path.isdir(folder):
            os.makedirs(folder)
            write_bulk_content(folder, ITEMS, per_file=1)
            for name, text in CONTENT.items():
                with open(os.path.join(folder, name), "w", newline="") as f:
                    f.write(text)
        found = {}
        for name in os.listdir(folder):
            with open(os.path.join(folder, name), "rb") as f:
                found[name] = f.read()
        return found

    def site_files(self):
        """{name: bytes} of the message files in the site folder."""
        folder = self.site_folder()
        found = {}
        if not os.path.isdir(folder):
            return found
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if os.path.isfile(path) and name.endswith(".zqf"):
                with open(path, "rb") as f:
                    found[name] = f.read()
        return found

    def stop_seconds(self):
        start = time.monotonic()
        self.agent.send_signal(signal.SIGTERM)
        status = self.agent.wait(600)
        return time.monotonic() - start, status

    def test_a_stop_mid_unpack_ends_the_agent_and_the_next_start_takes_the_whole_version(self):
        w = self.world
        w.start_relay(plan={"listen_port": free_udp_port()})
        w.make_root()
        expected = self.expected_files()

        # The first start, stopped while it unpacks the archive: a twentieth of the files
        # staged.
        self.agent = w.start_agent()
        self.wait_for(lambda: w.count(ARCHIVE) >= 1, "the site's archive downloaded")
        self.wait_for(lambda: self.staged() >= ITEMS // 20, "a twentieth of the files unpacked")
        at_signal = self.staged()
        stopped, status = self.stop_seconds()
        self.agent = None
        self.assertEqual(status, 0, w.agent_output())
        self.assertEqual(w.count(SYNCHRONIZED), 0,
                         "the gather went on to its end; stopped in %.1f s" % stopped)
        # Nothing of the site is half written: what lies in the site folder is listed whole.
        held = self.site_files()
        for name, data in held.items():
            self.assertEqual(data, expected.get(name), name)
        # The unpacking ended at the stop, not at the archive's end.
        left = self.staged() + len(held)
        self.assertLess(left, ITEMS, "the whole archive was unpacked before the agent ended "
                        "(%.1f s after the signal)" % stopped)

        # Started again: the whole version, every file right, every relevant item reported.
        downloads = w.count(ARCHIVE)
        self.agent = w.start_agent()
        self.wait_for(lambda: w.count(ARCHIVE) > downloads or w.count(SYNCHRONIZED) >= 1,
                      "the archive downloaded again")
        downloaded = time.monotonic()
        self.wait_for(lambda: w.count(SYNCHRONIZED) >= 1, "the restarted gather")
        unpacked = time.monotonic() - downloaded
        self.assertEqual(self.site_files(), expected)
        relevant = bulk_relevant_ids(ITEMS)
        self.wait_for(lambda: w.reported_relevant(relevant),
                      "a full report with every relevant item")

        # The control: the same agent's stop after its report.
        control, status = self.stop_seconds()
        self.agent = None
        self.assertEqual(status, 0, w.agent_output())
        bound = STOP_BOUND + max(0.0, control - QUIET_CONTROL)
        figures = ("stopped in %.1f s with %d of %d files unpacked; the whole unpacking %.1f s; "
                   "the stop after the report %.1f s" % (stopped, at_signal, ITEMS, unpacked,
                                                          control))
        print(figures, file=sys.stderr)
        shown = "%s\nthe client log ends:\n%s\nthe agent's output ends:\n%s" % (
            figures, "\n".join(w.log_entries()[-40:]), w.agent_output())
        self.assertLessEqual(stopped, bound, shown)
        self.assertGreater(unpacked, stopped, "the unpacking is too short to tell: " + shown)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)

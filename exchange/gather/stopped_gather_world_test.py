#!/usr/bin/env python3
"""A stop in the middle of a large gather: a real ORVClient gathers the test relay's site of
ITEMS one-item message files from its full archive. It is sent SIGTERM first while it
reads the site's new list, then, started again, while it unpacks the archive. Each time it
ends within its bound, well before the reading or the unpacking would have, with status 0,
and leaves no file of the site half written. Started a third time, it gathers the whole
version: every listed file is in the site folder with its listed bytes and the next full
report carries every relevant item.

The bound is 10 s, or, on a machine so busy that the same agent's stop after its first
report (the control, measured in the same run) takes longer than a quiet machine's 7 s,
10 s and what the control took beyond them. The first stop comes as the agent opens the
list for reading; it must let the list go within an eighth of the list's reading in the
second start (while the agent holds the list open for reading, measured in the same run).
The unpacking of the third start (from its archive's download to its synchronization) must
take longer than the second stop did, or the test would not tell a stop that waits for the
unpacking from one that does not.

    stopped_gather_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

ITEMS is ORV_STOPPED_GATHER_ITEMS (100,000 by default: the test build unpacks them in about half
a minute on a quiet machine). Python standard library.
"""

import os
import re
import signal
import sys
import time
import unittest

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
from orvclient_world import CONTENT, write_bulk_content  # noqa: E402
from orvclient_world import bulk_relevant_ids  # noqa: E402
from stopped_agent import StoppedAgentCase  # noqa: E402
from world_case import free_udp_port  # noqa: E402

ITEMS = int(os.environ.get("ORV_STOPPED_GATHER_ITEMS", "100000"))
ARCHIVE = "as '__TempUpdateFilename'"
SYNCHRONIZED = "Successful Synchronization"
NEW_LIST = "FileLNew"


class StoppedGather(StoppedAgentCase):
    folder_prefix = "orvclient-stopped-gather-"
    items = ITEMS
    program, deployment_base, source = PROGRAM, DEPLOYMENT_BASE, SOURCE

    def staged(self):
        try:
            return len(os.listdir(os.path.join(self.site_folder(), "__Local", "Get")))
        except FileNotFoundError:
            return 0

    def reading_list(self):
        """Whether the agent holds the site's new list open for reading (its download is
        written through a descriptor opened for writing)."""
        listed = os.path.realpath(os.path.join(self.site_folder(), "__Local", NEW_LIST))
        folder = "/proc/%d/fd" % self.agent.pid
        try:
            descriptors = os.listdir(folder)
        except OSError:
            return False
        for fd in descriptors:
            try:
                if os.readlink(os.path.join(folder, fd)) != listed:
                    continue
                with open("/proc/%d/fdinfo/%s" % (self.agent.pid, fd)) as f:
                    flags = re.search(r"flags:\s*([0-7]+)", f.read())
            except OSError:
                continue
            if flags and int(flags.group(1), 8) & os.O_ACCMODE == os.O_RDONLY:
                return True
        return False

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

    def stop_while_reading_list(self):
        """stop_seconds, and how long after the signal the agent still held the list open for
        reading (sampled every 20 ms)."""
        start = time.monotonic()
        self.agent.send_signal(signal.SIGTERM)
        held = 0.0
        while self.agent.poll() is None and time.monotonic() - start < 600:
            if self.reading_list():
                held = time.monotonic() - start
            time.sleep(0.02)
        status = self.agent.wait(600)
        return time.monotonic() - start, status, held

    def test_a_stop_mid_list_or_mid_unpack_ends_the_agent_and_a_restart_takes_it_whole(self):
        w = self.world
        w.start_relay(plan={"listen_port": free_udp_port()})
        w.make_root()
        expected = self.expected_files()

        # The first start, stopped while it reads the site's new list.
        self.agent = w.start_agent()
        self.wait_for(self.reading_list, "the agent reading the site's new list")
        mid_list, status, held_list = self.stop_while_reading_list()
        self.agent = None
        self.assertEqual(status, 0, w.agent_output())
        self.assertEqual(w.count(ARCHIVE), 0, "the gather went on past the list; stopped in "
                         "%.1f s" % mid_list)
        self.assertEqual(self.site_files(), {})

        # The second, stopped while it unpacks the archive: a twentieth of the files staged.
        # How long it holds the list open for reading (both its readings, sampled) is the
        # reading the first stop cut short.
        self.agent = w.start_agent()
        seen = []

        def archive_downloaded():
            if self.reading_list():
                seen.append(time.monotonic())
            return w.count(ARCHIVE) >= 1

        self.wait_for(archive_downloaded, "the site's archive downloaded")
        reading = seen[-1] - seen[0] if seen else 0.0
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

        # Started a third time: the whole version, every file right, every relevant item
        # reported.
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
        bound = self.stop_bound(control)
        figures = ("stopped in %.1f s while the list was read, the list let go %.2f s after "
                   "the signal; the list's reading %.1f s; stopped in %.1f s with %d of %d "
                   "files unpacked; the whole unpacking %.1f s; the stop after the report "
                   "%.1f s" % (mid_list, held_list, reading, stopped, at_signal, ITEMS, unpacked,
                               control))
        print(figures, file=sys.stderr)
        shown = self.shown(figures)
        self.assertLessEqual(mid_list, bound, shown)
        # Signalled as the reading began, an agent that read on would hold the list for
        # most of a reading; one that stops lets it go within a block.
        self.assertLess(held_list, reading / 8, "the list was read on after the signal: " + shown)
        self.assertLessEqual(stopped, bound, shown)
        self.assertGreater(unpacked, stopped, "the unpacking is too short to tell: " + shown)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)

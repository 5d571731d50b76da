#!/usr/bin/env python3
"""A stop in the middle of a large gather: a real ORVClient gathers the test relay's site of
ITEMS one-item message files from its full archive. It is sent SIGTERM while it reads the
site's new list (StoppedWhileReadingTheList), or, in a world of its own, while it unpacks the
archive (StoppedWhileUnpacking). Each time it ends within its bound, well before the reading
or the unpacking would have, with status 0, and leaves no file of the site half written.
Started again, it gathers the whole version: every listed file is in the site folder with its
listed bytes and the next full report carries every relevant item.

The bound is 10 s, or, on a machine so busy that the same agent's stop after its first
report (the control, measured in the same run) takes longer than a quiet machine's 7 s,
10 s and what the control took beyond them. The stop of the list comes as the agent opens
the list for reading; it must let the list go within an eighth of the list's reading in the
next start (while the agent holds the list open for reading, measured in the same run). The
unpacking of the start after the stop of the unpacking (from its archive's download to its
synchronization) must take longer than that stop did, or the test would not tell a stop that
waits for the unpacking from one that does not.

    stopped_gather_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

ITEMS is ORV_STOPPED_GATHER_ITEMS (100,000 by default: the test build reads their list in a few
seconds and unpacks them in about half a minute on a quiet machine), and in the world of the stop
of the unpacking ORV_STOPPED_UNPACK_ITEMS (30,000 by default: a stop that waited for the
unpacking would leave every file of the archive unpacked, however few). Python standard
library.
"""

import os
import re
import signal
import sys
import time
import unittest

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
from orvclient_world import bulk_relevant_ids  # noqa: E402
from stopped_agent import StoppedAgentCase  # noqa: E402
from world_case import free_udp_port  # noqa: E402

ITEMS = int(os.environ.get("ORV_STOPPED_GATHER_ITEMS", "100000"))
UNPACK_ITEMS = int(os.environ.get("ORV_STOPPED_UNPACK_ITEMS", "30000"))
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
        """{name: bytes} of every file the site lists: the world's content, from which the
        site was made."""
        folder = os.path.join(self.folder, "content")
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

    def started(self):
        """The world's relay and root, and the files the site lists ({name: bytes})."""
        w = self.world
        w.start_relay(plan={"listen_port": free_udp_port()})
        w.make_root()
        return self.expected_files()

    def gathered_whole(self, expected, seen_reading=None):
        """Starts the agent again after a stop: it downloads the archive, gathers the whole
        version (every file right) and reports every relevant item; then the control, its
        stop after that report. The unpacking's seconds (from the archive's download to the
        synchronization) and the control's. SEEN_READING, a list, receives the moments the
        agent was seen holding the list open for reading before the download."""
        w = self.world
        downloads = w.count(ARCHIVE)
        self.agent = w.start_agent()

        def downloaded():
            if seen_reading is not None and self.reading_list():
                seen_reading.append(time.monotonic())
            return w.count(ARCHIVE) > downloads or w.count(SYNCHRONIZED) >= 1

        self.wait_for(downloaded, "the archive downloaded again")
        began = time.monotonic()
        self.wait_for(lambda: w.count(SYNCHRONIZED) >= 1, "the restarted gather")
        unpacked = time.monotonic() - began
        self.assertEqual(self.site_files(), expected)
        relevant = bulk_relevant_ids(self.items)
        self.wait_for(lambda: w.reported_relevant(relevant),
                      "a full report with every relevant item")
        control, status = self.stop_seconds()
        self.agent = None
        self.assertEqual(status, 0, w.agent_output())
        return unpacked, control


# Each stop a class of its own, so that the two run side by side.
class StoppedWhileReadingTheList(StoppedGather):
    def test_a_stop_as_the_list_is_read_ends_the_agent_and_a_restart_takes_it_whole(self):
        w = self.world
        expected = self.started()
        self.agent = w.start_agent()
        self.wait_for(self.reading_list, "the agent reading the site's new list")
        mid_list, status, held_list = self.stop_while_reading_list()
        self.agent = None
        self.assertEqual(status, 0, w.agent_output())
        self.assertEqual(w.count(ARCHIVE), 0, "the gather went on past the list; stopped in "
                         "%.1f s" % mid_list)
        self.assertEqual(self.site_files(), {})

        # Started again: how long it holds the list open for reading (both its readings,
        # sampled) is the reading the stop cut short; then the whole version.
        seen = []
        unpacked, control = self.gathered_whole(expected, seen)
        reading = seen[-1] - seen[0] if seen else 0.0
        figures = ("stopped in %.1f s while the list was read, the list let go %.2f s after "
                   "the signal; the list's reading %.1f s; the stop after the report %.1f s" %
                   (mid_list, held_list, reading, control))
        print(figures, file=sys.stderr)
        shown = self.shown(figures)
        self.assertLessEqual(mid_list, self.stop_bound(control), shown)
        # Signalled as the reading began, an agent that read on would hold the list for
        # most of a reading; one that stops lets it go within a block.
        self.assertLess(held_list, reading / 8, "the list was read on after the signal: " + shown)


class StoppedWhileUnpacking(StoppedGather):
    items = UNPACK_ITEMS

    def test_a_stop_mid_unpack_ends_the_agent_and_a_restart_takes_it_whole(self):
        w = self.world
        expected = self.started()
        # Stopped while it unpacks the archive: a twentieth of the files staged.
        self.agent = w.start_agent()
        self.wait_for(lambda: w.count(ARCHIVE) >= 1, "the site's archive downloaded")
        self.wait_for(lambda: self.staged() >= self.items // 20,
                      "a twentieth of the files unpacked")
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
        self.assertLess(left, self.items, "the whole archive was unpacked before the agent "
                        "ended (%.1f s after the signal)" % stopped)

        unpacked, control = self.gathered_whole(expected)
        figures = ("stopped in %.1f s with %d of %d files unpacked; the whole unpacking %.1f s; "
                   "the stop after the report %.1f s" % (stopped, at_signal, self.items, unpacked,
                                                         control))
        print(figures, file=sys.stderr)
        shown = self.shown(figures)
        self.assertLessEqual(stopped, self.stop_bound(control), shown)
        self.assertGreater(unpacked, stopped, "the unpacking is too short to tell: " + shown)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)

#!/usr/bin/env python3
"""A re-gather that meets a full disk, against a twin that never does: two real ORVClient
agents, each with a test relay of its own serving the same site and its next version (see
testing/agent/regather_twin.py), the agent's data folder on a small tmpfs of the test's own.
While the agent gathers the next version its data folder is filled to the last byte in one of
the gather's phases (a class each): as the last changed file is in (the hold), as the removals,
the merge or the adding begin, or once the synchronization is logged (the site's save and the
report after it). The agent is paused (SIGSTOP) from the moment the phase shows in its log
until the folder is full, so that the fill lands in that phase whatever the load. Once the
gather has failed (or ended all the same: the removals and the merge give room back, and a
write the gather may do without may fail; at the end, once the save met the full disk), the
filler is removed: a failed gather the agent, never restarted, tries again by itself as soon
as room returns (well before the failure's one-minute retry). The agent synchronizes, never
deletes the site for the full disk, never ends, and the relay's view of it becomes the twin's:
exactly the new version's relevant items, every removed item reported gone, the same state of
each action (each field) and value of each property, no item, action or value the twin did not
name again, and no full report but where the agent's rule forces one (a failed save after the
gather, or a list of the items gone the gather's end could not write).

    full_disk_regather_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

ITEMS is ORV_FULL_DISK_REGATHER_ITEMS (400 by default). Mounting needs root and
`mount`/`umount`: skipped, naming what is missing, without them (failed under CI=true). Python
standard library.
"""

import os
import signal
import sys
import time
import unittest

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
sys.path.insert(0, os.path.join(SOURCE, "testing/relay"))
from regather_twin import PHASES, SYNCED, TwinRegatherCase  # noqa: E402
from tmpfs_storage import TmpfsStorage, fill  # noqa: E402

ITEMS = int(os.environ.get("ORV_FULL_DISK_REGATHER_ITEMS", "400"))
# The gather's phases in order, each with the log line that begins it.
ORDER = ("fetch", "hold", "removals", "merge", "adding", "end")
# A file's fetch begins, or the difference archive's file is in the stage.
FETCHING = "GetFilesNotInStaging: Attempt to download:"
EXTRACTED = "ApplyDiffFile: Successfully extracted "
FAILED = "FAILED to Synchronize"
GATHERING = "GatheringFromSite"
SITE_DELETED = "Fatal error gathering from site, site deleted."
FAILED_SAVE = "Failed saving site after gather, setup for full report."
# What an item's evaluation logs.
EVALUATED = ("Relevant - ", "Not relevant - ", "Fixed - ")
# The tens of files whose seventh file's item moves into an added file (next_version): the
# adding takes over what the merge held of them.
INTO_ADDED = 4
# A gather failed on a full disk is tried again a minute after the failure at the latest
# (its first retry): one tried again sooner after the freeing followed the room.
TIMER_RETRY = 60.0
# The room the tmpfs leaves beyond what the agent's folder holds once it has gathered the
# first version: more than the next version's files and the agent's work need.
ROOM = 48 << 20


class FullDiskRegather(TmpfsStorage, TwinRegatherCase):
    """The scenario above, with the phase the disk fills in (PHASE) a class's own."""

    PHASE = None
    items = ITEMS
    program, deployment_base, source = PROGRAM, DEPLOYMENT_BASE, SOURCE

    def wait_for(self, predicate, what, timeout=None):
        try:
            super().wait_for(predicate, what, timeout)
        except AssertionError as e:
            raise AssertionError(self.shown_both(
                str(e).partition("; the client log ends")[0])) from None

    def shown(self, figures):
        return "%s\nthe diagnostic log ends:\n%s" % (
            super().shown(figures), "\n".join(self.diagnostics.read()[-60:]))

    def mount(self):
        """The data folder, as it is once made, on a tmpfs of its size and ROOM."""
        w = self.world
        used = sum(os.path.getsize(os.path.join(d, n)) + 4096
                   for d, _, names in os.walk(w.storage) for n in names)
        self.mount_storage("%dk" % ((used + ROOM) >> 10))

    def reached(self, version, before):
        """The phase of the gather the agent is in, the last one its log has shown, or None;
        BEFORE: the counts of the lines before the gather. The hold begins once the last file
        is staged: extracted from the difference archive, or fetched and closed."""
        log = self.diagnostics
        if log.count(SYNCED % version) > before["end"]:
            return "end"
        for phase in ("adding", "merge", "removals"):
            if log.count(PHASES[phase]) > before[phase]:
                return phase
        staged = [line for line in log.read()[before["lines"]:]
                  if FETCHING in line or EXTRACTED in line]
        if len(staged) >= self.files and (EXTRACTED in staged[-1] or self.staged_and_closed(
                staged[-1].partition(FETCHING)[2].strip())):
            return "hold"
        return "fetch" if staged else None

    def staged_and_closed(self, name):
        staged = os.path.join(self.site_folder(), "__Local", "Get", name)
        if not os.path.exists(staged):
            return False
        descriptors = "/proc/%d/fd" % self.agent.pid
        for fd in os.listdir(descriptors):
            try:
                if os.readlink(os.path.join(descriptors, fd)) == staged:
                    return False
            except OSError:
                pass
        return True

    def filled_in_phase(self, port, version):
        """Waits for the agent's gather to reach PHASE, pauses the agent, fills its data folder
        and lets it go on: the phase the agent was in when paused, and the filler. From the
        last file's fetch on, the agent goes on in slices of a few milliseconds, paused
        between them: the hold is over in a moment."""
        w, log = self.world, self.diagnostics
        before = {p: log.count(t) for p, t in PHASES.items()}
        before["end"] = log.count(SYNCED % version)
        before["lines"] = len(log.read())
        told = self.telling(w, port, version, lambda: False)
        deadline = time.monotonic() + self.wait_timeout
        at, paused = None, False
        try:
            while at is None or ORDER.index(at) < ORDER.index(self.PHASE):
                # The messages are made only on failure: the poll reads no log meanwhile.
                if time.monotonic() > deadline:
                    self.fail(self.shown_both("the gather never reached the %s (it reached %s)" %
                                              (self.PHASE, at)))
                if self.agent.poll() is not None:
                    self.fail(self.shown_both("the agent ended"))
                if at is None:
                    told()
                stepping = at == "fetch" and self.PHASE == "hold"
                if paused:
                    self.agent.send_signal(signal.SIGCONT)
                    paused = False
                time.sleep(0.001 if stepping else 0.005)
                if stepping:
                    self.agent.send_signal(signal.SIGSTOP)
                    paused = True
                at = self.reached(version, before)
            if not paused:
                self.agent.send_signal(signal.SIGSTOP)
                paused = True
                at = self.reached(version, before)
            filler = os.path.join(w.storage, "filler")
            fill(filler)
        finally:
            if paused:
                self.agent.send_signal(signal.SIGCONT)
        return at, filler

    def goes_on_once_room_returns(self):
        w, log = self.world, self.diagnostics
        port, twin_port = self.first_reports(before_start=self.mount)
        version = self.next_version_made(twin_port, into_added=INTO_ADDED, twin_first=False)

        failed, saves = log.count(FAILED), log.count(FAILED_SAVE)
        synced, posted = log.count(SYNCED % version), len(w.reports())
        at, filler = self.filled_in_phase(port, version)
        done = "a full disk in the %s" % at
        self.assertEqual(at, self.PHASE, self.shown_both(
            "the disk filled in the %s, past the %s" % (at, self.PHASE)))
        lines = len(log.read())

        def met():
            """The gather failed on the full disk, or ended all the same (the room its own
            removals and replacements give back, writes it may do without); once it has
            ended, the site's save failed, or the agent goes on to evaluate the new version on
            the full disk or reports."""
            if log.count(FAILED) > failed or log.count(FAILED_SAVE) > saves:
                return True
            if at != "end":
                return log.count(SYNCED % version) > synced
            return len(w.reports()) > posted or any(
                line.partition("DebugMessage ")[2].startswith(EVALUATED)
                for line in log.read()[lines:])
        self.wait_for(met, "the full disk met after " + done, timeout=300)
        self.assertEqual(log.count(SITE_DELETED), 0, self.shown_both(
            "after %s the agent deleted the site" % done))
        gathers = log.count(GATHERING)
        synced = log.count(SYNCED % version)
        gather_failed = log.count(FAILED) > failed
        if at != "end" and not gather_failed:
            done += " (the gather ended all the same)"
        os.unlink(filler)
        freed = time.monotonic()
        if gather_failed:
            line = [line for line in log.read() if FAILED in line][-1]
            done += " (%s)" % line.partition(FAILED + " - ")[2].partition(" - gather url")[0]
            # Tried again by itself, without a notification or a restart.
            self.wait_for(lambda: log.count(GATHERING) > gathers, "the gather tried again "
                          "after " + done, timeout=300)
            retried = time.monotonic() - freed
            self.assertLess(retried, TIMER_RETRY * 0.75, self.shown_both(
                "after %s the gather was tried again %.1f s after the freeing, as at its "
                "retry, not as room returned" % (done, retried)))
            self.wait_for(lambda: log.count(SYNCED % version) > synced,
                          "the synchronization after " + done, timeout=300)
            done += ", tried again %.2f s after the freeing" % retried
        self.assertEqual(log.count(SITE_DELETED), 0, self.shown_both(
            "after %s the agent deleted the site" % done))
        self.twin_gathered()
        self.assert_views_alike(done)
        self.assertIsNone(self.agent.poll(), self.shown_both("after %s the agent ended" % done))
        print("%s: the view of %d relevant and %d removed items as the twin's" % (
            done, len(self.relevant), len(self.gone)), file=sys.stderr)
        self.assertEqual(w.stop_agent(self.agent), 0)
        self.agent = None


class FullAsTheHoldBegins(FullDiskRegather):
    folder_prefix = "orvclient-full-disk-hold-"
    PHASE = "hold"

    def test_the_gather_goes_on_once_room_returns(self):
        self.goes_on_once_room_returns()


class FullInTheRemovals(FullDiskRegather):
    folder_prefix = "orvclient-full-disk-removals-"
    PHASE = "removals"

    def test_the_gather_goes_on_once_room_returns(self):
        self.goes_on_once_room_returns()


class FullInTheMerge(FullDiskRegather):
    folder_prefix = "orvclient-full-disk-merge-"
    PHASE = "merge"

    def test_the_gather_goes_on_once_room_returns(self):
        self.goes_on_once_room_returns()


class FullInTheAdding(FullDiskRegather):
    folder_prefix = "orvclient-full-disk-adding-"
    PHASE = "adding"

    def test_the_gather_goes_on_once_room_returns(self):
        self.goes_on_once_room_returns()


class FullOnceSynchronized(FullDiskRegather):
    folder_prefix = "orvclient-full-disk-end-"
    PHASE = "end"

    def test_the_gather_goes_on_once_room_returns(self):
        self.goes_on_once_room_returns()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)

#!/usr/bin/env python3
"""A staged copy of the running action's file that cannot be read, as the real ORVClient meets
it: a version brings the action's file again (signed anew) while the action runs, and every
read of the staged copy fails with EIO (a library preloaded into the agent makes them fail).
The gather fails on the file's error and the action goes on; once the file reads again and
the action has ended, the version is gathered, and the action has run once, to its end.

    unreadable_staged_copy_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT PRELOAD
                                         [unittest arguments]

SIGNER is action_world_test_signer: it signs the action as the deployment's operator;
PRELOAD is the file fault library (testing/foundation/file_faults_preload.c).
"""

import errno
import os
import shutil
import subprocess
import sys
import unittest

SOURCE = sys.argv[4]
PRELOAD = os.path.abspath(sys.argv[5])
sys.path.insert(0, os.path.join(SOURCE, "actions/engine"))
import action_world_test  # noqa: E402
from action_world_test import ActionWorld, out, until_written  # noqa: E402
sys.path.insert(0, os.path.join(SOURCE, "programs/agent"))
import composition_actions_world_test as held  # noqa: E402
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
from world_case import require  # noqa: E402
sys.path.insert(0, os.path.join(SOURCE, "testing/relay"))
import relay_notify  # noqa: E402
import site_maker  # noqa: E402

# The staged copy's path ends so: the site's gather folder and the file's name.
STAGED = "/Get/again.zqf"


def sanitizer_runtimes(program):
    """The sanitizer runtime the program links (AddressSanitizer's, ThreadSanitizer's), which
    must come first in LD_PRELOAD; none for a build without one."""
    linked = subprocess.run(["ldd", program], capture_output=True, text=True,
                            check=True).stdout
    return [line.split("=>")[1].split()[0] for line in linked.splitlines()
            if ("libasan" in line or "libtsan" in line) and "=>" in line]


class FaultyReadsWorld(ActionWorld):
    """The action world whose agent has the read fault library preloaded, armed by the
    control file."""

    def fault_control(self):
        return os.path.join(self.folder, "read-faults")

    def environment(self):
        env = ActionWorld.environment(self)
        env["LD_PRELOAD"] = " ".join(sanitizer_runtimes(self.program) + [PRELOAD])
        env["ORV_READ_FAULT_CONTROL"] = self.fault_control()
        return env

    def arm(self, nth, error, suffix):
        """From now on the nth pass over a file whose path ends with suffix, and every later
        one, fail their reads with error."""
        making = self.fault_control() + ".new"
        with open(making, "w") as f:
            f.write("%d %d %s\n" % (nth, error, suffix))
        os.replace(making, self.fault_control())

    def disarm(self):
        if os.path.exists(self.fault_control()):
            os.remove(self.fault_control())

    def passes(self):
        try:
            with open(self.fault_control() + ".passes") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []


class StagedCopyThatCannotBeRead(held.ActionFilePublishedAgain):
    ID = 761

    @classmethod
    def setUpClass(cls):
        require(shutil.which("ldd"), "ldd (libc-bin), to preload the read fault library")
        super().setUpClass()

    @classmethod
    def make_world(cls, folder):
        return FaultyReadsWorld(cls.actions, action_world_test.PROGRAM,
                                action_world_test.DEPLOYMENT_BASE, SOURCE, folder)

    @classmethod
    def relevance(cls, world):
        # Relevant until it has ended once.
        return until_written(world, "ended")

    def tearDown(self):
        self.world.disarm()
        held.ActionFilePublishedAgain.tearDown(self)

    def test_the_gather_fails_on_the_files_error_and_the_action_goes_on(self):
        self.world.disarm()
        self.start()
        self.wait_for(lambda: self.lines_of("started"), "the action's start")
        self.wait_for(lambda: self.lines("SetupListener success: port %d" % self.listen_port),
                      "the listener")
        # The version comes as a difference archive, unpacked into the gather folder without
        # a read: the check for the running action makes the first pass over the copy.
        self.world.arm(1, errno.EIO, STAGED)
        site = site_maker.Site(os.path.join(self.world.folder, "site"))
        site.change(change={"again.zqf": self.signed_bytes("again.zqf", held.action(
            self.ID, self.SCRIPT % "first", relevance=self.relevance(self.world),
            head=held.CURRENT))})
        version = site.version
        self.world.notify(self.listen_port,
                          relay_notify.short(7601, relay_notify.GATHER_ACTION, version))
        failed = "Gather::SyncSite caught FileIOError"
        ended = "(action:%d) ending action" % self.ID
        self.wait_for(lambda: self.lines(failed) or self.lines(ended) or
                      self.synchronized(version), "the gather's end")
        self.assertIn("pass 1 failed", self.world.passes())
        self.assertEqual(self.lines(ended), [], self.log_tail())
        self.assertEqual(self.synchronized(version), [])
        self.assertTrue(self.lines(failed), self.log_tail())
        self.assertEqual(self.lines("Active action prevents gather."), [], self.log_tail())
        self.assertEqual(self.lines_of("ended"), [])

        # The file reads again: the version waits for the action's end, then follows it.
        self.world.disarm()
        open(out(self.world, "release"), "w").close()
        self.wait_for(lambda: self.lines(ended), "the action's end")
        self.assertTrue(self.world.gather_version(version, agent=self.agent), self.log_tail())
        self.stop()
        self.assert_ran_once_to_its_end()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[6:], verbosity=2)

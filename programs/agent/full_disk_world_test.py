#!/usr/bin/env python3
"""A start on a full data folder: ORVClient registers with the test relay and reports once;
then its data folder is put on a small tmpfs of the test's own, filled to the last byte, and
the agent started again. It ends with status 1 as before, naming the cause ("No space left
on device" and the folder) on standard error, and its client log holds no part of an entry.

    full_disk_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

Mounting needs root and `mount`/`umount`: skipped, naming what is missing, without them
(failed under CI=true). Python standard library.
"""

import errno
import glob
import os
import shutil
import subprocess
import sys
import unittest

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
from orvclient_world import World  # noqa: E402
from world_case import WorldCase, require  # noqa: E402


class StartOnAFullDisk(WorldCase):
    folder_prefix = "orvclient-full-disk-"

    @classmethod
    def make_world(cls, folder):
        return World(PROGRAM, DEPLOYMENT_BASE, SOURCE, folder)

    @classmethod
    def setUpClass(cls):
        require(os.geteuid() == 0, "root, to mount a tmpfs")
        require(shutil.which("mount") and shutil.which("umount"), "mount and umount")
        super().setUpClass()

    def setUp(self):
        super().setUp()
        self.mounted = False

    def tearDown(self):
        super().tearDown()
        if self.mounted:
            subprocess.run(["umount", "-l", self.world.storage], capture_output=True)

    def mount_full_storage(self):
        """The data folder on an 8 MB tmpfs, its files carried over, then filled."""
        w = self.world
        keep = w.storage + ".before-mount"
        shutil.copytree(w.storage, keep, symlinks=True)
        run = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m", "orv-full-disk",
                              w.storage], capture_output=True, text=True)
        if run.returncode != 0:
            shutil.rmtree(keep)
            require(False, "a tmpfs mount here: " + run.stderr.strip())
        self.mounted = True
        for name in os.listdir(keep):
            src = os.path.join(keep, name)
            if os.path.isdir(src):
                shutil.copytree(src, os.path.join(w.storage, name), symlinks=True)
            else:
                shutil.copy2(src, w.storage)
        shutil.rmtree(keep)
        with open(os.path.join(w.storage, "filler"), "wb", buffering=0) as f:
            for size in (1 << 20, 4096, 1):
                while True:
                    try:
                        f.write(b"\0" * size)
                    except OSError as e:
                        if e.errno != errno.ENOSPC:
                            raise
                        break

    def logs(self):
        found = {}
        for name in glob.glob(os.path.join(self.world.storage, "__ORVData/__Global/Logs/*")):
            with open(name, "rb") as f:
                found[name] = f.read()
        return found

    def test_the_cause_is_named_and_no_entry_is_cut(self):
        w = self.world
        w.start_relay()
        w.make_root()
        self.agent = w.start_agent()
        self.wait_for(lambda: w.count("Report posted successfully") >= 1, "the first report")
        self.assertEqual(w.stop_agent(self.agent), 0)
        self.agent = None
        self.mount_full_storage()
        before = self.logs()
        run = subprocess.run([w.program, "-noservice"], env=w.environment(),
                             capture_output=True, text=True, timeout=300)
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertIn("No space left on device: '%s" % w.storage, run.stderr)
        after = self.logs()
        self.assertEqual(sorted(after), sorted(before))
        for name, text in after.items():
            # Whatever fitted is whole entries: the old text, then complete lines.
            self.assertTrue(text.startswith(before[name]), name)
            self.assertTrue(text.endswith(b"\n"), (name, text[-80:]))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)

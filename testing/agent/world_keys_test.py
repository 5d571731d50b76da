#!/usr/bin/env python3
"""The keys that the worlds of a build share (World._copy_shared_fixtures): worlds made side
by side from one deployment base get them from a single making, each world holds a copy of its
own, and a changed base has them made anew, the old ones removed.

    world_keys_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

The base is copied into the test's folder, so that the build's own shared keys stay as they
are. Python standard library and `openssl` (through the makers).
"""

import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
from orvclient_world import FIXTURE_FOLDERS, World  # noqa: E402

# Run by a second process: a world in FOLDER copies the keys made for BASE.
KEYS_OF = """
import os
import sys
sys.path.insert(0, sys.argv[1])
from orvclient_world import World
world = World(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5])
os.makedirs(world.folder)
sys.exit(0 if world._copy_shared_fixtures() else 1)
"""


def same_tree(one, other):
    """Whether two folders hold the same names with the same bytes."""
    compared = filecmp.dircmp(one, other)
    if compared.left_only or compared.right_only or compared.funny_files:
        return False
    _, mismatch, errors = filecmp.cmpfiles(one, other, compared.common_files, shallow=False)
    if mismatch or errors:
        return False
    return all(same_tree(os.path.join(one, d), os.path.join(other, d))
               for d in compared.common_dirs)


class SharedKeys(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="orvclient-world-keys-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.trust = os.path.join(self.folder, "trust")
        self.base = os.path.join(self.trust, "example_deployment")
        shutil.copytree(DEPLOYMENT_BASE, self.base, symlinks=True)

    def keys_folders(self):
        cache = os.path.join(self.trust, "world-fixtures")
        return sorted(os.path.join(cache, n) for n in os.listdir(cache) if n != "lock")

    def keys_side_by_side(self, count):
        """The keys folders there are once COUNT processes, started together, copied the
        keys into worlds of their own."""
        worlds = [tempfile.mkdtemp(dir=self.folder, prefix="world-") for _ in range(count)]
        for world in worlds:
            os.rmdir(world)
        runs = [subprocess.Popen(
            [sys.executable, "-c", KEYS_OF, os.path.join(SOURCE, "testing/agent"), PROGRAM,
             self.base, SOURCE, world],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) for world in worlds]
        for run in runs:
            out, err = run.communicate(timeout=600)
            self.assertEqual(run.returncode, 0, err)
        self.worlds = worlds
        return self.keys_folders()

    def test_worlds_side_by_side_share_one_making_and_hold_copies(self):
        found = self.keys_side_by_side(3)
        self.assertEqual(len(found), 1, found)
        # The makers ran in the shared folder, never in a world's.
        self.assertTrue(os.path.isfile(os.path.join(found[0], "make.log")))
        for world in self.worlds:
            self.assertFalse(os.path.exists(os.path.join(world, "make.log")), world)
            for name in FIXTURE_FOLDERS:
                copy = os.path.join(world, name)
                self.assertFalse(os.path.samefile(copy, os.path.join(found[0], name)))
                self.assertTrue(same_tree(copy, os.path.join(found[0], name)), name)

        world = World(PROGRAM, self.base, SOURCE, os.path.join(self.folder, "made"))
        world.make()
        self.assertTrue(os.path.isfile(os.path.join(world.folder, "mastheads",
                                                    "action.masthead")))
        self.assertEqual(self.keys_folders(), found)

    def test_a_changed_base_has_its_keys_made_anew(self):
        first = self.keys_side_by_side(1)
        complete = os.path.join(self.base, "complete")
        before = os.stat(complete).st_mtime_ns
        with open(complete, "a") as f:
            f.write("\n")
        os.utime(complete, ns=(before + 1000000000, before + 1000000000))
        second = self.keys_side_by_side(1)
        self.assertEqual(len(second), 1, second)
        self.assertNotEqual(first, second)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)

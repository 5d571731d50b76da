#!/usr/bin/env python3
"""The shared key folder of a system root ("var/opt/ORVCommon" below it), as ORVClient finds
it at start-up: a salt file that others may write, in a folder of the usual mode, is given
back to its owner alone before the agent goes on (the salt files mode 0400, the folder 0500);
a folder whose files only their owner may write is left as it is; and where the quorbel
service is installed (its package in the system root's package database), the agent leaves
the folder to it.

    key_folder_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

Python standard library.
"""

import os
import stat
import sys
import unittest

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
from orvclient_world import World  # noqa: E402
from world_case import WorldCase  # noqa: E402

SALT_FILES = ("ORVShared.id", "ORVLib.id", "ORVDeploy.id", "ORVComm.id")


def mode_of(path):
    return stat.S_IMODE(os.stat(path).st_mode)


class KeyFolderAtStartUp(WorldCase):
    folder_prefix = "orvclient-key-folder-"

    @classmethod
    def make_world(cls, folder):
        return World(PROGRAM, DEPLOYMENT_BASE, SOURCE, folder)

    def tearDown(self):
        super().tearDown()
        # A folder of mode 0500 is emptied by its owner alone.
        if os.path.isdir(self.key_folder()):
            os.chmod(self.key_folder(), 0o700)

    def key_folder(self):
        return os.path.join(self.world.root, "var/opt/ORVCommon")

    def start(self, writable_by_others, quorbel=False):
        """A fresh root whose key folder (mode 0755) holds the four salt files, of mode 0400
        but those named in WRITABLE_BY_OTHERS, of mode 0666; with QUORBEL, the quorbel
        service's package installed. The agent is started and has entered its loop."""
        w = self.world
        w.start_relay()
        w.make_root()
        folder = self.key_folder()
        os.makedirs(folder)
        for name in SALT_FILES:
            path = os.path.join(folder, name)
            with open(path, "w"):
                pass
            os.chmod(path, 0o666 if name in writable_by_others else 0o400)
        os.chmod(folder, 0o755)
        if quorbel:
            package = os.path.join(w.root, "var/sadm/pkg/ORVQuorbelServer")
            os.makedirs(package)
            with open(os.path.join(package, "pkginfo"), "w") as f:
                f.write("NAME=Quorbel Server\nVERSION=10.0.7.52\n")
        self.agent = w.start_agent()
        w.wait_log("Entering Service Loop.", agent=self.agent)

    def modes(self):
        folder = self.key_folder()
        return mode_of(folder), {n: mode_of(os.path.join(folder, n)) for n in SALT_FILES}

    def test_a_salt_file_others_may_write_is_repaired(self):
        self.start(["ORVComm.id"])
        self.assertEqual(self.modes(), (0o500, {n: 0o400 for n in SALT_FILES}))

    def test_a_folder_whose_files_only_their_owner_may_write_is_left_alone(self):
        self.start([])
        self.assertEqual(self.modes(), (0o755, {n: 0o400 for n in SALT_FILES}))

    def test_the_quorbel_service_looks_after_the_folder_itself(self):
        self.start(["ORVComm.id"], quorbel=True)
        modes = {n: 0o400 for n in SALT_FILES}
        modes["ORVComm.id"] = 0o666
        self.assertEqual(self.modes(), (0o755, modes))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)

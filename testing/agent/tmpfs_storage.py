"""A world test's data folder on a small tmpfs of the test's own, and the fill of a file system
to its last byte. Mounting needs root and `mount`/`umount`: the class is skipped, naming what is
missing, without them (failed under CI=true). Python standard library.

    class Full(TmpfsStorage, WorldCase):
        def test_it(self):
            self.mount_storage("32m")        # after the world's make_root
            fill(os.path.join(self.world.storage, "filler"))
"""

import errno
import os
import shutil
import subprocess

from world_case import require


def fill(path):
    """Writes zeros to PATH until its file system is full to the last byte."""
    with open(path, "wb", buffering=0) as f:
        for size in (1 << 20, 4096, 1):
            while True:
                try:
                    f.write(b"\0" * size)
                except OSError as e:
                    if e.errno != errno.ENOSPC:
                        raise
                    break


class TmpfsStorage:
    """A world case whose test may put the world's data folder on a tmpfs of its own, or
    another world's (mount_storage), each unmounted after the test."""

    @classmethod
    def setUpClass(cls):
        require(os.geteuid() == 0, "root, to mount a tmpfs")
        require(shutil.which("mount") and shutil.which("umount"), "mount and umount")
        super().setUpClass()

    def setUp(self):
        super().setUp()
        self.mounted = []

    def tearDown(self):
        super().tearDown()
        for storage in self.mounted:
            subprocess.run(["umount", "-l", storage], capture_output=True,
                           env=self.mount_environment())

    def mount_environment(self):
        """mount(8) keeps its table of the mounts' own options in the world's folder, not
        the machine's /run/mount."""
        return dict(os.environ, LIBMOUNT_UTAB=os.path.join(self.world.folder, "mount-utab"))

    def mount_storage(self, size, world=None):
        """The data folder of WORLD (the class's world unless given) on a tmpfs of SIZE, its
        files carried over."""
        w = self.world if world is None else world
        keep = w.storage + ".before-mount"
        shutil.copytree(w.storage, keep, symlinks=True)
        run = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "orv-full-disk",
                              w.storage], capture_output=True, text=True,
                             env=self.mount_environment())
        if run.returncode != 0:
            shutil.rmtree(keep)
            require(False, "a tmpfs mount here: " + run.stderr.strip())
        self.mounted.append(w.storage)
        for name in os.listdir(keep):
            src = os.path.join(keep, name)
            if os.path.isdir(src):
                shutil.copytree(src, os.path.join(w.storage, name), symlinks=True)
            else:
                shutil.copy2(src, w.storage)
        shutil.rmtree(keep)

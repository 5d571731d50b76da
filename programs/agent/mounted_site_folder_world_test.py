#!/usr/bin/env python3
"""ORVClient whose action site's folder under __ORVData cannot be removed, mounted or marked
before its first start: a tmpfs of its own, a bind mount of another folder, and an immutable
file in a folder inside it or directly in it. At the first registration's client reset the
site's folder is removed as far as the system lets it (the mount point, or the file and the
folders holding it, stay); the client log names what stayed ("Removal of ... left N entries
in place; the first: ... (Device or resource busy)"), and the agent goes on: it gathers the
site again into the folder that stayed (an immutable file there, which the site does not
list, is named as its gather leaves it) and reports, and gathers again after a restart.

And a client key with the immutable mark when a client reset drops the keys (a new epoch of
the action site, then a key exchange the relay refuses with a conflict, so that the computer
id is 0 at the reset): the reset names the key that stayed and goes on; after a restart the
new key cannot replace it, the key exchange fails and is logged, and the agent reports with
no key installed.

    mounted_site_folder_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

Mounting and the immutable mark need root; the mounts are made in a mount namespace of the
test's own, which no other process sees. Skipped, naming what is missing, where these cannot
be had (failed under CI=true). Python standard library.
"""

import array
import fcntl
import os
import shutil
import sys
import time
import unittest

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
from orvclient_world import SITE_NAME, World, make_client_authority  # noqa: E402
import relay_notify  # noqa: E402
import site_maker  # noqa: E402
from world_case import WorldCase, free_udp_port, require  # noqa: E402
from own_mounts import LIBC, MNT_DETACH, MS_BIND, call, own_mount_namespace  # noqa: E402

FS_IOC_GETFLAGS = 0x80086601
FS_IOC_SETFLAGS = 0x40086602
FS_IMMUTABLE_FL = 0x00000010


def set_immutable(path, on):
    """The immutable mark of PATH on or off; None when done, else why not."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    try:
        flags = array.array("i", [0])
        fcntl.ioctl(fd, FS_IOC_GETFLAGS, flags, True)
        flags[0] = flags[0] | FS_IMMUTABLE_FL if on else flags[0] & ~FS_IMMUTABLE_FL
        fcntl.ioctl(fd, FS_IOC_SETFLAGS, flags, True)
    except OSError as e:
        return e.strerror
    finally:
        os.close(fd)
    return None


class ReportingSoon(WorldCase):
    # A report soon after the gather: the agent's going on is seen at once.
    world_settings = {"_ORVClient_Report_MinimumInterval": "1"}

    @classmethod
    def make_world(cls, folder):
        return World(PROGRAM, DEPLOYMENT_BASE, SOURCE, folder)


class SiteFolderThatStays(ReportingSoon):
    folder_prefix = "orvclient-mounted-site-"

    @classmethod
    def setUpClass(cls):
        require(os.geteuid() == 0, "root, to mount over the site's folder")
        why = own_mount_namespace()
        require(why is None, "a mount namespace of the test's own: %s" % why)
        super().setUpClass()

    def setUp(self):
        super().setUp()
        self.undo = []
        # A file the site's gather is to remove and cannot (set by the plant).
        self.gather_leaves = None

    def tearDown(self):
        super().tearDown()
        for step in reversed(self.undo):
            step()

    def site_folder(self):
        return os.path.join(self.world.storage, "__ORVData", SITE_NAME)

    def tmpfs(self, site):
        call("tmpfs", LIBC.mount(b"orv-site", site.encode(), b"tmpfs", 0, b"size=8m"))
        self.undo.append(lambda: LIBC.umount2(site.encode(), MNT_DETACH))
        return "Device or resource busy", 1

    def bind(self, site):
        source = os.path.join(self.world.folder, "bound-site")
        shutil.rmtree(source, ignore_errors=True)
        os.makedirs(source)
        with open(os.path.join(source, "left-before.txt"), "w") as f:
            f.write("from before the start\n")
        call("bind mount", LIBC.mount(source.encode(), site.encode(), None, MS_BIND, None))
        self.undo.append(lambda: LIBC.umount2(site.encode(), MNT_DETACH))
        return "Device or resource busy", 1

    def marked(self, stray):
        """Writes the file STRAY and sets its immutable mark until the test ends."""
        with open(stray, "w") as f:
            f.write("marked\n")
        why = set_immutable(stray, True)
        if why is not None:
            self.skipTest("the immutable mark on %s: %s" % (self.world.storage, why))
        self.undo.append(lambda: set_immutable(stray, False))

    def immutable_file(self, site):
        # In a folder of its own: the site's gather removes the files of the site's folder
        # that the site does not list, and its folders are no concern of it.
        os.makedirs(os.path.join(site, "kept"))
        stray = os.path.join(site, "kept", "kept-by-its-mark.txt")
        self.marked(stray)
        # The file, its folder, and the site's folder that holds them.
        return "Operation not permitted", 3

    def immutable_file_directly(self, site):
        # Directly in the site's folder: the gather that follows the reset finds a file the
        # site does not list, and its removal is refused too.
        stray = os.path.join(site, "kept-by-its-mark.txt")
        self.marked(stray)
        self.gather_leaves = stray
        # The file and the site's folder that holds it.
        return "Operation not permitted", 2

    def check_the_agent_goes_on(self, plant):
        w = self.world
        w.make_root()
        site = self.site_folder()
        os.makedirs(site)
        reason, entries = plant(site)
        w.start_relay()
        self.agent = w.start_agent()
        self.wait_for(lambda: w.count("Report posted successfully") >= 1, "the first report")
        self.assertIsNone(self.agent.poll(), w.agent_output())
        log = w.log_entries()
        self.assertTrue(any("Client resetting" in e for e in log), "\n".join(log[-40:]))
        # The first start's look at the data folder removes the folder no site owns yet as
        # far as it goes too; the reset's removal is the one after "Client resetting".
        reset = max(i for i, e in enumerate(log) if "Client resetting" in e)
        removal = [e for e in log[reset:] if e.startswith("Removal of \"%s\"" % site)]
        self.assertEqual(len(removal), 1, "\n".join(log[-40:]))
        self.assertIn(" left %d entr" % entries, removal[0])
        self.assertTrue(removal[0].endswith("(%s)" % reason), removal[0])
        self.assertFalse([e for e in log if "Unhandled error" in e], "\n".join(log[-40:]))
        if self.gather_leaves is not None:
            self.check_the_gather_leaves_it(log[reset:], self.gather_leaves)
        # The site was gathered again into the folder that stayed.
        self.assertTrue(os.path.isdir(site))
        self.assertTrue(any(name != "kept" for name in os.listdir(site)), os.listdir(site))
        # And so at the next start: it gathers again into the folder that stayed.
        self.assertEqual(w.stop_agent(self.agent), 0, w.agent_output())
        before = w.count("Successful Synchronization with site")
        self.agent = w.start_agent()
        self.wait_for(lambda: w.count("Successful Synchronization with site") > before,
                      "a gather after the restart")
        self.assertIsNone(self.agent.poll(), w.agent_output())
        self.assertEqual(w.stop_agent(self.agent), 0, w.agent_output())
        self.agent = None

    def check_the_gather_leaves_it(self, log, stray):
        """The gather after the reset names the unlisted file it could not remove, goes on
        and succeeds; the site is not taken for corrupted."""
        shown = "\n".join(log[-40:])
        line = 'Removal of "%s" left 1 entry in place; the first: "%s" (Operation not permitted)'
        self.assertIn(line % (stray, stray), log, shown)
        self.assertTrue(any("Successful Synchronization with site" in e for e in log), shown)
        for failure in ("Site data corrupted", "No action site", "caught FileIOError"):
            self.assertFalse([e for e in log if failure in e], shown)
        self.assertTrue(os.path.exists(stray))

    def test_a_tmpfs_on_the_site_folder(self):
        self.check_the_agent_goes_on(self.tmpfs)

    def test_a_bind_mount_on_the_site_folder(self):
        self.check_the_agent_goes_on(self.bind)

    def test_an_immutable_file_in_the_site_folder(self):
        self.check_the_agent_goes_on(self.immutable_file)

    def test_an_immutable_file_directly_in_the_site_folder(self):
        self.check_the_agent_goes_on(self.immutable_file_directly)


class KeyThatStays(ReportingSoon):
    """A client key that cannot be removed (the immutable mark on it) when a client reset
    drops the agent's keys: the reset names the file that stayed and goes on; the new key
    the relay certifies cannot be put over it, so the key exchange fails, is logged and is
    tried again; the agent goes on reporting, with no key installed."""
    folder_prefix = "orvclient-key-that-stays-"
    EXCHANGED = "Completed automatic client authentication key exchange."
    EXCHANGE_FAILED = "Failed automatic client authentication key exchange"

    @classmethod
    def setUpClass(cls):
        require(os.geteuid() == 0, "root, to set the immutable mark on the client key")
        require(shutil.which("openssl") is not None, "the openssl command")
        super().setUpClass()
        make_client_authority(cls.world, serial=11904)

    def setUp(self):
        super().setUp()
        self.undo = []

    def tearDown(self):
        super().tearDown()
        for step in reversed(self.undo):
            step()

    def new_epoch(self, epoch):
        """The site's next version, whose epoch file holds EPOCH; its version number."""
        site = site_maker.Site(os.path.join(self.world.folder, "site"))
        return site.change(add={"ActionSiteEpoch.txt": epoch.encode() + b"\n"})

    def test_an_immutable_key_across_a_client_reset(self):
        w = self.world
        w.make_root()
        first = self.new_epoch("first")
        w.start_relay({"listen_port": free_udp_port()})
        self.agent = w.start_agent()
        self.wait_for(lambda: w.count("Successful Synchronization with site '%s' (version %d)" %
                                      (SITE_NAME, first)), "the first gather", timeout=60)
        self.wait_for(lambda: w.count(self.EXCHANGED) == 1, "the first key exchange")
        self.wait_for(lambda: w.count("Report posted successfully") >= 1, "the first report")
        key = os.path.join(w.storage, "KeyStorage", "__ClientKey.pvk")
        with open(key, "rb") as f:
            held = f.read()
        why = set_immutable(key, True)
        if why is not None:
            self.skipTest("the immutable mark on %s: %s" % (key, why))
        self.undo.append(lambda: set_immutable(key, False))

        # A new epoch of the action site: the agent registers anew and exchanges keys for its
        # new computer id; the relay answers that exchange with a conflict, which takes the
        # computer id back to 0, so that the client reset that follows drops the keys.
        reports = w.count("Report posted successfully")
        w.update_plan({"faults": [{"match": "key-exchange", "kind": "status", "status": 409,
                                   "times": 1}]})
        second = self.new_epoch("second")
        notified = []

        def epoch_changed():
            # Told again every 15 s: a datagram may be lost.
            if not notified or time.monotonic() - notified[-1] > 15:
                w.notify(w.plan["listen_port"], relay_notify.short(
                    len(notified) + 1, relay_notify.GATHER_ACTION, second))
                notified.append(time.monotonic())
            return w.count("Action site epoch changed") >= 1
        self.wait_for(epoch_changed, "the new epoch")
        line = 'Removal of "%s" left 1 entry in place; the first: "%s" (Operation not permitted)'
        line = line % (key, key)
        self.wait_for(lambda: line in w.log_entries(), "the reset's removal of the keys")
        after = w.log_entries().index(line)
        self.wait_for(lambda: any("Report posted successfully" in e
                                  for e in w.log_entries()[after:]), "a report after the reset")
        self.assertIsNone(self.agent.poll(), w.agent_output())
        log = w.log_entries()
        shown = "\n".join(log[-60:])
        epoch = max(i for i, e in enumerate(log) if "Action site epoch changed" in e)
        reset = max(i for i, e in enumerate(log) if i < after and e == "Client resetting")
        self.assertGreater(reset, epoch, shown)
        self.assertNotIn("Client has an AuthenticationCertificate", log[after:], shown)
        with open(key, "rb") as f:
            self.assertEqual(f.read(), held)
        self.assertEqual(w.stop_agent(self.agent), 0, w.agent_output())

        # At the next start the agent has no keys; it registers, and the new key the relay
        # certifies cannot be put over the one that stayed: the exchange fails, is logged,
        # and the agent goes on reporting with no key installed.
        started = len(w.log_entries())
        self.agent = w.start_agent()

        def since_start(text):
            return [e for e in w.log_entries()[started:] if text in e]
        self.wait_for(lambda: since_start(self.EXCHANGE_FAILED), "the key exchange after the start")
        self.wait_for(lambda: since_start("Report posted successfully"),
                      "a report after the start")
        self.assertIsNone(self.agent.poll(), w.agent_output())
        shown = "\n".join(w.log_entries()[-60:])
        self.assertIn("FileMoveError", since_start(self.EXCHANGE_FAILED)[0], shown)
        self.assertFalse(since_start("Client has an AuthenticationCertificate"), shown)
        for failure in ("Unhandled error", "Unexpected error"):
            self.assertFalse([e for e in w.log_entries() if failure in e], shown)
        with open(key, "rb") as f:
            self.assertEqual(f.read(), held)
        self.assertEqual(w.stop_agent(self.agent), 0, w.agent_output())
        self.agent = None


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)

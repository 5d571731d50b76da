#!/usr/bin/env python3
"""Reports of the running ORVClient after its custom site's files changed on disk, as the
test relay receives them: one table of the ways a site file changes, each row's change
turning its item's relevance clause false ("not false" to "not  true", the same length). Each
row's verdict: a report received after the change states its item no longer relevant, as a
fresh agent's look at every file would, within a report interval and the bound the agent
keeps for every file (shortened to BOUND seconds here), with room for a loaded machine.

Whatever finds the change first (the folder watch, the evaluation pass's own look at every
file, the bound) is left to the agent: the table asks only what its reports come to state.

The rows: written in place; appended to (cut back to the clause, the rest written again in
append mode); written through a shared mapping, then closed; renamed over; written through its
name in another folder (made before the look); more changes at once than the watch's queue
holds, then written; the sites' data folder moved aside and made again, then written; written
through a mapping kept open (made before the look); written through a name made in another
folder after the look. A change that leaves the file's status as it was (a write through a
mapping on a tmpfs keeps its times) is no change a look at the file's status can tell: the
row says so on standard error and is not failed.

The table runs on the build's own disk and again, as root, on a tmpfs mounted below the
test's run folder, in a mount namespace of the test's own; skipped naming why where that
cannot be had (failed under CI=true). A plain user's tmpfs would be mounted in a user
namespace, where the system's folders belong to a user it does not map: the agent rightly
refuses the paths they lead to, so the tmpfs table skips for a plain user, saying so.

    disk_look_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

Python standard library.
"""

import glob
import mmap
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(sys.argv[4], "actions/engine"))
sys.path.insert(0, os.path.join(sys.argv[4], "programs/agent"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from action_world_test import action, until_written, PROGRAM, DEPLOYMENT_BASE, SOURCE  # noqa: E402
from report_world_test import ReportsOfTheAgent  # noqa: E402
import site_removal_world_test as removal  # noqa: E402
from world_case import require  # noqa: E402
from own_mounts import LIBC, MNT_DETACH, call, own_mount_namespace  # noqa: E402

BOUND = 4
# The report interval the tests set, and the room left for a loaded machine.
INTERVAL = int(ReportsOfTheAgent.world_settings["_ORVClient_Report_MinimumInterval"])
LOAD = 120
# Row k's file holds item ROW + k.
ROW = 700
# Each row's relevance clause, and what its change puts in its place.
RELEVANT, NOT_RELEVANT = b"not false", b"not  true"

def clause_at(path):
    with open(path, "rb") as f:
        at = f.read().find(RELEVANT)
    assert at > 0, path
    return at


def in_place(path, scratch):
    at = clause_at(path)
    with open(path, "r+b") as f:
        f.seek(at)
        f.write(NOT_RELEVANT)


def appended(path, scratch):
    with open(path, "rb") as f:
        text = f.read()
    at = text.find(RELEVANT)
    with open(path, "ab") as f:
        f.truncate(at)
        f.write(NOT_RELEVANT + text[at + len(RELEVANT):])


def mapped_then_closed(path, scratch):
    at = clause_at(path)
    with open(path, "r+b") as f:
        m = mmap.mmap(f.fileno(), 0)
    m[at:at + len(NOT_RELEVANT)] = NOT_RELEVANT
    m.close()


def renamed_over(path, scratch):
    with open(path, "rb") as f:
        text = f.read()
    with open(path + ".new", "wb") as f:
        f.write(text.replace(RELEVANT, NOT_RELEVANT))
    os.rename(path + ".new", path)


def elsewhere(path, scratch):
    return os.path.join(scratch, os.path.basename(path))


def linked_elsewhere(path, scratch):
    """Made before the look that precedes the change: a second name in another folder (the
    file's times kept)."""
    st = os.stat(path)
    os.link(path, elsewhere(path, scratch))
    os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))


def written_elsewhere(path, scratch):
    in_place(elsewhere(path, scratch), scratch)


def flood_then_write(path, scratch):
    """Changes at once past the watch's queue (two names in turn, so that none is folded into
    the one before), then the file's own change, whose event the full queue drops."""
    with open("/proc/sys/fs/inotify/max_queued_events") as f:
        most = int(f.read())
    folder = os.path.dirname(path)
    names = [os.path.join(folder, "flood-a"), os.path.join(folder, "flood-b")]
    for name in names:
        open(name, "w").close()
    for k in range(max(most + 100, 20000)):
        os.utime(names[k % 2])
    in_place(path, scratch)
    for name in names:
        os.unlink(name)


def data_folder_made_again(path, scratch):
    """The sites' data folder (the site folder's parent) moved aside and made again as it
    was, times kept: the site folder's watch follows the folder moved aside, and no event
    tells of it. The file's change is made in the new folder."""
    site = os.path.dirname(path)
    data = os.path.dirname(site)
    aside = os.path.join(scratch, "data-aside")
    os.rename(data, aside)
    shutil.copytree(aside, data, symlinks=True)
    in_place(path, scratch)


class KeptMap:
    """A mapping of the whole file, made and its descriptor closed before the look that
    precedes the change, then written and kept open to the end: no event follows the write."""
    maps = []

    @classmethod
    def make(cls, path, scratch):
        with open(path, "r+b") as f:
            cls.maps.append((mmap.mmap(f.fileno(), 0), clause_at(path)))

    @classmethod
    def write(cls, path, scratch):
        m, at = cls.maps[-1]
        m[at:at + len(NOT_RELEVANT)] = NOT_RELEVANT


def linked_after_the_look(path, scratch):
    os.link(path, elsewhere(path, scratch))
    in_place(elsewhere(path, scratch), scratch)


# (what, prepared before the look, change). The data folder made again changes every row's
# file (new files, new folder), so it goes alone first; the others change together after.
ALONE = [("the data folder moved aside and made again, then written", None,
          data_folder_made_again)]
TOGETHER = [
    ("written in place", None, in_place),
    ("appended to", None, appended),
    ("written through a shared mapping, then closed", None, mapped_then_closed),
    ("renamed over", None, renamed_over),
    ("written through its name in another folder", linked_elsewhere, written_elsewhere),
    ("more changes at once than the watch's queue holds, then written", None,
     flood_then_write),
    ("written through a mapping kept open", KeptMap.make, KeptMap.write),
    ("written through a name made in another folder after the look", None,
     linked_after_the_look),
]
ROWS = ALONE + TOGETHER


def row_file(k):
    return "row-%d.zqf" % k


class BoundWorld(removal.CustomSiteWorld):
    def environment(self):
        env = removal.CustomSiteWorld.environment(self)
        env["ORV_DISK_LOOK_BOUND_FOR_TEST"] = str(BOUND)
        return env


class CustomSiteReports(ReportsOfTheAgent):
    """An agent subscribed to a custom site of the class's files (`custom`), with the
    shortened bound."""

    @staticmethod
    def actions(world):
        files = ReportsOfTheAgent.actions(world)
        files["subscribe.zqf"] = action(
            811, removal.RAN % "subscribed" +
            'custom site subscribe %s as Lab on "{now}"\n' % removal.TAG,
            relevance=until_written(world, "subscribed"), head=removal.CURRENT,
            site_url=removal.ACTION_SITE)
        return files

    @classmethod
    def make_world(cls, folder):
        return BoundWorld(cls.actions, cls.custom, PROGRAM, DEPLOYMENT_BASE, SOURCE, folder)

    def plan(self):
        return {"sites": [{"folder": os.path.join(self.world.folder, "site"),
                           "archive_headers": True},
                          {"folder": self.world.custom_site(), "archive_headers": True}]}

    def site_file(self, name):
        found = glob.glob(os.path.join(self.world.storage, "__ORVData", "*", name))
        self.assertEqual(len(found), 1, found)
        return found[0]


class SiteFileChanges(CustomSiteReports):
    """The rows of the table, run by the classes below in one agent run each."""

    folder_prefix = "orvclient-disk-looks-"
    detail = "10"
    wait_timeout = 300
    where = None  # the build's temporary folder

    @staticmethod
    def custom(world):
        return {row_file(k): removal.item(ROW + k, "Row %d" % k, RELEVANT.decode())
                for k in range(len(ROWS))}

    @classmethod
    def setUpClass(cls):
        # The class's world below `where`, as WorldCase makes it below the temporary folder.
        saved = tempfile.tempdir
        tempfile.tempdir = cls.where
        try:
            super().setUpClass()
        finally:
            tempfile.tempdir = saved

    def tearDown(self):
        for m, _ in KeptMap.maps:
            m.close()
        KeptMap.maps.clear()
        ReportsOfTheAgent.tearDown(self)

    def stated(self, k, since):
        return any("-%d\r\n" % (ROW + k) in r for r in self.world.reports()[since:])

    def changes(self, rows):
        """Makes the changes of rows (their numbers in ROWS) together, after their
        preparation and a report's look at every file, and waits for each row's verdict."""
        scratch = tempfile.mkdtemp(dir=self.world.root, prefix="elsewhere-")
        for k in rows:
            if ROWS[k][1] is not None:
                ROWS[k][1](self.site_file(row_file(k)), scratch)
        # A report after the preparation: its look and the pass's went over every file.
        self.flip()
        since = len(self.world.reports())
        before = {k: os.stat(self.site_file(row_file(k))) for k in rows}
        for k in rows:
            ROWS[k][2](self.site_file(row_file(k)), scratch)
        written = time.monotonic()
        for k in rows:
            after = os.stat(self.site_file(row_file(k)))
            with self.subTest(ROWS[k][0]):
                if (before[k].st_size, before[k].st_mtime_ns) == (after.st_size,
                                                                   after.st_mtime_ns):
                    # A write through a mapping leaves a tmpfs file's times as they were.
                    print("%s: the file's status is unchanged here, which no look at a file's "
                          "status can tell; not waited for" % ROWS[k][0], file=sys.stderr)
                    continue
                self.wait_for(lambda: self.stated(k, since),
                              "%s: a report stating %d no longer relevant" % (ROWS[k][0],
                                                                              ROW + k),
                              timeout=max(0, written + INTERVAL + BOUND + LOAD -
                                          time.monotonic()))

    def table(self):
        self.first_report()
        # The custom site subscribed, gathered and reported, every row's item relevant.
        for k in range(len(ROWS)):
            self.report_with("+%d\r\n" % (ROW + k))
        self.changes([ROWS.index(row) for row in ALONE])
        self.changes([ROWS.index(row) for row in TOGETHER])
        self.stop()


class OnTmpfs:
    """The class's world on a tmpfs mounted below the test's run folder, in a mount namespace
    of the test's own."""

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest(
                "needs root to mount a tmpfs: in a plain user's user namespace / and the run "
                "folder's parents belong to a user it does not map, whose paths the agent "
                "refuses")
        cls.where = tempfile.mkdtemp(prefix="tmpfs-")
        why = own_mount_namespace()
        require(why is None, "a mount namespace of the test's own, to mount a tmpfs: %s" % why)
        try:
            call("tmpfs", LIBC.mount(b"orv-disk-looks", cls.where.encode(), b"tmpfs", 0,
                                       b"size=256m"))
        except OSError as e:
            require(False, "a tmpfs mounted at %s: %s" % (cls.where, e))
        try:
            super().setUpClass()
        except BaseException:
            cls.unmount()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            super().tearDownClass()
        finally:
            cls.unmount()

    @classmethod
    def unmount(cls):
        LIBC.umount2(cls.where.encode(), MNT_DETACH)
        os.rmdir(cls.where)


class SiteFileChangesOnTheBuildsDisk(SiteFileChanges):
    def test_a_report_after_each_change_states_it_as_a_fresh_look_would(self):
        self.table()


class SiteFileChangesOnTmpfs(OnTmpfs, SiteFileChanges):
    folder_prefix = "orvclient-disk-looks-tmpfs-"

    def test_a_report_after_each_change_states_it_as_a_fresh_look_would(self):
        self.table()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[5:])

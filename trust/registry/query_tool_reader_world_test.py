#!/usr/bin/env python3
"""vantel over the agent's data as a user other than root and as root: ORVClient (as root)
registers with the test relay, gathers the example action site and reports; then vantel, run
by a second user made for the test or by root, answers questions about the site from the
agent's site database, both while the agent runs and after it has stopped, and leaves the
data folder as it was: after the stop no file is made beside the database, though root may
write the folder.

    query_tool_reader_world_test.py ORVClient VANTEL DEPLOYMENT-BASE SOURCE-ROOT
                                    [unittest arguments]

Needs root (to make the second user, among accounts of the test's own, and to be root) and
useradd: skipped, naming what is missing, without them (failed under CI=true). Python standard
library.
"""

import os
import shutil
import signal
import subprocess
import sys
import unittest

PROGRAM, VANTEL, DEPLOYMENT_BASE, SOURCE = sys.argv[1:5]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
from orvclient_world import SITE_URL, World  # noqa: E402
import private_accounts  # noqa: E402
from world_case import WorldCase, require  # noqa: E402

QUESTIONS = ["number of sites", "url of site \"gather\"", "version of site \"gather\""]
WANTED = ["A: 1", "A: " + SITE_URL, "A: 1"]


class AskingVantel(WorldCase):
    """A world whose vantel is asked QUESTIONS."""

    @classmethod
    def make_world(cls, folder):
        return World(PROGRAM, DEPLOYMENT_BASE, SOURCE, folder)

    def answers(self, vantel, work, **how):
        """The answer lines of VANTEL asked QUESTIONS in the folder WORK; fails when it fails.
        HOW: further options of subprocess.run (the user it runs as)."""
        with open(os.path.join(work, "questions"), "w") as f:
            f.write("".join("Q: %s\n" % q for q in QUESTIONS))
        env = dict(self.world.environment(), HOME=work)
        env.pop("ORVClientActionMastheadPath", None)
        run = subprocess.run([vantel, "questions"], cwd=work, env=env, capture_output=True,
                             text=True, timeout=120, **how)
        self.assertEqual(run.returncode, 0, "vantel failed: " + run.stderr + run.stdout)
        return [line for line in run.stdout.splitlines() if line.startswith(("A: ", "E: "))]

    def asked_while_running(self):
        """Asks (self.ask) once the agent has posted its first report, in the folder "running",
        then stops the agent. The path of the site database it leaves."""
        w = self.world
        w.start_relay()
        w.make_root()
        self.agent = w.start_agent()
        self.wait_for(lambda: w.count("Report posted successfully") >= 1, "the first report")
        self.assertEqual(self.ask(os.path.join(self.folder, "running")), WANTED)
        self.assertEqual(w.stop_agent(self.agent, signal.SIGTERM), 0)
        self.agent = None
        db = os.path.join(w.storage, "__ORVData", "SiteData.db")
        self.assertTrue(os.path.exists(db))
        return db


class QueryToolAsAnotherUser(AskingVantel):
    folder_prefix = "orvclient-reader-"

    @classmethod
    def setUpClass(cls):
        require(os.geteuid() == 0, "root, to make a second user")
        require(shutil.which("useradd"), "useradd")
        super().setUpClass()
        # Among accounts of the test's own: the machine's account files never see the user.
        why = private_accounts.make(os.path.join(cls.folder, "accounts"))
        if why is not None:
            super().tearDownClass()
            require(False, "accounts of the test's own: %s" % why)
        cls.user = "orvr%d" % (os.getpid() % 100000)
        subprocess.run(["useradd", "-M", "-l", "-s", "/bin/sh", cls.user], check=True,
                       capture_output=True)

    @classmethod
    def tearDownClass(cls):
        private_accounts.undo()
        super().tearDownClass()

    def ask(self, work):
        """vantel's answer lines, run as the second user; fails when vantel fails."""
        os.makedirs(work, exist_ok=True)
        os.chmod(work, 0o777)
        # A copy the second user can reach wherever the build folder lies (a home folder of
        # mode 0700 keeps that user out of the build itself).
        vantel = os.path.join(self.folder, "vantel")
        if not os.path.exists(vantel):
            shutil.copy(os.path.abspath(VANTEL), vantel)
            os.chmod(vantel, 0o755)
        return self.answers(vantel, work, user=self.user)

    def data_files(self):
        found = {}
        for top, _, names in os.walk(os.path.join(self.world.storage, "__ORVData")):
            for name in names:
                path = os.path.join(top, name)
                found[path] = os.lstat(path).st_uid
        return found

    def test_vantel_reads_the_site_database_without_writing(self):
        # The second user may pass through the test's folders (the world's own are private).
        os.chmod(self.folder, 0o755)
        # While the agent runs, its write-ahead log open.
        self.asked_while_running()
        before = self.data_files()
        # After it stopped, its log folded in and removed.
        self.assertEqual(self.ask(os.path.join(self.folder, "stopped")), WANTED)
        after = self.data_files()
        self.assertEqual(after, before)


class QueryToolAsRoot(AskingVantel):
    folder_prefix = "orvclient-root-reader-"

    @classmethod
    def setUpClass(cls):
        require(os.geteuid() == 0, "root, who may write the data folder")
        super().setUpClass()

    def ask(self, work):
        """vantel's answer lines, run as root; fails when vantel fails."""
        os.makedirs(work, exist_ok=True)
        return self.answers(os.path.abspath(VANTEL), work)

    def data_files(self):
        """Each file of the data folder with its size and modification time."""
        found = {}
        for top, _, names in os.walk(os.path.join(self.world.storage, "__ORVData")):
            for name in names:
                status = os.lstat(os.path.join(top, name))
                found[os.path.join(top, name)] = (status.st_size, status.st_mtime_ns)
        return found

    def test_vantel_as_root_leaves_nothing_beside_the_stopped_agents_database(self):
        db = self.asked_while_running()
        for beside in (db + "-wal", db + "-shm"):
            self.assertFalse(os.path.exists(beside), "the agent's stop left " + beside)
        before = self.data_files()
        for run in ("stopped", "stopped-again"):
            self.assertEqual(self.ask(os.path.join(self.folder, run)), WANTED)
            self.assertEqual(self.data_files(), before)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)

#!/usr/bin/env python3
"""A save of the action site that fails, as the real ORVClient meets it: another process holds
the site database's write lock for longer than the agent waits, while the agent saves the
site after gathering a version that adds a file nothing is relevant in. The file is
side-lined before the lock goes, so the save that then succeeds gives it fingerprint rows
and no notations. Later versions add a file and remove the side-lined one; then the agent
is restarted. Every file keeps an id of its own and its rows, the site loads at the restart
(no "CRC mismatch"), the always-relevant action has run once, and a real-time query over the
site's items answers each item once.

    failed_save_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT VANTEL
                              [unittest arguments]

SIGNER is action_world_test_signer: it signs the action as the deployment's operator; VANTEL
is the query tool, the agent's co-process for the query.
"""

import os
import sqlite3
import sys
import unittest

SOURCE = sys.argv[4]
VANTEL = os.path.abspath(sys.argv[5])
sys.path.insert(0, os.path.join(SOURCE, "actions/engine"))
import action_world_test  # noqa: E402
from action_world_test import ActionWorld, ActionsOfTheAgent, action, item, runs  # noqa: E402
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
from world_case import free_udp_port  # noqa: E402
sys.path.insert(0, os.path.join(SOURCE, "testing/relay"))
import relay_queries  # noqa: E402
import site_maker  # noqa: E402

# The site's items at version 1 (the example content and the action).
FIRST = {101, 102, 103, 505}
# Version 2 adds a file whose item is relevant nowhere; version 3 adds one that is relevant
# here; version 4 removes the first of them.
NEVER, ADDED = 902, 901
QUESTION = 'ids of pragles of site "gather"'


class WorldWithQueries(ActionWorld):
    """The action world, with the query tool beside the agent's program."""

    def make_root(self, masthead=True):
        ActionWorld.make_root(self, masthead)
        os.symlink(VANTEL, os.path.join(self.root, "opt/ORVClient/bin/vantel"))


class HeldLock(ActionsOfTheAgent):
    """The world, the agent's diagnostic log, and another process's hold on the write lock
    of the site database."""

    # The agent's wait for a locked database (60 s) ends before the lock is let go.
    wait_timeout = 300

    @classmethod
    def make_world(cls, folder):
        return WorldWithQueries(cls.actions, action_world_test.PROGRAM,
                                action_world_test.DEPLOYMENT_BASE, SOURCE, folder)

    def plan(self):
        self.listen_port = free_udp_port()
        return {"listen_port": self.listen_port}

    def setUp(self):
        self.world.settings.update({"_ORVClient_EMsg_Detail": "2000",
                                    "_ORVClient_EMsg_File": self.diagnostic_log()})
        ActionsOfTheAgent.setUp(self)
        self.lock = None

    def tearDown(self):
        if self.lock is not None:
            self.lock.close()
        for name in ("_ORVClient_EMsg_Detail", "_ORVClient_EMsg_File"):
            self.world.settings.pop(name, None)
        ActionsOfTheAgent.tearDown(self)

    def diagnostic_log(self):
        return os.path.join(self.world.folder, "diagnostic.log")

    def diagnostic_lines(self, text):
        try:
            with open(self.diagnostic_log(), errors="replace") as f:
                return [line for line in f if text in line]
        except FileNotFoundError:
            return []

    def database(self):
        return os.path.join(self.world.storage, "__ORVData", "SiteData.db")

    def stored(self):
        """The action site's file rows ({name: (id, bits)}, and the ids that more than one
        row names) and the ids its notation rows name."""
        db = sqlite3.connect("file:%s?mode=ro" % self.database(), uri=True, timeout=60)
        try:
            name = db.execute("SELECT SiteName FROM SITEDATA_INFO WHERE SiteURL = ?",
                              (action_world_test.SITE_URL,)).fetchone()[0]
            rows = db.execute("SELECT File_Name, File_Id, File_Bits FROM MESSAGEFILE_INFO "
                              "WHERE Site_Name = ?", (name,)).fetchall()
            notations = {r[0] for r in db.execute(
                "SELECT DISTINCT File_Id FROM NOTATION_FILE WHERE Site_Name = ?", (name,))}
        finally:
            db.close()
        files = {os.path.basename(n): (i, bits) for n, i, bits in rows}
        ids = [i for _, i, _ in rows]
        return files, sorted({i for i in ids if ids.count(i) > 1}), notations

    def wait_stored(self, holds, what):
        found = []

        def check():
            try:
                found[:] = [self.stored()]
            except (sqlite3.Error, TypeError):
                return False
            return holds(found[0][0])
        self.wait_for(check, what)
        return found[0]

    def gather(self, version):
        self.assertTrue(self.world.gather_version(version, agent=self.agent),
                        "the gather of version %d" % version)

    def new_version(self, add=None, remove=()):
        site = site_maker.Site(os.path.join(self.world.folder, "site"))
        paths = {}
        for name, text in (add or {}).items():
            paths[name] = os.path.join(self.world.root, name)
            with open(paths[name], "w", newline="") as f:
                f.write(text)
        site.change(add=paths, remove=remove)
        return site.version

    def query_items(self, query_id):
        self.world.post_query(query_id, [QUESTION])
        found = []

        def answered():
            found[:] = [a for i, a in self.world.query_reports() if i == query_id]
            return bool(found)
        self.wait_for(answered, "the answer to query %d" % query_id)
        answer = found[0][1]
        self.assertNotIn("e", [suffix for suffix, _ in answer], answer)
        # One value: "i" (its type) then the value; several: "m" lines after the type.
        return sorted(int(v) for suffix, v in answer if suffix in ("", "m") and v)


class SaveFailedByAHeldLock(HeldLock):
    @staticmethod
    def actions(world):
        return {"once.zqf": action(
            505, 'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/once"\n')}

    def test_ids_stay_unique_and_the_action_runs_once(self):
        self.start()
        self.wait_for(lambda: self.lines("(action:505) ending action"), "the action's run")
        self.wait_for(lambda: self.lines("SetupListener success: port %d" % self.listen_port),
                      "the listener")
        files, shared, notations = self.wait_stored(
            lambda f: {"once.zqf", "relevant.zqf"} <= set(f), "the first save")
        self.assertEqual(shared, [])

        # Another process holds the write lock while the agent gathers and saves version 2,
        # and until its new file is side-lined.
        self.lock = sqlite3.connect(self.database(), timeout=60, isolation_level=None)
        self.lock.execute("BEGIN EXCLUSIVE")
        version = self.new_version(add={"never.zqf": item(NEVER, "false")})
        self.gather(version)
        self.wait_for(lambda: self.diagnostic_lines(
            "Failed saving site after gather, setup for full report."), "the failed save")
        self.wait_for(lambda: self.lines("side line file never.zqf"), "the side-lining")
        self.lock.close()
        self.lock = None

        # The agent saves its changed sites before it gathers version 3 (the side-lined file
        # gets its id then, and fingerprint rows only) and again after it.
        version = self.new_version(add={"added.zqf": item(ADDED, "true")})
        self.gather(version)
        self.wait_for(lambda: self.lines("Relevant - Item %d (pragle:%d)" % (ADDED, ADDED)),
                      "the added item's relevance")
        files, shared, notations = self.wait_stored(lambda f: "added.zqf" in f,
                                                    "the added file's row")
        self.assertEqual(shared, [], files)
        self.assertTrue(files["never.zqf"][1] & 2, files)
        self.assertNotIn(files["never.zqf"][0], notations)
        self.assertNotEqual(files["added.zqf"][0], files["never.zqf"][0])

        version = self.new_version(remove=["never.zqf"])
        self.gather(version)
        files, shared, notations = self.wait_stored(lambda f: "never.zqf" not in f,
                                                    "the removal of the side-lined file")
        self.assertEqual(shared, [], files)
        # Every file that is not side-lined keeps its notations.
        self.assertEqual({i for i, bits in files.values() if not bits & 2} - notations, set(),
                         files)
        self.stop()

        entries = len(self.world.log_entries())
        passes = len(self.diagnostic_lines("Evaluation complete for site: "))
        self.start()
        self.wait_for(lambda: any("Entering Service Loop." in e
                                  for e in self.world.log_entries()[entries:]),
                      "the service loop after the restart")
        items = self.query_items(7)
        # Two passes of the evaluation over the sites: an action taken again would be by now.
        self.wait_for(lambda: len(self.diagnostic_lines("Evaluation complete for site: ")) >=
                      passes + 2, "two passes of the evaluation after the restart")
        self.stop()

        self.assertEqual(self.lines("CRC mismatch"), [])
        self.assertEqual(self.lines("Failed Loading Action Site"), [])
        # Each item once: the ones of version 1 and the added one, not the removed one.
        self.assertEqual(len(items), len(set(items)), items)
        self.assertTrue({101, 103, ADDED} <= set(items) <= FIRST | {ADDED}, items)
        self.assertEqual(runs(self.world, "once"), 1)
        self.assertEqual(len(self.lines("(action:505) starting action")), 1)



class ActionSaveFailedByAHeldLock(HeldLock):
    """Every save of the action site fails from before an action starts until the agent is
    killed: the action's script waits for a save that holds its start, so the next start,
    which finds the sites as they were before it, runs the action once."""

    FAILED = "Failed saving site, setup for full report."

    @staticmethod
    def actions(world):
        return {"once.zqf": action(
            505, 'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/once"\n',
            relevance='exists file "%s"' % action_world_test.out(world, "go"))}

    def test_an_action_whose_start_no_save_kept_runs_once(self):
        self.start()
        self.wait_for(lambda: self.lines("SetupListener success: port %d" % self.listen_port),
                      "the listener")
        self.wait_stored(lambda f: "once.zqf" in f, "the first save")
        self.lock = sqlite3.connect(self.database(), timeout=60, isolation_level=None)
        self.lock.execute("BEGIN EXCLUSIVE")
        open(action_world_test.out(self.world, "go"), "w").close()
        self.wait_for(lambda: self.lines("(action:505) starting action"), "the action's start")
        failed = len(self.diagnostic_lines(self.FAILED))
        # The save when the action is taken fails after its busy wait, and so does the next
        # one: by then an action that did not wait for its save would have run and ended.
        self.wait_for(lambda: len(self.diagnostic_lines(self.FAILED)) >= failed + 2,
                      "two failed saves")
        self.assertEqual(runs(self.world, "once"), 0)
        self.agent.kill()
        self.agent.wait(60)
        self.lock.close()
        self.lock = None

        entries = len(self.world.log_entries())
        self.start()
        ended = "ActionLogMessage: (action:505) ending action"
        self.wait_for(lambda: ended in self.world.log_entries()[entries:],
                      "the action's end after the restart")
        passes = len(self.diagnostic_lines("Evaluation complete for site: "))
        # Two passes of the evaluation over the sites: an action taken again would be by now.
        self.wait_for(lambda: len(self.diagnostic_lines("Evaluation complete for site: ")) >=
                      passes + 2, "two passes of the evaluation after the action's end")
        self.stop()
        story = [e for e in self.world.log_entries() if "(action:505)" in e]
        self.assertEqual(runs(self.world, "once"), 1, story)
        self.assertEqual(story.count(ended), 1, story)


class ActionEndWaitingForItsSave(HeldLock):
    """An action ends while another process holds the site database, so the save that ends
    its record waits. The wait's exit code is in the settings file at once, where the next
    start reads it: an agent killed during that wait completes the action at its next start
    with the code, and does not run it again."""

    @staticmethod
    def actions(world):
        return {"code.zqf": action(
            506, 'wait /bin/sh -c "touch $ORVClientSystemRoot/out/started; '
                 'while [ ! -e $ORVClientSystemRoot/out/release ]; do sleep 0.1; done; '
                 'echo ran >> $ORVClientSystemRoot/out/code; exit 3"\n')}

    def test_the_code_reaches_the_settings_file_before_the_save_ends_the_record(self):
        out = action_world_test.out
        self.start()
        self.wait_for(lambda: os.path.exists(out(self.world, "started")), "the script's start")
        self.lock = sqlite3.connect(self.database(), timeout=60, isolation_level=None)
        self.lock.execute("BEGIN EXCLUSIVE")
        open(out(self.world, "release"), "w").close()
        self.wait_for(lambda: self.lines("(action:506) ending action"), "the action's end")

        def code_stored():
            stored = self.world.stored_global_options()
            return (stored.get("LastActiveActionLastWaitExitCode"),
                    stored.get("LastActiveActionLastWaitExitCodeValid"))
        # Well within the save's busy wait (60 s), which nothing else writes during.
        self.wait_for(lambda: code_stored() == ("3", "1"), "the exit code in the settings file",
                      timeout=30)
        self.assertEqual(self.diagnostic_lines(ActionSaveFailedByAHeldLock.FAILED), [])
        self.agent.kill()
        self.agent.wait(60)
        self.lock.close()
        self.lock = None

        self.start()
        self.wait_for(lambda: self.lines("(action:506) ending action (client restarted)"),
                      "the action's end after the restart")
        self.stop()
        self.assertEqual(runs(self.world, "code"), 1)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[6:], verbosity=2)

#!/usr/bin/env python3
"""The action history, the record that decides which runs were taken, while its files cannot
be written, as the real ORVClient meets it. The agent is started with a preloaded library
that fails every write and sync of the history's files with ENOSPC while the test's switch
file exists; the site database and every other file work.

A start the history could not keep: an action (or a multiple-action group) is taken while
the history's writes fail; no line runs. The agent is killed (or stopped with SIGTERM) and
started again under the fault; once the fault is lifted the action runs, once, and not again
after a further kill and restart.

A history that cannot be opened at the start: the history's writes fail from the agent's
start, so it cannot make its tables. The client log says so, no action is taken meanwhile,
and once the fault is lifted the history is opened and the action runs and is recorded: a
kill and a site made anew do not run it again.

    history_faults_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT PRELOAD
                                 [unittest arguments]

SIGNER is action_world_test_signer; PRELOAD the library built from
testing/foundation/write_faults_preload.c. Python standard library.
"""

import errno
import os
import signal
import sqlite3
import sys
import unittest

SOURCE = sys.argv[4]
PRELOAD = os.path.abspath(sys.argv[5])
sys.path.insert(0, os.path.join(SOURCE, "actions/engine"))
import action_world_test  # noqa: E402
from action_world_test import (ActionWorld, ActionsOfTheAgent, action, group, item, out,  # noqa: E402
                               runs)


class FaultyHistoryWorld(ActionWorld):
    """The action world whose agent writes its history's files only while the switch file
    is missing."""

    def switch(self):
        return os.path.join(self.folder, "history-full")

    def fault_log(self):
        return os.path.join(self.folder, "history-faults.log")

    def environment(self):
        env = ActionWorld.environment(self)
        env.update({"LD_PRELOAD": PRELOAD, "ORV_WRITE_FAULT_PATH": "ActionHistory.db",
                    "ORV_WRITE_FAULT_SWITCH": self.switch(),
                    "ORV_WRITE_FAULT_ERRNO": str(errno.ENOSPC),
                    "ORV_WRITE_FAULT_LOG": self.fault_log()})
        # A sanitized agent's runtime then comes after the preloaded library.
        env["ASAN_OPTIONS"] = ":".join(
            o for o in (env.get("ASAN_OPTIONS"), "verify_asan_link_order=0") if o)
        return env


class HistoryFaults(ActionsOfTheAgent):
    folder_prefix = "orvclient-history-faults-"
    wait_timeout = 180

    @classmethod
    def make_world(cls, folder):
        return FaultyHistoryWorld(cls.actions, action_world_test.PROGRAM,
                                  action_world_test.DEPLOYMENT_BASE, SOURCE, folder)

    def setUp(self):
        ActionsOfTheAgent.setUp(self)
        self.fault(False)
        if os.path.exists(self.world.fault_log()):
            os.unlink(self.world.fault_log())

    def tearDown(self):
        self.fault(False)
        ActionsOfTheAgent.tearDown(self)

    def fault(self, on):
        if on:
            open(self.world.switch(), "w").close()
        elif os.path.exists(self.world.switch()):
            os.unlink(self.world.switch())

    def failed_writes(self):
        try:
            with open(self.world.fault_log()) as f:
                return len(f.read().splitlines())
        except FileNotFoundError:
            return 0

    def history(self):
        return os.path.join(self.world.storage, "__ORVData", "__Global", "ActionHistory.db")

    def history_rows(self, pragle_id):
        """The history's run rows of the action, (TotalActiveCount, ActiveCount, State);
        None while it has no table for them."""
        if not os.path.exists(self.history()):
            return None
        db = sqlite3.connect("file:%s?mode=ro" % self.history(), uri=True, timeout=60)
        try:
            return db.execute("SELECT TotalActiveCount, ActiveCount, State FROM "
                              "ACTION_STATE_HISTORY WHERE ActionID = ? ORDER BY "
                              "TotalActiveCount", (pragle_id,)).fetchall()
        except sqlite3.OperationalError as e:
            if "no such table" in str(e):
                return None
            raise
        finally:
            db.close()

    def wait_recorded_end(self, pragle_id):
        """Waits until the history holds the end of the action's run and the record of the
        running action is cleared: a kill after that leaves nothing to complete."""
        def ended():
            rows = self.history_rows(pragle_id)
            try:
                record = self.world.stored_global_options().get("LastActiveActionId", "0")
            except OSError:
                return False
            return bool(rows) and rows[-1][2] != "Running" and record == "0"
        self.wait_for(ended, "the end of the run of %d in the history" % pragle_id)

    def wait_failed_writes(self, more_than, what):
        self.wait_for(lambda: self.failed_writes() > more_than, what)

    def later_change_reported(self):
        """A later change is evaluated and reported: the engine has walked its list again
        and again meanwhile."""
        later = out(self.world, "later")
        open(later, "w").close()
        self.report_with("\r\n+604\r\n")
        os.unlink(later)


class OpenedLate(HistoryFaults):
    """Action 505, whose run the history could not have kept from the start."""

    def database(self):
        return os.path.join(self.world.storage, "__ORVData", "SiteData.db")

    def runs_once_after_a_kill_and_the_site_made_anew(self):
        """Once the action ran, the agent is killed and its site database deleted: the next
        start gathers the site anew, and the history knows of the run."""
        self.wait_for(lambda: self.lines("(action:505) ending action"), "the run")
        self.wait_recorded_end(505)
        self.agent.kill()
        self.agent.wait(60)
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(self.database() + suffix):
                os.unlink(self.database() + suffix)
        self.start()
        self.later_change_reported()
        self.stop()
        lines = "\n".join(self.lines("(action:505)"))
        self.assertEqual(runs(self.world, "once"), 1, lines)
        self.assertEqual(len(self.lines("(action:505) starting action")), 1, lines)


def until_released(world):
    return "exists file \"%s\"" % out(world, "go")


class StartNotRecorded(HistoryFaults):
    """Action 505 and the group 520 of two members, relevant once the test says so."""

    @staticmethod
    def actions(world):
        script = 'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/once"\n'
        member = 'wait /bin/sh -c "echo %s >> $ORVClientSystemRoot/out/group"\n'
        return {"once.zqf": action(505, script, relevance="exists file \"%s\"" %
                                   out(world, "go-single")),
                "group.zqf": group(520, [action(521, member % "first"),
                                         action(522, member % "second")],
                                   relevance="exists file \"%s\"" % out(world, "go-group")),
                "later.zqf": item(604, "exists file \"%s\"" % out(world, "later"))}

    def taken_again_after(self, go, start_line, stop):
        """The action is taken while the history cannot be written; the agent is ended by
        stop and started again under the fault; the fault is lifted. start_line: its start's
        line in the client log."""
        self.start()
        # The agent opens its history at the end of its start, before its service loop.
        self.wait_for(lambda: self.lines("Entering Service Loop."), "the service loop")
        self.assertIsNotNone(self.history_rows(0))
        self.fault(True)
        open(out(self.world, go), "w").close()
        self.wait_for(lambda: self.lines(start_line), "the start")
        failed = self.failed_writes()
        # The start's write is tried again; no line runs meanwhile.
        self.wait_failed_writes(failed, "another try of the start's write")
        stop()
        self.assertEqual((runs(self.world, "once"), runs(self.world, "group")), (0, 0))

        self.start()
        self.wait_for(lambda: len(self.lines(start_line)) >= 2, "the start taken again")
        failed = self.failed_writes()
        self.wait_failed_writes(failed, "a try of the start's write after the restart")
        self.assertEqual((runs(self.world, "once"), runs(self.world, "group")), (0, 0))
        self.fault(False)

    def killed(self):
        self.agent.kill()
        self.agent.wait(60)

    def stopped(self):
        self.stop()

    def single_runs_once(self, stop):
        start_line = "(action:505) starting action"
        self.taken_again_after("go-single", start_line, stop)
        self.wait_for(lambda: self.lines("(action:505) ending action"), "the run")
        self.wait_recorded_end(505)
        # A further kill and start: the run is known, nothing runs again.
        self.killed()
        self.start()
        self.later_change_reported()
        self.stop()
        lines = "\n".join(self.lines("(action:505)"))
        self.assertEqual(runs(self.world, "once"), 1, lines)
        self.assertEqual(len(self.lines(start_line)), 2, lines)
        self.assertEqual(self.lines("(action:505) ending action (client restarted)"), [], lines)
        self.assertEqual([r[0] for r in self.history_rows(505)], [1], lines)

    def test_a_killed_start_of_an_action(self):
        self.single_runs_once(self.killed)

    def test_a_stopped_start_of_an_action(self):
        self.single_runs_once(self.stopped)

    def test_a_killed_start_of_a_group(self):
        start_line = "(action:520) starting group action"
        self.taken_again_after("go-group", start_line, self.killed)
        self.wait_for(lambda: self.lines("(action:520) ending group action"), "the group's end")
        self.wait_recorded_end(520)
        self.killed()
        self.start()
        self.later_change_reported()
        self.stop()
        lines = "\n".join(self.lines("action:52"))
        with open(out(self.world, "group")) as f:
            self.assertEqual(f.read().splitlines(), ["first", "second"], lines)
        self.assertEqual(len(self.lines(start_line)), 2, lines)
        self.assertEqual(self.lines("(client restarted)"), [], lines)
        self.assertEqual([r[0] for r in self.history_rows(520)], [1], lines)


class HistoryNotOpened(OpenedLate):
    """Action 505, relevant from the start."""

    @staticmethod
    def actions(world):
        script = 'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/once"\n'
        return {"once.zqf": action(505, script),
                "later.zqf": item(604, "exists file \"%s\"" % out(world, "later"))}

    def test_the_history_is_opened_again_and_holds_the_run(self):
        self.fault(True)
        self.start()
        # The agent goes on: it gathers and reports, and takes no action.
        self.wait_for(lambda: self.world.count("Report posted successfully") >= 1, "a report")
        failed = self.failed_writes()
        self.wait_failed_writes(failed, "another try of the opening")
        self.assertEqual(self.lines("(action:505) starting action"), [])
        self.assertEqual(len(self.lines("The action history cannot be opened, actions wait: ")),
                         1)
        self.fault(False)
        self.runs_once_after_a_kill_and_the_site_made_anew()
        self.assertTrue(self.lines("The action history is open"))
        self.assertEqual(len(self.lines("The action history cannot be opened")), 1)



class HistoryLockedAtTheStart(OpenedLate):
    """Action 505, relevant once the test says so; another process holds the history's
    exclusive lock across the agent's start, for longer than the agent waits for a lock."""

    @staticmethod
    def actions(world):
        script = 'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/once"\n'
        return {"once.zqf": action(505, script, relevance=until_released(world)),
                "later.zqf": item(604, "exists file \"%s\"" % out(world, "later")),
                "meanwhile.zqf": item(606, "exists file \"%s\"" % out(world, "meanwhile"))}

    def setUp(self):
        OpenedLate.setUp(self)
        self.lock = None

    def tearDown(self):
        if self.lock is not None:
            self.lock.close()
        OpenedLate.tearDown(self)

    def started_under_the_lock(self, *names):
        """The history made by a first start; then the agent started again while this
        process holds its exclusive lock, once the files of the names are there."""
        self.start()
        self.wait_for(lambda: self.history_rows(0) is not None, "the history's tables")
        self.stop()
        self.lock = sqlite3.connect(self.history(), timeout=60, isolation_level=None)
        self.lock.execute("BEGIN EXCLUSIVE")
        for name in names:
            open(out(self.world, name), "w").close()
        self.start()

    def test_the_agent_goes_on_while_the_lock_holds(self):
        """Only the run waits for the history: the agent gathers, evaluates and reports a
        change well within the time one wait for the lock would take (the SQLite layer's
        bound, 60 s), and takes the action, once, when the lock goes."""
        self.started_under_the_lock("go", "meanwhile")
        self.wait_for(lambda: any("+606" in r for r in self.world.reports()),
                      "a report of the change while the history is locked", timeout=45)
        told = "The action history cannot be opened, actions wait: "
        self.wait_for(lambda: self.lines(told), "the line about the history")
        # The user interface's own connection to the history is opened again too.
        ui_told = "ActionHistoryIO failed to initialize: "
        self.wait_for(lambda: self.lines(ui_told), "the user interface's line about it")
        self.assertIn("locked", self.lines(ui_told)[0])
        self.assertEqual(self.lines("(action:505) starting action"), [])
        self.lock.close()
        self.lock = None
        self.wait_for(lambda: self.lines("(action:505) ending action"), "the run")
        self.wait_for(lambda: self.lines("ActionHistoryIO initialized"),
                      "the user interface's history opened")
        self.assertEqual(len(self.lines(told)), 1)
        self.assertEqual(len(self.lines(ui_told)), 1)
        self.assertEqual(len(self.lines("The action history is open")), 1)
        self.runs_once_after_a_kill_and_the_site_made_anew()

    def test_the_history_is_opened_once_the_lock_goes(self):
        self.started_under_the_lock("go")
        told = "The action history cannot be opened, actions wait: "
        self.wait_for(lambda: self.lines(told) or self.lines("(action:505) starting action"),
                      "the line about the history, or the action's start", timeout=240)
        self.assertEqual(self.lines("(action:505) starting action"), [])
        self.assertEqual(len(self.lines(told)), 1)
        self.assertIn("locked", self.lines(told)[0])
        self.lock.close()
        self.lock = None
        self.runs_once_after_a_kill_and_the_site_made_anew()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[6:], verbosity=2)

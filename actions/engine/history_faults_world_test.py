#!/usr/bin/env python3
"""The action history, the record that decides which runs were taken, while its files cannot
be written, as the real ORVClient meets it. The agent is started with a preloaded library
that fails the writes and syncs of the history's files while the test's switch file exists
(ENOSPC, EIO, only the syncs, or as a file marked immutable; or the file is marked immutable
by chattr); the site database and every other file work.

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
testing/foundation/file_faults_preload.c. Python standard library.
"""

import errno
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import time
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

    # The library's calls that fail and their error (see FAULTS).
    fault_calls, fault_errno = "all", errno.ENOSPC

    def environment(self):
        env = ActionWorld.environment(self)
        env.update({"LD_PRELOAD": PRELOAD, "ORV_WRITE_FAULT_PATH": "ActionHistory.db",
                    "ORV_WRITE_FAULT_SWITCH": self.switch(),
                    "ORV_WRITE_FAULT_CALLS": self.fault_calls,
                    "ORV_WRITE_FAULT_ERRNO": str(self.fault_errno),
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


# The ways the history's file fails while the site database works: the calls of the
# preloaded library that fail and their error. "immutable" is the file marked immutable:
# by chattr where the test runs as root on a file system that keeps the mark, else by the
# library's refusal (EPERM) of its opens for writing, writes and truncates.
FAULTS = [("a full disk", "all", errno.ENOSPC),
          ("a failing disk", "all", errno.EIO),
          ("only its syncs failing", "sync", errno.EIO),
          ("the file made immutable", "immutable", errno.EPERM)]


def chattr_keeps_marks(folder):
    """Whether chattr +i makes a file of the folder refuse writes, also through a descriptor
    opened before the mark, as the agent holds its history open (root, a file system that
    has the mark; tmpfs takes the mark but lets open descriptors write)."""
    if os.geteuid() != 0 or shutil.which("chattr") is None:
        return False
    probe = os.path.join(folder, "immutable-probe")
    held = os.open(probe, os.O_WRONLY | os.O_CREAT, 0o600)
    try:
        if subprocess.run(["chattr", "+i", probe], capture_output=True).returncode != 0:
            return False
        try:
            os.write(held, b"x")
            return False
        except PermissionError:
            return True
        finally:
            subprocess.run(["chattr", "-i", probe], check=True)
    finally:
        os.close(held)
        os.unlink(probe)


class StartNotRecorded(HistoryFaults):
    """Action 505 and the group 520 of two members, relevant once the test says so; each
    case runs under each fault of FAULTS, from a fresh system root."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.by_chattr = chattr_keeps_marks(cls.folder)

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

    def fault(self, on):
        marked = self.world.fault_calls == "immutable" and self.by_chattr
        if not marked:
            HistoryFaults.fault(self, on)
        # The mark is lifted whatever fault is set, so that the folder can go.
        if os.path.exists(self.history()) and (marked or (self.by_chattr and not on)):
            subprocess.run(["chattr", "+i" if on else "-i", self.history()], check=True)

    def under_each_fault(self, case):
        """Runs case under each fault, each from a fresh system root and relay."""
        for number, (name, calls, code) in enumerate(FAULTS):
            with self.subTest(name):
                if number > 0:
                    self.tearDown()
                    self.setUp()
                self.world.fault_calls, self.world.fault_errno = calls, code
                case()
        self.world.fault_calls, self.world.fault_errno = FaultyHistoryWorld.fault_calls, \
            FaultyHistoryWorld.fault_errno

    def refused_starts(self):
        """A count that grows with each try to keep a start that the history refused: the
        library's failed calls, and the client log's refusals (a file marked by chattr
        fails no call of the library)."""
        return self.failed_writes() + len(
            self.lines("The action history could not keep the start of a run"))

    def taken_again_after(self, go, start_line, stop):
        """The action is taken while the history cannot be written; the agent is ended by
        stop and started again under the fault (a history marked immutable is not opened
        then: nothing is taken); the fault is lifted. start_line: its start's line in the
        client log."""
        self.start()
        # The agent opens its history at the end of its start, before its service loop.
        self.wait_for(lambda: self.lines("Entering Service Loop."), "the service loop")
        self.assertIsNotNone(self.history_rows(0))
        self.fault(True)
        open(out(self.world, go), "w").close()
        self.wait_for(lambda: self.lines(start_line), "the start")
        refused = self.refused_starts()
        # The start's write is tried again; no line runs meanwhile.
        self.wait_for(lambda: self.refused_starts() > refused,
                      "another try of the start's write")
        stop()
        self.assertEqual((runs(self.world, "once"), runs(self.world, "group")), (0, 0))

        self.start()
        if self.world.fault_calls == "immutable":
            # A file that cannot be opened for writing is a history that cannot be opened:
            # nothing is taken until it opens.
            self.wait_for(lambda: self.lines("The action history cannot be opened, actions "
                                             "wait: "), "the history not opened")
            self.assertEqual(len(self.lines(start_line)), 1)
            self.fault(False)
            self.wait_for(lambda: len(self.lines(start_line)) >= 2, "the start taken again")
            return
        self.wait_for(lambda: len(self.lines(start_line)) >= 2, "the start taken again")
        refused = self.refused_starts()
        self.wait_for(lambda: self.refused_starts() > refused,
                      "a try of the start's write after the restart")
        self.assertEqual((runs(self.world, "once"), runs(self.world, "group")), (0, 0))
        self.fault(False)

    def killed(self):
        self.agent.kill()
        self.agent.wait(60)

    def stopped(self):
        self.stop()

    def ended_once_across_a_kill(self):
        """Action 505's run ends and its end is recorded; a further kill and start: the run is
        known, nothing runs again. Action 505's lines in the log."""
        self.wait_for(lambda: self.lines("(action:505) ending action"), "the run")
        self.wait_recorded_end(505)
        self.killed()
        self.start()
        self.later_change_reported()
        self.stop()
        lines = "\n".join(self.lines("(action:505)"))
        self.assertEqual(runs(self.world, "once"), 1, lines)
        return lines

    def single_runs_once(self, stop):
        start_line = "(action:505) starting action"
        self.taken_again_after("go-single", start_line, stop)
        lines = self.ended_once_across_a_kill()
        self.assertEqual(len(self.lines(start_line)), 2, lines)
        self.assertEqual(self.lines("(action:505) ending action (client restarted)"), [], lines)
        self.assertEqual([r[0] for r in self.history_rows(505)], [1], lines)

    def group_runs_once(self):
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


class KilledStartNotRecorded(StartNotRecorded):
    def test_a_killed_start_of_an_action(self):
        self.under_each_fault(lambda: self.single_runs_once(self.killed))


class StoppedStartNotRecorded(StartNotRecorded):
    def test_a_stopped_start_of_an_action(self):
        self.under_each_fault(lambda: self.single_runs_once(self.stopped))


class KilledGroupStartNotRecorded(StartNotRecorded):
    def test_a_killed_start_of_a_group(self):
        self.under_each_fault(self.group_runs_once)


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



class LockedHistory(OpenedLate):
    """Action 505, relevant once the test says so; another process may hold the history's
    exclusive lock, for longer than the agent waits for a lock."""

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


class HistoryLockedAtTheStart(LockedHistory):
    """The lock held across the agent's start."""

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


class HistoryReadOnlyAcrossAStop(StartNotRecorded):
    """Action 505 of StartNotRecorded. The history opens for reading only at the agent's
    start: a history that cannot keep a run is one not opened, opened again until it can."""

    @staticmethod
    def actions(world):
        kept = StartNotRecorded.actions(world)
        kept["meanwhile.zqf"] = item(606, "exists file \"%s\"" % out(world, "meanwhile"))
        return kept

    # How the file refuses to be opened for writing: marked immutable by chattr (where the
    # test runs as root on a file system that keeps the mark), or its opens for writing
    # refused (EPERM) by the fault library.
    WAYS = [("marked immutable", True), ("its opens for writing refused", False)]
    marked = False

    def fault(self, on):
        if self.marked:
            if os.path.exists(self.history()):
                subprocess.run(["chattr", "+i" if on else "-i", self.history()], check=True)
        else:
            HistoryFaults.fault(self, on)

    def test_a_history_that_opens_read_only_is_opened_again_once_it_can_write(self):
        for number, (name, marked) in enumerate(self.WAYS):
            with self.subTest(name):
                if marked and not self.by_chattr:
                    self.skipTest("chattr keeps no mark here (root and a file system with "
                                  "the mark)")
                if number > 0:
                    self.tearDown()
                    self.setUp()
                self.world.fault_calls, self.world.fault_errno = "immutable", errno.EPERM
                self.marked = marked
                try:
                    self.runs_once_the_history_can_write()
                finally:
                    self.fault(False)
                    self.marked = False
        self.world.fault_calls, self.world.fault_errno = FaultyHistoryWorld.fault_calls, \
            FaultyHistoryWorld.fault_errno

    def runs_once_the_history_can_write(self):
        """The history made by a first start; the agent stopped in order, the fault set and
        the action made relevant, the agent started: nothing is taken until the fault is
        lifted, then the action runs once, and not again after a kill and a start."""
        start_line = "(action:505) starting action"
        self.start()
        self.wait_for(lambda: self.lines("Entering Service Loop."), "the service loop")
        self.wait_for(lambda: self.history_rows(0) is not None, "the history's tables")
        self.stop()
        self.fault(True)
        open(out(self.world, "go-single"), "w").close()
        self.start()
        told = "The action history cannot be opened, actions wait: "
        self.wait_for(lambda: self.lines(told), "the line about the history")
        self.assertIn("readonly", self.lines(told)[0])
        # The agent goes on meanwhile: it evaluates and reports a change.
        open(out(self.world, "meanwhile"), "w").close()
        self.report_with("\r\n+606\r\n")
        self.assertEqual(self.lines(start_line), [])
        self.assertEqual(self.lines("could not keep the start of a run"), [])
        self.fault(False)
        lines = self.ended_once_across_a_kill()
        self.assertEqual(len(self.lines(start_line)), 1, lines)
        self.assertEqual(len(self.lines(told)), 1)
        self.assertEqual(len(self.lines("The action history is open")), 1)
        self.assertEqual([r[0] for r in self.history_rows(505)], [1], lines)


def agent_clock(seconds_back):
    """The time the relevance language reads, that many seconds before this machine's
    clock."""
    return time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(time.time() - seconds_back))


class ClockSetBackAfterAFailedTry(LockedHistory):
    """Action 505 of LockedHistory, and item 607, relevant while the agent's clock
    is more than 20 minutes behind this machine's. After a try of the history the lock
    refused, the agent's clock is set back an hour (through the file "clock-offset" of its
    system root); the lock goes: the action runs as it would with the clock left alone."""

    @staticmethod
    def actions(world):
        kept = LockedHistory.actions(world)
        kept["setback.zqf"] = item(607, "now < \"%s\" as time" % agent_clock(20 * 60))
        return kept

    def clock_set_back(self):
        path = os.path.join(self.world.root, "clock-offset")
        with open(path + ".partial", "w") as f:
            f.write("-3600\n")
        os.rename(path + ".partial", path)
        self.wait_for(lambda: any("+607" in r for r in self.world.reports()),
                      "a report of the agent's clock an hour back")

    def locked_at_the_opening(self):
        """The lock held across the agent's start: its opening of the history fails."""
        self.started_under_the_lock("go")
        self.wait_for(lambda: self.lines("The action history cannot be opened, actions wait: "),
                      "the line about the history")

        def lift():
            self.lock.close()
            self.lock = None
        return lift

    def refused_at_the_start(self):
        """The history open, its writes failing (a full disk) once the action is relevant:
        the write of its start fails."""
        self.start()
        self.wait_for(lambda: self.lines("Entering Service Loop."), "the service loop")
        self.wait_for(lambda: self.history_rows(0) is not None, "the history's tables")
        self.fault(True)
        open(out(self.world, "go"), "w").close()
        self.wait_for(lambda: self.lines("The action history could not keep the start of a "
                                         "run for action 505"), "the start's refused write")
        return lambda: self.fault(False)

    def test_a_clock_set_back_after_a_failed_try_holds_nothing_back(self):
        cases = [("the history's opening", self.locked_at_the_opening),
                 ("a run's start", self.refused_at_the_start)]
        for number, (name, failed) in enumerate(cases):
            with self.subTest(name):
                if number > 0:
                    self.tearDown()
                    self.setUp()
                lift = failed()
                self.clock_set_back()
                self.assertEqual(runs(self.world, "once"), 0)
                lift()
                self.wait_for(lambda: self.lines("(action:505) ending action"), "the run",
                              timeout=120)
                self.wait_recorded_end(505)
                self.stop()
                lines = "\n".join(self.lines("(action:505)"))
                self.assertEqual(runs(self.world, "once"), 1, lines)
                self.assertEqual(len(self.lines("(action:505) starting action")), 1, lines)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[6:], verbosity=2)

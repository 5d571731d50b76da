#!/usr/bin/env python3
"""The action history lost, or an end it never took, across a kill of the real ORVClient.

A history lost in the middle of a run: an action's first line has run and its second waits
(it notes its shell's process id and waits for the test's word); the agent is killed
(SIGKILL) or stopped (SIGTERM), its history deleted or cut in half, its site kept. The next
start ends the run "(client restarted)" and keeps it failed in the history made anew; the
script is started once only, whatever the history lost (the live copies are counted); the
same for a member of a multiple-action group ("ending sub action (client restarted)").

An end the history never took: another process holds the history locked while an action
ends; the agent is killed before the lock goes, then started again, its site kept or made
anew. The agent with its site kept is the oracle: the one whose site was made anew decides as
it does. A single action whose relevant period ended after its run (its mark then removed: a
new period) runs again in both; a group's first member that ended under the lock is closed
as it ended in both and runs once, the group runs its second member and ends in both, and
the reports state the group and its members alike. The agent is also killed at each point of
such an end's write (held there by gdb), and just after the record of the running action was
cleared: the run's row holds the run's own end time, outcome, exit code and period's end on both
sites, both run the action in its next period, and the reports post it alike.

A member cut off by a kill, its group with no retry limit: both sites abort the group and close
its run in the history failed (228), and post the group and its members alike from the first
post after the restart. A group that ran and stays relevant is posted after its site was made
anew, from the first post, as before it. A run whose take fails (a command no agent knows): its row
is failed with code 226, and a site made anew reports it as the kept site does.

    history_loss_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT
                               [unittest arguments]

SIGNER is action_world_test_signer. Python standard library.
"""

import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from action_world_test import (DEPLOYMENT_BASE, PROGRAM, SOURCE, V70,  # noqa: E402
                               ActionWorld, ActionsOfTheAgent, action, group, item, out,
                               site_database_deleted)
from world_case import free_udp_port, require  # noqa: E402

HELD = ('wait /bin/sh -c "echo first >> $ORVClientSystemRoot/out/%(name)s-lines"\n'
        'wait /bin/sh -c "echo $$ >> $ORVClientSystemRoot/out/%(name)s-live; '
        'while [ ! -e $ORVClientSystemRoot/out/release ]; do sleep 0.1; done; '
        'echo second >> $ORVClientSystemRoot/out/%(name)s-lines"\n')


def lines_of(world, name):
    try:
        with open(out(world, name)) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def alive(pid):
    """The process runs (a zombie no parent reaped has ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
        return False


class HistoryCase(ActionsOfTheAgent):
    folder_prefix = "orvclient-history-loss-"
    wait_timeout = 180

    def history(self):
        return os.path.join(self.world.storage, "__ORVData", "__Global", "ActionHistory.db")

    def run_rows(self, pragle_id):
        """The engine's rows of the action's runs: (TotalActiveCount, Ended, Failed); none
        while the agent has not made the history."""
        if not os.path.exists(self.history()):
            return []
        db = sqlite3.connect("file:%s?mode=ro" % self.history(), uri=True, timeout=60)
        try:
            return db.execute("SELECT TotalActiveCount, Ended, Failed FROM ACTION_RUN_HISTORY "
                              "WHERE ActionID = ? ORDER BY TotalActiveCount",
                              (pragle_id,)).fetchall()
        except sqlite3.OperationalError as e:
            if "no such table" in str(e):
                return []
            raise
        finally:
            db.close()

    def killed(self):
        self.agent.kill()
        self.agent.wait(60)

    def stopped(self):
        self.stop()

    def later_change_reported(self, number):
        """A later change is evaluated and reported: the engine has walked its list again
        and again meanwhile."""
        open(out(self.world, "later-%d" % number), "w").close()
        self.report_with("\r\n+%d\r\n" % (604 + number))

    # The log entries a failing case shows: its actions' and the history's.
    story_marks = ("history",)

    def story(self):
        return "\n".join(e for e in self.world.log_entries()
                         if any(mark in e for mark in self.story_marks))

    def each_case(self, cases, case):
        """Runs the case with each row of the table but its name, each from a fresh system
        root."""
        for number, (name, *row) in enumerate(cases):
            with self.subTest(name):
                if number > 0:
                    self.tearDown()
                    self.setUp()
                case(*row)

    # The fields of an action's state that stated() gives.
    FIELDS = ()

    def stated(self, pragle_id, since):
        """The FIELDS of the action's last state in the reports from the given one on."""
        found = None
        for report in self.world.reports()[since:]:
            for line in report.split("\r\n"):
                if line.startswith("%d: :" % pragle_id):
                    state = dict(p.split("=", 1) for p in line.split(":")[2:] if "=" in p)
                    found = tuple(state.get(f) for f in self.FIELDS)
        return found

    # The times of a report's analysis, which no two agents share.
    POST_TIMES = ("pt", "ct", "ast", "lat", "lct")

    def posts_of(self, pragle_id, since):
        """Each state of the action the reports from the given one on post, every field but
        the times."""
        found = []
        for report in self.world.reports()[since:]:
            for line in report.split("\r\n"):
                if line.startswith("%d: :" % pragle_id):
                    found.append({k: v for k, v in (
                        p.split("=", 1) for p in line.split(":")[2:] if "=" in p)
                        if k not in self.POST_TIMES})
        return found

    def outcomes(self, pragle_id):
        """The history's runs of the action: (TotalActiveCount, ActiveCount, Ended, Failed,
        Code); none while the agent has not made the history."""
        if not self.run_rows(pragle_id):
            return []
        db = sqlite3.connect("file:%s?mode=ro" % self.history(), uri=True, timeout=60)
        try:
            return db.execute("SELECT TotalActiveCount, ActiveCount, Ended, Failed, Code FROM "
                              "ACTION_RUN_HISTORY WHERE ActionID = ? ORDER BY TotalActiveCount",
                              (pragle_id,)).fetchall()
        finally:
            db.close()

    def killed_and_started_again(self, live, anew, before_the_kill=None):
        """Once a held line noted its shell in the file live (and before_the_kill() returned),
        the agent is killed (SIGKILL) and started again, its site kept or made anew. Gives the
        shell's process id and the number of reports before the start."""
        self.wait_for(lambda: lines_of(self.world, live), "the held line")
        if before_the_kill is not None:
            before_the_kill()
        first = int(lines_of(self.world, live)[0])
        self.killed()
        if anew:
            site_database_deleted(self.world)
        reported = len(self.world.reports())
        self.start()
        return first, reported

    def tearDown(self):
        open(out(self.world, "release"), "w").close()
        ActionsOfTheAgent.tearDown(self)


def with_later_items(world, found):
    """The items given, and the later changes the cases report with."""
    found.update({"later-%d.zqf" % n: item(604 + n,
                                           "exists file \"%s\"" % out(world, "later-%d" % n))
                  for n in range(3)})
    return found


def history_deleted(path):
    for suffix in ("", "-journal", "-wal", "-shm"):
        if os.path.exists(path + suffix):
            os.unlink(path + suffix)


def history_cut(path):
    for suffix in ("", "-wal"):
        if os.path.exists(path + suffix):
            os.truncate(path + suffix, os.path.getsize(path + suffix) // 2)


# How the agent ends, and what becomes of its history while it is down.
LOSSES = [("killed, the history deleted", "killed", history_deleted),
          ("killed, the history cut in half", "killed", history_cut),
          ("stopped, the history deleted", "stopped", history_deleted),
          ("stopped, the history cut in half", "stopped", history_cut)]


class HistoryLostMidRun(HistoryCase):
    """Action 550 runs the two lines of HELD; the group 560's first member 561 too, its
    second member 562 one line. Each case of LOSSES from a fresh system root."""

    @staticmethod
    def actions(world):
        member = 'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/second-member"\n'
        found = {"held.zqf": action(550, HELD % {"name": "single"},
                                    relevance="exists file \"%s\"" % out(world, "go-single")),
                 "group.zqf": group(560, [action(561, HELD % {"name": "member"}),
                                          action(562, member)],
                                    relevance="exists file \"%s\"" % out(world, "go-group"))}
        return with_later_items(world, found)

    story_marks = ("action:55", "action:56", "history")

    def each_loss(self, case):
        self.each_case(LOSSES, lambda end, damage: case(getattr(self, end), damage))

    def lost_mid_run(self, go, name, end, damage):
        """Starts the run, ends the agent while its second line waits, damages the history
        and starts the agent again: the run's end, and no second copy of the script."""
        self.start()
        open(out(self.world, go), "w").close()
        self.wait_for(lambda: lines_of(self.world, name + "-live"), "the second line")
        self.assertEqual(lines_of(self.world, name + "-lines"), ["first"])
        first = int(lines_of(self.world, name + "-live")[0])
        end()
        damage(self.history())
        self.start()
        return first

    def after_the_restart(self, name, first, ending, starting):
        self.wait_for(lambda: self.lines(ending), "the run's end\n" + self.story())
        self.later_change_reported(1)
        # One copy of the script ever started its second line; the first goes on where the
        # agent's stop left it.
        self.assertEqual(len(lines_of(self.world, name + "-live")), 1, self.story())
        self.assertEqual(len(self.lines(starting)), 1, self.story())
        self.assertEqual(len(self.lines(ending)), 1, self.story())
        open(out(self.world, "release"), "w").close()
        self.wait_for(lambda: not alive(first), "the first copy's end")
        self.later_change_reported(2)
        self.stop()
        self.assertEqual(len(lines_of(self.world, name + "-live")), 1, self.story())

    def single_ends_once(self, end, damage):
        first = self.lost_mid_run("go-single", "single", end, damage)
        self.after_the_restart("single", first, "(action:550) ending action (client restarted)",
                               "(action:550) starting action")
        if damage is history_cut:
            self.assertTrue(self.lines("Action history is corrupted, backing up and resetting"))
        # The history made anew holds the run, ended and failed.
        self.assertEqual(self.run_rows(550), [(1, 1, 1)], self.story())

    def member_ends_once(self, end, damage):
        first = self.lost_mid_run("go-group", "member", end, damage)
        self.after_the_restart("member", first,
                               "(group:560,action:561) ending sub action (client restarted)",
                               "(group:560,action:561) starting sub action")
        self.assertEqual(len(self.lines("(action:560) starting group action")), 1, self.story())
        self.assertEqual(self.run_rows(561), [(1, 1, 1)], self.story())


class HistoryLostDuringARun(HistoryLostMidRun):
    def test_the_run_ends_once_whatever_the_history_lost(self):
        self.each_loss(self.single_ends_once)


class HistoryLostDuringAMembersRun(HistoryLostMidRun):
    def test_the_members_run_ends_once_whatever_the_history_lost(self):
        self.each_loss(self.member_ends_once)


class HistoryLock:
    """Another process's exclusive lock on the history, from the moment it is made."""

    def __init__(self, path, kind="EXCLUSIVE"):
        self.db = sqlite3.connect(path, timeout=60, isolation_level=None)
        self.db.execute("BEGIN " + kind)

    def release(self):
        self.db.execute("ROLLBACK")
        self.db.close()


# The site as the agent started again finds it.
SITES = [("the site kept", False), ("the site made anew", True)]


class EndUnderALock(HistoryCase):
    """Action 580 ends once the test says so, and then goes not relevant (its script writes
    its mark); the group 590's first member 591 ends once the test says so, its second 592
    runs one line. Each case of SITES from a fresh system root."""

    @staticmethod
    def actions(world, head="", last=""):
        ends = ('wait /bin/sh -c "while [ ! -e $ORVClientSystemRoot/out/end ]; do sleep 0.1; '
                'done; echo ran >> $ORVClientSystemRoot/out/%s"\n')
        marked = ends + ('wait /bin/sh -c "touch $ORVClientSystemRoot/out/single-done%s"\n'
                         % last)
        member = 'wait /bin/sh -c "echo second >> $ORVClientSystemRoot/out/group"\n'
        found = {"reapply.zqf": action(580, marked % "single", head=head, relevance=(
                     "exists file \"%s\" and not exists file \"%s\"" % (
                         out(world, "go-single"), out(world, "single-done")))),
                 "group.zqf": group(590, [action(591, ends % "group"), action(592, member)],
                                    relevance="exists file \"%s\"" % out(world, "go-group"))}
        return with_later_items(world, found)

    story_marks = ("action:58", "action:59", "history")

    def each_site(self, case):
        self.each_case(SITES, case)

    def ended_under_a_lock(self, go, pragle_id, after=None):
        """The run starts; the history is locked and the run told to end; its end is refused;
        after() runs; the agent is killed under the lock; the lock goes."""
        self.start()
        open(out(self.world, go), "w").close()
        self.wait_for(lambda: [r for r in self.run_rows(pragle_id) if r[1] == 0],
                      "the run's start in the history")
        lock = HistoryLock(self.history())
        try:
            open(out(self.world, "end"), "w").close()
            self.wait_for(lambda: self.lines("The action history could not keep the end of a "
                                             "run for action %d" % pragle_id),
                          "the end refused\n" + self.story())
            if after is not None:
                after()
            self.killed()
        finally:
            lock.release()

    def started_again(self, anew):
        if anew:
            site_database_deleted(self.world)
        self.start()

    def new_periods_run_ended(self):
        """The single action runs in its new period, both its runs end in the history, a later
        change is reported, and the agent stops having run it twice, not more."""
        self.wait_for(lambda: len(lines_of(self.world, "single")) == 2,
                      "the run of the new period\n" + self.story())
        self.wait_for(lambda: [r[1] for r in self.run_rows(580)] == [1, 1],
                      "both runs ended in the history\n" + self.story())
        self.later_change_reported(1)
        self.stop()
        self.assertEqual(len(lines_of(self.world, "single")), 2, self.story())

    def single_runs_again(self, anew):
        def new_period():
            # The run's period ended (its mark written); the mark goes: a new period.
            self.wait_for(lambda: self.lines("Not Relevant - Action 580"), "its period's end")
            os.unlink(out(self.world, "single-done"))
            self.wait_for(lambda: len([e for e in self.lines("Relevant - Action 580")
                                       if "Not Relevant" not in e]) >= 2, "a new period")
        self.ended_under_a_lock("go-single", 580, new_period)
        self.assertEqual(lines_of(self.world, "single"), ["ran"])
        self.started_again(anew)
        self.new_periods_run_ended()
        self.assertEqual(self.run_rows(580), [(1, 1, 0), (2, 1, 0)], self.story())
        self.assertEqual(self.lines("(action:580) ending action (client restarted)"), [])

    # What the reports state of an action, times aside.
    FIELDS = ("pending", "fac", "ac", "al", "lal", "ec", "s")

    def group_goes_on(self, anew):
        self.ended_under_a_lock("go-group", 591)
        reported = len(self.world.reports())
        self.started_again(anew)
        # The member's run is closed as it ended, never left open or taken for one cut off.
        self.wait_for(lambda: self.run_rows(591) == [(1, 1, 0)],
                      "the member's run ended in the history\n" + self.story())
        # The group goes on where its member's end left it, whatever the site: a site made
        # anew takes the group back from the history as between its members.
        self.wait_for(lambda: lines_of(self.world, "group") == ["ran", "second"],
                      "the second member's run\n" + self.story())
        self.wait_for(lambda: self.lines("(action:590) ending group action"),
                      "the group's end\n" + self.story())
        self.wait_for(lambda: [r[1] for r in self.run_rows(590)] == [1],
                      "the group's run ended in the history\n" + self.story())
        self.later_change_reported(1)
        self.stop()
        self.assertEqual(lines_of(self.world, "group"), ["ran", "second"], self.story())
        self.assertEqual(self.lines("(client restarted)"), [], self.story())
        self.assertEqual(len(self.lines("(group:590,action:591) starting sub action")), 1,
                         self.story())
        self.assertEqual(len(self.lines("(group:590,action:592) starting sub action")), 1,
                         self.story())
        self.assertEqual(self.run_rows(592), [(1, 1, 0)], self.story())
        # The reports state the group and its members as the kept site's do, the lines of
        # the member whose end only the record of the running action held too.
        states = {i: self.stated(i, reported) for i in (590, 591, 592)}
        self.assertTrue(all(states.values()), states)
        if not anew:
            self.kept_states = states
        else:
            self.assertEqual(states, self.kept_states, "made anew, against the site kept")


class ActionEndedUnderALock(EndUnderALock):
    def test_the_action_runs_again_in_its_new_period(self):
        self.each_site(self.single_runs_again)


class MemberEndedUnderALock(EndUnderALock):
    def test_the_group_goes_on_to_its_next_member(self):
        self.each_site(self.group_goes_on)


class EndWrittenLateInANewPeriod(EndUnderALock):
    """Action 580 of EndUnderALock ends while another process holds the history locked, and its
    relevant period ends and a new one begins (its mark removed) while its end still waits;
    then the lock goes. The end is written as it was made: the run's rows and its listing's
    (the report's analysis of it written after its end) are those of the twin whose history no
    lock held (the oracle), run 1 one try that went well, and the new period's run follows in
    both. Action 580 is of the form whose state the reports give: their analyses write the
    listing's rows."""

    story_marks = ("action:58", "Action 580", "history")

    @staticmethod
    def actions(world):
        return EndUnderALock.actions(world, head=V70)

    def run_rows_in_full(self, pragle_id):
        db = sqlite3.connect("file:%s?mode=ro" % self.history(), uri=True, timeout=60)
        try:
            runs = db.execute("SELECT TotalActiveCount, ActiveCount, Ended, Failed, Code, "
                              "ExitCode, ExitCodeValid FROM ACTION_RUN_HISTORY WHERE ActionID = ? "
                              "ORDER BY TotalActiveCount", (pragle_id,)).fetchall()
            states = db.execute("SELECT TotalActiveCount, ActiveCount, State FROM "
                                "ACTION_STATE_HISTORY WHERE ActionID = ? ORDER BY "
                                "TotalActiveCount", (pragle_id,)).fetchall()
            return runs, [(total, tries, self.times_aside(text)) for total, tries, text in states]
        finally:
            db.close()

    # The times of a report's analysis, which no two agents share.
    TIMES = ("pt", "ct", "ast", "lat", "lct")

    @classmethod
    def times_aside(cls, state):
        """A listing's state: the engine's own text, or a report's analysis without its times."""
        return ":".join(p for p in state.split(":") if p.split("=", 1)[0] not in cls.TIMES)

    def ended_in_a_new_period(self, locked):
        self.start()
        open(out(self.world, "go-single"), "w").close()
        self.wait_for(lambda: [r for r in self.run_rows(580) if r[1] == 0],
                      "the run's start in the history")
        lock = HistoryLock(self.history()) if locked else None
        try:
            open(out(self.world, "end"), "w").close()
            self.wait_for(lambda: self.lines("(action:580) ending action"), "the run's end")
            if locked:
                self.wait_for(lambda: self.lines("The action history could not keep the end of "
                                                 "a run for action 580"),
                              "the end refused\n" + self.story())
            # The run's period ends (its mark written); the mark goes: a new period.
            self.wait_for(lambda: self.lines("Not Relevant - Action 580"), "its period's end")
            os.unlink(out(self.world, "single-done"))
            self.wait_for(lambda: len([e for e in self.lines("Relevant - Action 580")
                                       if "Not Relevant" not in e]) >= 2, "a new period")
            if locked:
                self.assertEqual(lock.db.execute(
                    "SELECT TotalActiveCount, Ended FROM ACTION_RUN_HISTORY WHERE ActionID = "
                    "580").fetchall(), [(1, 0)], self.story())
        finally:
            if lock is not None:
                lock.release()
        self.new_periods_run_ended()
        return self.run_rows_in_full(580)

    def test_the_end_is_written_as_it_was_made(self):
        twin = {}
        for number, (name, locked) in enumerate([("no lock, the oracle", False),
                                                 ("the end waiting for a lock", True)]):
            with self.subTest(name):
                if number > 0:
                    self.tearDown()
                    self.setUp()
                runs, states = self.ended_in_a_new_period(locked)
                self.assertEqual(runs[0][:4], (1, 1, 1, 0), self.story())
                if not locked:
                    twin["runs"], twin["states"] = runs, states
                    continue
                self.assertEqual(runs, twin["runs"], self.story())
                # The listing's rows too: the report's analysis refused under the lock is
                # written once the lock goes, after the run's end, as the twin's was.
                self.assertEqual(states, twin["states"], self.story())


class KillPoint:
    """The agent held by a debugger at a function of its own and killed there (SIGKILL), as
    a power cut at that point of its work leaves it (with after, once the function has
    returned). The debugger attaches, sets the breakpoint and waits for the test's word before
    the agent goes on."""

    def __init__(self, case, agent, function, after=False):
        self.case = case
        self.agent = agent
        folder = case.world.folder
        self.attached = os.path.join(folder, "debugger-attached")
        self.proceed = os.path.join(folder, "debugger-proceed")
        for path in (self.attached, self.proceed):
            if os.path.exists(path):
                os.unlink(path)
        # The debugger's wait for the word is bounded too (1,200 polls of 50 ms).
        wait = ("touch %s; i=0; while [ ! -e %s ] && [ $i -lt 1200 ]; do sleep 0.05; "
                "i=$((i+1)); done" % (self.attached, self.proceed))
        commands = ["set pagination off", "set confirm off",
                    "handle all nostop noprint pass", "break " + function, "shell " + wait,
                    "continue"] + (["finish"] if after else []) + ["kill"]
        self.output = os.path.join(folder, "debugger.out")
        with open(self.output, "wb") as out:
            self.debugger = subprocess.Popen(
                ["gdb", "-q", "-nx", "-batch", "-p", str(agent.pid)] +
                [word for command in commands for word in ("-ex", command)],
                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        case.wait_for(lambda: os.path.exists(self.attached) or self.debugger.poll() is not None,
                      "the debugger attached to the agent", timeout=300)
        case.assertTrue(os.path.exists(self.attached), self.text())

    def text(self):
        with open(self.output, errors="replace") as f:
            return f.read()

    def go_on_to_the_kill(self):
        """The agent goes on from here until it reaches the point, and is killed there."""
        open(self.proceed, "w").close()
        try:
            self.agent.wait(self.case.wait_timeout)
            self.debugger.wait(60)
        except subprocess.TimeoutExpired:
            self.debugger.kill()
            self.agent.kill()
            self.agent.wait(60)
            self.case.fail("the agent never reached its kill point\n" + self.text() + "\n" +
                           self.case.story())
        self.case.assertEqual(self.agent.returncode, -signal.SIGKILL, "%s\nthe agent's output "
                              "ends:\n%s" % (self.text(), self.case.world.agent_output()))


# When the debugger attaches to hold the agent at a kill point: before the run is told to end,
# once the end was refused under the lock, or then with the lock let go while it holds it.
BEFORE_THE_END, AFTER_THE_REFUSAL, AFTER_THE_LOCK = "before", "refused", "released"

# Where the agent is killed while another process holds its history locked as a run ends:
# (name, the function it is held at, when the debugger attaches). The run's end is refused
# under the lock at its first write and kept for the next try; its relevant period's end is
# recorded as the completion ends it; 5 s later the end is tried again (and refused, the
# client log says so); once the lock goes, the next write takes it and the record of the
# running action is cleared after. The last point has no function: the agent is killed
# once the end was refused, and again at the start after, while the lock still holds back
# the close of the run that start makes.
KILL_POINTS = [
    ("at the end's first refused write", "orv::action_engine::ActionManager::KeepUnsavedRun",
     BEFORE_THE_END),
    ("at the period end's record", "orv::control::OptionsManager::SetActiveActionPeriodEnded",
     BEFORE_THE_END),
    ("at the retry 5 s later", "orv::action_engine::AgentEngineHost::ClientLog",
     AFTER_THE_REFUSAL),
    ("at the write after the lock went", "orv::action_engine::ActionManager::WriteRun",
     AFTER_THE_LOCK),
    ("at the clearing of the record of the running action",
     "orv::action_engine::AgentEngineHost::ClearActiveActionRecord", AFTER_THE_LOCK),
    ("at the first restart's close under the lock", None, AFTER_THE_REFUSAL),
]

# Just after the record of the running action was cleared once the lock went: the settings
# hold the period's end with no action's id, and only the history can tell a site made anew
# that the run's period ended.
JUST_AFTER_THE_RECORD = [
    ("just after the record of the running action was cleared",
     "orv::action_engine::AgentEngineHost::ClearActiveActionRecord", AFTER_THE_LOCK, True),
]


class EndKilledAt(EndUnderALock):
    """Action 580 of EndUnderALock, of the form whose state the reports give, its last line
    "exit 7", ends while another process holds the history locked (BEGIN EXCLUSIVE); the agent
    is killed at a point of its end's write, the lock goes, and the agent starts again with its
    site kept (the oracle) or made anew (the twin). Both write the run's end as the run made
    it: one try, ended well, exit code 7, ended before the kill (not at the restart), its
    relevant period ended. After the action's mark goes (a new relevant period) both run it
    again; the rows of both twins are alike in every field but their times, which each world
    holds to its own run. So is every field the reports post of the action (times aside) once
    it ran in its new period; before, what they hold of its runs, lines, exit code and status,
    and so does each post of it after the restart of the site made anew."""

    maxDiff = None

    @staticmethod
    def actions(world):
        return EndUnderALock.actions(world, head=V70, last="; exit 7")

    @classmethod
    def setUpClass(cls):
        require(shutil.which("gdb") is not None, "gdb, to hold the agent at its kill points")
        super().setUpClass()

    story_marks = ("action:58", "Action 580", "history")
    COLUMNS = ("TotalActiveCount, ActiveCount, Ended, Failed, Code, ExitCode, ExitCodeValid, "
              "PeriodEnded, StartTime, EndTime")

    def rows_in_full(self):
        if not os.path.exists(self.history()):
            return []
        db = sqlite3.connect("file:%s?mode=ro" % self.history(), uri=True, timeout=60)
        try:
            return db.execute("SELECT %s FROM ACTION_RUN_HISTORY WHERE ActionID = 580 ORDER BY "
                              "TotalActiveCount" % self.COLUMNS).fetchall()
        finally:
            db.close()

    def record_cleared(self):
        try:
            return self.world.stored_global_options().get("LastActiveActionId", "0") == "0"
        except OSError:
            return False

    def posts(self, since):
        """The report numbers from the given one on that state action 580, with every field
        they post but the times."""
        found = []
        for number, report in enumerate(self.world.reports()[since:], since):
            for line in report.split("\r\n"):
                if line.startswith("580: :"):
                    found.append((number, {k: v for k, v in (
                        p.split("=", 1) for p in line.split(":")[2:] if "=" in p)
                        if k not in self.POST_TIMES}))
        return found

    # The fields of a post that say whether the action is relevant now, not what ran.
    RELEVANCE = ("relevant", "constrained", "constraint")

    @classmethod
    def runs_of(cls, state):
        return {k: v for k, v in state.items() if k not in cls.RELEVANCE}

    def posted_until(self, since, change):
        """The last state of action 580 posted from report since up to the report of the
        later change."""
        reports = self.world.reports()
        holding = [n for n, r in enumerate(reports) if "\r\n+%d\r\n" % (604 + change) in r]
        self.assertTrue(holding, "no report of the later change %d" % change)
        states = [state for number, state in self.posts(since) if number <= holding[0]]
        return states[-1] if states else None

    def killed_at(self, function, attach, anew, after=False):
        """The run starts, the history is locked, the run told to end; the agent is killed at
        the point (without one: at the end's refusal, and again at the start after, its site
        kept or made anew, while the lock holds back the close that start makes); the lock
        goes. Gives the times (seconds since the epoch) of the end's word and of the first
        kill."""
        self.start()
        open(out(self.world, "go-single"), "w").close()
        self.wait_for(lambda: [r for r in self.run_rows(580) if r[1] == 0],
                      "the run's start in the history")
        refused = "The action history could not keep the end of a run for action 580"
        lock = HistoryLock(self.history())
        point = None
        try:
            if attach != BEFORE_THE_END:
                told = time.time()
                open(out(self.world, "end"), "w").close()
                self.wait_for(lambda: self.lines(refused), "the end refused\n" + self.story())
            if function is None:
                self.killed()
                killed = time.time()
                self.started_again(anew)
                held = len(self.lines(refused)) + len(self.lines("history cannot be opened"))
                self.wait_for(lambda: len(self.lines(refused)) +
                              len(self.lines("history cannot be opened")) > held,
                              "the restart's close held back\n" + self.story())
                self.killed()
                return told, killed
            point = KillPoint(self, self.agent, function, after)
            if attach == BEFORE_THE_END:
                told = time.time()
                open(out(self.world, "end"), "w").close()
            if attach != AFTER_THE_LOCK:
                point.go_on_to_the_kill()
        finally:
            lock.release()
        if attach == AFTER_THE_LOCK:
            point.go_on_to_the_kill()
        return told, time.time()

    def end_kept_after_a_kill(self, function, attach, anew, after=False):
        told, killed = self.killed_at(function, attach, anew, after)
        self.assertEqual(lines_of(self.world, "single"), ["ran"])
        # An end taken at the restart's time is told from the run's own by its whole second:
        # the restart comes two seconds past the kill at least (a bounded poll of the clock).
        deadline = time.monotonic() + 10
        while time.time() < int(killed) + 2 and time.monotonic() < deadline:
            time.sleep(0.05)
        reported = len(self.world.reports())
        self.started_again(anew and function is not None)
        self.wait_for(lambda: [r[2] for r in self.rows_in_full()] == [1] and
                      self.record_cleared(), "the run's end in the history\n" + self.story())
        self.later_change_reported(1)
        # What the reports hold of the action before its new period, and each post of it
        # since the restart.
        posted = [self.posted_until(0, 1)]
        since = [state for _, state in self.posts(reported)]
        # A new relevant period: the action runs again.
        os.unlink(out(self.world, "single-done"))
        self.wait_for(lambda: len(lines_of(self.world, "single")) == 2,
                      "the run of the new period\n" + self.story())
        self.wait_for(lambda: [r[2] for r in self.rows_in_full()] == [1, 1],
                      "both runs ended in the history\n" + self.story())
        self.later_change_reported(2)
        posted.append(self.posted_until(0, 2))
        self.stop()
        rows = self.rows_in_full()
        self.assertEqual(len(lines_of(self.world, "single")), 2, self.story())
        first = dict(zip((f.strip() for f in self.COLUMNS.split(",")), rows[0]))
        self.assertEqual((first["Ended"], first["Failed"], first["Code"], first["ExitCode"],
                          first["ExitCodeValid"], first["PeriodEnded"]), (1, 0, 0, 7, 1, 1),
                         "%s\n%s" % (rows, self.story()))
        # The end is the run's own, made before the kill, not the restart's.
        self.assertLessEqual(int(told) - 1, first["EndTime"], rows)
        self.assertLessEqual(first["EndTime"], int(killed), rows)
        self.assertLessEqual(first["StartTime"], first["EndTime"], rows)
        return [row[:-2] for row in rows], posted, since

    def each_point(self, points):
        number = 0
        for name, function, attach, *after in points:
            kept = None
            for site, anew in SITES:
                with self.subTest(point=name, site=site):
                    if number > 0:
                        self.tearDown()
                        self.setUp()
                    number += 1
                    rows, posted, since = self.end_kept_after_a_kill(function, attach, anew,
                                                                     *after)
                    self.assertIsNotNone(posted[0], self.story())
                    if not anew:
                        kept = rows, posted
                        continue
                    self.assertIsNotNone(kept, "the site kept failed")
                    self.assertEqual(rows, kept[0], "made anew, against the site kept\n" +
                                     self.story())
                    self.assertEqual(self.runs_of(posted[0]), self.runs_of(kept[1][0]),
                                     "posted on the site made anew before the new period, "
                                     "against the site kept\n" + self.story())
                    self.assertEqual(posted[1], kept[1][1], "posted on the site made anew after "
                                     "the new period, against the site kept\n" + self.story())
                    # No post after the restart states a run, a line, an exit code or a
                    # status the site kept did not. (Its relevance aside: the site kept never
                    # posts the action gone not relevant when the kill came before that post.)
                    self.assertEqual([s for s in since if self.runs_of(s) !=
                                      self.runs_of(kept[1][0])], [],
                                     "posted after the restart, against the site kept %s\n%s"
                                     % (kept[1][0], self.story()))


class EndKilledAtEachPoint(EndKilledAt):
    def test_a_kill_at_any_point_of_the_ends_write_loses_nothing_of_it(self):
        self.each_point(KILL_POINTS)


class EndKilledJustAfterTheRecordWent(EndKilledAt):
    def test_the_next_period_runs_and_is_posted_as_on_the_site_kept(self):
        self.each_point(JUST_AFTER_THE_RECORD)


class MemberCutOffByAKill(HistoryCase):
    """The group 570 holds no retry header; its first member 571 runs one line, its second 572 the
    two lines of HELD. The agent is killed (SIGKILL) while 572's second line waits, once a
    report stated it there (the line the restart stands at on either site), and started again
    with its site kept (the oracle) or made anew. Both end the member's run "(client restarted)"
    and the group aborted (a group with no retry limit), close both runs in the history as
    failed, the group's with code 228, and the reports state the group as the kept site does:
    the first post of the group and of each member after the restart (or, of one posted before
    the kill and unchanged since, that post) is the kept site's, every field but the times (a
    site made anew holds a state back until it has taken the group's runs from the history,
    never posting a member or the group with no runs or no lines meanwhile)."""

    @staticmethod
    def actions(world):
        first = 'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/cut-first"\n'
        found = {"cut.zqf": group(570, [action(571, first), action(572, HELD % {"name": "cut"})],
                                  relevance="exists file \"%s\"" % out(world, "go"))}
        return with_later_items(world, found)

    maxDiff = None

    story_marks = ("action:57", "Group 570", "history")
    FIELDS = ("pending", "constrained", "sysconstraint", "fac", "ac", "s")

    def held_line_stated(self):
        """A report stated member 572 at its held line: the history's row of its run holds
        that line, where the restart of either site stands, whatever the load let a report
        post before the kill."""
        self.wait_for(lambda: any(p.get("al") == "2" for p in self.posts_of(572, 0)),
                      "a report of member 572 at its held line\n" + self.story())

    def held_after_the_restart(self, reported):
        """What the relay holds of the group and of each member once the first posts after
        the restart came: the first post of each since, or, of one the site kept posts no
        state of (unchanged since a report before the kill), the last post before it."""
        held = {}
        for i in (570, 571, 572):
            every, since = self.posts_of(i, 0), self.posts_of(i, reported)
            held[i] = since[:1] or every[:len(every) - len(since)][-1:]
        return held

    def cut_off(self, anew):
        self.start()
        open(out(self.world, "go"), "w").close()
        first, reported = self.killed_and_started_again("cut-live", anew, self.held_line_stated)
        self.wait_for(lambda: self.lines("(action:570) ending group action"),
                      "the group's end\n" + self.story())
        self.wait_for(lambda: self.outcomes(570) == [(1, 1, 1, 1, 228)],
                      "the group's run closed failed in the history: %s\n%s" % (
                          self.outcomes(570), self.story()))
        self.later_change_reported(1)
        self.assertTrue(self.lines("(group:570,action:572) ending sub action (client restarted)"),
                        self.story())
        self.assertTrue(self.lines("(action:570) ending group action (aborted)"), self.story())
        self.assertEqual(self.lines("ending group action (retriable)"), [], self.story())
        self.assertEqual(self.outcomes(572), [(1, 1, 1, 1, 0)], self.story())
        if not anew:
            self.kept = self.stated(570, reported)
            self.assertIsNotNone(self.kept)
        else:
            self.wait_for(lambda: self.stated(570, reported) == self.kept,
                          "the group stated as on the kept site %s; stated %s\n%s" % (
                              self.kept, self.stated(570, reported), self.story()))
        first_posts = self.held_after_the_restart(reported)
        self.assertTrue(all(first_posts.values()), first_posts)
        if not anew:
            self.kept_first_posts = first_posts
        else:
            self.assertEqual(first_posts, self.kept_first_posts,
                             "the first posts after the restart, against the site kept")
        open(out(self.world, "release"), "w").close()
        self.wait_for(lambda: not alive(first), "the first copy's end")
        self.later_change_reported(2)
        self.stop()
        self.assertEqual(len(lines_of(self.world, "cut-live")), 1, self.story())

    def test_a_site_made_anew_aborts_the_group_as_the_site_kept(self):
        self.each_case(SITES, self.cut_off)


class TakeThatFails(HistoryCase):
    """Action 615, of the form whose state the reports give, holds a command no agent knows:
    its take fails (226). The history writes its run failed with that code, and after a stop
    and a site made anew the reports state it as the kept site did."""

    FIELDS = ("pending", "constrained", "sysconstraint", "fac", "ac", "s")

    @staticmethod
    def actions(world):
        return with_later_items(world, {"unknown.zqf": action(
            615, "frobnicate the widgets\n", relevance="exists file \"%s\"" % out(world, "go"),
            head=V70)})

    story_marks = ("action:615", "Action 615", "history")

    def test_the_run_is_written_failed_and_stated_so_on_a_site_made_anew(self):
        self.start()
        open(out(self.world, "go"), "w").close()
        self.wait_for(lambda: self.outcomes(615) and self.outcomes(615)[0][2] == 1,
                      "the run's end in the history\n" + self.story())
        self.assertEqual(self.outcomes(615), [(1, 1, 1, 1, 226)], self.story())
        self.later_change_reported(1)
        kept = self.stated(615, 0)
        self.assertIsNotNone(kept, self.story())
        self.assertEqual(kept[self.FIELDS.index("constrained")], "1", kept)
        self.stop()
        site_database_deleted(self.world)
        reported = len(self.world.reports())
        self.start()
        self.later_change_reported(2)
        self.wait_for(lambda: self.stated(615, reported) == kept,
                      "the state of the kept site %s; stated %s\n%s" % (
                          kept, self.stated(615, reported), self.story()))
        self.stop()
        self.assertEqual(self.outcomes(615), [(1, 1, 1, 1, 226)], self.story())


class StartWaitingForTheHistory(HistoryCase):
    """Action 595, of the form whose state the reports give, turns relevant while its start
    must wait for the history: another process holds the history locked (after the agent
    opened it, so that it cannot even be read, or across the agent's start, so that it
    cannot be opened), the history is marked immutable across the start (it opens for
    reading only), or action 596's end waits for a lock. The engine holds the action back,
    as the history may know it ran. Every report meanwhile states it as an intact agent
    states a relevant action not started yet, not as held by a constraint; once the history
    takes starts again it runs, once."""

    @staticmethod
    def actions(world):
        ends = ('wait /bin/sh -c "while [ ! -e $ORVClientSystemRoot/out/end ]; do sleep 0.1; '
                'done; echo ran >> $ORVClientSystemRoot/out/other"\n')
        found = {"waiting.zqf": action(595, 'wait /bin/sh -c "echo ran >> '
                                            '$ORVClientSystemRoot/out/waiting"\n',
                                       relevance="exists file \"%s\"" % out(world, "go"),
                                       head=V70),
                 "other.zqf": action(596, ends, relevance="exists file \"%s\"" % out(
                     world, "go-other"))}
        return with_later_items(world, found)

    story_marks = ("action:59", "history")

    def stated_not_started_while(self, held, go_first=False):
        """Action 595 turns relevant once held() says the history holds every start back
        (before, with go_first); every report from then states it relevant and not
        started."""
        if not go_first:
            self.wait_for(held, "the history holding starts back\n" + self.story())
        reported = len(self.world.reports())
        open(out(self.world, "go"), "w").close()
        if go_first:
            self.wait_for(held, "the start held back\n" + self.story())

        def states():
            return [line for report in self.world.reports()[reported:]
                    for line in report.split("\r\n") if line.startswith("595: :pending=1:")]
        # A walk that passed 595 before its mark was made may report the later change alone.
        self.wait_for(states, "a report stating action 595 relevant\n" + self.story())
        self.later_change_reported(1)
        for line in states():
            state = dict(p.split("=", 1) for p in line.split(":")[2:] if "=" in p)
            self.assertEqual((state["pending"], state["constrained"], state["fac"], state["s"]),
                             ("1", "0", "0", "Not Executed"), line)
        self.assertEqual(lines_of(self.world, "waiting"), [])

    def runs_once(self):
        self.wait_for(lambda: lines_of(self.world, "waiting") == ["ran"],
                      "the run\n" + self.story())
        self.action_state(595, lambda s: s["s"] != "Running" and s["fac"] == "1")
        self.later_change_reported(2)
        self.stop()
        self.assertEqual(lines_of(self.world, "waiting"), ["ran"])

    def started_before(self):
        """An earlier start made the history; the agent is down."""
        self.start()
        self.wait_for(lambda: self.lines("Entering Service Loop."), "the service loop")
        self.wait_for(lambda: os.path.exists(self.history()), "the history")
        self.stop()

    def test_the_history_locked_after_its_opening(self):
        self.start()
        self.wait_for(lambda: self.lines("Entering Service Loop."), "the service loop")
        self.wait_for(lambda: os.path.exists(self.history()), "the history")
        lock = HistoryLock(self.history())
        try:
            # The walk's first read meets the lock, whichever item it is for.
            self.stated_not_started_while(lambda: self.lines(
                "The action history could not be read for action "), go_first=True)
        finally:
            lock.release()
        self.runs_once()

    def test_the_history_locked_across_the_start(self):
        self.started_before()
        lock = HistoryLock(self.history())
        try:
            self.start()
            self.stated_not_started_while(lambda: self.lines(
                "The action history cannot be opened, actions wait: "))
        finally:
            lock.release()
        self.runs_once()

    def test_the_history_immutable_across_the_start(self):
        require(os.geteuid() == 0 and shutil.which("chattr") is not None,
                "root and chattr, to mark the history immutable")
        self.started_before()
        subprocess.run(["chattr", "+i", self.history()], check=True)
        try:
            self.start()
            self.stated_not_started_while(lambda: self.lines(
                "The action history cannot be opened, actions wait: it opens for reading "
                "only"))
        finally:
            subprocess.run(["chattr", "-i", self.history()], check=True)
        self.runs_once()

    def test_another_actions_end_waiting_for_a_lock(self):
        self.start()
        open(out(self.world, "go-other"), "w").close()
        self.wait_for(lambda: [r for r in self.run_rows(596) if r[1] == 0],
                      "596's start in the history")
        lock = HistoryLock(self.history())
        try:
            open(out(self.world, "end"), "w").close()
            self.stated_not_started_while(lambda: self.lines(
                "The action history could not keep the end of a run for action 596"))
        finally:
            lock.release()
        self.runs_once()
        self.assertEqual(lines_of(self.world, "other"), ["ran"])


class RestartEndReportedAsKept(HistoryCase):
    """Action 612, of the form whose state the reports give, runs three lines; the agent is
    killed while the third waits, and started again with its site kept or made anew (the
    site database and its journal files deleted). Both end the run "(client restarted)"
    and keep it failed; the reports after the start state it as the kept site's do (the
    oracle): failed, not held by a constraint, with the run's counts. (Its lines are left
    out: the kept site has those of its last save, the history those of the run's start.)"""

    THREE = ('wait /bin/sh -c "echo first >> $ORVClientSystemRoot/out/three"\n'
             'wait /bin/sh -c "echo second >> $ORVClientSystemRoot/out/three"\n'
             'wait /bin/sh -c "echo $$ >> $ORVClientSystemRoot/out/three-live; '
             'while [ ! -e $ORVClientSystemRoot/out/release ]; do sleep 0.1; done"\n')
    FIELDS = ("pending", "constrained", "constraint", "fac", "ac", "ec", "s")

    @classmethod
    def actions(cls, world):
        return with_later_items(world, {"three.zqf": action(
            612, cls.THREE, relevance="exists file \"%s\"" % out(world, "go"), head=V70)})

    story_marks = ("action:612", "history")

    def killed_in_its_third_line(self, anew):
        self.start()
        open(out(self.world, "go"), "w").close()
        first, reported = self.killed_and_started_again("three-live", anew)
        self.wait_for(lambda: self.lines("(action:612) ending action (client restarted)"),
                      "the run's end\n" + self.story())
        self.wait_for(lambda: self.run_rows(612) == [(1, 1, 1)],
                      "the run ended failed in the history\n" + self.story())
        self.later_change_reported(1)
        if not anew:
            self.kept = self.stated(612, reported)
            self.assertEqual(self.kept[self.FIELDS.index("s")], "Failed", self.kept)
        else:
            self.wait_for(lambda: self.stated(612, reported) == self.kept,
                          "the state of the kept site %s; stated %s\n%s" % (
                              self.kept, self.stated(612, reported), self.story()))
        open(out(self.world, "release"), "w").close()
        self.wait_for(lambda: not alive(first), "the first copy's end")
        self.later_change_reported(2)
        self.stop()
        self.assertEqual(lines_of(self.world, "three"), ["first", "second"])
        self.assertEqual(len(self.lines("(action:612) starting action")), 1, self.story())

    def test_a_site_made_anew_states_the_run_as_the_site_kept(self):
        self.each_case(SITES, self.killed_in_its_third_line)


class LargeVersionUnderALock(HistoryCase):
    """A site of BULK one-item plain files (every second one relevant) and action 597; the
    agent has gathered and reported it. Another process then holds the history locked while
    the agent gathers the next version, in which every file changed (the other half
    relevant) and action 597 became relevant. Evaluation and reports of the plain messages
    never wait for the history: while the lock holds, the reports carry every relevant
    message of the new version, and the action is held back; after the lock it runs,
    once."""

    BULK = 1000

    @staticmethod
    def actions(world):
        return {"large.zqf": action(597, 'wait /bin/sh -c "echo ran >> '
                                         '$ORVClientSystemRoot/out/large"\n',
                                    relevance="exists file \"%s\"" % out(world, "go"),
                                    head=V70)}

    @classmethod
    def make_world(cls, folder):
        return ActionWorld(cls.actions, PROGRAM, DEPLOYMENT_BASE, SOURCE, folder,
                           cls.BULK, 1)

    def plan(self):
        self.port = free_udp_port()
        return {"listen_port": self.port}

    def reported_relevant(self, since):
        """The ids the reports from the given one list as become or still relevant."""
        found = set()
        for report in self.world.reports()[since:]:
            found |= set(int(n) for n in re.findall(r"^[+=](\d+)\r?$", report, re.M))
        return found

    def test_the_reports_carry_every_relevant_message_while_the_history_is_locked(self):
        self.start()
        first = set(10000 + n for n in range(0, self.BULK, 2))
        self.wait_for(lambda: first <= self.reported_relevant(0), "the first version reported")
        version = self.world.change_bulk_content(1)
        lock = HistoryLock(self.history())
        try:
            reported = len(self.world.reports())
            open(out(self.world, "go"), "w").close()
            self.assertTrue(self.world.gather_version(version, agent=self.agent),
                            "version %d never gathered" % version)
            later = set(10000 + n for n in range(1, self.BULK, 2))
            self.wait_for(lambda: later <= self.reported_relevant(reported),
                          "every relevant message of version %d reported under the lock; "
                          "missing %d" % (version,
                                          len(later - self.reported_relevant(reported))))
            self.assertTrue(self.lines("The action history could not be read for action "),
                            "the lock was never met\n" + self.story())
            self.assertEqual(lines_of(self.world, "large"), [])
        finally:
            lock.release()
        self.wait_for(lambda: lines_of(self.world, "large") == ["ran"], "the run\n" + self.story())
        self.stop()
        self.assertEqual(lines_of(self.world, "large"), ["ran"])
        self.assertEqual(len(self.lines("(action:597) starting action")), 1, self.story())


class ReportedAsOnTheSiteItHad(HistoryCase):
    """Action 598 runs and goes not relevant (its script writes its mark); action 599 runs and
    stays relevant; both of the form whose state the reports give, two lines each. The agent
    stops and its site database is deleted: the reports after the next start state both as
    the reports before it did (the site kept is the oracle), the run count, the try count,
    the lines, the exit code and the status."""

    FIELDS = ("pending", "fac", "ac", "al", "lal", "ec", "s")

    @staticmethod
    def actions(world):
        two = ('wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/%s"\n'
               'wait /bin/sh -c "touch $ORVClientSystemRoot/out/%s-done; exit 3"\n')
        found = {"gone.zqf": action(598, two % ("gone", "gone"), head=V70,
                                    relevance="not exists file \"%s\"" % out(world, "gone-done")),
                 "stays.zqf": action(599, two % ("stays", "stays"), head=V70)}
        return with_later_items(world, found)

    def test_the_reports_state_the_runs_as_before(self):
        self.start()
        for name in ("gone", "stays"):
            self.wait_for(lambda: os.path.exists(out(self.world, name + "-done")),
                          "the run of %s" % name)
        self.wait_for(lambda: self.lines("Not Relevant - Action 598"), "598 not relevant")
        self.action_state(598, lambda s: s["pending"] == "0" and s["s"] == "Executed")
        self.action_state(599, lambda s: s["act"] == "0" and s["fac"] == "1")
        self.later_change_reported(1)
        self.stop()
        before = {i: self.stated(i, 0) for i in (598, 599)}
        self.assertEqual(before[598][0], "0")
        self.assertEqual(before[599][0], "1")
        site_database_deleted(self.world)
        reported = len(self.world.reports())
        self.start()
        self.later_change_reported(2)
        self.wait_for(lambda: all(self.stated(i, reported) == before[i] for i in before),
                      "the states of %s after the site was made anew, as before; stated %s" % (
                          before, {i: self.stated(i, reported) for i in before}))
        self.stop()
        self.assertEqual(len(lines_of(self.world, "gone")), 1)
        self.assertEqual(len(lines_of(self.world, "stays")), 1)



class GroupReportedAsOnTheSiteItHad(HistoryCase):
    """The group 620 runs its members 621 and 622 (a line each) and stays relevant; the agent
    stops and its site database is deleted. The first posts of the group and of each member
    after the next start are the last ones before it (the site kept is the oracle): a site
    made anew holds their states back until the walk took the group's runs from the history,
    never posting the group or a member as one that never ran."""

    maxDiff = None
    story_marks = ("action:62", "Group 620", "history")

    @staticmethod
    def actions(world):
        line = 'wait /bin/sh -c "echo %s >> $ORVClientSystemRoot/out/grouped"\n'
        return with_later_items(world, {"grouped.zqf": group(
            620, [action(621, line % "first"), action(622, line % "second")],
            relevance="exists file \"%s\"" % out(world, "go"))})

    def test_the_first_posts_after_the_site_was_made_anew_state_the_runs_as_before(self):
        self.start()
        open(out(self.world, "go"), "w").close()
        self.wait_for(lambda: self.lines("(action:620) ending group action"),
                      "the group's end\n" + self.story())
        self.wait_for(lambda: [r[1] for r in self.run_rows(620)] == [1],
                      "the group's run ended in the history\n" + self.story())
        self.later_change_reported(1)
        self.stop()
        before = {i: self.posts_of(i, 0)[-1:] for i in (620, 621, 622)}
        self.assertTrue(all(before.values()), before)
        site_database_deleted(self.world)
        reported = len(self.world.reports())
        self.start()
        self.later_change_reported(2)
        self.wait_for(lambda: all(self.posts_of(i, reported) for i in before),
                      "the group and its members posted after the restart\n" + self.story())
        first = {i: self.posts_of(i, reported)[:1] for i in before}
        self.stop()
        self.assertEqual(first, before, "the first posts after the site was made anew\n" +
                         self.story())
        self.assertEqual(lines_of(self.world, "grouped"), ["first", "second"])


class StatedOnceTheHistoryReads(ReportedAsOnTheSiteItHad):
    """Action 598 of ReportedAsOnTheSiteItHad runs and goes not relevant; the agent stops and
    starts again, its site kept or made anew, while another process holds the history locked
    across the start, and a report is made under the lock; then the lock goes and a later
    change is reported. No report states what the agent has not read: every state of the
    action after the start is the one before it (the site kept is the oracle), executed once;
    a site made anew holds the state back while the history cannot be read."""

    story_marks = ("action:598", "Action 598", "history")

    def locked_across_the_start(self, anew):
        self.start()
        self.wait_for(lambda: os.path.exists(out(self.world, "gone-done")), "the run")
        self.wait_for(lambda: self.lines("Not Relevant - Action 598"), "598 not relevant")
        self.action_state(598, lambda s: s["pending"] == "0" and s["s"] == "Executed")
        self.later_change_reported(0)
        self.stop()
        before = self.stated(598, 0)
        self.assertEqual((before[0], before[1], before[-1]), ("0", "1", "Executed"), before)
        if anew:
            site_database_deleted(self.world)
        reported = len(self.world.reports())
        lock = HistoryLock(self.history())
        try:
            self.start()
            self.wait_for(lambda: self.lines("The action history cannot be opened, actions "
                                             "wait: "), "the history held\n" + self.story())
            self.later_change_reported(1)
            under_the_lock = len(self.world.reports())
        finally:
            lock.release()
        self.wait_for(lambda: self.lines("The action history is open"),
                      "the history opened\n" + self.story())
        self.later_change_reported(2)
        self.stop()

        def states(since, until=None):
            return [(n, line) for n, report in enumerate(self.world.reports()[since:until], since)
                    for line in report.split("\r\n") if line.startswith("598: :")]
        stated = [(n, tuple(dict(p.split("=", 1) for p in line.split(":")[2:] if "=" in p).get(f)
                            for f in self.FIELDS)) for n, line in states(reported)]
        self.assertEqual([s for s in stated if s[1] != before], [],
                         "stated otherwise than before (%s); %d reports under the lock, from %d"
                         "\n%s" % (before, under_the_lock - reported, reported, self.story()))
        self.assertEqual(len(lines_of(self.world, "gone")), 1)

    def test_no_report_states_a_run_count_the_history_did_not_give(self):
        self.each_case(SITES, self.locked_across_the_start)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)

#!/usr/bin/env python3
"""Actions taken by ORVClient as a real process: the test relay on loopback serves the
example action site holding actions signed by the example deployment's operator (made when
the test runs); the agent registers, gathers, takes the relevant actions and reports their
state.

    action_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

SIGNER is action_world_test_signer: it signs each action as the deployment's operator.
"""

import base64
import glob
import json
import os
import signal
import sqlite3
import subprocess
import sys
import time
import unittest

PROGRAM, SIGNER, DEPLOYMENT_BASE, SOURCE = sys.argv[1:5]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
import orvclient_world  # noqa: E402
from orvclient_world import SITE_URL, World, make_client_authority  # noqa: E402
from world_case import WorldCase  # noqa: E402
sys.path.insert(0, os.path.join(SOURCE, "testing/relay"))
import site_maker  # noqa: E402

NL = "\r\n"


def action(pragle_id, script, relevance="true", part_head="", subject=None,
           script_type="application/x-velkor-devuvazi-action", head="", site_url=SITE_URL):
    """One action message as content authors write it, for the action site at site_url."""
    return ("content-type: multipart/related; type=\"application/x-velkor-devuvazi-action\"; "
            "boundary=\"r\"" + NL + "x-pragle-id: %d" % pragle_id + NL +
            "subject: %s" % (subject or "Action %d" % pragle_id) + NL +
            "x-relevant-when: %s" % relevance + NL + head + NL + "--r" + NL +
            "content-type: %s" % script_type + NL +
            "site-context: " + site_url + NL + "pragle-context: %d" % pragle_id + NL +
            part_head + NL + script.replace("\n", NL) + "--r--" + NL)


class ActionWorld(World):
    """The example world whose site also holds the actions actions(world) gives (file name to
    message), each signed by the deployment's operator with the attribute that authorizes
    actions."""

    def __init__(self, actions, *args):
        World.__init__(self, *args)
        self.actions = actions

    def add_content(self, content, deployment):
        for name, text in self.actions(self).items():
            plain = os.path.join(self.folder, name + ".plain")
            with open(plain, "w", newline="") as f:
                f.write(text)
            self._run([SIGNER, os.path.join(deployment, "operator.pem"),
                       os.path.join(deployment, "operator.key"),
                       os.path.join(deployment, "owner-chain.pem"), plain,
                       os.path.join(content, name)], "make.log")

    def transfers(self):
        """The relay's record of each download answer, oldest first."""
        try:
            with open(os.path.join(self.records, "downloads.jsonl")) as f:
                return [json.loads(line) for line in f if line.strip()]
        except OSError:
            return []


class ActionsOfTheAgent(WorldCase):
    """One world per content set; each test starts from a fresh system root."""

    folder_prefix = "orvclient-actions-"
    # A report follows each action at once.
    world_settings = {"_ORVClient_Report_MinimumInterval": "1"}
    wait_timeout = 120

    @staticmethod
    def actions(world):
        return {}

    def plan(self):
        """The relay's plan for this test (None: the site alone)."""
        return None

    @classmethod
    def make_world(cls, folder):
        return ActionWorld(cls.actions, PROGRAM, DEPLOYMENT_BASE, SOURCE, folder)

    def setUp(self):
        WorldCase.setUp(self)
        self.world.start_relay(self.plan())
        self.world.make_root()
        self.out = os.path.join(self.world.root, "out")
        os.makedirs(self.out)

    def start(self):
        self.agent = self.world.start_agent()
        return self.agent

    def stop(self):
        self.assertEqual(self.world.stop_agent(self.agent), 0, self.world.agent_output())

    def report_with(self, text):
        """Waits for a report holding text and gives it."""
        found = []

        def holds():
            found[:] = [r for r in self.world.reports() if text in r]
            return bool(found)
        self.wait_for(holds, "a report holding %r" % text)
        return found[-1]

    def lines(self, text):
        return [e for e in self.world.log_entries() if text in e]

    def killed_once_started(self):
        """Starts the agent and kills it (SIGKILL) once an action's script wrote "started";
        the script's child outlives the agent and ends once released."""
        self.start()
        self.wait_for(lambda: os.path.exists(out(self.world, "started")), "the script's start")
        self.agent.kill()
        self.agent.wait(60)
        open(out(self.world, "release"), "w").close()

    def signed_bytes(self, name, text):
        """The bytes of the message text signed by the deployment's operator, as the site's
        file name holds them."""
        dep = os.path.join(self.world.folder, "deployment")
        plain = os.path.join(self.world.root, name + ".plain")
        signed = os.path.join(self.world.root, name)
        with open(plain, "w", newline="") as f:
            f.write(text)
        subprocess.run([SIGNER, os.path.join(dep, "operator.pem"),
                        os.path.join(dep, "operator.key"),
                        os.path.join(dep, "owner-chain.pem"), plain, signed],
                       check=True, capture_output=True, timeout=120)
        with open(signed, "rb") as f:
            return f.read()

    def last_state(self, pragle_id):
        """The action's state as the last report that states it gives it."""
        found = None
        for report in self.world.reports():
            for line in report.split("\r\n"):
                if line.startswith("%d: :" % pragle_id):
                    found = dict(p.split("=", 1) for p in line.split(":")[2:] if "=" in p)
        self.assertIsNotNone(found, "no report states action %d" % pragle_id)
        return found

    def action_state(self, pragle_id, done):
        """Waits for a report stating the action's state for which done holds and gives that
        state: its tags and values ("<id>: :tag=value:...:")."""
        found = []

        def holds():
            for report in self.world.reports():
                for line in report.split("\r\n"):
                    if line.startswith("%d: :" % pragle_id):
                        state = dict(p.split("=", 1) for p in line.split(":")[2:] if "=" in p)
                        if done(state):
                            found[:] = [state]
                            return True
            return False
        self.wait_for(holds, "a report stating the state of action %d" % pragle_id)
        return found[0]


def diagnostic_lines(path, text):
    """The lines of the diagnostic log at path that hold text."""
    try:
        with open(path, errors="replace") as f:
            return [line for line in f if text in line]
    except FileNotFoundError:
        return []


def out(world, name):
    """A file the actions write below the system root (the agent's children see the root)."""
    return os.path.join(world.root, "out", name)


def toggle(path, item_id):
    """Makes PATH if it is missing, else removes it: the report line that tells of the change
    of ITEM_ID, an item relevant while PATH exists."""
    if os.path.exists(path):
        os.unlink(path)
        return "-%d\r\n" % item_id
    open(path, "w").close()
    return "+%d\r\n" % item_id


def runs(world, name):
    try:
        with open(out(world, name)) as f:
            return len(f.read().splitlines())
    except FileNotFoundError:
        return 0


def start_times(world, name):
    """The times (seconds since the epoch) an action's runs noted in the output file."""
    try:
        with open(out(world, name)) as f:
            return [int(line) for line in f.read().split()]
    except FileNotFoundError:
        return []


def note_shutdowns(world):
    """The restart seam runs the system's command below the system root: this one notes its
    arguments in the output file "shutdown"."""
    folder = os.path.join(world.root, "usr/sbin")
    os.makedirs(folder)
    with open(os.path.join(folder, "shutdown"), "w") as f:
        f.write("#!/bin/sh\necho \"$@\" >> %s\n" % out(world, "shutdown"))
    os.chmod(os.path.join(folder, "shutdown"), 0o755)


def until_written(world, name):
    """Relevance that holds until the action wrote the file."""
    return "not exists file \"%s\"" % out(world, name)


class SingleAction(ActionsOfTheAgent):
    @staticmethod
    def actions(world):
        return {"single.zqf": action(
            501, 'wait /bin/sh -c "echo ran {id of active action} >> '
                 '$ORVClientSystemRoot/out/single; exit 3"\n',
            relevance=until_written(world, "single"),
            head="x-velkor-minimum-required-client-version: 7.0.0.0" + NL)}

    def test_a_relevant_action_runs_its_script_once(self):
        self.start()
        self.wait_for(lambda: self.lines("(action:501) ending action"), "the action's end")
        # The action inspectors read the running action through the agent's context.
        with open(out(self.world, "single")) as f:
            self.assertEqual(f.read(), "ran 501\n")
        order = [e for e in self.world.log_entries() if "ActionLogMessage: (action:501)" in e]
        self.assertEqual(order[:3], [
            "ActionLogMessage: (action:501) Action signature verified for Execution",
            "ActionLogMessage: (action:501) starting action",
            "ActionLogMessage: (action:501) ending action"])
        # Each report states the action's state: the one after its end gives its exit code.
        state = self.action_state(501, lambda s: s["s"] != "Running")
        self.assertEqual((state["id"], state["s"], state["ec"], state["act"]),
                         ("501", "Executed", "3", "0"))
        self.stop()
        # The script made its message irrelevant: it ran once.
        self.assertEqual(len(self.lines("(action:501) starting action")), 1)
        # The action inspectors read the running action through the agent's context.
        with open(out(self.world, "single")) as f:
            self.assertEqual(f.read(), "ran 501\n")


class KilledWhileRunning(ActionsOfTheAgent):
    @staticmethod
    def actions(world):
        # Runs until the test lets it end; relevant until it has ended once.
        return {"held.zqf": action(
            502, 'wait /bin/sh -c "touch $ORVClientSystemRoot/out/started; '
                 'while [ ! -e $ORVClientSystemRoot/out/release ]; do sleep 0.1; done; '
                 'touch $ORVClientSystemRoot/out/held"\n',
            relevance=until_written(world, "held"))}

    def test_the_next_start_records_the_killed_run_as_ended_by_the_restart(self):
        self.killed_once_started()
        self.assertEqual(self.lines("(action:502) ending action"), [])
        self.start()
        self.wait_for(lambda: self.lines("(action:502) ending action (client restarted)"),
                      "the killed run's end")
        self.stop()
        # The killed run is ended once, and is not taken for a finished one.
        self.assertEqual(len(self.lines("(action:502) ending action (client restarted)")), 1)


def item(pragle_id, relevance):
    """A plain content item of the site."""
    return ("content-type: text/plain" + NL + "x-pragle-id: %d" % pragle_id + NL +
            "subject: Item %d" % pragle_id + NL + "x-relevant-when: %s" % relevance + NL + NL +
            "Item %d." % pragle_id + NL)


class RestartAction(ActionsOfTheAgent):
    @staticmethod
    def actions(world):
        # The action comes from item 603, which the action mends; it waits for the test's
        # word, given once the agent has reported (a report needs a whole evaluation pass).
        # Item 604 turns relevant when the test says so.
        return {
            "restart.zqf": action(
                503, 'wait /bin/sh -c "touch $ORVClientSystemRoot/out/ran"\nrestart\n',
                relevance="exists file \"%s\" and %s" % (
                    out(world, "go"), until_written(world, "ran"))).replace(
                    "pragle-context: 503", "pragle-context: 603"),
            "fault.zqf": item(603, until_written(world, "ran")),
            "later.zqf": item(604, "exists file \"%s\"" % out(world, "later"))}

    def setUp(self):
        ActionsOfTheAgent.setUp(self)
        note_shutdowns(self.world)

    def shutdowns(self):
        try:
            with open(out(self.world, "shutdown")) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def test_the_final_report_goes_first_and_the_command_runs_once(self):
        self.start()
        self.report_with("\r\n+603\r\n")
        open(out(self.world, "go"), "w").close()
        self.wait_for(self.shutdowns, "the restart command")
        self.assertEqual(self.shutdowns(), ["-y -g60 -i 6 Velkor Restart from ActionID 503"])
        self.assertTrue(self.lines("(action:503) ending action"))
        # A report went out between the action's end and the command, and it carries the
        # item the action mended.
        self.wait_for(lambda: self.lines("Velkor Restart from ActionID 503"), "the log line")
        entries = self.world.log_entries()
        ended = entries.index("ActionLogMessage: (action:503) ending action")
        command = entries.index("Velkor Restart from ActionID 503")
        self.assertTrue([e for e in entries[ended:command] if "posted successfully" in e],
                        "no report between the action's end and the restart command")
        self.report_with("\r\n-603\r\n")
        # The agent goes on in its restart-only state: a later change is reported, and the
        # command is not run again.
        open(out(self.world, "later"), "w").close()
        self.report_with("\r\n+604\r\n")
        self.stop()
        self.assertEqual(len(self.shutdowns()), 1)
        self.assertEqual(len(self.lines("Velkor Restart from ActionID 503")), 1)


class StillRelevantAfterItsRun(ActionsOfTheAgent):
    @staticmethod
    def actions(world):
        # Both actions stay relevant after their run; only the second may run again.
        script = 'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/%s"\n'
        return {
            "once.zqf": action(505, script % "once"),
            "again.zqf": action(506, script % "again", head="action-retry-limit: 1" + NL),
            "later.zqf": item(604, "exists file \"%s\"" % out(world, "later"))}

    def runs(self, name):
        try:
            with open(out(self.world, name)) as f:
                return len(f.read().splitlines())
        except FileNotFoundError:
            return 0

    def test_a_completed_action_runs_again_only_as_its_retry_limit_allows(self):
        self.start()
        self.wait_for(lambda: self.lines("(action:505) ending action"), "the first run")
        self.wait_for(lambda: len(self.lines("(action:506) ending action")) >= 2,
                      "the retried run")
        # The engine walks its list again and again while a later change is evaluated and
        # reported.
        open(out(self.world, "later"), "w").close()
        self.report_with("\r\n+604\r\n")
        self.stop()
        self.assertEqual(self.runs("once"), 1)
        self.assertEqual(self.runs("again"), 2)


class SiteMadeAnew(ActionsOfTheAgent):
    """Actions 505 and 506 and the group 520 of two members stay relevant after their runs
    (506 may run once more); the agent stops, the site database is damaged or lost, and the
    next start gathers the site from version 0 with the notation of every message new: the
    action history still knows of the runs, so 505 and the group run once and 506 twice, as
    its retry limit allows. The group 525, relevant only after that start, runs then."""

    @staticmethod
    def actions(world):
        script = 'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/%s"\n'
        member = 'wait /bin/sh -c "echo %s >> $ORVClientSystemRoot/out/group"\n'
        return {"once.zqf": action(505, script % "once"),
                "again.zqf": action(506, script % "again", head="action-retry-limit: 1" + NL),
                "group.zqf": group(520, [action(521, member % "first"),
                                         action(522, member % "second")]),
                # Relevant only once the site is made anew: the history knows of no run.
                "late.zqf": group(525, [action(526, script % "late")],
                                  relevance="exists file \"%s\"" % out(world, "later")),
                "later.zqf": item(604, "exists file \"%s\"" % out(world, "later"))}

    def database(self):
        return os.path.join(self.world.storage, "__ORVData", "SiteData.db")

    def deleted(self):
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(self.database() + suffix):
                os.unlink(self.database() + suffix)

    def truncated(self):
        for suffix in ("", "-wal"):
            path = self.database() + suffix
            if os.path.exists(path):
                os.truncate(path, os.path.getsize(path) // 2)

    def file_row_changed(self):
        db = sqlite3.connect(self.database(), timeout=60)
        try:
            db.execute("UPDATE MESSAGEFILE_INFO SET File_Bits = File_Bits + 1")
            db.commit()
        finally:
            db.close()

    def runs_once_after(self, damage, seen=None):
        self.start()
        self.wait_for(lambda: self.lines("(action:505) ending action"), "the first run")
        self.wait_for(lambda: len(self.lines("(action:506) ending action")) >= 2,
                      "the retried run")
        self.wait_for(lambda: self.lines("(action:520) ending group action"), "the group's end")
        self.stop()
        damage()
        self.start()
        # The site gathered anew and evaluated: a later change is reported.
        open(out(self.world, "later"), "w").close()
        self.report_with("\r\n+604\r\n")
        self.wait_for(lambda: self.lines("(action:525) ending group action"),
                      "the end of the group that never ran")
        self.stop()
        if seen:
            self.assertTrue(self.lines(seen), "the load never failed")
        self.assertEqual(runs(self.world, "once"), 1,
                         "\n".join(self.lines("(action:505)")))
        self.assertEqual(len(self.lines("(action:505) starting action")), 1)
        self.assertEqual(runs(self.world, "again"), 2,
                         "\n".join(self.lines("(action:506)")))
        group_lines = "\n".join(self.lines("action:52"))
        self.assertEqual(len(self.lines("(action:520) starting group action")), 1, group_lines)
        with open(out(self.world, "group")) as f:
            self.assertEqual(f.read().splitlines(), ["first", "second"], group_lines)
        self.assertEqual(runs(self.world, "late"), 1, "\n".join(self.lines("action:52")))

    def test_a_deleted_site_database(self):
        self.runs_once_after(self.deleted)

    def test_a_site_database_cut_in_half(self):
        self.runs_once_after(self.truncated)

    def notation_row_deleted(self):
        db = sqlite3.connect(self.database(), timeout=60)
        try:
            site = db.execute("SELECT SiteName FROM SITEDATA_INFO WHERE SiteURL = ?",
                              (SITE_URL,)).fetchone()[0]
            db.execute("DELETE FROM NOTATION_FILE WHERE rowid = (SELECT max(rowid) FROM "
                       "NOTATION_FILE WHERE Site_Name = ?)", (site,))
            db.commit()
        finally:
            db.close()

    def masthead_cut(self):
        found = glob.glob(os.path.join(self.world.storage, "__ORVData", "*", "__Local",
                                       "Masthead"))
        self.assertTrue(found, "no stored masthead")
        for path in found:
            os.truncate(path, os.path.getsize(path) // 2)

    def test_the_stored_masthead_cut_in_half(self):
        self.runs_once_after(self.masthead_cut)

    def test_a_notation_row_deleted(self):
        self.runs_once_after(self.notation_row_deleted)

    def test_a_file_row_changed_from_outside(self):
        self.runs_once_after(self.file_row_changed, "CRC mismatch while loading Action Site.")


V70 = "x-velkor-minimum-required-client-version: 7.0.0.0" + NL


def site_database_deleted(world):
    """The agent's site database with its journal files, deleted while the agent is down."""
    database = os.path.join(world.storage, "__ORVData", "SiteData.db")
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(database + suffix):
            os.unlink(database + suffix)


def history_rows(world, sql, args=()):
    """Rows of the agent's action history, read without writing."""
    path = os.path.join(world.storage, "__ORVData", "__Global", "ActionHistory.db")
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=60)
    try:
        return db.execute(sql, args).fetchall()
    finally:
        db.close()


class RunsTakenBackAsTheyWere(ActionsOfTheAgent):
    """The actions ran; the agent stops and its site database is deleted. The next start
    takes their runs back from the action history as the runs left their notations, and the
    engine's own rules decide as on the intact site: an action whose done mark went after it
    went not relevant runs again, whether the mark went while the agent was down (530) or
    after the new start found it not relevant (531); one that ran and
    stays relevant counts as failed (533) and gets the retry its limit and delay owe, a
    minute after its run's start (532)."""

    # Each run notes the time it started.
    RAN = 'wait /bin/sh -c "date +%%s >> $ORVClientSystemRoot/out/%s"\n'
    DONE = 'wait /bin/sh -c "date +%%s >> $ORVClientSystemRoot/out/%s; touch %s"\n'

    @classmethod
    def actions(cls, world):
        def done(name):
            return out(world, name + "-done")
        return {
            "gone.zqf": action(530, cls.DONE % ("gone", done("gone")),
                               relevance=until_written(world, "gone-done")),
            "mended.zqf": action(531, cls.DONE % ("mended", done("mended")),
                                 relevance=until_written(world, "mended-done")),
            "retried.zqf": action(532, cls.RAN % "retried",
                                  head="action-retry-limit: 1" + NL +
                                       "action-retry-delay: 1 minute" + NL),
            "stays.zqf": action(533, cls.RAN % "stays"),
            # The reports state the actions of the newer form.
            "stays70.zqf": action(534, cls.RAN % "stays70", head=V70),
            "later.zqf": item(604, "exists file \"%s\"" % out(world, "later")),
        }

    def starts(self, name):
        return start_times(self.world, name)

    def stated_since(self, first, pragle_id, done):
        """Waits for a report after the first given one stating the action's state for which
        done holds."""
        def holds():
            for report in self.world.reports()[first:]:
                for line in report.split("\r\n"):
                    if line.startswith("%d: :" % pragle_id):
                        state = dict(p.split("=", 1) for p in line.split(":")[2:] if "=" in p)
                        if done(state):
                            return True
            return False
        self.wait_for(holds, "a report stating action %d so" % pragle_id)

    def story(self):
        return "\n".join(self.lines("(action:53"))

    def test_the_engines_rules_decide_as_on_the_intact_site(self):
        self.start()
        for pragle_id in (530, 531, 532, 533, 534):
            self.wait_for(lambda: self.lines("(action:%d) ending" % pragle_id),
                          "the run of %d" % pragle_id)
        for pragle_id in (530, 531):
            self.wait_for(lambda: self.lines("Not Relevant - Action %d" % pragle_id),
                          "action %d not relevant" % pragle_id)
        # The engine walks its list while a later change is evaluated and reported.
        open(out(self.world, "later"), "w").close()
        self.report_with("\r\n+604\r\n")
        self.stop()
        os.unlink(out(self.world, "gone-done"))
        site_database_deleted(self.world)
        reported = len(self.world.reports())
        self.start()
        self.wait_for(lambda: len(self.starts("gone")) == 2,
                      "the run of 530 after its mark went\n" + self.story())
        # The site made anew found the mark of 531 still there: once a report followed the
        # new start's evaluation, the mark goes.
        self.wait_for(lambda: len(self.world.reports()) > reported, "a report after the start")
        self.assertEqual(len(self.starts("mended")), 1, self.story())
        os.unlink(out(self.world, "mended-done"))
        self.wait_for(lambda: len(self.starts("mended")) == 2,
                      "the run of 531 after its mark went\n" + self.story())
        # Ran and relevant: failed, as the intact site states it.
        self.stated_since(reported, 534,
                          lambda s: s["pending"] == "1" and s["s"] in ("Failed", "Waiting"))
        self.wait_for(lambda: len(self.starts("retried")) == 2, "the retry of 532\n" + self.story())
        self.stop()
        retried = self.starts("retried")
        self.assertGreaterEqual(retried[1] - retried[0], 60, self.story())
        self.assertEqual([len(self.starts(n)) for n in ("gone", "mended", "retried", "stays",
                                                       "stays70")],
                         [2, 2, 2, 1, 1], self.story())


class GroupRunTakenBackAsItWas(RunsTakenBackAsTheyWere):
    """A multiple-action group (537, its member 538) whose done mark stayed after its run: the
    site made anew finds it not relevant, and once the mark goes it runs again, as the
    intact site runs it."""

    @classmethod
    def actions(cls, world):
        done = out(world, "group-done")
        return {
            "group.zqf": group(537, [action(538, cls.DONE % ("group", done),
                                            relevance=until_written(world, "group-done"))],
                               relevance=until_written(world, "group-done")),
            "later.zqf": item(604, "exists file \"%s\"" % out(world, "later")),
        }

    def story(self):
        return "\n".join(self.lines("action:53"))

    def test_the_engines_rules_decide_as_on_the_intact_site(self):
        self.start()
        self.wait_for(lambda: self.lines("(action:537) ending group action"), "the group's end")
        self.action_state(537, lambda s: s["pending"] == "0")
        open(out(self.world, "later"), "w").close()
        self.report_with("\r\n+604\r\n")
        self.stop()
        site_database_deleted(self.world)
        reported = len(self.world.reports())
        self.start()
        self.stated_since(reported, 537, lambda s: s["pending"] == "0")
        self.assertEqual(len(self.starts("group")), 1, self.story())
        os.unlink(out(self.world, "group-done"))
        self.wait_for(lambda: len(self.starts("group")) == 2,
                      "the group's run after its mark went\n" + self.story())
        self.stop()
        self.assertEqual(len(self.lines("(action:537) starting group action")), 2, self.story())


class LaterPeriodTakenBack(RunsTakenBackAsTheyWere):
    """Action 540 ran in two relevant periods (its done mark removed once in between) and
    went not relevant after each run. The agent stops, its site database is deleted and the
    mark removed: the next start finds a new period after the second run, and the action runs
    a third time."""

    @classmethod
    def actions(cls, world):
        return {"twice.zqf": action(540, cls.DONE % ("twice", out(world, "twice-done")),
                                    relevance=until_written(world, "twice-done"))}

    def story(self):
        return "\n".join(self.lines("540"))

    def test_the_engines_rules_decide_as_on_the_intact_site(self):
        self.start()
        for period in (1, 2):
            self.wait_for(lambda: len(self.lines("Not Relevant - Action 540")) >= period,
                          "action 540 not relevant after run %d\n%s" % (period, self.story()))
            self.assertEqual(len(self.starts("twice")), period, self.story())
            if period == 1:
                os.unlink(out(self.world, "twice-done"))
        # The stop comes once the history holds the end of the second run's period.
        self.wait_for(lambda: history_rows(self.world, "SELECT PeriodEnded FROM "
                                           "ACTION_RUN_HISTORY WHERE ActionID = 540 AND "
                                           "TotalActiveCount = 2") == [(1,)],
                      "the end of the second period in the history\n" + self.story())
        self.stop()
        os.unlink(out(self.world, "twice-done"))
        site_database_deleted(self.world)
        self.start()
        self.wait_for(lambda: len(self.starts("twice")) == 3,
                      "the run of 540 after its mark went again\n" + self.story())
        self.stop()
        self.assertEqual(len(self.lines("(action:540) starting action")), 3, self.story())


class RunRecordOfTheEngine(ActionsOfTheAgent):
    """The history's record of a run is the engine's: its start stays the run's start and
    its outcome the one its end recorded, whatever a report writes after (540); the end a
    restart makes is written too (541, killed while it ran)."""

    @staticmethod
    def actions(world):
        return {
            "slow.zqf": action(
                540, 'wait /bin/sh -c "sleep 3; echo ran >> $ORVClientSystemRoot/out/slow"\n',
                head=V70),
            "held.zqf": action(
                541, 'wait /bin/sh -c "touch $ORVClientSystemRoot/out/started; '
                     'while [ ! -e $ORVClientSystemRoot/out/release ]; do sleep 0.1; done"\n',
                relevance=until_written(world, "release")),
        }

    def run_row(self, pragle_id):
        rows = history_rows(self.world, "SELECT StartTime, EndTime, Ended FROM "
                            "ACTION_RUN_HISTORY WHERE ActionID = ?", (pragle_id,))
        return rows[0] if rows else None

    def test_a_runs_start_and_every_end_stay_as_the_engine_wrote_them(self):
        self.killed_once_started()
        self.start()
        self.wait_for(lambda: self.lines("(action:541) ending action (client restarted)"),
                      "the killed run's end")
        self.wait_for(lambda: self.lines("(action:540) ending action"), "540's end")
        # A report stated 540's run after its end.
        stated = self.action_state(540, lambda s: s["s"] != "Running" and "ast" in s)
        self.wait_for(lambda: (self.run_row(541) or (0, 0, 0))[2] == 1, "541's end in the history")
        self.stop()
        start, end, ended = self.run_row(540)
        self.assertEqual(ended, 1)
        self.assertGreaterEqual(end - start, 2)  # the start is the run's, not a later write
        self.assertEqual(history_rows(self.world, "SELECT State FROM ACTION_STATE_HISTORY "
                                      "WHERE ActionID = 541"), [("Failed",)])
        # The site made anew takes the run back with its start: the reports state the same.
        site_database_deleted(self.world)
        reported = len(self.world.reports())
        self.start()
        again = []

        def restated():
            for report in self.world.reports()[reported:]:
                for line in report.split("\r\n"):
                    if line.startswith("540: :"):
                        again[:] = [dict(p.split("=", 1) for p in line.split(":")[2:] if "=" in p)]
            return bool(again) and "ast" in again[0]
        self.wait_for(restated, "a report stating 540 after the start")
        self.stop()
        self.assertEqual((again[0]["ast"], again[0]["fac"], again[0]["s"]),
                         (stated["ast"], stated["fac"], stated["s"]))
        self.assertEqual(len(self.lines("(action:540) starting action")), 1)


class HistoryThatCannotBeRead(ActionsOfTheAgent):
    """The action ran; the agent stops, its site database is deleted and the history's row
    of the run is damaged (a code no run can have): the next start says that the history
    cannot be read and holds the action back rather than run it again."""

    @staticmethod
    def actions(world):
        return {"once.zqf": action(545, 'wait /bin/sh -c "echo ran >> '
                                        '$ORVClientSystemRoot/out/once"\n'),
                "later.zqf": item(604, "exists file \"%s\"" % out(world, "later"))}

    def damage(self, code):
        path = os.path.join(self.world.storage, "__ORVData", "__Global", "ActionHistory.db")
        db = sqlite3.connect(path, timeout=60)
        try:
            db.execute("UPDATE ACTION_RUN_HISTORY SET Code = ? WHERE ActionID = 545", (code,))
            db.commit()
        finally:
            db.close()

    def test_a_history_that_cannot_be_read_is_logged_and_holds_the_action(self):
        self.start()
        self.wait_for(lambda: self.lines("(action:545) ending action"), "the run")
        self.stop()
        site_database_deleted(self.world)
        self.damage(999)
        self.start()
        self.wait_for(lambda: self.lines("The action history could not be read for action 545"),
                      "the history's failure in the log")
        # The agent goes on: a later change is evaluated and reported.
        open(out(self.world, "later"), "w").close()
        self.report_with("\r\n+604\r\n")
        self.assertEqual(runs(self.world, "once"), 1)
        # Once the row reads again, the run is taken from it: no second run either.
        self.damage(0)
        os.unlink(out(self.world, "later"))
        self.report_with("\r\n-604\r\n")
        self.stop()
        self.assertEqual(runs(self.world, "once"), 1, "\n".join(self.lines("(action:545)")))
        self.assertEqual(len(self.lines("The action history could not be read for action 545")),
                         1)


class DiskDroppedItsCommits(ActionsOfTheAgent):
    """The disk loses the site database's commits that it had not synced: the test copies the
    site database (the agent paused) once it holds the gathered site, lets action 505 run,
    kills the agent and puts the copy back, as a device that dropped the later writes would
    leave it. (A real failing device, such as a device-mapper target, needs root and a kernel
    module; the copy is the seam.) The action history's commits are synced and stay: the
    next start runs nothing again."""

    @staticmethod
    def actions(world):
        script = 'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/once"\n'
        return {"once.zqf": action(505, script, relevance='exists file "%s"' % out(world, "go")),
                "later.zqf": item(604, "exists file \"%s\"" % out(world, "later"))}

    def database(self):
        return os.path.join(self.world.storage, "__ORVData", "SiteData.db")

    def holds_the_site(self):
        try:
            db = sqlite3.connect("file:%s?mode=ro" % self.database(), uri=True, timeout=60)
            try:
                names = [r[0] for r in db.execute("SELECT File_Name FROM MESSAGEFILE_INFO")]
            finally:
                db.close()
        except sqlite3.Error:
            return False
        return any(n.endswith("once.zqf") for n in names)

    def test_an_action_whose_site_commits_were_lost_runs_once(self):
        self.start()
        self.wait_for(self.holds_the_site, "the gathered site in the site database")
        kept = {}
        self.agent.send_signal(signal.SIGSTOP)
        try:
            for suffix in ("", "-wal", "-shm"):
                if os.path.exists(self.database() + suffix):
                    with open(self.database() + suffix, "rb") as f:
                        kept[suffix] = f.read()
        finally:
            self.agent.send_signal(signal.SIGCONT)
        open(out(self.world, "go"), "w").close()
        self.wait_for(lambda: self.lines("(action:505) ending action"), "the run")
        self.agent.kill()
        self.agent.wait(60)
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(self.database() + suffix):
                os.unlink(self.database() + suffix)
        for suffix, data in kept.items():
            with open(self.database() + suffix, "wb") as f:
                f.write(data)
        self.start()
        open(out(self.world, "later"), "w").close()
        self.report_with("\r\n+604\r\n")
        self.stop()
        self.assertEqual(runs(self.world, "once"), 1, "\n".join(self.lines("(action:505)")))
        self.assertEqual(len(self.lines("(action:505) starting action")), 1)


class FailedAndStillRelevant(ActionsOfTheAgent):
    """Actions that fail in each way a run can fail and stay relevant: without a retry
    header none is taken again, however often the engine walks its list."""

    RAN = 'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/%s"\n'
    KINDS = {
        # pragle id: (name, what fails after the first line)
        561: ("continue", "continue if {false}\n"),
        562: ("command", "delete \"/nonexistent/folder/file\"\n"),
        563: ("program", "wait /nonexistent/program\n"),
        564: ("syntax", "else\n"),
        565: ("relevance", "continue if {no such inspector}\n"),
    }

    @classmethod
    def actions(cls, world):
        made = {"%s.zqf" % name: action(pragle_id, cls.RAN % name + fails)
                for pragle_id, (name, fails) in cls.KINDS.items()}
        for pragle_id, (name, fails) in cls.KINDS.items():
            made["%s-70.zqf" % name] = action(
                pragle_id + 10, cls.RAN % (name + "-70") + fails,
                head="x-velkor-minimum-required-client-version: 7.0.0.0" + NL)
        made["later.zqf"] = item(604, "exists file \"%s\"" % out(world, "later"))
        return made

    def runs(self, name):
        try:
            with open(out(self.world, name)) as f:
                return len(f.read().splitlines())
        except FileNotFoundError:
            return 0

    def test_a_failed_action_without_a_retry_header_runs_once(self):
        self.start()
        for pragle_id in list(self.KINDS) + [i + 10 for i in self.KINDS]:
            self.wait_for(lambda: self.lines("(action:%d) ending action" % pragle_id),
                          "the end of action %d" % pragle_id)
        # The engine walks its list again and again while later changes are evaluated and
        # reported.
        for _ in range(2):
            open(out(self.world, "later"), "w").close()
            self.report_with("\r\n+604\r\n")
            os.unlink(out(self.world, "later"))
            self.report_with("\r\n-604\r\n")
        self.stop()
        for pragle_id, (name, _) in self.KINDS.items():
            for form, pid in (("", pragle_id), ("-70", pragle_id + 10)):
                # A badly formed script is refused before it starts.
                starts = 0 if name == "syntax" else 1
                self.assertEqual(
                    (name + form, len(self.lines("(action:%d) starting action" % pid)),
                     len(self.lines("(action:%d) ending action" % pid)), self.runs(name + form)),
                    (name + form, starts, 1, starts))
        # The report states each of the newer form as its run ended it: no retry count holds
        # it.
        for pragle_id in (571, 572, 573, 575):
            state = self.last_state(pragle_id)
            self.assertEqual((state["s"], state.get("constraint")), ("Failed", None), state)


class RetriedAfterFailing(ActionsOfTheAgent):
    """Failed actions that stay relevant, with retry headers: the same rule as without."""

    RAN = 'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/%s"\ncontinue if {false}\n'
    HEADS = {
        581: ("limit2", "action-retry-limit: 2" + NL),
        582: ("limit2-delay", "action-retry-limit: 2" + NL + "action-retry-delay: 1 hour" + NL),
        583: ("delay", "action-retry-delay: 1 hour" + NL),
    }

    @classmethod
    def actions(cls, world):
        made = {}
        for pragle_id, (name, head) in cls.HEADS.items():
            made["%s.zqf" % name] = action(pragle_id, cls.RAN % name, head=head)
        made["limit2-70.zqf"] = action(
            591, cls.RAN % "limit2-70",
            head=cls.HEADS[581][1] + "x-velkor-minimum-required-client-version: 7.0.0.0" + NL)
        made["later.zqf"] = item(604, "exists file \"%s\"" % out(world, "later"))
        return made

    def runs(self, name):
        try:
            with open(out(self.world, name)) as f:
                return len(f.read().splitlines())
        except FileNotFoundError:
            return 0

    def test_a_failed_action_runs_again_only_as_its_retry_limit_and_delay_allow(self):
        self.start()
        for pragle_id in (581, 591):
            self.wait_for(lambda: len(self.lines("(action:%d) ending action" % pragle_id)) >= 3,
                          "the retries of action %d" % pragle_id)
        self.wait_for(lambda: self.lines("(action:582) ending action"), "action 582")
        self.wait_for(lambda: self.lines("(action:583) ending action"), "action 583")
        for _ in range(2):
            open(out(self.world, "later"), "w").close()
            self.report_with("\r\n+604\r\n")
            os.unlink(out(self.world, "later"))
            self.report_with("\r\n-604\r\n")
        self.stop()
        # Two retries, at once; none within an hour of the last start; none without a limit.
        self.assertEqual([self.runs(n) for n in ("limit2", "limit2-70", "limit2-delay", "delay")],
                         [3, 3, 1, 1])
        # One whose retries are used up and that stays relevant is held by its retry limit,
        # and the report states it waiting on that limit.
        state = self.last_state(591)
        # Each report's lines about it, then its log.
        story = "\n".join([line for report in self.world.reports()
                           for line in report.split("\r\n") if line.startswith("591: ")] +
                          self.lines("(action:591)"))
        self.assertEqual((state["s"], state["pending"], state["constrained"],
                          state.get("constraint"), state["ac"]),
                         ("Waiting", "1", "1", "5", "3"), story)


class GatheredJustBeforeAStop(ActionsOfTheAgent):
    """A new version brings relevant actions, and the agent is stopped as soon as it holds
    that version: the next start takes them."""

    SCRIPT = 'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/action-%d"\n'

    def runs(self, pragle_id):
        try:
            with open(out(self.world, "action-%d" % pragle_id)) as f:
                return len(f.read().splitlines())
        except FileNotFoundError:
            return 0

    def test_actions_of_the_version_gathered_before_the_stop_run_after_the_restart(self):
        self.start()
        self.wait_for(lambda: self.lines("Successful Synchronization"), "the first gather")
        self.stop()
        site = site_maker.Site(os.path.join(self.world.folder, "site"))
        version = site.version + 1
        dep = os.path.join(self.world.folder, "deployment")
        added = {}
        for pragle_id in (601, 602, 603):
            name = "new-%d.zqf" % pragle_id
            plain = os.path.join(self.world.root, name + ".plain")
            with open(plain, "w", newline="") as f:
                f.write(action(pragle_id, self.SCRIPT % pragle_id))
            added[name] = os.path.join(self.world.root, name)
            subprocess.run([SIGNER, os.path.join(dep, "operator.pem"),
                            os.path.join(dep, "operator.key"),
                            os.path.join(dep, "owner-chain.pem"), plain, added[name]],
                           check=True, capture_output=True, timeout=120)
        site.change(add=added)
        synced = "(version %d)" % version
        # The agent gathers the new version at its start and is stopped at once.
        self.start()
        self.wait_for(lambda: [e for e in self.world.log_entries()
                               if "Successful Synchronization" in e and synced in e],
                      "the gather of version %d" % version)
        self.stop()
        self.start()
        for pragle_id in (601, 602, 603):
            self.wait_for(lambda: self.lines("(action:%d) ending action" % pragle_id),
                          "the end of action %d" % pragle_id)
        self.stop()
        # Each ran once at most per start it was running at: an action cut by the stop is
        # ended as such, not run again.
        for pragle_id in (601, 602, 603):
            self.assertLessEqual(self.runs(pragle_id), 1, pragle_id)


def group(pragle_id, subs, relevance="true", head=""):
    """A multiple-action group: a leader whose parts are its sub-actions (each made by
    action(), marked as a sub-action); head: further header lines of the group (each ending
    in NL)."""
    parts = "".join("--g" + NL + sub.replace(
        NL + NL, NL + "x-action-component-type: Group SubAction" + NL + NL, 1) for sub in subs)
    return ("content-type: multipart/digest; boundary=\"g\"" + NL +
            "x-pragle-id: %d" % pragle_id + NL + "subject: Group %d" % pragle_id + NL +
            "x-action-component-type: Group Header" + NL +
            "x-velkor-minimum-required-client-version: 7.0.0.0" + NL + head +
            "x-relevant-when: %s" % relevance + NL + NL + parts + "--g--" + NL)


class GroupAction(ActionsOfTheAgent):
    @staticmethod
    def actions(world):
        script = 'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/%s"\n'
        return {"group.zqf": group(510, [
            action(511, script % "first", relevance=until_written(world, "first")),
            action(512, script % "second", relevance="false")])}

    def test_the_group_runs_its_relevant_sub_action_and_skips_the_other(self):
        self.start()
        self.wait_for(lambda: self.lines("ending group action"), "the group's end")
        # The reports state the group and each of its sub-actions.
        group_state = self.action_state(510, lambda s: s["act"] == "0" and s["pending"] == "0")
        # Its member ran well and mended what it was for, the other never had to run: the
        # group did not fail, and with no member left relevant it is no longer pending.
        self.assertEqual((group_state["s"], group_state["act"]), ("Executed", "0"))
        ran = self.action_state(511, lambda s: s["s"] != "Running")
        self.assertEqual((ran["s"], ran["ec"]), ("Executed", "0"))
        skipped = self.action_state(512, lambda s: True)
        self.assertEqual((skipped["s"], skipped["act"]), ("Not Relevant", "0"))
        self.stop()
        self.assertEqual([e for e in self.world.log_entries()
                          if e.startswith("ActionLogMessage: ") and "action:51" in e], [
            "ActionLogMessage: (action:510) Action signature verified for Execution",
            "ActionLogMessage: (action:510) starting group action",
            "ActionLogMessage: (group:510,action:511) starting sub action",
            "ActionLogMessage: (group:510,action:511) ending sub action",
            "ActionLogMessage: (action:510) ending group action (completed)"])
        with open(out(self.world, "first")) as f:
            self.assertEqual(f.read(), "ran\n")
        self.assertFalse(os.path.exists(out(self.world, "second")))
        # The group's file stayed in the index while its sub-action ran.
        self.assertEqual(self.lines("side line file group.zqf"), [])

class GroupOfThreeMembers(ActionsOfTheAgent):
    @staticmethod
    def actions(world):
        script = 'wait /bin/sh -c "echo %s >> $ORVClientSystemRoot/out/members"\n'
        # Every member stays relevant: only the group's own walk keeps them apart.
        return {"three.zqf": group(540, [action(541, script % "first"),
                                         action(542, script % "second"),
                                         action(543, script % "third")]),
                "later.zqf": item(604, "exists file \"%s\"" % out(world, "later"))}

    def test_each_member_runs_once_in_order(self):
        self.start()
        self.wait_for(lambda: self.lines("ending group action"), "the group's end")
        # The group stays relevant, but without a retry limit it does not start over while
        # the engine walks its list and later changes are evaluated and reported.
        open(out(self.world, "later"), "w").close()
        self.report_with("\r\n+604\r\n")
        os.unlink(out(self.world, "later"))
        self.report_with("\r\n-604\r\n")
        self.stop()
        run = [e for e in self.world.log_entries() if "action:54" in e]
        self.assertEqual([e for e in run if "sub action" in e or "group action" in e], [
            "ActionLogMessage: (action:540) starting group action",
            "ActionLogMessage: (group:540,action:541) starting sub action",
            "ActionLogMessage: (group:540,action:541) ending sub action",
            "ActionLogMessage: (group:540,action:542) starting sub action",
            "ActionLogMessage: (group:540,action:542) ending sub action",
            "ActionLogMessage: (group:540,action:543) starting sub action",
            "ActionLogMessage: (group:540,action:543) ending sub action",
            "ActionLogMessage: (action:540) ending group action (completed)"])
        with open(out(self.world, "members")) as f:
            self.assertEqual(f.read().splitlines(), ["first", "second", "third"])


class GroupOfTwoThatFixesItsRelevance(ActionsOfTheAgent):
    @staticmethod
    def actions(world):
        script = ('wait /bin/sh -c "echo %s >> $ORVClientSystemRoot/out/two; '
                  'touch $ORVClientSystemRoot/out/%s"\n')
        # Each member mends what it is for; the group stays relevant after its run until the
        # test says it is mended too.
        return {"two.zqf": group(
            545, [action(546, script % ("first", "first"), relevance=until_written(world, "first")),
                  action(547, script % ("second", "second"),
                         relevance=until_written(world, "second"))],
            relevance="not exists file \"%s\"" % out(world, "fixed")),
            "later.zqf": item(604, "exists file \"%s\"" % out(world, "later"))}

    def test_both_members_ran_and_the_group_ends_once_as_completed(self):
        self.start()
        self.wait_for(lambda: self.lines("(action:545) ending group action"), "the group's end")
        # The engine walks its list while the group is still relevant after its run.
        open(out(self.world, "later"), "w").close()
        self.report_with("\r\n+604\r\n")
        open(out(self.world, "fixed"), "w").close()
        self.action_state(545, lambda s: s["pending"] == "0")
        os.unlink(out(self.world, "later"))
        self.report_with("\r\n-604\r\n")
        self.stop()
        # Its members ran and mended what they were for, and so did the group: each is
        # executed. The group that ended did not fail, is held by no retry count, and is not
        # ended again when its relevance goes. (Its members' success ended its relevant
        # period; the one its own relevance began after it found no member to run, which is
        # not consulted once the group is no longer pending.)
        for pragle_id in (546, 547):
            self.assertEqual(self.last_state(pragle_id)["s"], "Executed", pragle_id)
        state = self.last_state(545)
        self.assertEqual((state["s"], state["pending"], state["act"]), ("Executed", "0", "0"),
                         state)
        self.assertIn(state.get("constraint"), (None, "0"), state)
        self.assertNotIn("sysconstraint", state)
        self.assertEqual([e for e in self.world.log_entries()
                          if "(action:545)" in e and "group action" in e], [
            "ActionLogMessage: (action:545) starting group action",
            "ActionLogMessage: (action:545) ending group action (completed)"])
        with open(out(self.world, "two")) as f:
            self.assertEqual(f.read().splitlines(), ["first", "second"])


class GroupOfTwoThatEnded(ActionsOfTheAgent):
    # The group of GroupOfTwoThatFixesItsRelevance: each member's clause comes before its
    # component type, as group() writes them.
    @staticmethod
    def actions(world):
        return GroupOfTwoThatFixesItsRelevance.actions(world)

    @staticmethod
    def group_lines(report):
        return [line for line in report.split("\r\n")
                if line.split(": :", 1)[0] in ("545", "546", "547")]

    def test_the_end_of_the_group_is_reported_once_and_then_nothing_while_nothing_changes(self):
        self.start()
        self.wait_for(lambda: self.lines("(action:545) ending group action"), "the group's end")
        # Its run ended while its own clause still holds: the end is stated once.
        for pragle_id in (546, 547):
            self.action_state(pragle_id, lambda s: s["pending"] == "0" and s["s"] == "Executed")
        self.action_state(545, lambda s: s["pending"] == "0")
        ended = self.reports_of_the_end()
        self.assertEqual(len(ended), 1, ended)
        # Its clause holds no more either; that change may be stated once, and then nothing
        # changes. The class's minimum report interval is one second: an agent that found the
        # group or a member changed at every pass would post again within a few seconds (it
        # did about every two), ten times or more in this window.
        fixed = len(self.world.reports())
        open(out(self.world, "fixed"), "w").close()
        self.group_stated_after(fixed, 1)
        # Started again, the agent reads the same state: the next change is reported alone.
        self.stop()
        first = len(self.world.reports())
        self.start()
        open(out(self.world, "later"), "w").close()
        self.report_with("\r\n+604\r\n")
        self.group_stated_after(first, 0)
        self.stop()
        state = self.last_state(545)
        self.assertEqual((state["s"], state["pending"], state["act"]), ("Executed", "0", "0"),
                         state)
        self.assertEqual(self.reports_of_the_end()[:1], ended)

    def reports_of_the_end(self):
        """The numbers of the reports that state the group as not pending."""
        return [n for n, r in enumerate(self.world.reports()) if any(
            line.startswith("545: :pending=0:") for line in self.group_lines(r))]

    def group_stated_after(self, first, most):
        """Polls the reports for twenty seconds: at most most of them from the first-th on
        state the group or a member."""
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            again = [self.group_lines(r) for r in self.world.reports()[first:]
                     if self.group_lines(r)]
            self.assertLessEqual(len(again), most, again)
            self.assertIsNone(self.agent.poll(), "the agent ended")
            time.sleep(0.5)


class GroupOfTwoThatSucceeds(ActionsOfTheAgent):
    @staticmethod
    def actions(world):
        script = 'wait /bin/sh -c "touch $ORVClientSystemRoot/out/%s"\n'
        # Each member is relevant until it wrote its file, the group until both did.
        return {"succeeds.zqf": group(
            550, [action(551, script % "one", relevance=until_written(world, "one")),
                  action(552, script % "two", relevance=until_written(world, "two"))],
            relevance="not (exists file \"%s\" and exists file \"%s\")" % (
                out(world, "one"), out(world, "two")))}

    def test_a_group_whose_members_ran_well_is_executed(self):
        self.start()
        self.wait_for(lambda: self.lines("(action:550) ending group action"), "the group's end")
        # Each member ran and took back the failure its start marked; the group did not fail.
        state = self.action_state(550, lambda s: s["act"] == "0" and s["pending"] == "0")
        self.assertEqual((state["s"], state["constrained"], state["fac"]), ("Executed", "0", "1"),
                         state)
        self.stop()
        for pragle_id in (551, 552):
            self.assertEqual(self.last_state(pragle_id)["s"], "Executed", pragle_id)
        self.assertEqual([e for e in self.world.log_entries()
                          if "(action:550)" in e and "group action" in e], [
            "ActionLogMessage: (action:550) starting group action",
            "ActionLogMessage: (action:550) ending group action (completed)"])
        self.assertEqual(self.last_state(550)["s"], "Executed")


class GroupWithAFailingMember(ActionsOfTheAgent):
    @staticmethod
    def actions(world):
        script = 'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/%s"\n'
        fails = "continue if {false}\n"
        # Every member stays relevant: only the failure ends a group.
        return {
            "failing.zqf": group(530, [
                action(531, script % "failing" + fails),
                action(532, script % "after")]),
            # Its group may be retried once.
            "retried.zqf": group(535, [action(536, script % "retried" + fails)],
                                 head="action-retry-limit: 1" + NL),
            "later.zqf": item(604, "exists file \"%s\"" % out(world, "later"))}

    def test_the_group_ends_failed_and_is_not_taken_again(self):
        self.start()
        self.wait_for(lambda: self.lines("(action:530) ending group action"), "the group's end")
        self.wait_for(lambda: self.lines("(action:535) ending group action (aborted)"),
                      "the retried group's end")
        # The report states each group, still relevant, as waiting on the code its member's
        # failure ended it with, which keeps it from being taken again.
        for pragle_id, runs in ((530, "1"), (535, "2")):
            state = self.action_state(
                pragle_id, lambda s: s["act"] == "0" and s["ac"] == runs)
            self.assertEqual((state["s"], state["constrained"], state.get("sysconstraint"),
                              state["fac"]), ("Waiting", "1", "28", "1"), pragle_id)
        # The engine goes on walking its list while later changes are evaluated and
        # reported, and the failure stands.
        open(out(self.world, "later"), "w").close()
        self.report_with("\r\n+604\r\n")
        os.unlink(out(self.world, "later"))
        self.report_with("\r\n-604\r\n")
        self.stop()
        self.assertEqual([e for e in self.world.log_entries() if e.startswith("ActionLogMessage: ")
                          and any(i in e for i in ("action:530", "action:531", "action:532"))], [
            "ActionLogMessage: (action:530) Action signature verified for Execution",
            "ActionLogMessage: (action:530) starting group action",
            "ActionLogMessage: (group:530,action:531) starting sub action",
            "ActionLogMessage: (group:530,action:531) ending sub action",
            "ActionLogMessage: (action:530) ending group action (aborted)"])
        with open(out(self.world, "failing")) as f:
            self.assertEqual(f.read(), "ran\n")
        self.assertFalse(os.path.exists(out(self.world, "after")))
        # The retried group ran twice: its first failure left a retry.
        self.assertEqual([e for e in self.world.log_entries()
                          if "(action:535)" in e and "group action" in e], [
            "ActionLogMessage: (action:535) starting group action",
            "ActionLogMessage: (action:535) ending group action (retriable)",
            "ActionLogMessage: (action:535) starting group action",
            "ActionLogMessage: (action:535) ending group action (aborted)"])
        with open(out(self.world, "retried")) as f:
            self.assertEqual(f.read(), "ran\nran\n")


class GroupWhoseFirstMemberFails(ActionsOfTheAgent):
    """Groups of two whose first member writes a line and then copies a file that does not
    exist; every member and group stays relevant."""

    RAN = 'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/%s"\n'
    # group id: (name, further group headers, the runs its end takes)
    GROUPS = {
        650: ("plain", "", 1),
        655: ("retried", "action-retry-limit: 1" + NL, 2),
    }

    @classmethod
    def actions(cls, world):
        made = {"%s.zqf" % name: group(pragle_id, [
            action(pragle_id + 1, cls.RAN % name + 'copy /nonexistent/x "%s"\n' %
                   out(world, name + "-copied")),
            action(pragle_id + 2, cls.RAN % (name + "-after"))], head=head)
            for pragle_id, (name, head, _) in cls.GROUPS.items()}
        made["later.zqf"] = item(604, "exists file \"%s\"" % out(world, "later"))
        return made

    def story(self, pragle_id):
        """The reports' lines about a group and its members, then their log."""
        ids = ["%d: " % i for i in (pragle_id, pragle_id + 1, pragle_id + 2)]
        return "\n".join([line for report in self.world.reports()
                          for line in report.split("\r\n") if line[:5] in ids] +
                         [e for e in self.world.log_entries()
                          if "action:%d)" % pragle_id in e or
                          "group:%d," % pragle_id in e])

    def test_the_failed_group_waits_on_the_code_its_end_set_and_is_not_taken_again(self):
        self.start()
        for pragle_id in self.GROUPS:
            self.wait_for(lambda: self.lines("(action:%d) ending group action (aborted)" %
                                             pragle_id), "the end of group %d" % pragle_id)
        # Each group's report after its last run: held by the code that ended it, at its
        # first member, which ran and failed.
        for pragle_id, (_, _, tries) in self.GROUPS.items():
            state = self.action_state(
                pragle_id, lambda s: s["act"] == "0" and s["ac"] == str(tries))
            self.assertEqual(
                (state["s"], state["pending"], state["constrained"], state.get("constraint"),
                 state.get("sysconstraint"), state["fac"], state["aid"], state.get("sao")),
                ("Waiting", "1", "1", "0", "28", "1", str(pragle_id + 1), "0"),
                self.story(pragle_id))
        # The engine goes on walking its list while later changes are evaluated and
        # reported; the code stands and neither group is taken again.
        open(out(self.world, "later"), "w").close()
        self.report_with("\r\n+604\r\n")
        os.unlink(out(self.world, "later"))
        self.report_with("\r\n-604\r\n")
        self.stop()
        for pragle_id, (name, _, tries) in self.GROUPS.items():
            story = self.story(pragle_id)
            state = self.last_state(pragle_id)
            self.assertEqual((state["s"], state["constrained"], state.get("sysconstraint"),
                              state["ac"]), ("Waiting", "1", "28", str(tries)), story)
            # The member's own record holds no code: its run failed and it stays relevant.
            member = self.last_state(pragle_id + 1)
            self.assertEqual((member["s"], member["pending"], member["constrained"],
                              member["fac"]), ("Failed", "1", "0", "1"), story)
            self.assertNotIn("sysconstraint", member)
            # Each run but the last left a retry.
            log = "ActionLogMessage: (action:%d) " % pragle_id
            expected = []
            for run in range(1, tries + 1):
                expected += [log + "starting group action", log + "ending group action (%s)" %
                             ("aborted" if run == tries else "retriable")]
            self.assertEqual([e for e in self.world.log_entries()
                              if "(action:%d)" % pragle_id in e and "group action" in e],
                             expected, story)
            self.assertEqual(self.lines("(group:%d,action:%d) starting sub action" %
                                        (pragle_id, pragle_id + 2)), [], story)
            self.assertEqual(runs(self.world, name), tries, story)
            self.assertEqual(runs(self.world, name + "-after"), 0, story)
            self.assertFalse(os.path.exists(out(self.world, name + "-copied")), story)


class HereDocuments(ActionsOfTheAgent):
    """Here-documents end at the first place their delimiter stands, inside a word too; the
    line that holds it is cut there and the rest of it dropped. Each action copies the file
    its here-document wrote to out/, which ends its relevance."""

    # The action's own commands name the file relative to its site's folder.
    COPY = 'copy __createfile "%s"\n'
    # pragle id: (name, the here-document, the file it writes, the text its success shows)
    ROWS = {
        620: ("example", "createfile until END\na\nbEND\n", "a\nb", "b"),
        621: ("inside-a-word",
              "createfile until END\nsum {1+1}\nlast BACKENDING wait /bin/false\n",
              "sum 2\nlast BACK", "last BACK"),
        622: ("own-line", "createfile until END\nend End\nEND\n", "end End\n", ""),
    }

    @classmethod
    def actions(cls, world):
        return {"%s.zqf" % name: action(pragle_id, here + cls.COPY % out(world, name),
                                        relevance=until_written(world, name))
                for pragle_id, (name, here, _, _) in cls.ROWS.items()}

    def test_a_here_document_ends_where_its_delimiter_first_stands(self):
        self.start()
        for pragle_id in self.ROWS:
            self.wait_for(lambda: self.lines("(action:%d) ending action" % pragle_id),
                          "the end of action %d" % pragle_id)
        self.stop()
        story = "\n".join(self.lines("(action:62"))
        for pragle_id, (name, _, written, shown) in self.ROWS.items():
            with self.subTest(name=name):
                self.assertTrue(os.path.exists(out(self.world, name)), story)
                with open(out(self.world, name), newline="") as f:
                    self.assertEqual(f.read(), written)
                # The success line shows the body's last line as substituted.
                self.assertEqual(
                    [e for e in self.lines("Command succeeded createfile")
                     if e.endswith("(action:%d)" % pragle_id)],
                    ["Command succeeded createfile until %s (action:%d)" % (shown, pragle_id)])
                self.assertEqual([e for e in self.lines("Command failed")
                                  if e.endswith("(action:%d)" % pragle_id)], [])


class SecureParameters(ActionsOfTheAgent):
    """Actions whose parameters the deployment protected for this agent: the value is
    encrypted under the AES key of the action's message file, and the site's file list seals
    that key to the agent's own key, which the agent made at its key exchange (the relay
    issues its certificate under a client authority of the deployment)."""

    CLEAR = "s3cret value 42"

    @classmethod
    def setUpClass(cls):
        ActionsOfTheAgent.setUpClass()
        make_client_authority(cls.world, serial=4661)

    @classmethod
    def tearDownClass(cls):
        cls.world.relay_arguments = []
        ActionsOfTheAgent.tearDownClass()

    def agent_public_key(self):
        """The public key of the agent's certificate request, as the relay received it."""
        for r in self.world.requests():
            if r["path"].endswith("/key-exchange"):
                with open(os.path.join(self.world.records,
                                       "request-%04d.body" % r["index"]), "rb") as f:
                    body = f.read().decode()
                request = body[:body.index("-----END CERTIFICATE REQUEST-----") + 35]
                run = subprocess.run(["openssl", "req", "-pubkey", "-noout"],
                                     input=request.encode(), capture_output=True, check=True,
                                     timeout=60)
                path = os.path.join(self.world.root, "agent-public.pem")
                with open(path, "wb") as f:
                    f.write(run.stdout)
                return path
        raise AssertionError("the agent sent no key exchange")

    def signed(self, name, text):
        plain = os.path.join(self.world.root, name + ".plain")
        with open(plain, "w", newline="") as f:
            f.write(text)
        dep = os.path.join(self.world.folder, "deployment")
        signed = os.path.join(self.world.root, name)
        subprocess.run([SIGNER, os.path.join(dep, "operator.pem"),
                        os.path.join(dep, "operator.key"),
                        os.path.join(dep, "owner-chain.pem"), plain, signed],
                       check=True, capture_output=True, timeout=120)
        return signed

    def test_a_secure_parameter_reaches_the_script_only_when_it_opens(self):
        # The first run registers and makes the agent's key.
        self.start()
        self.wait_for(
            lambda: self.lines("Completed automatic client authentication key exchange."),
            "the key exchange")
        self.stop()
        public = self.agent_public_key()

        iv, key = os.urandom(16), os.urandom(32)

        # Another key, under which the value does not open with the file's key: for one
        # random key in about 256 the wrong key's result ends in a valid padding, and the
        # value opens to other bytes.
        def opens_with_key(sealed):
            return subprocess.run(
                ["openssl", "enc", "-d", "-aes-256-cbc", "-K", key.hex(), "-iv", iv.hex(),
                 "-nosalt"], input=sealed, capture_output=True, timeout=60).returncode == 0
        other = os.urandom(32)
        while opens_with_key(site_maker.aes_encrypt(self.CLEAR.encode(), other, iv)):
            other = os.urandom(32)

        def protect(value, with_key):
            return base64.b64encode(site_maker.aes_encrypt(value.encode(), with_key, iv)).decode()

        def secure_action(pragle_id, value):
            return action(
                pragle_id,
                'wait /bin/sh -c "echo {parameter "secret"} > '
                '$ORVClientSystemRoot/out/secure-%d"\n' % pragle_id,
                relevance=until_written(self.world, "secure-%d" % pragle_id),
                part_head='action-parameter: "secret" = secure "%s"' % value + NL)

        files = {
            # Protected under its own file's key, which is sealed to the agent's key.
            "secure.zqf": secure_action(520, protect(self.CLEAR, key)),
            # Stored as it is: its file has no key to open anything with.
            "secure-plain.zqf": secure_action(521, protect(self.CLEAR, key)),
            # Protected under another key than its file's.
            "secure-other.zqf": secure_action(522, protect(self.CLEAR, other)),
        }
        site = site_maker.Site(os.path.join(self.world.folder, "site"))
        site.change(add={n: self.signed(n, t) for n, t in files.items()},
                    encrypt=["secure.zqf", "secure-other.zqf"], metadata_for=public,
                    keys={"secure.zqf": (iv, key), "secure-other.zqf": (iv, key)})

        self.start()
        self.wait_for(lambda: self.lines("(action:520) ending action"), "the secure action's end")
        with open(out(self.world, "secure-520")) as f:
            self.assertEqual(f.read(), self.CLEAR + "\n")
        for pragle_id in (521, 522):
            self.wait_for(lambda: self.lines("(action:%d) ending action" % pragle_id),
                          "the end of action %d" % pragle_id)
            # The reason is logged just after the action's end.
            self.wait_for(lambda: self.lines("(action:%d) Action Parameter Decryption" % pragle_id),
                          "the reason action %d failed" % pragle_id)
            self.assertEqual(
                self.lines("(action:%d) Action Parameter Decryption Failure." % pragle_id),
                ["ActionLogMessage: (action:%d) Action Parameter Decryption Failure." %
                 pragle_id])
            self.assertFalse(os.path.exists(out(self.world, "secure-%d" % pragle_id)))
        self.stop()
        # The clear value is never written to the log, and a failed action is not taken again.
        self.assertEqual([e for e in self.world.log_entries() if self.CLEAR in e], [])
        for pragle_id in (521, 522):
            self.assertEqual(len(self.lines("(action:%d) ending action" % pragle_id)), 1)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)

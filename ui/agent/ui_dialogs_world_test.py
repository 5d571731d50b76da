#!/usr/bin/env python3
"""The user's dialogs with the whole agent: ORVClient as a real process against the test
relay, a console user whose XORVClientUI the agent starts on a display of the test's own
(Xvfb), and actions the user answers by clicking, as ui_world_test.py sets them up:

- an action with a confirmation message asks for it before it runs, and its progress message
  reaches the user's screen while it runs;
- an action whose header restarts the computer runs when taken, and the restart then becomes
  the restart question, whose answer runs the restart command once;
- an action the user cancels does not run, and the cancellation is recorded as the agent
  records it;
- an action that wants nobody logged on waits while the user is;
- the reminder a user snoozes a request to is kept in the agent's settings.

    ui_dialogs_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT XORVClientUI
                             SCREENSHOTS [unittest arguments]

Needs what ui_world_test.py needs.
"""

import glob
import os
import sqlite3
import sys
import time
import unittest

import ui_world_test as session  # noqa: E402  (reads the arguments above)
from ui_world_test import NL, boxes, first_child  # noqa: E402

actions = session.actions

NAME = "Install the update"


def head(*lines):
    """The message head of an action that asks the console user first ("action-ui-1": a user
    is needed, the request may be cancelled)."""
    return NL.join(("x-velkor-minimum-required-client-version: 7.0.0.0",
                    "action-ui-1: 1,0,1", "action-active-user-requirement: RequireUser",
                    "action-ui-name: " + NAME,
                    "action-ui-short-description: Brings the agent's tools up to date.") +
                   lines) + NL


class Dialogs(session.UserAtTheConsole):
    def request_dialog(self):
        window = self.dialog()
        if not window:
            self.screenshot("%s_no_dialog" % type(self).__name__)
        self.assertTrue(window, "no action request dialog; the client log ends:\n%s" %
                        "\n".join(self.world.log_entries()[-30:]))
        controls = boxes(self.display, first_child(self.display, window))
        self.assertEqual(len(controls), 11, self.x("xwininfo", "-tree", "-id", window))
        return controls

    def shown(self, title):
        """The visible window of that title, or the empty text."""
        return self.x("xdotool", "search", "--onlyvisible", "--name",
                      "^%s$" % title).split("\n")[0]

    def press(self, box):
        self.click(box[0] + box[2] // 2, box[1] + box[3] // 2)

    def click_until(self, clicks, done, what):
        """The dialogs take a click only while enabled (they are refreshed every second and
        disabled while a command waits): the clicks are made again until done holds."""
        deadline = time.monotonic() + 120
        while not done() and time.monotonic() < deadline:
            clicks()
            wait_until = time.monotonic() + 10
            while not done() and time.monotonic() < wait_until:
                time.sleep(0.1)
        if not done():
            self.screenshot("%s_stuck" % type(self).__name__)
        self.assertTrue(done(), "%s never happened; the client log ends:\n%s" %
                        (what, "\n".join(self.world.log_entries()[-30:])))

    def take_the_first_request(self, controls, done, what):
        viewport, take = controls[3], controls[5]
        self.click_until(lambda: (self.click(viewport[0] + 40, viewport[1] + 8),
                                  self.press(take)), done, what)


class ConfirmedWithProgress(Dialogs):
    @staticmethod
    def actions(world):
        # The script waits for the test's word, so that its progress message stays up.
        release = actions.out(world, "release")
        script = ('wait /bin/sh -c "i=0; while [ ! -e %s ] && [ $i -lt 1200 ]; do sleep 0.1; '
                  'i=$((i+1)); done; echo taken >> $ORVClientSystemRoot/out/confirmed"\n' %
                  release)
        return {"confirmed.zqf": actions.action(
            521, script, relevance=actions.until_written(world, "confirmed"),
            head=head("action-ui-confirmation-message: Save your work first.",
                      "action-ui-progress-title: Installing the update",
                      "action-ui-progress-text: The tools are being brought up to date."))}

    def test_the_confirmation_comes_first_and_the_progress_message_shows_while_it_runs(self):
        self.start()
        controls = self.request_dialog()
        self.take_the_first_request(controls, lambda: self.shown("Confirmation Required"),
                                    "the confirmation dialog")
        self.screenshot("ui_dialogs_confirmation")
        # Nothing runs before the user confirms.
        self.assertFalse(self.lines("(action:521) starting action"))
        confirmation = self.shown("Confirmation Required")
        parts = boxes(self.display, first_child(self.display, confirmation))
        self.assertEqual(len(parts), 5, self.x("xwininfo", "-tree", "-id", confirmation))
        ok = parts[4]
        self.click_until(lambda: self.press(ok), lambda: self.shown("Installing the update"),
                         "the progress message")
        self.screenshot("ui_dialogs_progress")
        self.assertEqual(self.lines("(action:521) starting action"),
                         ["ActionLogMessage: (action:521) starting action"])
        self.assertFalse(os.path.exists(actions.out(self.world, "confirmed")))
        open(actions.out(self.world, "release"), "w").close()
        self.wait_for(lambda: self.lines("(action:521) ending action"), "the action's end")
        state = self.action_state(521, lambda s: s["s"] not in ("Running", "Waiting"))
        self.assertEqual((state["id"], state["s"]), ("521", "Executed"), state)
        with open(actions.out(self.world, "confirmed")) as f:
            self.assertEqual(f.read(), "taken\n")
        self.stop()


class RestartAfterTheAction(Dialogs):
    @staticmethod
    def actions(world):
        return {"restarting.zqf": actions.action(
            522, 'wait /bin/sh -c "echo taken >> $ORVClientSystemRoot/out/restarting"\n',
            relevance=actions.until_written(world, "restarting"),
            head=head("post-action-shutdown: restart"))}

    def setUp(self):
        Dialogs.setUp(self)
        # The restart seam runs the system's command below the system root: this one notes
        # its arguments.
        folder = os.path.join(self.world.root, "usr/sbin")
        os.makedirs(folder)
        with open(os.path.join(folder, "shutdown"), "w") as f:
            f.write("#!/bin/sh\necho \"$@\" >> %s\n" % actions.out(self.world, "shutdown"))
        os.chmod(os.path.join(folder, "shutdown"), 0o755)

    def per_second(self, text):
        """How many client log entries holding TEXT each second of the log has (under each
        "At HH:MM:SS" heading that has any)."""
        counts = {}
        heading = None
        for line in self.world.log_text().splitlines():
            if line.startswith("At "):
                heading = line
            elif line.startswith("   ") and text in line:
                counts[heading] = counts.get(heading, 0) + 1
        return list(counts.values()) or [0]

    def shutdowns(self):
        try:
            with open(actions.out(self.world, "shutdown")) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def test_the_action_runs_and_the_restart_waits_for_the_users_answer(self):
        self.start()
        controls = self.request_dialog()
        ran = actions.out(self.world, "restarting")
        self.take_the_first_request(controls, lambda: os.path.exists(ran), "the action's run")
        self.wait_for(lambda: self.lines("(action:522) ending action"), "the action's end")
        # The restart is the user's to answer: the agent goes on (its reports wait for the
        # restart the user took with the action) and runs no command meanwhile.
        def went_on():
            entries = self.world.log_entries()
            ended = entries.index("ActionLogMessage: (action:522) ending action")
            return "Report aborted with restart command pending" in entries[ended:]
        self.wait_for(went_on, "a report attempt after the action's end")
        self.assertEqual(self.shutdowns(), [])
        self.screenshot("ui_dialogs_restart_question")
        # While the restart waits, each report attempt says so once, and attempts come once
        # per minimum report interval (a second here), not after every evaluation pass.
        self.wait_for(lambda: len(self.lines("Report aborted with restart command pending")) >= 3,
                      "three report attempts while the restart waits")
        self.assertLessEqual(max(self.per_second("Report aborted with restart command pending")),
                             2)
        self.take_the_first_request(controls, self.shutdowns, "the restart command")
        self.assertEqual(self.shutdowns(), ["-y -g60 -i 6 Velkor Restart from ActionID 522"])
        # The final report goes before the command, and reports go on after it.
        self.wait_for(lambda: self.lines("Velkor Restart from ActionID 522"), "the log line")
        entries = self.world.log_entries()
        command = entries.index("Velkor Restart from ActionID 522")
        ended = entries.index("ActionLogMessage: (action:522) ending action")
        self.assertTrue([e for e in entries[ended:command] if "posted successfully" in e],
                        "no report between the action's end and the restart command")
        state = self.action_state(522, lambda s: s["s"] not in ("Running", "Waiting"))
        self.assertEqual(state["id"], "522", state)
        with open(ran) as f:
            self.assertEqual(f.read(), "taken\n")
        self.stop()
        self.assertEqual(len(self.shutdowns()), 1)
        self.assertEqual(len(self.lines("Velkor Restart from ActionID 522")), 1)
        self.assertEqual(self.lines("(action:522) starting action"),
                         ["ActionLogMessage: (action:522) starting action"])
        self.assertFalse(self.lines("Exiting restart only state"))


class CancelledInTheDialog(Dialogs):
    @staticmethod
    def actions(world):
        return {"cancelled.zqf": actions.action(
            523, 'wait /bin/sh -c "echo taken >> $ORVClientSystemRoot/out/cancelled"\n',
            relevance=actions.until_written(world, "cancelled"), head=head())}

    @classmethod
    def setUpClass(cls):
        super(CancelledInTheDialog, cls).setUpClass()
        # The engine's debug messages go to the diagnostic log.
        cls.world.settings["_ORVClient_EMsg_Detail"] = "10"
        cls.world.settings["_ORVClient_EMsg_File"] = os.path.join(cls.world.folder, "emsg.log")

    def setUp(self):
        Dialogs.setUp(self)
        if os.path.exists(self.world.settings["_ORVClient_EMsg_File"]):
            os.remove(self.world.settings["_ORVClient_EMsg_File"])

    def responses(self):
        """The users' answers the action history holds: (action, run, response, user)."""
        found = []
        for name in glob.glob(os.path.join(self.world.root, "**", "ActionHistory.db"),
                              recursive=True):
            db = sqlite3.connect("file:%s?mode=ro" % name, uri=True)
            try:
                found += db.execute("select ActionID, TotalActiveCount, Response, UserName "
                                    "from ACTION_USER_RESPONSE_HISTORY").fetchall()
            except sqlite3.Error:
                pass
            finally:
                db.close()
        return found

    def test_the_cancelled_action_does_not_run_and_its_answer_is_recorded(self):
        self.start()
        controls = self.request_dialog()
        viewport, cancel = controls[3], controls[6]
        self.click_until(lambda: (self.click(viewport[0] + 40, viewport[1] + 8),
                                  self.press(cancel)), self.responses, "the recorded answer")
        self.assertEqual([(r[0], r[2], r[3]) for r in self.responses()], [(523, 1, "nobody")])
        # The report states the action held by the user's answer (code 219).
        state = self.action_state(523, lambda s: s.get("sysconstraint") == "19")
        self.assertEqual((state["s"], state["constrained"], state["ac"]), ("Waiting", "1", "0"),
                         state)
        with open(self.world.settings["_ORVClient_EMsg_File"], encoding="utf-8") as f:
            self.assertIn("Action cancelled by user", f.read())
        self.stop()
        self.assertFalse(os.path.exists(actions.out(self.world, "cancelled")))
        self.assertFalse(self.lines("(action:523) starting action"))



class SnoozedInTheDialog(Dialogs):
    @staticmethod
    def actions(world):
        return {"snoozed.zqf": actions.action(
            525, 'wait /bin/sh -c "echo taken >> $ORVClientSystemRoot/out/snoozed"\n',
            relevance=actions.until_written(world, "snoozed"),
            # A deadline a day away: the request may be snoozed.
            head=head("action-ui-autorun-seconds: 86400"))}

    def kept(self, name):
        """The value of one of the agent's own settings in its settings file, or None."""
        try:
            with open(os.path.join(self.world.storage, "orvclient.config"),
                      encoding="utf-8", errors="replace") as f:
                lines = f.read().split("\n")
        except FileNotFoundError:
            return None
        # The agent's global options are lines "name = value" of their section.
        for line in lines:
            key, equals, value = line.partition("=")
            if equals and key.strip() == name:
                return value.strip()
        return None

    def test_the_reminder_the_user_chose_is_kept(self):
        self.start()
        controls = self.request_dialog()
        snooze = controls[10]
        before = time.time()
        # The preselected choice: the reminder interval the agent gave, its default of 30
        # minutes.
        self.click_until(lambda: self.press(snooze),
                         lambda: self.kept("PostponedActionRemindIntervalSeconds") is not None,
                         "the kept reminder interval")
        self.assertEqual(self.kept("PostponedActionRemindIntervalSeconds"), "1800")
        self.wait_for(lambda: self.kept("PostponedActionRemindTime") is not None,
                      "the kept reminder time")
        remind = int(self.kept("PostponedActionRemindTime"))
        self.assertGreaterEqual(remind, int(before) + 1800 - 5)
        self.assertLessEqual(remind, int(time.time()) + 1800 + 5)
        self.stop()
        self.assertFalse(os.path.exists(actions.out(self.world, "snoozed")))


class NobodyWanted(session.UserAtTheConsole):
    """An action that may run only while nobody is logged on waits while the console user's
    session is there."""

    @staticmethod
    def actions(world):
        # Relevant once the test says so: only after the agent saw the user's session.
        relevance = "exists file \"%s\" and %s" % (actions.out(world, "go"),
                                                    actions.until_written(world, "nobody"))
        return {"nobody.zqf": actions.action(
            524, 'wait /bin/sh -c "echo taken >> $ORVClientSystemRoot/out/nobody"\n',
            relevance=relevance,
            head=NL.join(("x-velkor-minimum-required-client-version: 7.0.0.0",
                          "action-active-user-requirement: RequireNoUser")) + NL)}

    def test_the_action_waits_while_a_user_is_logged_on(self):
        self.start()
        self.wait_for(lambda: self.lines("User interface process started for user 'nobody'"),
                      "the user's session")
        open(actions.out(self.world, "go"), "w").close()
        # Held by its user constraint (code 4).
        state = self.action_state(
            524, lambda s: s.get("constrained") == "1" and s.get("constraint") == "4")
        self.assertEqual(state["s"], "Waiting", state)
        self.assertFalse(self.lines("(action:524) starting action"))
        self.stop()
        self.assertFalse(os.path.exists(actions.out(self.world, "nobody")))
        self.assertFalse(self.lines("(action:524) starting action"))

if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)

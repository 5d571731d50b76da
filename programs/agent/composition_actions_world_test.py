#!/usr/bin/env python3
"""What the agent's composition answers its action engine and its evaluation, as the real
ORVClient over the test relay shows it: an action whose end time has passed by the relay's
clock does not run and is reported expired; "action may require restart" sees the restart an
earlier action required; the gather a running action held back comes as soon as the action
has ended, also when the version brings the action's own file again (signed anew, or a new
script under its id), which does not cut the action off; an item's relevance changes are
client-log lines, the evaluation's events are diagnostic-log lines and side-lining follows
its setting; a text an action cannot convert to the content encoding reaches the diagnostic
log through the UI I/O manager.

    composition_actions_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

SIGNER is action_world_test_signer: it signs each action as the deployment's operator.
"""

import os
import sys
import unittest

SOURCE = sys.argv[4]
sys.path.insert(0, os.path.join(SOURCE, "actions/engine"))
import action_world_test  # noqa: E402
from action_world_test import NL, ActionsOfTheAgent, action, note_shutdowns, out  # noqa: E402
from action_world_test import runs, until_written  # noqa: E402
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
from world_case import free_udp_port  # noqa: E402
sys.path.insert(0, os.path.join(SOURCE, "testing/relay"))
import relay_notify  # noqa: E402
import site_maker  # noqa: E402

# Actions as current content writes them: their state is reported after each run.
CURRENT = "x-velkor-minimum-required-client-version: 7.0.0.0" + NL
RAN = 'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/%s"\n'


class EndTimes(ActionsOfTheAgent):
    # pragle id: (name, end time); each stays relevant until it ran. The relay's clock is the
    # computer's here.
    CASES = {
        701: ("past", "Sun, 06 Nov 1994 08:49:37 +0000"),
        702: ("future", "Sat, 01 Jan 2078 00:00:00 +0000"),
    }

    @classmethod
    def actions(cls, world):
        return {"%s.zqf" % name: action(pragle_id, RAN % name,
                                        relevance=until_written(world, name),
                                        head=CURRENT + "action-end-time: %s" % end + NL)
                for pragle_id, (name, end) in cls.CASES.items()}

    def test_an_action_past_its_end_time_does_not_run_and_is_reported_expired(self):
        self.start()
        self.wait_for(lambda: self.lines("(action:702) ending action"), "the current action's end")
        current = self.action_state(702, lambda s: s.get("ac") == "1" and
                                    s["s"] not in ("Running", "Waiting"))
        self.assertIn(current["s"], ("Executed", "Fixed"), current)
        self.assertEqual(current["notexpired"], "True", current)
        self.stop()
        # Every report that states the expired action states it expired.
        stated = [line for report in self.world.reports() for line in report.split("\r\n")
                  if line.startswith("701: :")]
        self.assertTrue(stated, "no report states action 701")
        self.assertEqual([line for line in stated if ":notexpired=False:" not in line], [])
        self.assertEqual(self.lines("(action:701)"), [])
        self.assertEqual((runs(self.world, "past"), runs(self.world, "future")), (0, 1))


class RestartRequiredEarlier(ActionsOfTheAgent):
    @staticmethod
    def actions(world):
        # The second becomes relevant once the first has required its restart.
        return {
            "requires.zqf": action(
                711, "action requires restart\n" + RAN % "required",
                relevance=until_written(world, "required"), head=CURRENT),
            "may.zqf": action(
                712, "action may require restart\n" + RAN % "may",
                relevance="exists file \"%s\" and %s" % (out(world, "required"),
                                                       until_written(world, "may")),
                head=CURRENT)}

    def setUp(self):
        ActionsOfTheAgent.setUp(self)
        note_shutdowns(self.world)  # neither action restarts the computer

    def test_action_may_require_restart_sees_the_restart_required_before(self):
        self.start()
        self.wait_for(lambda: self.lines("(action:712) ending action"), "the second action's end")
        # Each ended waiting for the restart.
        for pragle_id in (711, 712):
            state = self.action_state(pragle_id, lambda s: s.get("ac") == "1" and
                                      s["s"] not in ("Running", "Waiting"))
            self.assertEqual(state["pr"], "1", (pragle_id, state))
        self.stop()
        # It went on as "action requires restart" does.
        self.assertEqual([e for e in self.lines("(action:712)") if "No pending restart" in e], [])
        self.assertTrue([e for e in self.lines("(action:712)")
                         if e.startswith("Command succeeded action may require restart")])
        self.assertEqual((runs(self.world, "required"), runs(self.world, "may")), (1, 1))
        self.assertFalse(os.path.exists(out(self.world, "shutdown")))


class HeldGather(ActionsOfTheAgent):
    """A running action and the versions published meanwhile, gathered on the listener's
    notification."""

    def plan(self):
        self.listen_port = free_udp_port()
        return {"listen_port": self.listen_port}

    def synchronized(self, version):
        return [e for e in self.world.log_entries()
                if "Successful Synchronization" in e and "(version %d)" % version in e]


class GatherHeldBackByTheAction(HeldGather):
    # Seconds the agent may take, from the action's end, to gather the version it held back;
    # without the gather the action asks for, the site's retry comes a minute later.
    WITHIN = 20

    @staticmethod
    def actions(world):
        # Runs until the test lets it end; relevant until it has ended once.
        return {"held.zqf": action(
            721, 'wait /bin/sh -c "touch $ORVClientSystemRoot/out/started; '
                 'while [ ! -e $ORVClientSystemRoot/out/release ]; do sleep 0.1; done; '
                 'touch $ORVClientSystemRoot/out/held"\n',
            relevance=until_written(world, "held"), head=CURRENT)}

    def test_the_gather_follows_the_action_that_held_it_back(self):
        self.start()
        self.wait_for(lambda: os.path.exists(out(self.world, "started")), "the action's start")
        self.wait_for(lambda: self.lines("SetupListener success: port %d" % self.listen_port),
                      "the listener")
        # The next version leaves the action's file as it is: the running action keeps its
        # site from gathering it.
        site = site_maker.Site(os.path.join(self.world.folder, "site"))
        version = site.version + 1
        item = os.path.join(self.world.root, "added.zqf")
        with open(item, "w", newline="") as f:
            f.write(action_world_test.item(722, "true"))
        site.change(add={"added.zqf": item})
        self.world.notify(self.listen_port,
                          relay_notify.short(7201, relay_notify.GATHER_ACTION, version))
        self.wait_for(lambda: self.lines("Active action prevents gather."), "the held gather")
        self.assertEqual(self.synchronized(version), [])
        open(out(self.world, "release"), "w").close()
        self.wait_for(lambda: self.lines("(action:721) ending action"), "the action's end")
        self.wait_for(lambda: self.synchronized(version), "the gather of version %d" % version,
                      timeout=self.WITHIN)
        self.report_with("\r\n+722\r\n")
        self.stop()


class EvaluationOfItems(ActionsOfTheAgent):
    @staticmethod
    def actions(world):
        return {"relevant.zqf": action_world_test.item(731, "true"),
                "fixed.zqf": action_world_test.item(
                    732, "not exists file \"%s\"" % out(world, "fixed")),
                "never.zqf": action_world_test.item(741, "false")}

    def diagnostic_log(self):
        return os.path.join(self.world.storage, "diagnostic.log")

    def diagnostic_lines(self, text):
        try:
            with open(self.diagnostic_log(), errors="replace") as f:
                return [line for line in f if text in line]
        except FileNotFoundError:
            return []

    def start_with(self, settings):
        self.world.settings.update(settings)
        self.world.settings.update({"_ORVClient_EMsg_Detail": "2000",
                                    "_ORVClient_EMsg_File": self.diagnostic_log()})
        self.world.write_settings()
        return self.start()

    def tearDown(self):
        for name in ("_ORVClient_EMsg_Detail", "_ORVClient_EMsg_File",
                     "_ORVClient_Resource_EnableSideLineOptimization"):
            self.world.settings.pop(name, None)
        ActionsOfTheAgent.tearDown(self)

    def test_relevance_changes_and_evaluation_events_are_logged(self):
        self.start_with({})
        for pragle_id in (731, 732):
            self.wait_for(lambda: self.lines("Relevant - Item %d (pragle:%d)" %
                                             (pragle_id, pragle_id)),
                          "the relevance line of item %d" % pragle_id)
        open(out(self.world, "fixed"), "w").close()
        self.wait_for(lambda: self.lines("Fixed - Item 732 (pragle:732)"), "the fixed line")
        # The file of nothing relevant is side-lined, in the client log and the diagnostic log.
        self.wait_for(lambda: self.diagnostic_lines("SideLined file: never.zqf"),
                      "the side-lined file's diagnostic line")
        self.assertTrue(self.lines("side line file never.zqf"))
        self.wait_for(lambda: self.diagnostic_lines("Evaluation complete for site: "),
                      "the end of a site's evaluation in the diagnostic log")
        # At detail 2000 each file's evaluation is timed.
        self.assertTrue([e for e in self.diagnostic_lines(" microseconds") if "Complete file " in e])
        self.stop()
        self.assertEqual(self.lines("(pragle:741)"), [])

    def test_side_lining_follows_its_setting(self):
        self.start_with({"_ORVClient_Resource_EnableSideLineOptimization": "0"})
        # Two passes over the site: the file would have been side-lined in the first.
        self.wait_for(lambda: len(self.diagnostic_lines("Evaluation complete for site: ")) >= 2,
                      "two passes of the evaluation")
        self.stop()
        self.assertEqual(self.lines("side line file"), [])
        self.assertEqual(self.diagnostic_lines("SideLined file:"), [])



class ActionFilePublishedAgain(HeldGather):
    """A version that brings the running action's file again, the same action signed anew or
    a new script under the same id: the action is not cut off, the gather waits for its end,
    and the version is then merged. The id's run is the one that ended: a new script under it
    does not run."""

    WITHIN = 20
    ID = 751
    # Its second line waits for another process, which ends once the test lets it.
    SCRIPT = ('wait /bin/sh -c "echo started >> $ORVClientSystemRoot/out/started"\n'
              'wait /bin/sh -c "while [ ! -e $ORVClientSystemRoot/out/release ]; do sleep 0.1; '
              'done"\n'
              'wait /bin/sh -c "echo %s >> $ORVClientSystemRoot/out/ended"\n')

    @classmethod
    def relevance(cls, world):
        """Of the action and the version that brings it again."""
        raise NotImplementedError

    @classmethod
    def actions(cls, world):
        return {"again.zqf": action(cls.ID, cls.SCRIPT % "first", relevance=cls.relevance(world),
                                    head=CURRENT)}

    def lines_of(self, name):
        try:
            with open(out(self.world, name)) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def publish_again(self, script):
        self.start()
        self.wait_for(lambda: self.lines_of("started"), "the action's start")
        self.wait_for(lambda: self.lines("SetupListener success: port %d" % self.listen_port),
                      "the listener")
        site = site_maker.Site(os.path.join(self.world.folder, "site"))
        old = site.plain_files()["again.zqf"]
        new = self.signed_bytes("again.zqf", action(
            self.ID, script, relevance=self.relevance(self.world), head=CURRENT))
        self.assertNotEqual(old, new)
        site.change(change={"again.zqf": new})
        version = site.version
        self.world.notify(self.listen_port,
                          relay_notify.short(7501, relay_notify.GATHER_ACTION, version))
        # The staged file still holds the running action: the gather waits for it, the
        # action goes on.
        ended = "(action:%d) ending action" % self.ID
        self.wait_for(lambda: self.lines("Active action prevents gather.") or self.lines(ended),
                      "the held gather")
        self.assertEqual(self.lines(ended), [], self.log_tail())
        self.assertEqual(self.lines("Action ended while waiting"), [], self.log_tail())
        self.assertEqual(self.synchronized(version), [])
        open(out(self.world, "release"), "w").close()
        self.wait_for(lambda: self.lines("(action:%d) ending action" % self.ID), "the action's end")
        self.wait_for(lambda: self.synchronized(version), "the gather of version %d" % version,
                      timeout=self.WITHIN)
        # The run ended, once, with its last line's exit code; the merged version does not
        # take the id again.
        following = self.published_item()
        self.report_with("\r\n+%d\r\n" % following)
        state = self.last_state(self.ID)
        self.stop()
        self.assert_ran_once_to_its_end()
        return state

    def assert_ran_once_to_its_end(self):
        """The action started once and was not cut off: its first script ran to its end."""
        self.assertEqual([e for e in self.lines("(action:%d)" % self.ID) if "aborted" in e], [])
        self.assertEqual(len(self.lines("(action:%d) starting action" % self.ID)), 1,
                         self.log_tail())
        self.assertEqual(self.lines_of("started"), ["started"])
        self.assertEqual(self.lines_of("ended"), ["first"])

    def log_tail(self):
        return "the client log ends:\n" + "\n".join(self.world.log_entries()[-60:])

    def published_item(self):
        """A later version that adds an item: the engine has walked its list again since."""
        site = site_maker.Site(os.path.join(self.world.folder, "site"))
        site.change(add={"later.zqf": action_world_test.item(752, "true").encode()})
        self.assertTrue(self.world.gather_version(site.version, agent=self.agent))
        return 752



class ActionSignedAgain(ActionFilePublishedAgain):
    @classmethod
    def relevance(cls, world):
        # Relevant until it has ended once.
        return until_written(world, "ended")

    def test_the_same_action_signed_again_is_not_cut_off_and_the_version_follows_it(self):
        state = self.publish_again(self.SCRIPT % "first")
        self.assertEqual((state["s"], state["ec"]), ("Executed", "0"), state)


class NewScriptUnderTheRunningId(ActionFilePublishedAgain):
    @classmethod
    def relevance(cls, world):
        # Relevant all along: only the state of the id's run keeps it from running again.
        return "true"

    def test_a_new_script_under_the_running_id_waits_for_the_run_and_does_not_run(self):
        # The run that ended, its last line's exit code 0, left the action relevant: failed,
        # without a retry header, so nothing takes the id again, whatever script it holds.
        state = self.publish_again(self.SCRIPT % "second")
        self.assertEqual((state["s"], state["ec"], state["relevant"]), ("Failed", "0", "True"),
                         state)


class TextOutsideTheContentEncoding(ActionsOfTheAgent):
    # A file name the content encoding of the example deployment (ISO-8859-1) cannot hold.
    NAME = "\u65e5"

    @classmethod
    def actions(cls, world):
        names = out(world, "names")
        return {"setting.zqf": action(
            751, RAN % "tried" + 'setting "named"="{concatenation of names of files of folder '
            '"%s"}" on "{now}" for client\n' % names,
            relevance=until_written(world, "tried"), head=CURRENT)}

    def diagnostic_log(self):
        return os.path.join(self.world.storage, "diagnostic.log")

    def setUp(self):
        ActionsOfTheAgent.setUp(self)
        os.makedirs(out(self.world, "names"))
        open(os.path.join(out(self.world, "names"), self.NAME), "w").close()
        self.world.settings.update({"_ORVClient_EMsg_Detail": "10",
                                    "_ORVClient_EMsg_File": self.diagnostic_log()})
        self.world.write_settings()

    def tearDown(self):
        for name in ("_ORVClient_EMsg_Detail", "_ORVClient_EMsg_File"):
            self.world.settings.pop(name, None)
        ActionsOfTheAgent.tearDown(self)

    def failures(self):
        try:
            with open(self.diagnostic_log(), encoding="utf-8", errors="replace") as f:
                return [line for line in f
                        if "transcoding UTF8ToZqf in TransformPercentEncodedItem" in line]
        except FileNotFoundError:
            return []

    def test_the_failed_conversion_is_a_diagnostic_log_line(self):
        self.start()
        self.wait_for(lambda: self.lines("(action:751) ending action"), "the action's end")
        # The line comes from the UI I/O manager's thread, through the control manager.
        self.wait_for(self.failures, "the conversion's diagnostic line")
        self.assertIn("[ThreadTime:", self.failures()[0])
        self.stop()
        self.assertTrue(self.lines("Encoding error in value."))
        self.assertEqual(runs(self.world, "tried"), 1)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)

#!/usr/bin/env python3
"""Actions that read the current time, taken by ORVClient as a real process from the test
relay's site: the day-of-week constraint, a setting dated "now", and the delay before a
failed action is retried (the agent's clock moved through the file "clock-offset" at the
top of its system root).

    action_time_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import action_world_test  # noqa: E402
from action_world_test import NL, ActionsOfTheAgent, action, item, out, until_written  # noqa: E402,F401
from action_world_test import runs  # noqa: E402


# Actions as current content writes them: their state is reported after each run.
CURRENT = "x-velkor-minimum-required-client-version: 7.0.0.0" + NL


class OnEveryDayOfTheWeek(ActionsOfTheAgent):
    @staticmethod
    def actions(world):
        script = 'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/%s"\n'
        every_day = CURRENT + "action-day-of-week-constraint: Sun Mon Tue Wed Thu Fri Sat" + NL
        return {
            "local.zqf": action(550, script % "local", relevance=until_written(world, "local"),
                                head=every_day),
            "utc.zqf": action(551, script % "utc", relevance=until_written(world, "utc"),
                              head=every_day + "action-use-utc: 1" + NL)}

    def test_an_action_allowed_on_every_day_runs_today(self):
        self.start()
        for pragle_id, name in ((550, "local"), (551, "utc")):
            self.wait_for(lambda: self.lines("(action:%d) ending action" % pragle_id),
                          "the end of action %d" % pragle_id)
            # (While one runs, the other is reported waiting.)
            state = self.action_state(pragle_id, lambda s: s["s"] in ("Executed", "Fixed"))
            self.assertEqual(state["ac"], "1", state)
            self.assertEqual(runs(self.world, name), 1, name)
        self.stop()


class SettingDatedNow(ActionsOfTheAgent):
    @staticmethod
    def actions(world):
        return {
            "setting.zqf": action(552, 'setting "x"="y" on "{now}" for client\n',
                                  relevance='not exists setting "x" of client', head=CURRENT),
            "reads.zqf": item(605, 'value of setting "x" of client = "y"')}

    def test_a_setting_dated_now_is_written_and_reads_back(self):
        self.start()
        self.wait_for(lambda: self.lines("(action:552) ending action"), "the action's end")
        state = self.action_state(552, lambda s: s["s"] in ("Executed", "Fixed", "Failed"))
        self.assertIn(state["s"], ("Executed", "Fixed"), state)
        self.report_with("\r\n+605\r\n")
        self.stop()
        self.assertEqual([e for e in self.world.log_entries()
                          if "(action:552)" in e and "Failed" in e], [])


class RetriedAfterItsDelay(ActionsOfTheAgent):
    @staticmethod
    def actions(world):
        return {"retried.zqf": action(
            553, 'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/retried"\n'
                 'continue if {false}\n',
            head=CURRENT + "action-retry-limit: 1" + NL + "action-retry-delay: 10 minutes" + NL)}

    def test_a_failed_action_runs_again_once_its_delay_has_passed(self):
        self.start()
        self.wait_for(lambda: self.lines("(action:553) ending action"), "the first run")
        # It waits for its delay: the state after the failure names the constraint.
        state = self.action_state(
            553, lambda s: s.get("ac") == "1" and s.get("constrained") == "1")
        self.assertEqual(runs(self.world, "retried"), 1, state)
        # Eleven minutes later by the agent's clock the delay has passed.
        with open(os.path.join(self.world.root, "clock-offset"), "w") as f:
            f.write("660\n")
        self.wait_for(lambda: len(self.lines("(action:553) ending action")) >= 2,
                      "the retried run")
        self.stop()
        self.assertEqual(runs(self.world, "retried"), 2)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)

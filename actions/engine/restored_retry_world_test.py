#!/usr/bin/env python3
"""The retry a run owes, as the real ORVClient takes it once the site database was lost: an
action with "action-retry-limit: 1" and "action-retry-delay: 1 minute" runs for longer than
a moment and stays relevant, so its run failed; its end is reported, the agent is stopped
within the delay and its site database (with its journal files) deleted. The next start
gathers the site anew and takes the run back from the action history: the retry comes a
minute after the run's start, as on the intact site, not a minute after the run's end or its
report, and only once. A long test: the delay is waited for in real time.

    restored_retry_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT
                                 [unittest arguments]

SIGNER is action_world_test_signer. Python standard library.
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from action_world_test import (NL, V70, ActionsOfTheAgent, action, item, out,  # noqa: E402
                               site_database_deleted, start_times)

# How long the run takes, seconds: its end and its report come well after its start.
RUN = 35
DELAY = 60
# The retry's start after the first start, at most: the delay and the time a busy machine
# takes to see it passed, short of the delay counted from the run's end.
LATEST = DELAY + RUN - 7


class RetryOwedAcrossALostSite(ActionsOfTheAgent):
    """Action 545, relevant always, of the form whose state the reports give; each run notes
    its start."""

    wait_timeout = 180

    @staticmethod
    def actions(world):
        script = 'wait /bin/sh -c "date +%%s >> $ORVClientSystemRoot/out/retried; sleep %d"\n'
        return {"retried.zqf": action(545, script % RUN,
                                      head=V70 + "action-retry-limit: 1" + NL +
                                           "action-retry-delay: 1 minute" + NL),
                "later.zqf": item(604, "exists file \"%s\"" % out(world, "later"))}

    def story(self):
        return "\n".join(self.lines("(action:545)"))

    def test_the_retry_comes_a_minute_after_the_runs_start(self):
        self.start()
        self.wait_for(lambda: start_times(self.world, "retried"), "the first start")
        first = start_times(self.world, "retried")[0]
        self.wait_for(lambda: self.lines("(action:545) ending action"), "the run's end",
                      timeout=RUN + self.wait_timeout)
        # A report states the run's end: the history's row of the run is written again.
        self.action_state(545, lambda s: s.get("s") in ("Failed", "Waiting"))
        self.stop()
        self.assertLess(time.time(), first + DELAY - 5,
                        "the stop came after the delay had passed\n" + self.story())
        site_database_deleted(self.world)
        self.start()
        self.wait_for(lambda: len(start_times(self.world, "retried")) >= 2,
                      "the retry\n" + self.story(),
                      timeout=max(1, first + LATEST + 30 - time.time()))
        retry = start_times(self.world, "retried")[1]
        self.assertGreaterEqual(retry - first, DELAY, self.story())
        self.assertLessEqual(retry - first, LATEST, self.story())
        # The retry ran to its end; its limit holds the action from then on.
        self.wait_for(lambda: len(self.lines("(action:545) ending action")) >= 2,
                      "the retry's end", timeout=RUN + self.wait_timeout)
        open(out(self.world, "later"), "w").close()
        self.report_with("\r\n+604\r\n")
        self.stop()
        self.assertEqual(len(start_times(self.world, "retried")), 2, self.story())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)

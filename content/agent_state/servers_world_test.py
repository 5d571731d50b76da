#!/usr/bin/env python3
"""The registration server, the current relay, the download server, the root server, the
computer id and the action lock as the running agent and vantel see them over one system
root: ORVClient registers with the test relay, gathers the example action site and reports
an analysis whose properties ask about them; then vantel, over the same root and the data
folder the agent made, has the markers but no registration state or lock to read.

    servers_world_test.py ORVClient VANTEL DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]
"""

import os
import sys
import unittest

PROGRAM, VANTEL, DEPLOYMENT_BASE, SOURCE = sys.argv[1:5]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from state_world import AnalysisWorldTest  # noqa: E402
from state_world import first_report, report_answers, vantel_answers  # noqa: E402

# A lock that ran out at the epoch: an expiry, never a lock with no end.
EPOCH = "Thu, 01 Jan 1970 00:00:00 +0000"
# The server clock advances between two reads, so "now" and the apparent time agree only
# to within the time between them.
NOW_NEAR = ("(now of registration server - apparent registration server time) < minute and "
            "(apparent registration server time - now of registration server) < minute")
MARKERS = [
    "exists registration server",
    "exists current relay",
    "exists download server",
    "exists root server",
]
AGENT_ONLY = [
    "computer id",
    "name of registration server",
    "version of registration server",
    "version of current relay",
    "authenticating of current relay",
    "exists apparent registration server time",
    "exists last relay select time",
    NOW_NEAR,
    "exists name of download server",
    "host name of root server",
    "id of root server",
    "locked of action lock state",
    "lock string of action lock state",
    "expiration date of action lock state = \"%s\" as time" % EPOCH,
    "action lock state as string",
]
QUESTIONS = MARKERS + AGENT_ONLY
NO_CONTEXT = "E: No inspector context."


class ServersInBothPrograms(AnalysisWorldTest):
    NAME = "servers"
    PRAGLE_ID = 202
    SUBJECT = "The servers"
    QUESTIONS = QUESTIONS
    ARGS = (PROGRAM, DEPLOYMENT_BASE, SOURCE)
    SETTINGS = {"__LockState": EPOCH}

    def test_the_agent_reports_its_registration_and_vantel_refuses(self):
        port, report = first_report(self.world, {"server": "7;root.test"})
        agent = report_answers(report, QUESTIONS)
        expected = {
            "computer id": "1001",
            "name of registration server": "127.0.0.1:%d" % port,
            "version of registration server": "10.0.7.52",
            "version of current relay": "10.0.7.52",
            "exists apparent registration server time": "True",
            "exists last relay select time": "True",
            NOW_NEAR: "True",
            "exists name of download server": "False",
            # As the relay's registration answer names the root server.
            "host name of root server": "root.test",
            "id of root server": "7",
            "locked of action lock state": "False",
            "lock string of action lock state": "",
            "expiration date of action lock state = \"%s\" as time" % EPOCH: "True",
            "action lock state as string": "",
        }
        for question in MARKERS:
            self.assertEqual(agent[question], "True", question)
        for question, answer in expected.items():
            self.assertEqual(agent[question], answer, question)
        self.assertIn(agent["authenticating of current relay"], ("True", "False"))
        tool = vantel_answers(VANTEL, self.world, os.path.join(self.folder, "vantel"),
                              QUESTIONS)
        for question in MARKERS:
            self.assertEqual(tool[question], "A: True", question)
        for question in AGENT_ONLY:
            self.assertEqual(tool[question], NO_CONTEXT, question)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)

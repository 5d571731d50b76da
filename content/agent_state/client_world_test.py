#!/usr/bin/env python3
"""The client as the running agent and vantel see it over one system root: ORVClient
registers with the test relay, gathers the example action site and reports an analysis
whose properties ask about the client; then vantel, over the same root and the data folder
the agent made, answers the same questions. Their answers agree on what vantel reads from the
agent's own settings and data folder, and vantel refuses what only the agent knows.

    client_world_test.py ORVClient VANTEL DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]
"""

import os
import sys
import unittest

PROGRAM, VANTEL, DEPLOYMENT_BASE, SOURCE = sys.argv[1:5]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from state_world import AnalysisWorldTest  # noqa: E402
from state_world import first_report, report_answers  # noqa: E402
from state_world import vantel_answers  # noqa: E402

# The interface the relay tells the agent it registered through.
ADAPTER = "00-1A-2b-03-4d-5e_10.1.0.0/16_10.1.2.3_1"
# Only the agent knows how it registered.
AGENT_ONLY = [
    "registration cidr address of client",
    "registration mac address of client",
    "registration subnet address of client",
]
# Asked by both programs.
SHARED = [
    "version of client",
    "build target of client",
    "brand of client",
    "name of data folder of client",
    "exists storage folder of client",
    "number of modules",
    "name of module \"HostApplication\"",
    "version string \"ProductVersion\" of module \"HostApplication\"",
]
QUESTIONS = SHARED + AGENT_ONLY


class ClientInBothPrograms(AnalysisWorldTest):
    NAME = "client"
    PRAGLE_ID = 200
    SUBJECT = "The client"
    QUESTIONS = QUESTIONS
    ARGS = (PROGRAM, DEPLOYMENT_BASE, SOURCE)

    def agent_answers(self):
        _, report = first_report(self.world, {"wol_adapterinfo": ADAPTER})
        return report_answers(report, QUESTIONS)

    def test_the_agent_reports_and_vantel_answers_alike(self):
        agent = self.agent_answers()
        self.assertEqual(agent["version of client"], "10.0.14.63")
        self.assertEqual(agent["build target of client"], "Linux x86_64")
        self.assertEqual(agent["brand of client"], "Velkor")
        self.assertEqual(agent["name of data folder of client"], "__ORVData")
        self.assertEqual(agent["exists storage folder of client"], "True")
        self.assertEqual(agent["number of modules"], "1")
        self.assertEqual(agent["name of module \"HostApplication\""], "HostApplication")
        self.assertEqual(agent["registration cidr address of client"], "10.1.2.3/16")
        self.assertEqual(agent["registration mac address of client"], "00-1a-2b-03-4d-5e")
        self.assertEqual(agent["registration subnet address of client"], "10.1.0.0")
        # The data folder the agent made is the one vantel reads.
        tool = vantel_answers(VANTEL, self.world, os.path.join(self.folder, "vantel"),
                              QUESTIONS + ["name of client"])
        for question in SHARED:
            self.assertEqual(tool[question], "A: " + agent[question], question)
        for question in AGENT_ONLY:
            self.assertEqual(tool[question], "E: No inspector context.", question)
        self.assertEqual(tool["name of client"], "A: vantel")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)

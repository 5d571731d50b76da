#!/usr/bin/env python3
"""Sites, the site allow-list and settings as the running agent and vantel see them over
one system root: ORVClient registers with the test relay, gathers the example action site
and reports an analysis whose properties ask about them; then vantel, over the same root
and the data folder the agent made, answers the same questions alike. A protected
setting's value is refused by both.

    site_world_test.py ORVClient VANTEL DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]
"""

import json
import os
import sys
import unittest

PROGRAM, VANTEL, DEPLOYMENT_BASE, SOURCE = sys.argv[1:5]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from orvclient_world import SITE_URL  # noqa: E402
from state_world import AnalysisWorldTest  # noqa: E402
from state_world import report_answers, vantel_answers  # noqa: E402

SECRET = "hunter2-in-the-file"
PROTECTED = "_ORVClient_Comm_ProxyPass"
# Asked by both programs; the answers must agree.
SHARED = [
    "number of sites",
    "name of site \"gather\"",
    "url of site \"gather\"",
    "type of site \"gather\"",
    "site tag of site \"gather\"",
    "gather schedule authority of site \"gather\"",
    "version of site \"gather\"",
    "exists client folder of site \"gather\"",
    "exists site \"no such site\"",
    "enabled of restricted site",
    "number of allowed sites of restricted site",
    "allowed of site \"gather\"",
    "value of setting \"_ORVClient_Cryptography_FipsMode\" of client",
    "sha256 of setting \"_ORVClient_Cryptography_FipsMode\" of client",
    "enabled of setting \"_ORVClient_Cryptography_FipsMode\" of client",
    "exists setting \"__relayserver1\" of client",
]
REFUSED = [
    "value of setting \"%s\" of client" % PROTECTED,
    "sha256 of setting \"%s\" of client" % PROTECTED,
]
QUESTIONS = SHARED + REFUSED
REFUSAL = "The value of a protected setting cannot be inspected."


class SitesInBothPrograms(AnalysisWorldTest):
    NAME = "sites"
    PRAGLE_ID = 201
    SUBJECT = "The sites"
    QUESTIONS = QUESTIONS
    ARGS = (PROGRAM, DEPLOYMENT_BASE, SOURCE)
    SETTINGS = {PROTECTED: SECRET}

    def agent_answers(self):
        self.world.start_relay()
        self.world.make_root()
        # In the storage folder: the inspectors read it there when none lies beside the
        # program; the agent's own start-up list (beside the program) stays off.
        with open(os.path.join(self.world.storage, "AllowedSites.json"), "w") as f:
            json.dump({"AllowedSites": [SITE_URL]}, f)
        agent = self.world.start_agent()
        try:
            self.world.wait_log("Encrypted Full Report posted successfully", agent=agent)
        finally:
            self.assertEqual(self.world.stop_agent(agent), 0)
            self.world.stop_relay()
        report = self.world.reports()[0]
        self.assertNotIn(SECRET, report)
        return report_answers(report, QUESTIONS)

    def test_the_agent_reports_and_vantel_answers_alike(self):
        agent = self.agent_answers()
        self.assertEqual(agent["number of sites"], "1")
        self.assertEqual(agent["url of site \"gather\""], SITE_URL)
        self.assertEqual(agent["type of site \"gather\""], "Master Action Site")
        self.assertEqual(agent["site tag of site \"gather\""], "gather")
        self.assertEqual(agent["exists client folder of site \"gather\""], "True")
        self.assertEqual(agent["exists site \"no such site\""], "False")
        self.assertEqual(agent["enabled of restricted site"], "True")
        self.assertEqual(agent["number of allowed sites of restricted site"], "1")
        self.assertEqual(agent["allowed of site \"gather\""], "True")
        self.assertEqual(agent["value of setting \"_ORVClient_Cryptography_FipsMode\" of client"],
                         "none")
        self.assertEqual(agent["exists setting \"__relayserver1\" of client"], "True")
        tool = vantel_answers(VANTEL, self.world, os.path.join(self.folder, "vantel"),
                              QUESTIONS)
        self.assertNotIn(SECRET, tool[""])
        for question in SHARED:
            self.assertEqual(tool[question], "A: " + agent[question], question)
        for question in REFUSED:
            self.assertEqual(tool[question], "E: " + REFUSAL, question)
            self.assertNotEqual(agent[question], SECRET, question)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)

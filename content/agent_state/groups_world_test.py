#!/usr/bin/env python3
"""Administrators, groups, the evaluation cycle and the report cryptography as the running
agent and vantel see them over one system root: ORVClient registers with the test relay,
gathers the example action site and reports an analysis whose properties ask about the
administrators and groups of its settings file; then vantel, over the same root and the
data folder the agent made, answers the same questions alike. The agent-only statistics
are refused by vantel. Administrators and groups written after the agent registered are
answered by vantel from the folder the agent left.

    groups_world_test.py ORVClient VANTEL DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]
"""

import os
import sys
import unittest

PROGRAM, VANTEL, DEPLOYMENT_BASE, SOURCE = sys.argv[1:5]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from orvclient_world import SETTINGS_SECTION  # noqa: E402
from state_world import AnalysisWorldTest  # noqa: E402
from state_world import (first_full_report, report_answers,  # noqa: E402
                         vantel_answers)

ADMINISTRATORS_SECTION = SETTINGS_SECTION.replace("\\Client\\", "\\Administrators\\")
ADMINISTRATORS = {"Alice": "Allow", "Bob": "deny", "Carol": "allow"}
GROUPS = {"__Group_0_Lab": "True", "__Group_0_Old": "False", "__Group_1_Web": "True"}
# Asked by both programs; the answers must agree.
SHARED = [
    "number of administrators of client",
    "exists administrator \"alice\" of client",
    "enabled of administrative rights of client",
    "number of manual groups of client",
    "exists server based group \"Web\" of client",
]
AGENT_ONLY = [
    "total duration of evaluationcycle of client > 0 * second",
    "number of track pragles of evaluationcycle of client",
]
# Asked of vantel once the entries are written again after the agent registered.
LATER = {
    "number of administrators of client": "2",
    "exists administrator \"alice\" of client": "True",
    "exists administrator \"Bob\" of client": "False",
    "number of manual groups of client": "2",
    "member of manual group \"Lab\" of client": "True",
    "member of manual group \"__Group_0_Old\" of client": "False",
    "member of server based group \"Web\" of client": "True",
    "exists server based group \"Lab\" of client": "False",
    "name of setting of manual group \"Lab\" of client": "__Group_0_Lab",
}
QUESTIONS = SHARED + AGENT_ONLY


class GroupsInBothPrograms(AnalysisWorldTest):
    NAME = "groups"
    PRAGLE_ID = 202
    SUBJECT = "The groups"
    QUESTIONS = QUESTIONS
    ARGS = (PROGRAM, DEPLOYMENT_BASE, SOURCE)

    def agent_answers(self):
        def prepare(world):
            write_entries(world, ADMINISTRATORS_SECTION, ADMINISTRATORS)
            write_entries(world, SETTINGS_SECTION, GROUPS)
        return report_answers(first_full_report(self.world, prepare), QUESTIONS)

    def test_the_agent_reports_and_vantel_answers_alike(self):
        # The first start resets what the server told the client (its administrators and
        # groups) before it registers: the entries written before are gone for both.
        agent = self.agent_answers()
        expected = {
            "number of administrators of client": "0",
            "exists administrator \"alice\" of client": "False",
            "enabled of administrative rights of client": "True",
            "number of manual groups of client": "0",
            "exists server based group \"Web\" of client": "False",
            # The main loop has booked its phases by the first report.
            "total duration of evaluationcycle of client > 0 * second": "True",
        }
        for question, answer in expected.items():
            self.assertEqual(agent[question], answer, question)
        # The usage profile keeps the slowest items evaluated so far, ten by default.
        tracked = int(agent["number of track pragles of evaluationcycle of client"])
        self.assertTrue(1 <= tracked <= 10, tracked)
        work = os.path.join(self.folder, "vantel")
        tool = vantel_answers(VANTEL, self.world, work, QUESTIONS + ["exists client cryptography"])
        for question in SHARED:
            self.assertEqual(tool[question], "A: " + agent[question], question)
        for question in AGENT_ONLY:
            self.assertEqual(tool[question], "E: No inspector context.", question)
        self.assertEqual(tool["exists client cryptography"], "A: False")

        # Told after registration, they stand in the folder the agent left.
        write_entries(self.world, ADMINISTRATORS_SECTION, ADMINISTRATORS)
        write_entries(self.world, SETTINGS_SECTION, GROUPS)
        tool = vantel_answers(VANTEL, self.world, work, LATER)
        for question, answer in LATER.items():
            self.assertEqual(tool[question], "A: " + answer, question)


def write_entries(world, section, entries):
    with open(os.path.join(world.storage, "orvclient.config"), "a") as f:
        for name, value in entries.items():
            f.write("\n[%s%s]\nvalue                          = %s\n" % (section, name, value))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)

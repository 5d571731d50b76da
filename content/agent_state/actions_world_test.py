#!/usr/bin/env python3
"""The current analysis, actions and the current action's download folder as the running
agent and vantel see them over one system root: ORVClient registers with the test relay,
gathers the example action site and reports an analysis whose properties ask about them;
then vantel, over the same root and the data folder the agent made, has no action or
analysis to read.

    actions_world_test.py ORVClient VANTEL DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]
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

# The agent answers these from the analysis it is reporting.
AGENT_ONLY = [
    "exists analysis",
]
# Neither program has a value here, whatever areas it has: the name is refused first.
NO_VALUE = [
    "exists download path \"\"",
    "exists download path \"../x\"",
]
# Only the agent has an action area; vantel refuses.
ACTION_AREA = [
    "exists action",
    "exists active action",
    "exists action 1",
    "exists parameter \"x\"",
    "exists download folder",
    "exists download file \"x\"",
]
QUESTIONS = AGENT_ONLY + NO_VALUE + ACTION_AREA
NO_CONTEXT = "E: No inspector context."


class ActionsInBothPrograms(AnalysisWorldTest):
    NAME = "actions"
    PRAGLE_ID = 203
    SUBJECT = "The actions"
    QUESTIONS = QUESTIONS
    ARGS = (PROGRAM, DEPLOYMENT_BASE, SOURCE)

    def test_the_agent_reports_its_analysis_and_vantel_refuses(self):
        _, report = first_report(self.world)
        agent = report_answers(report, QUESTIONS)
        self.assertEqual(agent["exists analysis"], "True")
        for question in NO_VALUE:
            self.assertEqual(agent[question], "False", question)
        tool = vantel_answers(VANTEL, self.world, os.path.join(self.folder, "vantel"),
                              QUESTIONS)
        for question in AGENT_ONLY + ACTION_AREA:
            self.assertEqual(tool[question], NO_CONTEXT, question)
        for question in NO_VALUE:
            self.assertEqual(tool[question], "A: False", question)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)

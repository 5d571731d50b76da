#!/usr/bin/env python3
"""Content items, site groups, pending restarts and the evaluator's kind as the running agent
and vantel's query co-process see them over one system root: ORVClient registers with the
test relay, gathers the example action site and reports an analysis whose properties ask
about them; then `vantel -qc`, over the same root and the site database the agent saved,
answers the questions it can alike and refuses the agent-only ones.

    content_world_test.py ORVClient VANTEL DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]
"""

import os
import sys
import unittest

PROGRAM, VANTEL, DEPLOYMENT_BASE, SOURCE = sys.argv[1:5]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
sys.path.insert(0, os.path.join(SOURCE, "testing/programs"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from coprocess_harness import Channel, record  # noqa: E402
from state_world import AnalysisWorldTest  # noqa: E402
from state_world import first_full_report, report_answers  # noqa: E402

ANALYSIS = 201
ITEM = "pragle whose (id of it = %d) of site \"gather\"" % ANALYSIS
# Asked by both programs; the answers must agree.
SHARED = [
    "exists " + ITEM,
    "relevance of " + ITEM,
    "number of relevant pragles of sites",
    "url of site of " + ITEM,
    "in agent context",
    "in proxy agent context",
    "in hexport context",
]
# The agent's own, with the co-process's refusal.
AGENT_ONLY = {
    "id of current analysis": "InspectorPragleContextError",
    "value of header \"subject\" of current analysis": "InspectorPragleContextError",
    "value of header \"SUBJECT\" of " + ITEM: "InspectorPragleContextError",
    "exists group 1 of site \"gather\"": "InspectorSiteContextError",
    "pending restart": "No inspector context.",
    "pending restart \"kernel\"": "No inspector context.",
    "exists upload progress of client": "No inspector context.",
}
# The agent side-lines a file whose items are all not relevant, and its items leave the
# index, while the co-process lists every saved notation: only the agent's count is checked.
QUESTIONS = SHARED + list(AGENT_ONLY) + ["number of pragles of site \"gather\""]


def coprocess_answers(root, questions):
    channel = Channel(VANTEL, root)
    answers = {}
    try:
        channel.start()
        for question in questions:
            channel.send_request(record(question), 1)
            answers[question] = channel.fetch_response()[0].decode("utf-8").strip()
    finally:
        channel.end()
    return answers


class ContentItemsInBothPrograms(AnalysisWorldTest):
    NAME = "content"
    PRAGLE_ID = ANALYSIS
    SUBJECT = "The content items"
    QUESTIONS = QUESTIONS
    ARGS = (PROGRAM, DEPLOYMENT_BASE, SOURCE)

    def test_the_agent_reports_and_the_coprocess_answers_alike(self):
        agent = report_answers(first_full_report(self.world), QUESTIONS)
        self.assertEqual(agent["exists " + ITEM], "True")
        self.assertEqual(agent["relevance of " + ITEM], "True")
        self.assertEqual(agent["id of current analysis"], str(ANALYSIS))
        self.assertEqual(agent["value of header \"subject\" of current analysis"],
                         "The content items")
        self.assertEqual(agent["value of header \"SUBJECT\" of " + ITEM], "The content items")
        self.assertEqual(agent["in agent context"], "True")
        self.assertEqual(agent["in proxy agent context"], "False")
        self.assertEqual(agent["exists group 1 of site \"gather\""], "False")
        self.assertEqual(agent["pending restart"], "False")
        self.assertEqual(agent["exists upload progress of client"], "True")
        self.assertGreaterEqual(int(agent["number of pragles of site \"gather\""]), 1)
        tool = coprocess_answers(self.world.root, QUESTIONS)
        for question in SHARED:
            self.assertEqual(tool[question], "A: " + agent[question], question)
        for question, refusal in AGENT_ONLY.items():
            self.assertTrue(tool[question].startswith("E: "), (question, tool[question]))
            self.assertIn(refusal, tool[question], question)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)

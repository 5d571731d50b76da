#!/usr/bin/env python3
"""The client as the running agent and vantel see it over one system root: ORVClient
registers with the test relay, gathers the example action site and reports an analysis
whose properties ask about the client; then vantel, over the same root and the data folder
the agent made, answers the same questions. Their answers agree where the Parts say the
query tools share the agent's view, and vantel refuses what only the agent knows.

    client_world_test.py ORVClient VANTEL DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PROGRAM, VANTEL, DEPLOYMENT_BASE, SOURCE = sys.argv[1:5]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
import orvclient_world  # noqa: E402
from orvclient_world import SITE_URL, World  # noqa: E402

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
FIRST_RESULT = 2001


def analysis():
    """An analysis (id 200) that is its own template: property N is reported as 2000 + N."""
    references = "".join(
        "--analysis\r\ncontent-type: application/x-velkor-devuvazi-property-reference\r\n"
        "pragle-context: 200\r\nx-property-id: %d\r\nx-result-id: %d\r\n"
        "site-context: %s\r\n\r\n\r\n" % (n, 2000 + n, SITE_URL)
        for n in range(1, len(QUESTIONS) + 1))
    properties = "".join(
        "--properties\r\ncontent-type: application/x-velkor-devuvazi-property\r\n"
        "x-property-id: %d\r\n\r\n%s\r\n" % (n, q) for n, q in enumerate(QUESTIONS, 1))
    return ("content-type: multipart/related; "
            "type=\"application/x-velkor-devuvazi-analysis\"; boundary=\"analysis\"\r\n"
            "x-pragle-id: 200\r\nsubject: The client\r\nx-relevant-when: true\r\n\r\n" +
            references +
            "--analysis\r\ncontent-type: application/x-velkor-analysis-template\r\n\r\n"
            "content-type: multipart/related; boundary=\"properties\"\r\n\r\n" + properties +
            "--properties--\r\n--analysis--\r\n")


class ClientInBothPrograms(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="orvclient-client-")
        orvclient_world.CONTENT["client.zqf"] = analysis()
        cls.world = World(PROGRAM, DEPLOYMENT_BASE, SOURCE, cls.folder)
        cls.world.make()

    @classmethod
    def tearDownClass(cls):
        cls.world.stop_relay()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def agent_answers(self):
        self.world.start_relay({"wol_adapterinfo": ADAPTER})
        self.world.make_root()
        agent = self.world.start_agent()
        try:
            self.world.wait_log("Encrypted Full Report posted successfully", agent=agent)
        finally:
            self.assertEqual(self.world.stop_agent(agent), 0)
            self.world.stop_relay()
        lines = self.world.reports()[0].splitlines()
        answers = {}
        for n in range(len(QUESTIONS)):
            prefix = "%d: " % (FIRST_RESULT + n)
            found = [line[len(prefix):] for line in lines if line.startswith(prefix)]
            answers[QUESTIONS[n]] = found[0] if found else None
        return answers

    def vantel_answers(self, questions):
        work = os.path.join(self.folder, "vantel")
        os.makedirs(work, exist_ok=True)
        with open(os.path.join(work, "questions"), "w") as f:
            f.write("".join("Q: %s\n" % q for q in questions))
        env = dict(self.world.environment())
        env.pop("ORVClientActionMastheadPath", None)
        run = subprocess.run([VANTEL, "questions"], cwd=work, env=env, capture_output=True,
                             text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        answers = {}
        question = None
        for line in run.stdout.splitlines():
            if line.startswith("Q: "):
                question = line[3:]
            elif line.startswith(("A: ", "E: ")) and question is not None:
                answers[question] = line
                question = None
        return answers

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
        tool = self.vantel_answers(QUESTIONS + ["name of client"])
        for question in SHARED:
            self.assertEqual(tool[question], "A: " + agent[question], question)
        for question in AGENT_ONLY:
            self.assertEqual(tool[question], "E: No inspector context.", question)
        self.assertEqual(tool["name of client"], "A: vantel")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)

#!/usr/bin/env python3
"""WorldCase shows a failing test's world: a world test whose agent ended by a signal the test
never sent (the test build's check aborting it) writes, for each failing subtest, how the agent
ended, the client log's end and the agent's standard output and error to the test's standard
error, before the next subtest's fresh root removes them. The agent is a stand-in program that
logs as the agent does, writes a check's finding and aborts; World starts it as it starts the
agent. Python standard library."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))

# The stand-in agent: a line of its own in the client log (its indentation as the log's body
# lines have it), a check's finding on its standard error, then an abort.
AGENT = r"""#!/bin/sh
logs="$ORVClientSystemRoot/var/opt/ORVClient/__ORVData/__Global/Logs"
mkdir -p "$logs"
printf 'At 00:00:00 +0000 -\n   Entering Service Loop. (root %s)\n' \
    "$(cat "$ORVClientSystemRoot/number")" >> "$logs/20270105.log"
echo "report step skipped while a report had changes to send (copy):" >&2
echo "580: :pending=1" >&2
kill -ABRT $$
"""

# A world test of two subtests, each from a fresh root, whose agent the test expects to kill.
CHILD = r"""
import os
import shutil
import sys
import unittest
sys.path.insert(0, sys.argv[1])
from orvclient_world import World
from world_case import WorldCase

class Unmade(World):
    def make(self):
        os.makedirs(self.folder, exist_ok=True)

class KilledByTheTest(WorldCase):
    folder_prefix = "orvclient-world-case-"

    @classmethod
    def make_world(cls, folder):
        return Unmade(sys.argv[2], folder, os.path.dirname(sys.argv[1]), folder)

    def setUp(self):
        WorldCase.setUp(self)
        shutil.rmtree(self.world.root, ignore_errors=True)
        os.makedirs(self.world.root)

    def test_killed_at_its_point(self):
        for number in range(2):
            with self.subTest(number):
                if number > 0:
                    self.tearDown()
                    self.setUp()
                with open(os.path.join(self.world.root, "number"), "w") as f:
                    f.write(str(number))
                self.agent = self.world.start_agent()
                self.agent.wait(60)
                self.assertEqual(self.agent.returncode, -9)

unittest.main(argv=[sys.argv[0]])
"""


class ShownOnFailure(unittest.TestCase):
    def test_each_failing_subtest_shows_its_agents_end_log_and_output(self):
        with tempfile.TemporaryDirectory(prefix="orvclient-world-case-test-") as folder:
            agent = os.path.join(folder, "agent")
            with open(agent, "w") as f:
                f.write(AGENT)
            os.chmod(agent, 0o755)
            env = dict(os.environ, TMPDIR=folder)
            done = subprocess.run([sys.executable, "-c", CHILD, HERE, agent], env=env,
                                  capture_output=True, text=True, timeout=120)
        self.assertNotEqual(done.returncode, 0, done.stderr)
        shown = done.stderr.split("\n---- ")[1:]
        self.assertEqual(len(shown), 2, done.stderr)
        for number, text in enumerate(shown):
            self.assertIn("the agent ended by signal 6 (SIGABRT)", text)
            self.assertIn("Entering Service Loop. (root %d)" % number, text)
            self.assertIn("report step skipped while a report had changes to send", text)
            self.assertIn("580: :pending=1", text)


if __name__ == "__main__":
    unittest.main(verbosity=2)

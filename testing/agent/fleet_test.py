#!/usr/bin/env python3
"""The small form of the fleet (fleet.py): five ORVClient processes, each in a network
namespace of its own on one bridge with the test relay, register, gather the site, report,
then gather a new version published during the run and report again; the relay's records
show five computer ids, each with its reports. Checks only, no figures.

    fleet_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

Needs root for the namespaces; skipped without it, failed under CI=true.
"""

import os
import shutil
import sys
import tempfile
import unittest

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
import fleet  # noqa: E402

AGENTS = 5


class SmallFleet(unittest.TestCase):
    def setUp(self):
        # Cleanups run even when the set-up fails half-way: the namespaces made so far and
        # the folder go with any failure, not only with a refusal.
        self.folder = tempfile.mkdtemp(prefix="orvclient-fleet-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.fleet = fleet.Fleet(PROGRAM, DEPLOYMENT_BASE, SOURCE, self.folder, AGENTS,
                                 subnet="10.78.1")
        self.addCleanup(self.fleet.remove)
        try:
            self.fleet.setup()
        except fleet.Unavailable as e:
            if os.environ.get("CI") == "true":
                self.fail("network namespaces are needed in CI (run as root): %s" % e)
            self.skipTest(str(e))

    def test_every_agent_registers_with_its_own_id_gathers_and_reports(self):
        fleet.run(self.fleet, 0, 200, checks_only=True, say=lambda *a: None)
        # Each agent keeps the id the relay knows it by.
        ids = self.fleet.check_relay_view(2)
        self.assertEqual(len(ids), AGENTS)
        self.fleet.stop_agents()
        self.assertEqual([a.returncode for a in self.fleet.agents], [0] * AGENTS)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)

#!/usr/bin/env python3
"""Registration answers that ORVClient, as a real process, takes from the test relay: a
relay whose server or relay version is no version, or whose date does not read, still
registers the agent, which goes on to gather its site; only a malformed computer id fails
the attempt.

    registration_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]
"""

import os
import sys
import unittest

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
from orvclient_world import World  # noqa: E402
from world_case import WorldCase  # noqa: E402

BAD = "RegisterOnce: Bad response format"
GATHERED = "Successful Synchronization with site 'Example Action Site'"


class RegistrationAnswers(WorldCase):
    folder_prefix = "orvclient-registration-"
    wait_timeout = 120

    @classmethod
    def make_world(cls, folder):
        return World(PROGRAM, DEPLOYMENT_BASE, SOURCE, folder)

    def start(self, plan):
        self.world.start_relay(plan)
        self.world.make_root()
        self.agent = self.world.start_agent()

    def stop(self):
        self.assertEqual(self.world.stop_agent(self.agent), 0)

    def lines(self, text):
        return [e for e in self.world.log_entries() if text in e]

    def test_versions_that_are_no_version_and_a_bad_date_still_register(self):
        # Only the registration answers carry the bad date: a gather answer needs a good one.
        bad_date = [["Date", "Someday, 99 Nob 19x4 25:61:61 GMT"]]
        self.start({"server_version": "x.y", "relay_version": "10.0.7.52.1 (note)",
                    "headers": {"RegisterMe": bad_date, "RegisterMe60": bad_date}})
        self.wait_for(lambda: self.lines("Registration Server version "), "the registration")
        self.wait_for(lambda: self.lines(GATHERED), "the gather after the registration")
        self.stop()
        self.assertEqual(self.lines("Registration Server version "),
                         ["Registration Server version x.y , Relay version 10.0.7.52.1"])
        self.assertEqual(self.lines(BAD), [])

    def test_a_malformed_computer_id_still_fails_the_attempt(self):
        self.start({"listen_port": 0})
        self.wait_for(lambda: self.lines(BAD), "the refused answer")
        self.stop()
        self.assertEqual(self.lines("Registration Server version "), [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)

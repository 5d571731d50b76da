#!/usr/bin/env python3
"""What relay selection asks of the running ORVClient, as the relay meets it: a registration
closes the streak of failed report posts, so a report forced after it goes out at once
instead of waiting out the retry interval of the failure; a registration the relay refused
is tried again after its delay even when the agent's clock is set back an hour meanwhile.

    relay_selection_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]
"""

import os
import sys
import time
import unittest

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
sys.path.insert(0, os.path.join(SOURCE, "testing/relay"))
from orvclient_world import World  # noqa: E402
import relay_notify  # noqa: E402
from world_case import WorldCase, free_udp_port, notify_from_relay  # noqa: E402

REPORT_PATH = "PostResults.exe"
FIRST_FAILURE = "ReportManager - Post Report First Failure."
WAITING = "Not sending report; waiting for retry interval to timeout."
# The first retry after a failure comes no sooner than the minimum report interval: far
# beyond the test's patience for the forced report.
RETRY_SECONDS = 600


class RelayCase(WorldCase):
    """A world whose agent writes its diagnostic log to the file of _ORVClient_EMsg_File."""
    wait_timeout = 180

    @classmethod
    def make_world(cls, folder):
        return World(PROGRAM, DEPLOYMENT_BASE, SOURCE, folder)

    def diagnostics(self):
        try:
            with open(self.world.settings["_ORVClient_EMsg_File"], encoding="utf-8",
                      errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""


class ReportStreakAfterRegistration(RelayCase):
    folder_prefix = "orvclient-relay-selection-"
    world_settings = {"_ORVClient_Report_MinimumInterval": str(RETRY_SECONDS),
                      # The verbose lines of the report gates reach the diagnostic log.
                      "_ORVClient_EMsg_Detail": "1000"}

    def posts(self, accepted):
        return [r for r in self.world.requests()
                if r["method"] == "POST" and r["path"].endswith(REPORT_PATH) and
                (r["fault"] is None) == accepted]

    def registrations(self):
        return [r for r in self.world.requests()
                if any(k == "RequestType" and v.startswith("RegisterMe") for k, v in r["query"])]

    def notify_until(self, command, done, what, every=10.0):
        """Sends the relay's notification COMMAND until done() holds: a datagram that
        arrives while the listener reopens its socket after a registration is lost."""
        sent = {"at": 0.0, "id": 700 + command * 10}

        def check():
            if done():
                return True
            if time.monotonic() - sent["at"] > every:
                sent["at"] = time.monotonic()
                sent["id"] += 1
                notify_from_relay(self.world, self.port,
                                  [relay_notify.short(sent["id"], command)])
            return False
        self.wait_for(check, what)

    def test_a_report_forced_after_a_registration_does_not_wait_for_the_failed_ones_retry(self):
        w = self.world
        w.settings["_ORVClient_EMsg_File"] = os.path.join(w.folder, "emsg.log")
        self.port = free_udp_port()
        w.start_relay({"listen_port": self.port,
                       "faults": [{"match": "report", "kind": "status", "status": 500,
                                   "times": 1}]})
        w.make_root()
        self.agent = w.start_agent()
        w.wait_log("SetupListener success: port %d" % self.port, agent=self.agent)
        self.wait_for(lambda: self.posts(accepted=False), "the refused report post")
        self.wait_for(lambda: FIRST_FAILURE in self.diagnostics(), "the failure streak")

        before = len(self.registrations())
        self.notify_until(relay_notify.REGISTER, lambda: len(self.registrations()) > before,
                          "the registration the relay asked for")
        self.notify_until(relay_notify.FORCE_REFRESH,
                          lambda: w.count("ForceRefresh command received") > 0,
                          "the forced refresh")
        self.wait_for(lambda: self.posts(accepted=True), "the report after the registration")
        self.assertEqual(w.stop_agent(self.agent), 0)
        self.agent = None
        self.assertEqual(self.diagnostics().count(WAITING), 0)
        self.assertEqual(len(self.posts(accepted=False)), 1)


REGISTRATION_TYPES = ("RegisterMe60", "RegisterMe", "InvalidateAndReRegisterMe")
# The delay between two registration attempts at one relay: both bounds alike, so every
# retry is due this long after the failure before it.
ATTEMPT_DELAY = 20
# The registration driver rests this long between its passes, whatever the delay.
PASS_PAUSE = 120
# The retry comes at the first pass after the rest; the clock's hour would hold it past this.
RETRY_BOUND = PASS_PAUSE + ATTEMPT_DELAY * 3


class RegistrationRetryAfterAClockSetBack(RelayCase):
    """The relay refuses every registration; after the first refusal the agent's clock is set
    back an hour (through the file "clock-offset" of its system root) and the relay takes
    registrations again: the next attempt comes at the driver's next pass, not an hour
    later."""
    folder_prefix = "orvclient-registration-clock-"
    world_settings = {"_ORVClient_Register_AttemptMinDelaySeconds": str(ATTEMPT_DELAY),
                      "_ORVClient_Register_AttemptMaxDelaySeconds": str(ATTEMPT_DELAY),
                      "_ORVClient_Register_AttemptCount": "10",
                      "_ORVClient_EMsg_Detail": "1000"}

    def wait_for(self, predicate, what, timeout=None):
        try:
            super().wait_for(predicate, what, timeout)
        except AssertionError as e:
            raise AssertionError("%s\nthe diagnostic log ends:\n%s" %
                                 (e, "\n".join(self.diagnostics().splitlines()[-60:])))

    def registrations(self, refused):
        return [r for r in self.world.requests()
                if any(k == "RequestType" and v in REGISTRATION_TYPES for k, v in r["query"]) and
                (r["fault"] is not None) == refused]

    def test_a_refused_registration_is_tried_at_the_next_pass_after_the_clock_went_back(self):
        w = self.world
        w.settings["_ORVClient_EMsg_File"] = os.path.join(w.folder, "emsg.log")
        w.start_relay({"faults": [{"match": kind, "kind": "status", "status": 500, "times": 0}
                                  for kind in REGISTRATION_TYPES]})
        w.make_root()
        self.agent = w.start_agent()
        self.wait_for(lambda: self.registrations(refused=True), "the refused registration")
        path = os.path.join(w.root, "clock-offset")
        with open(path + ".partial", "w") as f:
            f.write("-3600\n")
        os.rename(path + ".partial", path)
        set_back = time.monotonic()
        w.update_plan({"faults": []})
        self.wait_for(lambda: self.registrations(refused=False), "the registration after the "
                      "clock went back", timeout=RETRY_BOUND)
        waited = time.monotonic() - set_back
        refused = len(self.registrations(refused=True))
        self.assertEqual(w.stop_agent(self.agent), 0)
        self.agent = None
        self.assertLess(waited, RETRY_BOUND)
        # Retried at its pace: no burst of attempts while the clock was behind.
        self.assertLessEqual(refused, 3)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)

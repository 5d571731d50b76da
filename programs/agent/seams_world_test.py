#!/usr/bin/env python3
"""Every seam of the list (foundation/base/seams/seams.h) that a program must install is installed once
its start-up is done, as the real programs report it: the agent ORVClient against the test
relay, the console tool vantel, its co-process vantel -qc and the window tool xvantel
(whose report is written before its window opens) over the same root. The agent's
report also names every hook of its tables of required hooks: NeighbourServices
(agent/service/neighbour_services.h), ClientContextHooks (actions/engine/
client_evaluation_context.h) and PowerSaveServices (agent/service/power_save.h), and every
member of the control manager's ControlManagerHooks and ControlCommandHooks.

    seams_world_test.py ORVClient VANTEL DEPLOYMENT-BASE SOURCE-ROOT XVANTEL
                        [unittest arguments]
"""

import os
import re
import subprocess
import sys
import unittest

PROGRAM, VANTEL, DEPLOYMENT_BASE, SOURCE, XVANTEL = sys.argv[1:6]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
from orvclient_world import ExampleWorld  # noqa: E402
from world_case import WorldCase  # noqa: E402

REPORT_VARIABLE = "ORV_SEAM_REPORT_FOR_TEST"
# Seams the agent may leave uninstalled: none.
AGENT_PENDING = set()
# The headers that declare the agent's required hooks, and how many each declares at least.
HOOK_TABLES = {
    "agent/service/neighbour_services.h": 90,
    "actions/engine/client_evaluation_context.h": 28,
    "agent/service/power_save.h": 2,
}
# The structs of hook members that the control manager asks of the agent, by header: every
# member is in the agent's report as "Struct.member".
HOOK_STRUCTS = {
    "runtime/control/control_manager.h": "ControlManagerHooks",
    "runtime/control/control_commands.h": "ControlCommandHooks",
}
# The agent's transcoder and its services are the agent's alone: the query tools never
# configure it and tell of their conversion failures in their answers.
TRANSCODING = "ClientTranscodeServices"
# Every program judges a computer's certificate by the agent's check and opens protected
# settings by the agent's protection.
REVOCATION = "ComputerRevocationCheck"
SECRETS = "SecretTextProtection"


def declared_hooks(header):
    """The names the hooks of one table are declared with ("actions.doWork")."""
    with open(os.path.join(SOURCE, header)) as f:
        text = f.read()
    return set(re.findall(r'Hook<[^;]*?>\s+\w+\{\s*"([\w.]+)"\s*\};', text, re.S))


def struct_members(header, struct):
    """The std::function members of one struct, as "Struct.member"."""
    with open(os.path.join(SOURCE, header)) as f:
        text = f.read()
    body = re.search(r"struct %s \{(.*?)\n\};" % struct, text, re.S).group(1)
    return {"%s.%s" % (struct, name)
            for name in re.findall(r"std::function<.*?>\s+(\w+);", body, re.S)}


def read_report(path):
    """{seam name: "installed" or "missing"} of one program's report."""
    seams = {}
    with open(path) as f:
        for line in f:
            name, _, state = line.rstrip("\n").rpartition(" ")
            seams[name] = state
    return seams


class Seams(WorldCase):
    folder_prefix = "orvclient-seams-"

    @classmethod
    def make_world(cls, folder):
        return ExampleWorld(PROGRAM, DEPLOYMENT_BASE, SOURCE, folder, VANTEL)

    def setUp(self):
        WorldCase.setUp(self)
        self.reports = os.path.join(self.world.folder, "seam-reports")
        os.makedirs(self.reports, exist_ok=True)
        for name in os.listdir(self.reports):
            os.remove(os.path.join(self.reports, name))
        self.world.start_relay()
        self.world.make_root()

    def environment(self):
        env = ExampleWorld.environment(self.world)
        env[REPORT_VARIABLE] = self.reports
        return env

    def assert_all_installed(self, program, pending=frozenset()):
        seams = read_report(os.path.join(self.reports, program))
        self.assertTrue(seams, "%s reported no seam" % program)
        missing = sorted(n for n, state in seams.items()
                         if state != "installed" and n not in pending)
        self.assertEqual(missing, [], "%s did not install these seams" % program)
        # A pending hook the agent now installs leaves the pending set.
        for name in pending:
            if name in seams:
                self.assertNotEqual(seams[name], "installed",
                                    "%s installs %s now: take it out of the pending set" %
                                    (program, name))

    def test_the_agent_installs_its_seams(self):
        self.world.environment = self.environment
        try:
            self.agent = self.world.start_agent()
        finally:
            del self.world.environment
        report = os.path.join(self.reports, "ORVClient")
        self.wait_for(lambda: os.path.exists(report), "the agent's seam report")
        self.world.wait_log("Entering Service Loop.", agent=self.agent)
        self.assert_all_installed("ORVClient", AGENT_PENDING)
        seams = read_report(os.path.join(self.reports, "ORVClient"))
        self.assertIn(TRANSCODING, seams)
        self.assertIn(REVOCATION, seams)
        self.assertIn(SECRETS, seams)
        for header, least in HOOK_TABLES.items():
            hooks = declared_hooks(header)
            self.assertGreaterEqual(len(hooks), least, header)
            self.assertEqual(sorted(hooks - set(seams)), [],
                             "hooks of %s the agent's report does not name" % header)
        for header, struct in HOOK_STRUCTS.items():
            members = struct_members(header, struct)
            self.assertTrue(members, struct)
            self.assertEqual(sorted(members - set(seams)), [],
                             "members of %s the agent's report does not name" % struct)
        self.assertEqual(self.world.stop_agent(self.agent), 0)

    def test_the_query_tool_installs_its_seams(self):
        work = os.path.join(self.world.folder, "vantel-work")
        os.makedirs(work, exist_ok=True)
        with open(os.path.join(work, "questions"), "w") as f:
            f.write("Q: name of operating system\n")
        run = subprocess.run([VANTEL, "questions"], cwd=work, env=self.environment(),
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assert_all_installed("vantel")
        report = read_report(os.path.join(self.reports, "vantel"))
        self.assertNotIn(TRANSCODING, report)
        self.assertIn(REVOCATION, report)
        self.assertIn(SECRETS, report)

    def test_the_query_coprocess_installs_its_seams(self):
        # Without a request on its input the co-process ends once it has started.
        run = subprocess.run([VANTEL, "-qc"], env=self.environment(), stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=120)
        self.assertTrue(os.path.exists(os.path.join(self.reports, "vantel-qc")),
                        "vantel -qc wrote no report (%s): %s" % (run.returncode, run.stderr))
        self.assert_all_installed("vantel-qc")
        report = read_report(os.path.join(self.reports, "vantel-qc"))
        self.assertNotIn(TRANSCODING, report)
        self.assertIn(REVOCATION, report)
        self.assertIn(SECRETS, report)

    def test_the_window_tool_installs_its_seams(self):
        # Without a display the window cannot open; the start-up before it has run by then.
        env = self.environment()
        env.pop("DISPLAY", None)
        env["ORVClientActionMastheadPath"] = self.world.masthead_path()
        run = subprocess.run([XVANTEL], env=env, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=120)
        self.assertTrue(os.path.exists(os.path.join(self.reports, "xvantel")),
                        "xvantel wrote no report (%s): %s" % (run.returncode, run.stderr))
        self.assert_all_installed("xvantel")
        report = read_report(os.path.join(self.reports, "xvantel"))
        self.assertNotIn(TRANSCODING, report)
        self.assertIn(REVOCATION, report)
        self.assertIn(SECRETS, report)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[6:])

#!/usr/bin/env python3
"""ORVClient as a real process over a system root of its own, against the test relay on
loopback: the start-up order, registration, the gather of the example action site, the
relevance of its items and the report the relay decodes; stops by SIGTERM in each phase
and by SIGKILL at random moments, each followed by a start that goes on from the data
folder; the early stops of start-up.

    orvclient_process_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]

ORV_KILL_RUNS sets the number of SIGKILL runs (default 10; the long label runs 50).
"""

import os
import random
import shutil
import signal
import socket
import sys
import tempfile
import time
import unittest

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
from orvclient_world import SITE_URL, World  # noqa: E402

SHUTDOWN = "Client shutdown (Service manager stop request)"


class AgentProcessCase(unittest.TestCase):
    """A world of its own per class, so that the classes run side by side."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="orvclient-process-")
        cls.world = World(PROGRAM, DEPLOYMENT_BASE, SOURCE, cls.folder)
        cls.world.make()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.world.settings = {}
        self.world.port = None
        self.agents = []

    def tearDown(self):
        for agent in self.agents:
            if agent.poll() is None:
                agent.kill()
                agent.wait(30)
        self.world.stop_relay()

    def start(self, *words):
        agent = self.world.start_agent(*words)
        self.agents.append(agent)
        return agent

    def assertInOrder(self, entries, texts):
        at = 0
        for text in texts:
            while at < len(entries) and text not in entries[at]:
                at += 1
            self.assertLess(at, len(entries), "%r missing or out of order in:\n%s" %
                            (text, "\n".join(entries)))


class AgentProcess(AgentProcessCase):
    def test_registers_gathers_evaluates_reports_and_stops_on_sigterm(self):
        self.world.start_relay()
        self.world.make_root()
        agent = self.start()
        self.world.wait_log("Encrypted Full Report posted successfully", agent=agent)
        self.assertEqual(self.world.stop_agent(agent), 0)
        entries = self.world.log_entries()
        self.assertInOrder(entries, [
            "Starting client version 10.0.14.63",
            "Registered with url 'https://127.0.0.1:%d/" % self.world.port,
            "Entering Service Loop.",
            "Successful Synchronization with site 'Example Action Site' (version 1)",
            "Encrypted Full Report posted successfully",
        ])
        self.assertEqual(entries[-1], SHUTDOWN)
        report = self.world.reports()[0]
        self.assertIn("ComputerID: 1001", report)
        lines = report.splitlines()
        self.assertIn("+101", lines)
        self.assertNotIn("+102", lines)
        # The analysis's two properties, evaluated here, under their result ids.
        self.assertIn("SiteSubType: RetrievedProperties", lines)
        self.assertIn("1031i: string", lines)
        self.assertTrue(any(line.startswith("1031: ") and len(line) > 6 for line in lines))
        self.assertIn("1032i: integer", lines)
        self.assertIn("1032: 9", lines)

    def test_a_second_agent_stops_at_once_and_the_first_runs_on(self):
        self.world.start_relay()
        self.world.make_root()
        first = self.start()
        self.world.wait_log("Entering Service Loop.", agent=first)
        second = self.start()
        self.assertEqual(second.wait(60), 1)
        self.assertIsNone(first.poll())
        self.assertEqual(self.world.stop_agent(first), 0)

    def test_a_missing_masthead_names_its_path(self):
        self.world.make_root(masthead=False)
        agent = self.start()
        self.assertEqual(agent.wait(60), 1)
        self.assertEqual(self.world.log_entries()[-1],
                         "Client shutdown (Missing action site masthead '%s')" %
                         self.world.masthead_path())


class ComplianceRequests(AgentProcessCase):
    def test_compliance_requests_from_another_program_are_answered(self):
        self.world.start_relay()
        self.world.make_root()
        responses = os.path.join(self.world.storage, "ResponseDir")
        os.makedirs(responses)
        agent = self.start()
        self.world.wait_log("Successful Synchronization with site", agent=agent)
        requests = os.path.join(self.world.storage, "RequestDir")
        self.assertTrue(os.path.isdir(requests) and not os.path.islink(requests))
        self.assertEqual(os.stat(requests).st_mode & 0o777, 0o700)
        data = os.path.join(self.world.storage, "__ORVData")
        sites = [n for n in os.listdir(data) if not n.startswith("__")
                 and os.path.isdir(os.path.join(data, n))]
        self.assertEqual(len(sites), 1, sites)
        compliance = os.path.join(data, sites[0], "__Compliance")
        os.makedirs(compliance, exist_ok=True)
        with open(os.path.join(compliance, "doc.xml"), "w") as f:
            f.write('<?xml version="1.0"?><ORVClientComplianceDocument Version="1.0">'
                    '<ComplianceItem><Designator>one</Designator><Expression>true'
                    '</Expression><Description>d</Description><QuickEval/></ComplianceItem>'
                    '<ComplianceItem><Designator>two</Designator><Expression>(1;2)'
                    '</Expression></ComplianceItem>'
                    '<ComplianceItem><Designator>bad</Designator><Expression>true and'
                    '</Expression></ComplianceItem></ORVClientComplianceDocument>')

        def ask(body):
            answer = os.path.join(responses, "response.xml")
            if os.path.exists(answer):
                os.unlink(answer)
            temp = os.path.join(requests, "requestTemp.xml")
            with open(temp, "w") as f:
                f.write('<?xml version="1.0"?><ORVClientComplianceRequest Version="1.0">'
                        + body + "</ORVClientComplianceRequest>")
            os.rename(temp, os.path.join(requests, "request.xml"))
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                if os.path.exists(answer) and not os.path.exists(
                        os.path.join(requests, "request.xml")):
                    with open(answer, encoding="utf-8") as f:
                        return f.read()
                time.sleep(0.02)
            raise AssertionError("no answer to %r" % body)

        opened = ask("<RequestType>Open</RequestType><RequestURL>%s</RequestURL>"
                     "<RequestDOC>doc.xml</RequestDOC><RequestFlags>0</RequestFlags>"
                     % SITE_URL)
        self.assertIn("<ResponseType>Open</ResponseType>", opened)
        self.assertNotIn("ResponseProgressState", opened)
        deadline = time.monotonic() + 60
        while True:
            progress = ask("<RequestType>Progress</RequestType>")
            if "<ResponseProgressState>3</ResponseProgressState>" not in progress:
                break
            self.assertLess(time.monotonic(), deadline, progress)
        self.assertIn("<ResponseProgressState>1</ResponseProgressState>", progress)
        designators = [line.strip() for line in progress.splitlines() if "<Designator>" in line]
        self.assertEqual(designators, ["<Designator>one</Designator>",
                                       "<Designator>two</Designator>",
                                       "<Designator>two</Designator>",
                                       "<Designator>bad</Designator>"])
        self.assertIn("<ResultType>&lt;error&gt;</ResultType>", progress)
        self.assertIn("<Result>2</Result>", progress)
        # A request whose flags do not read is answered with an error and removed.
        failed = ask("<RequestType>Open</RequestType><RequestFlags>x</RequestFlags>")
        self.assertIn("<ResponseProgressError>-21</ResponseProgressError>", failed)
        self.assertEqual(self.world.stop_agent(agent), 0)


class RelayDownAndBack(AgentProcessCase):
    def test_a_relay_down_at_start_up_later_and_away_again(self):
        # Down: a port that refuses; the agent waits for its relay and stops in order.
        refusing = socket.socket()
        refusing.bind(("127.0.0.1", 0))
        self.world.port = refusing.getsockname()[1]
        self.world.make_root()
        agent = self.start()
        self.world.wait_log("Beginning Relay Select", agent=agent)
        self.assertEqual(self.world.stop_agent(agent), 0)
        refusing.close()
        # Up: the same folder registers and reports.
        self.world.start_relay()
        agent = self.start()
        self.world.wait_log("Encrypted Full Report posted successfully", agent=agent)
        # Away: the loop goes on and still stops in order.
        self.world.stop_relay()
        self.assertIsNone(agent.poll())
        self.assertEqual(self.world.stop_agent(agent), 0)
        self.assertEqual(self.world.log_entries()[-1], SHUTDOWN)


class KilledAtRandomMoments(AgentProcessCase):
    def test_sigkill_at_random_moments_then_a_clean_start_resumes(self):
        runs = int(os.environ.get("ORV_KILL_RUNS", "10"))
        rng = random.Random(int(os.environ.get("ORV_KILL_SEED", "20261228")))
        self.world.start_relay()
        self.world.make_root()
        for run in range(runs):
            agent = self.start()
            time.sleep(rng.uniform(0.0, 3.0))  # the moment of the kill, not a wait for state
            agent.kill()
            agent.wait(30)
        loops = self.world.count("Entering Service Loop.")
        before = len(self.world.reports())
        agent = self.start()
        self.world.wait_log("Entering Service Loop.", count=loops + 1, agent=agent)
        self.world.wait_request("PostResults.exe", count=before + 1)
        self.assertEqual(self.world.stop_agent(agent), 0)
        self.assertEqual(self.world.log_entries()[-1], SHUTDOWN)
        last = self.world.reports()[-1].splitlines()
        self.assertEqual(last.count("+101"), 1)
        self.assertNotIn("+102", last)


class StoppedInAPhase(AgentProcessCase):
    """SIGTERM while the relay holds the request of the class's PHASE (the path it ends
    in, the fault), then a start that goes on: one class a phase, so that they run side by
    side."""

    PHASE = None

    def stop_in_the_phase_then_start_again(self):
        path, fault = self.PHASE
        self.world.start_relay({"faults": [fault]})
        self.world.make_root()
        agent = self.start()
        self.world.wait_request(path)
        self.assertEqual(self.world.stop_agent(agent, timeout=90), 0)
        self.assertEqual(self.world.log_entries()[-1], SHUTDOWN)
        # The next start reads the folder as it was left and gets on.
        loops = self.world.count("Entering Service Loop.")
        posted = self.world.count("Encrypted")
        again = self.start()
        self.world.wait_log("Entering Service Loop.", count=loops + 1, agent=again)
        self.world.wait_log("Encrypted", count=posted + 1, agent=again)
        self.assertEqual(self.world.stop_agent(again), 0)


# Each phase's request is held by the relay; the stop arrives while it waits.
class StoppedWhileRegistering(StoppedInAPhase):
    PHASE = ("clientregister.exe", {"match": "RegisterMe", "kind": "stall", "seconds": 30})

    def test_sigterm_in_its_phase_ends_in_order_and_the_next_start_goes_on(self):
        self.stop_in_the_phase_then_start_again()


class StoppedWhileGathering(StoppedInAPhase):
    PHASE = ("/full", {"match": "site-full-archive", "kind": "stall", "seconds": 30})

    def test_sigterm_in_its_phase_ends_in_order_and_the_next_start_goes_on(self):
        self.stop_in_the_phase_then_start_again()


class StoppedWhileReporting(StoppedInAPhase):
    PHASE = ("PostResults.exe", {"match": "report", "kind": "stall", "seconds": 30})

    def test_sigterm_in_its_phase_ends_in_order_and_the_next_start_goes_on(self):
        self.stop_in_the_phase_then_start_again()


# An answer the agent reads and drops is bounded: the relay answers the first report post
# with a Content-Length of 10^12 and sends on until the agent closes.
class EndlessAnswerToAReport(AgentProcessCase):
    BOUND = 1024 * 1024

    def data_folder_bytes(self):
        total = 0
        for folder, _, names in os.walk(os.path.join(self.world.storage, "__ORVData")):
            for name in names:
                try:
                    total += os.lstat(os.path.join(folder, name)).st_size
                except OSError:
                    pass  # removed while walked
        return total

    def test_the_answer_is_read_up_to_its_bound_and_the_next_post_goes_through(self):
        self.world.settings = {"_ORVClient_Report_MinimumInterval": "5"}
        self.world.start_relay({"faults": [{"match": "report", "kind": "endless"}]})
        self.world.make_root()
        agent = self.start()
        # The failure's entry ends with the transfer's text, the bound on its second line.
        line = "answer longer than %d bytes; the rest was not read" % self.BOUND
        deadline = time.monotonic() + 120
        while line not in self.world.log_text():
            self.assertLess(time.monotonic(), deadline, "the bound never reached the client log")
            self.assertIsNone(agent.poll())
            time.sleep(0.1)
        self.assertLess(self.data_folder_bytes(), 64 * 1024 * 1024)
        text = self.world.log_text()
        self.assertIn("Error posting report to: '", text[:text.index(line)])
        before = len(self.world.reports())
        self.world.wait_request("PostResults.exe", count=before + 1, timeout=180)
        self.world.wait_log("Report posted successfully", agent=agent, timeout=180)
        self.assertEqual(self.world.stop_agent(agent), 0)
        self.assertEqual(self.world.log_entries()[-1], SHUTDOWN)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)

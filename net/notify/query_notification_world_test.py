#!/usr/bin/env python3
"""A real-time query woken by a relay notification, with ORVClient as a real process: the
test relay holds a signed query but never announces it in a command poll; a notification
(command 23, the query id and the operator) from the relay's address (127.0.0.1) makes the
agent fetch it, evaluate it in a real `vantel -qc` co-process and post the answer back to
the relay; the same notification for another query from another address (127.0.0.2) is
ignored, and that query is never fetched.

    query_notification_world_test.py ORVClient VANTEL DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]
"""

import http.client
import json
import os
import shutil
import socket
import sys
import tempfile
import time
import unittest

PROGRAM, VANTEL, DEPLOYMENT_BASE, SOURCE = sys.argv[1:5]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
sys.path.insert(0, os.path.join(SOURCE, "testing/relay"))
from orvclient_world import World  # noqa: E402
import relay_notify  # noqa: E402
import relay_queries  # noqa: E402

IGNORED = "Notification from 127.0.0.2 ignored: not the relay."


def free_udp_port():
    with socket.socket(socket.AF_INET6, socket.SOCK_DGRAM) as s:
        s.bind(("::", 0))
        return s.getsockname()[1]


class QueryWorld(World):
    def make_root(self, masthead=True):
        World.make_root(self, masthead)
        os.symlink(os.path.abspath(VANTEL), os.path.join(self.root, "opt/ORVClient/bin/vantel"))

    def signed(self, content):
        base = os.path.join(self.folder, "deployment")
        return relay_queries.signed_query(content, os.path.join(base, "operator.pem"),
                                          os.path.join(base, "operator.key"),
                                          os.path.join(base, "owner-chain.pem"))

    def query_reports(self):
        found = []
        for r in self.requests():
            if r["method"] != "POST" or not any(
                    n.lower() == "content-type" and relay_queries.QUERY_TYPE in v
                    for n, v in r["headers"]):
                continue
            with open(os.path.join(self.records, "request-%04d.body" % r["index"]), "rb") as f:
                found.append(relay_queries.report_answers(self.decode_report(f.read())))
        return found

    def fetched(self, query_id):
        return [r for r in self.requests() if r["path"].endswith("/retrieve-query-content")
                and ("query-id", str(query_id)) in [tuple(q) for q in r["query"]]]


class QueryNotification(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="orvclient-query-notify-")
        cls.world = QueryWorld(PROGRAM, DEPLOYMENT_BASE, SOURCE, cls.folder)
        cls.world.make()

    @classmethod
    def tearDownClass(cls):
        cls.world.stop_relay()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.agent = None

    def tearDown(self):
        if self.agent is not None and self.agent.poll() is None:
            self.agent.kill()
            self.agent.wait(60)
        self.world.stop_relay()

    def wait_for(self, predicate, what, timeout=180):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate():
                return
            self.assertIsNone(self.agent.poll(), "the agent ended")
            time.sleep(0.05)
        raise AssertionError("%s never happened; the client log ends:\n%s" %
                             (what, "\n".join(self.world.log_entries()[-40:])))

    def from_relay(self, port, *messages):
        conn = http.client.HTTPConnection("127.0.0.1", self.world.port, timeout=30)
        conn.request("POST", "/test-relay/notify", body=json.dumps(
            {"port": port, "messages": [m.hex() for m in messages]}))
        answer = conn.getresponse()
        self.assertEqual(answer.status, 200, answer.read())
        conn.close()

    def test_a_notification_from_the_relay_wakes_a_query_and_its_answer_reaches_the_relay(self):
        w = self.world
        port = free_udp_port()
        content = lambda i, q: relay_queries.query_content(i, [q], master=True,
                                                           issuer="operator-one")
        w.start_relay({"listen_port": port, "queries": {
            "41": w.signed(content(41, '"woken by the relay"')),
            "42": w.signed(content(42, '"woken by a stranger"')),
        }})
        w.make_root()
        self.agent = w.start_agent()
        w.wait_log("SetupListener success: port %d" % port, agent=self.agent)

        stranger = relay_notify.long_form(601, relay_notify.QUERY, 42, 0)
        relay_notify.send_datagrams(port, [stranger], source="127.0.0.2")
        w.wait_log(IGNORED, agent=self.agent)
        self.from_relay(port, relay_notify.long_form(602, relay_notify.QUERY, 41, 0))

        found = []

        def answered():
            found[:] = w.query_reports()
            return bool(found)
        self.wait_for(answered, "the report of query 41")
        self.assertEqual(found[0], (41, {1: [("i", "string"), ("", "woken by the relay")]}))
        self.assertTrue(w.fetched(41))
        self.assertEqual(w.fetched(42), [], "the stranger's notification fetched nothing")
        self.assertEqual([i for i, _ in w.query_reports()], [41])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:])

#!/usr/bin/env python3
"""Self-test of the test relay's report exchange over real sockets: the answer byte for byte,
the stored body, a refusal, a missing status header, and a refused and a cut post."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_relay_selftest import RelayProcess  # noqa: E402

PATH = "/cgi-bin/vkenterprise/PostResults.exe"
DATE = "Sun, 06 Nov 1994 08:49:37 GMT"


class ReportExchange(unittest.TestCase):
    def run_relay(self, plan):
        plan.setdefault("date", DATE)
        relay = RelayProcess(plan, tls=False)
        self.addCleanup(relay.close)
        return relay

    def post(self, relay, body):
        return relay.exchange(PATH, body=body, method="POST")

    def body(self, relay, index):
        relay.record(index)
        with open(os.path.join(relay.folder.name, "request-%04d.body" % index), "rb") as f:
            return f.read()

    def test_takes_a_report(self):
        relay = self.run_relay({})
        body = b"##SE001\x00\x01\x02binary\r\n"
        self.assertEqual(self.post(relay, body),
                         b"HTTP/1.0 200 OK\r\nx-velkor-devuvazi-status: 1\r\nDate: " +
                         DATE.encode() + b"\r\nContent-Length: 2\r\n\r\nok")
        self.assertEqual(self.body(relay, 0), body)

    def test_refuses_with_another_status_or_none(self):
        relay = self.run_relay({"report_status": "0"})
        self.assertIn(b"x-velkor-devuvazi-status: 0\r\n", self.post(relay, b"r"))
        relay = self.run_relay({"report_status": None})
        self.assertNotIn(b"x-velkor-devuvazi-status", self.post(relay, b"r"))

    def test_faults_refuse_and_cut(self):
        relay = self.run_relay({"faults": [{"match": "report", "kind": "status", "status": 500},
                                           {"match": "report", "kind": "close", "after": 10}]})
        self.assertTrue(self.post(relay, b"a").startswith(b"HTTP/1.0 500 "))
        self.assertEqual(len(self.post(relay, b"b")), 10)
        self.assertIn(b"x-velkor-devuvazi-status: 1", self.post(relay, b"c"))
        self.assertEqual(self.body(relay, 1), b"b")


if __name__ == "__main__":
    unittest.main()

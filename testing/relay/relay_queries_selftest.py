#!/usr/bin/env python3
"""Self-tests of the test relay's real-time query exchange (relay_queries.py) over a real
socket on loopback, and of its helpers.

    relay_queries_selftest.py
"""

import http.client
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from test_relay_selftest import RelayProcess  # noqa: E402
import relay_queries  # noqa: E402


class Relay(RelayProcess):
    def __init__(self, plan=None):
        super().__init__(plan, tls=False)

    def ask(self, method, target, body=None, headers=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        conn.request(method, target, body=body, headers=headers or {})
        answer = conn.getresponse()
        result = (answer.status, answer.getheader("x-velkor-devuvazi-status"), answer.read())
        conn.close()
        return result


class QueryExchange(unittest.TestCase):
    def test_a_held_query_is_served_by_its_id_and_others_are_not(self):
        relay = Relay({"queries": {"42": "the message"}})
        try:
            self.assertEqual(relay.ask("GET", "/retrieve-query-content?query-id=42"),
                             (200, "1", b"the message"))
            self.assertEqual(relay.ask("GET", "/retrieve-query-content?query-id=43"),
                             (200, "0", b""))
        finally:
            relay.close()

    def test_a_query_report_is_taken_by_its_content_type(self):
        relay = Relay({"query_report_status": "0"})
        try:
            status = relay.ask("POST", "/cgi-bin/vkenterprise/PostResults.exe", b"report",
                               {"content-type": relay_queries.QUERY_TYPE})
            self.assertEqual(status, (200, "0", b"ok"))
        finally:
            relay.close()

    def test_the_poll_announces_queries(self):
        relay = Relay({"commands": [["x-orv-command-query", "42 7"]]})
        try:
            status, header, body = relay.ask(
                "GET", "/cgi-bin/vkenterprise/clientregister.exe?RequestType=FetchCommands")
            self.assertEqual(body, b"x-orv-command-query: 42 7\r\n")
        finally:
            relay.close()


class Helpers(unittest.TestCase):
    def test_content_holds_the_fields_and_one_part_per_question(self):
        text = relay_queries.query_content(5, ["a\nb", "c"], applicability=["true"],
                                           issuer="op", master=True)
        self.assertIn("query-id: 5\r\nquery-issuer-name: op\r\nquery-issuer-ismo: 1\r\n", text)
        self.assertIn("x-applicable-when: true\r\n", text)
        self.assertEqual(text.count("--q\r\ncontent-type: application/x-velkor-devuvazi-"
                                    "property-reference\r\n\r\n"), 2)
        self.assertIn("\r\n\r\na\r\nb\r\n--q\r\n", text)
        self.assertTrue(text.endswith("c\r\n--q--\r\n"))

    def test_report_answers_reads_the_query_section(self):
        text = ("ResultsMessageVersion: 1.4\r\nComputerID: 9\r\n\r\n===\r\nSiteName: Query\r\n"
                "SiteVersion: 1\r\nSiteType: Questions\r\nPragleContext: 255\r\n\r\n"
                "1i: string\r\n1: 42\r\n2e: broke\r\n3m: \r\n3i: string\r\n3m: a\r\n3me: x\r\n"
                "===\r\n")
        self.assertEqual(relay_queries.report_answers(text), (255, {
            1: [("i", "string"), ("", "42")],
            2: [("e", "broke")],
            3: [("m", ""), ("i", "string"), ("m", "a"), ("me", "x")],
        }))


if __name__ == "__main__":
    unittest.main()

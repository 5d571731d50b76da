#!/usr/bin/env python3
"""Self-tests of the test relay's command-poll exchange (relay_commands.py) over a real
socket on loopback.

    relay_commands_selftest.py
"""

import http.client
import json
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from test_relay_selftest import RelayProcess  # noqa: E402

TARGET = ("/cgi-bin/vkenterprise/clientregister.exe?RequestType=FetchCommands&ComputerID=7"
          "&CanHandleMVPings=1")


class Relay(RelayProcess):
    def __init__(self, plan=None):
        super().__init__(plan, tls=False)

    def get(self, target=TARGET):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        conn.request("GET", target)
        answer = conn.getresponse()
        result = (answer.status, answer.getheader("x-velkor-devuvazi-status"), answer.read())
        conn.close()
        return result

    def record(self, index):
        with open(os.path.join(self.folder.name, "request-%04d.json" % index)) as f:
            return json.load(f)


class CommandPollExchange(unittest.TestCase):
    def test_lines_of_the_plan(self):
        relay = Relay({"commands": [["x-orv-command-register", "5"],
                                    ["x-orv-command-siteversion", "http://s/a 12"],
                                    "garbage line"]})
        try:
            status, header, body = relay.get()
            self.assertEqual((status, header), (200, "1"))
            self.assertEqual(body, b"x-orv-command-register: 5\r\n"
                                   b"x-orv-command-siteversion: http://s/a 12\r\n"
                                   b"garbage line\r\n")
            record = relay.record(0)
            self.assertEqual(record["query"][0], ["RequestType", "FetchCommands"])
        finally:
            relay.close()

    def test_empty_plan_empty_body(self):
        relay = Relay()
        try:
            self.assertEqual(relay.get(), (200, "1", b""))
        finally:
            relay.close()

    def test_body_of_a_given_size(self):
        relay = Relay({"commands": [["x-orv-command-register", "5"]],
                       "commands_body_size": 1048575})
        try:
            _, _, body = relay.get()
            self.assertEqual(len(body), 1048575)
            self.assertTrue(body.startswith(b"x-orv-command-register: 5\r\nx-orv-filler: "))
        finally:
            relay.close()

    def test_faults_apply(self):
        relay = Relay({"commands": [["x-orv-command-register", "5"]],
                       "faults": [{"match": "FetchCommands", "kind": "status", "status": 500}]})
        try:
            self.assertEqual(relay.get()[0], 500)
            self.assertEqual(relay.get()[0], 200)
        finally:
            relay.close()

    def test_other_request_types_untouched(self):
        relay = Relay({"commands": [["x-orv-command-register", "5"]]})
        try:
            _, _, body = relay.get("/cgi-bin/vkenterprise/clientregister.exe?RequestType=Nope")
            self.assertEqual(body, b"Error: unknown request type")
        finally:
            relay.close()


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""Self-test of the test relay's report exchange over real sockets: the answer byte for byte,
the stored body, a refusal, a missing status header, and a cut post."""

import json
import os
import select
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
RELAY = os.path.join(HERE, "test_relay.py")
PATH = "/cgi-bin/vkenterprise/PostResults.exe"
DATE = "Sun, 06 Nov 1994 08:49:37 GMT"


def poll_until(condition, seconds=30.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.01)
    return condition()


class Relay:
    def __init__(self, plan):
        self.folder = tempfile.TemporaryDirectory()
        path = os.path.join(self.folder.name, "plan.json")
        with open(path, "w") as f:
            json.dump(plan, f)
        self.process = subprocess.Popen(
            [sys.executable, RELAY, self.folder.name, "--plan", path, "--lifetime", "60"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        ready, _, _ = select.select([self.process.stdout], [], [], 30)
        line = self.process.stdout.readline().decode() if ready else ""
        if not line.startswith("PORT "):
            self.close()
            raise RuntimeError("the relay did not come up: %r" % line)
        self.port = int(line.split()[1])

    def close(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()
        self.folder.cleanup()

    def post(self, body):
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as s:
            s.sendall(b"POST " + PATH.encode() + b" HTTP/1.0\r\nContent-Length: " +
                      str(len(body)).encode() + b"\r\n\r\n" + body)
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    return data
                data += chunk

    def body(self, index):
        name = os.path.join(self.folder.name, "request-%04d.json" % index)
        poll_until(lambda: os.path.exists(name))
        with open(os.path.join(self.folder.name, "request-%04d.body" % index), "rb") as f:
            return f.read()


class ReportExchange(unittest.TestCase):
    def run_relay(self, plan):
        plan.setdefault("date", DATE)
        relay = Relay(plan)
        self.addCleanup(relay.close)
        return relay

    def test_takes_a_report(self):
        relay = self.run_relay({})
        body = b"##SE001\x00\x01\x02binary\r\n"
        self.assertEqual(relay.post(body),
                         b"HTTP/1.0 200 OK\r\nx-velkor-devuvazi-status: 1\r\nDate: " +
                         DATE.encode() + b"\r\nContent-Length: 2\r\n\r\nok")
        self.assertEqual(relay.body(0), body)

    def test_refuses_with_another_status_or_none(self):
        relay = self.run_relay({"report_status": "0"})
        self.assertIn(b"x-velkor-devuvazi-status: 0\r\n", relay.post(b"r"))
        relay = self.run_relay({"report_status": None})
        self.assertNotIn(b"x-velkor-devuvazi-status", relay.post(b"r"))

    def test_faults_refuse_and_cut(self):
        relay = self.run_relay({"faults": [{"match": "report", "kind": "status", "status": 500},
                                           {"match": "report", "kind": "close", "after": 10}]})
        self.assertTrue(relay.post(b"a").startswith(b"HTTP/1.0 500 "))
        self.assertEqual(len(relay.post(b"b")), 10)
        self.assertIn(b"x-velkor-devuvazi-status: 1", relay.post(b"c"))
        self.assertEqual(relay.body(1), b"b")


if __name__ == "__main__":
    unittest.main()

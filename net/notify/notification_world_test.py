#!/usr/bin/env python3
"""Relay notifications received by ORVClient as a real process: the test relay sends them
by UDP from its own address (127.0.0.1) and they wake the agent to register or to
resend its report; the same datagrams from another address (127.0.0.2) are ignored; the
persistent connection to the relay carries the same notifications.

    notification_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]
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

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
sys.path.insert(0, os.path.join(SOURCE, "testing/relay"))
from orvclient_world import World  # noqa: E402
import relay_notify  # noqa: E402

IGNORED = "Notification from 127.0.0.2 ignored: not the relay."


def free_udp_port():
    with socket.socket(socket.AF_INET6, socket.SOCK_DGRAM) as s:
        s.bind(("::", 0))
        return s.getsockname()[1]


class Notifications(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="orvclient-notify-")
        cls.world = World(PROGRAM, DEPLOYMENT_BASE, SOURCE, cls.folder)
        cls.world.make()

    @classmethod
    def tearDownClass(cls):
        cls.world.stop_relay()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.agent = None
        self.port = free_udp_port()

    def start(self, **settings):
        self.world.settings = dict(settings)
        self.world.start_relay({"listen_port": self.port})
        self.world.make_root()
        self.agent = self.world.start_agent()
        # Listening starts after the first registration.
        self.world.wait_log("SetupListener success: port %d" % self.port, agent=self.agent)

    def tearDown(self):
        if self.agent is not None and self.agent.poll() is None:
            self.agent.kill()
            self.agent.wait(60)
        self.world.stop_relay()

    def from_relay(self, *messages, persistent=False):
        conn = http.client.HTTPConnection("127.0.0.1", self.world.port, timeout=30)
        conn.request("POST", "/test-relay/notify", body=json.dumps(
            {"port": self.port, "messages": [m.hex() for m in messages],
             "persistent": persistent}))
        answer = conn.getresponse()
        self.assertEqual(answer.status, 200, answer.read())
        conn.close()

    def count(self, predicate):
        return sum(1 for r in self.world.requests() if predicate(r))

    def wait_count(self, predicate, above, what, timeout=120):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.count(predicate) > above:
                return
            self.assertIsNone(self.agent.poll(), "the agent ended")
            time.sleep(0.05)
        raise AssertionError("%s never happened; the client log ends:\n%s" %
                             (what, "\n".join(self.world.log_entries()[-30:])))

    def check_wakes(self, message, predicate, what):
        """The message from another address is read and ignored; from the relay it wakes
        the agent to do what predicate finds in the relay's records."""
        relay_notify.send_datagrams(self.port, [message], source="127.0.0.2")
        self.world.wait_log(IGNORED, agent=self.agent)
        before = self.count(predicate)
        self.from_relay(message)
        self.wait_count(predicate, before, what)

    def test_register_notification(self):
        self.start()
        def registration(r):
            return any(k == "RequestType" and v.startswith("RegisterMe") or
                       v == "InvalidateAndReRegisterMe" for k, v in r["query"])
        self.check_wakes(relay_notify.short(101, relay_notify.REGISTER), registration,
                         "a registration")

    def test_resend_report_notification(self):
        self.start()
        w = self.world
        received = "ResendReport command received"
        relay_notify.send_datagrams(self.port, [relay_notify.short(202, relay_notify.RESEND_REPORT)],
                                    source="127.0.0.2")
        w.wait_log(IGNORED, agent=self.agent)
        self.assertEqual(w.count(received), 0)
        self.from_relay(relay_notify.short(202, relay_notify.RESEND_REPORT))
        w.wait_log(received, agent=self.agent)
        # Unknown and malformed datagrams from the relay change nothing; the listener goes on.
        self.from_relay(b"ORV10DONE", relay_notify.short(203, 99),
                        relay_notify.short(204, relay_notify.RESEND_REPORT))
        w.wait_log(received, count=2, agent=self.agent)
        self.assertEqual(w.count(received), 2)

    def test_the_persistent_connection_carries_notifications(self):
        self.start(_ORVClient_PersistentConnection_Enabled="1")
        w = self.world
        w.wait_log("OpenPersistentConnection: socket opened successfully.", agent=self.agent)
        held = [r for r in w.requests()
                if ["RequestType", "OpenPersistentConnection"] in r["query"]]
        self.assertTrue(held and all(r["tls"] for r in held), "the connection speaks TLS")
        self.from_relay(relay_notify.short(401, relay_notify.RESEND_REPORT), persistent=True)
        w.wait_log("ResendReport command received", agent=self.agent)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:])

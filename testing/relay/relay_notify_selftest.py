#!/usr/bin/env python3
"""Self-tests of the test relay's notifications (relay_notify.py) over real sockets on
loopback.

    relay_notify_selftest.py
"""

import http.client
import json
import os
import socket
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from test_relay_selftest import RelayProcess  # noqa: E402
import relay_notify  # noqa: E402


def post(port, document):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    conn.request("POST", "/test-relay/notify", body=document)
    answer = conn.getresponse()
    result = (answer.status, answer.read())
    conn.close()
    return result


class Notifications(unittest.TestCase):
    def test_messages_reach_the_port_from_the_relays_address_in_order(self):
        relay = RelayProcess(None, tls=False)
        agent = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            agent.bind(("127.0.0.1", 0))
            agent.settimeout(30)
            sent = [relay_notify.short(1, relay_notify.REGISTER),
                    relay_notify.variable(2, 26, b"10.0.0.8", b"x" * 10)]
            status, body = post(relay.port, json.dumps(
                {"port": agent.getsockname()[1], "messages": [m.hex() for m in sent]}))
            self.assertEqual((status, body), (200, b"sent 2"))
            got = [agent.recvfrom(1024) for _ in sent]
            self.assertEqual([data for data, _ in got], sent)
            self.assertEqual({source[0] for _, source in got}, {"127.0.0.1"})
            self.assertEqual(len(sent[0]), 21)
            self.assertEqual(len(sent[1]), 21 + 8 + 10 + 4)
            self.assertTrue(all(m.endswith(b"DONE") for m in sent))
        finally:
            agent.close()
            relay.close()

    def test_a_persistent_connection_is_held_and_carries_the_messages(self):
        relay = RelayProcess({"persistent_heartbeat": 45}, tls=False)
        agent = socket.create_connection(("127.0.0.1", relay.port), timeout=30)
        try:
            self.assertEqual(post(relay.port, json.dumps(
                {"persistent": True, "messages": []}))[0], 409, "none held yet")
            agent.sendall(b"GET /cgi-bin/vkenterprise/clientregister.exe?RequestType="
                          b"OpenPersistentConnection&ComputerID=5 HTTP/1.1\r\n"
                          b"Host: x\r\nx-orv-persistent-header: 1\r\n\r\n")
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = agent.recv(1024)
                self.assertTrue(chunk, "the relay closed the connection")
                head += chunk
            self.assertTrue(head.startswith(b"HTTP/1.0 200"), head)
            self.assertIn(b"x-velkor-persistent-hb-frequency: 45\r\n", head)
            sent = [relay_notify.short(1, relay_notify.REGISTER),
                    relay_notify.short(2, relay_notify.RESEND_REPORT)]
            # The connection is held once its answer went out; the write may race it.
            status = 409
            for _ in range(300):
                status, _ = post(relay.port, json.dumps(
                    {"persistent": True, "messages": [m.hex() for m in sent]}))
                if status != 409:
                    break
            self.assertEqual(status, 200)
            got = head.split(b"\r\n\r\n", 1)[1]
            while len(got) < sum(map(len, sent)):
                chunk = agent.recv(1024)
                self.assertTrue(chunk)
                got += chunk
            self.assertEqual(got, b"".join(sent))
        finally:
            agent.close()
            relay.close()

    def test_a_malformed_request_is_refused(self):
        relay = RelayProcess(None, tls=False)
        try:
            for document in ("{", json.dumps({"messages": []}),
                             json.dumps({"port": 1, "messages": ["zz"]})):
                self.assertEqual(post(relay.port, document)[0], 400, document)
        finally:
            relay.close()


if __name__ == "__main__":
    unittest.main()

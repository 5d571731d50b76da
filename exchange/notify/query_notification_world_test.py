#!/usr/bin/env python3
"""A real-time query woken by a relay notification, with ORVClient as a real process: the
test relay holds a signed query but never announces it in a command poll; a notification
(command 23, the query id and the operator) from the relay's address (127.0.0.1) makes the
agent fetch it, evaluate it in a real `vantel -qc` co-process and post the answer back to
the relay; the same notification for another query from another address (127.0.0.2) is
ignored, and that query is never fetched.

    query_notification_world_test.py ORVClient VANTEL DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]
"""

import os
import sys
import unittest

PROGRAM, VANTEL, DEPLOYMENT_BASE, SOURCE = sys.argv[1:5]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
sys.path.insert(0, os.path.join(SOURCE, "testing/relay"))
import relay_notify  # noqa: E402
import relay_queries  # noqa: E402
from world_case import QueryWorld, WorldCase, free_udp_port, notify_from_relay  # noqa: E402

IGNORED = "Notification from 127.0.0.2 ignored: not the relay."


class QueryNotification(WorldCase):
    folder_prefix = "orvclient-query-notify-"

    @classmethod
    def make_world(cls, folder):
        return QueryWorld(VANTEL, PROGRAM, DEPLOYMENT_BASE, SOURCE, folder)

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
        notify_from_relay(w, port, [relay_notify.long_form(602, relay_notify.QUERY, 41, 0)])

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

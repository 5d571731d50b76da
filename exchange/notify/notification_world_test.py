#!/usr/bin/env python3
"""Relay notifications received by ORVClient as a real process: the test relay sends them
by UDP from its own address (127.0.0.1) and they wake the agent to register or to
resend its report; the same datagrams from another address (127.0.0.2) are ignored; the
persistent connection to the relay carries the same notifications. The relay's heartbeat sets
the period the persistent connection is supervised by, and a reachability ping by UDP keeps
the agent from opening one. A gather notification of
the site's next version that arrives while one of the version the agent holds still waits
makes the agent gather that next version. A listen port that another process holds as the
agent registers is bound once it is free.

    notification_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]
"""

import os
import socket
import sys
import time
import unittest

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
sys.path.insert(0, os.path.join(SOURCE, "testing/relay"))
from orvclient_world import World  # noqa: E402
import relay_notify  # noqa: E402
from world_case import WorldCase, free_udp_port, notify_from_relay  # noqa: E402

IGNORED = "Notification from 127.0.0.2 ignored: not the relay."
SYNCHRONIZED = "Successful Synchronization with site 'Example Action Site' (version %d)"


class Notifications(WorldCase):
    """What the cases share; each class below holds one case and runs as a test of its own,
    side by side with the others, in a folder of its own."""
    folder_prefix = "orvclient-notify-"
    wait_timeout = 120

    @classmethod
    def make_world(cls, folder):
        return World(PROGRAM, DEPLOYMENT_BASE, SOURCE, folder)

    def setUp(self):
        WorldCase.setUp(self)
        self.port = free_udp_port()

    def start(self, plan=None, **settings):
        self.world.settings = dict(settings)
        self.world.start_relay(dict({"listen_port": self.port}, **(plan or {})))
        self.world.make_root()
        self.agent = self.world.start_agent()
        # Listening starts after the first registration.
        self.world.wait_log("SetupListener success: port %d" % self.port, agent=self.agent)

    def from_relay(self, *messages, persistent=False):
        notify_from_relay(self.world, self.port, messages, persistent)

    def count(self, predicate):
        return sum(1 for r in self.world.requests() if predicate(r))

    def wait_count(self, predicate, above, what):
        self.wait_for(lambda: self.count(predicate) > above, what)

    def until_ignored(self, message):
        """Sends MESSAGE from another address until the agent logs that it ignored it: a
        datagram that arrives while the listener reopens its socket after a registration is
        lost, as UDP may lose any."""
        deadline = time.monotonic() + self.wait_timeout
        while True:
            relay_notify.send_datagrams(self.port, [message], source="127.0.0.2")
            try:
                self.world.wait_log(IGNORED, agent=self.agent, timeout=10)
                return
            except AssertionError:
                if time.monotonic() >= deadline or self.agent.poll() is not None:
                    raise

    def check_wakes(self, message, predicate, what):
        """The message from another address is read and ignored; from the relay it wakes
        the agent to do what predicate finds in the relay's records."""
        self.until_ignored(message)
        before = self.count(predicate)
        self.from_relay(message)
        self.wait_count(predicate, before, what)

    def change_site(self):
        """The site's next version, one text item more; its version number."""
        w = self.world
        item = os.path.join(w.folder, "notified-item.zqf")
        with open(item, "w", newline="") as f:
            f.write("content-type: text/plain\r\nx-pragle-id: 3001\r\n"
                    "subject: Notified item\r\nx-relevant-when: true\r\n\r\nItem.\r\n")
        dep = os.path.join(w.folder, "deployment")
        site = os.path.join(w.folder, "site")
        w._run([sys.executable, os.path.join(SOURCE, "testing/relay/site_maker.py"), "change",
                site, "--add", "notified-item.zqf", item,
                "--signer", os.path.join(dep, "owner.pem"), os.path.join(dep, "owner.key"),
                "--chain", os.path.join(dep, "registrar-chain.pem")], "make.log")
        with open(os.path.join(site, "current")) as f:
            return int(f.read())

    def start_persistent(self, startup_port):
        """The persistent connection setting on, with STARTUP_PORT as the listen port kept
        from an earlier registration: the agent opens its socket there at start-up."""
        self.world.settings = {"_ORVClient_PersistentConnection_Enabled": "1"}
        self.world.start_relay({"listen_port": self.port})
        self.world.make_root()
        with open(os.path.join(self.world.storage, "orvclient.config"), "a") as f:
            f.write("\n[Software\\Velkor\\RazovazevuDedoro\\GlobalOptions]\n"
                    "ListenPort = %d\n" % startup_port)
        self.agent = self.world.start_agent()


class RegisterNotification(Notifications):
    def test_register_notification(self):
        self.start()
        def registration(r):
            return any(k == "RequestType" and v.startswith("RegisterMe") or
                       v == "InvalidateAndReRegisterMe" for k, v in r["query"])
        self.check_wakes(relay_notify.short(101, relay_notify.REGISTER), registration,
                         "a registration")


class ResendReportNotification(Notifications):
    def test_resend_report_notification(self):
        self.start()
        w = self.world
        received = "ResendReport command received"
        self.until_ignored(relay_notify.short(202, relay_notify.RESEND_REPORT))
        self.assertEqual(w.count(received), 0)
        self.from_relay(relay_notify.short(202, relay_notify.RESEND_REPORT))
        w.wait_log(received, agent=self.agent)
        # Unknown and malformed datagrams from the relay change nothing; the listener goes on.
        self.from_relay(b"ORV10DONE", relay_notify.short(203, 99),
                        relay_notify.short(204, relay_notify.RESEND_REPORT))
        w.wait_log(received, count=2, agent=self.agent)
        self.assertEqual(w.count(received), 2)


class NewerGatherBehindAWaitingOne(Notifications):
    def test_a_newer_gather_behind_a_waiting_one_is_gathered(self):
        self.start()
        w = self.world
        w.wait_log("Successful Synchronization with site", agent=self.agent)
        with open(os.path.join(w.folder, "site", "current")) as f:
            held = int(f.read())
        w.wait_log(SYNCHRONIZED % held, agent=self.agent)
        newer = self.change_site()
        # Sent back to back, both wait for the main thread together: the first names the
        # version the agent holds, the second is refused as its repeat.
        self.from_relay(relay_notify.short(501, relay_notify.GATHER_ACTION, held),
                        relay_notify.short(502, relay_notify.GATHER_ACTION, newer))
        w.wait_log(SYNCHRONIZED % newer, agent=self.agent)


class PersistentConnectionNotifications(Notifications):
    def test_the_persistent_connection_carries_notifications(self):
        self.start(_ORVClient_PersistentConnection_Enabled="1")
        w = self.world
        w.wait_log("OpenPersistentConnection: socket opened successfully.", agent=self.agent)
        held = [r for r in w.requests()
                if ["RequestType", "OpenPersistentConnection"] in r["query"]]
        self.assertTrue(held and all(r["tls"] for r in held), "the connection speaks TLS")
        self.from_relay(relay_notify.short(401, relay_notify.RESEND_REPORT), persistent=True)
        w.wait_log("ResendReport command received", agent=self.agent)


class PersistentHeartbeatPeriod(Notifications):
    def test_a_heartbeat_sets_the_period_of_the_persistent_connection(self):
        # The relay announces no period: the connection is not supervised until a heartbeat
        # gives one, and then it is recycled after four periods without another.
        self.start({"persistent_heartbeat": 0}, _ORVClient_PersistentConnection_Enabled="1")
        w = self.world
        opened = "OpenPersistentConnection: socket opened successfully."
        recycled = ("PersistentConnection Heartbeat is not received three times in a row, "
                    "recycling the Persistent Connection.")
        w.wait_log(opened, agent=self.agent)
        self.assertEqual(w.count("Persistent heartbeat received."), 0)
        self.from_relay(relay_notify.short(601, relay_notify.HEARTBEAT, 1), persistent=True)
        w.wait_log("Persistent heartbeat received.", agent=self.agent)
        w.wait_log(recycled, agent=self.agent)
        self.assertEqual(w.count(recycled), 1)
        self.assertEqual(w.count("IsReachable ping received."), 0)


class ReachabilityPing(Notifications):
    def test_a_reachability_ping_by_udp_keeps_the_persistent_connection_closed(self):
        self.start(_ORVClient_PersistentConnection_Enabled="1")
        w = self.world
        received = "IsReachable ping received."
        # Sent again until the agent logs it, as a datagram that arrives while the listener
        # reopens its socket is lost.
        deadline = time.monotonic() + self.wait_timeout
        message_id = 700
        while True:
            message_id += 1
            self.from_relay(relay_notify.short(message_id, relay_notify.REACHABILITY_PING))
            try:
                w.wait_log(received, agent=self.agent, timeout=10)
                break
            except AssertionError:
                if time.monotonic() >= deadline or self.agent.poll() is not None:
                    raise
        # The main loop's own line, not one the listener's thread passed on.
        self.assertIn(received, w.log_entries())
        # The open attempt that registration prepared finds that UDP reaches the agent.
        w.wait_log("OpenPersistentConnection: UDP received.", agent=self.agent)
        self.assertEqual(w.count("OpenPersistentConnection: socket opened successfully."), 0)
        self.assertEqual(self.count(
            lambda r: ["RequestType", "OpenPersistentConnection"] in r["query"]), 0)
        # The agent goes on hearing the relay.
        self.from_relay(relay_notify.short(message_id + 1, relay_notify.RESEND_REPORT))
        w.wait_log("ResendReport command received", agent=self.agent)


class StartUpSocketListens(Notifications):
    def test_the_start_up_socket_becomes_the_listener(self):
        self.start_persistent(self.port)
        w = self.world
        w.wait_log("Setup Listener success: reusing existing socket.", agent=self.agent)
        self.assertEqual(w.count("Creation of persistent listener socket failed."), 0)
        self.assertEqual(w.count("SetupListener success: port"), 0)
        self.from_relay(relay_notify.short(501, relay_notify.RESEND_REPORT))
        w.wait_log("ResendReport command received", agent=self.agent)


class StartUpSocketPortTaken(Notifications):
    def test_a_taken_port_fails_the_start_up_socket_and_the_agent_goes_on(self):
        with socket.socket(socket.AF_INET6, socket.SOCK_DGRAM) as held:
            held.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
            held.bind(("::", 0))
            self.start_persistent(held.getsockname()[1])
            w = self.world
            w.wait_log("Creation of persistent listener socket failed.", agent=self.agent)
            # Registration gives the listen port, where the listener opens its own socket.
            w.wait_log("SetupListener success: port %d" % self.port, agent=self.agent)
        self.from_relay(relay_notify.short(502, relay_notify.RESEND_REPORT))
        w.wait_log("ResendReport command received", agent=self.agent)



class ListenPortHeldAtRegistration(Notifications):
    def test_a_listen_port_held_at_registration_is_bound_once_freed(self):
        """Another process holds the port the relay names as the agent registers: the agent
        binds it by itself once it is free, and the relay's notifications wake it."""
        w = self.world
        with socket.socket(socket.AF_INET6, socket.SOCK_DGRAM) as held:
            held.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
            held.bind(("::", self.port))
            w.start_relay({"listen_port": self.port})
            w.make_root()
            self.agent = w.start_agent()
            w.wait_log("ListenerState: BindFailed", agent=self.agent)
            # Held until the agent's first report: the registrations of its start are over.
            self.wait_for(lambda: w.reports(), "the first report")
        registrations = self.count(lambda r: any(
            k == "RequestType" and v.startswith("RegisterMe") for k, v in r["query"]))
        w.wait_log("SetupListener success: port %d" % self.port, agent=self.agent)
        self.from_relay(relay_notify.short(801, relay_notify.RESEND_REPORT))
        w.wait_log("ResendReport command received", agent=self.agent)
        # Bound by the listener itself, not by a registration that configured it again.
        self.assertEqual(self.count(lambda r: any(
            k == "RequestType" and v.startswith("RegisterMe") for k, v in r["query"])),
            registrations)

if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:])

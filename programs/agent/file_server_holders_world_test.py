#!/usr/bin/env python3
"""The agent's HTTPS file server against every kind of client that holds its connections,
on loopback: one ORVClient registered to the test relay (both on 127.0.0.1), its file server
bound to 127.0.0.1 alone, on a port free at the start.

For each row of HOLDINGS, two hundred clients from 127.0.0.1 (testing/net/holding_clients.py)
hold connections in the row's way; meanwhile two peers with certificates of their own, one
from the holders' very address and one from another (127.0.0.9), fetch a file of the peer
cache again and again, and each is served within a second every time; once the holders have
gone, a peer is served within a second and the agent holds none of their connections within
two. Each second is counted beyond the slowest of the same peers' fetches without the
holders, made just before the row's holders come in the same run (on a busy machine a fetch
takes its time, holders or not). Under holders of twenty certificates, a whole request
whose client then shuts its sending side, made with one of their certificates (so that it
waits for that certificate's share), is answered too. The peers' fetch times of every row
are printed as one table, on standard error, before any goal is checked. Every certificate
is made with openssl under the example deployment's owner, as the relay issues the agent's
own.

    file_server_holders_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [unittest args]

With ORV_HOLDERS_BENCH=1 (bench/file_server_holders_benchmark) the table is the benchmark's
row: the longest a real peer waited, and under which holders. The test lowers its own
descriptor limit, which the agent and the holders inherit: the agent's pool of unproven
connections is then a quarter of it, and no run can take the machine's descriptors.
"""

import os
import resource
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
sys.path.insert(0, os.path.join(SOURCE, "testing/net"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from agent_namespaces import wait_until  # noqa: E402
import claimed_ports  # noqa: E402
from orvclient_world import World  # noqa: E402
from world_case import require  # noqa: E402
from holding_clients import agent_context  # noqa: E402
from file_server_flood_world_test import (DATA, DIGEST, Holders, cache_the_file,  # noqa: E402
                                          descriptors, make_agent_certificate,
                                          server_connections, stop_all)

HOLDERS = 200
DESCRIPTORS = 1024
HOLDERS_ADDRESS = "127.0.0.1"
OTHER_ADDRESS = "127.0.0.9"
# What each peer must meet, under the holders and after them.
FETCH_SECONDS = 1.0
IDLE_AGAIN_SECONDS = 2.0
ROUNDS = 6
# Fetches of each peer without the holders before each row: the control of the bounds.
CONTROL_FETCHES = 2
# How each row's holders hold (holding_clients.py's kinds and options); "certs" is how many
# peers' certificates they present in turn.
LINE = ["--line-every", "3"]
HOLDINGS = [
    ("idle TCP", "idle", [], 0),
    ("half-closed hello", "halfclosed", [], 0),
    ("slow handshake", "hello", [], 0),
    ("TLS without a certificate", "header", LINE, 0),
    ("another peer's certificate, a byte at a time", "agent", ["--again", "1"], 1),
    ("another peer's certificate, a line every 3 s", "agent", LINE + ["--again", "1"], 1),
    ("20 peers' certificates", "agent", LINE + ["--again", "1"], 20),
    ("mixed: idle, TLS without and with a certificate", "idle,header,agent",
     LINE + ["--again", "1"], 1),
]
BENCH = os.environ.get("ORV_HOLDERS_BENCH") == "1"
# ORV_HOLDERS_ROWS: only the rows whose names contain one of these comma-separated words.
ROWS = [w for w in os.environ.get("ORV_HOLDERS_ROWS", "").split(",") if w]


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def free_port():
    """A port free for both TCP and UDP (the agent listens on both) that no other process
    takes before the agent binds it."""
    return claimed_ports.udp_port(tcp=True)


class LoopbackFileServer:
    """The world of the loopback file-server tests, for a unittest case: the agent registered
    to the relay on 127.0.0.1, its file server there alone on a free port;
    holder_certificates_made certificates for holders and three for peers, each made with
    openssl under the deployment's owner. The case's fetch(certificate, source) gives the
    status first; tools are the programs it needs."""
    folder_prefix = "orvclient-holders-"
    holder_certificates_made = 20
    tools = ("curl", "openssl")

    @classmethod
    def setUpClass(cls):
        for tool in cls.tools:
            require(shutil.which(tool) is not None, tool + " is missing")
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        limit = DESCRIPTORS if hard == resource.RLIM_INFINITY else min(DESCRIPTORS, hard)
        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
        cls.folder = tempfile.mkdtemp(prefix=cls.folder_prefix)
        try:
            cls.port = free_port()
            cls.world = World(PROGRAM, DEPLOYMENT_BASE, SOURCE, cls.folder)
            cls.world.settings.update({"_ORVClient_Kestrin_Enabled": "1",
                                       "_ORVClient_HTTPServer_BindAddressList": "127.0.0.1"})
            cls.world.make()
            dep = os.path.join(cls.folder, "deployment")
            cls.world.relay_arguments = ["--client-ca", os.path.join(dep, "owner.pem"),
                                         os.path.join(dep, "owner.key")]
            cls.holder_certificates = [
                make_agent_certificate(cls.folder, "holder-%d" % i, 9200 + i)
                for i in range(cls.holder_certificates_made)]
            cls.peers = [make_agent_certificate(cls.folder, "peer-%d" % i, 9300 + i)
                         for i in range(3)]
        except BaseException:
            shutil.rmtree(cls.folder, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.holders = []
        self.agent = None
        self.world.make_root()
        self.world.start_relay({"authenticating": True, "listen_port": self.port}, lifetime=900)

    def tearDown(self):
        stop_all(self.holders, self.agent)
        self.world.stop_relay()

    def story(self):
        """The end of the agent's log (the holders' failed handshakes left out) and of its
        standard output and error."""
        try:
            with open(os.path.join(self.folder, "agent.out"), errors="replace") as f:
                out = f.read().splitlines()[-20:]
        except OSError:
            out = []
        log = [e for e in self.world.log_entries() if "OpenSSL connection failed" not in e]
        return "\n".join(log[-30:] + ["-- agent.out:"] + out)

    def start_serving_agent(self):
        self.agent = self.world.start_agent()
        cache_the_file(self.world, self.agent)
        try:
            wait_until(lambda: self.fetch(self.peers[0], HOLDERS_ADDRESS)[0] == "200",
                       "the agent's file server", 240, [self.agent])
        except AssertionError as e:
            raise AssertionError(str(e) + "\n" + self.story())


class FileServerHolders(LoopbackFileServer, unittest.TestCase):
    def url(self):
        return "https://127.0.0.1:%d/%s" % (self.port, DIGEST)

    def fetch(self, certificate, source):
        """GET of the cached file with CERTIFICATE ("CERT:KEY") from SOURCE: (status,
        seconds from the start of the fetch to its end)."""
        cert, key = certificate.split(":")
        out = os.path.join(self.folder, "fetched-%s" % source)
        start = time.monotonic()
        r = subprocess.run(["curl", "-sk", "--max-time", "10", "--interface", source, "--cert",
                            cert, "--key", key, "-o", out, "-w", "%{http_code}", self.url()],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
        seconds = time.monotonic() - start
        code = r.stdout.decode().strip() or "000"
        if r.returncode != 0 or code != "200":
            return ("refused" if code == "000" else code), seconds
        with open(out, "rb") as f:
            return ("200" if f.read() == DATA else "wrong bytes"), seconds

    def fetch_half_closed(self, certificate, source, pause=0.0, patience=10):
        """The same GET, whole, after which the client shuts its sending side (as some
        HTTP/1.0 clients do) and reads the answer: (status, seconds). PAUSE seconds between
        the handshake and the request let the server take the connection past its handshake
        first (else the request comes with the handshake's last flight); PATIENCE seconds at
        most for each step."""
        context = agent_context(certificate)
        start = time.monotonic()
        answer = b""
        try:
            raw = socket.create_connection(("127.0.0.1", self.port), timeout=patience,
                                           source_address=(source, 0))
            with context.wrap_socket(raw) as conn:
                time.sleep(pause)
                conn.sendall(b"GET /%s HTTP/1.0\r\nHost: x\r\n\r\n" % DIGEST.encode())
                # The TLS layer stays; the connection's sending side is shut below it.
                with socket.socket(fileno=os.dup(conn.fileno())) as same:
                    same.shutdown(socket.SHUT_WR)
                while True:
                    piece = conn.recv(65536)
                    if not piece:
                        break
                    answer += piece
        except (OSError, ssl.SSLError):
            pass
        seconds = time.monotonic() - start
        if not answer.startswith(b"HTTP/1.1 200"):
            return "refused" if not answer else answer[:12].decode("latin-1"), seconds
        return ("200" if answer.endswith(DATA) else "wrong bytes"), seconds

    def hold(self, kinds, options, certificates):
        extra = ["--source", HOLDERS_ADDRESS] + options
        if certificates:
            extra += ["--certs", ",".join(self.holder_certificates[:certificates])]
        h = Holders(None, HOLDERS_ADDRESS, HOLDERS, kinds, seconds=240, extra=extra,
                    port=self.port)
        self.holders.append(h)
        h.wait_for(lambda line: line == "held", "all %d connections held" % HOLDERS, 120)
        return h

    def test_every_kind_of_holder_leaves_peers_served(self):
        self.start_serving_agent()
        pid = self.agent.pid
        before = descriptors(pid)
        rows = []
        for name, kinds, options, certificates in HOLDINGS:
            if ROWS and not any(w in name for w in ROWS):
                continue
            control = []
            for _ in range(CONTROL_FETCHES):
                for peer, source in ((self.peers[1], HOLDERS_ADDRESS),
                                     (self.peers[2], OTHER_ADDRESS)):
                    control.append(self.fetch(peer, source))
            if any(status != "200" for status, _ in control):
                failures_before = ["without the holders: %s" % ", ".join(
                    "%s after %.2f s" % c for c in control)]
            else:
                failures_before = []
            slack = max(seconds for _, seconds in control)
            holders = self.hold(kinds, options, certificates)
            # Settled: the agent has seen them all, and the first refusals and cuts are past.
            time.sleep(2)
            times, failures, most = {}, failures_before, descriptors(pid)
            cpu0, wall0 = cpu_seconds(pid), time.monotonic()
            for round_number in range(ROUNDS):
                for label, peer, source in (("own address", self.peers[1], HOLDERS_ADDRESS),
                                            ("other address", self.peers[2], OTHER_ADDRESS)):
                    half = round_number == ROUNDS - 1 and label == "own address"
                    status, seconds = (self.fetch_half_closed if half else self.fetch)(
                        peer, source)
                    times.setdefault(label, []).append(seconds)
                    if status != "200":
                        failures.append("%s%s: %s after %.2f s" % (
                            label, " (half-closed)" if half else "", status, seconds))
                most = max(most, descriptors(pid))
                time.sleep(0.5)
            behind = None
            if certificates > 1:
                # A whole request, half-closed, from a holder's certificate: it waits (after
                # its handshake) for its certificate's share, behind the certificate's other
                # connections (seconds, at times a minute, as their places turn over in turns
                # that favour certificates holding fewer), and is answered all the same.
                status, behind = self.fetch_half_closed(self.holder_certificates[0],
                                                        OTHER_ADDRESS, pause=0.3, patience=180)
                if status != "200":
                    failures.append("half-closed behind its certificate's share: %s after "
                                    "%.2f s" % (status, behind))
            share = (cpu_seconds(pid) - cpu0) / (time.monotonic() - wall0)
            holders.stop()
            self.holders.remove(holders)
            gone = time.monotonic()
            status, after = self.fetch(self.peers[1], HOLDERS_ADDRESS)
            if status != "200":
                failures.append("after the holders: %s" % status)
            while server_connections(pid, self.port) > 0 and time.monotonic() - gone < 30:
                time.sleep(0.02)
            idle = time.monotonic() - gone
            rows.append((name, times["own address"] + times["other address"], after, idle, most,
                         failures, max(times["own address"]), max(times["other address"]),
                         share, behind, slack))
        table = ["%-48s %7s %7s %7s %7s %7s %7s %7s %5s %4s" % (
            "holders (%d, from %s)" % (HOLDERS, HOLDERS_ADDRESS), "median", "max", "own",
            "other", "after", "idle", "without", "core", "fds")]
        for name, times, after, idle, most, failures, own, other, share, behind, slack in rows:
            ordered = sorted(times)
            table.append("%-48s %6.3fs %6.3fs %6.3fs %6.3fs %6.3fs %6.3fs %6.3fs %4.0f%% %4d%s" % (
                name, ordered[len(ordered) // 2], ordered[-1], own, other, after, idle, slack,
                100 * share, most, "  " + "; ".join(failures) if failures else ""))
            if behind is not None:
                table.append("%-48s %6.3fs" % ("  a half-closed request behind their share",
                                               behind))
        worst = max(rows, key=lambda r: max(r[1]))
        table.append("worst: %s, a peer waited %.3f s at most (descriptors %d at the start; "
                     "own/other: the peer from the holders' address, from another; without: "
                     "the slowest of their fetches before the holders came)" %
                     (worst[0], max(worst[1]), before))
        sys.stderr.write("\n".join(table) + "\n")
        if BENCH:
            sys.stdout.write("\n".join(table) + "\n")
        failed = [r[0] for r in rows if r[5]]
        self.assertEqual(failed, [], "\n".join(table) + "\n" + self.story())
        for name, times, after, idle, most, failures, _, _, _, _, slack in rows:
            self.assertLess(max(times), FETCH_SECONDS + slack, name + "\n" + self.story())
            self.assertLess(after, FETCH_SECONDS + slack, name)
            self.assertLess(idle, IDLE_AGAIN_SECONDS, name)
            self.assertLessEqual(most, before + DESCRIPTORS // 4 + 20 + 8, name)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)

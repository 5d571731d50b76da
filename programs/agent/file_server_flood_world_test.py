#!/usr/bin/env python3
"""The agent's HTTPS file server under a flood of clients without an agent certificate: one
ORVClient in a network namespace of the test's own, registered to the test relay (in the
bridge's namespace), which issues its client certificate under the example deployment.
Two hundred clients hold connections to its file server (testing/net/holding_clients.py):
idle TCP, a TLS client hello trickled a byte at a time, and TLS without a certificate
trickling a header line. A peer presenting an agent certificate of the deployment is served
within a second every time, the agent spends little of a core on the holders, and its
descriptors stay bounded when even more clients come than it keeps.

    file_server_flood_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [unittest args]

Needs root for the namespaces; skipped without it, failed under CI=true.
"""

import hashlib
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
from agent_namespaces import Bridge, wait_until  # noqa: E402
from orvclient_world import World  # noqa: E402
from world_case import require  # noqa: E402

SUBNET = "10.77.31"
PORT = 52311
HOLDERS = 200
# The server keeps at most this many unproven connections (net/server/http_server.h) and
# at most MaxConnections (20 by default) admitted ones.
UNPROVEN_CAP = 256
MAX_CONNECTIONS = 20
DATA = b"".join(hashlib.sha256(b"flood-%d" % i).hexdigest().encode() for i in range(4000))
DIGEST = hashlib.sha256(DATA).hexdigest()
# The fetch that must be quick, and the share of a core the agent may spend meanwhile: the
# goal is 5% (the sanitized test build alone takes about 3% at idle), the bound here is
# generous; the figures of a run are its last line on standard error, and the benchmark
# row (file_server_flood_benchmark, ORV_FLOOD_BENCH=1) adds the idle share beside them.
FETCH_SECONDS = 1.0
CPU_SHARE = 0.20
BENCH = os.environ.get("ORV_FLOOD_BENCH") == "1"


def cpu_seconds(pid):
    """User and system time of the whole process (all its threads)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


class Holders:
    """holding_clients.py in the bridge's namespace, its lines read on a thread of its own."""

    def __init__(self, bridge, address, count, kinds, seconds=240):
        self.lines = queue.Queue()
        self.seen = []
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", bridge.switch, sys.executable,
             os.path.join(SOURCE, "testing/net/holding_clients.py"), address, str(PORT),
             str(count), str(seconds), kinds],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.strip())
        self.lines.put(None)

    def wait_for(self, predicate, what, timeout):
        """Reads lines until predicate(line) holds; fails after timeout or at the end."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            try:
                line = self.lines.get(timeout=max(0.01, left))
            except queue.Empty:
                line = ""
            if line is None or left <= 0:
                raise AssertionError("the holders never showed %s; they said: %s" %
                                     (what, self.seen[-10:]))
            self.seen.append(line)
            if predicate(line):
                return line

    def closed(self):
        """How many connections the server has closed so far."""
        while True:
            try:
                line = self.lines.get_nowait()
            except queue.Empty:
                break
            self.seen.append(line or "")
        return sum(1 for line in self.seen if line.startswith("closed "))

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(60)


class FileServerUnderFlood(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bridge = Bridge("orvfs%d" % os.getpid(), SUBNET)
        require(cls.bridge.allowed(), "network namespaces are not allowed here (needs root)")
        require(shutil.which("curl") is not None, "curl is missing")
        cls.folder = tempfile.mkdtemp(prefix="orvclient-flood-")
        try:
            cls.bridge.make(1)
            cls.world = World(PROGRAM, DEPLOYMENT_BASE, SOURCE, cls.folder)
            cls.world.settings.update({"_ORVClient_Kestrin_Enabled": "1"})
            cls.world.make()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.bridge.remove()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.holders = []
        self.agent = None
        plan = {"authenticating": True, "listen_port": PORT}
        self.world.settings["__RelayServer1"] = self.bridge.relay_url(
            self.bridge.start_relay(self.world, plan, lifetime=900))
        self.world.port = None
        self.world.make_root()

    def tearDown(self):
        for h in self.holders:
            h.stop()
        if self.agent is not None and self.agent.poll() is None:
            self.agent.kill()
            self.agent.wait(60)
        self.bridge.stop_relay()

    def fetch(self):
        """The agent's own certificate is an agent certificate of the deployment: GET of the
        cached file with it, from the bridge's namespace. (status, seconds of the transfer)."""
        keys = os.path.join(self.world.storage, "KeyStorage")
        out = os.path.join(self.folder, "fetched")
        args = ["ip", "netns", "exec", self.bridge.switch, "curl", "-sk", "--max-time", "20",
                "--cert", os.path.join(keys, "__ClientCertificate.crt"),
                "--key", os.path.join(keys, "__ClientKey.pvk"), "-o", out,
                "-w", "%{http_code} %{time_total}",
                "https://%s:%d/%s" % (self.bridge.agent_address(1), PORT, DIGEST)]
        r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
        code, seconds = (r.stdout.decode().split() + ["000", "0"])[:2]
        if r.returncode != 0 or code != "200":
            return "refused" if code == "000" else code, float(seconds)
        with open(out, "rb") as f:
            return ("200" if f.read() == DATA else "wrong bytes"), float(seconds)

    def story(self):
        return "\n".join(self.world.log_entries()[-30:])

    def start_serving_agent(self):
        self.agent = self.bridge.start_agent(PROGRAM, 1, self.world.root,
                                             os.path.join(self.folder, "agent.out"))
        cert = os.path.join(self.world.storage, "KeyStorage/__ClientCertificate.crt")
        cache = os.path.join(self.world.storage, "__ORVData/__Global/__PeerCache")
        wait_until(lambda: os.path.exists(cert) and os.path.isdir(cache),
                   "the agent's certificate and its cache folder", 240, [self.agent])
        with open(os.path.join(cache, DIGEST), "wb") as f:
            f.write(DATA)
        try:
            wait_until(lambda: self.fetch()[0] == "200", "the agent's file server", 240,
                       [self.agent])
        except AssertionError as e:
            raise AssertionError(str(e) + "\n" + self.story())

    def hold(self, count, kinds):
        h = Holders(self.bridge, self.bridge.agent_address(1), count, kinds)
        self.holders.append(h)
        h.wait_for(lambda line: line == "held", "all %d connections held" % count, 120)
        return h

    def test_clients_without_an_agent_certificate_keep_no_peer_waiting(self):
        self.start_serving_agent()
        pid = self.agent.pid
        before = descriptors(pid)
        idle = None
        if BENCH:
            # The same agent without holders, over a span as long as the flood's below.
            cpu0, wall0 = cpu_seconds(pid), time.monotonic()
            time.sleep(6)
            idle = (cpu_seconds(pid) - cpu0) / (time.monotonic() - wall0)
        flood = self.hold(HOLDERS, "idle,hello,header")
        cpu0, wall0 = cpu_seconds(pid), time.monotonic()
        times = []
        for attempt in range(10):
            status, seconds = self.fetch()
            self.assertEqual(status, "200", "attempt %d\n%s" % (attempt, self.story()))
            times.append(seconds)
        # The share of a core over a stretch in which every trickling holder sent at least
        # 25 more pieces (5 s at their pace), the fetches included.
        flood.wait_for(lambda line: line.startswith("pieces ") and int(line.split()[1]) >= 25,
                       "25 pieces from every trickling holder", 120)
        share = (cpu_seconds(pid) - cpu0) / (time.monotonic() - wall0)
        held = descriptors(pid)
        self.assertEqual(flood.closed(), 0, "the server closed holders within their time-out")
        self.assertLess(max(times), FETCH_SECONDS, "fetch seconds %r" % times)
        self.assertLess(share, CPU_SHARE, "the agent took %.1f%% of a core" % (100 * share))
        self.assertGreaterEqual(held, before + HOLDERS)

        # More clients than the server keeps unproven: the oldest give way, the descriptors
        # stay bounded, and the peer is still served at once.
        more = self.hold(UNPROVEN_CAP, "idle")
        self.assertLessEqual(descriptors(pid), before + UNPROVEN_CAP + MAX_CONNECTIONS + 4)
        status, seconds = self.fetch()
        self.assertEqual(status, "200", self.story())
        self.assertLess(seconds, FETCH_SECONDS)
        wait_until(lambda: flood.closed() + more.closed() >= HOLDERS,
                   "the oldest holders closed for newer ones", 60, [self.agent])
        self.assertLessEqual(descriptors(pid), before + UNPROVEN_CAP + MAX_CONNECTIONS + 4)
        sys.stderr.write("fetch seconds %s; agent %.2f%% of a core%s; descriptors %d -> %d\n" %
                         (" ".join("%.3f" % t for t in times), 100 * share,
                          "" if idle is None else " (idle %.2f%%)" % (100 * idle), before, held))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)

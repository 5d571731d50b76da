#!/usr/bin/env python3
"""The agent's HTTPS file server under floods of clients: one ORVClient in a network
namespace of the test's own, registered to the test relay (in the bridge's namespace), which
issues its client certificate under the example deployment.

Without an agent certificate: two hundred clients hold connections to its file server
(testing/net/holding_clients.py): idle TCP, a TLS client hello trickled a byte at a time,
and TLS without a certificate trickling a header line. A peer presenting an agent
certificate of the deployment is served within a second every time, the agent spends little
of a core on the holders, and its descriptors stay bounded when even more clients come than
it keeps.

With agent certificates of the deployment: two hundred clients presenting one certificate
from the bridge's address, and two hundred presenting two others from a second address,
each dripping its request line a byte at a time and starting again a second after its
connection ended. Each certificate holds at most its share of the places (a fifth of
MaxConnections), each place until the head deadline (10 s) cuts it; an address's further
connections wait unread, before their handshakes or, once their certificates have been
seen to hold their shares, after them. A different peer (another certificate, a third
address) is served within a second every time, at little cost and with bounded
descriptors. And with the two hundred of one certificate alone, a peer with a certificate
of its own at their very address (another agent behind a shared address) is served within
a second too: the address's connections go through their handshakes one at a time, and
its certificate has places left. Once such holders (all of them presenting the certificate,
or a third) have closed, the connections they left waiting, before their handshakes or
after them, give their places back at once: a fetch with their certificate from their
address is served within a second, and the agent holds none of their connections within
two.

After either flood the agent's resident memory comes back to within 2 MB of what it was
before it (VmRSS, read once it has settled; under AddressSanitizer see ASAN below).

    file_server_flood_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [unittest args]

Needs root for the namespaces; skipped without it, failed under CI=true.
"""

import collections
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
from agent_namespaces import Bridge, sh, wait_until  # noqa: E402
from orvclient_world import World, ends_with_this_process  # noqa: E402
from world_case import require, rss_kb  # noqa: E402

SUBNET = "10.77.31"
PORT = 52311
HOLDERS = 200
# The server keeps at most this many unproven connections (net/server/http_server.h) and
# at most MaxConnections (20 by default) admitted ones.
UNPROVEN_CAP = 256
MAX_CONNECTIONS = 20
# What one peer (one certificate, one address) may hold of them (net/fileserver/
# client_http_server.h), and how long a head may take (net/server/http_server.h).
PLACES_PER_PEER = MAX_CONNECTIONS // 5
HEAD_DEADLINE = 10.0
# The holders with agent certificates: one certificate from the bridge's own address, two
# others from a second one; the peer that must be served comes from a third.
HOLDER_ADDRESS = SUBNET + ".254"
SECOND_ADDRESS = SUBNET + ".253"
PEER_ADDRESS = SUBNET + ".252"
# A holder whose connection ended (cut, refused, or given up waiting) starts again a second
# later; the agent's cost grows with the rate of such new connections (see the notes of
# file_server_flood_benchmark).
AGAIN = 1.0
# Resident memory after a flood, once every holder has gone, against before it.
RSS_GROWTH_KB = 2048
DATA = b"".join(hashlib.sha256(b"flood-%d" % i).hexdigest().encode() for i in range(4000))
DIGEST = hashlib.sha256(DATA).hexdigest()
# The fetch that must be quick, and the share of a core the agent may spend meanwhile: the
# goal is 5% (the sanitized test build alone takes about 3% at idle), the bound here is
# generous; the figures of a run are its last line on standard error, and the benchmark
# row (file_server_flood_benchmark, ORV_FLOOD_BENCH=1) adds the idle share beside them.
FETCH_SECONDS = 1.0
# Once every holder has closed, the agent holds none of their connections within this.
IDLE_AGAIN_SECONDS = 2.0
CPU_SHARE = 0.20
BENCH = os.environ.get("ORV_FLOOD_BENCH") == "1"
# An agent built with AddressSanitizer (the test build: ORV_SANITIZE, set by CTest) keeps
# every freed block in its quarantine, which grows for as long as the agent runs: its
# memory would never settle. For this test the quarantine is off (the rest of the sanitizer
# stays on), and the memory before a flood is read after a first flood of the same holders
# has come and gone, since the sanitizer keeps its own memory for what a flood first took
# (its shadow of the heap touched, its allocator's bookkeeping of each block size).
ASAN = "address" in os.environ.get("ORV_SANITIZE", "")
if ASAN:
    os.environ["ASAN_OPTIONS"] = ":".join(
        o for o in (os.environ.get("ASAN_OPTIONS", ""),
                    "quarantine_size_mb=0:thread_local_quarantine_size_kb=0") if o)


def cpu_seconds(pid):
    """User and system time of the whole process (all its threads)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def server_connections(pid, port=PORT):
    """The connections of the file server's PORT that the agent still holds (its sockets
    in its namespace's tables, listening ones left out)."""
    inodes = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            link = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if link.startswith("socket:["):
            inodes.add(link[8:-1])
    held = 0
    for table in ("tcp", "tcp6"):
        with open("/proc/%d/net/%s" % (pid, table)) as f:
            next(f)
            for line in f:
                fields = line.split()
                local = int(fields[1].rsplit(":", 1)[1], 16)
                held += local == port and fields[3] != "0A" and fields[9] in inodes
    return held


def settled_rss(pid, processes, span=3.0, spread=256, timeout=120):
    """VmRSS (KB) once it has kept within SPREAD KB for SPAN seconds: a bounded poll, read
    every 0.1 s; the last reading."""
    readings = collections.deque()
    deadline = time.monotonic() + timeout
    while True:
        now = time.monotonic()
        readings.append((now, rss_kb(pid)))
        while now - readings[0][0] > span:
            readings.popleft()
        values = [v for _, v in readings]
        if now - readings[0][0] >= span - 0.15 and max(values) - min(values) <= spread:
            return values[-1]
        if now > deadline:
            raise AssertionError("the agent's memory never settled: %s" % values[-10:])
        for p in processes:
            if p.poll() is not None:
                raise AssertionError("the agent ended (status %s)" % p.returncode)
        time.sleep(0.1)


def make_agent_certificate(folder, name, serial):
    """An agent certificate of the example deployment, issued by its owner as the relay
    issues them; "CERT:KEY" as holding_clients.py takes it."""
    dep = os.path.join(folder, "deployment")
    key, csr, cert = (os.path.join(folder, name + e) for e in (".key", ".csr", ".pem"))
    sh(["openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj",
        "/CN=%s/O=Example Org" % name, "-keyout", key, "-out", csr])
    sh(["openssl", "x509", "-req", "-in", csr, "-CA", os.path.join(dep, "owner.pem"),
        "-CAkey", os.path.join(dep, "owner.key"), "-set_serial", str(serial), "-days", "30",
        "-sha256", "-out", cert])
    return cert + ":" + key


class Holders:
    """holding_clients.py in the bridge's namespace (in this one without a bridge), its
    lines read on a thread of its own."""

    def __init__(self, bridge, address, count, kinds, seconds=240, extra=(), port=PORT):
        self.lines = queue.Queue()
        self.seen = []
        self.process = subprocess.Popen(
            (["ip", "netns", "exec", bridge.switch] if bridge else []) +
            [sys.executable, os.path.join(SOURCE, "testing/net/holding_clients.py"), address,
             str(port), str(count), str(seconds), kinds] + list(extra),
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
            preexec_fn=ends_with_this_process())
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

    def _drain(self):
        while True:
            try:
                line = self.lines.get_nowait()
            except queue.Empty:
                break
            self.seen.append(line or "")

    def closed(self):
        """How many connections the server has closed so far."""
        self._drain()
        return sum(1 for line in self.seen if line.startswith("closed "))

    def dripped(self):
        """The seconds each connection that dripped its request line lived until the server
        cut it, so far."""
        self._drain()
        return [float(line.split()[1]) for line in self.seen if line.startswith("dripped ")]

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(60)


def cache_the_file(world, agent):
    """Once the agent has its certificate and its peer cache folder, puts DATA in the cache
    under its DIGEST."""
    cert = os.path.join(world.storage, "KeyStorage/__ClientCertificate.crt")
    cache = os.path.join(world.storage, "__ORVData/__Global/__PeerCache")
    wait_until(lambda: os.path.exists(cert) and os.path.isdir(cache),
               "the agent's certificate and its cache folder", 240, [agent])
    with open(os.path.join(cache, DIGEST), "wb") as f:
        f.write(DATA)


def stop_all(holders, agent):
    """Ends every holder, then the agent."""
    for h in holders:
        h.stop()
    if agent is not None and agent.poll() is None:
        agent.kill()
        agent.wait(60)


class FileServerUnderFlood(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bridge = Bridge("orvfs%d" % os.getpid(), SUBNET)
        require(cls.bridge.allowed(), "network namespaces are not allowed here (needs root)")
        require(shutil.which("curl") is not None, "curl is missing")
        cls.folder = tempfile.mkdtemp(prefix="orvclient-flood-")
        try:
            cls.bridge.make(1)
            # Two more addresses of the bridge's namespace, as of two more hosts.
            for address in (SECOND_ADDRESS, PEER_ADDRESS):
                sh(["ip", "-n", cls.bridge.switch, "addr", "add", address + "/24", "dev", "br0"])
            cls.world = World(PROGRAM, DEPLOYMENT_BASE, SOURCE, cls.folder)
            cls.world.settings.update({"_ORVClient_Kestrin_Enabled": "1"})
            cls.world.make()
            cls.certificates = [make_agent_certificate(cls.folder, "holder-%d" % i, 9100 + i)
                                for i in range(3)]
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
        stop_all(self.holders, self.agent)
        self.bridge.stop_relay()

    def fetch(self, source=None, certificate=None):
        """The agent's own certificate is an agent certificate of the deployment: GET of the
        cached file with it (with CERTIFICATE, "CERT:KEY", when given), from the bridge's
        namespace (from SOURCE, one of its addresses, when given). (status, seconds of the
        transfer)."""
        keys = os.path.join(self.world.storage, "KeyStorage")
        cert, key = (certificate.split(":") if certificate else
                     (os.path.join(keys, "__ClientCertificate.crt"),
                      os.path.join(keys, "__ClientKey.pvk")))
        out = os.path.join(self.folder, "fetched")
        args = ["ip", "netns", "exec", self.bridge.switch, "curl", "-sk", "--max-time", "20",
                "--cert", cert, "--key", key, "-o", out,
                "-w", "%{http_code} %{time_total}",
                "https://%s:%d/%s" % (self.bridge.agent_address(1), PORT, DIGEST)]
        if source:
            args[5:5] = ["--interface", source]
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
        cache_the_file(self.world, self.agent)
        try:
            wait_until(lambda: self.fetch()[0] == "200", "the agent's file server", 240,
                       [self.agent])
        except AssertionError as e:
            raise AssertionError(str(e) + "\n" + self.story())

    def hold(self, count, kinds, extra=()):
        h = Holders(self.bridge, self.bridge.agent_address(1), count, kinds, extra=extra)
        self.holders.append(h)
        h.wait_for(lambda line: line == "held", "all %d connections held" % count, 120)
        return h

    def idle_share(self, pid):
        """With ORV_FLOOD_BENCH=1, the agent's share of a core without holders, over a span as
        long as a flood's measurement; None otherwise."""
        if not BENCH:
            return None
        cpu0, wall0 = cpu_seconds(pid), time.monotonic()
        time.sleep(6)
        return (cpu_seconds(pid) - cpu0) / (time.monotonic() - wall0)

    def end_holders(self, pid):
        """Ends every holder and waits (bounded) until the server has let their connections
        go."""
        for h in self.holders:
            h.stop()
        self.holders = []
        wait_until(lambda: server_connections(pid) == 0, "the holders' connections gone", 60,
                   [self.agent])

    def memory_before(self, pid, flood):
        """The agent's settled VmRSS (KB) before a flood; under AddressSanitizer, once a first
        FLOOD() has come and gone (see ASAN)."""
        if ASAN:
            flood()
            self.end_holders(pid)
        return settled_rss(pid, [self.agent])

    def memory_after(self, pid):
        """The agent's settled VmRSS (KB) once every holder has gone."""
        self.end_holders(pid)
        return settled_rss(pid, [self.agent])

    def check_memory(self, rss_before, rss):
        self.assertLessEqual(rss - rss_before, RSS_GROWTH_KB,
                             "VmRSS %d KB before the flood, %d KB after it" % (rss_before, rss))

    def test_clients_without_an_agent_certificate_keep_no_peer_waiting(self):
        self.start_serving_agent()
        pid = self.agent.pid
        before = descriptors(pid)
        idle = self.idle_share(pid)
        rss_before = self.memory_before(pid, lambda: self.hold(HOLDERS, "idle,hello,header"))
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
        # The file server's own connections: the agent's other descriptors (a relay transfer,
        # a log being written) come and go on a busy machine.
        held = server_connections(pid)
        peak = rss_kb(pid)
        self.assertEqual(flood.closed(), 0, "the server closed holders within their time-out")
        self.assertLess(max(times), FETCH_SECONDS, "fetch seconds %r" % times)
        self.assertLess(share, CPU_SHARE, "the agent took %.1f%% of a core" % (100 * share))
        self.assertGreaterEqual(held, HOLDERS, "the connections the server holds\n" + self.story())

        # More clients than the server keeps unproven: the oldest give way, the descriptors
        # stay bounded, and the peer is still served at once.
        more = self.hold(UNPROVEN_CAP, "idle")
        self.assertLessEqual(descriptors(pid), before + UNPROVEN_CAP + MAX_CONNECTIONS + 4)
        peak = max(peak, rss_kb(pid))
        status, seconds = self.fetch()
        self.assertEqual(status, "200", self.story())
        self.assertLess(seconds, FETCH_SECONDS)
        wait_until(lambda: flood.closed() + more.closed() >= HOLDERS,
                   "the oldest holders closed for newer ones", 60, [self.agent])
        self.assertLessEqual(descriptors(pid), before + UNPROVEN_CAP + MAX_CONNECTIONS + 4)
        rss = self.memory_after(pid)
        sys.stderr.write("fetch seconds %s; agent %.2f%% of a core%s; descriptors %d -> %d; "
                         "VmRSS %.1f MB before the flood, %.1f MB in it, %.1f MB after it\n" %
                         (" ".join("%.3f" % t for t in times), 100 * share,
                          "" if idle is None else " (idle %.2f%%)" % (100 * idle), before, held,
                          rss_before / 1024, peak / 1024, rss / 1024))
        self.check_memory(rss_before, rss)

    def hold_agents(self):
        """The two groups of holders with agent certificates: one certificate from the
        bridge's address, two others from a second address."""
        one = self.hold(HOLDERS, "agent", ["--source", HOLDER_ADDRESS, "--again", str(AGAIN),
                                           "--certs", self.certificates[0]])
        other = self.hold(HOLDERS, "agent", ["--source", SECOND_ADDRESS, "--again", str(AGAIN),
                                             "--certs", ",".join(self.certificates[1:])])
        return one, other

    def test_agents_dripping_their_request_lines_keep_no_other_peer_waiting(self):
        self.start_serving_agent()
        pid = self.agent.pid
        before = descriptors(pid)
        idle = self.idle_share(pid)
        rss_before = self.memory_before(pid, self.hold_agents)
        one, other = self.hold_agents()
        # Measured once every holder's first connection is past its handshake: the burst of
        # four hundred first handshakes is the sanitized agent's processor time, which a busy
        # machine stretches; what is measured here is the dripping that follows.
        for holders in (one, other):
            holders.wait_for(lambda line: line == "shaken", "every holder's first handshake",
                             180)
        cpu0, wall0 = cpu_seconds(pid), time.monotonic()
        ended0 = one.closed() + other.closed()
        times, most, peak = [], descriptors(pid), rss_kb(pid)

        def fetch():
            status, seconds = self.fetch(PEER_ADDRESS)
            self.assertEqual(status, "200", "fetch %d\n%s" % (len(times), self.story()))
            times.append(seconds)

        def cut(holders):
            """The lives of the holders' connections that held a place until cut."""
            return [t for t in holders.dripped() if t >= HEAD_DEADLINE / 2]
        for _ in range(10):
            fetch()
        # Over a stretch in which each group's places were cut at the head deadline and taken
        # again (at least one life of a place), the peer comes again after each cut.
        seen = 0
        while len(cut(one)) < PLACES_PER_PEER or len(cut(other)) < PLACES_PER_PEER:
            wait_until(lambda: len(cut(one)) + len(cut(other)) > seen,
                       "a place cut at the head deadline", 60, [self.agent])
            seen = len(cut(one)) + len(cut(other))
            most = max(most, descriptors(pid))
            peak = max(peak, rss_kb(pid))
            fetch()
        wall = time.monotonic() - wall0
        share = (cpu_seconds(pid) - cpu0) / wall
        ended = one.closed() + other.closed() - ended0
        lives = one.dripped() + other.dripped()
        cuts = cut(one) + cut(other)
        self.assertLess(max(times), FETCH_SECONDS, "fetch seconds %r" % times)
        self.assertLess(share, CPU_SHARE, "the agent took %.1f%% of a core" % (100 * share))
        # A holder's connection may wait for its certificate's place after its handshake, so
        # its life is no place's; but the places taken as the flood came were cut at the
        # head deadline, not held until the read time-out (a minute).
        self.assertLess(wall, HEAD_DEADLINE + 10, "lives of dripping connections %r" % lives)
        self.assertLessEqual(most, before + UNPROVEN_CAP + MAX_CONNECTIONS + 4)
        rss = self.memory_after(pid)
        sys.stderr.write(
            "fetch seconds max %.3f mean %.3f over %d; agent %.2f%% of a core over %.1f s%s, "
            "in which %d holders' connections ended (%.0f/s); places cut after %.1f-%.1f s "
            "(%d); descriptors %d -> at most %d; VmRSS %.1f MB before the flood, %.1f MB in "
            "it, %.1f MB after it\n" %
            (max(times), sum(times) / len(times), len(times), 100 * share, wall,
             "" if idle is None else " (idle %.2f%%)" % (100 * idle), ended, ended / wall,
             min(cuts), max(cuts), len(cuts), before, most, rss_before / 1024, peak / 1024,
             rss / 1024))
        self.check_memory(rss_before, rss)

    def test_a_peer_at_the_holders_address_is_served_by_its_own_certificate(self):
        self.start_serving_agent()
        pid = self.agent.pid
        before = descriptors(pid)
        idle = self.idle_share(pid)
        holders = self.hold(HOLDERS, "agent", ["--source", HOLDER_ADDRESS, "--again", str(AGAIN),
                                               "--certs", self.certificates[0]])
        # Once every holder's first connection is past its handshake, the flood is settled:
        # four of them hold the certificate's places, the others wait for them.
        held = time.monotonic()
        holders.wait_for(lambda line: line == "shaken", "every holder's first handshake", 180)
        cpu0, wall0 = cpu_seconds(pid), time.monotonic()
        times, most = [], descriptors(pid)

        def fetch():
            status, seconds = self.fetch(HOLDER_ADDRESS)
            self.assertEqual(status, "200", "fetch %d\n%s" % (len(times), self.story()))
            times.append(seconds)

        def cut():
            return [t for t in holders.dripped() if t >= HEAD_DEADLINE / 2]
        cut0 = len(cut())
        for _ in range(10):
            fetch()
        # Over a stretch in which the certificate's places were cut at the head deadline
        # twice (taken again by holders waiting for them), the peer comes again after each
        # cut.
        seen = cut0
        while len(cut()) - cut0 < 2 * PLACES_PER_PEER:
            wait_until(lambda: len(cut()) > seen, "a place cut at the head deadline", 60,
                       [self.agent])
            seen = len(cut())
            most = max(most, descriptors(pid))
            fetch()
        wall = time.monotonic() - wall0
        share = (cpu_seconds(pid) - cpu0) / wall
        self.assertLess(max(times), FETCH_SECONDS, "fetch seconds %r" % times)
        self.assertLess(share, CPU_SHARE, "the agent took %.1f%% of a core" % (100 * share))
        self.assertLessEqual(most, before + UNPROVEN_CAP + MAX_CONNECTIONS + 4)
        sys.stderr.write(
            "at the holders' address: fetch seconds max %.3f mean %.3f over %d (%s); agent "
            "%.2f%% of a core over %.1f s%s; every holder past its first handshake %.1f s "
            "after all were connected; descriptors %d -> at most %d\n" %
            (max(times), sum(times) / len(times), len(times),
             " ".join("%.2f" % t for t in times), 100 * share, wall,
             "" if idle is None else " (idle %.2f%%)" % (100 * idle), wall0 - held, before,
             most))

    def test_connections_of_holders_that_closed_give_their_places_back_at_once(self):
        self.start_serving_agent()
        pid = self.agent.pid
        before = descriptors(pid)
        # Holders of one address presenting one certificate, a third of them or all: the
        # address's further connections wait before their handshakes, the certificate's after
        # them. Once all have closed, their places in both queues come free at once.
        figures = []
        for kinds in ("idle,hello,agent", "agent"):
            holders = self.hold(HOLDERS, kinds, ["--source", HOLDER_ADDRESS, "--again",
                                                 str(AGAIN), "--certs", self.certificates[0]])
            holders.wait_for(lambda line: line == "shaken", "every holder's first handshake",
                             180)
            # The agent's own descriptors (its files may have changed since its start), and
            # the holders' connections besides.
            held, own = descriptors(pid), descriptors(pid) - server_connections(pid)
            holders.stop()
            self.holders.remove(holders)
            gone = time.monotonic()
            status, seconds = self.fetch(HOLDER_ADDRESS, self.certificates[0])
            served = time.monotonic() - gone
            self.assertEqual(status, "200", "%s\n%s" % (kinds, self.story()))
            # Read on past the goal, bounded, so that a slow return is measured, not only seen.
            while server_connections(pid) > 0 and time.monotonic() - gone < 30 * IDLE_AGAIN_SECONDS:
                time.sleep(0.02)
            idle = time.monotonic() - gone
            left = server_connections(pid)
            figures.append((kinds, served, left, idle))
            sys.stderr.write(
                "holders (%s) closed: a fetch with their certificate served %.3f s after (its "
                "transfer %.3f s); descriptors %d at the start, %d with the holders, %d (%d of "
                "the agent's own) %.3f s after\n" %
                (kinds, served, seconds, before, held, descriptors(pid), own, idle))
        for kinds, served, left, idle in figures:
            self.assertLess(served, FETCH_SECONDS, kinds)
            self.assertEqual(left, 0, kinds)
            self.assertLess(idle, IDLE_AGAIN_SECONDS, kinds)

if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)

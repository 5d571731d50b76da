#!/usr/bin/env python3
"""The agent's HTTPS file server under a flood that changes kind every period, from its real
peers' own address, on loopback: one ORVClient registered to the test relay (both on
127.0.0.1), its file server bound to 127.0.0.1 alone, on a port free at the start.

For each case of CASES, two hundred clients from 127.0.0.1 (testing/net/changing_holders.py)
each close their connection once it is a period old (0.5, 1, 3 or 10 s) and open the next as
the next kind of the turn: fifty peers' certificates dripping their heads, idle TCP, TLS
without a certificate, a client hello a byte at a time, another peer's certificate dripping;
all of them the same kind at once (so that the whole flood turns from peers holding their
places to idle connections at once), or, at 1 s, each a kind ahead of the one before. From
the moment the first holder connects (the two hundred arriving at once are part of the
flood), two peers with certificates of their own from the holders' very address, and one
from another (127.0.0.9), fetch a file of the peer cache once a second each for 12 s, or two
periods and two seconds when longer: every fetch is answered, at least 95 in 100 within a
second and none after a second and a half; once the holders have gone, a fetch from their
address is answered within a second. Each bound is counted beyond the slowest of the same
peers' fetches without the flood, made just before it in the same run (on a busy machine a
fetch takes its time, flood or not), and holds for the agent's own time of each fetch: its
time less what the agent's serving thread spent ready to run but waiting for a processor
meanwhile (/proc's schedstat). A serving thread that has the flood's handshakes to make on a
machine loaded beyond its processors is given a fraction of one, and a fetch stretches by
what the machine withheld, not by what the agent did; on a machine with a processor to
spare, the wait is nothing and the bounds hold as they are. The fetch figures (per case and
peer: how many, answered, within the bound, median and worst of the own times, worst time,
most withheld; those of the holders' first turn apart) are printed on standard error before
any goal is checked.

    file_server_changing_flood_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [args]

ORV_FLOOD_PERIODS (comma-separated seconds) runs only the cases of those periods. The test
lowers its own descriptor limit, which the agent and the holders inherit, as
file_server_holders_world_test.py does.
"""

import http.client
import os
import queue
import socket
import ssl
import subprocess
import sys
import threading
import time
import unittest

PROGRAM, DEPLOYMENT_BASE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from orvclient_world import ends_with_this_process  # noqa: E402
from file_server_flood_world_test import DATA, DIGEST, Holders, server_connections  # noqa: E402
from file_server_holders_world_test import (HOLDERS_ADDRESS, LoopbackFileServer,  # noqa: E402
                                            agent_context, cpu_seconds)

HOLDERS = 200
OTHER_ADDRESS = "127.0.0.9"
# The cases: the holders' period, and whether they change kind together (all of them the
# same kind at once, so that a turn of the whole flood from peers' certificates to idle TCP
# comes at once) or each a kind ahead of the one before (every kind held at every moment).
CASES = [(0.5, True), (1.0, True), (3.0, True), (10.0, True), (1.0, False)]
# ORV_FLOOD_PERIODS (comma-separated seconds): only the cases of those periods.
PERIODS = [float(p) for p in os.environ.get("ORV_FLOOD_PERIODS", "").split(",") if p]
CERTIFICATES = 50
KINDS = "certs,idle,header,hello,other"
# How long the peers fetch under the flood of a period, from the first holder's connect (the
# holders change kind twice at least); each fetch's own bound.
MIN_FETCHING_SECONDS = 12
FETCH_TIMEOUT = 10.0
# Fetches of each peer without the flood, just before it: the control of the bounds below.
CONTROL_FETCHES = 2
# What the peers must meet beyond the control: every fetch answered, this share within the
# first bound, all within the second; after the holders, within the first.
FETCH_SECONDS = 1.0
WITHIN_SHARE = 0.95
LATEST_SECONDS = 1.5


def runnable_seconds(pid):
    """Of each thread of PID: (seconds on a processor, seconds ready to run but waiting for
    one), from /proc's schedstat; {} where the kernel keeps none."""
    times = {}
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return times
    for tid in tids:
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                ran, waited = f.read().split()[:2]
        except (OSError, ValueError):
            continue
        times[tid] = (int(ran) / 1e9, int(waited) / 1e9)
    return times


def withheld_seconds(before, after):
    """What the machine withheld from the agent between two runnable_seconds: the wait of the
    thread that was runnable longest meanwhile (the serving thread, whenever it has a flood to
    serve; the others sleep)."""
    busiest = (0.0, 0.0)
    for tid, (ran, waited) in after.items():
        if tid in before:
            d = (ran - before[tid][0], waited - before[tid][1])
            if d[0] + d[1] > busiest[0] + busiest[1]:
                busiest = d
    return busiest[1]


def fetching_seconds(period):
    return max(MIN_FETCHING_SECONDS, 2 * period + 2)


class ChangingHolders(Holders):
    """changing_holders.py, its lines read as Holders reads holding_clients.py's."""

    def __init__(self, port, seconds, extra):
        self.lines = queue.Queue()
        self.seen = []
        # When each line came (monotonic), the first of its text.
        self.came = {}
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(SOURCE, "testing/net/changing_holders.py"),
             HOLDERS_ADDRESS, str(port), str(HOLDERS), str(seconds)] + list(extra),
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
            preexec_fn=ends_with_this_process())
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.came.setdefault(line.strip(), time.monotonic())
            self.lines.put(line.strip())
        self.lines.put(None)

    def leave(self):
        """Ends the holders once each has closed its connection: (connections, handshakes)
        over their whole run."""
        self.process.terminate()
        line = self.wait_for(lambda line: line.startswith("done "), "their end", 30)
        self.stop()
        self.process.stdout.close()
        return tuple(int(w) for w in line.split()[1:3])


class FileServerChangingFlood(LoopbackFileServer, unittest.TestCase):
    folder_prefix = "orvclient-changing-flood-"
    # The holders' peers' certificates, and one for "other".
    holder_certificates_made = CERTIFICATES + 1
    tools = ("openssl",)

    def fetch(self, certificate, source):
        """GET of the cached file with CERTIFICATE ("CERT:KEY") from SOURCE: (status, the
        agent's own seconds (below), seconds from the connect to the answer's last byte,
        (seconds to the connection, to the end of the client's handshake) or None, seconds the
        machine withheld from the agent meanwhile); the status is "200", another code, or what
        failed. The agent's own seconds: the fetch's less those withheld."""
        context = agent_context(certificate)
        before = runnable_seconds(self.agent.pid)
        start = time.monotonic()
        shaken = None
        connection = http.client.HTTPSConnection(
            "127.0.0.1", self.port, timeout=FETCH_TIMEOUT, context=context,
            source_address=(source, 0))
        try:
            connection.sock = socket.create_connection(("127.0.0.1", self.port), FETCH_TIMEOUT,
                                                       (source, 0))
            connected = time.monotonic() - start
            connection.sock = context.wrap_socket(connection.sock)
            shaken = (connected, time.monotonic() - start)
            connection.request("GET", "/" + DIGEST)
            answer = connection.getresponse()
            body = answer.read()
            status = str(answer.status) if answer.status != 200 or body == DATA else "wrong bytes"
        except (OSError, ssl.SSLError, http.client.HTTPException) as e:
            status = type(e).__name__
        finally:
            connection.close()
        seconds = time.monotonic() - start
        withheld = min(seconds, withheld_seconds(before, runnable_seconds(self.agent.pid)))
        return status, seconds - withheld, seconds, shaken, withheld

    def peers_of_the_test(self):
        return (("own address, peer 1", self.peers[1], HOLDERS_ADDRESS),
                ("own address, peer 2", self.peers[2], HOLDERS_ADDRESS),
                ("other address", self.peers[0], OTHER_ADDRESS))

    def flood(self, period, together):
        """One case: the control fetches, the holders of PERIOD (changing kind TOGETHER or
        not) with the peers fetching, the fetch after them. A dict of the figures and the
        lines of the table."""
        # Nothing of the case before is held any more.
        gone = time.monotonic()
        while server_connections(self.agent.pid, self.port) > 0 and time.monotonic() - gone < 30:
            time.sleep(0.02)
        control = []
        for _ in range(CONTROL_FETCHES):
            for _, certificate, source in self.peers_of_the_test():
                status, own, _, _, _ = self.fetch(certificate, source)
                control.append((status, own))
        slack = max(s for _, s in control)
        fetching = fetching_seconds(period)
        certs = ",".join(self.holder_certificates[:CERTIFICATES])
        started = time.monotonic()
        holders = ChangingHolders(self.port, fetching + 60,
                                  ["--source", HOLDERS_ADDRESS, "--certs", certs, "--kinds",
                                   KINDS, "--period", str(period)] +
                                  (["--together"] if together else []) + [
                                   "--other", self.holder_certificates[CERTIFICATES]])
        self.holders.append(holders)
        # Timed from the first holder's connect: the burst of two hundred arriving at once is
        # as much the flood as what follows.
        holders.wait_for(lambda line: line == "opening", "their first connect", 60)
        # Each peer fetches once a second (at once after a fetch that took longer).
        fetches = {}
        flooding, cpu0 = holders.came["opening"], cpu_seconds(self.agent.pid)
        end = flooding + fetching

        def peer(label, certificate, source):
            got = fetches.setdefault(label, [])
            while True:
                start = time.monotonic()
                if start >= end:
                    return
                got.append(self.fetch(certificate, source) + (start - flooding,))
                time.sleep(max(0.0, start + 1.0 - time.monotonic()))
        peers = [threading.Thread(target=peer, args=a, daemon=True)
                 for a in self.peers_of_the_test()]
        for t in peers:
            t.start()
        for t in peers:
            t.join(fetching + 2 * FETCH_TIMEOUT + 30)
        self.assertFalse(any(t.is_alive() for t in peers), "a peer's fetch never ended")
        running = holders.process.poll() is None
        flood = time.monotonic() - flooding
        connections, handshakes = holders.leave()
        self.holders.remove(holders)
        left = time.monotonic()
        share = (cpu_seconds(self.agent.pid) - cpu0) / (left - flooding)
        after_status, after, _, _, _ = self.fetch(self.peers[1], HOLDERS_ADDRESS)

        within_bound, latest_bound = FETCH_SECONDS + slack, LATEST_SECONDS + slack
        name = "period %.1f s, %s" % (period, "together" if together else "each its own kind")
        table = ["%s: %-30s %7s %8s %8s %7s %7s %10s %8s  %s" % (
            name, "peer (%d holders from %s)" % (HOLDERS, HOLDERS_ADDRESS), "fetches",
            "answered", "within", "median", "worst", "worst time", "withheld",
            "slow or failed (when, from the first holder's connect)")]
        everything = []
        for label in sorted(fetches):
            got = fetches[label]
            everything += got
            seconds = sorted(s for _, s, _, _, _, _ in got)
            failures = ["%s after %.2f s of its own (%.2f s, %.2f s withheld; connected %s) at "
                        "%.1f s" % (st, s, t, w,
                                    "-" if h is None else "%.2f s, shaken %.2f s" % h, at)
                        for st, s, t, h, w, at in got if st != "200" or s >= within_bound]
            table.append("  %-38s %7d %8d %8d %6.3fs %6.3fs %9.3fs %7.3fs  %s" % (
                label, len(got), sum(1 for st, _, _, _, _, _ in got if st == "200"),
                sum(1 for st, s, _, _, _, _ in got if st == "200" and s < within_bound),
                seconds[len(seconds) // 2], seconds[-1], max(t for _, _, t, _, _, _ in got),
                max(w for _, _, _, _, w, _ in got), "; ".join(failures)))
        answered = [s for st, s, _, _, _, _ in everything if st == "200"]
        within = [s for s in answered if s < within_bound]
        table.append("  all: %d fetches, %d answered, %d within %.3f s of their own (%.1f s "
                     "beyond the slowest of %d without the flood: %s), worst %.3f s of its "
                     "own, %.3f s withheld in all; after the holders left: %s in %.3f s" % (
                         len(everything), len(answered), len(within), within_bound,
                         FETCH_SECONDS, len(control),
                         ", ".join("%s %.3f s" % c for c in control),
                         max(s for _, s, _, _, _, _ in everything),
                         sum(w for _, _, _, _, w, _ in everything), after_status, after))
        turn = len(KINDS.split(",")) * period
        first = [(st, s) for st, s, _, _, _, at in everything if at < turn]
        table.append("  in the holders' first turn (the first %.1f s): %d fetches, %d answered, "
                     "%d within, worst %.3f s" % (
                         turn, len(first), sum(1 for st, _ in first if st == "200"),
                         sum(1 for st, s in first if st == "200" and s < within_bound),
                         max([s for _, s in first] or [0.0])))
        table.append("  after the first holder's connect, every holder had connected in %s and "
                     "been every kind in %s" % tuple(
                         "-" if w not in holders.came else "%.2f s" % (holders.came[w] - flooding)
                         for w in ("held", "turned")))
        table.append("  the holders: %d connections and %d handshakes in %.0f s (%.1f s of "
                     "fetching); the agent at %.0f%% of a core; the machine's load %.1f" % (
                         connections, handshakes, left - started, flood, 100 * share,
                         os.getloadavg()[0]))
        return {"name": name, "running": running, "seen": holders.seen[-5:],
                "control": control, "fetches": len(everything), "answered": answered,
                "within": within, "within_bound": within_bound, "latest_bound": latest_bound,
                "after_status": after_status, "after": after}, table

    def test_peers_at_the_flooding_address_are_answered_within_a_second(self):
        self.start_serving_agent()
        cases, table = [], []
        for period, together in CASES:
            if PERIODS and period not in PERIODS:
                continue
            case, lines = self.flood(period, together)
            cases.append(case)
            table += lines
        sys.stderr.write("\n".join(table) + "\n")
        report = "\n".join(table) + "\n" + self.story()
        for c in cases:
            what = c["name"] + ": "
            self.assertTrue(c["running"], what + "the holders ended early: %s" % c["seen"])
            self.assertEqual([s for s, _ in c["control"] if s != "200"], [],
                             what + "a fetch without the flood failed\n" + report)
            self.assertEqual(len(c["answered"]), c["fetches"], what + report)
            self.assertGreaterEqual(len(c["within"]), WITHIN_SHARE * c["fetches"], what + report)
            self.assertLess(max(c["answered"]), c["latest_bound"], what + report)
            self.assertEqual(c["after_status"], "200", what + report)
            self.assertLess(c["after"], c["within_bound"], what + report)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)

#!/usr/bin/env python3
"""The agent's HTTPS file server under a flood that changes kind every second, from its real
peers' own address, on loopback: one ORVClient registered to the test relay (both on
127.0.0.1), its file server bound to 127.0.0.1 alone, on a port free at the start.

Two hundred clients from 127.0.0.1 (testing/net/changing_holders.py) each close their
connection once it is a second old and open the next as the next kind of the turn: idle
TCP, twenty peers' certificates dripping their heads, TLS without a certificate, a client
hello a byte at a time, another peer's certificate dripping. From the moment the first
holder connects (the two hundred arriving at once are part of the flood), two peers with
certificates of their own from the holders' very address, and one from another
(127.0.0.9), fetch a file of the peer cache once a second each for 30 s: every fetch is
answered, at least 95 in 100 within a second and none after a second and a half; once the
holders have gone, a fetch from their address is answered within a second. The fetch
figures (how many, answered, within a second, median, worst; and those of the holders'
first turn apart) are printed on standard error before any goal is checked.

    file_server_changing_flood_world_test.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [args]

The test lowers its own descriptor limit, which the agent and the holders inherit, as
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
from file_server_flood_world_test import DATA, DIGEST, Holders  # noqa: E402
from file_server_holders_world_test import (HOLDERS_ADDRESS, LoopbackFileServer,  # noqa: E402
                                            agent_context, cpu_seconds)

HOLDERS = 200
OTHER_ADDRESS = "127.0.0.9"
# How long the peers fetch under the flood, from the first holder's connect; each fetch's own
# bound.
FETCHING_SECONDS = 30
FETCH_TIMEOUT = 10.0
# What the peers must meet: every fetch answered, this share within the first bound, all
# within the second; after the holders, within the first.
FETCH_SECONDS = 1.0
WITHIN_SHARE = 0.95
LATEST_SECONDS = 1.5
# The holders' first turn, each of them one second in each kind, shown apart in the figures.
FIRST_TURN_SECONDS = 5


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
    # Twenty for the holders of many certificates, one for those of another.
    holder_certificates_made = 21
    tools = ("openssl",)

    def fetch(self, certificate, source):
        """GET of the cached file with CERTIFICATE ("CERT:KEY") from SOURCE: (status, seconds
        from the connect to the answer's last byte, (seconds to the connection, to the end of
        the client's handshake) or None); the status is "200", another code, or what
        failed."""
        context = agent_context(certificate)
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
        return status, time.monotonic() - start, shaken

    def test_peers_at_the_flooding_address_are_answered_within_a_second(self):
        self.start_serving_agent()
        certs = ",".join(c for c in self.holder_certificates[:20])
        started = time.monotonic()
        holders = ChangingHolders(self.port, FETCHING_SECONDS + 60,
                                  ["--source", HOLDERS_ADDRESS, "--certs", certs,
                                   "--other", self.holder_certificates[20]])
        self.holders.append(holders)
        # Timed from the first holder's connect: the burst of two hundred arriving at once is
        # as much the flood as what follows.
        holders.wait_for(lambda line: line == "opening", "their first connect", 60)
        # Each peer fetches once a second (at once after a fetch that took longer), for
        # FETCHING_SECONDS.
        fetches = {}
        flooding, cpu0 = holders.came["opening"], cpu_seconds(self.agent.pid)
        end = flooding + FETCHING_SECONDS

        def peer(label, certificate, source):
            got = fetches.setdefault(label, [])
            while True:
                start = time.monotonic()
                if start >= end:
                    return
                got.append(self.fetch(certificate, source) + (start - flooding,))
                time.sleep(max(0.0, start + 1.0 - time.monotonic()))
        peers = [threading.Thread(target=peer, args=a, daemon=True) for a in (
            ("own address, peer 1", self.peers[1], HOLDERS_ADDRESS),
            ("own address, peer 2", self.peers[2], HOLDERS_ADDRESS),
            ("other address", self.peers[0], OTHER_ADDRESS))]
        for t in peers:
            t.start()
        for t in peers:
            t.join(FETCHING_SECONDS + 2 * FETCH_TIMEOUT + 30)
        self.assertFalse(any(t.is_alive() for t in peers), "a peer's fetch never ended")
        running = holders.process.poll() is None
        flood = time.monotonic() - flooding
        connections, handshakes = holders.leave()
        self.holders.remove(holders)
        left = time.monotonic()
        share = (cpu_seconds(self.agent.pid) - cpu0) / (left - flooding)
        after_status, after, _ = self.fetch(self.peers[1], HOLDERS_ADDRESS)

        table = ["%-22s %7s %8s %8s %7s %7s  %s" % ("peer (%d holders from %s)" % (
            HOLDERS, HOLDERS_ADDRESS), "fetches", "answered", "within 1", "median", "worst",
            "slow or failed (when, from the first holder's connect)")]
        everything = []
        for label in sorted(fetches):
            got = fetches[label]
            everything += got
            seconds = sorted(s for _, s, _, _ in got)
            failures = ["%s after %.2f s (connected %s) at %.1f s" % (
                st, s, "-" if h is None else "%.2f s, shaken %.2f s" % h, at)
                for st, s, h, at in got
                        if st != "200" or s >= FETCH_SECONDS]
            table.append("%-22s %7d %8d %8d %6.3fs %6.3fs  %s" % (
                label, len(got), sum(1 for st, _, _, _ in got if st == "200"),
                sum(1 for st, s, _, _ in got if st == "200" and s < FETCH_SECONDS),
                seconds[len(seconds) // 2], seconds[-1], "; ".join(failures)))
        answered = [s for st, s, _, _ in everything if st == "200"]
        within = [s for s in answered if s < FETCH_SECONDS]
        table.append("all: %d fetches, %d answered, %d within %.1f s, worst %.3f s; after the "
                     "holders left: %s in %.3f s" % (
                         len(everything), len(answered), len(within), FETCH_SECONDS,
                         max(s for _, s, _, _ in everything), after_status, after))
        first = [(st, s) for st, s, _, at in everything if at < FIRST_TURN_SECONDS]
        table.append("in the holders' first turn (the first %.0f s): %d fetches, %d answered, "
                     "%d within %.1f s, worst %.3f s" % (
                         FIRST_TURN_SECONDS, len(first), sum(1 for st, _ in first if st == "200"),
                         sum(1 for st, s in first if st == "200" and s < FETCH_SECONDS),
                         FETCH_SECONDS, max([s for _, s in first] or [0.0])))
        table.append("after the first holder's connect, every holder had connected in %s and "
                     "been every kind in %s" % tuple(
                         "-" if w not in holders.came else "%.2f s" % (holders.came[w] - flooding)
                         for w in ("held", "turned")))
        table.append("the holders: %d connections and %d handshakes in %.0f s (%.1f s of "
                     "fetching); the agent at %.0f%% of a core; the machine's load %.1f" % (
                         connections, handshakes, left - started, flood, 100 * share,
                         os.getloadavg()[0]))
        sys.stderr.write("\n".join(table) + "\n")
        report = "\n".join(table) + "\n" + self.story()
        self.assertTrue(running, "the holders ended early: %s" % holders.seen[-5:])
        self.assertEqual(len(answered), len(everything), report)
        self.assertGreaterEqual(len(within), WITHIN_SHARE * len(everything), report)
        self.assertLess(max(answered), LATEST_SECONDS, report)
        self.assertEqual(after_status, "200", report)
        self.assertLess(after, FETCH_SECONDS, report)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)

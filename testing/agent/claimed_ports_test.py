#!/usr/bin/env python3
"""claimed_ports: a port for an agent's listener lies outside the kernel's ephemeral range, so
that no bind to port 0 elsewhere takes it; no two processes side by side are given the same
one; and one a socket holds is passed over. Python standard library."""
import os
import socket
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import claimed_ports  # noqa: E402

# Each child claims COUNT ports, prints them, and keeps its claims until its input ends.
CHILD = r"""
import sys
sys.path.insert(0, sys.argv[1])
import claimed_ports
print(" ".join(str(claimed_ports.udp_port()) for _ in range(int(sys.argv[2]))), flush=True)
sys.stdin.read()
"""
CHILDREN = 8
COUNT = 25


class ClaimedPorts(unittest.TestCase):
    def test_a_port_lies_outside_the_ephemeral_range_and_binds_now(self):
        low, high = claimed_ports._ephemeral_range()
        for tcp in (False, True):
            port = claimed_ports.udp_port(tcp=tcp)
            self.assertFalse(low <= port <= high, "%d is an ephemeral port" % port)
            self.assertNotEqual(port, 6603)
            with socket.socket(socket.AF_INET6, socket.SOCK_DGRAM) as s:
                s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
                s.bind(("::", port))
            if tcp:
                with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
                    s.bind(("127.0.0.1", port))

    def test_processes_side_by_side_never_share_a_port(self):
        children = [subprocess.Popen([sys.executable, "-c", CHILD, HERE, str(COUNT)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
                    for _ in range(CHILDREN)]
        try:
            ports = [int(p) for c in children for p in c.stdout.readline().split()]
            # This process's own, while the children hold theirs.
            ports += [claimed_ports.udp_port() for _ in range(COUNT)]
        finally:
            for c in children:
                c.stdin.close()
                c.stdout.close()
                c.wait(60)
        self.assertEqual(len(ports), (CHILDREN + 1) * COUNT)
        self.assertEqual(len(set(ports)), len(ports), "a port was given twice")

    def test_a_port_a_socket_holds_is_passed_over(self):
        held = []
        try:
            # Every candidate held but one would take too long: the claim's first choices are
            # held instead, by making them the only candidates.
            chosen = claimed_ports._candidates()[:3]
            for port in chosen[:2]:
                s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                s.bind(("0.0.0.0", port))
                held.append(s)
            original = claimed_ports._candidates
            claimed_ports._candidates = lambda: list(chosen)
            try:
                self.assertEqual(claimed_ports.udp_port(), chosen[2])
            finally:
                claimed_ports._candidates = original
        finally:
            for s in held:
                s.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)

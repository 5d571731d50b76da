"""Ports for an agent's listener that no other process takes before the agent binds them.

A port found by binding port 0 and closing it is one of the kernel's ephemeral ports: the next
bind to port 0 of any process, or the first datagram of any unbound socket, may be given it
before the agent binds it, and the agent's listener then has no port. The ports here lie
outside the ephemeral range (net.ipv4.ip_local_port_range), which the kernel never hands out
by itself, and each is claimed for the life of this process by an abstract Unix socket named
after it, so that no two harnesses of the machine (the tests of one run side by side, or two
runs) pick the same port. The claim ends with the process and leaves no file behind.

    port = claimed_ports.udp_port()        # the notification listener's port
    port = claimed_ports.udp_port(tcp=True)  # free for the agent's TCP file server too

Python standard library.
"""

import atexit
import random
import socket
import threading

# The agent's default listen port, which every agent binds before its first registration.
AVOIDED = {6603}
CLAIM_NAME = "\0orvclient-test-port-%d"

_claims = {}
_lock = threading.Lock()


@atexit.register
def _release():
    for claim in _claims.values():
        claim.close()
    _claims.clear()


def _ephemeral_range():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low, high = (int(v) for v in f.read().split())
        return low, high
    except (OSError, ValueError):
        return 32768, 60999


def _candidates():
    low, high = _ephemeral_range()
    ports = [p for p in range(1024, 65536)
             if not low <= p <= high and p not in AVOIDED]
    random.shuffle(ports)
    return ports


def _claim(port):
    claim = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    try:
        claim.bind(CLAIM_NAME % port)
    except OSError:
        claim.close()
        return None
    return claim


def _bindable(port, kind):
    """Whether a socket of KIND binds PORT on every address now, as the agent's does (one
    dual-stack socket, or IPv4 alone)."""
    try:
        s = socket.socket(socket.AF_INET6, kind)
        try:
            s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
            s.bind(("::", port))
            return True
        finally:
            s.close()
    except OSError:
        pass
    try:
        with socket.socket(socket.AF_INET, kind) as s:
            s.bind(("0.0.0.0", port))
            return True
    except OSError:
        return False


def udp_port(tcp=False):
    """A UDP port (with TCP, one free for both) that this process alone holds the claim to
    and that no socket binds now."""
    with _lock:
        for port in _candidates():
            if port in _claims:
                continue
            claim = _claim(port)
            if claim is None:
                continue
            if _bindable(port, socket.SOCK_DGRAM) and (
                    not tcp or _bindable(port, socket.SOCK_STREAM)):
                _claims[port] = claim
                return port
            claim.close()
    raise AssertionError("no port outside the ephemeral range is free here")

#!/usr/bin/env python3
"""A peer of the agents' download cache that only listens: it joins the cache's IPv4 group
on the interface of ADDRESS and writes each datagram that reaches PORT to OUT, one a line,
as "COMMAND PAYLOAD" (the peer message's command and payload texts; other datagrams as
"other HEX"). Prints "listening" once joined; runs for SECONDS.

    peer_listener.py ADDRESS PORT OUT SECONDS
"""

import socket
import struct
import sys
import time

GROUP = "224.0.0.75"
TAG, TRAILER, HEAD = b"ORVXK", b"DONE", 21


def read(datagram):
    """The command and payload of a peer message, or None."""
    if len(datagram) < HEAD + 4 or not datagram.startswith(TAG) or \
            not datagram.endswith(TRAILER):
        return None
    command_size, payload_size = struct.unpack(">II", datagram[13:21])
    if HEAD + command_size + payload_size + 4 != len(datagram):
        return None
    command = datagram[HEAD:HEAD + command_size]
    payload = datagram[HEAD + command_size:HEAD + command_size + payload_size]
    return command.decode("ascii", "replace"), payload.decode("ascii", "replace")


def main():
    address, port, out, seconds = sys.argv[1], int(sys.argv[2]), sys.argv[3], float(sys.argv[4])
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("", port))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 socket.inet_aton(GROUP) + socket.inet_aton(address))
    print("listening", flush=True)
    deadline = time.monotonic() + seconds
    with open(out, "a") as f:
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            s.settimeout(left)
            try:
                datagram = s.recv(2048)
            except socket.timeout:
                return
            message = read(datagram)
            f.write(("%s %s" % message if message else "other " + datagram.hex()) + "\n")
            f.flush()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The test relay's notifications: framed messages sent by UDP to an agent's listen port
from the relay's own address (127.0.0.1).

    POST /test-relay/notify   {"port": 6603, "messages": ["<hex>", ...]}

sends each message as one datagram, in order, and answers 200 "sent {n}". The encoders
below build the messages (integers unsigned 32-bit big-endian, each message ending in
"DONE"); tests import them to send the same bytes from another address.
"""

import json
import socket
import struct

TRAILER = b"DONE"
RELAY_ADDRESS = "127.0.0.1"

# Command ids of the notifications.
GATHER_ACTION = 2
FORCE_REFRESH = 4
REGISTER = 7
DOWNLOAD_AVAILABLE = 8
RESEND_REPORT = 12
QUERY = 23


def short(message_id, command, argument=0):
    return b"ORV10" + struct.pack(">III", message_id, command, argument) + TRAILER


def long_form(message_id, command, first=0, second=0):
    return b"ORV11" + struct.pack(">IIII", message_id, command, first, second) + TRAILER


def variable(message_id, command, text=b"", payload=b"", tag=b"ORV13"):
    return (tag + struct.pack(">IIII", message_id, command, len(text), len(payload)) + text +
            payload + TRAILER)


def send_datagrams(port, messages, source=RELAY_ADDRESS, target="127.0.0.1"):
    """Sends each message as one datagram from source to target:port."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind((source, 0))
        for m in messages:
            s.sendto(m, (target, port))
    return len(messages)


def answer(relay, plan, method, path, query, body):
    if method != "POST" or path != "/test-relay/notify":
        return None
    try:
        request = json.loads(body.decode("utf-8"))
        n = send_datagrams(int(request["port"]), [bytes.fromhex(m) for m in request["messages"]])
    except (ValueError, KeyError, OSError) as e:
        return 400, [], "not sent: %s" % e, "notify"
    return 200, [], "sent %d" % n, "notify"

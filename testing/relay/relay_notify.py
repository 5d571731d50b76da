#!/usr/bin/env python3
"""The test relay's notifications: framed messages sent by UDP to an agent's listen port
from the relay's own address (127.0.0.1).

    POST /test-relay/notify   {"port": 6603, "messages": ["<hex>", ...]}

sends each message as one datagram, in order, and answers 200 "sent {n}"; with
"persistent": true the messages are written instead, back to back, into every persistent
connection the relay holds. A persistent connection is a request with "RequestType"
"OpenPersistentConnection" on the registration path: answered 200 with
"x-velkor-persistent-hb-frequency" (the plan's "persistent_heartbeat", 30) and then held open
until the agent closes it (the relay's other answers close their connection). The encoders
below build the messages (integers unsigned 32-bit big-endian, each message ending in
"DONE"); tests import them to send the same bytes from another address.
"""

import json
import socket
import struct
import threading

PLAN_DEFAULTS = {"persistent_heartbeat": 30}
HELD = []
HELD_LOCK = threading.Lock()
PERSISTENT = "PersistentConnection"

TRAILER = b"DONE"
RELAY_ADDRESS = "127.0.0.1"

# Command ids of the notifications.
GATHER_ACTION = 2
FORCE_REFRESH = 4
REGISTER = 7
DOWNLOAD_AVAILABLE = 8
RESEND_REPORT = 12
QUERY = 23
# The persistent connection's: UDP reaches the agent; the relay's heartbeat (its period in
# seconds as the argument).
REACHABILITY_PING = 25
HEARTBEAT = 27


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


def write_held(messages):
    """Writes the messages into every held connection; the count of connections written."""
    data = b"".join(messages)
    written = 0
    with HELD_LOCK:
        for conn in list(HELD):
            try:
                conn.sendall(data)
                written += 1
            except OSError:
                HELD.remove(conn)
    return written


def answer(relay, plan, method, path, query, body):
    if method == "GET" and ("RequestType", "OpenPersistentConnection") in query:
        return (200, [("x-velkor-persistent-hb-frequency", str(plan["persistent_heartbeat"]))],
                "", PERSISTENT)
    if method != "POST" or path != "/test-relay/notify":
        return None
    try:
        request = json.loads(body.decode("utf-8"))
        messages = [bytes.fromhex(m) for m in request["messages"]]
        if request.get("persistent"):
            n = write_held(messages)
            if n == 0:
                return 409, [], "no persistent connection", "notify"
            return 200, [], "written to %d" % n, "notify"
        n = send_datagrams(int(request["port"]), messages)
    except (ValueError, KeyError, OSError) as e:
        return 400, [], "not sent: %s" % e, "notify"
    return 200, [], "sent %d" % n, "notify"


def send(relay, conn, answer_bytes, fault, what):
    """Holds a persistent connection open after its answer, until the agent closes it."""
    if what != PERSISTENT:
        return False
    conn.settimeout(None)
    conn.sendall(answer_bytes)
    with HELD_LOCK:
        HELD.append(conn)
    try:
        while conn.recv(512):
            pass
    except OSError:
        pass
    with HELD_LOCK:
        if conn in HELD:
            HELD.remove(conn)
    return True

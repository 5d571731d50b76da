#!/usr/bin/env python3
"""Clients that hold connections of an HTTPS server and change their kind every period (a
second unless --period says otherwise): each closes its connection once it is a period old
(or as soon as the server closes it) and opens the next, as the next kind of KINDS.

    changing_holders.py HOST PORT COUNT SECONDS [--source ADDRESS] [--kinds K,K,...]
                        [--period SECONDS] [--together] --certs CERT:KEY[,CERT:KEY...]
                        [--other CERT:KEY]

Holder i starts at kind i of the turn (so that every kind is held at every moment), or with
--together at the first kind with every other holder (so that all hold the same kind at
once), and goes round it: "idle" sends nothing; "certs" completes a TLS handshake
presenting one of --certs (holder i the one at i) and drips its request line a byte every
0.2 s; "header" completes a
TLS handshake without a certificate and drips a header line; "hello" sends a TLS client
hello a byte every 0.2 s; "other" is "certs" with the --other certificate. A handshake the
server has not finished by the end of the connection's period is given up with it. The turn
is "idle,certs,header,hello,other" unless --kinds gives another. --source binds every
connection to that local address.

Prints "opening" as the first holder opens its first connection, "held" once every holder
has been through its first connection, "turned" once every
holder has gone round the turn once, and at the end (SECONDS on, or on SIGTERM, once every
holder has closed) "done CONNECTIONS HANDSHAKES": the connections opened and the TLS
handshakes finished.
"""

import os
import select
import signal
import socket
import ssl
import sys
import threading
import time

# The repository stays as it was cloned: no __pycache__ beside the module imported below.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from holding_clients import PACE, agent_context, client_hello, say  # noqa: E402

KINDS = "idle,certs,header,hello,other"
PERIOD = 1.0


def plain_context():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


def one_connection(kind, context, host, port, source, end):
    """One connection of KIND until END (monotonic) or the server's close: whether its TLS
    handshake was done."""
    left = end - time.monotonic()
    if left <= 0:
        return False
    try:
        raw = socket.create_connection((host, port), timeout=left,
                                       source_address=(source, 0) if source else None)
    except OSError:
        return False
    conn, shaken = raw, False
    try:
        hello = client_hello() if kind == "hello" else b""
        if context is not None:
            raw.settimeout(max(0.01, end - time.monotonic()))
            conn = context.wrap_socket(raw)
            shaken = True
        conn.setblocking(False)
        step = 0
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return shaken
            pending = shaken and conn.pending() > 0
            if pending or select.select([conn], [], [], min(PACE, left))[0]:
                try:
                    if not conn.recv(4096):
                        return shaken
                except (ssl.SSLWantReadError, ssl.SSLWantWriteError):
                    pass
                continue
            if kind == "idle":
                continue
            if kind == "hello":
                piece = hello[step:step + 1]
            elif kind == "header":
                piece = b"GET / HTTP/1.1\r\nX-Slow: " if step == 0 else b"a"
            else:
                line = b"GET /"
                piece = line[step:step + 1] if step < len(line) else b"a"
            step += 1
            try:
                if piece:
                    conn.send(piece)
            except (ssl.SSLWantReadError, ssl.SSLWantWriteError):
                pass
    except (OSError, ssl.SSLError):
        return shaken
    finally:
        conn.close()
        raw.close()


def main():
    args = sys.argv[1:]
    together = "--together" in args
    if together:
        args.remove("--together")
    options = {"--source": None, "--kinds": KINDS, "--certs": "", "--other": "",
               "--period": str(PERIOD)}
    for flag in options:
        if flag in args:
            at = args.index(flag)
            options[flag] = args[at + 1]
            del args[at:at + 2]
    host, port, count, seconds = args[0], int(args[1]), int(args[2]), float(args[3])
    source = options["--source"]
    life = float(options["--period"])
    kinds = options["--kinds"].split(",")
    certs = [agent_context(c) for c in options["--certs"].split(",") if c]
    other = agent_context(options["--other"]) if options["--other"] else None
    plain = plain_context()
    lock = threading.Lock()
    state = {"opened": 0, "turned": 0, "connections": 0, "handshakes": 0}
    stop = [time.monotonic() + seconds]
    signal.signal(signal.SIGTERM, lambda *_: stop.__setitem__(0, time.monotonic()))

    def context_of(kind, i):
        if kind == "certs":
            return certs[i % len(certs)]
        if kind == "other":
            return other
        return plain if kind == "header" else None

    def holder(i):
        turn = 0
        while True:
            start = time.monotonic()
            if start >= stop[0]:
                return
            kind = kinds[((0 if together else i) + turn) % len(kinds)]
            with lock:
                if state["connections"] == 0:
                    say("opening")
                state["connections"] += 1
            shaken = one_connection(kind, context_of(kind, i), host, port, source,
                                    min(stop[0], start + life))
            with lock:
                state["handshakes"] += 1 if shaken else 0
                if turn == 0:
                    state["opened"] += 1
                    if state["opened"] == count:
                        say("held")
                if turn == len(kinds) - 1:
                    state["turned"] += 1
                    if state["turned"] == count:
                        say("turned")
            turn += 1
            # The next connection a period after the last began (at once if it lived longer).
            time.sleep(max(0.0, start + life - time.monotonic()))

    threads = [threading.Thread(target=holder, args=(i,), daemon=True) for i in range(count)]
    for t in threads:
        t.start()
    alive = threads
    while alive:
        # Bounded joins, so that SIGTERM's handler runs between them.
        alive[0].join(0.1)
        alive = [t for t in alive if t.is_alive()]
    say("done %d %d" % (state["connections"], state["handshakes"]))


if __name__ == "__main__":
    main()

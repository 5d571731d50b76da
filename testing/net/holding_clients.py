#!/usr/bin/env python3
"""Clients that hold connections of an HTTPS server without ever presenting a certificate.

    holding_clients.py HOST PORT COUNT SECONDS [KINDS]

Opens COUNT connections, in turn of the KINDS (comma-separated; "idle,header,requests" by
default): "idle" sends nothing; "hello" sends a TLS client hello a byte at a time; "header"
completes a TLS handshake without a certificate and then sends one header line a byte at a
time; "requests" completes the handshake and sends whole requests again and again. Each
keeps trickling (a piece every 0.2 s) until the server closes the connection or SECONDS
pass. Prints "held" once every connection is open (the TLS ones past their handshake),
"pieces N" whenever the fewest pieces any open trickling connection has sent since then
grows, "closed N" for each connection the server closed, and finally "done CLOSED-COUNT".
"""

import select
import socket
import ssl
import sys
import threading
import time

PACE = 0.2


def client_hello():
    """The first flight of a TLS client, made in memory."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context.wrap_bio(incoming, outgoing)
    try:
        tls.do_handshake()
    except ssl.SSLWantReadError:
        pass
    return outgoing.read()


def hold(kind, host, port, seconds, opened, report, sent):
    raw = socket.create_connection((host, port), timeout=30)
    conn = raw
    hello = client_hello() if kind == "hello" else b""
    if kind not in ("idle", "hello"):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        conn = context.wrap_socket(raw)
    conn.setblocking(False)
    opened()
    end = time.monotonic() + seconds
    step = 0
    closed = False
    while time.monotonic() < end and not closed:
        pending = kind not in ("idle", "hello") and conn.pending() > 0
        if pending or select.select([conn], [], [], PACE)[0]:
            try:
                if not conn.recv(4096):
                    closed = True
            except (ssl.SSLWantReadError, ssl.SSLWantWriteError):
                pass
            except OSError:
                closed = True
            continue
        if kind == "idle":
            continue
        if kind == "hello":
            piece = hello[step:step + 1]
        elif kind == "header":
            piece = b"GET / HTTP/1.1\r\nX-Slow: " if step == 0 else b"a"
        else:
            piece = b"GET / HTTP/1.1\r\nHost: x\r\n\r\n"
        step += 1
        try:
            if piece:
                conn.send(piece)
                sent(1)
        except (ssl.SSLWantReadError, ssl.SSLWantWriteError):
            pass
        except OSError:
            closed = True
    sent(None)
    report(closed)
    conn.close()


def main():
    host, port, count, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
    lock = threading.Lock()
    state = {"open": 0, "closed": 0}
    everyone = threading.Event()

    def opened():
        with lock:
            state["open"] += 1
            if state["open"] == count:
                everyone.set()

    def report(closed):
        with lock:
            if closed:
                state["closed"] += 1
                print("closed %d" % state["closed"], flush=True)

    kinds = (sys.argv[5] if len(sys.argv) > 5 else "idle,header,requests").split(",")
    # Pieces each trickling connection has sent since every connection was held.
    pieces = {}

    def counter(i):
        def sent(n):
            with lock:
                if n is None:
                    pieces.pop(i, None)
                elif everyone.is_set():
                    pieces[i] = pieces.get(i, 0) + n
        return sent

    threads = []
    for i in range(count):
        kind = kinds[i % len(kinds)]
        if kind != "idle":
            pieces[i] = 0
        t = threading.Thread(target=hold,
                             args=(kind, host, port, seconds, opened, report, counter(i)))
        t.start()
        threads.append(t)
    if everyone.wait(60):
        print("held", flush=True)
    fewest = 0
    while any(t.is_alive() for t in threads):
        with lock:
            now = min(pieces.values()) if pieces else 0
        if everyone.is_set() and now > fewest:
            fewest = now
            print("pieces %d" % fewest, flush=True)
        time.sleep(PACE)
    for t in threads:
        t.join()
    print("done %d" % state["closed"], flush=True)


if __name__ == "__main__":
    main()

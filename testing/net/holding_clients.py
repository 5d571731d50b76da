#!/usr/bin/env python3
"""Clients that hold connections of an HTTPS server: without ever presenting a certificate,
or presenting one and dripping their request line.

    holding_clients.py HOST PORT COUNT SECONDS [KINDS] [--source ADDRESS]
                       [--certs CERT:KEY[,CERT:KEY...]] [--again SECONDS]
                       [--line-every SECONDS]

Opens COUNT connections, in turn of the KINDS (comma-separated; "idle,header,requests" by
default): "idle" sends nothing; "hello" sends a TLS client hello a byte at a time; "halfclosed"
sends the first half of a TLS client hello and shuts its sending side; "header"
completes a TLS handshake without a certificate and then sends one header line a byte at a
time; "requests" completes the handshake and sends whole requests again and again. Each
keeps trickling (a piece every 0.2 s) until the server closes the connection or SECONDS
pass. "agent" completes a TLS handshake presenting a certificate of --certs (the holders of
this kind take them in turn) and sends its request line a byte at a time; when the server
closes the connection, or refuses it, it starts again --again seconds later (0.2 by
default), until SECONDS pass. With --line-every, "header" and "agent" send their request
line whole and then a whole header line every that many seconds instead of a byte a piece.
--source binds every connection to that local address.

Prints "held" once every connection is open (the TLS ones past their handshake; an "agent"
once its first connection is open, or has failed to open), "shaken" once the first connection
of every "agent" is past its handshake too, or has failed, "pieces N" whenever the fewest
pieces any open trickling connection has sent since then grows, "closed N" for each
connection the server closed (for an "agent", each that ended before SECONDS), "dripped
SECONDS" when the server closed an "agent" connection that had sent a byte of its request
(SECONDS from the end of its handshake), and finally "done CLOSED-COUNT".
"""

import select
import socket
import ssl
import sys
import threading
import time

PACE = 0.2
# One line at a time on standard output, whichever thread writes it.
SAYING = threading.Lock()


def say(text):
    with SAYING:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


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


def lines(every):
    """The pieces of a request head sent a whole header line every EVERY seconds (None: a
    byte a piece, at PACE): a function of the time since the start and the pieces sent so
    far that gives the next piece, or b"" for none now."""
    def piece(elapsed, step):
        if step == 0:
            return b"GET / HTTP/1.1\r\n"
        return b"X-Hold: %d\r\n" % step if elapsed >= step * every else b""
    return piece


def hold(kind, host, port, seconds, opened, report, sent, source=None, every=None):
    raw = socket.create_connection((host, port), timeout=30,
                                   source_address=(source, 0) if source else None)
    conn = raw
    hello = client_hello() if kind in ("hello", "halfclosed") else b""
    if kind == "halfclosed":
        raw.sendall(hello[:len(hello) // 2])
        raw.shutdown(socket.SHUT_WR)
    if kind not in ("idle", "hello", "halfclosed"):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        conn = context.wrap_socket(raw)
    conn.setblocking(False)
    opened()
    start = time.monotonic()
    end = start + seconds
    step = 0
    closed = False
    by_lines = lines(every) if every else None
    while time.monotonic() < end and not closed:
        pending = kind not in ("idle", "hello", "halfclosed") and conn.pending() > 0
        if pending or select.select([conn], [], [], PACE)[0]:
            try:
                if not conn.recv(4096):
                    closed = True
            except (ssl.SSLWantReadError, ssl.SSLWantWriteError):
                pass
            except OSError:
                closed = True
            continue
        if kind in ("idle", "halfclosed"):
            continue
        if kind == "hello":
            piece = hello[step:step + 1]
        elif kind == "header" and by_lines:
            piece = by_lines(time.monotonic() - start, step)
        elif kind == "header":
            piece = b"GET / HTTP/1.1\r\nX-Slow: " if step == 0 else b"a"
        else:
            piece = b"GET / HTTP/1.1\r\nHost: x\r\n\r\n"
        step += 1 if piece or kind != "header" else 0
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


def agent_context(certificate):
    cert, key = certificate.split(":")
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    context.load_cert_chain(cert, key)
    return context


def drip(context, host, port, source, end, attempted, shook, every=None):
    """One connection of an "agent": (ended before END: closed or refused by the server, or
    failed; the bytes of the request sent; the time its handshake was done). attempted() once
    it is open or has failed to open (its handshake may wait: the server need not read it at
    once), shook() once its handshake is done or has failed."""
    try:
        raw = socket.create_connection((host, port), timeout=30,
                                       source_address=(source, 0) if source else None)
    except OSError:
        attempted()
        shook()
        return True, 0, None
    attempted()
    sent = 0
    conn = raw
    shaken = None
    try:
        try:
            conn = context.wrap_socket(raw)
        finally:
            shook()
        shaken = time.monotonic()
        conn.setblocking(False)
        line = b"GET /"
        by_lines = lines(every) if every else None
        step = 0
        while time.monotonic() < end:
            if conn.pending() > 0 or select.select([conn], [], [], PACE)[0]:
                try:
                    if not conn.recv(4096):
                        return True, sent, shaken
                except (ssl.SSLWantReadError, ssl.SSLWantWriteError):
                    pass
                continue
            try:
                if by_lines:
                    piece = by_lines(time.monotonic() - shaken, step)
                    if piece:
                        conn.send(piece)
                        sent += len(piece)
                        step += 1
                else:
                    conn.send(line[sent:sent + 1] if sent < len(line) else b"a")
                    sent += 1
            except (ssl.SSLWantReadError, ssl.SSLWantWriteError):
                pass
        return False, sent, shaken
    except OSError:
        return True, sent, shaken
    finally:
        # The TLS socket took the descriptor over from the plain one.
        conn.close()
        raw.close()


def hold_agent(certificate, host, port, seconds, source, again, opened, report, dripped,
               handshaken, every=None):
    context = agent_context(certificate)
    end = time.monotonic() + seconds
    first = [True, True]

    def attempted():
        if first[0]:
            first[0] = False
            opened()

    def shook():
        if first[1]:
            first[1] = False
            handshaken()
    while time.monotonic() < end:
        closed, sent, shaken = drip(context, host, port, source, end, attempted, shook, every)
        if closed:
            report(True)
            if sent:
                dripped(time.monotonic() - shaken)
            time.sleep(again)
    attempted()
    shook()


def main():
    args = sys.argv[1:]
    options = {"--source": None, "--certs": "", "--again": str(PACE), "--line-every": None}
    for flag in options:
        if flag in args:
            at = args.index(flag)
            options[flag] = args[at + 1]
            del args[at:at + 2]
    source, certs, again = options["--source"], options["--certs"].split(","), float(
        options["--again"])
    every = float(options["--line-every"]) if options["--line-every"] else None
    host, port, count, seconds = args[0], int(args[1]), int(args[2]), float(args[3])
    lock = threading.Lock()
    state = {"open": 0, "closed": 0, "shaken": 0}
    everyone = threading.Event()
    kinds = (args[4] if len(args) > 4 else "idle,header,requests").split(",")
    agents_count = sum(1 for i in range(count) if kinds[i % len(kinds)] == "agent")

    def opened():
        with lock:
            state["open"] += 1
            if state["open"] == count:
                say("held")
                everyone.set()

    def handshaken():
        # After "held": every agent's first connection is open before it is past its
        # handshake.
        everyone.wait(60)
        with lock:
            state["shaken"] += 1
            if state["shaken"] == agents_count:
                say("shaken")

    def report(closed):
        with lock:
            if closed:
                state["closed"] += 1
                say("closed %d" % state["closed"])

    def dripped(lifetime):
        with lock:
            say("dripped %.3f" % lifetime)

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
    agents = 0
    for i in range(count):
        kind = kinds[i % len(kinds)]
        if kind == "agent":
            t = threading.Thread(target=hold_agent,
                                 args=(certs[agents % len(certs)], host, port, seconds, source,
                                       again, opened, report, dripped, handshaken, every))
            agents += 1
            t.start()
            threads.append(t)
            continue
        if kind not in ("idle", "halfclosed") and not (kind == "header" and every):
            pieces[i] = 0
        t = threading.Thread(target=hold,
                             args=(kind, host, port, seconds, opened, report, counter(i),
                                   source, every))
        t.start()
        threads.append(t)
    everyone.wait(60)
    fewest = 0
    while any(t.is_alive() for t in threads):
        with lock:
            now = min(pieces.values()) if pieces else 0
        if everyone.is_set() and now > fewest:
            fewest = now
            say("pieces %d" % fewest)
        time.sleep(PACE)
    for t in threads:
        t.join()
    say("done %d" % state["closed"])


if __name__ == "__main__":
    main()

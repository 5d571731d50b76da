#!/usr/bin/env python3
"""A scripted HTTP peer on loopback for the HTTP client's tests (standard library only).

    scripted_http_peer.py SCRIPT.json RECORD-FOLDER [--host 127.0.0.1] [--tls CERT KEY]

With --tls every accepted connection speaks TLS with that certificate and key (a stall
then ends at the client's first bytes as well as at its close).

Listens on the host (127.0.0.1 unless told, "::1" for IPv6) on a free port, prints
"PORT <n>" on standard output, and serves connections in the order they are accepted: the
n-th connection plays the n-th entry of the script's "connections". Each connection reads
one request at a time (head up to the empty line, then as many body bytes as its
Content-Length says) and answers it with the next of its "exchanges"; so a kept-alive
connection plays several. Every request read is written at once into the existing
RECORD-FOLDER as the exact bytes of two files, cC.eE.body and then cC.eE.head (C the
connection's number, E the exchange's, from 0; each file appears whole, by a rename).
Other events are appended to the file "events", one line "C EVENT" each: "accepted",
"closed" (the client closed the connection before a request, or while the peer stalled),
"mismatch" (an "expect" that did not match; the head is recorded all the same),
"tunnel-end", "done" (the peer answered the connection's last exchange).

In "headers", "raw_headers" and "raw", the text "{port}" stands for the peer's own port (a
redirection to the peer itself).

The peer ends by itself when every scripted connection has ended, or after "lifetime"
seconds (default 60), whichever comes first.

Script (JSON):
  {"lifetime": 60,
   "connections": [
     {"exchanges": [EXCHANGE, ...]},      # one entry per accepted connection, in order
     ...]}

EXCHANGE (every key optional):
  "expect"        the exact request head (text); a difference is recorded as "mismatch"
                  and the connection is closed without an answer
  "no_request"    true: answer at once, without reading a request
  "stall"         seconds to wait before answering (bounded; the wait ends early when the
                  client closes, recorded as "closed")
  "status"        status code (200); "reason" its text ("OK" or a standard reason)
  "version"       "HTTP/1.0" unless told
  "headers"       list of [name, value] pairs, written in order as "name: value"
  "raw_headers"   text put verbatim after the status line, in place of "headers"
  "body"          body text; a Content-Length header is not added by itself
  "body_size"     a body of that many bytes of a repeating pattern instead of "body"
  "chunked"       list of texts sent as chunks of the chunked coding (with the final
                  zero chunk); add the Transfer-Encoding header in "headers" yourself
  "long_header"   adds a header line "X-Filler: " and that many bytes, before the end of
                  the head (an over-long head)
  "raw"           text sent as the whole answer instead of status, headers and body
  "cut_after"     close the connection after that many bytes of the answer
  "stall_after"   seconds to wait (bounded, ends on close) after the first "cut_after"
                  bytes, then send the rest: a slow answer
  "tunnel"        after the answer, relay bytes both ways between the client and
                  "host:port" (or, when it is true, the target of the CONNECT line)
                  until either side closes
  "close"         true: close the connection after this answer (also the default for the
                  last exchange of a connection)
"""

import json
import os
import select
import socket
import ssl
import sys
import threading
import time

_REASONS = {200: "OK", 301: "Moved Permanently", 302: "Found", 303: "See Other",
            307: "Temporary Redirect", 401: "Unauthorized", 404: "Not Found",
            407: "Proxy Authentication Required", 500: "Internal Server Error"}
_MAX_HEAD = 1 << 20
_MAX_STALL = 120.0


class Recorder:
    def __init__(self, folder):
        self._folder = folder
        self._lock = threading.Lock()

    def _put(self, name, data):
        path = os.path.join(self._folder, name)
        with open(path + ".part", "wb") as f:
            f.write(data)
        os.replace(path + ".part", path)

    def request(self, number, index, head, body):
        self._put("c%d.e%d.body" % (number, index), body)
        self._put("c%d.e%d.head" % (number, index), head)

    def event(self, number, event):
        with self._lock:
            with open(os.path.join(self._folder, "events"), "a", encoding="ascii") as f:
                f.write("%d %s\n" % (number, event))


def wait_or_closed(conn, seconds):
    """Waits up to seconds; True when the client closed (or reset) meanwhile."""
    deadline = time.monotonic() + min(float(seconds), _MAX_STALL)
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        readable, _, _ = select.select([conn], [], [], min(left, 0.05))
        if readable:
            if isinstance(conn, ssl.SSLSocket):
                return True
            try:
                peeked = conn.recv(1, socket.MSG_PEEK)
            except OSError:
                return True
            if not peeked:
                return True
            # Bytes that came meanwhile (the client's next request) stay for later.
            time.sleep(min(left, 0.01))


def read_request(conn, pending):
    """Reads one request; returns (head, body, rest) or None when the client closed."""
    data = pending
    while True:
        end = data.find(b"\r\n\r\n")
        size = 4
        bare = data.find(b"\n\n")
        if bare != -1 and (end == -1 or bare < end):
            end, size = bare, 2
        if end != -1:
            break
        if len(data) > _MAX_HEAD:
            return data, b"", b""
        try:
            more = conn.recv(65536)
        except OSError:
            more = b""
        if not more:
            return None if not data else (data, b"", b"")
        data += more
    head, rest = data[:end + size], data[end + size:]
    length = 0
    for line in head.split(b"\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            try:
                length = int(value.strip())
            except ValueError:
                length = 0
    while len(rest) < length:
        try:
            more = conn.recv(65536)
        except OSError:
            more = b""
        if not more:
            break
        rest += more
    return head, rest[:length], rest[length:]


def build_answer(exchange, own_port):
    def own(text):
        return text.replace("{port}", str(own_port))
    if "raw" in exchange:
        return own(exchange["raw"]).encode("latin-1")
    status = int(exchange.get("status", 200))
    reason = exchange.get("reason", _REASONS.get(status, "Status"))
    out = "%s %d %s\r\n" % (exchange.get("version", "HTTP/1.0"), status, reason)
    if "raw_headers" in exchange:
        out += own(exchange["raw_headers"])
    else:
        for name, value in exchange.get("headers", []):
            out += "%s: %s\r\n" % (name, own(value))
    if "long_header" in exchange:
        out += "X-Filler: " + "f" * int(exchange["long_header"]) + "\r\n"
    out += "\r\n"
    data = out.encode("latin-1")
    if "chunked" in exchange:
        for chunk in exchange["chunked"]:
            encoded = chunk.encode("latin-1")
            data += b"%x\r\n" % len(encoded) + encoded + b"\r\n"
        data += b"0\r\n\r\n"
    elif "body_size" in exchange:
        pattern = bytes(range(32, 127))
        size = int(exchange["body_size"])
        data += (pattern * (size // len(pattern) + 1))[:size]
    else:
        data += exchange.get("body", "").encode("latin-1")
    return data


def connect_target(head):
    line = head.split(b"\r\n", 1)[0].split(b" ")
    host, _, port = line[1].decode("latin-1").rpartition(":")
    return host.strip("[]"), int(port)


def relay(client, target, recorder, number):
    """Carries bytes both ways until either side closes."""
    sides = [client, target]
    try:
        while True:
            readable, _, _ = select.select(sides, [], [], _MAX_STALL)
            if not readable:
                break
            for side in readable:
                data = side.recv(65536)
                if not data:
                    raise EOFError
                (target if side is client else client).sendall(data)
    except (EOFError, OSError):
        pass
    recorder.event(number, "tunnel-end")


def serve(conn, number, plan, recorder, own_port, tls):
    exchanges = plan.get("exchanges", [])
    pending = b""
    try:
        if tls:
            conn = tls.wrap_socket(conn, server_side=True)
        for index, exchange in enumerate(exchanges):
            head = body = b""
            if not exchange.get("no_request"):
                request = read_request(conn, pending)
                if request is None:
                    recorder.event(number, "closed")
                    return
                head, body, pending = request
                recorder.request(number, index, head, body)
                if "expect" in exchange and exchange["expect"].encode("latin-1") != head:
                    recorder.event(number, "mismatch")
                    return
            if "stall" in exchange and wait_or_closed(conn, exchange["stall"]):
                recorder.event(number, "closed")
                return
            answer = build_answer(exchange, own_port)
            if "cut_after" in exchange:
                cut = int(exchange["cut_after"])
                conn.sendall(answer[:cut])
                if "stall_after" not in exchange:
                    return
                if wait_or_closed(conn, exchange["stall_after"]):
                    recorder.event(number, "closed")
                    return
                conn.sendall(answer[cut:])
            else:
                conn.sendall(answer)
            tunnel = exchange.get("tunnel")
            if tunnel:
                if tunnel is True:
                    host, port = connect_target(head)
                else:
                    host, _, port = tunnel.rpartition(":")
                    host, port = host.strip("[]"), int(port)
                with socket.create_connection((host, port), timeout=10) as target:
                    target.settimeout(None)
                    if pending:
                        target.sendall(pending)
                    relay(conn, target, recorder, number)
                return
            if index == len(exchanges) - 1:
                recorder.event(number, "done")
            if exchange.get("close") or index == len(exchanges) - 1:
                return
    except (OSError, ssl.SSLError):
        recorder.event(number, "closed")
    finally:
        try:
            conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        conn.close()


def main():
    args = sys.argv[1:]
    host = "127.0.0.1"
    if "--host" in args:
        where = args.index("--host")
        host = args[where + 1]
        del args[where:where + 2]
    tls = None
    if "--tls" in args:
        where = args.index("--tls")
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args[where + 1], args[where + 2])
        del args[where:where + 3]
    if len(args) != 2:
        sys.stderr.write(__doc__)
        return 2
    with open(args[0], encoding="utf-8") as f:
        script = json.load(f)
    recorder = Recorder(args[1])
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((host, 0))
    listener.listen(16)
    sys.stdout.write("PORT %d\n" % listener.getsockname()[1])
    sys.stdout.flush()

    deadline = time.monotonic() + float(script.get("lifetime", 60))
    plans = script.get("connections", [])
    threads = []
    for number, plan in enumerate(plans):
        left = deadline - time.monotonic()
        if left <= 0:
            break
        listener.settimeout(left)
        try:
            conn, _ = listener.accept()
        except (socket.timeout, OSError):
            break
        conn.settimeout(None)
        recorder.event(number, "accepted")
        thread = threading.Thread(target=serve, args=(conn, number, plan, recorder,
                                                        listener.getsockname()[1], tls),
                                  daemon=True)
        thread.start()
        threads.append(thread)
    listener.close()
    for thread in threads:
        thread.join(max(0.0, deadline - time.monotonic()))
    return 0


if __name__ == "__main__":
    sys.exit(main())

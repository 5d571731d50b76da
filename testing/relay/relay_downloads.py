#!/usr/bin/env python3
"""The test relay's side of downloads: files by URL and by digest, byte ranges, a throttled
mode, and cut / corrupt / stall of any transfer.

Plan keys:
  "download_files": [{"path": "/mirror/7/setup.bin", "file": LOCAL-FILE}, ...]
      each file served at its path (GET; the query is ignored);
  "download_digest_root": "/mirror"
      every listed file is also served at ROOT/sha1/<hex> and ROOT/sha256/<hex> (lower-case
      hex of its content; "" switches this off);
  "download_ranges": true
      "Range: bytes=FIRST-" or "bytes=FIRST-LAST" is answered 206 with
      "Content-Range: bytes FIRST-LAST/TOTAL"; a first byte at or beyond the end is 416;
      false: the range is ignored and the whole file is sent with 200 (a server without
      ranges);
  "download_rate": 0
      bytes per second of every body (0: as fast as the socket goes); "header" paces by the
      request's "x-orv-download-bytespersecond" when it has one;
  "download_headers": [[name, value], ...]   added to every download answer.
An unknown path under a served prefix is 404 ("download-missing"); other paths are left to
the other exchanges.

Faults (match "download-file"): the relay's own kinds apply to the whole answer; these apply
to the body only:
  "body_cut"      sends the head and the first `after` body bytes (default half), closes;
  "body_corrupt"  the body's byte at `offset` (default its middle) XOR `xor` (default 1);
  "body_stall"    sends the head and `after` body bytes, waits `seconds` (default 5, at most
                  60; ends early when the client closes), then closes, or sends the rest with
                  "then": "send".
Each download answer appends one line of JSON to RECORD-FOLDER/downloads.jsonl once it is
sent or cut: {"path", "status", "first", "body_bytes_sent", "rate"}.
"""

import hashlib
import json
import os
import select
import threading
import time

PLAN_DEFAULTS = {
    "download_files": [],
    "download_digest_root": "",
    "download_ranges": True,
    "download_rate": 0,
    "download_headers": [],
}

MAX_STALL = 60.0
PIECE = 16384

_digests = {}  # (file, size, mtime_ns) -> {"sha1": hex, "sha256": hex}
_digest_lock = threading.Lock()
_log_lock = threading.Lock()
_pending = threading.local()  # what answer() decided, for send()


def digests_of(name):
    info = os.stat(name)
    key = (name, info.st_size, info.st_mtime_ns)
    with _digest_lock:
        if key in _digests:
            return _digests[key]
    sha1, sha256 = hashlib.sha1(), hashlib.sha256()
    with open(name, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            sha1.update(block)
            sha256.update(block)
    found = {"sha1": sha1.hexdigest(), "sha256": sha256.hexdigest()}
    with _digest_lock:
        _digests[key] = found
    return found


def find_file(plan, path):
    """The local file served at path, None when path is a download path without a file, or
    False when it is not a download path at all."""
    files = plan.get("download_files") or []
    prefixes = set()
    for entry in files:
        if entry["path"] == path:
            return entry["file"]
        prefixes.add(entry["path"].rsplit("/", 1)[0] + "/")
    root = (plan.get("download_digest_root") or "").rstrip("/")
    if root and path.startswith(root + "/"):
        parts = path[len(root) + 1:].split("/")
        if len(parts) == 2 and parts[0] in ("sha1", "sha256"):
            for entry in files:
                if digests_of(entry["file"])[parts[0]] == parts[1].lower():
                    return entry["file"]
            return None
    if any(path.startswith(p) for p in prefixes):
        return None
    return False


def header(relay, name):
    for n, v in getattr(relay.request, "headers", []):
        if n.lower() == name:
            return v
    return None


def parse_range(text, total):
    """(first, last) of a "bytes=FIRST-[LAST]" value, or None when the value is not one."""
    if not text or not text.strip().startswith("bytes="):
        return None
    wanted = text.strip()[6:]
    first, dash, last = wanted.partition("-")
    if not dash or not first.isdigit() or (last and not last.isdigit()):
        return None
    first = int(first)
    last = min(int(last), total - 1) if last else total - 1
    return first, last


def answer(relay, plan, method, path, query, body):
    found = find_file(plan, path)
    if found is False:
        return None
    extra = [tuple(h) for h in plan.get("download_headers") or []]
    if found is None or method != "GET":
        _pending.info = None
        return 404, extra, "Not Found", "download-missing"
    with open(found, "rb") as f:
        data = f.read()
    total = len(data)
    status, first = 200, 0
    headers = list(extra)
    wanted = parse_range(header(relay, "range"), total) if plan.get("download_ranges") else None
    if wanted is not None:
        first, last = wanted
        if first >= total:
            _pending.info = {"path": path, "first": first, "rate": 0}
            return 416, headers + [("Content-Range", "bytes */%d" % total)], b"", "download-file"
        status = 206
        headers.append(("Content-Range", "bytes %d-%d/%d" % (first, last, total)))
        data = data[first:last + 1]
    rate = plan.get("download_rate") or 0
    if rate == "header":
        asked = header(relay, "x-orv-download-bytespersecond")
        rate = int(asked) if asked and asked.isdigit() else 0
    _pending.info = {"path": path, "first": first, "rate": int(rate)}
    return status, headers, data, "download-file"


def apply_fault(fault, status, headers, body):
    if fault.get("kind") != "body_corrupt":
        return None
    data = bytearray(body if isinstance(body, bytes) else body.encode("utf-8"))
    offset = int(fault.get("offset", len(data) // 2))
    if 0 <= offset < len(data):
        data[offset] ^= int(fault.get("xor", 0x01))
    return status, headers, bytes(data)


def log(relay, entry):
    with _log_lock:
        with open(os.path.join(relay.folder, "downloads.jsonl"), "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")


def client_closed(conn, seconds):
    """Waits at most seconds; True when the client closed (or sent more) first."""
    end = time.monotonic() + seconds
    while True:
        left = end - time.monotonic()
        if left <= 0:
            return False
        ready, _, _ = select.select([conn], [], [], left)
        if ready:
            return True


def send(relay, conn, answer_bytes, fault, what):
    if what != "download-file":
        return False
    info = getattr(_pending, "info", None) or {"path": "", "first": 0, "rate": 0}
    _pending.info = None
    split = answer_bytes.index(b"\r\n\r\n") + 4
    head, body = answer_bytes[:split], answer_bytes[split:]
    kind = fault.get("kind") if fault else None
    if kind in ("close", "kill", "stall", "corrupt", "wrong_length", "status", "reject"):
        return False  # the relay's own kinds play on the whole answer
    limit = len(body)
    if kind in ("body_cut", "body_stall"):
        limit = min(len(body), int(fault.get("after", len(body) // 2)))
    rate = info["rate"]
    sent = 0
    status = int(head.split(b" ", 2)[1])
    entry = {"path": info["path"], "status": status, "first": info["first"], "rate": rate}
    try:
        conn.sendall(head)
        start = time.monotonic()
        while sent < limit:
            piece = body[sent:min(limit, sent + (min(PIECE, max(1, rate // 10)) if rate else PIECE))]
            conn.sendall(piece)
            sent += len(piece)
            if rate:
                # Ahead of the rate: wait until the bytes sent are due.
                due = start + sent / float(rate)
                delay = due - time.monotonic()
                if delay > 0 and client_closed(conn, delay):
                    break
        if kind == "body_stall":
            seconds = min(float(fault.get("seconds", 5)), MAX_STALL)
            if not client_closed(conn, seconds) and fault.get("then") == "send":
                conn.sendall(body[sent:])
                sent = len(body)
        elif kind is None or kind == "body_corrupt":
            try:
                conn.shutdown(2 - 1)  # SHUT_WR: the body is complete
            except OSError:
                pass
            client_closed(conn, 5.0)
    except OSError:
        pass
    entry["body_bytes_sent"] = sent
    log(relay, entry)
    return True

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

Availability answers (the agent asks before a job starts):
  "download_available_root": ""
      GET ROOT/<action id>/0 is answered (other paths below ROOT stay file paths):
  "download_available_actions": [42, ...]
      200 with the one-byte body "1" for these ids; any other id gets 200 with an empty body,
      or 507 with "download_available_nospace": true;
  "download_request_path": "/DownloadRequest"
      the itemized POST: the body's first line is the format version, every later line one
      file ("aid=..,index=..|null,sha1=<hex>|null,size=..,url=..[,<alg>=<hex>...]"); the
      answer repeats the version and gives one line per file
      "aid=..,index=..,<alg>=<hex>|null,status=Available|NotAvailable|ActiveDownloadsNoSpace":
  "download_request_available": ["1", "<hex>", ...]
      files answered Available, named by their index (decimal) or one of their digests;
  "download_request_nospace": [...]   the same for ActiveDownloadsNoSpace; others NotAvailable;
  "download_request_reverse": false   answers in the reverse order of the files asked;
  "download_request_bad_lines": [...] raw lines put before the answers;
  "download_request_extra": [...]     raw lines put after them;
  "download_request_garble": [...]    files (named as above) whose answer line is cut short.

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
    "download_available_root": "",
    "download_available_actions": [],
    "download_available_nospace": False,
    "download_request_path": "/DownloadRequest",
    "download_request_available": [],
    "download_request_nospace": [],
    "download_request_reverse": False,
    "download_request_bad_lines": [],
    "download_request_extra": [],
    "download_request_garble": [],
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


def availability(plan, path):
    """The answer of a whole-action availability GET, or None when path is not one."""
    root = (plan.get("download_available_root") or "").rstrip("/")
    if not root or not path.startswith(root + "/"):
        return None
    parts = path[len(root) + 1:].split("/")
    if len(parts) != 2 or parts[1] != "0" or not parts[0].isdigit():
        return None
    if int(parts[0]) in [int(i) for i in plan.get("download_available_actions") or []]:
        return 200, [], b"1", "download-available"
    if plan.get("download_available_nospace"):
        return 507, [], b"", "download-available"
    return 200, [], b"", "download-available"


def request_fields(line):
    """The key/value pairs of one requested file, in order."""
    fields = []
    for part in line.split(","):
        key, _, value = part.partition("=")
        fields.append((key, value))
    return fields


def itemized(plan, body):
    lines = body.decode("utf-8", "replace").replace("\r", "").split("\n")
    version = lines[0] if lines else "0"
    available = set(str(x).lower() for x in plan.get("download_request_available") or [])
    nospace = set(str(x).lower() for x in plan.get("download_request_nospace") or [])
    garble = set(str(x).lower() for x in plan.get("download_request_garble") or [])
    answers = []
    for line in lines[1:]:
        if not line:
            continue
        fields = request_fields(line)
        values = dict(fields)
        digests = [(k, v) for k, v in fields[2:] if k not in ("size", "url") and v != "null"]
        names = set(v.lower() for _, v in digests)
        if values.get("index", "null") != "null":
            names.add(values["index"])
        alg, hexdigest = digests[0] if digests else ("sha1", "null")
        status = "NotAvailable"
        if names & nospace:
            status = "ActiveDownloadsNoSpace"
        elif names & available:
            status = "Available"
        line = "aid=%s,index=%s,%s=%s,status=%s" % (
            values.get("aid", "null"), values.get("index", "null"), alg, hexdigest, status)
        answers.append(line.split(",status")[0].rsplit("=", 1)[0] if names & garble else line)
    if plan.get("download_request_reverse"):
        answers.reverse()
    out = [version] + list(plan.get("download_request_bad_lines") or []) + answers + \
        list(plan.get("download_request_extra") or [])
    return 200, [("Content-Type", "text/plain")], ("\n".join(out) + "\n").encode(), \
        "download-request"


def answer(relay, plan, method, path, query, body):
    if method == "POST" and path == plan.get("download_request_path"):
        _pending.info = None
        return itemized(plan, body or b"")
    if method == "GET":
        found = availability(plan, path)
        if found is not None:
            _pending.info = None
            return found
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

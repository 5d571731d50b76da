#!/usr/bin/env python3
"""The test relay's side of chunked uploads, and a reader of the agent's archive format.

Uploads: a POST to the plan's "upload_path" with the query "<algorithm>=<name>&range=
<first>,<last>,<size>" carries the bytes first..last of a file of size bytes. The relay keeps
what it holds of each file in RECORD-FOLDER/uploads/<algorithm>/<name> and answers with the
header "x-orv-upload-result: Success=<held>,<rate>,<chunk limit>":
  - a range that starts where the held bytes end is appended;
  - a range that starts at 0 while bytes are held keeps them when the range agrees with
    their beginning (the agent resumes from the held length) and starts over otherwise;
  - any other range is not stored: the answer tells the agent where to continue.
The plan's "upload_rate" and "upload_chunk_limit" go into the answer; "upload_result"
replaces the whole header value (None: the computed one; "" leaves the header out),
"upload_body" gives the answer's body, "upload_status" its status (200 unless set), and
"upload_redirect" (a URL) answers every upload
with "302 Found" to that URL, storing nothing. Faults match the request type "upload" and are
played after the bytes were stored, as when an answer is lost on its way back.

Archives: read_archive(data) gives the entries of an archive file (plain or compressed) as
dicts {"name", "folder", "utf8", "date", "data"}; an archive sealed for the deployment's
encryption certificate ("##SE001", a zero byte, then CMS enveloped data) is opened first with
"openssl cms -decrypt" when read_archive is given the recipient (certificate and key files),
and is an ArchiveFormatError without it. signed_document(text) verifies an S/MIME signed
directory document with "openssl smime -verify" and gives its content and its signer's
certificate (PEM); the caller judges the signer. Run as
    relay_uploads.py unpack ARCHIVE FOLDER [CERTIFICATE KEY]
it writes every entry below FOLDER and prints one line per entry:
    <name> <size> <sha256 hex> <date text>     ("-" for the digest of a folder)
"""

import hashlib
import os
import subprocess
import sys
import tempfile
import urllib.parse
import zlib

PLAN_DEFAULTS = {
    "upload_path": "/cgi-bin/vkenterprise/postfile.exe",
    "upload_rate": 0,
    "upload_chunk_limit": 0,
    "upload_result": None,
    "upload_body": "",
    "upload_status": 200,
    "upload_redirect": None,
}

SIGNATURE = b"##SC001\0"
SEALED = b"##SE001\0"


class ArchiveFormatError(Exception):
    pass


def open_sealed(data, recipient):
    """The bytes inside an archive sealed for RECIPIENT (certificate file, key file)."""
    if data[:8] != SEALED:
        raise ArchiveFormatError("not a sealed archive")
    with tempfile.NamedTemporaryFile(suffix=".der") as envelope:
        envelope.write(data[8:])
        envelope.flush()
        run = subprocess.run(["openssl", "cms", "-decrypt", "-inform", "DER", "-binary",
                              "-in", envelope.name, "-recip", recipient[0],
                              "-inkey", recipient[1]], capture_output=True, timeout=120)
    if run.returncode != 0:
        raise ArchiveFormatError("the envelope does not open: %s" %
                                 run.stderr.decode("utf-8", "replace").strip())
    return run.stdout


def signed_document(text):
    """(content, signer certificate PEM) of an S/MIME signed document whose signature holds
    (the signer's chain is not judged here); ArchiveFormatError otherwise."""
    with tempfile.TemporaryDirectory() as folder:
        message = os.path.join(folder, "signed.txt")
        signer = os.path.join(folder, "signer.pem")
        with open(message, "wb") as f:
            f.write(text)
        run = subprocess.run(["openssl", "smime", "-verify", "-noverify", "-in", message,
                              "-signer", signer], capture_output=True, timeout=120)
        if run.returncode != 0:
            raise ArchiveFormatError("the signature does not hold: %s" %
                                     run.stderr.decode("utf-8", "replace").strip())
        with open(signer) as f:
            return run.stdout, f.read()


def read_archive(data, recipient=None):
    if data[:8] == SEALED:
        if recipient is None:
            raise ArchiveFormatError("a sealed archive and no recipient to open it")
        data = open_sealed(data, recipient)
    if data[:8] == SIGNATURE:
        data = zlib.decompress(data[12:])
    entries = []
    pos = 0

    def take(n):
        nonlocal pos
        if pos + n > len(data):
            raise ArchiveFormatError("archive ends inside an entry at %d" % pos)
        piece = data[pos:pos + n]
        pos += n
        return piece

    while True:
        marker = take(1)
        utf8 = marker == b"2"
        if utf8:
            marker = take(1)
        if marker not in (b"_", b"1"):
            raise ArchiveFormatError("bad size marker %r at %d" % (marker, pos - 1))
        n = take(1)[0]
        if n == 0:
            if pos != len(data):
                raise ArchiveFormatError("%d bytes after the end marker" % (len(data) - pos))
            return entries
        raw = take(n)
        if raw[-1] == 0:
            raw = raw[:-1]
        date = take(take(1)[0]).decode("ascii")
        size = int.from_bytes(take(4 if marker == b"_" else 8), "little")
        name = raw.decode("utf-8" if utf8 else "latin-1")
        folder = name.endswith("/")
        entries.append({"name": name, "folder": folder, "utf8": utf8, "date": date,
                        "data": take(size)})


def unpack(archive, folder, recipient=None):
    with open(archive, "rb") as f:
        entries = read_archive(f.read(), recipient)
    for entry in entries:
        parts = [p for p in entry["name"].replace("\\", "/").split("/") if p not in ("", ".")]
        if ".." in parts:
            raise ArchiveFormatError("climbing name %r" % entry["name"])
        target = os.path.join(folder, *parts) if parts else folder
        if entry["folder"]:
            os.makedirs(target, exist_ok=True)
            digest = "-"
        else:
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(entry["data"])
            digest = hashlib.sha256(entry["data"]).hexdigest()
        print("%s %d %s %s" % (entry["name"], len(entry["data"]), digest, entry["date"]))


def answer(relay, plan, method, path, query, body):
    if method != "POST" or path != plan["upload_path"]:
        return None
    fields = [(k, v) for k, v in query if k != "range"]
    ranges = [v for k, v in query if k == "range"]
    if len(fields) != 1 or len(ranges) != 1:
        return 400, [], "bad upload query", "upload"
    if plan["upload_redirect"]:
        return 302, [("Location", plan["upload_redirect"])], "", "upload"
    algorithm, name = fields[0]
    try:
        first, last, size = (int(v) for v in ranges[0].split(","))
    except ValueError:
        return 400, [], "bad range", "upload"
    if (not name or "/" in name or name.startswith(".") or "/" in algorithm
            or last - first + 1 != len(body) or last >= size):
        return 400, [], "bad range", "upload"
    folder = os.path.join(relay.folder, "uploads", algorithm)
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, name)
    with relay.lock:
        held = os.path.getsize(target) if os.path.exists(target) else 0
        if first == 0 and held > 0:
            with open(target, "rb") as f:
                start = f.read(len(body))
            if start != body[:len(start)] or held > size:
                held = 0
        if first == 0 and held == 0:
            with open(target, "wb") as f:
                f.write(body)
            held = len(body)
        elif first == held:
            with open(target, "ab") as f:
                f.write(body)
            held += len(body)
    result = plan["upload_result"]
    if result is None:
        result = "Success=%d,%d,%d" % (held, int(plan["upload_rate"]),
                                       int(plan["upload_chunk_limit"]))
    headers = [("x-orv-upload-result", result)] if result else []
    return int(plan["upload_status"]), headers, plan["upload_body"], "upload"


if __name__ == "__main__":
    if len(sys.argv) not in (4, 6) or sys.argv[1] != "unpack":
        sys.exit("usage: relay_uploads.py unpack ARCHIVE FOLDER [CERTIFICATE KEY]")
    unpack(sys.argv[2], sys.argv[3], tuple(sys.argv[4:6]) if len(sys.argv) == 6 else None)

#!/usr/bin/env python3
"""Self-tests of the test relay's download exchange (relay_downloads.py) over real sockets on
loopback: files by URL and by digest, ranges, pacing, and the body faults.

    relay_downloads_selftest.py
"""

import hashlib
import json
import os
import socket
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from test_relay_selftest import RelayProcess  # noqa: E402

DATA = bytes((i * 7 + 3) & 255 for i in range(50000))


class Relay(RelayProcess):
    def __init__(self, plan):
        self.files = tempfile.TemporaryDirectory()
        path = os.path.join(self.files.name, "setup.bin")
        with open(path, "wb") as f:
            f.write(DATA)
        full = {"download_files": [{"path": "/mirror/7/setup.bin", "file": path}],
                "download_digest_root": "/mirror"}
        full.update(plan)
        super().__init__(full, tls=False)

    def close(self):
        super().close()
        self.files.cleanup()

    def get(self, target, headers=""):
        """(status line, headers dict, body) read to the relay's close."""
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=30)
        sock.sendall(("GET %s HTTP/1.0\r\nHost: x\r\n%s\r\n" % (target, headers)).encode())
        data = b""
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            data += chunk
        sock.close()
        head, _, body = data.partition(b"\r\n\r\n")
        lines = head.decode().split("\r\n")
        fields = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            fields[name.lower()] = value.strip()
        return lines[0], fields, body

    def log(self):
        """The download lines written so far (bounded wait for the count asked)."""
        path = os.path.join(self.folder.name, "downloads.jsonl")
        try:
            with open(path) as f:
                return [json.loads(line) for line in f if line.endswith("\n")]
        except FileNotFoundError:
            return []

    def wait_log(self, count):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            lines = self.log()
            if len(lines) >= count:
                return lines
            time.sleep(0.01)
        raise AssertionError("no download log line")


class Downloads(unittest.TestCase):
    def test_by_url_and_by_digest(self):
        relay = Relay({})
        try:
            status, fields, body = relay.get("/mirror/7/setup.bin")
            self.assertIn(" 200 ", status)
            self.assertEqual(body, DATA)
            self.assertEqual(fields["content-length"], str(len(DATA)))
            for alg in ("sha1", "sha256"):
                digest = hashlib.new(alg, DATA).hexdigest()
                status, _, body = relay.get("/mirror/%s/%s" % (alg, digest))
                self.assertEqual((status.split()[1], body), ("200", DATA))
                status, _, _ = relay.get("/mirror/%s/%s" % (alg, "0" * len(digest)))
                self.assertIn(" 404 ", status)
            self.assertIn(" 404 ", relay.get("/mirror/7/other.bin")[0])
        finally:
            relay.close()

    def test_ranges(self):
        relay = Relay({})
        try:
            status, fields, body = relay.get("/mirror/7/setup.bin", "Range: bytes=30000-\r\n")
            self.assertIn(" 206 ", status)
            self.assertEqual(fields["content-range"], "bytes 30000-49999/50000")
            self.assertEqual(body, DATA[30000:])
            status, fields, body = relay.get("/mirror/7/setup.bin", "Range: bytes=0-\r\n")
            self.assertEqual(fields["content-range"], "bytes 0-49999/50000")
            self.assertEqual(body, DATA)
            status, fields, body = relay.get("/mirror/7/setup.bin", "Range: bytes=10-19\r\n")
            self.assertEqual((fields["content-range"], body), ("bytes 10-19/50000", DATA[10:20]))
            status, fields, _ = relay.get("/mirror/7/setup.bin", "Range: bytes=50000-\r\n")
            self.assertIn(" 416 ", status)
            self.assertEqual(fields["content-range"], "bytes */50000")
            # A request's line is written once its answer is sent, so the client may have
            # sent the next one first: the lines are compared as a set.
            lines = relay.wait_log(4)
            self.assertEqual(sorted((l["first"], l["body_bytes_sent"]) for l in lines),
                             [(0, 50000), (10, 10), (30000, 20000), (50000, 0)])
        finally:
            relay.close()
        relay = Relay({"download_ranges": False})
        try:
            status, fields, body = relay.get("/mirror/7/setup.bin", "Range: bytes=30000-\r\n")
            self.assertIn(" 200 ", status)
            self.assertNotIn("content-range", fields)
            self.assertEqual(body, DATA)
        finally:
            relay.close()

    def test_body_faults(self):
        relay = Relay({"faults": [
            {"match": "download-file", "kind": "body_cut", "after": 12345},
            {"match": "download-file", "kind": "body_corrupt", "offset": 100, "xor": 255},
            {"match": "download-file", "kind": "body_stall", "after": 1000, "seconds": 0.2,
             "then": "send"},
            {"match": "download-file", "kind": "body_stall", "after": 1000, "seconds": 0.2}]})
        try:
            _, fields, body = relay.get("/mirror/7/setup.bin")
            self.assertEqual(fields["content-length"], "50000")
            self.assertEqual(body, DATA[:12345])
            _, _, body = relay.get("/mirror/7/setup.bin")
            self.assertEqual(len(body), len(DATA))
            self.assertEqual(body[100], DATA[100] ^ 255)
            self.assertEqual(body[:100] + body[101:], DATA[:100] + DATA[101:])
            self.assertEqual(relay.get("/mirror/7/setup.bin")[2], DATA)
            self.assertEqual(relay.get("/mirror/7/setup.bin")[2], DATA[:1000])
            self.assertEqual(relay.get("/mirror/7/setup.bin")[2], DATA)  # faults used up
        finally:
            relay.close()

    def test_throttled_rate_is_kept_within_bounds(self):
        # 50000 bytes at 100000 bytes per second: never faster than the rate allows (the
        # first piece may go at once); the slow side is left to the machine.
        relay = Relay({"download_rate": "header"})
        try:
            start = time.monotonic()
            _, _, body = relay.get("/mirror/7/setup.bin",
                                   "x-orv-download-bytespersecond: 100000\r\n")
            elapsed = time.monotonic() - start
            self.assertEqual(body, DATA)
            self.assertGreaterEqual(elapsed, (50000 - 10000) / 100000.0)
            self.assertEqual(relay.wait_log(1)[0]["rate"], 100000)
            _, _, body = relay.get("/mirror/7/setup.bin")
            self.assertEqual(relay.wait_log(2)[1]["rate"], 0)
        finally:
            relay.close()


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""Self-tests of the test relay's upload exchange (relay_uploads.py) over a real socket on
loopback, and of its reader of the agent's archive format.

    relay_uploads_selftest.py
"""

import http.client
import os
import subprocess
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import relay_uploads  # noqa: E402
from test_relay_selftest import RelayProcess  # noqa: E402

PATH = "/cgi-bin/vkenterprise/postfile.exe"


class Relay(RelayProcess):
    """The test relay in clear text only, with the upload exchange's requests."""

    def __init__(self, plan=None):
        super().__init__(plan, tls=False)

    def post(self, name, first, body, size, last=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        last = first + len(body) - 1 if last is None else last
        conn.request("POST", "%s?sha256=%s&range=%d,%d,%d" % (PATH, name, first, last, size),
                     body=body)
        answer = conn.getresponse()
        result = (answer.status, answer.getheader("x-orv-upload-result"), answer.read())
        conn.close()
        return result

    def held(self, name):
        path = os.path.join(self.folder.name, "uploads", "sha256", name)
        with open(path, "rb") as f:
            return f.read()


class UploadExchange(unittest.TestCase):
    def test_appends_resumes_and_restarts(self):
        relay = Relay()
        try:
            data = bytes(range(256)) * 40
            self.assertEqual(relay.post("f", 0, data[:200], len(data))[1], "Success=200,0,0")
            self.assertEqual(relay.post("f", 200, data[200:4000], len(data))[1],
                             "Success=4000,0,0")
            # A range that does not start at the end is not stored: the answer says where.
            self.assertEqual(relay.post("f", 5000, data[5000:6000], len(data))[1],
                             "Success=4000,0,0")
            # A first chunk that agrees with what is held: go on from the held length.
            self.assertEqual(relay.post("f", 0, data[:200], len(data))[1], "Success=4000,0,0")
            # One that does not: start over.
            self.assertEqual(relay.post("f", 0, b"x" * 200, len(data))[1], "Success=200,0,0")
            self.assertEqual(relay.held("f"), b"x" * 200)
            # A range that is not the body's, or lies beyond the file, is refused.
            self.assertEqual(relay.post("f", 0, b"x", len(data), last=9)[0], 400)
            self.assertEqual(relay.post("f", 0, b"x" * 10, 5)[0], 400)
        finally:
            relay.close()

    def test_plan_sets_rate_limit_and_result(self):
        relay = Relay({"upload_rate": 7, "upload_chunk_limit": 2048})
        try:
            self.assertEqual(relay.post("g", 0, b"a" * 10, 20)[1], "Success=10,7,2048")
        finally:
            relay.close()
        relay = Relay({"upload_result": "", "upload_body": "busy"})
        try:
            status, header, body = relay.post("g", 0, b"a" * 10, 20)
            self.assertEqual((status, header, body), (200, None, b"busy"))
        finally:
            relay.close()
        relay = Relay({"upload_status": 206})
        try:
            self.assertEqual(relay.post("g", 0, b"a" * 10, 20)[:2], (206, "Success=10,0,0"))
        finally:
            relay.close()

    def test_redirect(self):
        relay = Relay({"upload_redirect": "https://127.0.0.1:1/elsewhere"})
        try:
            conn = http.client.HTTPConnection("127.0.0.1", relay.port, timeout=30)
            conn.request("POST", PATH + "?sha256=r&range=0,0,1", body=b"x")
            answer = conn.getresponse()
            self.assertEqual((answer.status, answer.getheader("Location")),
                             (302, "https://127.0.0.1:1/elsewhere"))
            conn.close()
            self.assertFalse(os.path.exists(os.path.join(relay.folder.name, "uploads")))
        finally:
            relay.close()

    def test_refusal_is_played_after_the_bytes_are_kept(self):
        relay = Relay({"faults": [{"match": "upload", "kind": "status", "status": 503}]})
        try:
            self.assertEqual(relay.post("h", 0, b"b" * 10, 20)[0], 503)
            self.assertEqual(relay.held("h"), b"b" * 10)
            self.assertEqual(relay.post("h", 10, b"c" * 10, 20)[1], "Success=20,0,0")
        finally:
            relay.close()


class ArchiveReader(unittest.TestCase):
    DATE = b"Wed, 04 Mar 2009 07:05:09 +0000"

    def entry(self, name, data=b"", utf8=False):
        raw = name.encode("utf-8")
        return ((b"2" if utf8 else b"") + b"_" + bytes([len(raw) + 1]) + raw + b"\0" +
                bytes([len(self.DATE)]) + self.DATE + len(data).to_bytes(4, "little") + data)

    def test_plain_and_compressed(self):
        stream = (self.entry("d/") + self.entry("d/a", b"hello") +
                  self.entry("caf\u00e9", b"x", True) + b"_\0")
        for data in (stream, b"##SC001\0\0\0\0\0" + zlib.compress(stream)):
            entries = relay_uploads.read_archive(data)
            self.assertEqual([(e["name"], e["folder"], e["utf8"], e["data"]) for e in entries],
                             [("d/", True, False, b""), ("d/a", False, False, b"hello"),
                              ("caf\u00e9", False, True, b"x")])

    def test_malformed(self):
        for data in (b"x_\0", self.entry("a", b"hello")[:-1] + b"_\0", b"_\0junk"):
            with self.assertRaises(relay_uploads.ArchiveFormatError):
                relay_uploads.read_archive(data)

    def test_sealed_and_signed(self):
        stream = self.entry("Index.txt", b"document") + b"_\0"
        compressed = b"##SC001\0\0\0\0\0" + zlib.compress(stream)
        with tempfile.TemporaryDirectory() as folder:
            def make(name):
                subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                "-keyout", os.path.join(folder, name + ".key"), "-subj",
                                "/CN=" + name, "-days", "2",
                                "-out", os.path.join(folder, name + ".pem")],
                               check=True, capture_output=True, timeout=120)
                return os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key")
            recipient, other = make("recipient"), make("other")
            sealed = relay_uploads.SEALED + subprocess.run(
                ["openssl", "cms", "-encrypt", "-binary", "-outform", "DER", "-aes256",
                 recipient[0]], input=compressed, check=True, capture_output=True,
                timeout=120).stdout
            entries = relay_uploads.read_archive(sealed, recipient)
            self.assertEqual([(e["name"], e["data"]) for e in entries],
                             [("Index.txt", b"document")])
            for key in (None, other):
                with self.assertRaises(relay_uploads.ArchiveFormatError):
                    relay_uploads.read_archive(sealed, key)

            signed = subprocess.run(
                ["openssl", "smime", "-sign", "-signer", other[0], "-inkey", other[1]],
                input=b"Unique-ID: 7\r\n", check=True, capture_output=True,
                timeout=120).stdout
            content, signer = relay_uploads.signed_document(signed)
            self.assertEqual(content, b"Unique-ID: 7\r\n")
            with open(other[0]) as f:
                self.assertEqual(signer.strip(), f.read().strip())
            with self.assertRaises(relay_uploads.ArchiveFormatError):
                relay_uploads.signed_document(signed.replace(b"Unique-ID: 7", b"Unique-ID: 8"))


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""Self-tests of the site maker and of the relay's side of gathering: what the maker writes
is read back by readers written here from the formats alone (not the maker's code), its
signatures are checked with `openssl smime -verify`, and the relay serves every path over
real sockets, faults included.

    relay_sites_selftest.py DEPLOYMENT
        (the example deployment, as testing/trust/make_deployment.sh makes it)
"""

import base64
import email
import email.header
import email.policy
import email.utils
import hashlib
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import site_maker  # noqa: E402
from test_relay_selftest import RelayProcess  # noqa: E402

MAKER = os.path.join(HERE, "site_maker.py")
DEPLOYMENT = None
GATHER = "/cgi-bin/vkenterprise/ORVGatherMirror.exe"
DATE = "Sun, 06 Nov 1994 08:49:37 GMT"


def dep(name):
    return os.path.join(DEPLOYMENT, name)


def owner():
    return (dep("owner.pem"), dep("owner.key")), dep("registrar-chain.pem")


# ---- readers written from the formats

def crc_bitwise(data):
    """CRC-32/BZIP2 bit by bit: polynomial 0x04C11DB7, most significant bit first, initial
    value all ones, final complement, no reflection."""
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc ^ 0xFFFFFFFF


def read_compressed(data):
    """(checksum field, content) of a compressed file; raises on a bad head or stream."""
    if data[:8] != b"##SC001\x00":
        raise ValueError("not a compressed file")
    (checksum,) = struct.unpack(">I", data[8:12])
    inflater = zlib.decompressobj()
    content = inflater.decompress(data[12:]) + inflater.flush()
    if not inflater.eof:
        raise ValueError("zlib stream cut short")
    return checksum, content


def read_archive(data, difference=False):
    """The entries of an archive as (utf8 flag, kind, name bytes, date text, data)."""
    _, content = read_compressed(data)
    at, entries = 0, []
    while True:
        utf8 = content[at:at + 1] == b"2"
        at += utf8
        kind = content[at:at + 1]
        if kind not in (b"_", b"1") or (difference and kind == b"1"):
            raise ValueError("bad kind %r" % kind)
        n = content[at + 1]
        at += 2
        if n == 0:
            if at != len(content):
                raise ValueError("bytes after the end")
            return entries
        name = content[at:at + n]
        at += n
        d = content[at]
        date = content[at + 1:at + 1 + d].decode()
        at += 1 + d
        width = 8 if kind == b"1" else 4
        size = int.from_bytes(content[at:at + width], "little")
        at += width
        entries.append((utf8, kind.decode(), name, date, content[at:at + size]))
        if len(content) < at + size:
            raise ValueError("entry cut short")
        at += size


def undiff(commands, current):
    """Applies one difference entry's commands to the current file's bytes."""
    out, at, position = b"", 0, 0
    while at < len(commands):
        op, k = commands[at] & 0xF0, commands[at] & 0x0F
        if not 1 <= k <= 4:
            raise ValueError("length bytes")
        length = int.from_bytes(commands[at + 1:at + 1 + k], "little")
        at += 1 + k
        if op == 0x10:
            out += commands[at:at + length]
            at += length
        elif op == 0x20:
            position += length
        elif op == 0x40:
            out += current[position:position + length]
            position += length
        else:
            raise ValueError("operation")
    if at != len(commands):
        raise ValueError("commands overrun their entry")
    return out


def verify(signed, trusted=("root.pem", "registrar.pem")):
    """The content that `openssl smime -verify` finds signed, or None when it refuses."""
    with tempfile.TemporaryDirectory() as work:
        message, anchors = os.path.join(work, "m"), os.path.join(work, "t.pem")
        with open(message, "wb") as f:
            f.write(signed)
        with open(anchors, "wb") as f:
            for name in trusted:
                with open(dep(name), "rb") as g:
                    f.write(g.read())
        run = subprocess.run(["openssl", "smime", "-verify", "-binary", "-in", message,
                              "-CAfile", anchors], capture_output=True, timeout=60)
        return run.stdout if run.returncode == 0 else None


def read_list(content):
    """(list header fields, [entry fields]) of a multipart/x-directory2 document, each a
    dict of lower-case name to value."""
    message = email.message_from_bytes(content, policy=email.policy.compat32)
    if message.get_content_type() != "multipart/x-directory2":
        raise ValueError("not a file list")
    headers = {k.lower(): v for k, v in message.items()}
    entries = []
    for part in message.get_payload():
        block = email.message_from_string(part.get_payload(), policy=email.policy.compat32)
        entries.append({k.lower(): v for k, v in block.items()})
    return headers, entries


def openssl(*args, data=None):
    return subprocess.run(["openssl"] + list(args), input=data, capture_output=True,
                          check=True, timeout=60).stdout


# ---- the maker's formats

class Formats(unittest.TestCase):
    def test_checksum_and_compressed_files(self):
        self.assertEqual(site_maker.crc32_bzip2(b"123456789"), 0xFC891918)
        self.assertEqual(crc_bitwise(b"123456789"), 0xFC891918)
        for content in (b"", b"a", os.urandom(1000), b"x" * 70000):
            with self.subTest(size=len(content)):
                self.assertEqual(site_maker.crc32_bzip2(content), crc_bitwise(content))
                made = site_maker.compressed(content)
                self.assertEqual(read_compressed(made), (crc_bitwise(content), content))
        self.assertEqual(read_compressed(site_maker.compressed(b"abc", checksum=False))[0], 0)
        # Empty content: the complemented CRC of nothing is zero.
        self.assertEqual(site_maker.compressed(b"")[:12], b"##SC001\x00\x00\x00\x00\x00")

    def test_the_command_compresses_and_checksums_files(self):
        with tempfile.TemporaryDirectory() as work:
            given, made = os.path.join(work, "in"), os.path.join(work, "out")
            with open(given, "wb") as f:
                f.write(b"123456789")
            subprocess.run([sys.executable, MAKER, "compress", given, made], check=True,
                           timeout=60)
            with open(made, "rb") as f:
                self.assertEqual(read_compressed(f.read()), (0xFC891918, b"123456789"))
            crc = subprocess.run([sys.executable, MAKER, "crc", given], check=True,
                                 capture_output=True, timeout=60).stdout
            self.assertEqual(crc, b"FC891918\n")

    def test_records(self):
        iv, key = bytes(range(16)), bytes(range(32, 64))
        self.assertEqual(site_maker.transform_record("plain"), b"\x00\x00")
        self.assertEqual(site_maker.transform_record("compressed"), b"\x00\x01")
        self.assertEqual(site_maker.transform_record("encrypted", iv, key),
                         b"\x00\x02" + iv + key)
        with self.assertRaises(ValueError):
            site_maker.transform_record("encrypted", iv[:15], key)
        sha1 = hashlib.sha1(b"x").digest()
        sha256 = hashlib.sha256(b"x").digest()
        plain = site_maker.metadata_record(b"\x00\x00", 7, "sha1", sha1)
        self.assertEqual(plain, b"\x01\x00\x00" + (7).to_bytes(8, "big") + sha1)
        self.assertEqual(len(plain), 31)
        wide = site_maker.metadata_record(b"\x00\x02" + iv + key, 7, "sha256", sha256)
        self.assertEqual(len(wide), 98)
        self.assertEqual(wide[59:66], b"sha256:")

    def test_difference_commands(self):
        # The worked example: copy 10, skip 5, insert "xyz".
        commands = (site_maker.command(0x40, 10) + site_maker.command(0x20, 5) +
                    site_maker.command(0x10, 3, b"xyz"))
        self.assertEqual(commands, b"\x41\x0a\x21\x05\x11\x03xyz")
        self.assertEqual(undiff(commands, b"0123456789ABCDE"), b"0123456789xyz")
        self.assertEqual(site_maker.command(0x40, 0x10000), b"\x43\x00\x00\x01")
        with self.assertRaises(ValueError):
            site_maker.command(0x10, 1 << 31)
        cases = [(b"", b""), (b"", b"new"), (b"old", b""), (b"same", b"same"),
                 (b"head middle tail", b"head MIDDLE! tail"), (b"aaaa", b"aaaaaa"),
                 (os.urandom(3000), os.urandom(2000))]
        for old, new in cases:
            with self.subTest(old=old[:20], new=new[:20]):
                self.assertEqual(undiff(site_maker.diff_commands(old, new), old), new)

    def test_archive_entries(self):
        data = site_maker.archive([
            site_maker.archive_entry("a.txt", b"abc", DATE),
            site_maker.archive_entry("é.txt", b"", DATE),
            site_maker.archive_entry("wide", b"w" * 5, DATE, kind="1")])
        self.assertEqual(read_archive(data), [
            (False, "_", b"a.txt", DATE, b"abc"),
            (True, "_", "é.txt".encode(), DATE, b""),
            (False, "1", b"wide", DATE, b"wwwww")])
        self.assertEqual(read_compressed(site_maker.archive([]))[1], b"_\x00")


# ---- sites

class Sites(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)
        self.folder = os.path.join(self.work.name, "site")
        signer, chain = owner()
        self.files = {"a.txt": b"first file\n", "B.txt": b"second\n" * 50,
                      "c.bin": os.urandom(4000), "packed.txt": b"packed " * 500,
                      "secret.txt": b"secret text\n", "Ünï.txt": "ünï".encode()}
        self.site = site_maker.Site.make(
            self.folder, self.files, "http://127.0.0.1:9/sites/example", signer, chain,
            compress=["packed.txt"], encrypt=["secret.txt"], display_name="Sïte exämple",
            relevance="true", source_versions=[3, 0, 17])

    def listed(self, version=None):
        content = verify(self.site.directory(version))
        self.assertIsNotNone(content, "openssl refuses the list")
        return read_list(content)

    def stored(self, entry):
        with open(os.path.join(self.folder, "store", entry["sha1"]), "rb") as f:
            return f.read()

    def test_the_list_is_signed_by_the_owner_and_describes_every_file(self):
        headers, entries = self.listed()
        self.assertEqual(headers["version"], "1")
        self.assertEqual(headers["source-versions"], "3,0,17")
        self.assertEqual(headers["unique-id"], "1")
        name = email.header.decode_header(headers["sitedisplayname"])
        self.assertEqual(name[0][0].decode(name[0][1]), "Sïte exämple")
        self.assertEqual(headers["x-relevant-when"], "true")
        names = [urllib.parse.unquote(e["name"]) for e in entries]
        self.assertEqual(names, sorted(self.files, key=str.casefold))
        for entry, name in zip(entries, names):
            with self.subTest(name=name):
                stored = self.stored(entry)
                self.assertEqual(entry["type"], "FILE")
                self.assertEqual(int(entry["size"]), len(stored))
                self.assertEqual(entry["hashinfo"], "sha256," + hashlib.sha256(stored).hexdigest())
                self.assertEqual(entry["sha1"], hashlib.sha1(stored).hexdigest())
                self.assertEqual(email.utils.parsedate_to_datetime(entry["modified"]).timestamp(),
                                 site_maker.DEFAULT_TIME)
                self.assertTrue(entry["url"].endswith("/" + entry["name"]))
                plain = self.files[name]
                if name == "packed.txt":
                    self.assertEqual(base64.b64decode(entry["agent-transform"]), b"\x00\x01")
                    self.assertEqual(read_compressed(stored), (crc_bitwise(plain), plain))
                elif name == "secret.txt":
                    record = base64.b64decode(entry["agent-transform"])
                    self.assertEqual((len(record), record[:2]), (50, b"\x00\x02"))
                    self.assertEqual(openssl("enc", "-d", "-aes-256-cbc", "-K", record[18:].hex(),
                                             "-iv", record[2:18].hex(), "-nosalt", data=stored),
                                     plain)
                else:
                    self.assertEqual(stored, plain)
                    self.assertNotIn("agent-transform", entry)
                if "agent-transform" in entry:
                    self.assertEqual(int(entry["agent-size"]), len(plain))
                    self.assertEqual(entry["agent-hashinfo"],
                                     "sha256," + hashlib.sha256(plain).hexdigest())
                    self.assertEqual(entry["agent-sha1"], hashlib.sha1(plain).hexdigest())
        other = entries[names.index("Ünï.txt")]
        self.assertEqual((other["utf8name"], other["utf8url"]), (other["name"], other["url"]))
        self.assertNotIn("utf8url", entries[names.index("a.txt")])

    def test_a_tampered_list_and_a_list_of_another_owner_fail_the_check(self):
        tampered = self.site.variant("tampered", tamper=True)
        with open(tampered, "rb") as f:
            self.assertIsNone(verify(f.read()))
        other = self.site.variant("other", signer=(dep("other-owner.pem"),
                                                   dep("other-owner.key")),
                                  chain=dep("other-chain.pem"))
        with open(other, "rb") as f:
            signed = f.read()
        self.assertIsNone(verify(signed))
        self.assertIsNotNone(verify(signed, ("other-root.pem",)))

    def test_stored_and_collected_variants(self):
        with open(self.site.variant("packed", compress=True), "rb") as f:
            checksum, content = read_compressed(f.read())
        self.assertEqual(content, self.site.directory())
        self.assertEqual(checksum, crc_bitwise(content))
        self.site.change(add={"more.txt": b"more"})
        with open(self.site.variant("both", collection=[1, 2]), "rb") as f:
            data = f.read()
        head, _, body = data.partition(b"\r\n\r\n")
        self.assertEqual(head, b'Content-Type: multipart/mixed; boundary="collection-boundary"')
        self.assertTrue(body.endswith(b"\r\n--collection-boundary--\r\n"))
        self.assertTrue(body.startswith(b"--collection-boundary\r\n"))
        leaves = body[len(b"--collection-boundary\r\n"):-len(b"\r\n--collection-boundary--\r\n")]
        leaves = leaves.split(b"\r\n--collection-boundary\r\n")
        self.assertEqual(leaves, [self.site.directory(1), self.site.directory(2)])
        for leaf in leaves:
            self.assertIsNotNone(verify(leaf))

    def test_the_full_archive_holds_every_file_as_listed(self):
        _, entries = self.listed()
        with open(os.path.join(self.folder, "v1", "full.archive"), "rb") as f:
            data = f.read()
        headers, _ = self.listed()
        self.assertEqual(int(headers["fullsiteurlsize"]), len(data))
        self.assertTrue(headers["fullsiteurl"].endswith("/archives/v1/full"))
        unpacked = {name.decode(): (date, body) for _, _, name, date, body in read_archive(data)}
        for entry in entries:
            name = urllib.parse.unquote(entry["name"])
            self.assertEqual(unpacked[name], (entry["modified"], self.stored(entry)))
        self.assertEqual(len(unpacked), len(entries))

    def test_a_changed_site_and_its_difference_archives(self):
        first = self.site.plain_files(1)
        self.site.change(add={"new.txt": b"new"}, change={"a.txt": b"first FILE, changed\n"},
                         remove=["c.bin"])
        self.site.change(change={"B.txt": b"second\n" * 49 + b"third\n"})
        self.assertEqual(self.site.version, 3)
        headers, entries = self.listed()
        self.assertEqual(headers["version"], "3")
        self.assertEqual(headers["source-versions"], "5,0,17")
        self.assertEqual(headers["sitedifflist"], "11")
        base = headers["sitediffbaseurl"]
        self.assertTrue(base.endswith("/archives/v3/diff-from-"))
        names = {urllib.parse.unquote(e["name"]) for e in entries}
        self.assertEqual(names, set(self.files) - {"c.bin"} | {"new.txt"})
        # Each entry's versions: those of its creation and of its last change.
        versions = {e["name"]: (e["creation-versions"], e["modification-versions"])
                    for e in entries}
        self.assertEqual(versions["new.txt"], ("4,0,17", "4,0,17"))
        self.assertEqual(versions["a.txt"], ("3,0,17", "4,0,17"))
        self.assertEqual(versions["B.txt"], ("3,0,17", "5,0,17"))
        self.assertEqual(versions["packed.txt"], ("3,0,17", "3,0,17"))
        now = self.site.plain_files()
        for held in (1, 2):
            with self.subTest(held=held):
                with open(os.path.join(self.folder, "v3", "diff-from-%d.archive" % held),
                          "rb") as f:
                    archive = read_archive(f.read(), difference=True)
                before = self.site.plain_files(held)
                rebuilt = dict(before)
                for _, _, name, _, body in archive:
                    name = name.decode()
                    if name.lower().startswith("__dif_"):
                        rebuilt[name[6:]] = undiff(body, before[name[6:]])
                    else:
                        rebuilt[name] = body
                # Transformed files and removed ones are left to the file-by-file stage.
                for name in now:
                    if name not in ("packed.txt", "secret.txt"):
                        self.assertEqual(rebuilt[name], now[name], name)
        # Unchanged files keep their entries: the encrypted one its key.
        _, old_entries = read_list(verify(self.site.directory(1)))
        self.assertEqual([e for e in old_entries if e["name"] == "secret.txt"],
                         [e for e in entries if e["name"] == "secret.txt"])
        self.assertEqual(first["a.txt"], b"first file\n")

    def test_encrypted_metadata_opens_with_the_agent_key(self):
        key = os.path.join(self.work.name, "agent.key")
        public = os.path.join(self.work.name, "agent.pub")
        openssl("genrsa", "-out", key, "2048")
        openssl("rsa", "-in", key, "-pubout", "-out", public)
        signer, chain = owner()
        site = site_maker.Site.make(os.path.join(self.work.name, "m"), {"s.txt": b"hidden"},
                                    "http://127.0.0.1:9/sites/m", signer, chain,
                                    encrypt=["s.txt"], metadata_for=public)
        _, (entry,) = read_list(verify(site.directory()))
        self.assertNotIn("agent-transform", entry)
        record = openssl("pkeyutl", "-decrypt", "-inkey", key, "-pkeyopt",
                         "rsa_padding_mode:oaep", data=base64.b64decode(entry["encrypted-data"]))
        self.assertEqual(record[:3], b"\x02\x00\x02")
        iv, aes, size = record[3:19], record[19:51], int.from_bytes(record[51:59], "big")
        self.assertEqual((size, record[59:66], record[66:]),
                         (6, b"sha256:", hashlib.sha256(b"hidden").digest()))
        with open(os.path.join(site.folder, "store", entry["sha1"]), "rb") as f:
            stored = f.read()
        self.assertEqual(openssl("enc", "-d", "-aes-256-cbc", "-K", aes.hex(), "-iv", iv.hex(),
                                 "-nosalt", data=stored), b"hidden")

    def test_the_command_makes_and_changes_a_site(self):
        source = os.path.join(self.work.name, "plain")
        os.mkdir(source)
        with open(os.path.join(source, "one.txt"), "wb") as f:
            f.write(b"one")
        os.utime(os.path.join(source, "one.txt"), (1600000000, 1600000000))
        folder = os.path.join(self.work.name, "cli")
        signer, chain = owner()
        run = [sys.executable, MAKER]
        subprocess.run(run + ["make", folder, "--from", source, "--url",
                              "http://127.0.0.1:9/sites/cli", "--signer", signer[0], signer[1],
                              "--chain", chain, "--wide-sizes", "--no-full"], check=True,
                       timeout=120, capture_output=True)
        with open(os.path.join(source, "one.txt"), "wb") as f:
            f.write(b"two")
        out = subprocess.run(run + ["change", folder, "--change", "one.txt",
                                    os.path.join(source, "one.txt"), "--version", "7"],
                             check=True, timeout=120, capture_output=True).stdout
        self.assertEqual(out, b"7\n")
        # A file whose storage changes is a changed file, its content the same.
        subprocess.run(run + ["change", folder, "--compress", "one.txt"], check=True,
                       timeout=120, capture_output=True)
        _, (packed,) = read_list(verify(site_maker.Site(folder).directory(8)))
        self.assertEqual(base64.b64decode(packed["agent-transform"]), b"\x00\x01")
        with open(os.path.join(folder, "store", packed["sha1"]), "rb") as f:
            self.assertEqual(read_compressed(f.read())[1], b"two")
        site = site_maker.Site(folder)
        headers, (entry,) = read_list(verify(site.directory(7)))
        self.assertNotIn("fullsiteurl", headers)
        self.assertEqual(headers["sitedifflist"], "000001")
        _, (old,) = read_list(verify(site.directory(1)))
        self.assertEqual(email.utils.parsedate_to_datetime(old["modified"]).timestamp(),
                         1600000000)


# ---- the relay

def split(answer):
    head, _, body = answer.partition(b"\r\n\r\n")
    lines = head.decode().split("\r\n")
    return lines[0], [tuple(line.split(": ", 1)) for line in lines[1:]], body


class Serving(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)
        # The relay's port is known only once it runs: the site is made after it starts.
        self.relay = RelayProcess({"date": DATE}, tls=False)
        self.addCleanup(self.relay.close)
        self.folder = os.path.join(self.work.name, "site")
        self.url = "http://127.0.0.1:%d/sites/example" % self.relay.port
        signer, chain = owner()
        self.site = site_maker.Site.make(
            self.folder, {"a.txt": b"alpha\n", "b.txt": b"beta\n" * 100,
                          "z.txt": b"packed " * 100},
            self.url, signer, chain, compress=["z.txt"], haurlname=True)
        self.serve()

    def serve(self, **options):
        self.relay.set_plan({"date": DATE, "sites": [dict(folder=self.folder, **options)]})

    def gather(self, headers="", direct=False, old_form=False):
        query = "Time=x&rand=1&ManyVersionSha1=00"
        if old_form:
            # The relays that need the old form take "?" for every separator.
            query = query.replace("&", "?")
        target = ("/sites/example?" + query if direct else
                  GATHER + "?url=" + self.url + ("?" if old_form else "&") + query)
        return split(self.relay.exchange(target, headers=headers))

    def get(self, url_or_path):
        path = url_or_path.split("127.0.0.1:%d" % self.relay.port)[-1]
        return split(self.relay.exchange(path))

    def test_the_directory(self):
        for direct, old_form in ((False, False), (True, False), (False, True)):
            with self.subTest(direct=direct, old_form=old_form):
                status, headers, body = self.gather(
                    "x_velkor_directory: signed\r\nx_velkor_client_site_version: 0\r\n",
                    direct=direct, old_form=old_form)
                self.assertEqual(status, "HTTP/1.0 200 OK")
                self.assertEqual(body, self.site.directory())
                self.assertEqual(headers, [
                    ("x-velkor-directory-server-date", DATE),
                    ("x-velkor-directory-server-site-version", "1"),
                    ("Date", DATE), ("Content-Length", str(len(body)))])
        record = self.relay.record(1)
        self.assertIn(["x_velkor_client_site_version", "0"], record["headers"])
        # The server date as the plan gives it: left out, or malformed.
        for date, expected in (("", []), ("not a date", [("x-velkor-directory-server-date",
                                                          "not a date")])):
            with self.subTest(date=date):
                self.serve(server_date=date)
                _, headers, _ = self.gather()
                dates = [h for h in headers if h[0] == "x-velkor-directory-server-date"]
                self.assertEqual(dates, expected)

    def test_an_unchanged_list_gets_an_empty_answer(self):
        cases = [
            ("x_velkor_client_site_version: 1\r\nx_velkor_client_valid: true\r\n", True),
            ("x_velkor_client_site_version: 1\r\nx_velkor_client_valid: true\r\n"
             "x_velkor_client_site_many_version: \r\n", True),
            ("x_velkor_client_site_version: 1\r\n", False),
            ("x_velkor_client_site_version: 0\r\nx_velkor_client_valid: true\r\n", False),
            ("x_velkor_client_site_version: 1\r\nx_velkor_client_valid: true\r\n"
             "x_velkor_client_site_many_version: 1\r\n", False),
        ]
        for headers, empty in cases:
            with self.subTest(headers=headers):
                status, answer, body = self.gather(headers)
                self.assertEqual(status, "HTTP/1.0 200 OK")
                self.assertEqual(body, b"" if empty else self.site.directory())
                self.assertIn(("Content-Length", str(len(body))), answer)
        self.serve(unchanged="list")
        _, _, body = self.gather(cases[0][0])
        self.assertEqual(body, self.site.directory())

    def test_files_by_url_and_by_the_local_address(self):
        _, entries = read_list(verify(self.site.directory()))
        for entry in entries:
            with self.subTest(name=entry["name"]):
                status, _, body = self.get(entry["url"])
                self.assertEqual(status, "HTTP/1.0 200 OK")
                self.assertEqual(hashlib.sha1(body).hexdigest(), entry["sha1"])
        self.serve(local_address="/local/example/")
        _, headers, _ = self.gather()
        self.assertIn(("x-orv-http-local-addr", "/local/example/"), headers)
        for name in ("a.txt", entries[0]["haurlname"]):
            _, _, body = self.get("/local/example/" + name)
            self.assertEqual(body, b"alpha\n")
        cases = ["/local/example/missing", "/sites/example/files/" + "0" * 40 + "/a.txt",
                 "/sites/example/archives/v9/full", "/sites/other",
                 GATHER + "?url=" + self.url + "x&Time=1"]
        for path in cases:
            with self.subTest(path=path):
                self.assertEqual(self.get(path)[0], "HTTP/1.0 404 Not Found")

    def test_archives_and_their_headers(self):
        self.site.change(change={"a.txt": b"alpha, changed\n"})
        manifest = self.site.manifest()
        self.serve(archive_headers=True)
        _, headers, _ = self.gather("x_velkor_client_site_version: 1\r\n")
        full, diff = manifest["full"], manifest["diffs"]["1"]
        self.assertEqual(headers[2:6], [
            ("x-orvgather-diffsite-url", "/sites/example/archives/v2/diff-from-1"),
            ("x-orvgather-diffsite-size", str(diff["size"])),
            ("x-orvgather-fullsite-url", "/sites/example/archives/v2/full"),
            ("x-orvgather-fullsite-size", str(full["size"]))])
        # Without a held version there is no difference to offer.
        _, headers, _ = self.gather()
        self.assertNotIn("x-orvgather-diffsite-url", [n for n, _ in headers])
        for path, name in ((full["path"], "full.archive"), (diff["path"], "diff-from-1.archive")):
            with self.subTest(path=path):
                with open(os.path.join(self.folder, "v2", name), "rb") as f:
                    self.assertEqual(self.get(path)[2], f.read())
        ((_, _, name, _, commands),) = read_archive(self.get(diff["path"])[2], difference=True)
        self.assertEqual((name, undiff(commands, b"alpha\n")),
                         (b"__dif_a.txt", b"alpha, changed\n"))

    def test_a_site_changed_between_two_syncs(self):
        _, _, first = self.gather()
        _, old_entries = read_list(verify(first))
        self.site.change(add={"n.txt": b"new"}, remove=["b.txt"])
        status, headers, second = self.gather("x_velkor_client_site_version: 1\r\n"
                                              "x_velkor_client_valid: true\r\n")
        self.assertIn(("x-velkor-directory-server-site-version", "2"), headers)
        _, entries = read_list(verify(second))
        self.assertEqual([e["name"] for e in entries], ["a.txt", "n.txt", "z.txt"])
        # The files of the older list stay where it says.
        for entry in old_entries:
            self.assertEqual(hashlib.sha1(self.get(entry["url"])[2]).hexdigest(), entry["sha1"])
        # An older version and a variant, when the plan names them.
        self.site.variant("tampered", tamper=True)
        self.serve(version=1)
        self.assertEqual(self.gather()[2], first)
        self.serve(directory="tampered")
        self.assertIsNone(verify(self.gather()[2]))
        # A version or a variant that the site does not have is not found.
        for options in ({"version": 9}, {"directory": "missing"}):
            with self.subTest(options=options):
                self.serve(**options)
                self.assertEqual(self.gather()[0], "HTTP/1.0 404 Not Found")

    def test_a_site_folder_that_cannot_be_read_spoils_no_other_answer(self):
        missing = os.path.join(self.work.name, "missing")
        self.relay.set_plan({"date": DATE, "sites": [{"folder": missing},
                                                     {"folder": self.folder}]})
        self.assertEqual(self.gather()[2], self.site.directory())
        status, headers, _ = split(self.relay.exchange(
            "/cgi-bin/vkenterprise/clientregister.exe?RequestType=Version"))
        self.assertEqual(status, "HTTP/1.0 200 OK")
        self.assertIn(("x-velkor-devuvazi-status", "1"), headers)

    def test_faults_play_on_site_paths(self):
        _, entries = read_list(verify(self.site.directory()))
        url = entries[0]["url"]
        whole = self.relay.exchange(url.split(str(self.relay.port))[-1])
        _, _, body = split(whole)
        head = whole[:len(whole) - len(body)]
        cases = [
            ({"kind": "close", "after": len(head) + 2}, whole[:len(head) + 2]),
            ({"kind": "stall", "seconds": 0.1, "then": "close"}, b""),
            ({"kind": "body_corrupt", "offset": 0},
             head + bytes([body[0] ^ 1]) + body[1:]),
            ({"kind": "body_truncate", "keep": 3},
             head.replace(b"Content-Length: 6", b"Content-Length: 3") + body[:3]),
            ({"kind": "body_extend", "extra": 2},
             head.replace(b"Content-Length: 6", b"Content-Length: 8") + body + b"AA"),
            ({"kind": "wrong_length", "delta": 4},
             head.replace(b"Content-Length: 6", b"Content-Length: 10") + body),
        ]
        for fault, expected in cases:
            with self.subTest(fault=fault["kind"]):
                self.relay.set_plan({"date": DATE, "sites": [{"folder": self.folder}],
                                     "faults": [dict(fault, match="site-file")]})
                # The directory is not the matched path: it is served whole.
                self.assertEqual(self.gather()[2], self.site.directory())
                self.assertEqual(self.relay.exchange(url.split(str(self.relay.port))[-1]),
                                 expected)
                self.assertEqual(self.relay.exchange(url.split(str(self.relay.port))[-1]), whole)
        # The directory and the archives are named for faults too.
        self.relay.set_plan({"date": DATE, "sites": [{"folder": self.folder}],
                             "faults": [{"match": "site-directory", "kind": "status",
                                         "status": 503},
                                        {"match": "site-full-archive", "kind": "body_truncate",
                                         "keep": 20}]})
        self.assertEqual(self.gather()[0], "HTTP/1.0 503 Service Unavailable")
        archive = self.get(self.site.manifest()["full"]["path"])[2]
        self.assertEqual(len(archive), 20)
        with self.assertRaises(Exception):
            read_archive(archive)
        last = self.relay.record(self.relay.count() - 1)
        self.assertEqual(last["fault"]["kind"], "body_truncate")


if __name__ == "__main__":
    if len(sys.argv) < 2 or not os.path.isfile(os.path.join(sys.argv[1], "complete")):
        print("relay_sites_selftest.py: no example deployment given", file=sys.stderr)
        sys.exit(1)
    DEPLOYMENT = sys.argv.pop(1)
    unittest.main()

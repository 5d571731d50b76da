#!/usr/bin/env python3
"""Makes test sites for the gatherer's tests: a folder that the test relay serves
(relay_sites.py), made from a folder of plain files with Python's standard library and the
`openssl` command line alone (README.md in this folder describes the layout).

    site_maker.py make SITE --from DIR --url SITE-URL --signer CERT KEY [--chain PEM]
                  [--version N] [--source-versions 1,0,2] [--compress NAME]...
                  [--encrypt NAME]... [--metadata-for PUBKEY-OR-CERT] [--haurlname]
                  [--display-name TEXT] [--relevance TEXT] [--epoch TEXT]
                  [--no-full] [--diff-depth N] [--wide-sizes] [--utf8-names]
    site_maker.py change SITE [--add NAME FILE]... [--change NAME FILE]... [--remove NAME]...
                  [--version N] [--source-versions ...] [--signer CERT KEY [--chain PEM]]
                  [--compress NAME]... [--encrypt NAME]...
    site_maker.py variant SITE NAME [--signer CERT KEY [--chain PEM] | --collection 1,2]
                  [--tamper] [--compress] [--version N]
    site_maker.py compress IN OUT        # the compressed-file format
    site_maker.py crc FILE               # CRC-32/BZIP2 of a file, 8 hex digits

A site folder holds:

    current                 the served version, "N" and a line end (replaced by a rename,
                            so a relay reading it always finds a whole version)
    config.json             how the site is made (URL, signer, transforms), kept for `change`
    store/SHA1              the stored bytes of every file of every version, by their SHA-1
    vN/manifest.json        the version's entries, archive paths and what the relay serves
    vN/content.txt          the signed file-list document's content (before signing)
    vN/directory            the signed file-list document (the directory body)
    vN/directory-NAME       variants of it (`variant`: signed by someone else, a collection
                            of several versions' lists, tampered, compressed)
    vN/content/NAME         the plain files of the version
    vN/full.archive         the full archive
    vN/diff-from-H.archive  the difference archive from version H to N

Entries are written as the agent reads them: "url", "name" (and "utf8name" for a name
that is not ASCII), "type" FILE, "modified", "size", "hashinfo" (sha256) and "sha1" of the
stored bytes; a compressed or encrypted file adds "agent-transform", "agent-size",
"agent-hashinfo" and "agent-sha1" of the plain bytes, or, with --metadata-for, only
"encrypted-data": the file metadata record encrypted to that RSA key (OAEP with SHA-1).
"""

import argparse
import base64
import email.header
import email.utils
import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys
import urllib.parse
import zlib

SIGNATURE = b"##SC001\x00"

# CRC-32/BZIP2 is the CRC-32 of zlib without bit reflection: reflecting every input byte and
# the result turns one into the other, so zlib does the work.
_REVERSED = bytes(int("{:08b}".format(i)[::-1], 2) for i in range(256))


def crc32_bzip2(data):
    reflected = zlib.crc32(bytes(data).translate(_REVERSED))
    return int("{:032b}".format(reflected)[::-1], 2)


def compressed(content, checksum=True):
    """The compressed-file format: signature, big-endian CRC-32/BZIP2 of the content (zero
    when checksum is false, as a writer bound to a plain receiver leaves it) and one zlib
    stream at zlib's default level."""
    crc = crc32_bzip2(content) if checksum else 0
    return SIGNATURE + struct.pack(">I", crc) + zlib.compress(bytes(content))


# ---- records

TRANSFORMS = {"plain": 0, "compressed": 1, "encrypted": 2}


def transform_record(kind, iv=b"", key=b""):
    """The agent-transform record: version 0, the type, and for the encrypted kind the
    16-byte IV and the 32-byte key."""
    record = bytes([0, TRANSFORMS[kind]])
    if kind == "encrypted":
        if len(iv) != 16 or len(key) != 32:
            raise ValueError("AES-256-CBC takes a 16-byte IV and a 32-byte key")
        record += iv + key
    return record


def metadata_record(transform, size, algorithm, digest):
    """The file metadata record: version 1 with a raw SHA-1 digest, else version 2 with the
    algorithm's name, ":" and the raw digest; the size is 8 bytes big-endian."""
    if algorithm == "sha1":
        return b"\x01" + transform + struct.pack(">Q", size) + digest
    return b"\x02" + transform + struct.pack(">Q", size) + algorithm.encode() + b":" + digest


def openssl(args, data=None):
    run = subprocess.run(["openssl"] + args, input=data, capture_output=True, timeout=120)
    if run.returncode != 0:
        raise RuntimeError("openssl %s: %s" % (args[0], run.stderr.decode(errors="replace")))
    return run.stdout


def aes_encrypt(plain, key, iv):
    return openssl(["enc", "-aes-256-cbc", "-K", key.hex(), "-iv", iv.hex(), "-nosalt"], plain)


def rsa_oaep_encrypt(data, public_key_file):
    with open(public_key_file) as f:
        certificate = "BEGIN CERTIFICATE" in f.read()
    return openssl(["pkeyutl", "-encrypt", "-inkey", public_key_file,
                    "-certin" if certificate else "-pubin",
                    "-pkeyopt", "rsa_padding_mode:oaep"], data)


# ---- archives

def archive_entry(name, data, date, kind="_", utf8=None):
    """One archive entry: an optional "2" (UTF-8 name), the kind ("_": 4-byte size, "1":
    8-byte size), the name and the date text each with a one-byte length, the
    little-endian size and the data."""
    name_bytes = name.encode("utf-8") if isinstance(name, str) else name
    date_bytes = date.encode("ascii")
    if not 0 < len(name_bytes) < 256 or not 0 < len(date_bytes) < 256:
        raise ValueError("archive names and dates take 1 to 255 bytes")
    if utf8 is None:
        utf8 = any(b > 0x7F for b in name_bytes)
    head = (b"2" if utf8 else b"") + kind.encode() + bytes([len(name_bytes)]) + name_bytes
    head += bytes([len(date_bytes)]) + date_bytes
    head += struct.pack("<Q" if kind == "1" else "<I", len(data))
    return head + bytes(data)


# The end mark is a name length of 0; the format reads a kind byte before every name length
# and leaves that byte open for the end mark: "_" is written.
ARCHIVE_END = b"_\x00"


def archive(entries):
    """A full or difference archive: the entries (in the order given; the format leaves the
    order open) and the end mark, in the compressed-file format. The agent does not check
    the archive's checksum field; the real CRC is written all the same."""
    return compressed(b"".join(entries) + ARCHIVE_END)


def command(operation, length, literal=b""):
    """One difference command: operation (0x10 insert, 0x20 skip, 0x40 copy) with the fewest
    little-endian length bytes that hold length, then an insert's literal."""
    if not 0 <= length < 1 << 31:
        raise ValueError("command lengths stay below 2^31")
    k = max(1, (length.bit_length() + 7) // 8)
    return bytes([operation | k]) + length.to_bytes(k, "little") + literal


def diff_commands(old, new):
    """Commands that turn old into new: copy the common beginning, skip old's different
    middle, insert new's and copy the common end (each only when not empty)."""
    prefix = 0
    limit = min(len(old), len(new))
    while prefix < limit and old[prefix] == new[prefix]:
        prefix += 1
    suffix = 0
    while (suffix < limit - prefix and old[len(old) - 1 - suffix] == new[len(new) - 1 - suffix]):
        suffix += 1
    out = b""
    if prefix:
        out += command(0x40, prefix)
    if len(old) - prefix - suffix:
        out += command(0x20, len(old) - prefix - suffix)
    middle = new[prefix:len(new) - suffix]
    # An insert's length is bounded like every length; long inserts are split.
    for start in range(0, len(middle), 1 << 20):
        out += command(0x10, len(middle[start:start + (1 << 20)]), middle[start:start + (1 << 20)])
    if suffix:
        out += command(0x40, suffix)
    return out


# ---- the file-list document

def http_time(seconds):
    return email.utils.formatdate(int(seconds), usegmt=True)


def header_text(text):
    """Header text: ASCII as it is, anything else as RFC 2047 encoded words in UTF-8."""
    if all(32 <= ord(c) < 127 for c in text):
        return text
    return email.header.Header(text, "utf-8").encode(maxlinelen=998).replace("\n", "")


def percent(text):
    return urllib.parse.quote(text.encode("utf-8"), safe="")


def document(headers, entries, boundary):
    """The unsigned list: a multipart/x-directory2 message whose header block holds the list
    header fields and whose parts, each without a part header (so text/plain), hold one
    entry block. The boundary text is open; lines end in CR LF (the format takes LF too)."""
    lines = ['Content-Type: multipart/x-directory2; boundary="%s"' % boundary]
    lines += ["%s: %s" % (name, value) for name, value in headers]
    text = "\r\n".join(lines) + "\r\n\r\n"
    for entry in entries:
        text += "--%s\r\n\r\n" % boundary
        text += "".join("%s: %s\r\n" % (name, value) for name, value in entry)
    text += "--%s--\r\n" % boundary
    return text.encode("utf-8")


def collected(documents, boundary="collection-boundary"):
    """Several file-list documents as one multipart/mixed collection, each a part (the
    line break before each boundary line belongs to the boundary, so each part is the
    document's bytes exactly)."""
    line = b"--" + boundary.encode()
    out = b'Content-Type: multipart/mixed; boundary="%s"\r\n\r\n' % boundary.encode()
    return out + line + b"\r\n" + (b"\r\n" + line + b"\r\n").join(documents) + \
        b"\r\n" + line + b"--\r\n"


def sign(content, certificate, key, chain=None):
    """content signed detached with `openssl smime -sign -md sha256` (multipart/signed)."""
    # Given on standard input: no file of the content anywhere.
    args = ["smime", "-sign", "-md", "sha256", "-signer", certificate, "-inkey", key]
    if chain:
        args += ["-certfile", chain]
    return openssl(args, content)


def tampered(signed):
    """The signed document with one byte of its signed entries changed: the letter of the
    first "size:" value's first digit goes one up (9 becomes 0)."""
    at = signed.index(b"\nsize: ") + len(b"\nsize: ")
    digit = signed[at:at + 1]
    changed = b"0" if digit == b"9" else bytes([digit[0] + 1])
    return signed[:at] + changed + signed[at + 1:]


# ---- sites

def _write(path, data):
    temporary = path + ".partial"
    with open(temporary, "wb") as f:
        f.write(data)
    os.rename(temporary, path)


def _url_path(url):
    return urllib.parse.urlsplit(url).path


class Site:
    """A site folder made by this module (see the module's text for its layout)."""

    def __init__(self, folder):
        self.folder = os.path.abspath(folder)
        with open(os.path.join(self.folder, "config.json")) as f:
            self.config = json.load(f)

    # -- reading

    @property
    def version(self):
        with open(os.path.join(self.folder, "current")) as f:
            return int(f.read())

    def version_folder(self, version=None):
        return os.path.join(self.folder, "v%d" % (version or self.version))

    def manifest(self, version=None):
        with open(os.path.join(self.version_folder(version), "manifest.json")) as f:
            return json.load(f)

    def directory(self, version=None, variant=None):
        name = "directory" + ("-" + variant if variant else "")
        with open(os.path.join(self.version_folder(version), name), "rb") as f:
            return f.read()

    def plain_files(self, version=None):
        """{name: plain bytes} of a version."""
        folder = os.path.join(self.version_folder(version), "content")
        out = {}
        for name in os.listdir(folder):
            with open(os.path.join(folder, name), "rb") as f:
                out[name] = f.read()
        return out

    # -- making

    @classmethod
    def make(cls, folder, source, url, signer, chain=None, version=1, source_versions=None,
             compress=(), encrypt=(), metadata_for=None, haurlname=False, display_name=None,
             relevance=None, epoch=None, full=True, diff_depth=8, wide_sizes=False,
             utf8_names=False, modified=None):
        """Makes a new site in folder (made afresh) from the plain files of source (a folder,
        or a dict of name to bytes); signer is (certificate, key), chain the certificates
        sent with the signature (the example deployment's registrar-chain.pem)."""
        if os.path.exists(folder):
            shutil.rmtree(folder)
        os.makedirs(os.path.join(folder, "store"))
        config = {
            "url": url.rstrip("/"), "signer": list(signer), "chain": chain,
            "compress": sorted(compress), "encrypt": sorted(encrypt),
            "metadata_for": metadata_for, "haurlname": haurlname,
            "display_name": display_name, "relevance": relevance, "epoch": epoch,
            "full": full, "diff_depth": diff_depth, "wide_sizes": wide_sizes,
            "utf8_names": utf8_names,
        }
        _write(os.path.join(folder, "config.json"), json.dumps(config, indent=1).encode())
        site = cls(folder)
        site._write_version(version, _read_source(source), source_versions, {}, modified)
        return site

    def change(self, add=None, change=None, remove=(), version=None, source_versions=None,
               signer=None, chain=None, modified=None, compress=(), encrypt=(),
               metadata_for=None, keys=None):
        """A new version: files added and changed (name to bytes or to a file path), files
        removed; the version goes up by one unless given; the source versions, when the site
        has any, go up by one in their first part unless given. Names given in compress or
        encrypt are stored so from this version on (a file whose storage changes is a
        changed file). metadata_for seals the agent fields of every transformed file to that
        key from this version on; keys ({name: (iv, key)}) fixes the AES IV and key of an
        encrypted file (else new random ones each version), so that content protected under
        the file's own key can be made beforehand."""
        old = self.version
        files = _Source(self.plain_files(old))
        files.times = {}
        given = dict(add or {})
        given.update(change or {})
        source = _read_source(given)
        files.update(source)
        files.times.update(source.times)
        for name in remove:
            files.pop(name)
        if signer:
            self.config["signer"] = list(signer)
            self.config["chain"] = chain
        for name in compress:
            self.config["encrypt"] = [n for n in self.config["encrypt"] if n != name]
            self.config["compress"] = sorted(set(self.config["compress"]) | {name})
        for name in encrypt:
            self.config["compress"] = [n for n in self.config["compress"] if n != name]
            self.config["encrypt"] = sorted(set(self.config["encrypt"]) | {name})
        if metadata_for:
            self.config["metadata_for"] = metadata_for
        for name, (iv, key) in (keys or {}).items():
            self.config.setdefault("file_keys", {})[name] = [iv.hex(), key.hex()]
        if signer or compress or encrypt or metadata_for or keys:
            _write(os.path.join(self.folder, "config.json"),
                   json.dumps(self.config, indent=1).encode())
        manifest = self.manifest(old)
        if source_versions is None and manifest["source_versions"]:
            source_versions = list(manifest["source_versions"])
            source_versions[0] += 1
        previous = {e["name"]: e for e in manifest["entries"]}
        self._write_version(version or old + 1, files, source_versions, previous, modified)
        return self.version

    def variant(self, name, tamper=False, signer=None, chain=None, version=None,
                compress=False, collection=None):
        """Another directory body for a version, served when the relay's plan names it: the
        same content signed by another signer, or a collection (multipart/mixed) of the
        signed lists of the versions given; then tampered after signing and stored in the
        compressed-file format when asked."""
        folder = self.version_folder(version)
        if collection:
            data = collected([self.directory(v) for v in collection])
        elif signer:
            with open(os.path.join(folder, "content.txt"), "rb") as f:
                data = sign(f.read(), signer[0], signer[1], chain)
        else:
            data = self.directory(version)
        if tamper:
            data = tampered(data)
        if compress:
            data = compressed(data)
        _write(os.path.join(folder, "directory-" + name), data)
        return os.path.join(folder, "directory-" + name)

    def _store(self, data):
        digest = hashlib.sha1(data).hexdigest()
        path = os.path.join(self.folder, "store", digest)
        if not os.path.exists(path):
            _write(path, data)
        return digest

    def _entry(self, name, plain, modified, created=None, changed=None):
        """The entry of one file: its stored bytes (kept in the store) and its fields;
        created and changed are the source versions of the file's creation and last change
        (none for a site without source versions)."""
        config = self.config
        kind = ("compressed" if name in config["compress"] else
                "encrypted" if name in config["encrypt"] else "plain")
        iv = key = b""
        if kind == "compressed":
            stored = compressed(plain)
        elif kind == "encrypted":
            fixed = config.get("file_keys", {}).get(name)
            if fixed:
                iv, key = bytes.fromhex(fixed[0]), bytes.fromhex(fixed[1])
            else:
                iv, key = os.urandom(16), os.urandom(32)
            stored = aes_encrypt(plain, key, iv)
        else:
            stored = plain
        digest = self._store(stored)
        base = urllib.parse.urlsplit(config["url"])
        # Files live by their digest, so every version's URLs stay valid; the last path
        # component is the name, as the relay's local address expects.
        url = urllib.parse.urlunsplit((base.scheme, base.netloc,
                                       base.path + "/files/%s/%s" % (digest, percent(name)),
                                       "", ""))
        fields = [("url", url), ("name", percent(name))]
        if config["utf8_names"] or not name.isascii():
            # "url" and "name" are read in the site's content encoding; the UTF-8 forms win
            # over them, so a name that is not ASCII reads the same in any encoding.
            fields += [("utf8url", url), ("utf8name", percent(name))]
        fields += [("type", "FILE"), ("modified", http_time(modified)),
                   ("size", str(len(stored))),
                   ("hashinfo", "sha256," + hashlib.sha256(stored).hexdigest()),
                   ("sha1", digest)]
        if config["haurlname"]:
            fields.append(("haurlname", digest))
        if changed:
            fields += [("creation-versions", ",".join(str(v) for v in created)),
                       ("modification-versions", ",".join(str(v) for v in changed))]
        if kind != "plain":
            record = transform_record(kind, iv, key)
            if config["metadata_for"]:
                metadata = metadata_record(record, len(plain), "sha256",
                                           hashlib.sha256(plain).digest())
                sealed = rsa_oaep_encrypt(metadata, config["metadata_for"])
                if len(sealed) > 256:
                    # The reader keeps at most 256 decoded bytes of a Base64 value.
                    raise ValueError("the agent's key may have at most 2048 bits")
                fields.append(("encrypted-data", base64.b64encode(sealed).decode()))
            else:
                fields += [("agent-transform", base64.b64encode(record).decode()),
                           ("agent-size", str(len(plain))),
                           ("agent-hashinfo", "sha256," + hashlib.sha256(plain).hexdigest()),
                           ("agent-sha1", hashlib.sha1(plain).hexdigest())]
        return {"name": name, "transform": kind, "stored": digest, "plain_size": len(plain),
                "plain_sha256": hashlib.sha256(plain).hexdigest(), "size": len(stored),
                "modified": int(modified), "url": url, "url_path": _url_path(url),
                "haurlname": digest if config["haurlname"] else None,
                "created": created, "changed": changed,
                "fields": [list(f) for f in fields]}

    def _write_version(self, version, files, source_versions, previous, modified):
        config = self.config
        folder = self.version_folder(version)
        if os.path.exists(folder):
            shutil.rmtree(folder)
        content_folder = os.path.join(folder, "content")
        os.makedirs(content_folder)
        entries = []
        # Sorted ignoring case, the order the agent's name lookup expects.
        for name in sorted(files, key=lambda n: (n.casefold(), n)):
            if "/" in name or "\\" in name or name in ("", ".", ".."):
                raise ValueError("a site file's name is one path component: %r" % name)
            plain = files[name]
            with open(os.path.join(content_folder, name), "wb") as f:
                f.write(plain)
            old = previous.get(name)
            kind = ("compressed" if name in config["compress"] else
                    "encrypted" if name in config["encrypt"] else "plain")
            if old and old["plain_sha256"] == hashlib.sha256(plain).hexdigest() and \
                    old["transform"] == kind:
                # Unchanged files keep their entry (an encrypted one its key and record).
                entries.append(old)
                continue
            when = modified.get(name) if isinstance(modified, dict) else modified
            # A changed file keeps the versions of its creation.
            created = (old or {}).get("created") or source_versions
            entries.append(self._entry(name, plain, when if when is not None else
                                       _mtime(files, name, version), created, source_versions))
        base = urllib.parse.urlsplit(config["url"])
        prefix = urllib.parse.urlunsplit((base.scheme, base.netloc,
                                          base.path + "/archives/v%d/" % version, "", ""))
        manifest = {"version": version, "url": config["url"],
                    "source_versions": source_versions or [], "entries": entries,
                    "full": None, "diffs": {}}

        def date_of(entry):
            return http_time(entry["modified"])

        full_size = 0
        if config["full"]:
            data = archive([archive_entry(e["name"], self._stored(e), date_of(e),
                                          "1" if config["wide_sizes"] else "_")
                            for e in entries])
            _write(os.path.join(folder, "full.archive"), data)
            full_size = len(data)
            manifest["full"] = {"url": prefix + "full", "path": _url_path(prefix + "full"),
                                "file": "full.archive", "size": full_size}
        difflist = ""
        for held in range(max(1, version - config["diff_depth"]), version):
            if not os.path.isdir(self.version_folder(held)):
                continue
            data = self._diff_archive(held, entries, date_of)
            _write(os.path.join(folder, "diff-from-%d.archive" % held), data)
            url = prefix + "diff-from-%d" % held
            manifest["diffs"][str(held)] = {"url": url, "path": _url_path(url),
                                            "file": "diff-from-%d.archive" % held,
                                            "size": len(data)}
        for distance in range(1, version):
            difflist += "1" if str(version - distance) in manifest["diffs"] else "0"
        # Characters after the last "1" say nothing; they are left out.
        difflist = difflist.rstrip("0")

        headers = [("version", str(version))]
        if manifest["full"]:
            headers += [("fullsiteurl", manifest["full"]["url"]),
                        ("fullsiteurlsize", str(full_size))]
        if difflist:
            headers += [("sitediffbaseurl", prefix + "diff-from-"), ("sitedifflist", difflist)]
        # The identifier's value is the maker's choice: the version.
        headers.append(("unique-id", str(version)))
        if source_versions:
            headers.append(("source-versions", ",".join(str(v) for v in source_versions)))
        if config["epoch"]:
            headers.append(("actionsiteepoch", header_text(config["epoch"])))
        if config["relevance"]:
            headers.append(("x-relevant-when", header_text(config["relevance"])))
        if config["display_name"]:
            headers.append(("sitedisplayname", header_text(config["display_name"])))
        for name, value in headers:
            if name in ("fullsiteurl", "sitediffbaseurl") and len(value.encode()) > 255:
                raise ValueError("%s takes at most 255 bytes" % name)
        content = document(headers, [e["fields"] for e in entries],
                           "directory-boundary-%d" % version)
        _write(os.path.join(folder, "content.txt"), content)
        signer = config["signer"]
        _write(os.path.join(folder, "directory"), sign(content, signer[0], signer[1],
                                                        config["chain"]))
        _write(os.path.join(folder, "manifest.json"), json.dumps(manifest, indent=1).encode())
        _write(os.path.join(self.folder, "current"), b"%d\n" % version)

    def _stored(self, entry):
        with open(os.path.join(self.folder, "store", entry["stored"]), "rb") as f:
            return f.read()

    def _diff_archive(self, held, entries, date_of):
        """The difference archive from version held: the agent applies it to the site folder,
        which holds plain files, so it covers the plain files only (a transformed file is
        fetched by itself); a file held unchanged is left out, a new one goes whole and a
        changed one as "__dif_" commands against its held bytes."""
        old = self.plain_files(held)
        out = []
        for entry in entries:
            if entry["transform"] != "plain":
                continue
            new = self._stored(entry)
            before = old.get(entry["name"])
            if before == new:
                continue
            if before is None:
                out.append(archive_entry(entry["name"], new, date_of(entry)))
            else:
                out.append(archive_entry("__dif_" + entry["name"], diff_commands(before, new),
                                         date_of(entry)))
        return archive(out)


def _read_data(data):
    if isinstance(data, (bytes, bytearray)):
        return bytes(data)
    with open(data, "rb") as f:
        return f.read()


class _Source(dict):
    """Plain files with the modification times of the files they were read from."""
    times = None


def _read_source(source):
    out = _Source()
    out.times = {}
    if isinstance(source, dict):
        out.update({name: _read_data(data) for name, data in source.items()})
        for name, data in source.items():
            if not isinstance(data, (bytes, bytearray)):
                out.times[name] = os.stat(data).st_mtime
        return out
    for name in os.listdir(source):
        path = os.path.join(source, name)
        if os.path.isfile(path):
            out[name] = _read_data(path)
            out.times[name] = os.stat(path).st_mtime
    return out


# The time of a file given as bytes: DEFAULT_TIME in version 1 and a minute later in each
# version after it, so that a test can compare against it and a changed file's time moves.
DEFAULT_TIME = 1700000000


def _mtime(files, name, version):
    times = getattr(files, "times", None) or {}
    return int(times.get(name, DEFAULT_TIME + 60 * (version - 1)))


# ---- the command

def main(argv=None):
    parser = argparse.ArgumentParser(description="makes test sites")
    sub = parser.add_subparsers(dest="command", required=True)

    def signer_options(p, required):
        p.add_argument("--signer", nargs=2, metavar=("CERT", "KEY"), required=required)
        p.add_argument("--chain")

    def versions(text):
        return [int(v) for v in text.split(",")] if text else None

    make = sub.add_parser("make")
    make.add_argument("site")
    make.add_argument("--from", dest="source", required=True)
    make.add_argument("--url", required=True)
    signer_options(make, True)
    make.add_argument("--version", type=int, default=1)
    make.add_argument("--source-versions", type=versions)
    make.add_argument("--compress", action="append", default=[])
    make.add_argument("--encrypt", action="append", default=[])
    make.add_argument("--metadata-for")
    make.add_argument("--haurlname", action="store_true")
    make.add_argument("--display-name")
    make.add_argument("--relevance")
    make.add_argument("--epoch")
    make.add_argument("--no-full", action="store_true")
    make.add_argument("--diff-depth", type=int, default=8)
    make.add_argument("--wide-sizes", action="store_true")
    make.add_argument("--utf8-names", action="store_true")

    change = sub.add_parser("change")
    change.add_argument("site")
    change.add_argument("--add", nargs=2, action="append", default=[], metavar=("NAME", "FILE"))
    change.add_argument("--change", nargs=2, action="append", default=[],
                        metavar=("NAME", "FILE"))
    change.add_argument("--remove", action="append", default=[])
    change.add_argument("--version", type=int)
    change.add_argument("--source-versions", type=versions)
    change.add_argument("--compress", action="append", default=[])
    change.add_argument("--encrypt", action="append", default=[])
    signer_options(change, False)

    variant = sub.add_parser("variant")
    variant.add_argument("site")
    variant.add_argument("name")
    variant.add_argument("--tamper", action="store_true")
    variant.add_argument("--version", type=int)
    variant.add_argument("--compress", action="store_true")
    variant.add_argument("--collection", type=versions)
    signer_options(variant, False)

    comp = sub.add_parser("compress")
    comp.add_argument("input")
    comp.add_argument("output")
    crc = sub.add_parser("crc")
    crc.add_argument("input")

    args = parser.parse_args(argv)
    if args.command == "make":
        site = Site.make(args.site, args.source, args.url, args.signer, args.chain,
                         args.version, args.source_versions, args.compress, args.encrypt,
                         args.metadata_for, args.haurlname, args.display_name, args.relevance,
                         args.epoch, not args.no_full, args.diff_depth, args.wide_sizes,
                         args.utf8_names)
        print(site.version)
    elif args.command == "change":
        site = Site(args.site)
        print(site.change(dict(args.add), dict(args.change), args.remove, args.version,
                          args.source_versions, args.signer, args.chain, None, args.compress,
                          args.encrypt))
    elif args.command == "variant":
        print(Site(args.site).variant(args.name, args.tamper, args.signer, args.chain,
                                      args.version, args.compress, args.collection))
    elif args.command == "compress":
        with open(args.input, "rb") as f:
            data = f.read()
        _write(args.output, compressed(data))
    elif args.command == "crc":
        with open(args.input, "rb") as f:
            print("%08X" % crc32_bzip2(f.read()))
    return 0


if __name__ == "__main__":
    sys.exit(main())

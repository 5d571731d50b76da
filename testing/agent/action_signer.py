#!/usr/bin/env python3
"""Signs an action message as the deployment's operator signs actions, with Python's standard
library and the `openssl` command alone: an S/MIME multipart/signed message with a detached
PKCS#7 signature whose signed attributes carry the authority to issue actions
(1.3.6.1.4.1.32473.5, BOOLEAN TRUE). The command line cannot add that attribute, so the
signed data is put together here and only the RSA signature over its signed attributes is
made by `openssl dgst`.

    action_signer.py CERT KEY CHAIN IN OUT      (CHAIN: more certificates, PEM)

    import action_signer
    signed = action_signer.signed_action(message_bytes, cert, key, chain)
"""

import base64
import datetime
import hashlib
import os
import re
import subprocess
import sys

OID_DATA = "1.2.840.113549.1.7.1"
OID_SIGNED_DATA = "1.2.840.113549.1.7.2"
OID_CONTENT_TYPE = "1.2.840.113549.1.9.3"
OID_MESSAGE_DIGEST = "1.2.840.113549.1.9.4"
OID_SIGNING_TIME = "1.2.840.113549.1.9.5"
OID_SHA256 = "2.16.840.1.101.3.4.2.1"
OID_RSA = "1.2.840.113549.1.1.1"
OID_ACTION_AUTHORIZED = "1.3.6.1.4.1.32473.5"


# ---- DER

def tlv(tag, content):
    n = len(content)
    if n < 0x80:
        length = bytes([n])
    else:
        octets = n.to_bytes((n.bit_length() + 7) // 8, "big")
        length = bytes([0x80 | len(octets)]) + octets
    return bytes([tag]) + length + content


def sequence(*items):
    return tlv(0x30, b"".join(items))


def set_of(*items):
    # DER orders the members of a SET OF by their encodings.
    return tlv(0x31, b"".join(sorted(items)))


def oid(text):
    arcs = [int(a) for a in text.split(".")]
    body = bytes([40 * arcs[0] + arcs[1]])
    for arc in arcs[2:]:
        chunk = [arc & 0x7F]
        arc >>= 7
        while arc:
            chunk.append(0x80 | (arc & 0x7F))
            arc >>= 7
        body += bytes(reversed(chunk))
    return tlv(0x06, body)


def integer(value):
    return tlv(0x02, value.to_bytes(value.bit_length() // 8 + 1, "big", signed=True))


def algorithm(name):
    return sequence(oid(name), tlv(0x05, b""))


def attribute(name, value):
    return sequence(oid(name), set_of(value))


def elements(der):
    """The (tag, whole encoding, content) of each element in der, in order."""
    found = []
    at = 0
    while at < len(der):
        tag = der[at]
        first = der[at + 1]
        if first < 0x80:
            length, start = first, at + 2
        else:
            count = first & 0x7F
            length = int.from_bytes(der[at + 2:at + 2 + count], "big")
            start = at + 2 + count
        end = start + length
        if end > len(der):
            raise ValueError("truncated DER")
        found.append((tag, der[at:end], der[start:end]))
        at = end
    return found


def issuer_and_serial(certificate):
    """The certificate's issuer name and serial number, as the signer info names them."""
    (_, _, cert), = elements(certificate)
    tbs = elements(elements(cert)[0][2])
    if tbs[0][0] == 0xA0:  # the explicit version
        tbs = tbs[1:]
    serial, issuer = tbs[0][1], tbs[2][1]
    return sequence(issuer, serial)


def pem_certificates(path):
    with open(path) as f:
        text = f.read()
    return [base64.b64decode(b) for b in re.findall(
        r"-----BEGIN CERTIFICATE-----(.*?)-----END CERTIFICATE-----", text, re.S)]


# ---- signing

def rsa_sha256_signature(data, key):
    return subprocess.run(["openssl", "dgst", "-sha256", "-sign", key, "-binary"],
                          input=data, capture_output=True, check=True).stdout


def signed_data(content, cert, key, chain=None, now=None):
    """The DER PKCS#7 signed data of a detached signature over content (bytes)."""
    signer = pem_certificates(cert)[0]
    extra = pem_certificates(chain) if chain else []
    when = (now or datetime.datetime.now(datetime.timezone.utc)).strftime("%y%m%d%H%M%SZ")
    attributes = [
        attribute(OID_CONTENT_TYPE, oid(OID_DATA)),
        attribute(OID_SIGNING_TIME, tlv(0x17, when.encode("ascii"))),
        attribute(OID_MESSAGE_DIGEST, tlv(0x04, hashlib.sha256(content).digest())),
        attribute(OID_ACTION_AUTHORIZED, tlv(0x01, b"\xff")),
    ]
    # The signature covers the attributes as a SET OF; the signer info holds the same
    # bytes under its implicit [0] tag.
    signed_attributes = set_of(*attributes)
    signature = rsa_sha256_signature(signed_attributes, key)
    signer_info = sequence(
        integer(1), issuer_and_serial(signer), algorithm(OID_SHA256),
        b"\xa0" + signed_attributes[1:], algorithm(OID_RSA), tlv(0x04, signature))
    body = sequence(
        integer(1), set_of(algorithm(OID_SHA256)), sequence(oid(OID_DATA)),
        tlv(0xA0, b"".join([signer] + extra)), set_of(signer_info))
    return sequence(oid(OID_SIGNED_DATA), tlv(0xA0, body))


def signed_action(content, cert, key, chain=None):
    """The S/MIME multipart/signed message: the content as it is (CR LF lines, as content
    authors write actions) and the signature, framed as the library's S/MIME writer
    frames a detached signature."""
    boundary = "----" + os.urandom(16).hex().upper()
    der = base64.b64encode(signed_data(content, cert, key, chain)).decode("ascii")
    lines = "\n".join(der[i:i + 64] for i in range(0, len(der), 64))
    return ("MIME-Version: 1.0\n"
            "Content-Type: multipart/signed; protocol=\"application/x-pkcs7-signature\"; "
            "micalg=\"sha-256\"; boundary=\"%s\"\n\n"
            "This is an S/MIME signed message\n\n"
            "--%s\n" % (boundary, boundary)).encode("ascii") + content + (
        "\n--%s\n"
        "Content-Type: application/x-pkcs7-signature; name=\"smime.p7s\"\n"
        "Content-Transfer-Encoding: base64\n"
        "Content-Disposition: attachment; filename=\"smime.p7s\"\n\n"
        "%s\n\n--%s--\n\n" % (boundary, lines, boundary)).encode("ascii")


def main():
    if len(sys.argv) != 6:
        sys.stderr.write("usage: %s CERT KEY CHAIN IN OUT\n" % sys.argv[0])
        return 2
    cert, key, chain, source, target = sys.argv[1:6]
    with open(source, "rb") as f:
        content = f.read()
    signed = signed_action(content, cert, key, chain)
    with open(target + ".partial", "wb") as f:
        f.write(signed)
    os.rename(target + ".partial", target)
    return 0


if __name__ == "__main__":
    sys.exit(main())

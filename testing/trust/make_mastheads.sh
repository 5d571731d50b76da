#!/bin/sh
# Makes masthead files from the example deployment (testing/trust/make_deployment.sh) with
# the openssl command line alone, so that every masthead signature the tests accept was made
# by a tool we did not write.
#
# Usage: make_mastheads.sh DEPLOYMENT FOLDER
#
# DEPLOYMENT is a finished example deployment folder (its file "complete" exists); it is only
# read. In FOLDER (made afresh):
#
#   NAME.content     the signed content of a masthead: a multipart/related entity of type
#                    "Application/x-Pragle-Site-Masthead" whose header holds the masthead
#                    header fields and whose body holds the masthead parts
#   NAME.masthead    NAME.content signed detached with
#                    `openssl smime -sign -md sha256 -certfile registrar.pem`
#   encryption.pem   the encryption certificate carried by the action masthead (issued by the
#                    site owner)
#   image.bmp        the 2 x 2 image carried by the action masthead
#
# Mastheads (NAME.masthead):
#   action              the action-site masthead: every header field, a description part, an
#                       "Operator-List" part, an "Encryption-Certificate" part and an
#                       image/x-bmp part (base64); signed by the site owner
#   enterprise          an enterprise-site masthead, signed by the enterprise owner; its
#                       gather URL, site name and organization are the owner's
#   consumer            a consumer-site masthead, signed by the consumer signer (chain of four)
#   actionsite          the action masthead whose gather URL's last component is
#                       "actionsite" (custom sites live next to it)
#   wrapped             the action masthead's signed content signed once more inside its own
#                       multipart/signed entity (the inner signature is not examined)
#   no-gather-url       the action masthead without "x-pragle-site-gather-url"
#   two-signers         action content signed by the owner and then by expired-owner (an
#                       owner of the same server whose certificate was valid in 2020 only)
#   capital-type        an enterprise content whose "type" parameter is written in capitals
#   outer-headers       a signed content without masthead header fields, whose outer
#                       message carries them (outside the signature)
#   older-root          action content signed by older-owner.pem, an owner issued here by
#                       the deployment's older registrar (under the older root)
#
# Refused variants:
#   tampered            action with one byte of its description part changed after signing
#   wrong-registrar     action content signed by an owner whose registrar's common name lacks
#                       the "ActionSite Registrar:" prefix
#   other-gather-host   action content whose gather URL names a host other than the owner's
#                       Server right
#   relative-gather-url action content whose gather URL is a reference without scheme
#                       ("//relay.example.test:52311/..."): the signer is accepted, the URL
#                       resolves to a file URL
#   sha1                action content that allows only SHA-256 for signatures, signed with
#                       -md sha1
#   not-masthead        a signed multipart/mixed entity (not of the masthead type)
#   untrusted-root      action content signed by an owner under another root
#   registrar-signed    action content signed by the registrar itself: its chain holds no
#                       owner certificate
#   bad-interval        action content whose client-certificate validity is "30 weeks"
#   lone-cr             action with the lines of its encryption certificate ending in lone
#                       CRs after signing (`openssl smime -verify` refuses it)
#
# complete               written last: the folder is ready
set -eu

deployment=$1
out=$2
if [ ! -f "$deployment/complete" ]; then
  echo "make_mastheads.sh: $deployment is not a finished example deployment" >&2
  exit 1
fi
deployment=$(cd "$deployment" && pwd)
rm -rf "$out"
mkdir -p "$out"
cd "$out"

boundary="masthead-part-boundary-0123456789"

# The header fields of the action masthead; GATHER is the gather URL line (or nothing) and
# SIGHASH the signature hash algorithms.
action_headers() {
  gather=$1
  sighash=$2
  cat <<EOF
Content-Type: multipart/related; type="Application/x-Pragle-Site-Masthead"; boundary="$boundary"
x-organization-common-name: Example%20Org%20Common
organization: Example Org
from: admin@example.test
subject: Example%20action%20site
x-web-page: http://www.example.test/
x-pragle-site-bbs: http://bbs.example.test/
x-pragle-site-location: http://relay.example.test:52311/sites/action/masthead
${gather}x-pragle-site-name: Example%20Action%20Site
x-pragle-site-update-frequency: Week
x-site-location-absolute-directory: http://relay.example.test:52311/sites/action/
date: Thu, 01 Jan 2026 00:00:00 +0000
x-pragle-site-assertion: Example%20assertion
x-pragle-site-codicil: Example%20codicil
x-pragle-site-report-url: http://relay.example.test:52311/sites/action/report
x-orv-mirror-gather-url: http://relay.example.test:52311/mirror/gather
x-orv-mirror-download-url: http://relay.example.test:52311/mirror/download
x-pragle-site-registration-url: http://relay.example.test:52311/sites/action/register
x-relevant-when: 1 = 1
x-relevant-when: "a" = "a"
x-orv-action-lock-controller: Console
x-orv-action-lock-initial: Unlocked
x-orv-action-lock-omit-site: http://relay.example.test:52311/sites/omitted-one
x-orv-action-lock-omit-site: http://relay.example.test:52311/sites/omitted-two
x-pragle-site-download-hash-algorithms: sha256; sha1
x-pragle-site-signature-hash-algorithms: $sighash
x-orv-tls-ciphers: HIGH%20ONLY
x-pragle-site-serial-number: 4711
x-pragle-site-masthead-version: 2
x-pragle-site-unique-site-id: 123456
x-orv-require-fips-cryptography: 1
x-orv-require-tls12: 1
x-orv-archive-allow-utf-8: 1
x-orv-zqf-charset: ISO-8859-1
x-orv-report-charset: UTF-8
x-orv-minimum-supported-client-level: 9.5
x-orv-minimum-supported-relay-level: 9.5.1
x-orv-fallback-server: http://fallback.example.test:52311/
x-orv-client-certificate-max-validity: 30 days
x-orv-client-certificate-refresh-before: 5 days
EOF
}

# The parts of the action masthead.
action_parts() {
  cat <<EOF

--$boundary
Content-Type: text/plain

The example deployment's action site.
It carries the deployment's actions.
--$boundary
Content-Type: text/plain
Content-ID: Operator-List

version=2
:seq=1:cn=North%20Desk:type=Operator:dbname=northdesk:actions=Enable:dbis=false:
:seq=2:cn=South Desk:type=Administrator:dbname=SouthDesk:actions=Disable:dbis=false:

--$boundary
Content-Type: text/plain
Content-ID: Encryption-Certificate

EOF
  cat encryption.pem
  cat <<EOF
--$boundary
Content-Type: image/x-bmp
Content-Transfer-Encoding: base64

EOF
  openssl base64 -in image.bmp
  printf -- '--%s--\n' "$boundary"
}

# sign NAME SIGNER CHAIN [DIGEST]: NAME.content signed detached by the deployment's SIGNER
# with the certificates of the deployment's file CHAIN, as NAME.masthead
sign() {
  openssl smime -sign -md "${4:-sha256}" -in "$1.content" -signer "$deployment/$2.pem" \
    -inkey "$deployment/$2.key" -certfile "$deployment/$3" -out "$1.masthead"
}

# The encryption certificate, issued by the owner without touching the deployment's folders.
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out encryption.key 2>/dev/null
openssl req -new -key encryption.key -subj "/CN=Example Encryption/O=Example Org" \
  -out encryption.csr
openssl x509 -req -in encryption.csr -CA "$deployment/owner.pem" -CAkey "$deployment/owner.key" \
  -set_serial 7001 -days 3650 -sha256 -out encryption.pem 2>/dev/null

# A 2 x 2 image of 24 bits (blue, green; red, white): the file header, the information header,
# two rows of 8 bytes.
echo 'Qk1GAAAAAAAAADYAAAAoAAAAAgAAAAIAAAABABgAAAAAABAAAAATCwAAEwsAAAAAAAAAAAAA/wAAAP8AAAAAAP////8AAA==' |
  openssl base64 -d -out image.bmp

gather_line="x-pragle-site-gather-url: http://relay.example.test:52311/sites/action/gather
"
{ action_headers "$gather_line" "sha256; sha1"; action_parts; } > action.content
sign action owner registrar-chain.pem

actionsite_line="x-pragle-site-gather-url: http://relay.example.test:52311/sites/actionsite
"
{ action_headers "$actionsite_line" "sha256; sha1"; action_parts; } > actionsite.content
sign actionsite owner registrar-chain.pem

# The same content signed inside a multipart/signed entity of its own.
openssl smime -sign -md sha256 -in action.content -signer "$deployment/owner.pem" \
  -inkey "$deployment/owner.key" -certfile "$deployment/registrar-chain.pem" \
  -out wrapped.content
sign wrapped owner registrar-chain.pem

{ action_headers "" "sha256; sha1"; action_parts; } > no-gather-url.content
sign no-gather-url owner registrar-chain.pem

cat > enterprise.content <<EOF
Content-Type: multipart/related; type="application/x-pragle-site-masthead"; boundary="$boundary"
organization: Example Org
x-pragle-site-name: Example Site
x-pragle-site-gather-url: http://relay.example.test:52311/sites/example
x-pragle-site-location: http://relay.example.test:52311/sites/example/masthead
x-relevant-when: 1 = 2

--$boundary
Content-Type: text/plain

An enterprise site of the example deployment.
--$boundary--
EOF
sign enterprise enterprise-owner enterprise-registrar.pem

cat > consumer.content <<EOF
Content-Type: multipart/related; type="Application/x-Pragle-Site-Masthead"; boundary="$boundary"
organization: Example Org
x-pragle-site-name: Consumer Site
x-pragle-site-gather-url: http://content.example.test/consumer

--$boundary
Content-Type: text/plain

A consumer site.
--$boundary--
EOF
sign consumer consumer-signer consumer-chain.pem

openssl smime -sign -md sha256 -in action.content -signer "$deployment/owner.pem" \
  -inkey "$deployment/owner.key" -signer "$deployment/expired-owner.pem" \
  -inkey "$deployment/expired-owner.key" -certfile "$deployment/registrar-chain.pem" \
  -out two-signers.masthead

# An owner under the older root, issued without touching the deployment's folders.
cat > owner-ext.cnf <<'EOF2'
[owner_ext]
basicConstraints = CA:FALSE
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF2
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out older-owner.key 2>/dev/null
openssl req -new -key older-owner.key \
  -subj "/CN=Example Older Site Owner/O=Example Org/name=Server:relay.example.test" \
  -out older-owner.csr
openssl x509 -req -in older-owner.csr -CA "$deployment/older-registrar.pem" \
  -CAkey "$deployment/older-registrar.key" -set_serial 7002 -days 3650 -sha256 \
  -extfile owner-ext.cnf -extensions owner_ext -out older-owner.pem 2>/dev/null
openssl smime -sign -md sha256 -in action.content -signer older-owner.pem \
  -inkey older-owner.key -certfile "$deployment/older-registrar.pem" -out older-root.masthead

sed 's/type="application\/x-pragle-site-masthead"/type="APPLICATION\/X-PRAGLE-SITE-MASTHEAD"/' \
  enterprise.content > capital-type.content
sign capital-type enterprise-owner enterprise-registrar.pem

cat > outer-headers.content <<EOF
Content-Type: multipart/related; type="Application/x-Pragle-Site-Masthead"; boundary="$boundary"

--$boundary
Content-Type: text/plain

Headers outside the signature.
--$boundary--
EOF
sign outer-headers owner registrar-chain.pem
{ printf 'x-pragle-site-name: Outside\nx-pragle-site-gather-url: http://relay.example.test:52311/x\n'
  cat outer-headers.masthead; } > outer-headers.tmp
mv outer-headers.tmp outer-headers.masthead

# Refused variants.
sed 's/carries the deployment/carries the dep1oyment/' action.masthead > tampered.masthead
awk 'BEGIN { ORS = "" }
     /-----END CERTIFICATE-----/ { inside = 0 }
     /-----BEGIN CERTIFICATE-----/ { inside = 1 }
     { line = $0; if (inside) { sub(/\r$/, "", line); print line "\r" } else print line "\n" }' \
  action.masthead > lone-cr.masthead

cp action.content wrong-registrar.content
sign wrong-registrar unnamed-owner unnamed-registrar.pem

other_line="x-pragle-site-gather-url: http://elsewhere.example.test:52311/sites/action/gather
"
{ action_headers "$other_line" "sha256; sha1"; action_parts; } > other-gather-host.content
sign other-gather-host owner registrar-chain.pem

relative_line="x-pragle-site-gather-url: //relay.example.test:52311/sites/action/gather
"
{ action_headers "$relative_line" "sha256; sha1"; action_parts; } > relative-gather-url.content
sign relative-gather-url owner registrar-chain.pem

{ action_headers "$gather_line" "sha256"; action_parts; } > sha1.content
sign sha1 owner registrar-chain.pem sha1

cp action.content untrusted-root.content
sign untrusted-root other-owner other-chain.pem

cp action.content registrar-signed.content
sign registrar-signed registrar registrar-chain.pem

sed 's/^x-orv-client-certificate-max-validity: 30 days/x-orv-client-certificate-max-validity: 30 weeks/' \
  action.content > bad-interval.content
sign bad-interval owner registrar-chain.pem

cat > not-masthead.content <<EOF
Content-Type: multipart/mixed; boundary="$boundary"
organization: Example Org

--$boundary
Content-Type: text/plain

Not a masthead.
--$boundary--
EOF
sign not-masthead owner registrar-chain.pem

: > complete

#!/bin/sh
# Makes the tests' signed documents and revocation lists with the openssl command line
# alone, so that every signature and revocation list the tests accept was made by a tool we
# did not write. They are made from a copy of the example deployment that the build made
# (build-aux/make-example-deployment) and, unless the build was given trust anchors of its
# own, carries built in: what is signed here under its root verifies against the built-in
# certificates.
#
# Usage: make_deployment.sh FOLDER BASE [bench]
#
# BASE is the build's example deployment; FOLDER (made anew) holds a copy of it and:
#   root, registrar, owner, operator       the example deployment (from BASE): the root, the
#                                          action-site registrar ("ActionSite Registrar: ..."),
#                                          the site owner (Server:relay.example.test) and an
#                                          operator issued by the owner; NAME.pem, NAME.key,
#                                          NAME.der, and for each issuer its `openssl ca`
#                                          folder NAME.ca/; also from BASE the older root and
#                                          registrar, the sibling registrar and anchors/
#   deputy                                 issued by the operator
#   enterprise-registrar, enterprise-owner, other-enterprise-owner
#                                          an enterprise-site registrar and two owners of
#                                          different sites
#   consumer-registrar, consumer-owner, consumer-signer
#                                          a consumer-site registrar ("Site Registration"),
#                                          its owner and a signer issued by the owner
#   document.txt                           the signed content
#   NAME.smime                             document.txt signed detached with
#                                          `openssl smime -sign -md sha256 -certfile ...`;
#                                          the variants are listed below
#   registrar.crl (.der)                   the registrar's list, revoking revoked-owner
#   registrar-older.crl, registrar-newer.crl (.der)
#                                          the same issuer's lists with earlier and later
#                                          last updates (and nothing revoked)
#   impostor-registrar.crl (.der)          a list by another key under the registrar's name,
#                                          revoking the owner's serial number
#   root.crl (.der)                        the root's list, revoking nothing
#   root-self.crl (.der)                   the root's list revoking the root itself
#   root-registrar.crl (.der)              the root's list revoking the registrar
#
# Signed documents (NAME.smime):
#   action                 signed by the owner: accepted under the action-site check
#   action-sha1            the same with -md sha1
#   expired-owner          signed by an owner whose certificate expired in 2021
#   revoked-owner          signed by the owner that registrar.crl revokes (future-owner.pem:
#                          an owner whose validity begins in 2035)
#   flipped                action with one byte of the signed part changed
#   other-signature        the signed part of action with the signature of another document
#   attached               signed with -nodetach (application/pkcs7-mime)
#   untrusted-root         signed by an owner under another root
#   unnamed-registrar      signed by an owner whose registrar's name lacks its prefix
#   other-server           signed by an owner whose Server right names another host
#   chain-of-two           signed by an owner issued by the root itself
#   chain-of-five          signed by a deputy of the operator (five certificates)
#   expired-client         signed by an expired agent client certificate (it carries the
#                          client-certificate version extension)
#   enterprise             signed by the enterprise owner
#   other-enterprise-owner signed by the owner of another enterprise site
#   consumer               signed by the consumer signer (a chain of four)
#   operator               signed by the operator (a chain of four)
#   two-signers            signed by the owner and the operator in one signature structure
#   action-nocerts         signed by the owner, without any certificate (-nocerts)
#   serverauth-owner       signed by an owner whose extended key usage is serverAuth alone
#   no-signing-owner       signed by an owner whose key usage lacks digitalSignature (and
#                          nonRepudiation)
#   md5-owner              signed by an owner that the registrar signed with MD5
# enveloped.der                          document.txt encrypted for the owner (PKCS#7
#                                        enveloped data, DER)
#
# complete                               written last: the folder is ready
#
# With "bench": big.txt (1 MiB) signed by the owner as big.smime, and bench.crl (.der), a
# list of the registrar revoking 10,000 serial numbers.
set -eu

out=$1
base=$2
mode=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -f "$base/complete" ]; then
  echo "make_deployment.sh: no example deployment in $base" >&2
  exit 1
fi
rm -rf "$out"
mkdir -p "$(dirname "$out")"
cp -R "$base" "$out"
rm -f "$out/complete"
cd "$out"
. "$here/../../build-aux/deployment-functions.sh"

issue deputy "/CN=Example Deputy/O=Example Org" operator leaf_ext

printf 'Example content for the agent.\nA second line.\n' > document.txt
cat registrar.pem > registrar-chain.pem
cat owner.pem registrar.pem > owner-chain.pem
cat operator.pem owner.pem registrar.pem > operator-chain.pem

sign action owner registrar-chain.pem
sign action-sha1 owner registrar-chain.pem sha1
sign operator operator owner-chain.pem
sign chain-of-five deputy operator-chain.pem
# One signature structure with two signers, one without any certificate, and an enveloped
# (encrypted) structure in DER.
openssl smime -sign -md sha256 -in document.txt -signer owner.pem -inkey owner.key \
  -signer operator.pem -inkey operator.key -certfile registrar-chain.pem -out two-signers.smime
openssl smime -sign -md sha256 -in document.txt -signer owner.pem -inkey owner.key -nocerts \
  -out action-nocerts.smime
openssl smime -encrypt -aes256 -in document.txt -outform DER -out enveloped.der owner.pem

# Owners the checks refuse, and the expired one they accept.
issue expired-owner "/CN=Example Site Owner/O=Example Org/name=Server:relay.example.test" \
  registrar ca_ext 200101000000Z 210101000000Z
sign expired-owner expired-owner registrar-chain.pem
issue future-owner "/CN=Example Site Owner/O=Example Org/name=Server:relay.example.test" \
  registrar ca_ext 350101000000Z 360101000000Z
issue revoked-owner "/CN=Example Site Owner/O=Example Org/name=Server:relay.example.test" \
  registrar ca_ext
sign revoked-owner revoked-owner registrar-chain.pem
issue other-server "/CN=Example Site Owner/O=Example Org/name=Server:elsewhere.example.test" \
  registrar ca_ext
sign other-server other-server registrar-chain.pem
# Owners whose certificates are meant for other uses than signing, and one signed with MD5.
cat >> ca.cnf <<'EOF'
[serverauth_ext]
basicConstraints = critical,CA:TRUE
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
extendedKeyUsage = serverAuth
[nosign_ext]
basicConstraints = critical,CA:TRUE
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
keyUsage = critical,keyCertSign,cRLSign,keyEncipherment
EOF
issue serverauth-owner "/CN=Example Site Owner/O=Example Org/name=Server:relay.example.test" \
  registrar serverauth_ext
sign serverauth-owner serverauth-owner registrar-chain.pem
issue no-signing-owner "/CN=Example Site Owner/O=Example Org/name=Server:relay.example.test" \
  registrar nosign_ext
sign no-signing-owner no-signing-owner registrar-chain.pem
key md5-owner
openssl req -new -config request.cnf -key md5-owner.key \
  -subj "/CN=Example Site Owner/O=Example Org/name=Server:relay.example.test" -out md5-owner.csr
ORV_CA_DIR=registrar.ca openssl ca -batch -notext -config ca.cnf -extensions ca_ext -md md5 \
  -in md5-owner.csr -out md5-owner.pem 2>/dev/null
sign md5-owner md5-owner registrar-chain.pem
issue two-owner "/CN=Example Site Owner/O=Example Org/name=Server:relay.example.test" root ca_ext
sign chain-of-two two-owner root.pem
issue expired-client "/CN=Example Client/O=Example Org" registrar client_ext \
  200101000000Z 210101000000Z
sign expired-client expired-client registrar-chain.pem

issue unnamed-registrar "/CN=Example Registrar/O=Example Deployment" root ca_ext
ca_folder unnamed-registrar 2000
issue unnamed-owner "/CN=Example Site Owner/O=Example Org/name=Server:relay.example.test" \
  unnamed-registrar ca_ext
sign unnamed-registrar unnamed-owner unnamed-registrar.pem

root other-root "/CN=Example Deployment Root/O=Example Deployment" 6000
issue other-registrar "/CN=ActionSite Registrar: Example Deployment/O=Example Deployment" \
  other-root ca_ext
ca_folder other-registrar 2000
issue other-owner "/CN=Example Site Owner/O=Example Org/name=Server:relay.example.test" \
  other-registrar ca_ext
cat other-registrar.pem other-root.pem > other-chain.pem
sign untrusted-root other-owner other-chain.pem

# Enterprise and consumer sites.
issue enterprise-registrar "/CN=EnterpriseSite Registrar: Example Deployment/O=Example Deployment" \
  root ca_ext
ca_folder enterprise-registrar 8000
issue enterprise-owner "/CN=Example Enterprise Owner/O=Example Org/name=Sitename:Example Site/name=GatherURL:http:\/\/relay.example.test:52311\/sites\/example" \
  enterprise-registrar ca_ext
issue other-enterprise-owner "/CN=Example Enterprise Owner/O=Example Org/name=Sitename:Other Site/name=GatherURL:http:\/\/relay.example.test:52311\/sites\/other" \
  enterprise-registrar ca_ext
sign enterprise enterprise-owner enterprise-registrar.pem
sign other-enterprise-owner other-enterprise-owner enterprise-registrar.pem

issue consumer-registrar "/CN=Site Registration/O=Example Deployment" root ca_ext
ca_folder consumer-registrar 9000
issue consumer-owner "/CN=Example Consumer Owner/O=Example Org/name=Sitename:Consumer Site/name=GatherURL:http:\/\/content.example.test\/consumer" \
  consumer-registrar ca_ext
ca_folder consumer-owner 9500
issue consumer-signer "/CN=Example Consumer Signer/O=Example Org" consumer-owner leaf_ext
cat consumer-owner.pem consumer-registrar.pem > consumer-chain.pem
sign consumer consumer-signer consumer-chain.pem

# Variants of the signed bytes.
sed 's/second line/sec0nd line/' action.smime > flipped.smime
printf 'Another document.\n' > other-document.txt
sign other-document owner registrar-chain.pem sha256 other-document.txt
# The signed part of action, then the signature part of other-document.
awk 'FNR == 1 { file++ }
     file == 1 && /^------/ { boundaries++ }
     file == 1 && boundaries < 2 { print }
     file == 2 && /^------/ { seen++ }
     file == 2 && seen >= 2 { print }' action.smime other-document.smime |
  sed "s/$(sed -n 's/^------\([0-9A-F]*\).*/\1/p' other-document.smime | head -n 1)/$(sed -n 's/^------\([0-9A-F]*\).*/\1/p' action.smime | head -n 1)/" \
  > other-signature.smime
openssl smime -sign -nodetach -md sha256 -in document.txt -signer owner.pem -inkey owner.key \
  -certfile registrar-chain.pem -out attached.smime

# Revocation lists.
ORV_CA_DIR=registrar.ca openssl ca -batch -config ca.cnf -revoke revoked-owner.pem 2>/dev/null
crl registrar registrar
cp registrar.ca/index.txt registrar.ca/index.revoked
: > registrar.ca/index.txt
crl registrar registrar-older 240101000000Z
crl registrar registrar-newer 250101000000Z
cp registrar.ca/index.revoked registrar.ca/index.txt
crl root root
cp root.ca/index.txt root.ca/index.kept
ORV_CA_DIR=root.ca openssl ca -batch -config ca.cnf -revoke root.pem 2>/dev/null
crl root root-self
cp root.ca/index.kept root.ca/index.txt
ORV_CA_DIR=root.ca openssl ca -batch -config ca.cnf -revoke registrar.pem 2>/dev/null
crl root root-registrar
cp root.ca/index.kept root.ca/index.txt

# A list under the registrar's name made by another key, revoking the owner.
key impostor
openssl req -x509 -new -config request.cnf -extensions root_ext -key impostor.key \
  -subj "/CN=ActionSite Registrar: Example Deployment/O=Example Deployment" -days 3650 \
  -sha256 -out impostor.pem
ca_folder impostor 2000
ORV_CA_DIR=impostor.ca openssl ca -batch -config ca.cnf -revoke owner.pem 2>/dev/null || true
crl impostor impostor-registrar

if [ "$mode" = bench ]; then
  awk 'BEGIN { for (i = 0; i < 16384; i++) printf "Line %05d of the document that the benchmark signs and checks again.\n", i }' |
    head -c 1048576 > big.txt
  sign big owner registrar-chain.pem sha256 big.txt
  mkdir -p bench.ca/new
  cp registrar.pem bench.ca/cert.pem
  cp registrar.key bench.ca/key.pem
  echo 01 > bench.ca/crlnumber
  echo 100000 > bench.ca/serial
  awk 'BEGIN { for (i = 1; i <= 10000; i++)
                 printf "R\t301231000000Z\t240101000000Z\t%06X\tunknown\t/CN=Revoked %d\n", i + 65536, i }' \
    > bench.ca/index.txt
  crl bench bench
fi
: > complete

#!/bin/sh
# Makes the peer certificates of the file server's admission tests with the openssl command
# line, under a copy of the example deployment (testing/trust/make_deployment.sh).
#
# Usage: make_peer_certificates.sh FOLDER DEPLOYMENT FUNCTIONS
#
# FOLDER (made anew) holds a copy of DEPLOYMENT and, each as NAME.pem and NAME.key:
#   peer            an agent certificate issued by the site owner: client authentication,
#                   client-certificate version 1, valid now
#   registrar-peer  the same issued by the registrar
#   operator-peer   the same issued by the operator (the peer presents operator.pem)
#   expired-peer    valid in 2020 only
#   expired-unversioned-peer  valid in 2020 only, without the client-certificate version (the
#                   store's verify callback forgives its expiry: only the admission's own
#                   check refuses it)
#   future-peer     valid from 2035
#   revoked-peer    revoked by the owner's list ComputersRevoked.crl (DER, as a site carries
#                   it; PEM beside it as ComputersRevoked.pem)
#   server-peer     extended key usage server authentication alone
#   indirect-peer   issued by the registrar and revoked by its list indirect-body.crl (PEM),
#                   which the tests carry inside a list of another issuer
#   foreign-peer      issued by foreign-root, a root of another deployment
# complete          written last
set -eu
out=$1
deployment=$2
functions=$3
rm -rf "$out"
cp -R "$deployment" "$out"
cd "$out"
rm -f complete
# shellcheck disable=SC1090
. "$functions"
cat >> ca.cnf <<'EOF'
[peer_ext]
basicConstraints = CA:FALSE
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
keyUsage = digitalSignature,keyEncipherment
extendedKeyUsage = clientAuth
1.3.6.1.4.1.32473.13 = ASN1:INTEGER:1
[unversioned_peer_ext]
basicConstraints = CA:FALSE
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
keyUsage = digitalSignature,keyEncipherment
extendedKeyUsage = clientAuth
[server_peer_ext]
basicConstraints = CA:FALSE
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
extendedKeyUsage = serverAuth
1.3.6.1.4.1.32473.13 = ASN1:INTEGER:1
EOF
issue peer "/CN=peer-agent-1/O=Example Org" owner peer_ext
issue registrar-peer "/CN=peer-agent-2/O=Example Org" registrar peer_ext
issue operator-peer "/CN=peer-agent-3/O=Example Org" operator peer_ext
issue expired-peer "/CN=peer-agent-4/O=Example Org" owner peer_ext 200101000000Z 210101000000Z
issue expired-unversioned-peer "/CN=peer-agent-10/O=Example Org" owner unversioned_peer_ext \
  200101000000Z 210101000000Z
issue future-peer "/CN=peer-agent-5/O=Example Org" owner peer_ext 350101000000Z 360101000000Z
issue revoked-peer "/CN=peer-agent-6/O=Example Org" owner peer_ext
issue server-peer "/CN=peer-agent-7/O=Example Org" owner server_peer_ext
ORV_CA_DIR=owner.ca openssl ca -batch -config ca.cnf -revoke revoked-peer.pem 2>/dev/null
crl owner ComputersRevoked
issue indirect-peer "/CN=peer-agent-9/O=Example Org" registrar peer_ext
ORV_CA_DIR=registrar.ca openssl ca -batch -config ca.cnf -revoke indirect-peer.pem 2>/dev/null
crl registrar indirect-body
mv ComputersRevoked.crl ComputersRevoked.pem
mv ComputersRevoked.crl.der ComputersRevoked.crl
root foreign-root "/CN=Other Root/O=Other Deployment" 1000
issue foreign-peer "/CN=peer-agent-8/O=Other Deployment" foreign-root peer_ext
touch complete

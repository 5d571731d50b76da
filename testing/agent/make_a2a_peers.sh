#!/bin/sh
# Makes the certificates of the endpoint-security agent that the agent-to-agent handshake
# tests play, with the openssl command line, under a copy of the example deployment
# (testing/trust/make_deployment.sh).
#
# Usage: make_a2a_peers.sh FOLDER DEPLOYMENT FUNCTIONS
#
# FOLDER (made anew) holds a copy of DEPLOYMENT and, each as NAME.pem and NAME.key:
#   product          "Client Product Certificate:Example Shield", issued by the sibling
#                    agent's registrar (under the deployment's root); it issues the client ids
#   client           "Client ID:shield-0001", issued by product, valid now
#   expired-client   the same id, valid in 2020 only
#   revoked-client   the same id, revoked by product's list product.crl (PEM, and DER as
#                    product.crl.der)
#   nosign-client    the same id whose key usage allows certificate signing alone
#   lower-client     "client id:shield-0001", the prefix in lower case
#   anchored-product, anchored-client   the same names under expired-owner, the deployment's
#                    owner whose certificate expired in 2021 (the peer's own are valid now)
#   foreign-root     a root of another deployment, with foreign-registrar under it
#   foreign-product, foreign-client   the same names under foreign-registrar
# complete           written last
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
[handshake_ext]
basicConstraints = CA:FALSE
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
keyUsage = digitalSignature,keyEncipherment
[nosign_leaf_ext]
basicConstraints = CA:FALSE
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
keyUsage = keyCertSign
EOF
[ -d sibling-registrar.ca ] || ca_folder sibling-registrar 5000
issue product "/CN=Client Product Certificate:Example Shield/O=Example Org" sibling-registrar ca_ext
ca_folder product 6000
issue client "/CN=Client ID:shield-0001/O=Example Org" product handshake_ext
issue expired-client "/CN=Client ID:shield-0001/O=Example Org" product handshake_ext \
  200101000000Z 210101000000Z
issue revoked-client "/CN=Client ID:shield-0001/O=Example Org" product handshake_ext
ORV_CA_DIR=product.ca openssl ca -batch -config ca.cnf -revoke revoked-client.pem 2>/dev/null
crl product product
issue nosign-client "/CN=Client ID:shield-0001/O=Example Org" product nosign_leaf_ext
issue lower-client "/CN=client id:shield-0001/O=Example Org" product handshake_ext

ca_folder expired-owner 7000
issue anchored-product "/CN=Client Product Certificate:Example Shield/O=Example Org" \
  expired-owner ca_ext
ca_folder anchored-product 7500
issue anchored-client "/CN=Client ID:shield-0001/O=Example Org" anchored-product handshake_ext

root foreign-root "/CN=Example Deployment Root/O=Example Deployment" 8000
issue foreign-registrar "/CN=Example Sibling Agent Registrar/O=Example Deployment" \
  foreign-root ca_ext
ca_folder foreign-registrar 8500
issue foreign-product "/CN=Client Product Certificate:Example Shield/O=Example Org" \
  foreign-registrar ca_ext
ca_folder foreign-product 9000
issue foreign-client "/CN=Client ID:shield-0001/O=Example Org" foreign-product handshake_ext
: > complete

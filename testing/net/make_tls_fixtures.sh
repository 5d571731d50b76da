#!/bin/sh
# Makes the HTTP clients' TLS fixtures with the openssl command line alone: a certificate
# authority kept by `openssl ca`, server certificates for the loopback peer, and a client
# certificate.
#
# Usage: make_tls_fixtures.sh FOLDER
#
# FOLDER (made anew) holds, each as NAME.pem (certificate) and NAME.key (its key):
#   ca              the authority (self-signed), with its `openssl ca` folder ca.d/
#   server          issued by ca for "localhost", 127.0.0.1 and ::1, valid now
#   server-expired  the same names, valid only from 2020-01-01 to 2021-01-01
#   server-future   the same names, valid only from 2035-01-01 to 2036-01-01
#   server-other    issued by ca for "other.test" only (a certificate of another site)
#   server-signing  issued by ca as "ServerSigningCertificate loopback relay" for the loopback
#                   names (a relay's certificate that proves itself)
#   client          issued by ca, a client certificate ("CN=agent client")
#   client-expired  the same, valid only from 2020-01-01 to 2021-01-01
#   other-ca        a second authority that issued nothing here (an untrusting store)
# and ca-bundle.pem (ca alone).
set -eu
out=$1
rm -rf "$out"
mkdir -p "$out/ca.d/new"
cd "$out"
: > ca.d/index.txt
echo 1000 > ca.d/serial

cat > ca.cnf <<'EOF'
[ ca ]
default_ca = local_ca
[ local_ca ]
dir = ./ca.d
database = $dir/index.txt
serial = $dir/serial
new_certs_dir = $dir/new
certificate = ./ca.pem
private_key = ./ca.key
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = none
email_in_dn = no
[ anything ]
commonName = supplied
[ server_ext ]
basicConstraints = CA:FALSE
keyUsage = digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1, IP:::1
[ other_ext ]
basicConstraints = CA:FALSE
keyUsage = digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:other.test
[ client_ext ]
basicConstraints = CA:FALSE
keyUsage = digitalSignature
extendedKeyUsage = clientAuth
[ req ]
distinguished_name = dn
prompt = no
[ dn ]
CN = unused
[ ca_ext ]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
EOF

authority() {
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$1.key" -out "$1.pem" -days 3650 \
    -subj "/CN=$2" -config ca.cnf -extensions ca_ext 2>/dev/null
}
# issue NAME SUBJECT EXTENSIONS [-startdate X -enddate Y | -days N]
issue() {
  name=$1 subject=$2 ext=$3
  shift 3
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$name.key" -out "$name.csr" \
    -subj "/CN=$subject" 2>/dev/null
  openssl ca -batch -config ca.cnf -extensions "$ext" -in "$name.csr" -out "$name.pem" \
    -notext "$@" 2>/dev/null
  rm -f "$name.csr"
}

authority ca "Loopback Test Authority"
authority other-ca "Other Test Authority"
issue server localhost server_ext -days 3650
issue server-expired localhost server_ext -startdate 20200101000000Z -enddate 20210101000000Z
issue server-future localhost server_ext -startdate 20350101000000Z -enddate 20360101000000Z
issue server-other other.test other_ext -days 3650
issue server-signing "ServerSigningCertificate loopback relay" server_ext -days 3650
issue client "agent client" client_ext -days 3650
issue client-expired "agent client" client_ext -startdate 20200101000000Z -enddate 20210101000000Z
cp ca.pem ca-bundle.pem

# Shell functions that make a deployment's keys, certificates and revocation lists with the
# openssl command line. Sourced (with the working folder set to the deployment's folder) by
# build-aux/make-example-deployment, which makes the example deployment the build carries as
# its trust anchors, and by testing/trust/make_deployment.sh, which adds the tests' signed
# documents and variants to a copy of it.
#
#   write_configs                        request.cnf and ca.cnf of the folder
#   key NAME                             NAME.key, an RSA key of $key_bits bits (2048 unless set)
#   ca_folder NAME FIRST_SERIAL          NAME.ca/, the `openssl ca` folder of an issuer whose
#                                        NAME.pem and NAME.key exist
#   root NAME SUBJECT FIRST_SERIAL       a self-signed root NAME.pem with its key and folder
#   issue NAME SUBJECT ISSUER EXTENSIONS [STARTDATE ENDDATE]
#                                        NAME.pem issued by ISSUER (which has a folder)
#   der NAME                             NAME.der, the DER form of NAME.pem
#   crl ISSUER NAME [LASTUPDATE]         the issuer's list as NAME.crl and NAME.crl.der
#   sign NAME SIGNER CHAIN [DIGEST [CONTENT]]
#                                        CONTENT (document.txt) signed detached by SIGNER with
#                                        the certificates of the file CHAIN, as NAME.smime

key_bits=2048

write_configs() {
  cat > request.cnf <<'EOF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[root_ext]
basicConstraints = critical,CA:TRUE
subjectKeyIdentifier = hash
EOF

  cat > ca.cnf <<'EOF'
[ca]
default_ca = issuer
[issuer]
dir = $ENV::ORV_CA_DIR
database = $dir/index.txt
new_certs_dir = $dir/new
serial = $dir/serial
crlnumber = $dir/crlnumber
certificate = $dir/cert.pem
private_key = $dir/key.pem
default_md = sha256
default_days = 3650
default_crl_days = 30
policy = anything
unique_subject = no
preserve = yes
email_in_dn = no
[anything]
commonName = optional
organizationName = optional
organizationalUnitName = optional
name = optional
[ca_ext]
basicConstraints = critical,CA:TRUE
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[leaf_ext]
basicConstraints = CA:FALSE
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[client_ext]
basicConstraints = CA:FALSE
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
1.3.6.1.4.1.32473.13 = ASN1:INTEGER:1
[crl_ext]
authorityKeyIdentifier = keyid
EOF
}

key() {
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:"$key_bits" -out "$1.key" 2>/dev/null
}

ca_folder() {
  mkdir -p "$1.ca/new"
  : > "$1.ca/index.txt"
  echo "$2" > "$1.ca/serial"
  echo 01 > "$1.ca/crlnumber"
  cp "$1.pem" "$1.ca/cert.pem"
  cp "$1.key" "$1.ca/key.pem"
}

root() {
  key "$1"
  openssl req -x509 -new -config request.cnf -extensions root_ext -key "$1.key" \
    -subj "$2" -days 3650 -sha256 -set_serial 1 -out "$1.pem"
  ca_folder "$1" "$3"
}

issue() {
  key "$1"
  openssl req -new -config request.cnf -key "$1.key" -subj "$2" -out "$1.csr"
  dates=""
  if [ $# -ge 6 ]; then dates="-startdate $5 -enddate $6"; fi
  # shellcheck disable=SC2086
  ORV_CA_DIR="$3.ca" openssl ca -batch -notext -config ca.cnf -extensions "$4" \
    -in "$1.csr" -out "$1.pem" $dates 2>/dev/null
}

der() {
  openssl x509 -in "$1.pem" -outform DER -out "$1.der"
}

crl() {
  last=""
  if [ $# -ge 3 ]; then last="-crl_lastupdate $3"; fi
  # shellcheck disable=SC2086
  ORV_CA_DIR="$1.ca" openssl ca -batch -config ca.cnf -gencrl -crlexts crl_ext \
    -out "$2.crl" $last 2>/dev/null
  openssl crl -in "$2.crl" -outform DER -out "$2.crl.der"
}

sign() {
  openssl smime -sign -md "${4:-sha256}" -in "${5:-document.txt}" -signer "$2.pem" \
    -inkey "$2.key" -certfile "$3" -out "$1.smime"
}

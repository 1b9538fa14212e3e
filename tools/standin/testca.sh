#!/usr/bin/env bash
# Makes a throw-away test CA and one server certificate for localhost, 127.0.0.1 and ::1.
# Usage: testca.sh FOLDER
# Writes: ca.pem, ca.key, server.pem, server.key (EC P-256), and serverca.pem (a copy of ca.pem,
# the name the messaging library reads). Never commit what it writes.
set -euo pipefail
out=${1:?usage: testca.sh FOLDER}
mkdir -p "$out"
cd "$out"
days=30
openssl ecparam -name prime256v1 -genkey -noout -out ca.key 2>/dev/null
openssl req -x509 -new -key ca.key -sha256 -days "$days" -subj "/CN=kelvora stand-in test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -out ca.pem 2>/dev/null
openssl ecparam -name prime256v1 -genkey -noout -out server.key 2>/dev/null
openssl req -new -key server.key -subj "/CN=localhost" -out server.csr 2>/dev/null
cat > server.ext <<'EXT'
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1
EXT
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -sha256 -days "$days" \
  -extfile server.ext -out server.pem 2>/dev/null
rm -f server.csr server.ext ca.srl
cp ca.pem serverca.pem
chmod 600 ca.key server.key

#!/usr/bin/env bash
# Makes a test CA and a server certificate for 127.0.0.1 and localhost in folder $1.
set -euo pipefail
dir="$1"
mkdir -p "$dir"
cd "$dir"
[[ -f server.pem && -f ca.pem ]] && exit 0
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj "/CN=Korvanelle test CA" >/dev/null 2>&1
openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=127.0.0.1" >/dev/null 2>&1
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n' > ext.cnf
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 30 -extfile ext.cnf >/dev/null 2>&1
# A second CA that signed nothing here, for wrong-CA tests.
openssl req -x509 -newkey rsa:2048 -nodes -keyout other-ca.key -out other-ca.pem -days 30 -subj "/CN=Other CA" >/dev/null 2>&1

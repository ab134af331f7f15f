#!/bin/sh
# Makes the certificates for a TLS set-up in the folder given (default: the current one):
#   ca.pem, ca.key          a small certificate authority, trusted by both ends;
#   server.pem, server.key  the server's certificate, signed by it, for 127.0.0.1 and localhost;
#   client.pem, client.key  the client's certificate, signed by it, for a server that asks for one.
# Keys are unencrypted EC P-256 keys readable by the owner only. DAYS sets the validity (default 30).
set -eu

folder=${1:-.}
days=${DAYS:-30}
umask 077
mkdir -p "$folder"
cd "$folder"

# Runs an openssl command quietly; on failure shows what it said and stops.
quietly() {
  if ! said=$(openssl "$@" 2>&1); then
    printf 'openssl %s failed:\n%s\n' "$1" "$said" >&2
    exit 1
  fi
}

newkey="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
quietly req -x509 $newkey -keyout ca.key -out ca.pem -days "$days" -subj "/CN=TARN example CA"

# Signs a certificate for $1 (server or client) with the extensions given as $2.
sign() {
  printf '%s\n' "$2" > "$1.ext"
  quietly req $newkey -keyout "$1.key" -out "$1.csr" -subj "/CN=TARN example $1"
  quietly x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days "$days" \
    -extfile "$1.ext" -out "$1.pem"
  rm -f "$1.csr" "$1.ext"
}

sign server "subjectAltName = IP:127.0.0.1, DNS:localhost
extendedKeyUsage = serverAuth"
sign client "extendedKeyUsage = clientAuth"
chmod 644 ca.pem server.pem client.pem
echo "made ca.pem, server.pem, server.key, client.pem and client.key in $(pwd)"

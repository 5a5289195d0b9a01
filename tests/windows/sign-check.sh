#!/usr/bin/env bash
# The signing step for a releaser (scripts/windows-sign), with a certificate made here and
# thrown away: a test authority and a releaser's code-signing certificate from it, in a PKCS#12
# file with a password. The program from the zip and the installer, signed, each carry a
# signature that verifies against the authority and names the releaser; as scripts/windows made
# them, neither carries one, and the source holds no private key or certificate store.
# Usage: sign-check.sh ZIP MSI SOURCE_ZIP
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../../scripts" && pwd)
[ $# -eq 3 ] || { echo "usage: $0 ZIP MSI SOURCE_ZIP" >&2; exit 2; }
missing=()
for need in osslsigncode:osslsigncode openssl:openssl unzip:unzip; do
    command -v "${need%%:*}" >/dev/null || missing+=("${need#*:}")
done
[ ${#missing[@]} -eq 0 ] ||
    { echo "SKIP: the signing check needs the Debian packages ${missing[*]}" >&2; exit 77; }
for file in "$@"; do
    [ -f "$file" ] || { echo "FAIL: no $file: scripts/windows makes it" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
folder=$(basename "$1" .zip)
unzip -q -j "$1" "$folder/vellomir.exe" -d "$work"
cp "$2" "$work/vellomir.msi"

# Nothing is signed by default.
for file in vellomir.exe vellomir.msi; do
    if osslsigncode extract-signature -in "$work/$file" -out "$work/signature" >/dev/null 2>&1; then
        fail "$file from scripts/windows carries a signature"
    fi
done
echo "ok: as scripts/windows makes them, vellomir.exe and the installer are not signed"

# The releaser's certificate, issued by an authority of its own.
cd "$work"
openssl req -x509 -newkey rsa:2048 -nodes -keyout authority.key -out authority.pem -days 2 \
    -subj "/CN=Vellomir test authority" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout releaser.key -out releaser.csr \
    -subj "/CN=Vellomir test releaser" 2>/dev/null
printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature \
    extendedKeyUsage=codeSigning >releaser.ext
openssl x509 -req -in releaser.csr -CA authority.pem -CAkey authority.key -CAcreateserial \
    -out releaser.pem -days 2 -extfile releaser.ext 2>/dev/null
head -c 24 /dev/urandom | base64 >password
openssl pkcs12 -export -out releaser.p12 -inkey releaser.key -in releaser.pem \
    -certfile authority.pem -passout file:password
rm releaser.key authority.key

VELLOMIR_SIGN_PKCS12=releaser.p12 VELLOMIR_SIGN_PASSWORD_FILE=password \
    "$scripts/windows-sign" vellomir.exe vellomir.msi >/dev/null ||
    fail "scripts/windows-sign did not sign with the releaser's certificate"
for file in vellomir.exe vellomir.msi; do
    osslsigncode verify -CAfile authority.pem -in "$file" >verify.log 2>&1 ||
        fail "the signature of $file does not verify: $(grep -iE 'error|fail' verify.log | head -n 3)"
    grep -q 'Signature verification: ok' verify.log || fail "osslsigncode does not verify $file"
    grep -q 'Subject: .*CN *= *Vellomir test releaser' verify.log ||
        fail "$file is not signed by the releaser: $(grep -i subject verify.log | head -n 2)"
done
echo "ok: scripts/windows-sign signs vellomir.exe and the installer with the releaser's" \
     "certificate, and both signatures verify"

# No key in the source: no private key in PEM form, no certificate store.
mkdir source
unzip -q "$3" "$(basename "$3" .zip)/vellomir-*" -d source
keys=$( (grep -rlE -- '-----BEGIN ([A-Z]+ )?PRIVATE KEY-----' source || true
         find source -type f \( -iname '*.p12' -o -iname '*.pfx' -o -iname '*.pvk' \
             -o -iname '*.snk' \)) | sed "s|^source/||")
[ -z "$keys" ] || fail "the source holds keys: $keys"
echo "ok: the source holds no private key or certificate store"

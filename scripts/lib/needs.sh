#!/usr/bin/env bash
# Runs a test's command when every tool it needs is there; otherwise says which Debian packages
# it needs and exits with 77, which ctest takes as a skip (SKIP_RETURN_CODE 77).
# Usage: needs.sh COMMAND:PACKAGE... -- COMMAND [ARGUMENT...]
set -euo pipefail
missing=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    command -v "${1%%:*}" >/dev/null || missing+=("${1#*:}")
    shift
done
[ $# -gt 1 ] || { echo "usage: $0 COMMAND:PACKAGE... -- COMMAND [ARGUMENT...]" >&2; exit 2; }
shift
if [ ${#missing[@]} -gt 0 ]; then
    echo "SKIP: $(basename "${2:-$1}") needs the Debian packages ${missing[*]}" >&2
    exit 77
fi
exec "$@"

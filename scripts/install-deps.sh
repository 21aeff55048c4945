#!/usr/bin/env bash
# Installs the Debian packages that scripts/packages/<group>.txt list for each
# group named on the command line, skipping those already there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

wanted=()
for group in "$@"; do
    list="$here/packages/$group.txt"
    [ -f "$list" ] || continue
    while read -r pkg _; do
        case "$pkg" in ""|"#"*) continue ;; esac
        wanted+=("$pkg")
    done < "$list"
done
[ ${#wanted[@]} -gt 0 ] || exit 0

missing=()
for pkg in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$pkg")
done
[ ${#missing[@]} -gt 0 ] || exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"

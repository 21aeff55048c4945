#!/usr/bin/env bash
# Installs the Debian packages that scripts/packages/<group>.txt list for each
# group named on the command line, each once, skipping those already there.
# A line of a list names a package, then the commands of it that the scripts
# and tests call. On a system without apt and dpkg nothing is installed: the
# packages are named, with the commands that are not on PATH, and the script
# fails, so that the step after it does not start without them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

declare -A seen=()
wanted=()
tools=()
for group in "$@"; do
    list="$here/packages/$group.txt"
    if [[ ! -f $list ]]; then
        echo "install-deps: no package group $group (scripts/packages/$group.txt)" >&2
        exit 2
    fi
    while read -r pkg commands; do
        case "$pkg" in ""|"#"*) continue ;; esac
        [[ -z ${seen[$pkg]:-} ]] || continue
        seen[$pkg]=1
        wanted+=("$pkg")
        for tool in $commands; do tools+=("$tool"); done
    done < "$list"
done
[ ${#wanted[@]} -gt 0 ] || exit 0

if ! command -v apt-get >/dev/null || ! command -v dpkg-query >/dev/null; then
    absent=()
    for tool in ${tools[@]+"${tools[@]}"}; do
        command -v "$tool" >/dev/null || absent+=("$tool")
    done
    {
        echo "install-deps: this system has no apt-get and dpkg-query, so nothing was installed."
        echo "Install what these Debian packages hold (groups: $*):"
        echo "  ${wanted[*]}"
        if [ ${#absent[@]} -gt 0 ]; then
            echo "Commands the scripts and tests call that are not on PATH: ${absent[*]}"
        fi
        echo "README.md (Other distributions) names them by role."
    } >&2
    exit 1
fi

missing=()
for pkg in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$pkg")
done
[ ${#missing[@]} -gt 0 ] || exit 0

apt=(env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get -q)
[ "$(id -u)" -eq 0 ] || apt=(sudo "${apt[@]}")
echo "Installing: ${missing[*]}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! "${apt[@]}" update 2>&1 | tee "$log" || grep -q '^E: ' "$log"; then
    # A mirror of unstable can serve a Release file past its Valid-Until date; nothing else is excused.
    if ! grep -q '^E: Release file for .* is expired' "$log"; then
        exit 1
    fi
    apt+=(-o Acquire::Check-Valid-Until=false)
    echo "The Release file has expired: updating again with Acquire::Check-Valid-Until=false"
    "${apt[@]}" update
fi
"${apt[@]}" install -y --no-install-recommends "${missing[@]}"

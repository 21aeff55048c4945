#!/usr/bin/env bash
# The man page renders without a warning and keeps up with the program: it
# documents every option of the usage text and names the current version.
#   tests/package/manpage_test.sh <source-dir> <version>
set -euo pipefail
source=$1
version=$2
page=$source/docs/wexel.1
status=0
readonly kSkip=77

if ! command -v groff >/dev/null; then
    echo "SKIP: groff is not installed (scripts/packages/package-tests.txt: groff-base)"
    exit $kSkip
fi

# -t: the page has a table (its first line asks man for tbl too).
warnings=$(groff -t -ww -z -man "$page" 2>&1)
if [[ -n $warnings ]]; then
    echo "FAIL: groff warns:"$'\n'"$warnings"
    status=1
fi
if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    if [[ -n $warnings ]]; then
        echo "FAIL: man warns:"$'\n'"$warnings"
        status=1
    fi
fi

# The options are the double-dash words of the usage text in the program.
usage=$(sed -n '/kUsageText =/,/;$/p' "$source/src/tcwexel.cpp")
options=$(grep -o -- '--[a-z]\+' <<<"$usage" | sort -u)
[[ -n $options ]] || { echo "FAIL: no usage text found in src/tcwexel.cpp"; exit 1; }
for option in $options; do
    if ! grep -qF -- "\\-\\-${option#--}" "$page"; then
        echo "FAIL: the man page does not mention $option"
        status=1
    fi
done

if ! grep -q "^\.TH WEXEL 1 \"[^\"]*\" \"wexel $version\"" "$page"; then
    echo "FAIL: the man page's title line does not name version $version"
    status=1
fi
exit $status

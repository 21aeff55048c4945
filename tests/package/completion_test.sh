#!/usr/bin/env bash
# The bash completion as installed: cmake --install puts it under a scratch
# prefix, bash-completion's own loader finds it there by the command's name,
# and completing a few command lines offers what the program accepts.
#   tests/package/completion_test.sh <build-dir>
set -euo pipefail
readonly kSkip=77
readonly kLoader=/usr/share/bash-completion/bash_completion

if [[ ! -r $kLoader ]]; then
    echo "SKIP: bash-completion is not installed (scripts/packages/package-tests.txt)"
    exit $kSkip
fi
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null

# Prints what completing the last of the words offers, one a line.
complete_words() {
    XDG_DATA_DIRS=$prefix/share BASH_COMPLETION_USER_DIR=$prefix/none HOME=$prefix bash --norc --noprofile -c '
        source "$0"
        loader=$(complete -p -D | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
        "$loader" wexel || [[ $? == 124 ]]
        function=$(complete -p wexel | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        COMP_LINE="$*"
        COMP_POINT=${#COMP_LINE}
        "$function" wexel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        for word in ${COMPREPLY[@]+"${COMPREPLY[@]}"}; do echo "$word"; done' "$kLoader" "$@"
}

status=0
check() {
    local expected=$1
    shift
    local got
    got=$(complete_words "$@" | sort | tr '\n' ' ')
    if [[ $got != "$expected" ]]; then
        echo "FAIL: completing '$*' offered '$got', expected '$expected'"
        status=1
    fi
}
check "--warning " wexel --w
check "--modal --selectable --textcontrol " wexel --info --
check "--empty --idea --info --selectable --stop --textcontrol --warning " wexel --modal --
# The field's default text, and everything from the message on, is literal.
check "" wexel --textcontrol --
check "" wexel Message --
exit $status

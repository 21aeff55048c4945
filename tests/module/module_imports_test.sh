#!/bin/sh
# The window module knows the contract only: none of the program's toolkit
# classes may be among the symbols it needs from elsewhere.
set -u
imports=$(nm -D --undefined-only "$1" | c++filt) || exit 1
found=$(printf '%s\n' "$imports" | grep -E 'B(View|Window|Alert|TextView|TextControl|Application)\b|wexel::|be_app')
[ -z "$found" ] || { printf 'the module imports:\n%s\n' "$found"; exit 1; }

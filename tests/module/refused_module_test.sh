#!/bin/sh
# Puts the command beside a window module of another build and runs it with a
# display named and no terminal: it must behave as with no module at all,
# which there means status 127 and nothing written.
set -u
wexel=$1
module=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$wexel" "$dir/wexel"
cp "$module" "$dir/wexel-gtk.so"
DISPLAY=:0 setsid -w "$dir/wexel" "Proceed?" </dev/null >"$dir/out" 2>"$dir/err"
status=$?
fail=0
[ "$status" -eq 127 ] || { echo "status $status, expected 127"; fail=1; }
[ ! -s "$dir/out" ] || { echo "stdout: $(cat "$dir/out")"; fail=1; }
[ ! -s "$dir/err" ] || { echo "stderr: $(cat "$dir/err")"; fail=1; }
exit $fail

#!/usr/bin/env bash
# Installs what the build needs, builds the program alone (the preset "demo",
# in build-demo/, without the tests and what they need), and asks the typical
# question: in a window when there is a display, in the terminal when there
# is none.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake --preset demo
cmake --build --preset demo
set +e
answer=$(./build-demo/wexel --warning "Disk almost full" Ignore Clean)
status=$?
set -e
echo "answer: $answer, exit status: $status"

#!/usr/bin/env bash
# Installs what the build needs, builds, and asks the typical question: in a
# window when there is a display, in the terminal when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
scripts/build.sh
set +e
answer=$(./build/wexel --warning "Disk almost full" Ignore Clean)
status=$?
set -e
echo "answer: $answer, exit status: $status"

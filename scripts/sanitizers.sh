#!/usr/bin/env bash
# Builds everything in build-asan/ with the address and undefined-behaviour
# sanitizers and runs under them the unit tests, the scripted end-to-end
# tests, the fuzz seed corpus and the hostile inputs and faults on the real
# program in a terminal (the presets "asan" in CMakePresets.json say how).
# A leak, an invalid access or undefined behaviour fails the run. Unoptimised,
# because these runs are short and the build is most of their time.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build tests hostile-tests
cmake --preset asan
cmake --build --preset asan -j"$(nproc)"
# The window suites take minutes under the sanitizers on a small machine, so
# they and the packaging run in the ordinary build only; to run the hostile
# window cases here too: ctest --preset asan-window -L hostile
ctest --preset asan -j"$(nproc)"

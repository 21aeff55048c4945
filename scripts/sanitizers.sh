#!/usr/bin/env bash
# Builds everything in build-asan/ with the address and undefined-behaviour
# sanitizers and runs under them the unit tests, the scripted end-to-end
# tests, the fuzz seed corpus and the hostile inputs and faults on the real
# program in a terminal.
# A leak, an invalid access or undefined behaviour fails the run. Unoptimised,
# because these runs are short and the build is most of their time.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build tests hostile-tests
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-asan -DWEXEL_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DWEXEL_STATIC_CXX_RUNTIME=OFF \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-asan -j"$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The window suites take minutes under the sanitizers on a small machine, so
# they and the packaging run in the ordinary build only; to run the hostile
# window cases here too, with the options above: ctest --test-dir build-asan -R hostile.window
ctest --test-dir build-asan --output-on-failure -j"$(nproc)" -E '^(gui|hostile\.window|tty\.|package|manpage)'

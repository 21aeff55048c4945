#!/usr/bin/env bash
# Builds everything in build-asan/ with the address and undefined-behaviour
# sanitizers and runs the tests that need no display or terminal under them:
# the unit tests, the scripted end-to-end tests and the fuzz seed corpus.
# A leak, an invalid access or undefined behaviour fails the run. Unoptimised,
# because these runs are short and the build is most of their time.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build tests
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-asan -DWEXEL_WERROR=ON -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-asan -j"$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The window, terminal and package suites drive the real program on a real
# display or terminal and run in the ordinary build.
ctest --test-dir build-asan --output-on-failure -j"$(nproc)" -E '^(gui|tty\.|hostile\.|package|manpage)'

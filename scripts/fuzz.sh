#!/usr/bin/env bash
# Builds the fuzz target with clang, libFuzzer and the address and
# undefined-behaviour sanitizers in build-fuzz/ (the preset "fuzz"), then
# fuzzes it for the given number of seconds (60 when none is given), starting
# from the seed corpus.
# Any crash, leak, undefined behaviour or broken rule fails the run and
# leaves the input under build-fuzz/tests/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

scripts/install-deps.sh build tests fuzz-tests
cmake --preset fuzz
cmake --build --preset fuzz -j"$(nproc)"

dir=build-fuzz/tests/fuzz
mkdir -p "$dir/corpus" "$dir/artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1
# New inputs go to corpus/; the seeds are only read.
"$dir/wexel_fuzz" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
    -dict=tests/fuzz/options.dict -artifact_prefix="$dir/artifacts/" \
    "$dir/corpus" "$dir/seeds"

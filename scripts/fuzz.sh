#!/usr/bin/env bash
# Builds the fuzz target with clang, libFuzzer and the address and
# undefined-behaviour sanitizers in build-fuzz/ (the preset "fuzz"), then
# fuzzes it for the given number of seconds (60 when none is given), starting
# from the seed corpus. The fuzzer's progress goes to build-fuzz/fuzz.log;
# what is printed is its summary, or on a finding its report.
# Any crash, leak, undefined behaviour or broken rule fails the run and
# leaves the input under build-fuzz/tests/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

scripts/install-deps.sh build tests fuzz-tests
cmake --preset fuzz
cmake --build --preset fuzz -j"$(nproc)"

dir=build-fuzz/tests/fuzz
log=build-fuzz/fuzz.log
mkdir -p "$dir/corpus" "$dir/artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1
echo "fuzzing for $seconds s; the fuzzer's log: $log"
# New inputs go to corpus/; the seeds are only read.
status=0
"$dir/wexel_fuzz" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
    -dict=tests/fuzz/options.dict -artifact_prefix="$dir/artifacts/" \
    "$dir/corpus" "$dir/seeds" >"$log" 2>&1 || status=$?
# Then the terminfo reader, a while as long, over the machine's own entries.
if ((status == 0)); then
    mkdir -p "$dir/terminfo-corpus"
    seeds=()
    for entry in /lib/terminfo/*/* /usr/share/terminfo/x/xterm*; do
        [[ -f $entry ]] && seeds+=("$entry")
    done
    cp -n "${seeds[@]}" "$dir/terminfo-corpus/" 2>/dev/null || true
    "$dir/terminfo_fuzz" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -max_len=8192 \
        -artifact_prefix="$dir/artifacts/" "$dir/terminfo-corpus" >>"$log" 2>&1 || status=$?
fi
if ((status == 0)); then
    grep -E '^(stat::|Done )' "$log"
else
    # The report is everything after the last progress line ("#N<tab>...").
    awk '/^#[0-9]+\t/ { last = NR } { line[NR] = $0 } END { for (i = last + 1; i <= NR; i++) print line[i] }' "$log"
    echo "fuzz: the fuzzer exited $status; the whole log: $log"
fi
exit $status

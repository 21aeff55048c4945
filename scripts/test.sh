#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
groups=(build tests)
for list in scripts/packages/*.txt; do
    name=$(basename "$list" .txt)
    case " ${groups[*]} " in *" $name "*) ;; *) case "$name" in *-tests) groups+=("$name") ;; esac ;; esac
done
scripts/install-deps.sh "${groups[@]}"
scripts/build.sh
scripts/sanitizers.sh
scripts/fuzz.sh 60
# Last, so that the summary of the whole suite closes the output.
ctest --preset default -j"$(nproc)"

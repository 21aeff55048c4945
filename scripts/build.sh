#!/usr/bin/env bash
# Configures and builds wexel in build/ (the preset "default" in
# CMakePresets.json); arguments go to the configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default "$@"
cmake --build --preset default -j"$(nproc)"

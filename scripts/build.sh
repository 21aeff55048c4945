#!/usr/bin/env bash
# Configures and builds wexel with its tests in build/ (the preset "default"
# in CMakePresets.json, which builds on every core); arguments go to the
# configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default "$@"
cmake --build --preset default

#!/usr/bin/env bash
# Sets everything up, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build -DTESTBENCH_BUILD_BENCH=OFF
cd build
ctest --output-on-failure --timeout 300 -j 2 "$@"

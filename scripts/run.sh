#!/usr/bin/env bash
# Sets everything up, builds, and starts the bench. With no board plugged in, a virtual board stands in.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build -DTESTBENCH_BUILD_TESTS=OFF -DTESTBENCH_BUILD_BENCH=OFF
if [ -x build/src/Unit1/serial-testbench ]; then
  exec build/src/Unit1/serial-testbench
fi
echo "Built the serial link libraries; the window (build/src/Unit1/serial-testbench) is not part of this build yet."

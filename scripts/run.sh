#!/usr/bin/env bash
# Sets everything up, builds, and starts the bench. With no board plugged in, a virtual board stands in.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build -DTESTBENCH_BUILD_TESTS=OFF -DTESTBENCH_BUILD_BENCH=OFF

app=build/src/Unit1/serial-testbench
board=build/tools/virtual-board
if "$board" --probe; then
  echo "A board is plugged in."
else
  # The stand-in lives as long as the window: it unregisters itself when it gets the TERM below.
  coproc BOARD { exec "$board"; }
  board_pid=$BOARD_PID
  trap 'kill -TERM "$board_pid" 2>/dev/null || true; wait "$board_pid" 2>/dev/null || true' EXIT
  read -r -t 10 pty <&"${BOARD[0]}" || { echo "The virtual board did not start." >&2; exit 1; }
  echo "No board is plugged in: a virtual board stands in on $pty."
fi
"$app"

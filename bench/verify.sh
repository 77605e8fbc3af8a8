#!/usr/bin/env bash
# Verify of a disk of 200,000 files against its unchanged tree, timed against the scan alone.
#   bash bench/verify.sh BUILD_DIR
set -euo pipefail
. "$(dirname "$0")/tree.bash" "${1:-build}"
"$build/bench/bench_verify" "$tree" 7

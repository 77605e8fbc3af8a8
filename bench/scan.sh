#!/usr/bin/env bash
# Scan speed with two threads and with one against find, and memory per record, on a generated
# tree of 200,000 files.
# The tree is made once under /tmp and reused while the stamp beside it matches.
#   bash bench/scan.sh BUILD_DIR
set -euo pipefail
. "$(dirname "$0")/tree.bash" "${1:-build}"
"$build/bench/bench_scan" "$tree" 5

#!/usr/bin/env bash
# Scan speed against find, and memory per record, on a generated tree of 200,000 files.
# The tree is made once under /tmp and reused while the stamp beside it matches.
#   bash bench/scan.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
tree=${QUANDREL_SCAN_TREE:-/tmp/quandrel-bench-tree}
files=200000
stamp="$tree.stamp"
want="gen_tree v1 $files"

if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  rm -rf "$tree" "$stamp"
  "$build/bench/gen_tree" "$tree" "$files"
  echo "$want" > "$stamp"
fi
"$build/bench/bench_scan" "$tree" 5

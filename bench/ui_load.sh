#!/usr/bin/env bash
# Opening a catalog file of 1,000,000 records in the window (read, tree built, first paint) must
# take at most 1.5 times ReadCatalogFile alone for the same file. Prints the figures and the
# ratio, and fails when the ratio misses the target.
#     bash bench/ui_load.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
exe="$build/bench/bench_ui_load"
if [ ! -x "$exe" ]; then
  echo "ui_load: $exe not built" >&2
  exit 1
fi
out=$(QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$exe" 2>&1 | grep -v -e 'XDG_RUNTIME_DIR' -e 'propagateSizeHints')
echo "$out"
read_ms=$(echo "$out" | awk '$1 ~ /^BM_ReadCatalogFile/ { print $2; exit }')
open_ms=$(echo "$out" | awk '$1 ~ /^BM_OpenInWindow/ { print $2; exit }')
if [ -z "$read_ms" ] || [ -z "$open_ms" ]; then
  echo "ui_load: figures missing" >&2
  exit 1
fi
ratio=$(awk -v o="$open_ms" -v r="$read_ms" 'BEGIN { printf "%.2f", o / r }')
line="ui_load: open in window ${open_ms} ms, ReadCatalogFile ${read_ms} ms, ratio ${ratio} (target <= 1.5)"
if awk -v x="$ratio" 'BEGIN { exit !(x <= 1.5) }'; then
  echo "$line: ok"
else
  echo "$line: TOO SLOW"
  exit 1
fi

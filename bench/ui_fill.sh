#!/usr/bin/env bash
# Contents list fill: a folder of 200,000 files must be listed (filled, laid out and painted)
# in under 100 ms. Prints the figures and fails when the median misses the target.
#     bash bench/ui_fill.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
exe="$build/bench/bench_ui_fill"
if [ ! -x "$exe" ]; then
  echo "ui_fill: $exe not built" >&2
  exit 1
fi
out=$(QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$exe" --benchmark_filter='^BM_Fill' --benchmark_repetitions=5 \
      --benchmark_report_aggregates_only=true 2>&1 | grep -v 'XDG_RUNTIME_DIR')
echo "$out"
median=$(echo "$out" | awk '$1 ~ /^BM_FillAndShow.*_median$/ { print $2; exit }')
if [ -z "$median" ]; then
  echo "ui_fill: no median found" >&2
  exit 1
fi
if awk -v m="$median" 'BEGIN { exit !(m < 100) }'; then
  echo "ui_fill: median fill and show of 200,000 rows ${median} ms (target < 100 ms): ok"
else
  echo "ui_fill: median fill and show of 200,000 rows ${median} ms (target < 100 ms): TOO SLOW"
  exit 1
fi

#!/usr/bin/env bash
# Contents list sort: a folder of 200,000 files sorted by any column (and painted again) in
# under 150 ms. Prints the figures and fails when the slowest column's median misses the target.
#     bash bench/ui_sort.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
exe="$build/bench/bench_ui_fill"
if [ ! -x "$exe" ]; then
  echo "ui_sort: $exe not built" >&2
  exit 1
fi
out=$(QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$exe" --benchmark_filter='^BM_Sort' --benchmark_repetitions=3 \
      --benchmark_report_aggregates_only=true 2>&1 | grep -v 'XDG_RUNTIME_DIR')
echo "$out"
slowest=$(echo "$out" | awk '$1 ~ /^BM_SortAndShow.*_median$/ { if ($2 > m) m = $2 } END { print m }')
if [ -z "$slowest" ]; then
  echo "ui_sort: no median found" >&2
  exit 1
fi
if awk -v m="$slowest" 'BEGIN { exit !(m < 150) }'; then
  echo "ui_sort: slowest median sort and show of 200,000 rows ${slowest} ms (target < 150 ms): ok"
else
  echo "ui_sort: slowest median sort and show of 200,000 rows ${slowest} ms (target < 150 ms): TOO SLOW"
  exit 1
fi

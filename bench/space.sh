#!/usr/bin/env bash
# What fills a disk of 1,000,000 records: the summary and treemap against the time quandrel-cli
# list takes to print the same catalog, and, when a display is given, the Space view's repaint
# after a selection in the real window.
# Usage: bench/space.sh BUILD_DIR [RECORDS]
#   DISPLAY set and xdotool installed: the window is started on that display as well.
set -euo pipefail
build=${1:-build}
records=${2:-1000000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$build/bench/bench_space" write "$records" "$dir/disk.xml"
"$build/bench/bench_space" time "$dir/disk.xml" | tee "$dir/time.txt"
summary_ms=$(sed -n 's/.*(item list).*median \([0-9.]*\) ms.*/\1/p' "$dir/time.txt")

list_ms=()
for run in 1 2 3; do
  start=$(date +%s%N)
  "$build/cli/quandrel-cli" list "$dir/disk.xml" > /dev/null
  list_ms+=($(( ($(date +%s%N) - start) / 1000000 )))
done
list_best=$(printf '%s\n' "${list_ms[@]}" | sort -n | head -1)
start=$(date +%s%N)
"$build/cli/quandrel-cli" space "$dir/disk.xml" "Bench / Disk 001" > /dev/null
space_ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "quandrel-cli list: best of 3 $list_best ms; quandrel-cli space of the disk: $space_ms ms (load included)"
awk -v s="$summary_ms" -v l="$list_best" 'BEGIN {
  printf "  summary + treemap %.1f ms (target <= 100) %s\n", s, (s <= 100 ? "met" : "NOT met");
  printf "  against list      %.3f x (target <= 0.3) %s\n", s / l, (s / l <= 0.3 ? "met" : "NOT met") }'

if [ -n "${DISPLAY:-}" ] && command -v xdotool > /dev/null; then
  # The window loads the catalog, the disk is selected (Down from its catalog), then the Space
  # view is switched on (Ctrl+T) and the disk selected again; the view reports each repaint.
  QUANDREL_SPACE_TIMING=1 "$build/ui/quandrel" "$dir/disk.xml" 2> "$dir/window.txt" &
  pid=$!
  sleep 30  # the load of the catalog holds the window's input until it is done
  window=$(xdotool search --sync --onlyvisible --pid "$pid" | head -1)
  xdotool windowactivate --sync "$window"
  xdotool key ctrl+t
  sleep 2
  for step in 1 2 3; do
    xdotool key Up; sleep 1
    xdotool key Down; sleep 1
  done
  kill "$pid"; wait "$pid" 2> /dev/null || true
  echo "window (real X display $DISPLAY):"
  # The first repaint is the first request after the load, which sums the whole disk anew.
  grep 'space view' "$dir/window.txt" | awk '{ print "  " $0 (NR == 1 ? "  (the disk, first request after the load)" : "") }' |
    grep . || echo "  no repaint reported"
fi

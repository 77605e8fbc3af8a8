#!/usr/bin/env bash
# Opening a catalog file of 1,000,000 records given on the command line, in a real window under an
# X server with a window manager (Xvfb + openbox), against `quandrel-cli merge` of the same file
# (read and write), best of three runs each. The window counts as open when its title names the
# file and it answers a key: F1 brings up its help box. Also counts how often the window's title
# property was set (xprop -spy, its first value included).
# Target: at most 1.5 times the merge. Prints the figures and fails when the target is missed.
#     bash bench/ui_window_load.sh BUILD_DIR [DISPLAY_NUMBER] [RECORDS]
# Needs Xvfb, openbox, xdotool and xprop (x11-utils).
set -euo pipefail
build=${1:-build}
display=":${2:-77}"
records=${3:-1000000}
for exe in "$build/bench/bench_catalog" "$build/cli/quandrel-cli" "$build/ui/quandrel"; do
  [ -x "$exe" ] || { echo "ui_window_load: $exe not built" >&2; exit 1; }
done
for tool in Xvfb openbox xdotool xprop; do
  # Not every machine that runs the benchmarks has an X server: say so and skip.
  command -v "$tool" >/dev/null || { echo "ui_window_load: skipped, $tool missing (scripts/install-deps window)"; exit 0; }
done

dir=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

now_ms() { date +%s%3N; }

"$build/bench/bench_catalog" write "$records" "$dir/big.xml" >/dev/null
# Once to warm the file cache, then the best of three (a busy machine only ever adds time).
"$build/cli/quandrel-cli" merge --output "$dir/merged.xml" "$dir/big.xml" >/dev/null
merge_ms=""
for _ in 1 2 3; do
  start=$(now_ms)
  "$build/cli/quandrel-cli" merge --output "$dir/merged.xml" "$dir/big.xml" >/dev/null
  ms=$(( $(now_ms) - start ))
  if [ -z "$merge_ms" ] || [ "$ms" -lt "$merge_ms" ]; then merge_ms=$ms; fi
done

Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 100); do xprop -root >/dev/null 2>&1 && break; sleep 0.05; done
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

export QT_QPA_PLATFORM=xcb

# Stamps each line read with the time it arrived, so that the X server's reports are timed when
# they come rather than when a poll happens to look.
stamp() { while IFS= read -r line; do echo "$(now_ms) $line"; done; }

# One run of the window: prints the milliseconds from start to a window that names the file in
# its title and answers F1 (its help box is mapped), then the number of title settings seen, and
# closes the window.
open_once() {
  export XDG_CONFIG_HOME="$dir/config$1"
  local start wid app titled_at f1_at help_at before
  start=$(now_ms)
  "$build/ui/quandrel" "$dir/big.xml" >/dev/null 2>&1 &
  app=$!
  # The window appears at once, empty; its title property is watched from then on.
  wid=""
  for _ in $(seq 400); do
    wid=$(xdotool search --onlyvisible --pid "$app" --name 'Quandrel' 2>/dev/null | head -1) && [ -n "$wid" ] && break
    sleep 0.02
  done
  [ -n "$wid" ] || { echo "ui_window_load: no window" >&2; kill "$app"; return 1; }
  local spies=()
  xprop -spy -id "$wid" WM_NAME 2>/dev/null > >(stamp >"$dir/titles$1") &
  spies+=($!)
  xprop -root -spy _NET_CLIENT_LIST 2>/dev/null > >(stamp >"$dir/clients$1") &
  spies+=($!)
  titled_at=""
  for _ in $(seq 6000); do
    titled_at=$(awk '/"big.xml - Quandrel"/ { print $1; exit }' "$dir/titles$1")
    [ -n "$titled_at" ] && break
    sleep 0.02
  done
  [ -n "$titled_at" ] || { echo "ui_window_load: title never named the file" >&2; kill "$app" "${spies[@]}"; return 1; }
  before=$(wc -l <"$dir/clients$1")
  f1_at=$(now_ms)
  xdotool key --window "$wid" F1
  help_at=""
  for _ in $(seq 6000); do
    help_at=$(awk -v n="$before" 'NR > n { print $1; exit }' "$dir/clients$1")
    [ -n "$help_at" ] && break
    sleep 0.02
  done
  [ -n "$help_at" ] || { echo "ui_window_load: the window did not answer F1" >&2; kill "$app" "${spies[@]}"; return 1; }
  # Open: titled, plus the time the window took to answer the key.
  echo "$(( titled_at - start + help_at - f1_at )) $(wc -l <"$dir/titles$1")"
  kill "$app" "${spies[@]}" 2>/dev/null || true
  wait "$app" "${spies[@]}" 2>/dev/null || true
}

open_ms=""
titles=0
for run in 1 2 3; do
  read -r ms count < <(open_once "$run")
  [ -n "$ms" ] || exit 1
  if [ -z "$open_ms" ] || [ "$ms" -lt "$open_ms" ]; then open_ms=$ms; fi
  if [ "$count" -gt "$titles" ]; then titles=$count; fi
done

ratio=$(awk -v o="$open_ms" -v m="$merge_ms" 'BEGIN { printf "%.2f", o / m }')
line="ui_window_load: $records records open in window ${open_ms} ms, quandrel-cli merge ${merge_ms} ms (best of 3 each), ratio ${ratio} (target <= 1.5), title property set at most ${titles} times"
if awk -v x="$ratio" 'BEGIN { exit !(x <= 1.5) }'; then
  echo "$line: ok"
else
  echo "$line: TOO SLOW"
  exit 1
fi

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

# Milliseconds from bash's own clock: the bench starts no process to read the time or to poll, so
# it takes no processor time from the window it measures.
now_ms() { local t=${EPOCHREALTIME/[.,]/}; echo "${t:0:-3}"; }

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

# One run of the window: prints the milliseconds from start to a window that names the file in
# its title and answers F1 (its help box is mapped), those two parts, then the number of title
# settings seen, and closes the window. Every wait is a blocking read of what the X server
# reports (xprop -spy), timed when it arrives.
open_once() {
  export XDG_CONFIG_HOME="$dir/config$1"
  local start app wid line titled_at f1_at help_at titles clients tfd cfd
  # The window is found as the client list grows: its first new entry after the start.
  exec {cfd}< <(exec xprop -root -spy _NET_CLIENT_LIST 2>/dev/null)
  read -r -t 10 -u "$cfd" clients || { echo "ui_window_load: no window manager" >&2; return 1; }
  start=$(now_ms)
  "$build/ui/quandrel" "$dir/big.xml" >/dev/null 2>&1 &
  app=$!
  wid=""
  while [ -z "$wid" ] && read -r -t 30 -u "$cfd" line; do
    for id in $(grep -o '0x[0-9a-f]*' <<<"${line#*#}"); do
      [[ " ${clients//,/ } " == *" $id "* ]] && continue
      [ "$(xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -o '[0-9]*$')" = "$app" ] && wid=$id && break
    done
    clients=${line#*#}
  done
  [ -n "$wid" ] || { echo "ui_window_load: no window" >&2; kill "$app"; return 1; }
  exec {tfd}< <(exec xprop -spy -id "$wid" WM_NAME 2>/dev/null)
  titles=0
  titled_at=""
  while read -r -t 120 -u "$tfd" line; do
    titles=$((titles + 1))
    [[ $line == *'"big.xml - Quandrel"'* ]] && titled_at=$(now_ms) && break
  done
  [ -n "$titled_at" ] || { echo "ui_window_load: title never named the file" >&2; kill "$app"; return 1; }
  f1_at=$(now_ms)
  xdotool key --window "$wid" F1
  help_at=""
  read -r -t 120 -u "$cfd" line && help_at=$(now_ms)
  [ -n "$help_at" ] || { echo "ui_window_load: the window did not answer F1" >&2; kill "$app"; return 1; }
  # Title settings after the file was named, up to the close.
  while read -r -t 0.5 -u "$tfd" line; do titles=$((titles + 1)); done
  # Open: titled, plus the time the window took to answer the key.
  echo "$(( titled_at - start + help_at - f1_at )) $(( titled_at - start )) $(( help_at - f1_at )) $titles"
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  exec {tfd}<&- {cfd}<&-
}

open_ms=""
titles=0
parts=""
for run in 1 2 3; do
  read -r ms titled answered count < <(open_once "$run")
  [ -n "$ms" ] || exit 1
  if [ -z "$open_ms" ] || [ "$ms" -lt "$open_ms" ]; then open_ms=$ms; parts="titled ${titled} ms + F1 answered ${answered} ms"; fi
  if [ "$count" -gt "$titles" ]; then titles=$count; fi
done

ratio=$(awk -v o="$open_ms" -v m="$merge_ms" 'BEGIN { printf "%.2f", o / m }')
line="ui_window_load: $records records open in window ${open_ms} ms (${parts}), quandrel-cli merge ${merge_ms} ms (best of 3 each), ratio ${ratio} (target <= 1.5), title property set at most ${titles} times"
if awk -v x="$ratio" 'BEGIN { exit !(x <= 1.5) }'; then
  echo "$line: ok"
else
  echo "$line: TOO SLOW"
  exit 1
fi

#!/usr/bin/env bash
# The catalog library's benchmark: a library of FILES catalog files x RECORDS records made from a
# scan of real folders, indexed and searched; every figure is printed beside its target.
# Usage: bench/index.sh [BUILD-FOLDER] [FILES] [RECORDS] [WORK-FOLDER]
# The work folder keeps the scan and the library between runs (delete it to start afresh).
set -euo pipefail
build=${1:-build}
files=${2:-10}
records=${3:-1000000}
work=${4:-${TMPDIR:-/tmp}/quandrel-bench-index}
cli="$build/cli/quandrel-cli"
library="$work/library-${files}x${records}"
mkdir -p "$work"

# Real names: the system's programs, libraries, settings and package data, as one catalog.
base="$work/base.xml"
if [ ! -f "$base" ]; then
  for folder in /usr /etc /var/lib; do
    "$cli" scan --catalog-name Base --hidden "$base" "$folder" >/dev/null 2>&1 || true
  done
fi

"$build/bench/bench_index" "$base" "$library" "$files" "$records" | tee "$work/bench.out"

# The 2-character term against grep -c -i over the same catalog files.
short=$(awk '/^SHORT_SECONDS/ { print $2 }' "$work/bench.out")
figure() {  # WHAT VALUE UNIT TARGET-TEXT LIMIT
  awk -v what="$1" -v value="$2" -v unit="$3" -v target="$4" -v limit="$5" \
    'BEGIN { printf "%-58s %12.3f %-4s target %-22s %s\n", what, value, unit, target, (value <= limit ? "ok" : "MISSED") }'
}
start=$(date +%s%N)
find "$library" -name '*.xml' -print0 | xargs -0 grep -c -i qz >/dev/null || true
end=$(date +%s%N)
grep_s=$(awk -v ns=$((end - start)) 'BEGIN { print ns / 1e9 }')
echo "grep -c -i over the XML files: ${grep_s} s"
figure "2-character term / grep -c -i over the XML" "$(awk -v a="$short" -v b="$grep_s" 'BEGIN { print a / b }')" x "<= 1.0" 1.0

# The command line's peak resident memory for a library search (indexes fresh by now).
/usr/bin/time -f '%M' -o "$work/rss" "$cli" search --library "$library" xinerama >/dev/null 2>&1 || true
rss_kb=$(tail -1 "$work/rss")
figure "quandrel-cli search --library: peak resident memory" "$(awk -v k="$rss_kb" 'BEGIN { print k / 1024 }')" MB "<= 64" 64

#!/usr/bin/env bash
# Browsable page of a generated catalog of 1,000,000 records: its size against the catalog file's,
# and, in headless Chromium, its load time and the time of a search per keystroke.
# Usage: bench/site.sh BUILD_DIR [RECORDS]
set -euo pipefail
build=${1:-build}
records=${2:-1000000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$build/bench/bench_catalog" write "$records" "$dir/catalog.xml"
start=$(date +%s%N)
"$build/cli/quandrel-cli" export --format site --output "$dir/site.html" "$dir/catalog.xml"
export_ms=$(( ($(date +%s%N) - start) / 1000000 ))
catalog=$(stat -c %s "$dir/catalog.xml")
page=$(stat -c %s "$dir/site.html")
echo "page of $records records: $page bytes; catalog file: $catalog bytes; written in $export_ms ms"
awk -v p="$page" -v c="$catalog" 'BEGIN { r = p / c; printf "  page / catalog file  %.3f (target <= 1.5) %s\n", r, (r <= 1.5 ? "met" : "NOT met") }'

browser=$(command -v chromium || true)
if [ -z "$browser" ]; then
  echo "  chromium is not installed (scripts/install-deps installs it): load and search not measured"
  exit 0
fi
# The page records its own timings on the body: data-load-ms (from navigation start to the
# catalogs and disks drawn, before the records are read), data-paint-ms (the frame that shows
# them), data-read-ms (every record read; a search reads them at once), data-index-ms (the search
# index, made once), data-search-ms (one search).
attribute() { sed -n "s/.*<body[^>]* data-$1=\"\([0-9.]*\)\".*/\1/p" "$dir/dom.html" | head -1; }
for query in '' report 'e' '*.txt' 'holiday*2?.mp3' 'no such name'; do
  profile=$(mktemp -d)
  fragment=""
  [ -n "$query" ] && fragment="#q=$(printf '%s' "$query" | sed 's/ /%20/g; s/\*/%2A/g; s/?/%3F/g')"
  start=$(date +%s%N)
  "$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$profile" --dump-dom "file://$dir/site.html$fragment" \
    > "$dir/dom.html" 2>/dev/null
  wall_ms=$(( ($(date +%s%N) - start) / 1000000 ))
  rm -rf "$profile"
  if [ -z "$query" ]; then
    load=$(attribute load-ms)
    awk -v l="$load" -v p="$(attribute paint-ms)" -v w="$wall_ms" 'BEGIN {
      printf "  first paint: tree drawn %s ms, its frame %s ms after navigation (target <= 1500) %s; chromium run, start to exit: %s ms\n",
             l, p, (l != "" && l <= 1500 ? "met" : "NOT met"), w }'
  elif [ "$query" = report ]; then
    printf '  every record read %s ms after navigation (the first search waits for it)\n' "$(attribute read-ms)"
    printf '  search %-16s %6s ms, %s hits (target < 200 ms); index made once in %s ms\n' \
      "'$query'" "$(attribute search-ms)" "$(attribute hits)" "$(attribute index-ms)"
  else
    printf '  search %-16s %6s ms, %s hits (target < 200 ms); index made once in %s ms\n' \
      "'$query'" "$(attribute search-ms)" "$(attribute hits)" "$(attribute index-ms)"
  fi
done

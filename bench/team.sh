#!/usr/bin/env bash
# The team library's benchmark: a PostgreSQL server of its own in the work folder (a Unix socket
# only), a library of FILES catalog files x RECORDS records made from a scan of real folders,
# published and searched; every figure is printed beside its target, against the SQLite indexes
# of the same files. The server is stopped at the end, whatever happens.
# Usage: bench/team.sh [BUILD-FOLDER] [FILES] [RECORDS] [WORK-FOLDER] [CLIENTS] [SECONDS] [reuse]
# "reuse" starts the server an earlier run left in WORK-FOLDER and measures only the searches of
# the library it holds.
set -euo pipefail
build=${1:-build}
files=${2:-10}
records=${3:-1000000}
work=${4:-${TMPDIR:-/tmp}/quandrel-bench-team}
clients=${5:-20}
seconds=${6:-10}
reuse=${7:-}
cli="$build/cli/quandrel-cli"
library="$work/library-${files}x${records}"
mkdir -p "$work"
work=$(cd "$work" && pwd)

# Real names: the system's programs, libraries, settings and package data, as one catalog.
base="$work/base.xml"
if [ ! -f "$base" ]; then
  for folder in /usr /etc /var/lib; do
    "$cli" scan --catalog-name Base --hidden "$base" "$folder" >/dev/null 2>&1 || true
  done
fi

bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
server="$work/server"
if [ "$reuse" != reuse ] || [ ! -d "$server/data" ]; then
  reuse=
  rm -rf "$server"
fi
mkdir -p "$server"
as_server=()
if [ "$(id -u)" -eq 0 ]; then  # the server refuses to run as root
  chown postgres: "$server"
  as_server=(runuser -u postgres --)
fi
stop() { "${as_server[@]}" "$bin/pg_ctl" stop -s -m fast -D "$server/data" >/dev/null 2>&1 || true; }
trap stop EXIT
[ -n "$reuse" ] || "${as_server[@]}" "$bin/initdb" -D "$server/data" --auth=trust -E UTF8 --locale=C.UTF-8 -U quandrel >/dev/null
"${as_server[@]}" "$bin/pg_ctl" start -w -s -D "$server/data" -l "$server/log" \
  -o "-c listen_addresses='' -k $server -c shared_buffers=1GB -c max_connections=60"
conn="host=$server dbname=postgres user=quandrel"
[ -n "$reuse" ] || "$cli" library --db "$conn" --init

"$build/bench/bench_team" "$conn" "$base" "$library" "$files" "$records" "$clients" "$seconds" $reuse | tee "$work/bench.out"

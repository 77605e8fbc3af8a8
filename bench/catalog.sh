#!/usr/bin/env bash
# Catalog file: save and load of 1,000,000 records against `xmllint --noout` and `cp` of the same file.
# Usage: bench/catalog.sh BUILD_DIR [RECORDS]
set -euo pipefail
build=${1:-build}
records=${2:-1000000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$build/bench/bench_catalog" run "$records" "$dir"

#!/usr/bin/env bash
# Search over a generated catalog of 1,000,000 records, against grep -c over its catalog file.
# Usage: bench/search.sh [BUILD-FOLDER] [RECORDS]
set -euo pipefail
build=${1:-build}
"$build/bench/bench_search" ${2:+"$2"}

#!/usr/bin/env bash
# Grouping 1,000,000 records into duplicates, by each key.
# Usage: bench/duplicates.sh [BUILD-FOLDER] [RECORDS]
set -euo pipefail
build=${1:-build}
"$build/bench/bench_duplicates" ${2:+"$2"}

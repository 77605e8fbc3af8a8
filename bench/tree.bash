# Sourced by the benchmark scripts: the generated tree of 200,000 files under /tmp, made once and
# reused while the stamp beside it matches. Sets `tree`.
#   . bench/tree.bash BUILD_DIR
build=${1:-build}
tree=${QUANDREL_SCAN_TREE:-/tmp/quandrel-bench-tree}
files=200000
stamp="$tree.stamp"
want="gen_tree v1 $files"

if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  rm -rf "$tree" "$stamp"
  "$build/bench/gen_tree" "$tree" "$files"
  echo "$want" > "$stamp"
fi

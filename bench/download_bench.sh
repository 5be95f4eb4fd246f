#!/usr/bin/env bash
# Whole-process timing of the picture download engine beside curl: 60 pictures
# of 200 KB from a loopback server that answers each request after 50 ms,
# fetched by the engine (8 at a time), by curl --parallel --parallel-max 8 and
# by curl one after another. Usage: bench/download_bench.sh [BUILD_DIR] [RUNS]
# Prints hyperfine's table and leaves it in BUILD_DIR/download_bench.md.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-10}
bench=$build/bench/download_bench
[ -x "$bench" ] || cmake --build "$build" --target download_bench
work=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
"$bench" serve "$work/list" &
server=$!
while [ ! -e "$work/list" ]; do sleep 0.05; done
out=$work/out
urls=$(tr '\n' ' ' < "$work/list")
# Every run saves into a folder that does not exist yet, as a first download would.
hyperfine --warmup 1 --runs "$runs" --prepare "rm -rf $out" \
  --export-markdown "$build/download_bench.md" \
  -n "engine (download_bench fetch)" "$bench fetch $work/list $out" \
  -n "curl --parallel --parallel-max 8" "curl -s --fail --parallel --parallel-max 8 --create-dirs --output-dir $out --remote-name-all $urls" \
  -n "curl, one after another" "curl -s --fail --create-dirs --output-dir $out --remote-name-all $urls"

#!/usr/bin/env bash
# Whole-process timing of the picture download engine beside curl: 60 pictures
# of 200 KB from a loopback server that answers each request after 50 ms,
# fetched by raziriz-posters-cli --download (the rows of a saved page naming the
# 60 addresses), by the engine alone (8 at a time), by curl --parallel
# --parallel-max 8 and by curl one after another.
# Usage: bench/download_bench.sh [BUILD_DIR] [RUNS]
# Prints hyperfine's table and leaves it in BUILD_DIR/download_bench.md.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-10}
bench=$build/bench/download_bench
cli=$build/cli/raziriz-posters-cli
cmake --build "$build" --target download_bench raziriz-posters-cli >/dev/null
# shellcheck source=bench/lib/bench_server.sh
source bench/lib/bench_server.sh
work=$(mktemp -d)
bench_server_start "$work" "$bench" serve "$work/list"
out=$work/out
urls=$(tr '\n' ' ' < "$work/list")
# A LeTV page whose slides are the 60 pictures: its rows carry the addresses whole.
{
  echo '<html><head><meta charset="utf-8"></head><body>'
  awk '{ printf "<div style=\"background-image:url(%s);background-color:#000\"data-state-report=\"x\"><a title=\"p%d\"target=\"_blank\"href=\"#\"></a></div>\n", $0, NR }' "$work/list"
  echo '</body></html>'
} > "$work/page.html"
# Every run saves into a folder that does not exist yet, as a first download would.
hyperfine --warmup 1 --runs "$runs" --prepare "rm -rf $out" \
  --export-markdown "$build/download_bench.md" \
  -n "raziriz-posters-cli --download" "$cli letv --page $work/page.html --download $out" \
  -n "engine (download_bench fetch)" "$bench fetch $work/list $out" \
  -n "curl --parallel --parallel-max 8" "curl -s --fail --parallel --parallel-max 8 --create-dirs --output-dir $out --remote-name-all $urls" \
  -n "curl, one after another" "curl -s --fail --create-dirs --output-dir $out --remote-name-all $urls"

#!/usr/bin/env bash
# Whole-process timing of `raziriz-posters-cli all` beside each site alone,
# against the nine sites on loopback (under their own host names, reached with
# --connect-to), each answer given after 200 ms. `all` runs the sites at once,
# so it should take about as long as the slowest site alone (360: two pages and
# a 600 ms pause). Usage: bench/cli_all_bench.sh [BUILD_DIR] [RUNS]
# Prints hyperfine's table and leaves it in BUILD_DIR/cli_all_bench.md.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-10}
cmake --build "$build" --target cli_all_bench raziriz-posters-cli >/dev/null
cli=$build/cli/raziriz-posters-cli
# shellcheck source=bench/lib/bench_server.sh
source bench/lib/bench_server.sh
work=$(mktemp -d)
bench_server_start "$work" "$build/bench/cli_all_bench" serve "$work/rules"
routes=$(tr '\n' ' ' < "$work/rules")
commands=(-n "all" "$cli all $routes")
for site in qq youku iqiyi mgtv letv sohu pptv 360 2345; do
  commands+=(-n "$site" "$cli $site $routes")
done
hyperfine --warmup 1 --runs "$runs" --export-markdown "$build/cli_all_bench.md" "${commands[@]}"

#!/usr/bin/env bash
# Whole-process timings: raziriz-posters-cli SITE beside curl fetching the same
# pages, for every site at two page sizes, served by nginx on loopback.
#
#   bash bench/whole_process.sh [RUNS]
#
# Prints per site and size the page bytes, both wall-clock medians (hyperfine,
# RUNS runs of each, 15 by default) and their ratio, both median CPU times
# (user + system) and their ratio, and the CLI's peak memory (/usr/bin/time -v).
# The two commands take turns run by run, after a warm-up of each, so that a
# change in the machine's load falls on both alike.
# 360's source pauses 600 ms between its two pages, so its curl side does too.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-15}
bash scripts/setup.sh
bash scripts/build.sh build "" make_site_pages raziriz-posters-cli >/dev/null
cli=build/cli/raziriz-posters-cli

# shellcheck source=scripts/lib/standin_web.sh
source scripts/lib/standin_web.sh
work=$(mktemp -d)
chmod 755 "$work"  # nginx's workers read the pages below it
trap 'standin_stop "$work/state"; rm -rf "$work"' EXIT
# Pages uncompressed, as curl asks for them: the server's gzip work would
# otherwise land on the command line's side only.
export STANDIN_GZIP=off

declare -A bytes_of=([1M]=1048576 [16M]=16777216)
# The median wall-clock time of all the runs exported to the files given, and
# the median of their CPU times (user + system), in ms.
medians() {
  python3 -c '
import json, statistics, sys
runs = [json.load(open(f))["results"][0] for f in sys.argv[1:]]
wall = statistics.median(t for r in runs for t in r["times"]) * 1000
cpu = statistics.median(r["user"] + r["system"] for r in runs) * 1000
print("%.1f %.1f" % (wall, cpu))' "$@"
}
printf '%-5s %-4s %10s %8s %8s %6s %8s %8s %6s %9s\n' site size page_bytes cli_ms curl_ms ratio cli_cpu curl_cpu ratio cli_peak
for size in 1M 16M; do
  standin_stop "$work/state"
  rm -rf "$work/www"
  # Reached as http://127.0.0.1:PORT/SITE/..., so the host's folder is 127.0.0.1.
  "$PWD/build/bench/make_site_pages" "$work/www/127.0.0.1" "${bytes_of[$size]}"
  standin_start "$work/www" "$work/state"
  port=$STANDIN_HTTP_PORT
  for site in qq youku iqiyi mgtv letv sohu pptv 360 2345; do
    base="http://127.0.0.1:$port/$site"
    case $site in
      sohu) fetch="curl -sf -o /dev/null $base/movie/ -o /dev/null $base/drama/ -o /dev/null $base/comic/" ;;
      360) fetch="curl -sf -o /dev/null $base/dianying/index.html && sleep 0.6 && curl -sf -o /dev/null $base/dongman/index.html" ;;
      *) fetch="curl -sf -o /dev/null $base/" ;;
    esac
    rows=$("$cli" "$site" --base-url "$base" | wc -l)
    [ "$rows" -gt 0 ] || { echo "$site: the command line found no rows at $base" >&2; exit 1; }
    page_bytes=$(du -sb "$work/www/127.0.0.1/$site" | cut -f1)
    # Without a shell where the fetch is one command, as the command line runs:
    # hyperfine's estimate of a shell's start-up only adds noise.
    shell=(-N)
    [ "$site" = 360 ] && shell=()
    rm -f "$work"/cli-*.json "$work"/curl-*.json
    for run in $(seq "$runs"); do
      warmup=$((run == 1 ? 1 : 0))
      hyperfine -N --style none --warmup "$warmup" --runs 1 --export-json "$work/cli-$run.json" \
        "$cli $site --base-url $base" >/dev/null 2>&1
      hyperfine "${shell[@]}" --style none --warmup "$warmup" --runs 1 --export-json "$work/curl-$run.json" \
        "$fetch" >/dev/null 2>&1
    done
    read -r cli_ms cli_cpu < <(medians "$work"/cli-*.json)
    read -r curl_ms curl_cpu < <(medians "$work"/curl-*.json)
    peak=$( { /usr/bin/time -v "$cli" "$site" --base-url "$base" >/dev/null; } 2>&1 |
      sed -n 's/.*Maximum resident set size (kbytes): //p')
    printf '%-5s %-4s %10s %8s %8s %6s %8s %8s %6s %8sM\n' "$site" "$size" "$page_bytes" "$cli_ms" "$curl_ms" \
      "$(python3 -c "print('%.2f' % ($cli_ms / $curl_ms))")" "$cli_cpu" "$curl_cpu" \
      "$(python3 -c "print('%.2f' % ($cli_cpu / $curl_cpu))")" "$((peak / 1024))"
  done
done

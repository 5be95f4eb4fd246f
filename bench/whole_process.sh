#!/usr/bin/env bash
# Whole-process timings: raziriz-posters-cli SITE beside curl fetching the same
# pages, for every site at two page sizes, served by nginx on loopback.
#
#   bash bench/whole_process.sh [RUNS]
#
# Prints per site and size the page bytes, both medians (hyperfine, RUNS runs,
# 5 by default), their ratio and the CLI's peak memory (/usr/bin/time -v).
# 360's source pauses 600 ms between its two pages, so its curl side does too.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
bash scripts/setup.sh
bash scripts/build.sh build "" make_site_pages raziriz-posters-cli >/dev/null
nginx=$(bash scripts/local_nginx.sh)
cli=build/cli/raziriz-posters-cli

work=$(mktemp -d)
chmod 755 "$work"  # nginx's workers drop to an unprivileged user when started as root
cleanup() {
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/nginx.conf" <<CONF
daemon on;
pid $work/nginx.pid;
error_log $work/error.log;
worker_processes 1;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  tcp_nodelay on;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  types { text/html html; }
  server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
mkdir -p "$work/tmp"

declare -A bytes_of=([1M]=1048576 [16M]=16777216)
printf '%-5s %-4s %10s %10s %10s %6s %9s\n' site size page_bytes cli_ms curl_ms ratio cli_peak
for size in 1M 16M; do
  rm -rf "$work/www"
  "$PWD/build/bench/make_site_pages" "$work/www" "${bytes_of[$size]}"
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" && sleep 0.2
  "$nginx" -c "$work/nginx.conf" -p "$work" 2>/dev/null
  for site in qq youku iqiyi mgtv letv sohu pptv 360 2345; do
    base="http://127.0.0.1:$port/$site"
    case $site in
      sohu) fetch="curl -sf -o /dev/null $base/movie/ -o /dev/null $base/drama/ -o /dev/null $base/comic/" ;;
      360) fetch="curl -sf -o /dev/null $base/dianying/index.html && sleep 0.6 && curl -sf -o /dev/null $base/dongman/index.html" ;;
      *) fetch="curl -sf -o /dev/null $base/" ;;
    esac
    rows=$("$cli" "$site" --base-url "$base" | wc -l)
    [ "$rows" -gt 0 ] || { echo "$site: the command line found no rows at $base" >&2; exit 1; }
    page_bytes=$(du -sb "$work/www/$site" | cut -f1)
    hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$work/t.json" \
      "$cli $site --base-url $base" >/dev/null
    cli_ms=$(python3 -c 'import json,sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][0]["median"]*1000))' "$work/t.json")
    hyperfine --style none --warmup 1 --runs "$runs" --export-json "$work/t.json" "$fetch" >/dev/null 2>&1
    curl_ms=$(python3 -c 'import json,sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][0]["median"]*1000))' "$work/t.json")
    peak=$( { /usr/bin/time -v "$cli" "$site" --base-url "$base" >/dev/null; } 2>&1 |
      sed -n 's/.*Maximum resident set size (kbytes): //p')
    printf '%-5s %-4s %10s %10s %10s %6s %8sM\n' "$site" "$size" "$page_bytes" "$cli_ms" "$curl_ms" \
      "$(python3 -c "print('%.2f' % ($cli_ms / $curl_ms))")" "$((peak / 1024))"
  done
done

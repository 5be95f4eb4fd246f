#!/usr/bin/env bash
# End to end against a real web server: nginx serves every site's fixture pages
# and sample posters under the sites' own host names (HTTP and HTTPS with a
# self-signed certificate, gzip and so chunked answers, Set-Cookie on every
# answer, a redirect in front of one poster), and the programs reach it with
# --connect-to:
# - every site, fetched, gives exactly the rows its saved pages give;
# - `all` gives every site's rows in site order;
# - --download saves every row's picture byte for byte;
# - the window's home feed, a site button and previews work against it.
# Starts and stops nginx itself and leaves nothing running.
#
#   tests/e2e/standin_web.sh BUILD_DIR
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
cli=$build/cli/raziriz-posters-cli
# shellcheck source=scripts/lib/standin_web.sh
source "$repo/scripts/lib/standin_web.sh"
# shellcheck source=scripts/lib/demo_web.sh
source "$repo/scripts/lib/demo_web.sh"

work=$(mktemp -d)
chmod 755 "$work"  # nginx's workers read the pages below it
trap 'standin_stop "$work/state"; rm -rf "$work"' EXIT
DEMO_CLI=$cli demo_make_web "$work/web" >/dev/null
web=$work/web
# The feed's first poster goes through a redirect.
sed -i 's|https://img.zorvi.example/2026/one.jpg|https://img.zorvi.example/moved/2026/one.jpg|' \
  "$web/www.zorvi.example/haibao"
standin_start "$web" "$work/state"

passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $what" >&2
  fi
}

# The saved copies of `site`'s pages, as --page arguments in page order.
page_arguments() {
  local line
  for line in "${demo_pages[@]}"; do
    case ${line#* } in "$1"/*) printf -- '--page\n%s\n' "$web/${line% *}" ;; esac
  done
}

# The served file behind a picture address.
served_file() {
  local path=${1#*://}
  path=${path#//}
  path=${path%%\?*}
  path=${path/\/moved\//\/}
  echo "$web/$path"
}

# Every saved picture equals the file served for its row's address.
downloads_match() {  # downloads_match ROWS_FILE DIR
  local expected actual
  expected=$(cut -f4 "$1" | while read -r address; do
    case $address in http://* | https://* | //*) md5sum <"$(served_file "$address")" | cut -d' ' -f1 ;; esac
  done | sort)
  actual=$(find "$2" -type f -exec md5sum {} + | cut -d' ' -f1 | sort)
  [ -n "$expected" ] && [ "$expected" = "$actual" ]
}

sites=(qq youku iqiyi mgtv letv sohu pptv 360 2345)
: >"$work/all-expected"
for site in "${sites[@]}"; do
  mapfile -t pages < <(page_arguments "$site")
  "$cli" "$site" "${pages[@]}" >"$work/$site-saved"
  "$cli" "$site" "${STANDIN_CONNECT_TO[@]}" >"$work/$site-fetched" || true
  check "$site: fetched rows equal the saved pages' rows" cmp -s "$work/$site-saved" "$work/$site-fetched"
  check "$site: rows found" test -s "$work/$site-fetched"
  cat "$work/$site-fetched" >>"$work/all-expected"
  if grep -qP '\t(https?:)?//' "$work/$site-fetched"; then
    "$cli" "$site" "${STANDIN_CONNECT_TO[@]}" --quiet --download "$work/downloads/$site" >/dev/null || true
    check "$site: --download saves every picture byte for byte" \
      downloads_match "$work/$site-fetched" "$work/downloads/$site"
  fi
done

"$cli" all "${STANDIN_CONNECT_TO[@]}" >"$work/all" || true
check "all: every site's rows in site order" cmp -s "$work/all-expected" "$work/all"

"$cli" home "${STANDIN_CONNECT_TO[@]}" >"$work/home" || true
check "home: the feed's three posters" test "$(wc -l <"$work/home")" -eq 3
"$cli" home "${STANDIN_CONNECT_TO[@]}" --quiet --download "$work/downloads/home" >/dev/null || true
check "home: --download follows the redirect and saves byte for byte" \
  downloads_match "$work/home" "$work/downloads/home"
check "nginx answered a redirect" grep -q '" 302 ' "$work/state/access.log"

window_test=$build/tests/app/app_standin_web_test
if [ -x "$window_test" ]; then
  check "the window against the stand-in web" \
    env RAZIRIZ_STANDIN_CONNECT_TO="${STANDIN_CONNECT_TO[*]/--connect-to/}" QT_QPA_PLATFORM=offscreen \
    "$window_test"
fi

echo "standin web: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

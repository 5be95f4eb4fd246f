#!/usr/bin/env bash
# Tries the program without the internet: builds it, starts a stand-in web on
# loopback (the nine sites' sample pages, the maker's feed and counter, and
# sample posters in several formats and sizes, all made here), and opens the
# window routed to it with --connect-to, so every button fills its list and
# every click previews. The stand-in web stops when the window closes.
#
#   bash scripts/demo.sh [WINDOW OPTIONS...]
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
bash scripts/setup.sh
bash scripts/build.sh build "" raziriz-posters raziriz-posters-cli >/dev/null
# shellcheck source=scripts/lib/standin_web.sh
source scripts/lib/standin_web.sh
# shellcheck source=scripts/lib/demo_web.sh
source scripts/lib/demo_web.sh

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  echo "The demo opens a window and needs a graphical display (DISPLAY or WAYLAND_DISPLAY is not set)." >&2
  echo "On a machine without one, try: xvfb-run -a bash scripts/demo.sh" >&2
  exit 1
fi

state=$(mktemp -d)
trap 'standin_stop "$state/web-state"; rm -rf "$state"' EXIT
web=$repo/.cache/demo-web
demo_make_web "$web"
standin_start "$web" "$state/web-state"
echo "Stand-in web on 127.0.0.1:$STANDIN_HTTP_PORT (http) and :$STANDIN_HTTPS_PORT (https)."
"$repo/build/app/raziriz-posters" "${STANDIN_CONNECT_TO[@]}" "$@"

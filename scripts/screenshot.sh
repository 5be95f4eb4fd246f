#!/usr/bin/env bash
# Takes docs/screenshot.png from the demo under a virtual X server: the window
# routed to the stand-in web, Tencent Video's list filled, its first poster
# previewed with its size overlay, and the preview's context menu open.
#   scripts/screenshot.sh [BUILD_DIR]
# Needs xvfb, xdotool and imagemagick (scripts/setup.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=${1:-build}
program="$build/app/raziriz-posters"
[ -x "$program" ] || { echo "no $program: build first (scripts/build.sh $build)" >&2; exit 1; }
# shellcheck source=scripts/lib/standin_web.sh
source scripts/lib/standin_web.sh
# shellcheck source=scripts/lib/demo_web.sh
source scripts/lib/demo_web.sh

state=$(mktemp -d)
display=:$((90 + RANDOM % 100))
xvfb="" program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  standin_stop "$state/web"
  rm -rf "$state"
}
trap cleanup EXIT
DEMO_CLI=$build/cli/raziriz-posters-cli demo_make_web "$repo/.cache/demo-web"
standin_start "$repo/.cache/demo-web" "$state/web"

Xvfb "$display" -screen 0 1100x700x24 -nolisten tcp &
xvfb=$!
sleep 1
export DISPLAY=$display
QT_QPA_PLATFORM=xcb "$program" "${STANDIN_CONNECT_TO[@]}" &
program_pid=$!
# The window opens at (50, 50) without a window manager to move or frame it.
# Wait for the feed, press Tencent Video's button, click its first row, then
# open the preview's context menu.
sleep "${SCREENSHOT_DELAY:-4}"
xdotool mousemove 363 460 click 1
sleep 2
xdotool mousemove 560 404 click 1
sleep 2
xdotool mousemove 470 190 click 3
sleep 1
mkdir -p docs
import -window root -crop 943x541+50+50 +repage docs/screenshot.png
echo "wrote docs/screenshot.png"

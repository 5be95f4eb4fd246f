#!/usr/bin/env bash
# Prints the path of an nginx binary for the loopback tests and benchmarks.
# Debian's nginx package is unpacked into .cache/ rather than installed, so no
# system web server is set up or started on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
dest=.cache/nginx
binary=$dest/usr/sbin/nginx
if [ ! -x "$binary" ]; then
  download=$(mktemp -d)
  trap 'rm -rf "$download"' EXIT
  (cd "$download" && apt-get download -q nginx >/dev/null 2>&1 ||
    { apt-get update -qq && apt-get download -q nginx >/dev/null; })
  rm -rf "$dest"
  mkdir -p "$dest"
  dpkg-deb -x "$download"/nginx_*.deb "$dest"
fi
echo "$PWD/$binary"

#!/usr/bin/env bash
# Builds the Debian package build/raziriz-posters_<version>_<arch>.deb from the
# plain build tree. Its Depends field is computed from the shared libraries the
# two programs link (dpkg-shlibdeps, from dpkg-dev).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Only what the package holds: the two programs and the generated data files.
bash scripts/build.sh build "" raziriz-posters raziriz-posters-cli raziriz_data
cpack --config build/CPackConfig.cmake -B build
ls build/*.deb

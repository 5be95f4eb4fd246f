#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what the installation
# holds, each piece with its own ecosystem's checker; then builds the Debian
# package from the same build and checks its contents and declared
# dependencies. Needs no network.
#   check_install.sh BUILD_DIR VERSION APP_ID WITH_WINDOW(ON|OFF)
set -euo pipefail
build=$1 version=$2 id=$3 window=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

# --- The installed tree: exactly these files, nothing from tests or benchmarks.
expected=(bin/raziriz-posters-cli share/doc/raziriz-posters/copyright share/man/man1/raziriz-posters-cli.1.gz)
sizes=(16 32 48 64 128 256)
if [ "$window" = ON ]; then
  expected+=(bin/raziriz-posters share/applications/"$id".desktop share/metainfo/"$id".metainfo.xml
             share/icons/hicolor/scalable/apps/"$id".svg)
  for size in "${sizes[@]}"; do expected+=(share/icons/hicolor/"${size}x${size}"/apps/"$id".png); done
fi
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
(cd "$prefix" && find . -type f -printf '%P\n' | sort) >"$work/installed"
diff -u "$work/expected" "$work/installed" || fail "the installed files differ from the expected list (- expected, + installed)"

for program in "$prefix"/bin/*; do
  [ -x "$program" ] || fail "$program is not executable"
  # Build-tree library paths must not survive installation.
  if readelf -d "$program" | grep -Eq 'R(UN)?PATH'; then fail "$program keeps a library search path"; fi
done

# --- The command line: its version is the build's, and its manual page
# documents every option its --help names.
cli=$prefix/bin/raziriz-posters-cli
[ "$("$cli" --version)" = "raziriz-posters-cli $version" ] || fail "--version prints \"$("$cli" --version)\""

man_page=$prefix/share/man/man1/raziriz-posters-cli.1.gz
man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$man_page" 2>&1 >"$work/man.txt") ||
  fail "man could not format the manual page"
[ -z "$man_warnings" ] || fail "man warns about the manual page: $man_warnings"
groff_warnings=$(zcat "$man_page" | groff -ww -man -z 2>&1) || fail "groff could not read the manual page"
[ -z "$groff_warnings" ] || fail "groff warns about the manual page: $groff_warnings"
for section in NAME SYNOPSIS DESCRIPTION SITES OPTIONS "OUTPUT FORMATS" "RULES FILES" "EXIT STATUS" FILES EXAMPLES; do
  grep -q "^$section\$" "$work/man.txt" || fail "the manual page has no $section section"
done
for option in $("$cli" --help | grep -Eo -- '--[a-z][a-z-]*' | sort -u); do
  grep -Fq -- "$option" "$work/man.txt" || fail "the manual page does not mention $option"
done
grep -q "raziriz-posters $version" "$work/man.txt" || fail "the manual page does not carry version $version"

# --- The desktop entry, its icon and the AppStream metadata.
if [ "$window" = ON ]; then
  desktop=$prefix/share/applications/$id.desktop
  desktop-file-validate "$desktop" >"$work/desktop.log" 2>&1 || { cat "$work/desktop.log" >&2; fail "desktop-file-validate rejects $id.desktop"; }
  key() { sed -n "s/^$1=//p" "$desktop"; }
  [ "$(key Name)" = "Raziriz影视无水印海报" ] || fail "desktop entry Name is \"$(key Name)\""
  [ "$(key Icon)" = "$id" ] || fail "desktop entry Icon is \"$(key Icon)\", not the application id"
  [ -x "$prefix/bin/$(key Exec)" ] || fail "desktop entry Exec \"$(key Exec)\" is not an installed program"
  [ "$(key Terminal)" = false ] || fail "desktop entry Terminal is \"$(key Terminal)\""
  [ "$(key Categories)" = "Graphics;Network;Qt;" ] || fail "desktop entry Categories is \"$(key Categories)\""
  [ -n "$(key 'Comment')" ] && [ -n "$(key 'Comment\[en\]')" ] || fail "desktop entry lacks a Comment or its English translation"

  # Each PNG is a square of its folder's size (width and height from the IHDR chunk).
  for size in "${sizes[@]}"; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
    [ -f "$png" ] || continue
    read -r -a b < <(od -An -tu1 -j16 -N8 "$png")
    width=$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))
    height=$(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))
    [ "$width" = "$size" ] && [ "$height" = "$size" ] || fail "the ${size}px icon is ${width}x${height}"
  done

  metainfo=$prefix/share/metainfo/$id.metainfo.xml
  appstreamcli validate --no-net --pedantic "$metainfo" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log" >&2; fail "appstreamcli rejects $id.metainfo.xml"; }
  grep -q "<id>$id</id>" "$metainfo" || fail "the metadata's id is not $id"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metadata does not launch $id.desktop"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "the metadata has no release $version"
fi

# --- The Debian package: the same files under /usr, and dependencies computed
# from the programs' shared libraries.
if ! cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack could not build the package"
else
  deb=$work/package/raziriz-posters_${version}_$(dpkg --print-architecture).deb
  if [ ! -f "$deb" ]; then
    fail "no $(basename "$deb") among: $(ls "$work/package")"
  else
    [ "$(dpkg-deb -f "$deb" Package)" = raziriz-posters ] || fail "package name is \"$(dpkg-deb -f "$deb" Package)\""
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is \"$(dpkg-deb -f "$deb" Version)\""

    dpkg-deb -c "$deb" | awk '$6 !~ /\/$/ { print $6 }' | sed 's|^\./usr/||' | sort >"$work/packaged"
    diff -u "$work/expected" "$work/packaged" || fail "the package's files differ from the expected list (- expected, + packaged)"
    dpkg-deb -x "$deb" "$work/unpacked"
    while read -r file; do
      case $file in bin/*) continue ;; esac  # the package's programs are stripped
      cmp -s "$prefix/$file" "$work/unpacked/usr/$file" || fail "the package's $file differs from the installed one"
    done <"$work/expected"

    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    # Package names only, every alternative of every entry.
    names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/[[:space:]]//g' | grep -v '^$')
    required=(libc6 libstdc++6 libcurl4 libpcre2-8-0)
    [ "$window" = ON ] && required+=(libqt6core6 libqt6gui6 libqt6widgets6 libjpeg62-turbo libpng16-16 libwebp7)
    for package in "${required[@]}"; do
      # Debian renamed some libraries with a t64 suffix for 64-bit time.
      grep -Eq "^${package//+/\\+}(t64)?\$" <<<"$names" || fail "Depends lacks $package"
    done
    ! grep -Eq '^lib(asan|ubsan|tsan|gtest|gmock|benchmark)' <<<"$names" || fail "Depends names a test or sanitizer library"
  fi
fi

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "installation and package checked"

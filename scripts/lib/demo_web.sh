# The demo's stand-in web: the test fixtures' sample pages under each site's
# own host name and path, the maker's feed and counter, and a poster for every
# picture address the pages name, drawn with ImageMagick.
#
# Source this file, then: demo_make_web DIR   (made once; kept while its
# sources are unchanged, since drawing the posters takes a few seconds). The
# command line that reads the saved pages is build/cli/raziriz-posters-cli, or
# DEMO_CLI when set.

# site page folder and file under WEB, and the fixture it serves
demo_pages=(
  "v.qq.com/index.html qq/index.html"
  "www.youku.com/index.html youku/index.html"
  "www.iqiyi.com/index.html iqiyi/index.html"
  "www.mgtv.com/index.html mgtv/index.html"
  "www.le.com/index.html letv/index.html"
  "tv.sohu.com/movie/index.html sohu/movie.html"
  "tv.sohu.com/drama/index.html sohu/drama.html"
  "tv.sohu.com/comic/index.html sohu/comic.html"
  "www.pptv.com/index.html pptv/index.html"
  "www.360kan.com/dianying/index.html 360/dianying.html"
  "www.360kan.com/dongman/index.html 360/dongman.html"
  "v.2345.com/index.html 2345/index.html"
)

# demo_poster FILE INDEX TITLE: a poster whose format and size follow INDEX,
# whatever the file's name says (the window tells the real format).
demo_poster() {
  local file=$1 index=$2 title=$3
  local formats=(jpg png webp jpg png)
  local sizes=(1920x1080 1280x720 1080x1440 800x450 1600x900)
  local colours=("#8e2de2-#4a00e0" "#f12711-#f5af19" "#11998e-#38ef7d" "#c31432-#240b36" "#0f2027-#2c5364")
  local format=${formats[index % 5]} size=${sizes[index % 5]} height
  height=${size#*x}
  mkdir -p "$(dirname "$file")"
  convert -size "$size" "gradient:${colours[index % 5]}" \
    -font "$(fc-match 'WenQuanYi Micro Hei' -f '%{file}')" -fill white -gravity center \
    -pointsize $((height / 9)) -annotate +0-$((height / 14)) "$title" \
    -pointsize $((height / 26)) -annotate +0+$((height / 7)) "$size · ${format^^} · 演示海报" \
    -depth 8 -quality 88 "$format:$file"
}

demo_make_web() {
  local web=$1 repo cli stamp_now fixture target site rows index line address title path
  repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  cli=${DEMO_CLI:-$repo/build/cli/raziriz-posters-cli}
  stamp_now=$(cat "$repo/scripts/lib/demo_web.sh" "$repo"/tests/fixtures/*/*.html "$repo/tests/fixtures/home_feed.html" | md5sum)
  if [ -f "$web/.stamp" ] && [ "$(cat "$web/.stamp")" = "$stamp_now" ]; then return 0; fi
  echo "Making the demo's stand-in web in $web ..."
  rm -rf "$web"
  mkdir -p "$web"
  for line in "${demo_pages[@]}"; do
    target=${line% *}
    fixture=${line#* }
    mkdir -p "$web/$(dirname "$target")"
    cp "$repo/tests/fixtures/$fixture" "$web/$target"
  done
  mkdir -p "$web/www.zorvi.example" "$web/counter.example.net"
  sed -e 's|{UPDATE}|https://www.zorvi.example/download|' -e 's|{VERSION}|1.0|' \
    "$repo/tests/fixtures/home_feed.html" >"$web/www.zorvi.example/haibao"
  printf '%s' '<html><body><a title="昨日访问：128&#10;今日访问：36&#10;累计访问：45678&#10;点击申请计数器">计数器</a></body></html>' \
    >"$web/counter.example.net/counts8790.html"
  printf '%s\n' '<html><head><meta charset="utf-8"></head><body><p>演示下载页</p></body></html>' \
    >"$web/www.zorvi.example/download"

  # Every picture address of every site's rows, read from the saved pages by
  # the command line itself, and the feed's posters.
  rows=$(mktemp)
  for site in qq youku iqiyi mgtv letv sohu pptv 360 2345; do
    local pages=()
    for line in "${demo_pages[@]}"; do
      case ${line#* } in "$site"/*) pages+=(--page "$web/${line% *}") ;; esac
    done
    "$cli" "$site" "${pages[@]}" >>"$rows" 2>/dev/null || true
  done
  "$cli" home --page "$web/www.zorvi.example/haibao" >>"$rows" 2>/dev/null || true
  index=0
  # Fields split by hand: read would merge the tabs around an empty field.
  while IFS= read -r line; do
    address=${line##*$'\t'}
    title=${line%$'\t'*}
    title=${title##*$'\t'}
    case $address in http://* | https://*) path=${address#*://} ;; //*) path=${address#//} ;; *) continue ;; esac
    path=${path%%\?*}
    [ -f "$web/$path" ] || demo_poster "$web/$path" "$index" "${title:-海报}"
    index=$((index + 1))
  done <"$rows"
  rm -f "$rows"
  echo "$stamp_now" >"$web/.stamp"
}

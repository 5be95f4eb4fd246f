# A local stand-in for the sites' web, served by nginx on loopback: every page
# lives under WEB/<host>/<path>, plain HTTP on one port and HTTPS (the tests'
# self-signed certificate) on another. Requests reach it through the programs'
# --connect-to, so the sites keep their own host names and no root is needed.
#
# Source this file, then:
#   standin_start WEB STATE   start nginx for WEB, state (pid, logs) in STATE
#                             (WEB's parent folders must let others pass: nginx's
#                             workers drop to an unprivileged user under root);
#                             sets STANDIN_HTTP_PORT, STANDIN_HTTPS_PORT and
#                             STANDIN_CONNECT_TO (an array of --connect-to pairs)
#   standin_stop STATE        stop it again (safe to call twice)
# POST answers like GET, since the feed and the counter are fetched with POST.
# Every answer sets a cookie, HTML goes out gzipped (and so chunked) unless
# STANDIN_GZIP=off, and any path under /moved/ redirects to the same path
# without it.

standin_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

standin_start() {
  local web state repo nginx
  web=$(cd "$1" && pwd)
  mkdir -p "$2"
  state=$(cd "$2" && pwd)
  repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  nginx=$(bash "$repo/scripts/local_nginx.sh")
  STANDIN_HTTP_PORT=$(standin_free_port)
  STANDIN_HTTPS_PORT=$(standin_free_port)
  mkdir -p "$state/tmp"
  # nginx's workers drop to an unprivileged user when started as root.
  chmod 755 "$state" "$state/tmp"
  chmod -R a+rX "$web"
  cat >"$state/nginx.conf" <<CONF
daemon on;
pid $state/nginx.pid;
error_log $state/error.log;
worker_processes 1;
events { worker_connections 256; }
http {
  access_log $state/access.log;
  client_body_temp_path $state/tmp;
  proxy_temp_path $state/tmp;
  fastcgi_temp_path $state/tmp;
  uwsgi_temp_path $state/tmp;
  scgi_temp_path $state/tmp;
  sendfile on;
  tcp_nodelay on;
  types {
    text/html html htm;
    image/jpeg jpg jpeg;
    image/png png;
    image/webp webp;
    image/gif gif;
  }
  default_type text/html;
  gzip ${STANDIN_GZIP:-on};
  gzip_types text/html;
  gzip_min_length 256;
  server {
    listen 127.0.0.1:$STANDIN_HTTP_PORT;
    listen 127.0.0.1:$STANDIN_HTTPS_PORT ssl;
    ssl_certificate $repo/tests/support/test_cert.pem;
    ssl_certificate_key $repo/tests/support/test_key.pem;
    root $web/\$host;
    index index.html;
    error_page 405 =200 \$uri;
    add_header Set-Cookie "standin=1; Path=/";
    absolute_redirect off;  # a relative Location keeps the --connect-to route
    location /moved/ { rewrite ^/moved/(.*)\$ /\$1 redirect; }
  }
}
CONF
  "$nginx" -c "$state/nginx.conf" -p "$state" 2>"$state/start.log" || {
    cat "$state/start.log" >&2
    return 1
  }
  STANDIN_CONNECT_TO=(
    --connect-to ":80:127.0.0.1:$STANDIN_HTTP_PORT"
    --connect-to ":443:127.0.0.1:$STANDIN_HTTPS_PORT"
  )
}

standin_stop() {
  local pid
  [ -f "$1/nginx.pid" ] || return 0
  pid=$(cat "$1/nginx.pid")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  rm -f "$1/nginx.pid"
}

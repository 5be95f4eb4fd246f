# Starts a benchmark program's loopback server for a whole-process timing and
# stops it again. Source this file, then:
#   bench_server_start WORK PROGRAM serve FILE   runs PROGRAM's server in the
#       background, waits until it has written FILE (its addresses or routes),
#       and makes the script's exit stop it and remove the folder WORK.
bench_server_pid=""
bench_server_work=""

bench_server_cleanup() {
  if [ -n "$bench_server_pid" ]; then
    kill "$bench_server_pid" 2>/dev/null || true
    wait "$bench_server_pid" 2>/dev/null || true
  fi
  [ -n "$bench_server_work" ] && rm -rf "$bench_server_work"
}

bench_server_start() {
  local file=${*: -1}
  bench_server_work=$1
  shift
  trap bench_server_cleanup EXIT
  "$@" &
  bench_server_pid=$!
  while [ ! -e "$file" ]; do sleep 0.05; done
}

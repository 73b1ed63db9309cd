#!/usr/bin/env bash
# Starts or stops the throwaway PostgreSQL 15 cluster of the test run.
#   pgcluster.sh start STATEFILE [DIR]  initdb + pg_ctl start in a fresh temporary directory,
#                                       or in DIR, kept between runs (benchmark databases)
#   pgcluster.sh stop STATEFILE         pg_ctl stop and remove the directory (DIR is kept)
# The state file holds shell assignments (PGHOST, PGPORT, PGUSER, PGDATA) for the tests.
# PostgreSQL refuses to run as root: under root the cluster runs as the "postgres" user.
set -euo pipefail
cmd=${1:?start or stop}
state=${2:?state file}
keep=${3:-}
bin=/usr/lib/postgresql/15/bin

as_owner() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case "$cmd" in
start)
  if [ -f "$state" ]; then
    # A cluster left by an interrupted run: stop it first.
    "$0" stop "$state" || true
  fi
  [ -x "$bin/initdb" ] || { echo "PostgreSQL 15 is not installed ($bin/initdb)" >&2; exit 1; }
  if [ -n "$keep" ]; then
    mkdir -p "$keep"
    dir=$(cd "$keep" && pwd)
  else
    dir=$(mktemp -d /tmp/tavolin-pg.XXXXXX)
  fi
  chmod 755 "$dir"
  if [ "$(id -u)" = 0 ]; then chown postgres: "$dir"; fi
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
  if [ ! -f "$dir/data/PG_VERSION" ]; then
    rm -rf "$dir/data"
    as_owner "$bin/initdb" -D "$dir/data" -U tavolin -A trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
      || { cat "$dir/initdb.log" >&2; exit 1; }
  fi
  # A kept cluster gets a free port of this run: the last setting of a key wins.
  cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$dir'
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 200
CONF
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null \
    || { cat "$dir/server.log" >&2; exit 1; }
  mkdir -p "$(dirname "$state")"
  printf 'PGHOST=%s\nPGPORT=%s\nPGUSER=tavolin\nPGDATA=%s\nPGDIR=%s\nPGKEEP=%s\n' "$dir" "$port" "$dir/data" "$dir" "${keep:+1}" >"$state"
  echo "PostgreSQL test cluster on $dir port $port"
  ;;
stop)
  [ -f "$state" ] || exit 0
  dir=$(sed -n 's/^PGDIR=//p' "$state")
  kept=$(sed -n 's/^PGKEEP=//p' "$state")
  if [ -n "$dir" ] && [ -d "$dir/data" ]; then
    if [ -n "$kept" ]; then
      as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    else
      as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
      rm -rf "$dir"
    fi
  fi
  rm -f "$state"
  ;;
*) echo "usage: $0 start|stop STATEFILE" >&2; exit 2 ;;
esac

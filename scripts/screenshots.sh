#!/usr/bin/env bash
# Remakes the pictures in docs/images/: a throwaway program directory with the demo database,
# the program under Xvfb, one picture of the screen per window (packaging/shotdriver.cpp), and
# the main window once more at 200 % scaling.
#   scripts/screenshots.sh     (after a build; bash scripts/tavolin.sh build installs and builds)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
out=docs/images

cmake --build "$build" --target tavolin-admin tavolin-shotdriver >/dev/null
tmp=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# The demo program directory: log in at start, e-mail on, logs beside it.
home=$tmp/home
mkdir -p "$home/log"
printf '[DataBase]\nLogin=YES\n\n[Directory]\nLog=log\n\n[Defaults]\nCompanyName=Kuntosali Esimerkki Oy\n\n[Internet]\neMailSend=YES\nSMTP-Server=localhost\nReply=info@example.invalid\n' >"$home/Rimelko.ini"
user=paakayttaja password=Esittely1 template="Kevään tiedote"
printf '%s\nPääkäyttäjä\n%s\n' "$user" "$password" | "$build/bin/tavolin-admin" init --home "$home" >/dev/null
"$build/bin/tavolin-admin" demo --customers 300 --visits 30000 --home "$home" >/dev/null

# Starts Xvfb on a free display with the given screen size.
start_xvfb() {
  local n=90
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 "$1" -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    sleep 0.1
  done
  export DISPLAY=":$n"
}
stop_xvfb() {
  kill "$xvfb_pid"
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
}

mkdir -p "$out"
# A runtime directory of its own: no login record left by another program logs in silently, so
# the login dialog is photographed every time.
mkdir -m 0700 "$tmp/runtime"
export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 XDG_RUNTIME_DIR=$tmp/runtime
start_xvfb 1280x800x24
"$build/packaging/tavolin-shotdriver" "$home" "$out" "$user" "$password" "$template"
stop_xvfb

start_xvfb 2560x1600x24
QT_SCALE_FACTOR=2 "$build/packaging/tavolin-shotdriver" "$home" "$out" "$user" "$password" \
  "$template" --scaled sahkoposti-200
stop_xvfb
echo "screenshots: $(ls "$out"/*.png | wc -l) pictures in $out"

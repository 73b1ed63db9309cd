#!/usr/bin/env bash
# Set-up on Debian 12: install what the project needs, build, then run the program or the tests.
#   scripts/tavolin.sh run    build, prepare the embedded database when it is missing, start tavolin
#   scripts/tavolin.sh test   build and run every test through CTest
#   scripts/tavolin.sh test-asan   the same under AddressSanitizer and UndefinedBehaviorSanitizer
#   scripts/tavolin.sh build  install and build only
#   scripts/tavolin.sh lint   clang-tidy over the build's compile commands; any finding fails
#   scripts/tavolin.sh format-check   fails when a source differs from clang-format's layout
#   scripts/tavolin.sh package   build the Debian package build/tavolin_<version>_amd64.deb
#   scripts/tavolin.sh screenshots   remake the pictures of docs/images under Xvfb
#   scripts/tavolin.sh fuzz [SECONDS] [TARGET...]   run the fuzz targets (scripts/fuzz.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(cmake ninja-build g++ pkg-config ccache python3
          qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libgl-dev
          libbotan-2-dev libpq-dev libsqlite3-dev postgresql-15 python3-aiosmtpd openssl libssl-dev clang-tidy clang-format
          # the icon, the package and the checks of the install tree and the package
          qt6-svg-dev dpkg-dev file desktop-file-utils appstream man-db lintian
          # scripts/screenshots.sh
          xvfb imagemagick fonts-dejavu-core
          # bench/startup: the main window seen mapped from outside
          xdotool
          # scripts/fuzz.sh: clang with libFuzzer and the sanitizer runtimes (only recommended
          # by clang, so named here)
          clang libclang-rt-14-dev)

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

deps() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

build() {
  cmake --preset default
  cmake --build --preset default
}

case "${1:-}" in
run)
  deps
  build
  if [ ! -f build/bin/Rimelko.ini ]; then
    # A starter configuration: log in at start, e-mail on, send logs beside the program.
    mkdir -p build/bin/log
    printf '[DataBase]\nLogin=YES\n\n[Directory]\nLog=log\n\n[Internet]\neMailSend=YES\n' >build/bin/Rimelko.ini
  fi
  if [ ! -f build/bin/data/RIMELKO.sqlite ]; then
    echo "Preparing the embedded database (build/bin/data/RIMELKO.sqlite)."
    build/bin/tavolin-admin init
    build/bin/tavolin-admin demo --customers 300
  fi
  exec build/bin/tavolin
  ;;
test)
  deps
  build
  ctest --preset default -j2
  ;;
build)
  deps
  build
  ;;
test-asan)
  deps
  cmake --preset asan
  cmake --build --preset asan
  ctest --preset asan -j2
  ;;
lint)
  deps
  build
  python3 scripts/lint.py build 2
  ;;
format-check)
  deps
  git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
  echo "format-check: every source is formatted"
  ;;
package)
  deps
  build
  cmake --build --preset default --target package
  ;;
screenshots)
  deps
  build
  bash scripts/screenshots.sh
  ;;
fuzz)
  deps
  shift
  bash scripts/fuzz.sh "$@"
  ;;
*)
  echo "usage: $0 run|test|test-asan|build|lint|format-check|package|screenshots|fuzz [SECONDS] [TARGET...]" >&2
  exit 2
  ;;
esac

#!/usr/bin/env bash
# Builds the programs and the tests for 64-bit Windows with mingw-w64 and
# runs the tests under wine:
#
#   ./run-windows-tests.sh [BUILD-DIR [LINUX-BUILD-DIR]]   (default: build-win)
#
# With a Linux build beside it, bases written by each build are then read
# by the other (tests/cross_build_bases.sh).
#
# news.exe and news-area.exe land in BUILD-DIR/app; each runs alone on a
# Windows machine (the compiler's runtime is linked in). Installs what it
# needs when it is missing (as root, with apt-get): the cross compiler, wine
# and the GoogleTest sources, which are built with the tests.
set -euo pipefail
cd "$(dirname "$0")"
. .ci/install-packages.sh

# wine: the commands (wine64, wineserver) on the PATH; wine64 alone keeps
# them in /usr/lib/wine.
install_missing cmake make mingw-w64 g++-mingw-w64-x86-64-posix wine wine64 googletest \
  nlohmann-json3-dev

build=${1:-build-win}
linux_build=${2:-}
jobs=${NEWS_JOBS:-$(nproc 2>/dev/null || echo 2)}

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DNEWS_BUILD_TESTS=ON
cmake --build "$build" -j"$jobs"

# A wine prefix of the build's own, made once before the tests (test
# binaries started side by side would each begin to set it up), and one
# wine server kept alive for the whole run: each test binary starts wine,
# and a server that stopped after every one would have to come up again.
export WINEPREFIX
WINEPREFIX="$(cd "$build" && pwd)/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no .NET or browser engine to offer
mkdir -p "$WINEPREFIX"
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
"$wineserver" -p || true  # one may be running for this prefix already
trap '"$wineserver" -k || true' EXIT
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
"$wine" wineboot --init
# The robot's end-to-end tests take the longest (minutes under wine) and
# run beside the others.
(cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 900)
if [ -n "$linux_build" ]; then
  sh tests/cross_build_bases.sh "$linux_build/app/news-area" "$build/app/news-area.exe"
fi

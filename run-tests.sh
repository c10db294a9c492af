#!/usr/bin/env bash
# Builds everything and runs every test:
#
#   ./run-tests.sh [BUILD-DIR]        (default: build)
#
# Installs what the build and the tests need when it is missing (as root,
# with apt-get). The benchmarks are compiled too when Google Benchmark is
# there, so that they keep building; they are run by hand (see README.md).
set -euo pipefail
cd "$(dirname "$0")"
. .ci/install-packages.sh

# lintian checks the Debian package the tests build (about 15 MiB of perl
# modules on a fresh machine).
install_missing cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
  crashmail binkd clang libclang-rt-14-dev strace dpkg-dev lintian nlohmann-json3-dev

build=${1:-build}
jobs=$(nproc 2>/dev/null || echo 2)
bench=OFF
is_installed libbenchmark-dev && bench=ON

cmake -S . -B "$build" -DNEWS_BUILD_TESTS=ON -DNEWS_BUILD_BENCH="$bench"
cmake --build "$build" -j"$jobs"
cd "$build"
ctest --output-on-failure -j"$jobs"

#!/bin/sh
# Bases written by the Windows build are read alike by the Linux build, and
# the reverse, in every format: each build posts a message, then both list,
# show and check the base, and what they print must be the same bytes.
#
#   tests/cross_build_bases.sh LINUX-NEWS-AREA WINDOWS-NEWS-AREA.EXE
#
# The Windows program runs under wine64 (WINEDEBUG and WINEPREFIX as set).
set -eu
linux=$1
windows=$2
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
passed=0

run() {  # run linux|windows ARGS...
  side=$1
  shift
  if [ "$side" = linux ]; then "$linux" "$@"; else "$wine" "$windows" "$@"; fi
}

for writer in linux windows; do
  for format in F J S H E; do
    dir="$scratch/$writer-$format"
    mkdir -p "$dir"
    case $format in
      F) area="F$dir" ;;
      J) area="J$dir/base" ;;
      S) area="S$dir/base" ;;
      H) area="H012$dir" ;;
      E) area="E0005$dir" ;;
    esac
    printf 'Written by the %s build.\nВторая строка.\n' "$writer" |
      run "$writer" post "$area" --from "Sysop" --to "News Robot" --subject "HELP" \
        --orig 2:5020/1 --dest 2:5020/9999 >/dev/null
    number=$(run linux list "$area" | awk 'NR == 1 { print $1 }')
    ok=yes
    for cmd in list show check; do
      extra=""
      [ "$cmd" = show ] && extra=$number
      # shellcheck disable=SC2086
      run linux "$cmd" "$area" $extra >"$dir/linux.out" 2>&1 || echo "exit $?" >>"$dir/linux.out"
      # shellcheck disable=SC2086
      run windows "$cmd" "$area" $extra >"$dir/windows.out" 2>&1 ||
        echo "exit $?" >>"$dir/windows.out"
      [ "$cmd" = show ] && ! grep -q "Written by the $writer build" "$dir/linux.out" && ok=no
      if ! cmp -s "$dir/linux.out" "$dir/windows.out"; then
        echo "FAIL: $writer wrote $format, '$cmd' differs:"
        diff "$dir/linux.out" "$dir/windows.out" || true
        ok=no
      fi
    done
    if [ "$ok" = yes ] && grep -q "no problems found" "$dir/linux.out"; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
    fi
  done
done
echo "cross-build bases: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

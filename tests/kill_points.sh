#!/usr/bin/env bash
# Kill points of news-area's writes, counted from the outside: for every
# format and every write (post, delete, mark, copy), a base of four
# messages; the write is killed by strace (SIGKILL) before each of its
# file-changing system calls in turn, one call at a time; then the base is
# listed, posted to and checked. Prints, per format and write, how many
# kill points left a sound base by themselves, how many after
# `news-area repair`, and how many not even then.
#
#   tests/kill_points.sh [BUILD_DIR]      (default: build)
#
# Needs strace. Not a test of the suite (the suite stops before every step
# through its fault-injecting environment); a measurement to compare with
# what an outside attack sees.
set -uo pipefail
build=${1:-build}
tool=$(cd "$build/app" && pwd)/news-area
command -v strace >/dev/null || { echo "strace is not installed" >&2; exit 2; }
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 2; }

calls="pwrite64,write,ftruncate,rename,renameat,renameat2,linkat,fsync,fdatasync,unlink,unlinkat"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'text of M5\n' >"$work/text"

areaId() {  # format letter, directory
  case $1 in
    F) echo "F$2/netmail" ;;
    J) echo "J$2/base" ;;
    S) echo "S$2/base" ;;
    H) echo "H007$2/hudson" ;;
    E) echo "E0005$2/ezycom" ;;
  esac
}

post() { printf 'text of %s\n' "$2" | "$tool" post "$1" --from a --to "$2" --subject "$2" >/dev/null 2>&1; }

# The arguments of the write under test on the area $1 (copy: from $3).
args() {
  case $2 in
    post) echo post "$1" --from a --to M5 --subject M5 ;;
    delete) echo delete "$1" 3 ;;
    mark) echo mark "$1" 2 --received ;;
    copy) echo copy "$3" "$1" ;;
  esac
}

# sound: 0 listed, posted to and checked clean; 1 clean after repair; 2 not.
verdict() {
  local id=$1 least=$2
  local listed
  listed=$("$tool" list "$id" 2>/dev/null | wc -l) || return 2
  [ "$listed" -ge "$least" ] || return 2
  post "$id" Next || return 2
  "$tool" list "$id" 2>/dev/null | grep -q Next || return 2
  "$tool" check "$id" >/dev/null 2>&1 && return 0
  "$tool" repair "$id" >/dev/null 2>&1 && "$tool" check "$id" >/dev/null 2>&1 && return 1
  return 2
}

printf '%-7s %-7s %6s %6s %8s %6s\n' format write points sound repair broken
for f in F J H E S; do
  seed=$work/seed-$f
  mkdir -p "$seed"
  for m in M1 M2 M3 M4; do post "$(areaId $f "$seed")" "$m"; done
  mkdir -p "$work/src-$f"
  for m in C1 C2 C3; do post "$(areaId $f "$work/src-$f")" "$m"; done
  for op in post delete mark copy; do
    least=4
    [ $op = delete ] && least=3
    trial=$work/count
    rm -rf "$trial" && cp -a "$seed" "$trial"
    strace -f -qq -o "$work/trace" -e trace=$calls \
      "$tool" $(args "$(areaId $f "$trial")" $op "$(areaId $f "$work/src-$f")") \
      <"$work/text" >/dev/null 2>&1
    points=0 sound=0 mended=0 broken=0
    for call in ${calls//,/ }; do
      n=$(grep -cE "^[0-9]+ +$call\(" "$work/trace")
      for ((k = 1; k <= n; k++)); do
        trial=$work/t
        rm -rf "$trial" && cp -a "$seed" "$trial"
        id=$(areaId $f "$trial")
        # In a subshell that outlives strace, so that no shell says "Killed".
        (strace -f -qq -o /dev/null -e trace=$call -e inject=$call:signal=SIGKILL:when=$k \
          "$tool" $(args "$id" $op "$(areaId $f "$work/src-$f")") <"$work/text" >/dev/null 2>&1; true) 2>/dev/null
        verdict "$id" $least
        case $? in 0) ((sound++)) ;; 1) ((mended++)) ;; *) ((broken++)) ;; esac
        ((points++))
      done
    done
    printf '%-7s %-7s %6d %6d %8d %6d\n' $f $op $points $sound $mended $broken
  done
done

#!/bin/sh
# System calls per message of Benchmarks A and B, counted with strace -c -f.
# Each figure is (calls of a run over N messages - calls of the same run
# over none) / N, so the program's start is not charged to the messages (a
# write run's one directory read is, spread over its 1,000 messages).
# Then the robot itself (C, D): `news /NEWS` with 1,000 postings (5 news
# files to 200 subscribers) less the same run with no subscriber, per
# posting, and `news /TRACK` over 10,000 netmails less over none, per
# netmail; the stations are robot_bench's.
#   bench/count_syscalls.sh BUILD_DIR [NEWS_PROGRAM]
# NEWS_PROGRAM (default BUILD_DIR/app/news) lets another build's robot run
# in this build's stations, for a before and after.
set -eu
build=${1:?usage: count_syscalls.sh BUILD_DIR [NEWS_PROGRAM]}
news=$(cd "$(dirname "${2:-$build/app/news}")" && pwd)/$(basename "${2:-$build/app/news}")
bench="$build/bench/msg_bench"
robot="$build/bench/robot_bench"
work=$(mktemp -d "${TMPDIR:-/tmp}/news-syscalls-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The calls column of strace's total line (% time, seconds, usecs/call, calls).
total() { awk '$NF == "total" { print $4 }' "$1"; }

per() {  # per LABEL N FULLRUN EMPTYRUN
  a=$(total "$3"); b=$(total "$4")
  awk -v l="$1" -v a="$a" -v b="$b" -v n="$2" 'BEGIN { printf "%-44s %6.2f per message (%d - %d calls, %d messages)\n", l, (a - b) / n, a, b, n }'
}

# A: the walk over 10,000 messages against the walk over an empty directory.
"$bench" --fixture "$work/walk" 10000
mkdir -p "$work/empty"
strace -c -f -o "$work/a.full" "$bench" --walk "$work/walk" > /dev/null
strace -c -f -o "$work/a.none" "$bench" --walk "$work/empty" > /dev/null
per "A: walk of 10,000 (headers and lines)" 10000 "$work/a.full" "$work/a.none"

# B: 1,000 messages into directories of 1,000, 5,000 and 20,000.
for n in 1000 5000 20000; do
  "$bench" --fixture "$work/b$n" "$n"
  strace -c -f -o "$work/b.full" "$bench" --write "$work/b$n" 1000 > /dev/null
  strace -c -f -o "$work/b.none" "$bench" --write "$work/b$n" 0 > /dev/null
  per "B: 1,000 written into $n" 1000 "$work/b.full" "$work/b.none"
done

echo
echo "A, by call (10,000 messages):"
sed -n '3,8p' "$work/a.full"

# C and D: the robot in its stations, run from the station directory.
robotRun() {  # robotRun OUT STATION MODE
  (cd "$2" && strace -c -f -o "$1" "$news" "$3" > /dev/null) || true
}
"$robot" --news-station "$work/news" 0
"$robot" --news-station "$work/news-none" 0 0
robotRun "$work/c.full" "$work/news" /NEWS
robotRun "$work/c.none" "$work/news-none" /NEWS
echo
per "C: /NEWS, 1,000 postings" 1000 "$work/c.full" "$work/c.none"
"$robot" --track-station "$work/track" 10000
"$robot" --track-station "$work/track-none" 0
robotRun "$work/d.full" "$work/track" /TRACK
robotRun "$work/d.none" "$work/track-none" /TRACK
per "D: /TRACK over 10,000 netmails" 10000 "$work/d.full" "$work/d.none"
echo
echo "C, by call (1,000 postings):"
sed -n '3,12p' "$work/c.full"

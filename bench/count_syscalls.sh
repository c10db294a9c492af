#!/bin/sh
# System calls per message of Benchmarks A and B, counted with strace -c -f.
# Each figure is (calls of a run over N messages - calls of the same run
# over none) / N, so the program's start is not charged to the messages (a
# write run's one directory read is, spread over its 1,000 messages).
#   bench/count_syscalls.sh BUILD_DIR
set -eu
build=${1:?usage: count_syscalls.sh BUILD_DIR}
bench="$build/bench/msg_bench"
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

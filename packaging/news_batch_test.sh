#!/bin/sh
# news-batch with stand-ins for the tosser and the robot that note each
# step in a file: which steps run in which order, the exit status, and that
# nothing runs while another job holds the node's lock.
#
#   news_batch_test.sh NEWS-BATCH
set -u
batch=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/news-batch-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failed=0

mkdir "$work/station"
cat >"$work/news" <<'STANDIN'
#!/bin/sh
echo "news $1 in $(basename "$PWD")" >>"$STEPS"
exit "${NEWS_FAILS:-0}"
STANDIN
chmod +x "$work/news"
cat >"$work/defaults" <<DEFAULTS
NEWS_STATION=$work/station
NEWS_LOCK=$work/mail.lock
NEWS_LOCK_WAIT=0
NEWS_TOSS='echo toss >>"\$STEPS"; exit \${TOSS_FAILS:-0}'
NEWS_SCAN='echo scan >>"\$STEPS"; exit \${SCAN_FAILS:-0}'
NEWS_PROGRAM=$work/news
DEFAULTS

# mode | environment | expected steps | expected exit status
while IFS='|' read -r mode env steps status; do
  rm -f "$work/steps"
  env STEPS="$work/steps" NEWS_DEFAULTS="$work/defaults" $env sh "$batch" $mode >"$work/out" 2>&1
  got=$?
  gotSteps=$(tr '\n' ',' 2>/dev/null <"$work/steps")
  if [ "$gotSteps" != "$steps" ] || [ "$got" != "$status" ]; then
    echo "FAIL: news-batch $mode with '$env': steps '$gotSteps' exit $got;" \
         "expected '$steps' exit $status"
    cat "$work/out"
    failed=1
  fi
done <<CASES
mail|X=0|toss,news /TRACK in station,scan,|0
news|X=0|news /NEWS in station,scan,|0
mail|TOSS_FAILS=3|toss,scan,|3
mail|NEWS_FAILS=1|toss,news /TRACK in station,scan,|1
news|SCAN_FAILS=2|news /NEWS in station,scan,|2
mail|NEWS_FAILS=1 SCAN_FAILS=2|toss,news /TRACK in station,scan,|1
post|X=0||2
CASES

# Another job holds the node's lock: nothing runs.
rm -f "$work/steps"
flock "$work/mail.lock" env STEPS="$work/steps" NEWS_DEFAULTS="$work/defaults" \
  sh "$batch" mail >"$work/out" 2>&1
got=$?
if [ "$got" -ne 1 ] || [ -e "$work/steps" ] || ! grep -q "lock" "$work/out"; then
  echo "FAIL: news-batch under a held lock: exit $got, steps '$(cat "$work/steps" 2>/dev/null)'"
  cat "$work/out"
  failed=1
fi
exit "$failed"

#!/usr/bin/env bash
# Builds `news` and runs it on the bundled example station, as a system
# operator would:
#
#   ./run-example.sh [BUILD-DIR]      (default: build)
#
# The station in examples/station is copied to BUILD-DIR/example/station
# first, so every run starts from the same files and the repository stays
# as it is. The robot and news-area write their texts in the locale's
# character set (UTF-8 or code page 866); the files stay code page 866.
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)
. .ci/install-packages.sh

# The two programs only: no test framework, no peer programs (news-area
# reads JSON lines with a header-only library).
install_missing cmake make g++ nlohmann-json3-dev

build=${1:-build}
case $build in /*) ;; *) build="$top/$build" ;; esac
jobs=$(nproc 2>/dev/null || echo 2)

echo "== Building"
cmake -S . -B "$build" -DNEWS_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target news news-area
news="$build/app/news"
news_area="$build/app/news-area"

station="$build/example/station"
rm -rf "$station"
mkdir -p "$(dirname "$station")"
cp -R examples/station "$station"
mkdir -p "$station/netmail" "$station/news" "$station/oldnews"

# The log is a code page 866 file; in a UTF-8 locale it is shown converted
# where iconv is at hand, as it is otherwise.
shown_log() {
  case "$(locale charmap 2>/dev/null)" in
    UTF-8|utf8) if command -v iconv >/dev/null; then iconv -f CP866 -t UTF-8; return; fi ;;
  esac
  cat
}

# Runs news in the station with the given arguments; its console text goes to
# the screen and to $out, its exit code to $rc. Standard output is a pipe
# here, so the robot writes plain lines and does not clear the screen.
out=""
rc=0
run_news() {
  echo
  echo "\$ news $*"
  set +e
  out=$(cd "$station" && "$news" "$@")
  rc=$?
  set -e
  printf '%s\n' "$out"
  echo "(exit code $rc)"
}

echo
echo "== The example station: $station"
ls -l "$station"

echo
echo "== The version, and the check of the control file NEWS.Ctl"
run_news /VERSION
# Every run starts with a banner of the program's title and version; the
# version line, shown only once the control file passed, ends with the same
# two, without the blank between them.
banner=$(printf '%s\n' "$out" | head -n 1)
shown=$(printf '%s\n' "$out" | grep -a ': ' | tail -n 1)
shown=${shown##*: }
if [ -z "$banner" ] || [ "${shown// /}" != "${banner// /}" ]; then
  echo "The control file did not pass its checks (see the message above)." >&2
  exit 1
fi
echo "NEWS.Ctl passed every check: the robot read it and showed its version."

echo
echo "== What a mistake in the control file looks like"
sed 's/^DeleteMsg No/DeleteMsg Ja/' "$station/NEWS.Ctl" >"$station/broken.ctl"
run_news /TRACK -Cbroken.ctl
rm -f "$station/broken.ctl"

# Requests as the robot's users would write them: netmail to the robot with
# a request word as the subject.
echo
echo "== Requests waiting in netmail/"
post() {  # from, origin address, subject
  printf 'Hello!\n' | "$news_area" post "F$station/netmail" \
    --from "$1" --orig "$2" --to "News Robot" --dest 2:5020/9999 --subject "$3" >/dev/null
}
post "Ivan Petrov" 2:5020/1042.7 SUBSCRIBE
post "John Smith" 1:234/56 SUBSCRIBE
post "Olga Sidorova" 2:5030/15 HELP
post "Ivan Petrov" 2:5020/1042.7 SUBSCRIBE
post "Petr Ivanov" 2:5020/77 UNSUBSCRIBE
"$news_area" list "F$station/netmail"

echo
echo "== The robot answers the requests and posts the news"
run_news /TRACK
run_news /NEWS

echo
echo "== What the robot wrote"
echo "-- netmail/:"
"$news_area" list "F$station/netmail"
numbers=$("$news_area" list "F$station/netmail" --cp866 | awk '$1 ~ /^[0-9]+$/ {print $1}')
for n in $(printf '%s\n' "$numbers" | tail -n 2); do
  echo
  echo "-- message $n:"
  "$news_area" show "F$station/netmail" "$n"
done
echo
echo "-- news/ and oldnews/ (posted news are moved with DeleteNews No):"
ls -l "$station/news" "$station/oldnews"
if [ -f "$station/users.lst" ]; then
  echo
  subscribers=$(tr -d '\r' <"$station/users.lst" | grep -c . || true)
  echo "-- users.lst: $subscribers subscriber(s), one scrambled line each (free rows are empty lines)"
fi
if [ -f "$station/news.log" ]; then
  echo
  echo "-- news.log:"
  shown_log <"$station/news.log" | tr -d '\r'
fi

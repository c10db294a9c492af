#!/bin/sh
# Builds the Debian package from a build tree and checks what it holds:
# its files, its control fields (version, dependencies, conffiles), the
# units it installs without enabling them, the version the programs show,
# and lintian's verdict where lintian is installed.
#
#   package_test.sh BUILD-DIR PACKAGE-VERSION      (exit 77: skipped)
set -u
build=$1
version=$2
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (Debian packages cmake, dpkg, dpkg-dev)"
    exit 77
  fi
done
work=$(mktemp -d "${TMPDIR:-/tmp}/news-package-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  fail "cpack"
  exit 1
fi
deb=$(ls "$work/out"/*.deb)
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "news_${version}_${arch}.deb" ] || fail "package file $(basename "$deb")"

# Every file (directories left out), with its mode.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $6 }' | sort -k2 >"$work/files"
cat >"$work/expected" <<LIST
-rwxr-xr-x ./usr/bin/news
-rwxr-xr-x ./usr/bin/news-area
-rw-r--r-- ./usr/share/man/man1/news.1.gz
-rw-r--r-- ./usr/share/man/man1/news-area.1.gz
-rw-r--r-- ./usr/share/doc/news/README.md
-rw-r--r-- ./usr/share/doc/news/changelog.gz
-rw-r--r-- ./usr/share/doc/news/copyright
-rw-r--r-- ./usr/share/doc/news/examples/station/NEWS.Ctl
-rw-r--r-- ./usr/share/doc/news/examples/station/help.txt
-rw-r--r-- ./usr/share/doc/news/examples/station/news.txt
-rw-r--r-- ./usr/share/doc/news/examples/station/news/week01.txt
-rw-r--r-- ./usr/share/doc/news/examples/station/remove.txt
-rwxr-xr-x ./usr/libexec/news/news-batch
-rw-r--r-- ./etc/default/news
-rw-r--r-- ./etc/logrotate.d/news
-rw-r--r-- ./usr/lib/systemd/system/news-mail.service
-rw-r--r-- ./usr/lib/systemd/system/news-mail.timer
-rw-r--r-- ./usr/lib/systemd/system/news-post.service
-rw-r--r-- ./usr/lib/systemd/system/news-post.timer
LIST
sort -k2 "$work/expected" -o "$work/expected"
diff -u "$work/expected" "$work/files" || fail "the package's files (- expected, + found)"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = news ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
# Nothing beyond the C and C++ runtime, as dpkg-shlibdeps found it.
depends=$(field Depends)
echo "$depends" | grep -q 'libstdc++6' || fail "Depends lacks libstdc++6: $depends"
echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -v -x -e libc6 -e 'libgcc-s1' -e 'libstdc++6' \
  && fail "Depends beyond the runtime: $depends"

dpkg-deb -e "$deb" "$work/control"
printf '/etc/default/news\n/etc/logrotate.d/news\n' | diff - "$work/control/conffiles" \
  || fail "conffiles"
# Installed, not enabled: no maintainer script could enable a unit.
for script in preinst postinst prerm postrm; do
  [ -e "$work/control/$script" ] && fail "maintainer script $script"
done

dpkg-deb -x "$deb" "$work/root"
units="$work/root/usr/lib/systemd/system"
grep -qx 'ExecStart=/usr/libexec/news/news-batch mail' "$units/news-mail.service" \
  || fail "news-mail.service: $(grep ExecStart "$units/news-mail.service")"
grep -qx 'ExecStart=/usr/libexec/news/news-batch news' "$units/news-post.service" \
  || fail "news-post.service: $(grep ExecStart "$units/news-post.service")"
grep -q '^Type=oneshot' "$units/news-mail.service" || fail "news-mail.service is not oneshot"
shown=$("$work/root/usr/bin/news-area" --version)
case $shown in
  "news-area $(echo "$version" | sed 's/~\(.\)/ \u\1/') "*) ;;
  *) fail "news-area --version: $shown (package $version)" ;;
esac
zcat "$work/root/usr/share/man/man1/news.1.gz" | head -n 1 | grep -q "\"news ${version%%~*}\"" \
  || fail "news.1: $(zcat "$work/root/usr/share/man/man1/news.1.gz" | head -n 1)"

if command -v lintian >/dev/null 2>&1; then
  # Errors and warnings fail; what lintian only notes is shown.
  lintian --fail-on error,warning --display-info "$deb" || fail "lintian"
else
  echo "note: lintian is not installed; the package was not checked by it"
fi
[ "$failed" -eq 0 ] && echo "package $(basename "$deb") checked"
exit "$failed"

#!/usr/bin/env bash
# The house style (.clang-format) on every C++ file of the repository, with
# the formatter of the Debian release the project builds on: another
# version of clang-format formats some constructs otherwise, and the check
# must give the same answer on every machine.
#
#   .ci/check-format.sh          report the files out of style, exit 1 if any
#
# To mend: clang-format-14 -i FILE..., or `git clang-format-14` on a change.
set -euo pipefail
cd "$(dirname "$0")/.."
. .ci/install-packages.sh
install_missing clang-format-14
formatter=clang-format-14
command -v "$formatter" >/dev/null || { echo "note: $formatter is not installed; style not checked" >&2; exit 0; }
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
said=$(mktemp)
trap 'rm -f "$said"' EXIT
if ! "$formatter" --dry-run --Werror "${sources[@]}" 2>"$said"; then
  grep -E '^[^ ]+:[0-9]+:[0-9]+: (error|warning):' "$said" | cut -d: -f1 | sort -u |
    sed 's/^/out of style: /' >&2
  exit 1
fi
echo "style: ${#sources[@]} files in the house style"

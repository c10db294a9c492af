# Sourced by run-example.sh and run-tests.sh: installs the Debian packages
# that are missing, when it may.
#
#   install_missing PACKAGE...
#
# Nothing is fetched when every package is there already, so a set-up
# machine does not touch the network. Root installs what is missing (one
# `apt-get update` first, since a fresh machine may have no package lists);
# anyone else is told what to install and the build goes on, so that it
# names what is really lacking. A package that this release of Debian does
# not offer is skipped with a note.

is_installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

install_missing() {
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "note: not a Debian system; make sure these are installed: $*" >&2
    return 0
  fi
  local missing=() p
  for p in "$@"; do
    is_installed "$p" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "note: missing packages: ${missing[*]}" >&2
    echo "      install them as root: apt-get install ${missing[*]}" >&2
    return 0
  fi
  export DEBIAN_FRONTEND=noninteractive
  echo "Installing missing packages: ${missing[*]}"
  apt-get update -qq || echo "note: apt-get update failed; trying the lists at hand" >&2
  local offered=()
  for p in "${missing[@]}"; do
    if apt-cache policy "$p" 2>/dev/null | grep -q 'Candidate: [^(]'; then
      offered+=("$p")
    else
      echo "note: package $p is not offered here; going on without it" >&2
    fi
  done
  [ ${#offered[@]} -eq 0 ] && return 0
  apt-get install -y -qq --no-install-recommends "${offered[@]}"
}

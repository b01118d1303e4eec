# Sourced by tools/setup.sh and tools/demo.sh: installs the Debian packages
# that are missing, and says plainly what went wrong when it cannot.
#
#   apt_install_missing WHO PACKAGE...
#
# WHO prefixes every message ("setup", "demo"). Returns 0 when every package
# is present afterwards; otherwise prints what failed and what to do, and
# returns 1. Writes to standard error only.

# How long apt-get waits for another process (an automatic update, say) to
# release apt's lock before giving up.
APT_LOCK_WAIT_S=${APT_LOCK_WAIT_S:-60}

apt_missing() {
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed"; then
      echo "$pkg"
    fi
  done
}

# Runs one apt-get command; on failure explains it from apt-get's own words.
_apt_run() {
  local who=$1; shift
  local log rc
  log=$(mktemp)
  "$@" </dev/null >&2 2>"$log"
  rc=$?
  cat "$log" >&2
  if [ "$rc" -ne 0 ]; then
    local lock
    lock=$(grep -Eo '/var/(lib|cache)/[^ ]*lock[^ .]*' "$log" | head -1)
    if grep -Eqi 'could not get lock|unable to acquire the dpkg frontend lock|unable to lock' "$log"; then
      echo "$who: apt's lock (${lock:-/var/lib/dpkg/lock-frontend}) is held by another process, such as an automatic update."
      echo "$who: wait until it has finished (or stop it), then run this command again."
    elif grep -Eqi 'permission denied|are you root' "$log"; then
      echo "$who: apt-get needs root: run this command as root or with sudo."
    else
      echo "$who: apt-get failed (exit $rc, its message is above): '$*'."
      echo "$who: mend what it names (or install the packages by hand), then run this command again."
    fi
  fi
  rm -f "$log"
  return "$rc"
}

apt_install_missing() {
  local who=$1; shift
  local missing
  mapfile -t missing < <(apt_missing "$@")
  ((${#missing[@]})) || return 0
  echo "$who: installing Debian packages with apt-get: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "$who: these Debian packages are missing and installing them needs root: ${missing[*]}"
      echo "$who: run as root: apt-get install ${missing[*]}; then run this command again."
      return 1
    fi
    sudo=(sudo)
  fi
  local opts=(-o "DPkg::Lock::Timeout=$APT_LOCK_WAIT_S")
  _apt_run "$who" "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${opts[@]}" update -q || return 1
  _apt_run "$who" "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${opts[@]}" install -y -q \
    --no-install-recommends "${missing[@]}" || return 1
}

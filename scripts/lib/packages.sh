# The Debian packages one of the project's scripts needs, installed when
# missing. Sourced by bash scripts, which first fill the associative array
# `needs`: each package by the file that shows it is present, or "dpkg" to
# ask dpkg instead (for a package whose files lie under a versioned path).
#
#   declare -A needs=([lighttpd]=/usr/sbin/lighttpd [libclang-rt-dev]=dpkg)
#   missing_packages           prints the missing ones, one a line
#   install_missing_packages   installs them with apt-get (through sudo
#                              when not root), saying so on standard error
#
# The web servers and daemons among them are installed with their services
# left stopped: for the install, /usr/sbin/policy-rc.d answers 101 unless
# the machine has one of its own, and it is taken away again however the
# install ends.

missing_packages() {
  local package
  for package in "${!needs[@]}"; do
    if [ "${needs[$package]}" = dpkg ]; then
      [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" = installed ] || echo "$package"
    else
      [ -e "${needs[$package]}" ] || echo "$package"
    fi
  done | sort
}

install_missing_packages() {
  local missing
  mapfile -t missing < <(missing_packages)
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "Installing: ${missing[*]}" >&2
  (
    sudo=
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    policy=/usr/sbin/policy-rc.d
    if [ ! -e "$policy" ]; then
      trap '$sudo rm -f "$policy"' EXIT
      printf '#!/bin/sh\nexit 101\n' | $sudo install -m 0755 /dev/stdin "$policy"
    fi
    $sudo apt-get update -qq >&2
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >&2
  )
}

#!/usr/bin/env bash
# The Windows programs are linked statically: each .exe imports no DLL but
# those every Windows installation has, so it runs copied onto a server as
# it is. $1: the Windows build's directory.
set -euo pipefail
allowed='^(KERNEL32|ADVAPI32|msvcrt|bcrypt|WS2_32)\.dll$'
status=0
for program in marrowby.exe echostats.exe; do
  imports=$(x86_64-w64-mingw32-objdump -p "$1/$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
  [ -n "$imports" ] || { echo "$program: no import table read"; status=1; }
  while read -r dll; do
    [[ -z $dll || $dll =~ $allowed ]] || { echo "$program imports $dll"; status=1; }
  done <<<"$imports"
done
exit $status

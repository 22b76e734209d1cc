#!/usr/bin/env bash
# The Wine suite's own prefix: `prefix.sh start PREFIX` makes it when it is
# missing and starts a persistent wineserver for it, so each run of a
# Windows program costs tens of milliseconds instead of a server start;
# `prefix.sh stop PREFIX` stops that server and the services it started.
# Should the stop never run (the suite killed), the server ends by itself
# two minutes after its last program has. Nothing outside PREFIX is
# touched, and no display is needed.
set -euo pipefail
action=$1 prefix=$2
export WINEPREFIX=$prefix WINEDEBUG=-all
# wineboot, winedevice and the other services live as long as the server;
# none of them may keep a pipe of CTest's open, or CTest waits for them.
case $action in
  start)
    mkdir -p "$prefix"
    setsid wineserver -p120 </dev/null >/dev/null 2>&1
    # Makes the prefix on its first use and starts its services.
    setsid wineboot -i </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
esac

#!/usr/bin/env bash
# The Debian package as an operator uses it, on this machine: builds it with
# scripts/package, installs it with apt-get, turns the guestbook on in
# Apache httpd (a2enconf marrowby), lighttpd (lighty-enable-mod marrowby)
# and nginx with fcgiwrap (include snippets/marrowby.conf), signs and lists
# through each, runs marrowby-admin on the installed table, rotates the error
# log, removes and installs the package again, purges it and checks that the
# table is still there, byte for byte.
#
#   tests/package/install_test.sh WORK_DIRECTORY
#
# The servers run with Debian's own configurations, copied or rewritten only
# where they would take the machine's port 80, pid files or logs: on a free
# loopback port, each in a session of its own, stopped before the script
# ends. Whatever happens, the script puts the machine back: servers stopped,
# set-ups turned off, the package purged and the test's guestbook deleted.
# Runs of it on this machine take turns. Needs root and apt-get; skipped
# (exit 77) without them, or when the machine has a Marrowby install of its
# own, which it leaves alone.
set -euo pipefail
checkout=$(cd "$(dirname "$0")/../.." && pwd)
build_directory=${1:?the work directory}
SkipExitCode=77
Site=/var/lib/marrowby
Table=$Site/cgi-bin/marrowby.DBF
Admin=(runuser -u www-data -- /usr/sbin/marrowby-admin)
Csp="default-src 'none'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'"
# Names the install this script made, should a run be cut short before it
# cleaned up: the next run may then purge it.
Owned=/var/tmp/marrowby-package-test.installed

if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
  echo "SKIPPED: installing a package needs root and apt-get"
  exit $SkipExitCode
fi
for program in apache2 lighttpd nginx fcgiwrap curl logrotate; do
  if ! command -v "$program" >/dev/null && [ ! -x "/usr/sbin/$program" ]; then
    echo "SKIPPED: $program is not installed (scripts/test installs it)"
    exit $SkipExitCode
  fi
done

exec 9>/run/lock/marrowby-package-test.lock
flock -w 1800 9 || { echo "FAIL: another run of the package test held the machine for 30 minutes"; exit 1; }

installed() { [ "$(dpkg-query -W -f='${db:Status-Status}' marrowby 2>/dev/null)" = installed ]; }
known() { dpkg-query -W -f='${db:Status-Status}' marrowby 2>/dev/null | grep -qv '^not-installed$'; }
apt() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y "$@"; }

if known || [ -e "$Site" ]; then
  if [ ! -e "$Owned" ]; then
    echo "SKIPPED: this machine has a Marrowby install of its own ($Site or the package); it is left alone"
    exit $SkipExitCode
  fi
  echo "Purging what an earlier run left"
  apt purge marrowby >/dev/null 2>&1 || true
  rm -rf "$Site"
fi

# The servers run as www-data and open their logs, sockets and configuration
# here: a directory every account can reach, wherever the checkout lies (a
# clone in a private home directory or a 0700 mktemp one is not).
work=$(mktemp -d /tmp/marrowby-package-test.XXXXXX)
chmod 0755 "$work"
failures=0
fail() { echo "  FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "  ok: $*"; }

server_pid=
helper_pid=
stop_group() {
  [ -n "$1" ] || return 0
  kill -TERM -- "-$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
# lighty-enable-mod marrowby also turns on what the set-up depends on; those
# the machine did not have on are turned off again.
lighttpd_modules_before=()
for module in setenv magnet cgi; do
  ls /etc/lighttpd/conf-enabled/*-"$module".conf >/dev/null 2>&1 && lighttpd_modules_before+=("$module")
done
cleanup() {
  stop_group "$server_pid"
  stop_group "$helper_pid"
  [ ! -L /etc/apache2/conf-enabled/marrowby.conf ] || a2disconf -q marrowby >/dev/null 2>&1 || true
  [ ! -L /etc/lighttpd/conf-enabled/50-marrowby.conf ] || lighty-disable-mod marrowby >/dev/null 2>&1 || true
  local module
  for module in setenv magnet cgi; do
    [[ " ${lighttpd_modules_before[*]} " == *" $module "* ]] || lighty-disable-mod "$module" >/dev/null 2>&1 || true
  done
  if [ -e "$Owned" ]; then
    ! known || apt purge marrowby >/dev/null 2>&1 || true
    rm -rf "$Site"
    rm -f "$Owned"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND"' ERR

# Below Linux's ephemeral ports, which clients' connections take.
pick_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 12000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return; fi
  done
}

wait_for_port() {
  local port=$1 pid=$2
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || return 1
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}

# Starts a server in a session of its own on a free port: $1 its log
# directory, $2 a function that writes its configuration for the port (set
# in the caller's $port), the rest the command. Another process may take the
# port between the pick and the server's bind; then another port is tried.
start_on_free_port() {
  local logs=$1 write_configuration=$2
  shift 2
  for _ in 1 2 3; do
    port=$(pick_port)
    "$write_configuration" "$port"
    setsid "$@" >"$logs/stdout.log" 2>&1 &
    server_pid=$!
    wait_for_port "$port" "$server_pid" && return 0
    stop_group "$server_pid"
    server_pid=
    grep -rqs 'Address already in use' "$logs" || break
  done
  cat "$logs"/*.log 2>/dev/null || true
  return 1
}

signing_form() {  # name
  echo "FILEBASE=MARROWBY&FUNCTION=NEW&NAME=$1&ADDRESS=&CITY=&STATE=&COUNTRY=&POSTAL=&PHONE=&EMAIL=&FAX=&WEBPAGE=&COMMENT=Hello+%3Cb%3Ethere%3C%2Fb%3E&PASSWORD=pw"
}
post() {  # client-address url body
  curl -sS --max-time 10 --interface "$1" -H 'Content-Type: application/x-www-form-urlencoded' --data-binary "$3" "$2"
}
status_of() {  # url
  curl -sS --max-time 10 --path-as-is -o /dev/null -w '%{http_code}' "$1"
}

# The headers the set-up adds; $1 names the answer, $2 is "page" (the
# programs' answers, which also name their charset and are never cached) or
# "file", the rest curl's arguments.
check_headers() {
  local what=$1 kind=$2 headers missing=()
  shift 2
  headers=$(curl -sS --max-time 10 -o /dev/null -D - "$@" | tr -d '\r')
  grep -qixF "Content-Security-Policy: $Csp" <<<"$headers" || missing+=(Content-Security-Policy)
  grep -qixF 'X-Content-Type-Options: nosniff' <<<"$headers" || missing+=(X-Content-Type-Options)
  grep -qixF 'Referrer-Policy: same-origin' <<<"$headers" || missing+=(Referrer-Policy)
  if [ "$kind" = page ]; then
    grep -qixF 'Cache-Control: no-store' <<<"$headers" || missing+=(Cache-Control)
    grep -qiE '^Content-Type: text/html; ?charset=UTF-8$' <<<"$headers" || missing+=("Content-Type with charset=UTF-8")
  fi
  [ ${#missing[@]} -eq 0 ] && pass "$what carries the site's headers" || fail "$what lacks ${missing[*]}"
}

# An address of this machine that is not a loopback one, for a client the
# servers must treat as coming from elsewhere; empty when there is none.
outside_address() {
  { ip -4 -o addr show scope global 2>/dev/null || true; } | awk '{ sub(/\/.*/, "", $4); print $4; exit }'
}

# What a visitor meets through a set-up: $1 the origin, $2 the name signed
# with, $3 a loopback address of the set-up's own for the limit on changes,
# $4 one for the limit on requests, $5 the status of a request naming
# another host, $6 where the refusals carry the headers: "marrowby" under
# /marrowby/, "everywhere" ("" where a check is left out).
check_site() {
  local origin=$1 name=$2 changer=$3 flooder=$4 other_host=$5 refusals=$6
  local guestbook="$1/marrowby/marrowby.exe?" page url status
  page=$(curl -sS --max-time 10 "$guestbook")
  [[ $page == *'<CENTER>Welcome!</CENTER>'* ]] && pass "welcome page" || fail "welcome page: ${page:0:200}"
  page=$(post 127.0.0.1 "$guestbook" "$(signing_form "$name")")
  [[ $page == *'<TITLE>Marrowby - Read</TITLE>'* && $page == *"${name//+/ }"* ]] \
    && pass "signing shows the record page" || fail "signing: ${page:0:300}"
  # The list's window from the new entry's page number on.
  local record
  record=$(sed -n 's|.*<B>Page #</B> \([0-9]*\) <B> of.*|\1|p' <<<"$page" | head -n 1)
  page=$(post 127.0.0.1 "$guestbook" "FILEBASE=MARROWBY&FUNCTION=LISTNEXT&RECORD=${record:-1}")
  [[ $page == *'<TITLE>Marrowby - List</TITLE>'* && $page == *"${name//+/ }"* ]] \
    && pass "the list shows the entry" || fail "list from $record: ${page:0:300}"
  curl -sS --max-time 10 -o "$work/banner.gif" "$origin/marrowby/marrowby.gif"
  cmp -s "$work/banner.gif" "$checkout/assets/marrowby.gif" && pass "banner image" || fail "banner image"
  page=$(curl -sS --max-time 10 "$origin/marrowby/echostats.exe?probe=1")
  [[ $page == *'Echo CGI Stats'* ]] && pass "echo page for a loopback client" || fail "echo page: ${page:0:200}"
  local outside
  outside=$(outside_address)
  if [ -n "$outside" ]; then
    status=$(curl -sS --max-time 10 --interface "$outside" -o /dev/null -w '%{http_code}' "$origin/marrowby/echostats.exe")
    [ "$status" = 403 ] && pass "echo page refused to $outside" || fail "echo page answered $status to $outside"
  fi
  check_headers "the welcome page" page "$guestbook"
  check_headers "the list page" page -H 'Content-Type: application/x-www-form-urlencoded' \
    --data-binary 'FILEBASE=MARROWBY&FUNCTION=LISTNEXT&RECORD=1' "$guestbook"
  check_headers "the banner image" file "$origin/marrowby/marrowby.gif"
  [ -z "$refusals" ] || check_headers "the refusal of the table" file "$origin/marrowby/marrowby.DBF"
  [ "$refusals" != everywhere ] || check_headers "the refusal of a copy of the table elsewhere" file "$origin/marrowby.DBF"
  if [ -n "$other_host" ]; then
    status=$(curl -sS --max-time 10 -o /dev/null -w '%{http_code}' -H 'Host: rebound.example' "$guestbook")
    [ "$status" = "$other_host" ] && pass "a request naming another host answered $status" \
      || fail "a request naming another host answered $status"
  fi
  local refused=1
  for url in /marrowby/marrowby.DBF /marrowby/Marrowby.dbf /marrowby/marrowby.%44BF /marrowby/marrowby.DBF/ \
             /marrowby/marrowby.ERR /marrowby/marrowby.LIM /marrowby/marrowby.BLK /marrowby/marrowby.HLD \
             /cgi-bin/marrowby.DBF \
             /marrowby/cgi-bin/marrowby.DBF /marrowby/marrowby.exe/../marrowby.DBF /marrowby.DBF; do
    status=$(status_of "$origin$url")
    case $status in
      403|404) ;;
      *) fail "$url answered $status"; refused=0 ;;
    esac
  done
  [ "$refused" -eq 0 ] || pass "the table and its files are refused under every URL tried"

  # The guestbook's own limit, 10 changes per address a clock minute: the
  # eleven changes start with at least 25 seconds of the minute left.
  local i refusals=0 second
  second=$(date +%S); second=${second#0}
  [ "$second" -lt 35 ] || sleep $((61 - second))
  for i in $(seq 11); do
    page=$(post "$changer" "$guestbook" "$(signing_form "Limited+$i")")
    [[ $page == *'Too Many Changes - Try Later'* ]] && refusals=$((refusals + 1))
  done
  [ "$refusals" -eq 1 ] && pass "the 11th change in a minute from one address is refused" \
    || fail "$refusals of 11 changes from $changer refused"

  # The server's limit on requests per address (bursts of 300).
  if [ -n "$flooder" ]; then
    for i in $(seq 320); do echo "url = \"$origin/marrowby/marrowby.gif\""; echo "output = /dev/null"; done >"$work/flood.curl"
    local codes served limited
    codes=$(curl -sS --max-time 60 --interface "$flooder" -K "$work/flood.curl" -w '%{http_code}\n')
    served=$(grep -cx 200 <<<"$codes" || true)
    limited=$(grep -cx 429 <<<"$codes" || true)
    [ "$served" -ge 290 ] && [ "$limited" -ge 1 ] && [ $((served + limited)) -eq 320 ] \
      && pass "320 requests at once from one address: $served served, $limited answered 429" \
      || fail "320 requests at once from $flooder: $served served, $limited answered 429"
  fi
}

check_table_files() {
  local file listing
  for file in "$Table" "$Site/cgi-bin/marrowby.LIM"; do
    listing=$(stat -c '%U %a %F' "$file" 2>/dev/null || echo missing)
    [ "$listing" = "www-data 600 regular file" ] && pass "${file##*/} beside the program, www-data's, 0600" \
      || fail "$file: $listing"
  done
  listing=$(ls -A /usr/lib/marrowby | tr '\n' ' ')
  [ "$listing" = "echostats marrowby " ] && pass "nothing made beside the programs in /usr/lib/marrowby" \
    || fail "/usr/lib/marrowby holds: $listing"
}

run_apache() {
  echo "Apache httpd: a2enconf marrowby"
  a2enconf -q marrowby
  # mod_evasive counts requests in each server process, and Debian's event
  # MPM spreads one client's connections over several: the flood limit is
  # tried under prefork, with one connection kept open for the whole flood.
  start_apache event Apache+Visitor 127.0.0.11 "" 400 everywhere
  check_table_files
  start_apache prefork Apache+Prefork 127.0.0.14 127.0.0.24 400 everywhere
  a2disconf -q marrowby
}

# Debian's configuration as a2enconf left it, but listening on a free
# loopback port, with no site of its own on port 80, the server's name
# 127.0.0.1 (as the guestbook's host names are those of the virtual host
# serving it) and the MPM $1; then check_site with the rest.
start_apache() {
  local mpm=$1 base=$work/apache-$1
  echo " under the $mpm MPM"
  mkdir -p "$base/log"
  install -d -o www-data "$base/evasive"
  cp -a /etc/apache2 "$base/config"
  rm -f "$base/config/sites-enabled/"*
  local extra=
  if [ "$mpm" = event ]; then
    # As an operator who ran `a2enmod cgi` has it: under a threaded MPM that
    # is mod_cgid, with its socket in the run directory's socks/.
    APACHE_CONFDIR="$base/config" a2enmod -q cgi >/dev/null 2>&1
  else
    rm -f "$base/config/mods-enabled/mpm_"*
    ln -s "../mods-available/mpm_$mpm.load" "$base/config/mods-enabled/mpm_$mpm.load"
    extra="MaxKeepAliveRequests 0"
  fi
  # Debian's envvars with the run, lock and log directories moved. Started
  # through apache2ctl, which makes them as it does for the machine's own
  # server: the run directory with its socks/ for mod_cgid, the lock
  # directory www-data's.
  cat >"$base/config/envvars" <<EOF
export APACHE_RUN_USER=www-data
export APACHE_RUN_GROUP=www-data
export APACHE_PID_FILE=$base/run/apache2.pid
export APACHE_RUN_DIR=$base/run
export APACHE_LOCK_DIR=$base/lock
export APACHE_LOG_DIR=$base/log
export LANG=C
EOF
  # mod_evasive notes each address it refuses in a file of DOSLogDir, /tmp
  # unless told.
  write_apache_ports() {
    printf 'Listen 127.0.0.1:%s\nServerName 127.0.0.1\nDOSLogDir %s\n%s\n' "$1" "$base/evasive" "$extra" \
      >"$base/config/ports.conf"
  }
  if start_on_free_port "$base/log" write_apache_ports env APACHE_CONFDIR="$base/config" \
      /usr/sbin/apache2ctl -DFOREGROUND; then
    echo "  on 127.0.0.1:$port"
    check_site "http://127.0.0.1:$port" "$2" "$3" "$4" "$5" "$6"
  else
    fail "apache2 did not start under the $mpm MPM"
  fi
  stop_group "$server_pid"
  server_pid=
}

run_lighttpd() {
  echo "lighttpd: lighty-enable-mod marrowby"
  lighty-enable-mod marrowby >/dev/null
  local base=$work/lighttpd
  mkdir -p "$base/log"
  chown www-data "$base/log"
  # Debian's lighttpd.conf, on a free loopback port, with its pid file and
  # log moved.
  write_lighttpd_configuration() {
    sed -e "s|^server.port .*|server.port = $1\nserver.bind = \"127.0.0.1\"|" \
      -e "s|^server.pid-file .*|server.pid-file = \"$base/lighttpd.pid\"|" \
      -e "s|^server.errorlog .*|server.errorlog = \"$base/log/error.log\"|" \
      -e '/use-ipv6.pl/d' /etc/lighttpd/lighttpd.conf >"$base/lighttpd.conf"
  }
  if start_on_free_port "$base/log" write_lighttpd_configuration /usr/sbin/lighttpd -D -f "$base/lighttpd.conf"; then
    echo "  on 127.0.0.1:$port"
    check_site "http://127.0.0.1:$port" Lighttpd+Visitor 127.0.0.12 127.0.0.22 421 everywhere
  else
    fail "lighttpd did not start"
  fi
  stop_group "$server_pid"
  server_pid=
  lighty-disable-mod marrowby >/dev/null
}

run_nginx() {
  echo "nginx with fcgiwrap: include snippets/marrowby.conf"
  local base=$work/nginx
  mkdir -p "$base/log"
  install -d -o www-data "$base/fcgiwrap"
  local socket=$base/fcgiwrap/socket
  setsid runuser -u www-data -- /usr/sbin/fcgiwrap -c 2 -s "unix:$socket" 2>"$base/log/fcgiwrap.log" &
  helper_pid=$!
  for _ in $(seq 50); do [ -S "$socket" ] && break; sleep 0.1; done
  # Debian's nginx.conf with its pid file and logs moved and, in place of
  # the sites on port 80, one server block on a free loopback port that
  # includes the set-up as an operator does. Relative includes resolve
  # beside the configuration file, as they do in /etc/nginx.
  ln -s /etc/nginx/snippets /etc/nginx/fastcgi_params "$base/"
  write_nginx_configuration() {
    sed -e "s|^pid .*|pid $base/nginx.pid;|" -e "s|^error_log .*|error_log $base/log/error.log;|" \
      -e "s|access_log .*|access_log $base/log/access.log;|" \
      -e "s|include /etc/nginx/sites-enabled/\*;|include $base/server.conf;|" /etc/nginx/nginx.conf >"$base/nginx.conf"
    cat >"$base/server.conf" <<EOF
server {
    listen 127.0.0.1:$1;
    server_name 127.0.0.1;
    root /var/www/html;
    include snippets/marrowby.conf;
    set \$marrowby_fcgiwrap unix:$socket;
}
EOF
  }
  if [ -S "$socket" ] && start_on_free_port "$base/log" write_nginx_configuration \
      /usr/sbin/nginx -g 'daemon off;' -c "$base/nginx.conf" -e "$base/log/error.log"; then
    echo "  on 127.0.0.1:$port"
    check_site "http://127.0.0.1:$port" Nginx+Visitor 127.0.0.13 127.0.0.23 421 everywhere
  else
    fail "nginx or fcgiwrap did not start"
  fi
  stop_group "$server_pid"
  stop_group "$helper_pid"
  server_pid=
  helper_pid=
}

run_admin() {
  echo "marrowby-admin on the installed table"
  local output
  output=$(/usr/sbin/marrowby-admin --version)
  [ "$output" = "marrowby-admin $(cat "$work/version")" ] && pass "--version: $output" || fail "--version: $output"
  man -w marrowby-admin >/dev/null 2>&1 && pass "man page marrowby-admin(8)" || fail "no man page"
  output=$("${Admin[@]}" "$Table" list 2>&1) || true
  [[ $output == *'Apache Visitor'* && $output == *'Lighttpd Visitor'* && $output == *'Nginx Visitor'* ]] \
    && pass "list shows the entries signed through the three servers" || fail "list: ${output:0:300}"
  output=$("${Admin[@]}" "$Table" check 2>&1) && pass "check finds the table sound" || fail "check: $output"
  "${Admin[@]}" "$Table" block add casino >/dev/null 2>&1 || fail "block add"
  local listing
  listing=$(stat -c '%U %a' "$Site/cgi-bin/marrowby.BLK" 2>/dev/null || echo missing)
  [ "$listing" = "www-data 600" ] && pass "the block list made beside the table, www-data's, 0600" \
    || fail "marrowby.BLK: $listing"
}

run_logrotate() {
  echo "the error log and logrotate"
  local log=$Site/cgi-bin/marrowby.ERR listing
  # A signing while another process holds the table's header lock waits
  # for it a while, then fails and is logged beside the table, as a web
  # server runs the program.
  rm -f "$work/held"
  python3 - "$Table" "$work/held" <<'EOF' &
import fcntl, sys, time
with open(sys.argv[1], "r+b") as table:
    fcntl.lockf(table, fcntl.LOCK_EX, 32, 0)
    open(sys.argv[2], "w").close()
    time.sleep(6)
EOF
  local holder=$! form
  for _ in $(seq 50); do [ -e "$work/held" ] && break; sleep 0.1; done
  form=$(signing_form Locked+Out)
  (cd / && runuser -u www-data -- env -i REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded \
    CONTENT_LENGTH=${#form} REMOTE_ADDR=127.0.0.30 "$Site/cgi-bin/marrowby.exe" <<<"$form" >/dev/null)
  kill "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  listing=$(stat -c '%U %a %F' "$log" 2>/dev/null || echo missing)
  [ "$listing" = "www-data 600 regular file" ] && pass "a failure logged in marrowby.ERR beside the program, www-data's, 0600" \
    || fail "$log: $listing"
  logrotate -f -s "$work/logrotate.state" /etc/logrotate.d/marrowby
  listing=$(stat -c '%U %a' "$log.1" 2>/dev/null || echo missing)
  [ "$listing" = "www-data 600" ] && [ ! -e "$log" ] && pass "the error log rotated to marrowby.ERR.1, www-data's, 0600" \
    || fail "after logrotate: marrowby.ERR.1 $listing, marrowby.ERR $([ -e "$log" ] && echo still there || echo gone)"
}

run_remove_and_purge() {
  echo "remove, install again, purge"
  local table_sum output
  table_sum=$(sha256sum <"$Table")
  local apache_on=/etc/apache2/conf-enabled/marrowby.conf lighttpd_on=/etc/lighttpd/conf-enabled/50-marrowby.conf
  a2enconf -q marrowby
  lighty-enable-mod marrowby >/dev/null
  apt remove marrowby >/dev/null 2>&1
  [ ! -e "$Site/cgi-bin/marrowby.exe" ] && [ ! -L "$apache_on" ] && [ ! -L "$lighttpd_on" ] \
    && [ -e /etc/apache2/conf-available/marrowby.conf ] && [ -e /etc/lighttpd/conf-available/50-marrowby.conf ] \
    && pass "remove takes the programs away and turns the Apache and lighttpd set-ups off, keeping them" \
    || fail "after remove: $(ls -A "$Site/cgi-bin" /etc/apache2/conf-enabled /etc/lighttpd/conf-enabled | tr '\n' ' ')"
  [ "$(sha256sum <"$Table")" = "$table_sum" ] && pass "remove leaves the table as it was" || fail "remove changed the table"
  # As a run of the guestbook started by hand as root leaves the table.
  chown root:root "$Table"
  apt install "$deb" >/dev/null 2>&1
  [ -x "$Site/cgi-bin/marrowby.exe" ] && [ -L "$apache_on" ] && [ -L "$lighttpd_on" ] \
    && pass "installing again lays the programs out and turns both set-ups on again" \
    || fail "after installing again: $(ls -A "$Site/cgi-bin" /etc/apache2/conf-enabled /etc/lighttpd/conf-enabled | tr '\n' ' ')"
  [ "$(stat -c %U "$Table")" = www-data ] && pass "installing hands a table of root's back to www-data" \
    || fail "the table stayed $(stat -c %U "$Table")'s"
  output=$(apt purge marrowby 2>&1)
  [[ $output == *"left in $Site/cgi-bin"* ]] && pass "purge says where the table was left" || fail "purge said: $output"
  [ "$(sha256sum <"$Table" 2>/dev/null)" = "$table_sum" ] && pass "purge leaves the table as it was" \
    || fail "purge changed or deleted the table"
  local leftovers
  leftovers=$(ls -d "$Site/cgi-bin/marrowby.exe" "$Site/htdocs" /etc/apache2/conf-available/marrowby.conf \
    "$apache_on" "$lighttpd_on" /etc/lighttpd/conf-available/50-marrowby.conf \
    /etc/nginx/snippets/marrowby.conf /etc/logrotate.d/marrowby /usr/lib/marrowby 2>/dev/null || true)
  [ -z "$leftovers" ] && pass "purge removes what the package made" || fail "purge left: $leftovers"
}

echo "Building the package"
bash "$checkout/scripts/package" --build "$(dirname "$build_directory")/package-build" --out "$work/dist" | sed 's/^/  /'
cp "$(dirname "$build_directory")/package-build/version.txt" "$work/version"
deb=$(ls "$work"/dist/marrowby_*.deb)
echo "Installing $deb"
touch "$Owned"
if ! apt install "$deb" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  fail "apt-get install $deb"
  exit 1
fi
layout=$(stat -c '%U:%G %a' "$Site/cgi-bin")
[ "$layout" = "root:www-data 1775" ] && pass "the program directory is root's and www-data's group's, sticky" \
  || fail "$Site/cgi-bin: $layout"

run_apache
run_lighttpd
run_nginx
run_admin
run_logrotate
run_remove_and_purge

if [ "$failures" -gt 0 ]; then
  echo "package test: $failures check(s) failed"
  exit 1
fi
echo "package test: every check passed"

#!/usr/bin/env bash
# The Debian package as an operator uses it: builds it with scripts/package,
# installs it with apt-get, turns the guestbook on in Apache httpd
# (a2enconf marrowby), lighttpd (lighty-enable-mod marrowby) and nginx with
# fcgiwrap (include snippets/marrowby.conf in Debian's default site), signs
# and lists through each, the same through their FastCGI twins
# (marrowby-fastcgi: mod_fcgid, mod_fastcgi, spawn-fcgi's sockets), checks
# that every answer outside /marrowby/ stays
# what it was with the guestbook off, serves without the server modules the
# package only suggests, runs marrowby-admin on the installed table,
# rotates the error log, removes and installs the package again, purges it
# and checks that the table is still there, byte for byte.
#
#   tests/package/install_test.sh WORK_DIRECTORY
#
# None of it reaches the machine: after the package is built, the script
# runs again in namespaces of its own (unshare): its own mounts, with /etc,
# /usr, /var and /tmp seen through a copy-on-write overlay whose changes
# vanish when it ends (dpkg's state and the packages installed included),
# an empty /run, its own process numbers and its own network with only a
# loopback device. There the servers run with Debian's own configurations
# and default sites, started by Debian's own scripts on port 80; a Marrowby
# install of the machine's own is purged in that view only, and its table
# is never written. Needs root, apt-get, unshare and overlayfs; skipped
# (exit 77, saying why) without them.
set -euo pipefail
checkout=$(cd "$(dirname "$0")/../.." && pwd)
build_directory=${1:?the work directory}
SkipExitCode=77

if [ -z "${MARROWBY_PACKAGE_VIEW:-}" ]; then
  if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
    echo "SKIPPED: installing a package needs root and apt-get"
    exit $SkipExitCode
  fi
  for program in apache2 lighttpd nginx fcgiwrap spawn-fcgi curl logrotate unshare ip perl; do
    if ! command -v "$program" >/dev/null && [ ! -x "/usr/sbin/$program" ]; then
      echo "SKIPPED: $program is not installed (scripts/test installs it)"
      exit $SkipExitCode
    fi
  done
  view=$(mktemp -d /tmp/marrowby-package-test.XXXXXX)
  chmod 0755 "$view"
  trap 'rm -rf "$view"' EXIT
  if ! unshare --mount --pid --net --fork true 2>"$view/unshare.log"; then
    echo "SKIPPED: the package test runs only in a private view of the system, which this machine refuses: $(cat "$view/unshare.log")"
    echo "SKIPPED: nothing was installed"
    exit $SkipExitCode
  fi
  echo "Building the package"
  bash "$checkout/scripts/package" --build "$(dirname "$build_directory")/package-build" --out "$view/dist" |
    sed 's/^/  /'
  cp "$(dirname "$build_directory")/package-build/version.txt" "$view/version"
  cp "$checkout/assets/marrowby.gif" "$view/marrowby.gif"
  status=0
  unshare --mount --pid --net --fork --kill-child --mount-proc --propagation private \
    env MARROWBY_PACKAGE_VIEW="$view" bash "$0" "$@" || status=$?
  exit "$status"
fi

# From here on in the private view: this shell is the first process of its
# own process namespace.
view=$MARROWBY_PACKAGE_VIEW
[ "$$" -eq 1 ] || { echo "FAIL: MARROWBY_PACKAGE_VIEW is set outside a private view"; exit 1; }
layers=$view/layers
mkdir -p "$layers"
mount -t tmpfs marrowby-package-test "$layers"
for directory in etc usr var tmp; do
  mkdir -p "$layers/$directory.upper" "$layers/$directory.work"
  if ! mount -t overlay marrowby-package-test \
      -o "lowerdir=/$directory,upperdir=$layers/$directory.upper,workdir=$layers/$directory.work" "/$directory"; then
    echo "SKIPPED: no copy-on-write view of /$directory (overlayfs): nothing was installed"
    exit $SkipExitCode
  fi
done
chmod 1777 /tmp
mount -t tmpfs -o mode=0755 marrowby-package-test /run
install -d -m 1777 /run/lock
# The loopback device, with addresses standing for visitors elsewhere: one
# IPv4 address and three IPv6 ones, two of them in one /64.
Outside=192.0.2.10
Net64=(2001:db8:64:1::a 2001:db8:64:1::b)
Other64=2001:db8:64:2::a
ip link set lo up
ip addr add "$Outside/32" dev lo
for address in "${Net64[@]}" "$Other64"; do ip -6 addr add "$address/64" dev lo nodad; done
# Maintainer scripts start and reload no service here; the test starts each
# server itself.
printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
chmod 0755 /usr/sbin/policy-rc.d

Site=/var/lib/marrowby
Table=$Site/cgi-bin/marrowby.DBF
Admin=(runuser -u www-data -- /usr/sbin/marrowby-admin)
Csp="default-src 'none'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'"
deb=$(ls "$view"/dist/marrowby_*.deb)
work=$layers/work
mkdir -p "$work"
chmod 0755 "$layers" "$work"
failures=0
fail() { echo "  FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "  ok: $*"; }
apt() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=60 -y "$@"; }
known() { dpkg-query -W -f='${db:Status-Status}' marrowby 2>/dev/null | grep -qv '^not-installed$'; }
set -o errtrace
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND"' ERR

if known || [ -e "$Site" ]; then
  echo "This machine has a Marrowby install of its own: purged in this view only"
  dpkg --purge marrowby >/dev/null 2>&1 || true
  rm -rf "$Site"
fi

# The servers, each started and stopped by Debian's own scripts.
port_open() { (exec 3<>/dev/tcp/127.0.0.1/80) 2>/dev/null; }
wait_until() {  # open|closed
  for _ in $(seq 100); do
    if port_open; then [ "$1" = open ] && return 0; else [ "$1" = closed ] && return 0; fi
    sleep 0.1
  done
  return 1
}
start_server() {  # apache|lighttpd|nginx
  case $1 in
    apache) apache2ctl start >"$work/start.log" 2>&1 || { cat "$work/start.log"; return 1; } ;;
    lighttpd) /etc/init.d/lighttpd start >"$work/start.log" 2>&1 || { cat "$work/start.log"; return 1; } ;;
    nginx)
      /etc/init.d/fcgiwrap start >"$work/start.log" 2>&1 || { cat "$work/start.log"; return 1; }
      /etc/init.d/nginx start >"$work/start.log" 2>&1 || { cat "$work/start.log"; return 1; } ;;
  esac
  wait_until open || { echo "  $1 did not open port 80"; return 1; }
}
stop_server() {
  case $1 in
    apache) apache2ctl stop >/dev/null 2>&1 || true ;;
    lighttpd) /etc/init.d/lighttpd stop >/dev/null 2>&1 || true ;;
    nginx)
      /etc/init.d/nginx stop >/dev/null 2>&1 || true
      /etc/init.d/fcgiwrap stop >/dev/null 2>&1 || true ;;
  esac
  wait_until closed || true
  sleep 0.2
}

# What the server answers outside /marrowby/, one line an answer: the host
# named, the URL, the status, the headers but Date and the body's digest.
# A file of the guestbook's kind stands in Debian's document root, which
# only the guestbook's URLs may refuse.
echo 'a file of the site' >/var/www/html/data.DBF
touch -d '2020-01-01 12:00' /var/www/html/data.DBF
OutsideUrls=(/ /index.html /nosuch.html /data.DBF /data.dbf/ /marrowby /marrowbyx/ /cgi-bin/marrowby.exe
  /icons/ /marrowby.DBF)
answers_outside() {
  local host url headers body
  for host in localhost 127.0.0.1 "$(hostname)" rebound.example; do
    for url in "${OutsideUrls[@]}"; do
      headers=$(curl -sS --max-time 10 --path-as-is -H "Host: $host" -D - -o "$work/body" "http://127.0.0.1$url" |
        tr -d '\r' | grep -iv '^date:' | sort)
      body=$(sha256sum <"$work/body" | cut -c1-16)
      printf '%s %s %s %s\n' "$host" "$url" "$(tr '\n' '|' <<<"$headers")" "$body"
    done
  done
}
compare_outside() {  # server, what was changed
  if answers_outside | diff "$work/$1.before" - >"$work/outside.diff"; then
    pass "every answer outside /marrowby/ as before ($2)"
  else
    fail "answers outside /marrowby/ changed ($2):"
    sed 's/^/    /' "$work/outside.diff" | head -20
  fi
}

signing_form() {  # name
  echo "FILEBASE=MARROWBY&FUNCTION=NEW&NAME=$1&ADDRESS=&CITY=&STATE=&COUNTRY=&POSTAL=&PHONE=&EMAIL=&FAX=&WEBPAGE=&COMMENT=Hello+%3Cb%3Ethere%3C%2Fb%3E&PASSWORD=pw"
}
post() {  # client-address url body
  curl -sS --max-time 10 --interface "$1" -H 'Content-Type: application/x-www-form-urlencoded' --data-binary "$3" "$2"
}
status_of() {  # url, curl's other arguments
  local url=$1
  shift
  curl -sS --max-time 10 --path-as-is -o /dev/null -w '%{http_code}' "$@" "$url"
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

# 320 requests at once for the banner: from the client address $1, or with
# $1 "net64" from the two addresses of one IPv6 /64, 160 each. Prints the
# numbers served and answered 429.
flood() {
  local i codes
  for i in $(seq 160); do echo 'url = "http://127.0.0.1/marrowby/marrowby.gif"'; echo "output = /dev/null"; done \
    >"$work/flood.curl"
  if [ "$1" = net64 ]; then
    sed -i 's|127.0.0.1|[::1]|' "$work/flood.curl"
    codes=$(for address in "${Net64[@]}"; do
      curl -sS --max-time 60 --interface "$address" -K "$work/flood.curl" -w '%{http_code}\n'; done)
  else
    cat "$work/flood.curl" "$work/flood.curl" >"$work/flood2.curl"
    codes=$(curl -sS --max-time 60 --interface "$1" -K "$work/flood2.curl" -w '%{http_code}\n')
  fi
  echo "$(grep -cx 200 <<<"$codes" || true) $(grep -cx 429 <<<"$codes" || true)"
}
check_flood() {  # client (an address or net64), what it stands for
  local served limited
  read -r served limited < <(flood "$1")
  [ "$served" -ge 290 ] && [ "$limited" -ge 1 ] && [ $((served + limited)) -eq 320 ] \
    && pass "320 requests at once from $2: $served served, $limited answered 429" \
    || fail "320 requests at once from $2: $served served, $limited answered 429"
}

# What a visitor meets through a set-up: $1 the name signed with, $2 a
# loopback address of the set-up's own for the limit on changes, in a /24
# of its own (the guestbook gives each network only a share of its counts), $3 the
# status of a request naming another host, $4 "headers" where the refusals
# carry the site's headers.
check_site() {
  local name=$1 changer=$2 other_host=$3 refusal_headers=$4
  local origin=http://127.0.0.1 guestbook="http://127.0.0.1/marrowby/marrowby.exe?" page url status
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
  cmp -s "$work/banner.gif" "$view/marrowby.gif" && pass "banner image" || fail "banner image"
  local feed_headers feed_tag
  feed_headers=$(curl -sS --max-time 10 -o "$work/feed.atom" -D - "$origin/marrowby/feed.atom" | tr -d '\r')
  feed_tag=$(sed -n 's/^[Ee][Tt]ag: //p' <<<"$feed_headers")
  [[ $feed_headers == *'application/atom+xml'* ]] && grep -qF "<title type=\"text\">${name//+/ }</title>" "$work/feed.atom" \
    && pass "the feed names the entry" || fail "the feed: $(head -c 300 "$work/feed.atom")"
  status=$(status_of "$origin/marrowby/feed.atom" -H "If-None-Match: $feed_tag")
  [ -n "$feed_tag" ] && [ "$status" = 304 ] && pass "the feed's ETag brought back is answered 304" \
    || fail "the feed's ETag '$feed_tag' brought back answered $status"
  page=$(curl -sS --max-time 10 "$origin/marrowby/echostats.exe?probe=1")
  [[ $page == *'Echo CGI Stats'* ]] && pass "echo page for a loopback client" || fail "echo page: ${page:0:200}"
  status=$(status_of "$origin/marrowby/echostats.exe" --interface "$Outside")
  [ "$status" = 403 ] && pass "echo page refused to $Outside" || fail "echo page answered $status to $Outside"
  check_headers "the welcome page" page "$guestbook"
  check_headers "the list page" page -H 'Content-Type: application/x-www-form-urlencoded' \
    --data-binary 'FILEBASE=MARROWBY&FUNCTION=LISTNEXT&RECORD=1' "$guestbook"
  check_headers "the banner image" file "$origin/marrowby/marrowby.gif"
  [ "$refusal_headers" != headers ] || check_headers "the refusal of the table" file "$origin/marrowby/marrowby.DBF"
  local before after
  before=$(sha256sum <"$Table")
  status=$(curl -sS --max-time 10 -o /dev/null -w '%{http_code}' -H 'Host: rebound.example' \
    -H 'Content-Type: application/x-www-form-urlencoded' --data-binary "$(signing_form Rebound)" "$guestbook")
  after=$(sha256sum <"$Table")
  [ "$status" = "$other_host" ] && [ "$before" = "$after" ] \
    && pass "a signing naming another host answered $status, nothing stored" \
    || fail "a signing naming another host answered $status$([ "$before" = "$after" ] || echo ', and was stored')"
  status=$(status_of "$guestbook" -H 'Host: LocalHost:80')
  [ "$status" = 200 ] && pass "the guestbook answers for localhost in any case, with the port" \
    || fail "Host: LocalHost:80 answered $status"
  local refused=1
  for url in /marrowby/marrowby.DBF /marrowby/Marrowby.dbf /marrowby/marrowby.%44BF /marrowby/marrowby.DBF/ \
             /marrowby/marrowby.ERR /marrowby/marrowby.LIM /marrowby/marrowby.BLK /marrowby/marrowby.HLD \
             /marrowby/cgi-bin/marrowby.DBF /marrowby/marrowby.exe/../marrowby.DBF; do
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
}

# The moderation page: refused while /etc/marrowby/moderators is missing,
# then behind the server's own HTTP authentication; a moderator hides an
# entry from it, the journal names them, and the tool's undo puts it back.
check_moderation() {  # apache|lighttpd|nginx
  local server=$1 url=http://127.0.0.1/marrowby/moderate status page token journal
  status=$(status_of "$url")
  case $status in
    403|404) pass "the moderation page is refused while there are no moderators" ;;
    *) fail "the moderation page without moderators answered $status" ;;
  esac
  install -d -m 0755 /etc/marrowby
  htpasswd -bcB /etc/marrowby/moderators moderator 'the password' 2>/dev/null
  chgrp www-data /etc/marrowby/moderators && chmod 0640 /etc/marrowby/moderators
  if [ "$server" = lighttpd ]; then stop_server lighttpd; start_server lighttpd; fi
  status=$(status_of "$url")
  [ "$status" = 401 ] && pass "the moderation page asks for a moderator" || fail "without credentials: $status"
  status=$(status_of "$url" -u 'moderator:wrong')
  [ "$status" = 401 ] && pass "a wrong password is refused" || fail "a wrong password answered $status"
  page=$(curl -sS --max-time 10 -u 'moderator:the password' "$url")
  token=$(sed -n 's/.*name="TOKEN" value="\([0-9a-f]*\)".*/\1/p' <<<"$page" | head -n 1)
  [[ $page == *'Signed in as moderator.'* && -n $token ]] && pass "a moderator is shown the page" \
    || fail "the moderation page: ${page:0:300}"
  page=$(curl -sS --max-time 10 -u 'moderator:the password' -H 'Content-Type: application/x-www-form-urlencoded' \
    -H 'Origin: http://127.0.0.1' --data-binary "TOKEN=$token&ACTION=hide&ENTRY=1" "$url")
  journal=$(runuser -u www-data -- marrowby-admin "$Table" journal 2>&1)
  [[ $page == *'1 entry hidden'* && $journal == *'moderator (page)  hide entry 1'* ]] \
    && pass "the moderator hides an entry from the page, journalled with their name" \
    || fail "hiding from the page: ${page:0:200} / $journal"
  runuser -u www-data -- marrowby-admin "$Table" undo >/dev/null 2>&1 || fail "the hide could not be undone"
  rm -f /etc/marrowby/moderators
  if [ "$server" = lighttpd ]; then stop_server lighttpd; start_server lighttpd; fi
}

check_table_files() {
  local file listing
  for file in "$Table" "$Site/cgi-bin/marrowby.LIM"; do
    listing=$(stat -c '%U %a %F' "$file" 2>/dev/null || echo missing)
    [ "$listing" = "www-data 600 regular file" ] && pass "${file##*/} beside the program, www-data's, 0600" \
      || fail "$file: $listing"
  done
  # Only the package's own files, whatever the programs made at run time.
  local own
  listing=$(ls -A /usr/lib/marrowby | sort | tr '\n' ' ')
  own=$(dpkg -L marrowby | sed -n 's|^/usr/lib/marrowby/\([^/]*\)$|\1|p' | sort | tr '\n' ' ')
  [ -n "$own" ] && [ "$listing" = "$own" ] && pass "nothing made beside the programs in /usr/lib/marrowby" \
    || fail "/usr/lib/marrowby holds: $listing (the package's: $own)"
}

# Each server's answers with Debian's own configuration, before the package
# is installed.
record_before() {
  echo "Debian's own servers, before the package"
  # mod_evasive's settings apply to the whole server, and the Apache set-up
  # sets them for its flood limit: the machine's are the same here, so that
  # Debian's defaults (two requests of one URL a second) do not refuse the
  # comparison's own requests.
  cat >/etc/apache2/mods-available/evasive.conf <<'EOF'
<IfModule mod_evasive20.c>
    DOSPageCount 300
    DOSPageInterval 30
    DOSSiteCount 300
    DOSSiteInterval 30
    DOSBlockingPeriod 30
    DOSHTTPResponseCode 429
</IfModule>
EOF
  local server
  for server in apache lighttpd nginx; do
    if start_server "$server"; then
      answers_outside >"$work/$server.before"
      pass "$server answers with Debian's configuration"
    else
      fail "$server does not start with Debian's configuration"
    fi
    stop_server "$server"
  done
}

install_package() {
  echo "Installing $deb"
  if ! apt install "$deb" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    fail "apt-get install $deb"
    exit 1
  fi
  ! grep -q 'limit on requests' "$work/install.log" \
    && pass "with the suggested modules installed, the package names none missing" \
    || fail "the install says: $(grep 'limit on requests' "$work/install.log")"
  local layout
  layout=$(stat -c '%U:%G %a' "$Site/cgi-bin")
  [ "$layout" = "root:www-data 1775" ] && pass "the program directory is root's and www-data's group's, sticky" \
    || fail "$Site/cgi-bin: $layout"
  # The notices' timer, enabled (started only where systemd runs), and the
  # cron.d line that stands in without systemd.
  if [ -f /lib/systemd/system/marrowby-notify.timer ] && [ -f /lib/systemd/system/marrowby-notify.service ] \
      && { ! command -v deb-systemd-helper >/dev/null || [ -L /etc/systemd/system/timers.target.wants/marrowby-notify.timer ]; } \
      && grep -q 'marrowby-admin /var/lib/marrowby/cgi-bin/marrowby.DBF notify' /etc/cron.d/marrowby; then
    pass "the notices' timer is installed and enabled, the cron.d line beside it"
  else
    fail "the notices' timer or cron.d line is missing"
  fi
}

run_apache() {
  echo "Apache httpd: a2enconf marrowby, with mod_cgid as a2enmod cgi turns it on"
  a2enmod -q cgi >/dev/null 2>&1
  a2enconf -q marrowby
  if start_server apache; then
    compare_outside apache "the guestbook on"
    check_site Apache+Visitor 127.0.11.11 421 headers
    check_moderation apache
    check_table_files
  else
    fail "apache2 does not start with the guestbook on"
    cat /var/log/apache2/error.log 2>/dev/null | tail -n 20
  fi
  stop_server apache
  # mod_evasive counts requests in each server process, and the event MPM
  # spreads one client's connections over several: the flood limit is tried
  # under prefork, with one connection kept open for the whole flood.
  echo " under the prefork MPM"
  a2dismod -q -f mpm_event >/dev/null 2>&1
  a2enmod -q mpm_prefork >/dev/null 2>&1
  echo 'MaxKeepAliveRequests 0' >/etc/apache2/conf-enabled/zz-package-test.conf
  if start_server apache; then
    check_flood 127.0.0.24 "one address"
  else
    fail "apache2 does not start under prefork"
  fi
  stop_server apache
  rm /etc/apache2/conf-enabled/zz-package-test.conf
  a2dismod -q mpm_prefork >/dev/null 2>&1
  a2enmod -q mpm_event >/dev/null 2>&1
}

run_lighttpd() {
  echo "lighttpd: lighty-enable-mod marrowby"
  lighty-enable-mod marrowby >/dev/null
  if start_server lighttpd; then
    compare_outside lighttpd "the guestbook on"
    check_site Lighttpd+Visitor 127.0.12.12 421 headers
    check_moderation lighttpd
    check_flood 127.0.0.22 "one address"
    check_flood net64 "two addresses of one IPv6 /64"
    local status
    status=$(status_of "http://[::1]/marrowby/marrowby.gif" --interface "$Other64")
    [ "$status" = 200 ] && pass "an address of another /64 is still served" || fail "another /64 answered $status"
  else
    fail "lighttpd does not start with the guestbook on"
    tail -n 20 /var/log/lighttpd/error.log 2>/dev/null || true
  fi
  stop_server lighttpd
}

# The set-up included in Debian's default site, as an operator does.
run_nginx() {
  echo "nginx with fcgiwrap: include snippets/marrowby.conf in the default site"
  sed -i 's|^\(\s*server_name _;\)|\1\n\tinclude snippets/marrowby.conf;|' /etc/nginx/sites-available/default
  if start_server nginx; then
    compare_outside nginx "the guestbook on"
    check_site Nginx+Visitor 127.0.13.13 421 headers
    check_moderation nginx
    check_flood 127.0.0.23 "one address"
    check_flood net64 "two addresses of one IPv6 /64"
  else
    fail "nginx or fcgiwrap does not start with the guestbook on"
    tail -n 20 /var/log/nginx/error.log 2>/dev/null || true
  fi
  stop_server nginx
}

# The FastCGI twins of the three set-ups, each turned on instead of its CGI
# one: the same checks, and the guestbook served by processes that outlive
# their requests.
check_fastcgi_processes() {  # what started them
  local pids
  pids=$(pgrep -u www-data -f '^/var/lib/marrowby/cgi-bin/marrowby.exe' | tr '\n' ' ' || true)
  [ -n "$pids" ] && pass "the guestbook runs as FastCGI processes of www-data started by $1" \
    || fail "no FastCGI process of the guestbook runs under $1"
}

run_fastcgi() {
  echo "Apache httpd with mod_fcgid: a2enconf marrowby-fastcgi instead of marrowby"
  a2disconf -q marrowby
  a2enconf -q marrowby-fastcgi
  if start_server apache; then
    check_site Apache+FastCGI 127.0.31.31 421 headers
    check_fastcgi_processes mod_fcgid
  else
    fail "apache2 does not start with marrowby-fastcgi on"
    tail -n 20 /var/log/apache2/error.log 2>/dev/null || true
  fi
  stop_server apache
  a2disconf -q marrowby-fastcgi
  a2enconf -q marrowby

  echo "lighttpd: lighty-enable-mod marrowby-fastcgi instead of marrowby"
  lighty-disable-mod marrowby >/dev/null
  lighty-enable-mod marrowby-fastcgi >/dev/null
  if start_server lighttpd; then
    check_site Lighttpd+FastCGI 127.0.32.32 421 headers
    check_fastcgi_processes lighttpd
  else
    fail "lighttpd does not start with marrowby-fastcgi on"
    tail -n 20 /var/log/lighttpd/error.log 2>/dev/null || true
  fi
  stop_server lighttpd
  lighty-disable-mod marrowby-fastcgi >/dev/null
  lighty-enable-mod marrowby >/dev/null

  # No systemd runs here: the programs are started as the snippet says to
  # start them where it does not.
  echo "nginx with the programs' own sockets: spawn-fcgi, include snippets/marrowby-fastcgi.conf"
  install -d -o www-data -g www-data /run/marrowby
  spawn-fcgi -u www-data -U www-data -s /run/marrowby/marrowby.socket -F 4 -P "$work/marrowby.pids" \
    -- /var/lib/marrowby/cgi-bin/marrowby.exe >/dev/null
  spawn-fcgi -u www-data -U www-data -s /run/marrowby/echostats.socket -P "$work/echostats.pids" \
    -- /var/lib/marrowby/cgi-bin/echostats.exe >/dev/null
  sed -i 's|include snippets/marrowby.conf;|include snippets/marrowby-fastcgi.conf;|' /etc/nginx/sites-available/default
  if start_server nginx; then
    check_site Nginx+FastCGI 127.0.33.33 421 headers
    check_fastcgi_processes spawn-fcgi
  else
    fail "nginx does not start with snippets/marrowby-fastcgi.conf"
    tail -n 20 /var/log/nginx/error.log 2>/dev/null || true
  fi
  stop_server nginx
  sed -i 's|include snippets/marrowby-fastcgi.conf;|include snippets/marrowby.conf;|' /etc/nginx/sites-available/default
  local pid
  for pid in $(cat "$work/marrowby.pids" "$work/echostats.pids" 2>/dev/null); do kill -TERM "$pid" 2>/dev/null || true; done
}

# Without the modules the package only suggests, the servers start with
# the guestbook on and serve it; only the limit on requests is off, and the
# package says so when it is installed again.
run_without_suggested_modules() {
  echo "without libapache2-mod-evasive and lighttpd-modules-lua"
  dpkg --remove libapache2-mod-evasive lighttpd-modules-lua >/dev/null 2>&1
  local output
  output=$(apt install --reinstall "$deb" 2>&1)
  [[ $output == *'Apache httpd serves the guestbook without its limit on requests per address until libapache2-mod-evasive is installed'* &&
     $output == *'lighttpd serves the guestbook without its limit on requests per address until lighttpd-modules-lua is installed'* ]] \
    && pass "installing the package names both missing modules" || fail "the install said: $output"
  if start_server apache; then
    compare_outside apache "without mod_evasive"
    check_site Apache+Bare 127.0.15.15 421 headers
  else
    fail "apache2 does not start without mod_evasive"
    tail -n 20 /var/log/apache2/error.log 2>/dev/null || true
  fi
  stop_server apache
  if start_server lighttpd; then
    grep -q "lighttpd-modules-lua" "$work/start.log" && pass "lighttpd says at its start that the limit on requests is off" \
      || fail "lighttpd's start said: $(cat "$work/start.log")"
    compare_outside lighttpd "without mod_magnet"
    check_site Lighttpd+Bare 127.0.16.16 403 ""
  else
    fail "lighttpd does not start without mod_magnet"
    tail -n 20 /var/log/lighttpd/error.log 2>/dev/null || true
  fi
  stop_server lighttpd
  a2disconf -q marrowby
  lighty-disable-mod marrowby >/dev/null
}

run_admin() {
  echo "marrowby-admin on the installed table"
  local output
  output=$(/usr/sbin/marrowby-admin --version)
  [ "$output" = "marrowby-admin $(cat "$view/version")" ] && pass "--version: $output" || fail "--version: $output"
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
  # What www-data may put at the programs' names while the package is away:
  # a directory holding a program of its own, and a link to a file of root's.
  runuser -u www-data -- mkdir "$Site/cgi-bin/marrowby.exe"
  runuser -u www-data -- touch "$Site/cgi-bin/marrowby.exe/echostats.exe"
  runuser -u www-data -- ln -s /etc/shadow "$Site/cgi-bin/echostats.exe"
  local shadow_sum
  shadow_sum=$(sha256sum </etc/shadow)
  output=$(apt install "$deb" 2>&1) || fail "installing again over what www-data left: $output"
  [ -f "$Site/cgi-bin/marrowby.exe" ] && [ -x "$Site/cgi-bin/marrowby.exe" ] && [ ! -L "$Site/cgi-bin/echostats.exe" ] \
    && [ "$(stat -c %U "$Site/cgi-bin/echostats.exe")" = root ] \
    && pass "installing again puts the programs in place of a directory and a link at their names" \
    || fail "after installing again: $(ls -lA "$Site/cgi-bin" | tr '\n' '|')"
  local moved
  moved=$(ls -d "$Site"/cgi-bin/marrowby.exe.moved-aside.* "$Site"/cgi-bin/echostats.exe.moved-aside.* 2>/dev/null | wc -l)
  [ "$moved" -eq 2 ] && [[ $output == *"$Site/cgi-bin/marrowby.exe was not the package's; moved aside to"* ]] \
    && [[ $output == *"$Site/cgi-bin/echostats.exe was not the package's; moved aside to"* ]] \
    && [ -f "$(ls -d "$Site"/cgi-bin/marrowby.exe.moved-aside.*)/echostats.exe" ] \
    && pass "what stood at the programs' names is moved aside whole, and the install says so" \
    || fail "moved aside: $moved; the install said: $output"
  [ "$(sha256sum </etc/shadow)" = "$shadow_sum" ] && pass "the link's target is left alone" || fail "/etc/shadow changed"
  [ -z "$(ls -A "$Site/cgi-bin" | grep '^\.marrowby-new\.' || true)" ] && pass "no staged copy left" \
    || fail "staged copies left: $(ls -A "$Site/cgi-bin")"
  [ -L "$apache_on" ] && [ -L "$lighttpd_on" ] \
    && pass "installing again turns both set-ups on again" || fail "the set-ups stayed off"
  [ "$(stat -c %U "$Table")" = www-data ] && pass "installing hands a table of root's back to www-data" \
    || fail "the table stayed $(stat -c %U "$Table")'s"
  rm -rf "$Site"/cgi-bin/*.moved-aside.*
  # A name www-data chose, with a terminal's escape sequence in it.
  runuser -u www-data -- touch "$Site/cgi-bin/$(printf 'note\033]0;owned\007.txt')"
  output=$(apt purge marrowby 2>&1)
  [[ $output == *"left in $Site/cgi-bin"* ]] && pass "purge says where the table was left" || fail "purge said: $output"
  [[ $output != *$'\033'* && $output == *'note?]0;owned?.txt'* ]] \
    && pass "purge prints the names it lists without their control bytes" || fail "purge printed: $(cat -A <<<"$output")"
  [ "$(sha256sum <"$Table" 2>/dev/null)" = "$table_sum" ] && pass "purge leaves the table as it was" \
    || fail "purge changed or deleted the table"
  local leftovers
  leftovers=$(ls -d "$Site/cgi-bin/marrowby.exe" "$Site/htdocs" /etc/apache2/conf-available/marrowby.conf \
    "$apache_on" "$lighttpd_on" /etc/lighttpd/conf-available/50-marrowby.conf \
    /etc/nginx/snippets/marrowby.conf /etc/logrotate.d/marrowby /usr/lib/marrowby /etc/cron.d/marrowby \
    /lib/systemd/system/marrowby-notify.timer /etc/systemd/system/timers.target.wants/marrowby-notify.timer \
    2>/dev/null || true)
  [ -z "$leftovers" ] && pass "purge removes what the package made" || fail "purge left: $leftovers"
}

record_before
install_package
run_apache
run_lighttpd
run_nginx
run_fastcgi
run_admin
run_logrotate
run_without_suggested_modules
run_remove_and_purge

if [ "$failures" -gt 0 ]; then
  echo "package test: $failures check(s) failed"
  exit 1
fi
echo "package test: every check passed (in a private view of the system: nothing of it is left on the machine)"

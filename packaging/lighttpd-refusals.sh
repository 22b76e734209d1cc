#!/bin/sh
# Run by lighttpd as it reads /etc/lighttpd/conf-available/50-marrowby.conf
# (include_shell): writes the refusals of the guestbook's set-up. Where
# Debian's lighttpd-modules-lua is installed, mod_magnet writes them, with
# the site's headers, after the limit on requests per address; otherwise
# mod_access does, and this says on lighttpd's standard error that the
# limit is off. (With both, mod_access would answer first.)
if [ -e /usr/lib/lighttpd/mod_magnet.so ]; then
    refuse='magnet.attract-raw-url-to = ("/usr/share/marrowby/lighttpd-refusal.lua")'
    other_host='magnet.attract-raw-url-to = ("/usr/share/marrowby/lighttpd-other-host.lua")'
    echo_page='magnet.attract-raw-url-to = ("/etc/lighttpd/marrowby-flood-limit.lua", "/usr/share/marrowby/lighttpd-refusal.lua")'
    cat <<'EOF'
server.modules += ("mod_magnet")
# A flood from one address (an IPv6 /64) is answered 429 before it reaches
# a program; the limit is in the flood limit's file.
$HTTP["url"] =~ "^/marrowby/" {
  magnet.attract-raw-url-to = ("/etc/lighttpd/marrowby-flood-limit.lua")
}
EOF
else
    echo "marrowby: no limit on requests per address: lighttpd's mod_magnet is missing (apt-get install lighttpd-modules-lua)" >&2
    echo "# mod_magnet is not installed: no limit on requests per address"
    refuse='url.access-deny = ("")'
    other_host=$refuse
    echo_page=$refuse
fi
cat <<EOF
\$HTTP["url"] =~ "^/marrowby/" {
  \$HTTP["host"] !~ "(?i)^(?:(?:" + var.marrowby_hosts + ")(?::[0-9]+)?)?\$" {
    $other_host
  }
}
\$HTTP["url"] =~ "^/marrowby/echostats\\.exe(/|\$)" {
  \$HTTP["remote-ip"] != "127.0.0.0/8" {
    \$HTTP["remote-ip"] != "::1" {
      $echo_page
    }
  }
}
\$HTTP["url"] =~ "(?i)^/marrowby/.*\\.(dbf|err|lim|blk|hld|jnl|ntf|ntm)(/|\$)" {
  setenv.add-response-header = var.marrowby_headers
  $refuse
}
EOF

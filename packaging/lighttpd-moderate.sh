#!/bin/sh
# Run by lighttpd as it reads /etc/lighttpd/conf-available/50-marrowby.conf
# (include_shell): writes the moderation page's set-up. While
# /etc/marrowby/moderators (an htpasswd file: htpasswd -B -c FILE NAME) is
# missing, the page is refused; once it is there, lighttpd asks for a
# moderator's name and password and only then starts the page.
moderators=/etc/marrowby/moderators
if [ ! -f "$moderators" ]; then
    cat <<'REFUSED'
$HTTP["url"] =~ "^/marrowby/moderate(/|$)" {
  url.access-deny = ("")
}
REFUSED
    exit 0
fi
cat <<'MODERATE'
server.modules += ("mod_authn_file")
$HTTP["url"] =~ "^/marrowby/moderate$" {
  auth.backend = "htpasswd"
  auth.backend.htpasswd.userfile = "/etc/marrowby/moderators"
  auth.require = ("/marrowby/moderate" => (
    "method" => "basic",
    "realm" => "Marrowby moderation",
    "require" => "valid-user",
  ))
  alias.url = ("/marrowby/moderate" => "/var/lib/marrowby/cgi-bin/moderate.exe")
  cgi.assign = (".exe" => "")
  setenv.add-response-header = (
    "Content-Security-Policy" => "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'",
    "X-Content-Type-Options" => "nosniff",
    "Referrer-Policy" => "same-origin",
    "Cache-Control" => "no-store",
  )
}
$HTTP["url"] == "/marrowby/moderate.css" {
  alias.url = ("/marrowby/moderate.css" => "/var/lib/marrowby/htdocs/marrowby/moderate.css")
}
MODERATE

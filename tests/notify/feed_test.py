#!/usr/bin/env python3
"""The Atom feed through a served site: scripts/serve on a free loopback
port, visitors signing over HTTP with new entries held, the operator
approving and hiding with marrowby-admin, and the feed read as a feed
reader reads it (python3-feedparser) and checked well-formed (xmllint)."""
import http.client
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

import feedparser

SKIP = 77
CHECKOUT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PROGRAMS = os.environ.get("MARROWBY_PROGRAMS", os.path.join(CHECKOUT, "build"))
WORK = os.environ.get("MARROWBY_WORK", tempfile.gettempdir())
PRIVATE = {"ADDRESS": "Private-Street 9", "POSTAL": "PRIVPOST1", "PHONE": "5550001",
           "FAX": "5550002", "EMAIL": "private@mail.example", "PASSWORD": "Private-Pw-42"}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def reachable_by_web_server(directory):
    if os.geteuid() != 0:
        return True
    return subprocess.run(["setpriv", "--reuid=www-data", "--regid=www-data", "--init-groups",
                           "--", "test", "-x", directory]).returncode == 0


class Site:
    def __init__(self, root, *options, env=None):
        self.port = free_port()
        self.site = os.path.join(root, "site")
        self.process = subprocess.Popen(
            [os.path.join(CHECKOUT, "scripts", "serve"), "--programs", PROGRAMS, "--port",
             str(self.port), "--site", self.site, "--no-change-limit", *options],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
        output = ""
        deadline = time.monotonic() + 30
        while "Press Ctrl-C to stop." not in output:
            line = self.process.stdout.readline()
            if not line or time.monotonic() > deadline:
                raise AssertionError("scripts/serve did not start:\n" + output)
            output += line
        self.table = os.path.join(self.site, "cgi-bin", "marrowby.DBF")

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def request(self, method, path, body=None, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=20)
        all_headers = {"Host": f"127.0.0.1:{self.port}"}
        all_headers.update(headers or {})
        if body is not None:
            all_headers["Content-Type"] = "application/x-www-form-urlencoded"
        connection.request(method, path, body=body, headers=all_headers)
        response = connection.getresponse()
        data = response.read()
        connection.close()
        return response.status, {k.lower(): v for k, v in response.getheaders()}, data

    def sign(self, name, comment, city="Leeds", webpage=""):
        fields = dict(FILEBASE="MARROWBY", FUNCTION="NEW", NAME=name, CITY=city, STATE="Yorks",
                      COUNTRY="UK", WEBPAGE=webpage, COMMENT=comment, **PRIVATE)
        status, _, _ = self.request("POST", "/marrowby/marrowby.exe",
                                    urllib.parse.urlencode(fields))
        assert status == 200, status

    def admin(self, *words):
        done = subprocess.run([os.path.join(PROGRAMS, "marrowby-admin"), self.table, *words],
                              capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        return done.stdout

    def feed(self, headers=None):
        return self.request("GET", "/marrowby/feed.atom", headers=headers)


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def check_valid(body):
    linted = subprocess.run(["xmllint", "--noout", "-"], input=body, capture_output=True)
    check(linted.returncode == 0, "xmllint: " + linted.stderr.decode())
    parsed = feedparser.parse(body)
    check(not parsed.bozo, f"feedparser: {parsed.get('bozo_exception')}")
    check(parsed.version == "atom10", f"read as {parsed.version}")
    return parsed


def main():
    if not shutil.which("xmllint") or not shutil.which("lighttpd"):
        print("skipped: xmllint or lighttpd is not installed")
        return SKIP
    parent = WORK if reachable_by_web_server(WORK) else tempfile.gettempdir()
    return (on_a_site(parent, "notify-feed-", check_feed, "--hold-new")
            or on_a_site(parent, "notify-serve-", check_serve_notify, "--notify",
                         "owner@example.org", env_for=failing_sendmail))


def check_feed(site):
    """The feed through a served site, from an empty book to hidden and
    held entries."""
    # An empty book: a valid feed with no entry.
    status, headers, body = site.feed()
    check(status == 200, status)
    check(headers.get("content-type", "").startswith("application/atom+xml"), headers)
    check(check_valid(body).entries == [], "entries in an empty book")

    markup = 'Ann <b>&amp;</b> "quoted" \x01\x07\x1b Zo\u00eb \u2019'
    site.sign(markup, "Line one\r\nline <two> & \x00\x0b end", webpage="http://ann.example/")
    for i in range(2, 26):
        site.sign(f"Guest {i}", f"Comment {i}")
    site.sign("Still Held", "waiting")
    site.admin("approve", *[str(n) for n in range(1, 26)])
    site.admin("hide", "24")

    status, headers, body = site.feed()
    check(status == 200, status)
    etag, last_modified = headers.get("etag"), headers.get("last-modified")
    check(etag and last_modified, headers)
    parsed = check_valid(body)
    titles = [entry.title for entry in parsed.entries]
    expected = [f"Guest {i}" for i in (25, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12,
                                       11, 10, 9, 8, 7, 6, 5)]
    check(titles == expected, titles)
    text = body.decode("utf-8")
    for absent in ("Still Held", "Guest 24", *PRIVATE.values()):
        check(absent not in text, f"{absent!r} is in the feed")
    first = parsed.entries[0]
    check(first.link.endswith("/marrowby/marrowby.exe?FILEBASE=MARROWBY&FUNCTION=READGOTO"
                              "&RECORD=25"), first.link)
    check(first.id == first.link, first.id)
    check(first.content[0].value == "Comment 25", first.content)
    check("Leeds, Yorks, UK" in first.summary, first.summary)
    check(first.updated_parsed is not None, first.updated)

    # The record page the link names is the entry's.
    status, _, page = site.request("GET", urllib.parse.urlsplit(first.link)._replace(
        scheme="", netloc="").geturl())
    check(status == 200 and b"Guest 25" in page, page[:300])

    # Nothing changed: 304 with no body, for either validator.
    status, headers304, body = site.feed({"If-None-Match": etag})
    check(status == 304 and body == b"", (status, body[:100]))
    check(headers304.get("etag") == etag, headers304)
    time.sleep(1.1)  # Last-Modified counts once its second is over
    status, _, body = site.feed({"If-Modified-Since": last_modified})
    check(status == 304 and body == b"", (status, body[:100]))

    # Hiding the newest four shows the first entry, its markup as text.
    site.admin("hide", "25", "23", "22", "21")
    status, headers, body = site.feed({"If-None-Match": etag,
                                       "If-Modified-Since": last_modified})
    check(status == 200 and headers.get("etag") != etag, (status, headers))
    parsed = check_valid(body)
    names = [entry.title for entry in parsed.entries]
    check(len(names) == 20 and names[-1].startswith("Ann"), names)
    ann = parsed.entries[-1]
    check(ann.title.startswith('Ann <b>&amp;</b> "quoted"'), ann.title)
    check("http://ann.example/" in ann.summary, ann.summary)

    # The guestbook's own pages are what they were.
    status, headers, page = site.request("GET", "/marrowby/marrowby.exe?")
    check(status == 200 and headers.get("content-type", "").startswith("text/html"), headers)
    status, _, _ = site.request("POST", "/marrowby/feed.atom", "x=1")
    check(status == 405, status)
    print("ok   the feed through a served site")


def check_serve_notify(site):
    """scripts/serve --notify: the setting reaches the guestbook, and the
    delivery beside the site runs. sendmail is pointed at a configuration
    that is not there (MAIL_CONFIG), so it refuses without reaching any mail
    queue of the machine's, and the refusal is what the error log says."""
    site.sign("Told Guest", "Hello")
    log = os.path.join(site.site, "cgi-bin", "marrowby.ERR")
    spool = os.path.join(site.site, "cgi-bin", "marrowby.NTF")
    said = b""
    for _ in range(200):
        if os.path.exists(log):
            with open(log, "rb") as f:
                said = f.read()
            if b"Sendmail Failed: Notices Wait" in said:
                break
        time.sleep(0.1)
    check(b"Sendmail Failed: Notices Wait" in said, f"the delivery did not run: {said!r}")
    with open(spool, "rb") as f:
        check(b" new 0000000001 owner@example.org\n" in f.read(), "the notice does not wait")
    print("ok   scripts/serve --notify notes the signing and runs the delivery")


def failing_sendmail(root):
    """The environment of a site whose sendmail finds no mail system."""
    return dict(os.environ, MAIL_CONFIG=os.path.join(root, "no-mail-system"))


def on_a_site(parent, prefix, checks, *options, env_for=lambda root: None):
    """Serves a site with scripts/serve's options under a fresh directory in
    parent, runs checks(site) on it and takes it all down again: 0 when
    every check held, 1 (said as FAIL) otherwise."""
    root = tempfile.mkdtemp(prefix=prefix, dir=parent)
    os.chmod(root, 0o755)
    site = Site(root, *options, env=env_for(root))
    try:
        checks(site)
        return 0
    except AssertionError as failure:
        print(f"FAIL {failure}")
        return 1
    finally:
        site.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

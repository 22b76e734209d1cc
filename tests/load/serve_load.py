"""The guestbook served by lighttpd under load: scripts/serve lays out a
site on a free loopback port, with the limits on changes and on requests per
client turned off since every request comes from 127.0.0.1, ApacheBench
(Debian's apache2-utils) posts the entry form at a concurrency of 8 or more,
a bounded number of times, and meanwhile another client pages through the
list in a loop.

Runs wait their turn for each other's locks, so nobody is refused. Checked,
the table read with Debian's python3-dbfread:
  - every request was answered with status 200;
  - every signing stored its entry, whole, as a record of its own;
  - every list page was the list, with the status line "Ready";
  - the error log holds nothing but the first run's note that there was no
    table yet: it does not grow under load.

Usage: serve_load.py --checkout DIR --programs DIR [--requests N] [--concurrency N]
Exits 77 (skipped) when lighttpd or ab is missing.
"""

import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

import dbfread

ENTRY = [
    ("NAME", "Load Test"), ("ADDRESS", "1 Busy Street"), ("CITY", "Marrowby"),
    ("STATE", "North Riding"), ("COUNTRY", "England"), ("POSTAL", "MB1 2AB"),
    ("PHONE", "01234 567890"), ("EMAIL", "load@example.org"), ("FAX", "01234 567891"),
    ("WEBPAGE", "http://example.org/load"), ("COMMENT", "Signed under load. " * 12),
    ("PASSWORD", "loadpw"),
]
FORM = [("FILEBASE", "MARROWBY"), ("FUNCTION", "NEW")] + ENTRY
STORED = {name: value[:length].rstrip(" ") for (name, value), length in
          zip(ENTRY, [40, 40, 20, 20, 20, 20, 20, 40, 20, 60, 254, 8])}
LIST_FORM = [("FILEBASE", "MARROWBY"), ("MENU", "LIST")]
READY_LIST = (b"<TITLE>Marrowby - List</TITLE>", b"<CENTER>Ready</CENTER>")
LINE_END = b"\x0a\x0d"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start_site(checkout, programs, site):
    """scripts/serve on a free port; another process may take the port
    between the look-up and lighttpd's bind, so a refused start tries
    another."""
    for _ in range(5):
        port = free_port()
        server = subprocess.Popen(
            # Load from one address: neither the guestbook's limit on changes
            # nor the server's on requests may refuse it.
            ["bash", os.path.join(checkout, "scripts/serve"), "--programs", programs,
             "--site", site, "--port", str(port), "--no-change-limit", "--no-flood-limit"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, start_new_session=True)
        output = ""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            line = server.stdout.readline()
            if not line:
                break
            output += line
            if "/marrowby/marrowby.exe?" in line and line.startswith("  http://"):
                return server, port
        server.wait(timeout=10)
        if "already in use" not in output:
            raise RuntimeError("scripts/serve did not start:\n" + output)
    raise RuntimeError("no free port found for scripts/serve")


def stop_site(server):
    # Ctrl-C, as an operator stops it.
    os.killpg(server.pid, signal.SIGINT)
    try:
        server.wait(timeout=15)
    except subprocess.TimeoutExpired:
        os.killpg(server.pid, signal.SIGKILL)
        server.wait()


def log_entries(path):
    """The error log's entries, and whether it is nothing but whole ones."""
    if not os.path.exists(path):
        return [], True
    data = open(path, "rb").read()
    lines = data.split(LINE_END)
    whole = lines[-1] == b"" and (len(lines) - 1) % 4 == 0
    lines = lines[:-1]
    whole = whole and all(b"\n" not in line and b"\r" not in line for line in lines)
    return [lines[i:i + 4] for i in range(0, len(lines) - len(lines) % 4, 4)], whole


def table_records(path):
    table = dbfread.DBF(path, load=True, encoding="ascii", char_decode_errors="strict")
    return table.header.numrecords, list(table.records), list(table.deleted)


def run_ab(url, body_file, requests, concurrency):
    result = subprocess.run(
        ["ab", "-q", "-n", str(requests), "-c", str(concurrency), "-s", "60", "-l",
         "-p", body_file, "-T", "application/x-www-form-urlencoded", url],
        capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        raise AssertionError("ab failed:\n" + result.stdout + result.stderr)

    def number(label):
        found = re.search(r"^" + label + r":\s+(\d+)", result.stdout, re.M)
        return int(found.group(1)) if found else 0

    return number("Complete requests"), number("Failed requests"), number("Non-2xx responses"), result.stdout


class Lister(threading.Thread):
    """Lists the book over and over until stopped, counting the pages that
    were not the list."""

    def __init__(self, url):
        super().__init__(daemon=True)
        self.url = url
        self.stopping = threading.Event()
        self.pages = 0
        self.failures = []

    def run(self):
        body = urllib.parse.urlencode(LIST_FORM).encode()
        while not self.stopping.is_set():
            try:
                with urllib.request.urlopen(self.url, data=body, timeout=30) as answer:
                    page = answer.read()
                    ok = answer.status == 200 and all(part in page for part in READY_LIST)
            except OSError as error:
                page, ok = repr(error).encode(), False
            self.pages += 1
            if not ok and len(self.failures) < 5:
                self.failures.append(page[:2000])
            elif not ok:
                self.failures.append(b"")


def check(condition, message, failures):
    if not condition:
        failures.append(message)


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("--checkout", required=True)
    arguments.add_argument("--programs", required=True)
    arguments.add_argument("--requests", type=int, default=1000)
    arguments.add_argument("--concurrency", type=int, default=16)
    options = arguments.parse_args()
    for tool in ("/usr/sbin/lighttpd", shutil.which("ab") or "/usr/bin/ab"):
        if not os.path.exists(tool):
            print(f"skipped: {tool} is not installed")
            return 77

    failures = []
    with tempfile.TemporaryDirectory(prefix="marrowby-load-") as scratch:
        # Started as root, scripts/serve runs the programs as www-data, which
        # must reach the site inside.
        os.chmod(scratch, 0o755)
        site = os.path.join(scratch, "site")
        body_file = os.path.join(scratch, "entry.form")
        with open(body_file, "w") as body:
            body.write(urllib.parse.urlencode(FORM))
        server, port = start_site(options.checkout, options.programs, site)
        url = f"http://127.0.0.1:{port}/marrowby/marrowby.exe?"
        try:
            # One signing first, alone: the first run creates the table.
            with urllib.request.urlopen(url, data=open(body_file, "rb").read(), timeout=30) as answer:
                check(b"<B>Page #</B> 1 <B> of </B> 1" in answer.read(), "the first signing was not page 1", failures)
            lister = Lister(url)
            lister.start()
            started = time.monotonic()
            try:
                complete, failed, non_2xx, report = run_ab(url, body_file, options.requests,
                                                           options.concurrency)
            finally:
                seconds = time.monotonic() - started
                lister.stopping.set()
                lister.join(timeout=60)
        finally:
            stop_site(server)

        cgi = os.path.join(site, "cgi-bin")
        count, live, deleted = table_records(os.path.join(cgi, "marrowby.DBF"))
        entries, whole = log_entries(os.path.join(cgi, "marrowby.ERR"))

        check(complete == options.requests, f"ab completed {complete} of {options.requests} requests", failures)
        check(non_2xx == 0, f"{non_2xx} answers were not 200", failures)
        check(whole, "the error log holds a broken entry", failures)
        # The first signing's own entry: the table did not exist yet.
        check(entries and entries[0][3] == b"Can't Append File (open: No such file or directory)", "the first run did not log its missing table", failures)
        check(len(entries) == 1, f"the error log grew under load: {entries[1:6]!r}", failures)
        check(lister.pages > 0, "no list page was asked for while signing", failures)
        check(not lister.failures,
              f"{len(lister.failures)} of {lister.pages} list pages failed; the first: {lister.failures[:1]!r}",
              failures)
        check(deleted == [], "records marked deleted appeared", failures)
        check(len(live) == count, f"the header counts {count} records, {len(live)} are there", failures)
        for number, record in enumerate(live, start=1):
            values = {name: record[name] for name in STORED}
            if values != STORED or not re.fullmatch(r"\d{4}/\d\d/\d\d", record["DATE"]) or \
                    not re.fullmatch(r"\d\d:\d\d:\d\d", record["TIME"]):
                failures.append(f"record {number} is not the entry posted: {dict(record)!r}")
                break
        check(count - 1 == complete, f"{count - 1} entries stored for {complete} requests", failures)
        print(f"{complete} signings at concurrency {options.concurrency} in {seconds:.1f} s: "
              f"{count - 1} stored ({failed} answers of another length); "
              f"{lister.pages} list pages meanwhile, {len(lister.failures)} failed; "
              f"{len(entries)} error log entries")
    if failures:
        print("\n".join(failures))
        print(report)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

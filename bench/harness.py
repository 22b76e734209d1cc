"""The benchmarks behind bench/run: builds the tables and the floors, runs the
sections asked for and prints one plain-text report on standard output
(progress goes to standard error). bench/run has installed the tools and
checked the programs before this starts; see bench/run --help.
"""

import argparse
import datetime
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import time
import urllib.request

import cgi_runs
import tables
from cgi_runs import Arm, Command, Spread, cgi_environment

SECTIONS = ("pages", "suspect", "search", "server", "fastcgi", "growth", "cluster")
# The cluster section needs root and a GlusterFS volume: it runs when asked.
DEFAULT_SECTIONS = SECTIONS[:-1]
PAGE_TABLE = 10_000
SEARCH_TABLE = 100_000
SEARCH_SIZES = (1_000, 100_000, 1_000_000)
GROWTH_SIZES = (1_000, 10_000, 100_000, 1_000_000)
QUICK_LARGEST = 100_000
FLUSH_CALLS = ("fsync", "fdatasync", "sync_file_range", "msync")
SEARCH_QUERY = ("FILEBASE=MARROWBY&FUNCTION=LOCATENEXT&FIELDNAME=NAME&FIELDNUM=2"
                "&NAME=nobody&LOCATEVALUE=0&RECORD=1&DIRECTION=0")
SEARCH_FOUND_NOTHING = b"nobody - Not Found "
SQLITE_QUERY = "SELECT * FROM guests WHERE name LIKE '%nobody%';"
HERE = os.path.dirname(os.path.abspath(__file__))


def progress(text):
    print(text, file=sys.stderr, flush=True)


def number(value):
    return "{:,}".format(value)


def ratio(a, b):
    return a / b if b else float("inf")


def read_query(middle):
    return "FILEBASE=MARROWBY&FUNCTION=READGOTO&RECORD=%d" % middle


def list_query(middle):
    return "FILEBASE=MARROWBY&FUNCTION=LISTNEXT&RECORD=%d" % middle


def list_expectations(middle):
    # LISTNEXT n shows the ten records n to n + 9.
    return [b'VALUE=" %d "' % middle, tables.guest_name(middle + 9).encode() + b" "]


def read_expectations(middle):
    return [tables.guest_name(middle).encode() + b" "]


def write_page_header(directory, page):
    """Writes `page` into directory/page.h as the byte array a floor
    program includes and writes out."""
    with open(os.path.join(directory, "page.h"), "w") as header:
        header.write("static const unsigned char page[%d] = {\n" % len(page))
        for start in range(0, len(page), 16):
            header.write("".join("%d," % b for b in page[start:start + 16]) + "\n")
        header.write("};\n")


class Settings:
    def __init__(self, quick, runs):
        self.quick = quick
        self.page_runs = runs or (100 if quick else 500)
        self.memory_runs = 5 if quick else 20
        self.search_runs = 20 if quick else 100
        self.search_budget = 8 if quick else 25
        self.growth_runs = 50 if quick else 200
        self.growth_budget = 3 if quick else 10
        self.wrk_seconds = 2 if quick else 5  # per round; two rounds per side
        self.sizes = [n for n in GROWTH_SIZES if not quick or n <= QUICK_LARGEST]


class Bench:
    """The scratch directory's tables, floors and programs, made once each."""

    def __init__(self, build, scratch, settings):
        self.build = build
        self.program = os.path.join(build, "marrowby")
        self.scratch = scratch
        self.settings = settings
        self.signed = None
        self.tables = {}
        self.floors = {}
        self.work = os.path.join(scratch, "work")
        os.makedirs(self.work, exist_ok=True)

    def place_program(self, directory):
        os.makedirs(directory, exist_ok=True)
        placed = os.path.join(directory, "marrowby")
        shutil.copy2(self.program, placed)
        return placed

    def signed_table(self):
        if self.signed is None:
            progress("signing %d entries through the program" % tables.SIGNED_ENTRIES)
            program = self.place_program(os.path.join(self.scratch, "signed"))
            self.signed = tables.sign_entries(program, tables.SIGNED_ENTRIES)
        return self.signed

    def table(self, count):
        """The directory of a program copy with a table of `count` records."""
        if count not in self.tables:
            progress("building the %s-record table" % number(count))
            directory = os.path.join(self.scratch, "tables", str(count))
            program = self.place_program(directory)
            tables.grow_table(self.signed_table(), tables.table_path(program), count)
            self.tables[count] = directory
        return self.tables[count]

    def floor(self, name, page):
        """A floor program writing `page`, built once per name; the page it
        writes, which a later capture of the same request matches in size
        though perhaps not in its clock time."""
        if name not in self.floors:
            directory = os.path.join(self.scratch, "floors", name)
            os.makedirs(directory, exist_ok=True)
            write_page_header(directory, page)
            program = os.path.join(directory, "floor")
            subprocess.run(["gcc", "-O2", "-I", directory, "-o", program,
                            os.path.join(HERE, "floor.c")], check=True)
            # The same program linked statically, as the guestbook is: what
            # is left of a process's cost without the dynamic loader.
            subprocess.run(["gcc", "-O2", "-static", "-I", directory, "-o", program + "-static",
                            os.path.join(HERE, "floor.c")], check=True)
            self.floors[name] = (program, page)
        program, written = self.floors[name]
        if len(written) != len(page):
            raise SystemExit("the %s is %d bytes now, %d before" % (name, len(page), len(written)))
        return program, written

    def marrowby(self, directory, method, query="", body=b""):
        program = os.path.join(directory, "marrowby")
        return Command(program, cgi_environment(program, method, query, body), body)

    def floor_command(self, floor, like, directory):
        """The floor run the way `like` is run, in the same directory."""
        return Command(floor, like.environment, like.body, directory=directory)


def check_page(name, page, expected):
    for text in expected:
        if text not in page:
            raise SystemExit("the %s does not hold %r:\n%s"
                             % (name, text, page.decode("latin-1")))


def floor_for(bench, name, command, expected):
    """Captures the page `command` answers, checks it is the page meant, and
    builds the floor that writes the same bytes."""
    page = cgi_runs.capture(command, bench.work)
    check_page(name, page, expected)
    floor, page = bench.floor(name.replace(" ", "-"), page)
    floor_command = bench.floor_command(floor, command, command.directory)
    if cgi_runs.capture(floor_command, bench.work) != page:
        raise SystemExit("the floor for the %s does not write the captured page" % name)
    return page, floor_command


def static_floor_for(bench, floor_command, page):
    """The static build of a floor, run the same way."""
    static = bench.floor_command(floor_command.program + "-static", floor_command,
                                 floor_command.directory)
    if cgi_runs.capture(static, bench.work) != page:
        raise SystemExit("the static floor does not write the captured page")
    return static


def total_calls(counts):
    return sum(counts.values())


def record_count(table):
    with open(table, "rb") as f:
        return tables.Layout(f.read()).record_count


# ---------------------------------------------------------------- sections

def pages_section(bench):
    settings = bench.settings
    directory = bench.table(PAGE_TABLE)
    middle = PAGE_TABLE // 2
    cases = [
        ("welcome page", bench.marrowby(directory, "GET"), [b"<TITLE>Marrowby</TITLE>"]),
        ("record page", bench.marrowby(directory, "GET", read_query(middle)),
         read_expectations(middle)),
        ("list page", bench.marrowby(directory, "GET", list_query(middle)),
         list_expectations(middle)),
    ]
    # Signings append to a table of their own, a copy of the same table.
    signing_directory = os.path.join(bench.scratch, "signing")
    bench.place_program(signing_directory)
    shutil.copy2(os.path.join(directory, "marrowby.DBF"),
                 os.path.join(signing_directory, "marrowby.DBF"))
    signing = tables.entry_form(PAGE_TABLE + 1)
    signing_command = bench.marrowby(signing_directory, "POST", body=signing)
    # Counted against the limit on changes per client like any visitor's
    # signing, under a limit no run of the benchmark reaches.
    signing_command.environment["MARROWBY_CHANGE_LIMIT"] = "999999999"
    cases.append(("NEW (signing)", signing_command, [b"Guest %d " % (PAGE_TABLE + 1)]))

    lines = [
        "Per request, whole process, on a %s-record table: the guestbook against a"
        % number(PAGE_TABLE),
        "floor (bench/floor.c, gcc -O2) writing the same page bytes. Wall time over %s"
        % number(settings.page_runs),
        "runs of each, interleaved: median (p10-p90) in ms. Peak memory: median max RSS",
        "in KB (GNU time, %d runs each). System calls: one run under strace -f."
        % settings.memory_runs,
        "The same floor linked with -static, as the guestbook is, runs alongside: its",
        "median and the guestbook's ratio to it are the last two columns.",
        "",
        "  %-14s %6s  %-22s %-22s %6s %8s %6s" % ("case", "bytes", "marrowby ms", "floor ms",
                                                  "ratio", "static", "ratio"),
    ]
    resources = [
        "",
        "  %-14s %16s %7s %6s %21s %6s" % ("", "peak KB marrowby", "floor", "ratio",
                                         "system calls marrowby", "floor"),
    ]
    notes = []
    for name, command, expected in cases:
        progress("pages: %s" % name)
        page, floor = floor_for(bench, name, command, expected)
        static_floor = static_floor_for(bench, floor, page)
        table = os.path.join(command.directory, "marrowby.DBF")
        before = record_count(table)
        arms = cgi_runs.run_interleaved(
            [Arm("marrowby", command, settings.page_runs, 3600, 3),
             Arm("floor", floor, settings.page_runs, 3600, 3),
             Arm("static floor", static_floor, settings.page_runs, 3600, 3)], bench.work)
        stored = record_count(table) - before
        marrowby, baseline = Spread(arms[0].times), Spread(arms[1].times)
        static_baseline = Spread(arms[2].times)
        peaks = cgi_runs.peak_memory_kb([command, floor], bench.work, settings.memory_runs)
        calls = [total_calls(cgi_runs.system_calls(c, bench.work)) for c in (command, floor)]
        lines.append("  %-14s %6s  %-22s %-22s %6.2f %8s %6.2f" % (
            name, number(len(page)), spread_text(marrowby), spread_text(baseline),
            ratio(marrowby.median, baseline.median), milliseconds(static_baseline.median),
            ratio(marrowby.median, static_baseline.median)))
        resources.append("  %-14s %16s %7s %6.2f %21s %6s" % (
            name, number(int(peaks[0])), number(int(peaks[1])), ratio(peaks[0], peaks[1]),
            number(calls[0]), number(calls[1])))
        if name.startswith("NEW"):
            signed = arms[0].warmed + len(arms[0].times)
            if stored != signed:
                raise SystemExit("%d signings stored %d records" % (signed, stored))
            flushes = cgi_runs.system_calls(command, bench.work, FLUSH_CALLS)
            notes.append("  NEW: %d flushes to disk per signing (%s; strace -f); each of the"
                         % (total_calls(flushes), ", ".join(
                             "%s %d" % item for item in sorted(flushes.items())) or "none"))
            notes.append("  %s signings run stored its record (%s records before, %s after)."
                         % (number(signed), number(before), number(before + stored)))
        elif stored != 0:
            raise SystemExit("the %s changed the table's record count" % name)
    lines += resources
    lines.append("")
    lines.append("  Goal: time ratio 1.0 or less; at most 1.3 for the pages that only read.")
    lines += notes
    return lines


def milliseconds(value):
    """Four figures or so, whatever the size."""
    if value >= 1000:
        return "{:,.0f}".format(value)
    if value >= 100:
        return "%.1f" % value
    if value >= 10:
        return "%.2f" % value
    return "%.3f" % value


def spread_text(spread):
    return "%s (%s-%s)" % (milliseconds(spread.median), milliseconds(spread.low),
                           milliseconds(spread.high))


def search_section(bench):
    settings = bench.settings
    directory = bench.table(SEARCH_TABLE)
    database = os.path.join(bench.scratch, "rows.db")
    if not os.path.exists(database):
        progress("copying the %s records into SQLite" % number(SEARCH_TABLE))
        rows = tables.build_sqlite(os.path.join(directory, "marrowby.DBF"), database)
        if rows != SEARCH_TABLE:
            raise SystemExit("the SQLite table holds %d rows" % rows)
    sqlite = shutil.which("sqlite3") or "/usr/bin/sqlite3"
    # The same rows: the name of a middle record is found there, once.
    probe = subprocess.run(
        [sqlite, database, "SELECT count(*) FROM guests WHERE name LIKE '%%%s%%';"
         % tables.guest_name(SEARCH_TABLE // 2)], stdout=subprocess.PIPE, check=True)
    if probe.stdout.strip() != b"1":
        raise SystemExit("SQLite does not find the middle record once: %r" % probe.stdout)
    scan = Command(sqlite, {}, b"", [database, SQLITE_QUERY], directory=bench.scratch)
    if cgi_runs.capture(scan, bench.work) != b"":
        raise SystemExit("sqlite3 finds rows that hold 'nobody'")

    # Every size's search beside the floor of reading its table once, all
    # interleaved, with sqlite3 at the size it holds; the one-record table
    # gives what a search costs before it has records to scan.
    sizes = [1] + [n for n in SEARCH_SIZES if n in settings.sizes]
    arms = {}
    for size in sizes:
        table_directory = bench.table(size)
        guestbook = bench.marrowby(table_directory, "GET", SEARCH_QUERY)
        check_page("search page at %s records" % number(size),
                   cgi_runs.capture(guestbook, bench.work), [SEARCH_FOUND_NOTHING])
        arms[size, "marrowby"] = Arm("marrowby", guestbook, settings.search_runs,
                                     settings.search_budget, 3)
        arms[size, "cat"] = Arm("cat", read_table_command(table_directory),
                                settings.search_runs, settings.search_budget, 3)
        if size == SEARCH_TABLE:
            arms[size, "sqlite3"] = Arm("sqlite3", scan, settings.search_runs,
                                        settings.search_budget, 3)
    progress("search: %s records, guestbook, cat and sqlite3"
             % ", ".join(number(n) for n in sizes))
    cgi_runs.run_interleaved(list(arms.values()), bench.work, warm_up=1)
    spreads = {key: Spread(arm.times) for key, arm in arms.items()}

    # Where a scan's time goes: the system calls a search on a small table
    # makes beyond those of a search on a table of one record.
    small = SEARCH_SIZES[0]
    counts = cgi_runs.system_calls(bench.marrowby(bench.table(small), "GET", SEARCH_QUERY),
                                   bench.work)
    one = cgi_runs.system_calls(bench.marrowby(bench.table(1), "GET", SEARCH_QUERY),
                                bench.work)
    per_record = {name: (count - one.get(name, 0)) / (small - 1)
                  for name, count in counts.items() if count != one.get(name, 0)}
    biggest = sorted(per_record.items(), key=lambda item: -item[1])

    def per_record_us(size, kind):
        return (spreads[size, kind].median - spreads[1, kind].median) * 1000 / (size - 1)

    guest, cat = spreads[SEARCH_TABLE, "marrowby"], spreads[SEARCH_TABLE, "cat"]
    lite = spreads[SEARCH_TABLE, "sqlite3"]
    lines = [
        "A search that finds nothing (a full scan), whole processes, interleaved with",
        "reading the same table once and, at %s records, with sqlite3 scanning the"
        % number(SEARCH_TABLE),
        "same rows; wall time, median (p10-p90) in ms.",
        "  marrowby: GET FUNCTION=LOCATENEXT, FIELDNUM=2 (NAME), NAME=nobody, LOCATEVALUE=0",
        '  sqlite3:  sqlite3 rows.db "%s"' % SQLITE_QUERY,
        "  cat:      cat marrowby.DBF > /dev/null",
        "",
        "  %-10s %-26s %-26s %6s" % ("records", "marrowby", "cat", "/cat"),
    ]
    for size in sizes:
        lines.append("  %-10s %-26s %-26s %6.2f" % (
            number(size), spread_text(spreads[size, "marrowby"]),
            spread_text(spreads[size, "cat"]),
            ratio(spreads[size, "marrowby"].median, spreads[size, "cat"].median)))
    lines += [
        "",
        "  At %s records (%d, %d and %d runs):" % (number(SEARCH_TABLE), guest.runs, cat.runs,
                                                   lite.runs),
        "  sqlite3   %s" % spread_text(lite),
        "  marrowby/cat      %.2f (goal: 1.5 or less)" % ratio(guest.median, cat.median),
        "  marrowby/sqlite3  %.2f (goal: 0.5 or less)" % ratio(guest.median, lite.median),
        "",
        "  Cost per record, us: the median less that on a one-record table, over the",
        "  records beyond the first (goal: the same at every size)",
        "    marrowby  " + ", ".join("%s %.4f" % (short_size(n), per_record_us(n, "marrowby"))
                                   for n in sizes[1:]),
        "    cat       " + ", ".join("%s %.4f" % (short_size(n), per_record_us(n, "cat"))
                                   for n in sizes[1:]),
        "",
        "  System calls per record scanned: %s (%s)" % (
            calls_text(sum(per_record.values())),
            ", ".join("%s %s" % (name, calls_text(n)) for name, n in biggest[:4]) or "none"),
        "  (strace -f of a search on %s records less one on a single record)" % number(small),
    ]
    return lines


def read_table_command(directory):
    """The floor of a full scan: the table read once, as a whole process."""
    return Command("/bin/cat", {}, b"", ["marrowby.DBF"], directory=directory,
                   discard_output=True)


def calls_text(n):
    return "%.1f" % n if abs(n) >= 0.1 else "%.3f" % n


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


FLOOR_URL = "/bench/floor.exe"

FLOOR_SITE_CONF = """
# The benchmark's floor program, served the same way as the guestbook.
$HTTP["url"] =~ "^/bench/floor\\.exe$" {
  alias.url = ("/bench/floor.exe" => "%s/cgi-bin/floor.exe")
  cgi.assign = (".exe" => "")
}
"""


def fetch(url):
    with urllib.request.urlopen(url, timeout=30) as answer:
        return answer.status, answer.read()


def wait_for_port(port, server):
    for _ in range(100):
        if server.poll() is not None:
            raise SystemExit("lighttpd ended at start (status %s)" % server.returncode)
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.1)
    raise SystemExit("lighttpd does not answer on port %d" % port)


WRK_RATE = re.compile(r"Requests/sec:\s+([\d.]+)")
WRK_LATENCY = re.compile(r"^\s+(50|99)%\s+([\d.]+)(us|ms|s)\s*$", re.M)
WRK_BAD = re.compile(r"Non-2xx or 3xx responses: (\d+)")
WRK_ERRORS = re.compile(r"Socket errors: (.*)")
WRK_TOTAL = re.compile(r"(\d+) requests in ([\d.]+)(s|ms|m)")


def run_wrk(url, seconds, script=None, prefix=()):
    """wrk on one URL: GET, or what `script` makes of the requests; `prefix`
    runs wrk through another command (nsenter into a namespace)."""
    arguments = list(prefix) + ["wrk", "-t2", "-c8", "-d%ds" % seconds, "--latency"]
    if script:
        arguments += ["-s", script]
    result = subprocess.run(arguments + [url], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            check=True, text=True)
    out = result.stdout
    bad = WRK_BAD.search(out)
    if bad:
        raise SystemExit("wrk got %s answers other than 2xx or 3xx from %s" % (bad.group(1), url))
    errors = WRK_ERRORS.search(out)
    if errors:
        raise SystemExit("wrk saw socket errors on %s: %s" % (url, errors.group(1)))
    total = WRK_TOTAL.search(out)
    scale = {"ms": 1e-3, "s": 1.0, "m": 60.0}[total.group(3)]
    latencies = {}
    for percent, value, unit in WRK_LATENCY.findall(out):
        latencies[percent] = float(value) * {"us": 1e-3, "ms": 1.0, "s": 1e3}[unit]
    return int(total.group(1)), float(total.group(2)) * scale, latencies


def stop_server(server):
    server.terminate()
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def server_section(bench, checkout):
    settings = bench.settings
    directory = bench.table(PAGE_TABLE)
    middle = PAGE_TABLE // 2
    command = bench.marrowby(directory, "GET", list_query(middle))
    page, floor = floor_for(bench, "list page", command, list_expectations(middle))

    site = os.path.join(bench.scratch, "site")
    port = free_port()
    # Run as root, scripts/serve has lighttpd run the programs as www-data,
    # which must reach the site and own its table. wrk's thousands of
    # requests a second from one address are what the flood limit refuses.
    if os.getuid() == 0:
        os.chmod(bench.scratch, 0o755)
    subprocess.run([os.path.join(checkout, "scripts", "serve"), "--lay-out-only", "--site", site,
                    "--programs", bench.build, "--port", str(port), "--no-flood-limit"],
                   stdout=subprocess.DEVNULL, check=True)
    table = os.path.join(site, "cgi-bin", "marrowby.DBF")
    shutil.copy2(os.path.join(directory, "marrowby.DBF"), table)
    if os.getuid() == 0:
        shutil.chown(table, "www-data", "www-data")
    shutil.copy2(floor.program, os.path.join(site, "cgi-bin", "floor.exe"))
    configuration = os.path.join(site, "lighttpd.conf")
    with open(configuration, "a") as conf:
        conf.write(FLOOR_SITE_CONF % site)
    subprocess.run(["lighttpd", "-tt", "-f", configuration], stdout=subprocess.DEVNULL,
                   check=True)
    version = subprocess.run(["lighttpd", "-v"], stdout=subprocess.PIPE, text=True,
                             check=True).stdout.split()[0]

    base = "http://127.0.0.1:%d" % port
    urls = [("marrowby", base + "/marrowby/marrowby.exe?" + list_query(middle)),
            ("floor", base + FLOOR_URL + "?" + list_query(middle))]
    body = page.split(b"\n\n", 1)[1]
    server = subprocess.Popen(["lighttpd", "-D", "-f", configuration],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for_port(port, server)
        for name, url in urls:
            status, answer = fetch(url)
            if status != 200 or len(answer) != len(body):
                raise SystemExit("%s through lighttpd: status %d, %d bytes, %d expected"
                                 % (name, status, len(answer), len(body)))
            check_page("list page through lighttpd (%s)" % name, answer,
                       list_expectations(middle))
        progress("server: wrk on the list page and its floor")
        for _, url in urls:
            run_wrk(url, 1)  # warm-up
        done = {name: [0, 0.0] for name, _ in urls}
        latencies = {name: [] for name, _ in urls}
        for _ in range(2):
            for name, url in urls:
                requests, seconds, latency = run_wrk(url, settings.wrk_seconds)
                done[name][0] += requests
                done[name][1] += seconds
                latencies[name].append(latency)
    finally:
        stop_server(server)

    rates = {name: requests / seconds for name, (requests, seconds) in done.items()}
    lines = [
        "Through %s (the site of scripts/serve, CGI), wrk -t2 -c8 on 127.0.0.1," % version,
        "two rounds of %d s per side, interleaved: the list page of the %s-record"
        % (settings.wrk_seconds, number(PAGE_TABLE)),
        "table against its floor served the same way (%s bytes per answer)." % number(len(body)),
        "",
    ]
    for name, _ in urls:
        p50 = statistics.mean(l.get("50", 0) for l in latencies[name])
        p99 = statistics.mean(l.get("99", 0) for l in latencies[name])
        lines.append("  %-10s %10s requests/s   latency p50 %.2f ms, p99 %.2f ms" % (
            name, "{:,.0f}".format(rates[name]), p50, p99))
    lines.append("  %-10s %10.2f   (goal: at least 0.8)" % (
        "ratio", ratio(rates["marrowby"], rates["floor"])))
    return lines


def growth_section(bench):
    settings = bench.settings
    sizes = settings.sizes
    kinds = [
        ("READGOTO", lambda n: read_query(n // 2), lambda n: read_expectations(n // 2)),
        ("LISTNEXT", lambda n: list_query(n // 2), lambda n: list_expectations(n // 2)),
        ("LOCATENEXT scan", lambda n: SEARCH_QUERY, lambda n: [SEARCH_FOUND_NOTHING]),
    ]
    results = {}
    for kind, query, expected in kinds:
        progress("growth: %s at %s records" % (kind, ", ".join(number(n) for n in sizes)))
        arms = []
        for size in sizes:
            command = bench.marrowby(bench.table(size), "GET", query(size))
            check_page("%s page at %s records" % (kind, number(size)),
                       cgi_runs.capture(command, bench.work), expected(size))
            arms.append(Arm(str(size), command, settings.growth_runs, settings.growth_budget, 2))
        cgi_runs.run_interleaved(arms, bench.work, warm_up=1)
        results[kind] = [Spread(arm.times) for arm in arms]

    lines = [
        "How cost grows with the table: median wall time in ms per request (runs);",
        "the sizes of each column interleaved, up to %d runs or %d s per size." % (
            settings.growth_runs, settings.growth_budget),
        "",
        "  %-10s" % "records" + "".join("%22s" % kind for kind, _, _ in kinds),
    ]
    for index, size in enumerate(sizes):
        lines.append("  %-10s" % number(size) + "".join(
            "%22s" % ("%s (%d)" % (milliseconds(results[kind][index].median),
                                   results[kind][index].runs))
            for kind, _, _ in kinds))
    lines.append("")
    first, last = sizes[0], sizes[-1]
    for kind in ("READGOTO", "LISTNEXT"):
        grown = ratio(results[kind][-1].median, results[kind][0].median)
        lines.append("  %s %s -> %s records: x%.2f (goal: no growth)" % (
            kind, number(first), number(last), grown))
    scan = [s.median for s in results["LOCATENEXT scan"]]
    slope = least_squares_slope(sizes, scan)
    lines.append("  LOCATENEXT scan: %.3f us per record (least squares over the sizes);"
                 % (slope * 1000))
    steps = zip(sizes, sizes[1:], scan, scan[1:])
    lines.append("    us per record between sizes: " + ", ".join(
        "%s %.3f" % (short_size(n) + "-" + short_size(m), (u - t) * 1000 / (m - n))
        for n, m, t, u in steps))
    lines.append("    (goal: linear, the same cost per record between all sizes)")
    return lines


def short_size(n):
    return "%dM" % (n // 1_000_000) if n >= 1_000_000 else "%dk" % (n // 1000)


def least_squares_slope(xs, ys):
    mean_x, mean_y = statistics.mean(xs), statistics.mean(ys)
    spread = sum((x - mean_x) ** 2 for x in xs)
    return sum((x - mean_x) * (y - mean_y) for x, y in zip(xs, ys)) / spread


# ---------------------------------------------------------- machine facts

def command_output(arguments, cwd=None):
    try:
        return subprocess.run(arguments, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True, cwd=cwd).stdout.strip()
    except OSError:
        return ""


def cpu_model():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return os.uname().machine


def memory_text():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                return "%.0f GiB" % (int(line.split()[1]) / 1024 / 1024)
    return "?"


def linking(path):
    """How a program is linked, from `file` and readelf: static or dynamic,
    the shared libraries it needs, and its size."""
    described = command_output(["file", "-b", path])
    parts = [p.strip() for p in described.split(",")]
    how = next((p for p in parts if "linked" in p), "linking unknown")
    kind = "pie" if "pie executable" in described else "non-pie"
    stripped = next((p for p in parts if p.endswith("stripped")), "")
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]",
                        command_output(["readelf", "-d", path]))
    text = how
    if needed:
        text += " (" + " ".join(needed) + ")"
    return "%s, %s, %s, %s KB" % (text, kind, stripped or "stripped?",
                                  number(os.path.getsize(path) // 1024))


def cache_value(build, key, default):
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith(key + ":"):
                    return line.split("=", 1)[1].strip() or default
    except OSError:
        pass
    return default


SOURCE_PATHS = ("request", "pages", "commands", "store", "platform", "datetime", "echo",
                "CMakeLists.txt", "fuzz/sanitizers.cmake")


def commit_lines(build, program):
    """The commit the programs were built from, as far as can be told: the
    build's source tree, its HEAD, whether its sources differ from HEAD now,
    and whether the programs are older than that commit."""
    source = cache_value(build, "CMAKE_HOME_DIRECTORY", "?")
    built = os.path.getmtime(program)
    built_text = datetime.datetime.fromtimestamp(built, datetime.timezone.utc).strftime(
        "%Y-%m-%d %H:%M UTC")
    commit = command_output(["git", "rev-parse", "--short", "HEAD"], cwd=source)
    if not commit:
        return ["  commit    unknown: the build's source %s is not a git checkout" % source,
                "  built     %s" % built_text]
    lines = ["  commit    %s, the HEAD of %s" % (commit, source)]
    notes = []
    last = command_output(["git", "log", "-1", "--format=%h %ct", "--"] + list(SOURCE_PATHS),
                          cwd=source).split()
    if len(last) == 2 and last[0] != commit:
        lines.append("  sources   last changed in %s" % last[0])
    if command_output(["git", "status", "--porcelain", "--"] + list(SOURCE_PATHS), cwd=source):
        notes.append("the sources have uncommitted changes now")
    if len(last) == 2 and last[1].isdigit() and int(last[1]) > built:
        notes.append("the programs are older than that commit")
    lines += ["            (%s)" % note for note in notes]
    lines.append("  built     %s" % built_text)
    return lines


def tool_version(arguments, pattern):
    match = re.search(pattern, command_output(arguments))
    return match.group(1) if match else "?"


def machine_lines(args, bench):
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    gcc = tool_version(["gcc", "--version"], r"\) (\S+)")
    lines = [
        "Marrowby benchmarks: %s" % args.invocation,
        "  date      %s" % now,
    ]
    lines += commit_lines(bench.build, bench.program)
    lines += [
        "  machine   %s, %d cores (%d usable), %s RAM, Linux %s" % (
            cpu_model(), os.cpu_count(), len(os.sched_getaffinity(0)), memory_text(),
            os.uname().release),
        "  load      %.2f %.2f %.2f at the start (1, 5, 15 min)" % os.getloadavg(),
        "  programs  %s (%s)" % (bench.build, cache_value(bench.build, "CMAKE_BUILD_TYPE",
                                                           "no build type")),
        "  marrowby  %s" % linking(bench.program),
    ]
    floor = probe_floor(bench)
    lines.append("  floor     gcc %s -O2: %s" % (gcc, linking(floor)))
    tools = ["python %s" % sys.version.split()[0]]
    for name, arguments, pattern in (
            ("sqlite3", ["sqlite3", "--version"], r"^(\S+)"),
            ("lighttpd", ["lighttpd", "-v"], r"lighttpd/(\S+)"),
            ("wrk", ["wrk", "-v"], r"wrk (\S+)"),
            ("strace", ["strace", "-V"], r"version (\S+)")):
        if shutil.which(name):
            tools.append("%s %s" % (name, tool_version(arguments, pattern)))
    lines.append("  tools     " + ", ".join(tools))
    return lines


def probe_floor(bench):
    return bench.floor("probe", b"Content-type: text/html\n\n")[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--checkout", required=True)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--runs", type=int, default=0)
    parser.add_argument("--sections", default=",".join(DEFAULT_SECTIONS))
    parser.add_argument("--invocation", default="bench/run")
    args = parser.parse_args()
    chosen = [s for s in args.sections.split(",") if s]
    unknown = [s for s in chosen if s not in SECTIONS]
    if unknown:
        raise SystemExit("unknown section %s; the sections are %s"
                         % (", ".join(unknown), ", ".join(SECTIONS)))

    bench = Bench(os.path.abspath(args.build), args.scratch, Settings(args.quick, args.runs))
    started = time.monotonic()
    print("\n".join(machine_lines(args, bench)), flush=True)
    for section in SECTIONS:
        if section not in chosen:
            continue
        if section == "pages":
            lines = pages_section(bench)
        elif section == "suspect":
            import suspicion
            lines = suspicion.suspect_section(bench, PAGE_TABLE, milliseconds, spread_text,
                                            progress)
        elif section == "search":
            lines = search_section(bench)
        elif section == "server":
            lines = server_section(bench, args.checkout)
        elif section == "fastcgi":
            import fastcgi
            lines = fastcgi.fastcgi_section(bench, args.checkout)
        elif section == "cluster":
            import cluster
            lines = cluster.cluster_section(bench, args.checkout)
        else:
            lines = growth_section(bench)
        print("\n" + "\n".join(lines), flush=True)
    print("\nThe run took %d s." % (time.monotonic() - started))


if __name__ == "__main__":
    main()

"""The fastcgi section of bench/run: the guestbook as a FastCGI application
against the same program as CGI, against a minimal libfcgi responder
(bench/fastcgi_floor.c) sending the same bytes, and against the same bytes
as a static file, through lighttpd and through nginx, side by side in one
run. Two requests: the list page (LISTNEXT from the middle of a
10,000-record table) and a signing (NEW, a POST that appends an entry and
flushes it twice).

  - lighttpd: the site of scripts/serve --fastcgi (mod_fastcgi, four
    guestbook processes started by lighttpd), with the same program as CGI
    at a URL of its own over a copy of the table, the floor under
    mod_fastcgi with four processes too, and the page's bytes as a file of
    the document root.
  - nginx: Debian's main settings around the guide's snippets
    (nginx-marrowby-fastcgi.conf and nginx-marrowby-fastcgi-http.conf: the
    connections to the programs kept open), the guestbook started by
    spawn-fcgi with four processes on its Unix socket, the same program as
    CGI through fcgiwrap with four workers over a copy of the table, the
    floor by spawn-fcgi with four processes (a connection per request: a
    libfcgi responder serves one connection at a time), and the same bytes
    as a static file.

wrk -t2 -c8 on 127.0.0.1, two rounds per side taken in turn, after a
warm-up: requests per second and latency (p50, p99).
"""

import os
import shutil
import statistics
import subprocess
import time

import tables
from harness import (PAGE_TABLE, check_page, floor_for, free_port, list_expectations,
                     list_query, number, progress, ratio, run_wrk, stop_server, wait_for_port,
                     write_page_header)

HERE = os.path.dirname(os.path.abspath(__file__))
PROCESSES = 4

SIGNING_SCRIPT = """wrk.method = "POST"
wrk.body = "%s"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
"""

LIGHTTPD_EXTRA = """
# The benchmark's other sides, beside the guestbook's FastCGI processes.
server.modules += ("mod_cgi")
$HTTP["url"] =~ "^/bench/cgi/marrowby\\.exe$" {
  alias.url = ("/bench/cgi/marrowby.exe" => "%(cgi)s/marrowby.exe")
  cgi.assign = (".exe" => "")
  setenv.add-environment = ("MARROWBY_CHANGE_LIMIT" => "0")
}
fastcgi.server += (
  "/bench/floor.fcgi" => ((
    "socket" => "%(site)s/run/floor.socket",
    "bin-path" => "%(floor)s",
    "max-procs" => %(processes)d,
    "check-local" => "disable",
  )),
  "/bench/signed.fcgi" => ((
    "socket" => "%(site)s/run/signed.socket",
    "bin-path" => "%(signed_floor)s",
    "max-procs" => %(processes)d,
    "check-local" => "disable",
  )),
)
"""

# nginx as Debian's own nginx.conf sets it up (a worker per core, sendfile),
# around the guestbook's snippets as the operator's guide has them: the
# programs' sockets with their paths changed to the run's, the flood limit
# and the guestbook's limit on changes off (as the lighttpd side's
# --no-flood-limit --no-change-limit), and the benchmark's other sides
# beside them.
NGINX_CONF = """daemon off;
%(user)s
worker_processes auto;
pid %(base)s/nginx.pid;
error_log %(base)s/error.log error;
events { worker_connections 768; }
http {
    sendfile on;
    tcp_nopush on;
    types_hash_max_size 2048;
    include /etc/nginx/mime.types;
    default_type application/octet-stream;
    access_log off;
    client_body_temp_path %(base)s/temp/body;
    fastcgi_temp_path %(base)s/temp/fastcgi;
    proxy_temp_path %(base)s/temp/proxy;
    uwsgi_temp_path %(base)s/temp/uwsgi;
    scgi_temp_path %(base)s/temp/scgi;
    include %(checkout)s/scripts/site/nginx-marrowby-http.conf;
    include %(base)s/nginx-marrowby-fastcgi-http.conf;
    server {
        listen 127.0.0.1:%(port)d;
        server_name 127.0.0.1 localhost;
        root %(docroot)s;
        set $marrowby_site %(base)s;
        set $marrowby_echostats loopback;
        include %(base)s/nginx-marrowby-fastcgi.conf;
        location = /bench/cgi/marrowby.exe {
            include /etc/nginx/fastcgi_params;
            fastcgi_param SCRIPT_FILENAME %(cgi)s/marrowby.exe;
            fastcgi_param MARROWBY_CHANGE_LIMIT 0;
            fastcgi_pass unix:%(base)s/sockets/fcgiwrap.socket;
        }
        location = /bench/floor.fcgi {
            include /etc/nginx/fastcgi_params;
            fastcgi_pass unix:%(base)s/sockets/floor.socket;
        }
        location = /bench/signed.fcgi {
            include /etc/nginx/fastcgi_params;
            fastcgi_pass unix:%(base)s/sockets/signed.socket;
        }
    }
}
"""


def nginx_snippets(checkout, base):
    """The guide's two FastCGI snippets as the run uses them, in base."""
    site = os.path.join(checkout, "scripts", "site")
    with open(os.path.join(site, "nginx-marrowby-fastcgi-http.conf")) as f:
        sockets = f.read().replace("unix:/run/marrowby/", "unix:%s/sockets/" % base)
    with open(os.path.join(base, "nginx-marrowby-fastcgi-http.conf"), "w") as f:
        f.write(sockets)
    with open(os.path.join(site, "nginx-marrowby-fastcgi.conf")) as f:
        lines = [line for line in f.read().split("\n") if not line.strip().startswith("limit_req")]
    snippet = "\n".join(lines).replace("fastcgi_param MARROWBY_CHANGE_LIMIT 10;",
                                       "fastcgi_param MARROWBY_CHANGE_LIMIT 0;")
    if "MARROWBY_CHANGE_LIMIT 0;" not in snippet:
        raise SystemExit("nginx-marrowby-fastcgi.conf no longer sets MARROWBY_CHANGE_LIMIT 10")
    with open(os.path.join(base, "nginx-marrowby-fastcgi.conf"), "w") as f:
        f.write(snippet)


def account():
    return "www-data" if os.getuid() == 0 else None


def hand_over(path):
    if account():
        shutil.chown(path, account(), account())


def build_floor(bench, name, page):
    """The minimal libfcgi responder writing `page`."""
    directory = os.path.join(bench.scratch, "fastcgi-floors", name)
    os.makedirs(directory, exist_ok=True)
    write_page_header(directory, page)
    program = os.path.join(directory, "floor.fcgi")
    subprocess.run(["gcc", "-O2", "-I", directory, "-o", program,
                    os.path.join(HERE, "fastcgi_floor.c"), "-l:libfcgi.a"], check=True)
    os.chmod(directory, 0o755)
    return program


def cgi_copy(bench, directory, name):
    """A directory holding the program as marrowby.exe beside a copy of the
    10,000-record table, for the CGI side."""
    cgi = os.path.join(bench.scratch, name)
    os.makedirs(cgi, exist_ok=True)
    shutil.copy2(bench.program, os.path.join(cgi, "marrowby.exe"))
    shutil.copy2(os.path.join(directory, "marrowby.DBF"), os.path.join(cgi, "marrowby.DBF"))
    os.chmod(cgi, 0o755)
    hand_over(cgi)
    hand_over(os.path.join(cgi, "marrowby.DBF"))
    return cgi


def stored(table):
    with open(table, "rb") as f:
        return tables.Layout(f.read()).record_count


def measure_signings(bench, sides, script_for, tables_by_side):
    """measure() for the signings, checking that every signing the guestbook
    answered was stored (the floor's and the static page's store nothing).
    A signing in flight when wrk stops is stored unanswered: up to one a
    connection for each of the three runs."""
    before = {name: stored(path) for name, path in tables_by_side.items()}
    figures, counts = measure(bench, sides, script_for, with_counts=True)
    for name, path in tables_by_side.items():
        if not counts[name] <= stored(path) - before[name] <= counts[name] + 3 * 8:
            raise SystemExit("%s: %d signings answered, %d stored"
                             % (name, counts[name], stored(path) - before[name]))
    return figures


def measure(bench, sides, script_for, with_counts=False):
    """wrk on each side in turn: (requests/s, p50 ms, p99 ms) by name."""
    seconds = bench.settings.wrk_seconds
    counts = {name: 0 for name, _ in sides}
    for name, url in sides:
        counts[name] += run_wrk(url, 1, script_for(name))[0]  # warm-up
    done = {name: [0, 0.0] for name, _ in sides}
    latencies = {name: [] for name, _ in sides}
    for _ in range(2):
        for name, url in sides:
            requests, taken, latency = run_wrk(url, seconds, script_for(name))
            done[name][0] += requests
            done[name][1] += taken
            counts[name] += requests
            latencies[name].append(latency)
    figures = {name: (requests / taken,
                   statistics.mean(l.get("50", 0) for l in latencies[name]),
                   statistics.mean(l.get("99", 0) for l in latencies[name]))
            for name, (requests, taken) in done.items()}
    return (figures, counts) if with_counts else figures


def report(lines, title, figures, order):
    lines.append(title)
    for name in order:
        rate, p50, p99 = figures[name]
        lines.append("  %-18s %10s requests/s   latency p50 %.2f ms, p99 %.2f ms"
                     % (name, "{:,.0f}".format(rate), p50, p99))


def fetch_checked(url, body=None, expected=()):
    import urllib.request
    request = urllib.request.Request(url, data=body, method="POST" if body else "GET")
    if body:
        request.add_header("Content-Type", "application/x-www-form-urlencoded")
    with urllib.request.urlopen(request, timeout=30) as answer:
        page = answer.read()
    check_page(url, page, expected)
    return page


def server_sides(base, query, cgi_label):
    """What is measured through one server at `base`, as (label, address)
    pairs: the list page from the guestbook as FastCGI and as CGI (named
    cgi_label), the libfcgi floor and a static file; then a signing by each
    of the first three, beside a static record page."""
    return ([("FastCGI", base + "/marrowby/marrowby.exe?" + query),
             (cgi_label, base + "/bench/cgi/marrowby.exe?" + query),
             ("libfcgi floor", base + "/bench/floor.fcgi?" + query),
             ("static file", base + "/bench/list.html")],
            [("signing FastCGI", base + "/marrowby/marrowby.exe?"),
             ("signing CGI", base + "/bench/cgi/marrowby.exe?"),
             ("signing floor", base + "/bench/signed.fcgi"),
             ("static record page", base + "/bench/signed.html")])


def measure_server(bench, server, sides, signing, signs, middle, signed_tables):
    """Checks each side's list page and a signing by the guestbook as
    FastCGI and as CGI through `server`, then measures them all: the list
    figures and the signing figures. signed_tables: the tables the FastCGI
    and the CGI signings write."""
    list_sides, sign_sides = sides
    for name, url in list_sides:
        check_page("list page through %s (%s)" % (server, name), fetch_checked(url),
                   list_expectations(middle))
    fetch_checked(sign_sides[0][1], signing, [b"Guest 777 "])
    fetch_checked(sign_sides[1][1], signing, [b"Guest 777 "])
    progress("fastcgi: wrk through %s" % server)
    return (measure(bench, list_sides, signs),
            measure_signings(bench, sign_sides, signs, {"signing FastCGI": signed_tables[0],
                                                        "signing CGI": signed_tables[1]}))


def fastcgi_section(bench, checkout):
    settings = bench.settings
    directory = bench.table(PAGE_TABLE)
    middle = PAGE_TABLE // 2
    query = list_query(middle)
    command = bench.marrowby(directory, "GET", query)
    page, _ = floor_for(bench, "list page", command, list_expectations(middle))
    signing = tables.entry_form(777)
    signed_page, _ = floor_for(bench, "signed page",
                               bench.marrowby(directory, "POST", body=signing), [b"Guest 777 "])
    list_floor = build_floor(bench, "list", page)
    signed_floor = build_floor(bench, "signed", signed_page)
    body = page.split(b"\n\n", 1)[1]
    signed_body = signed_page.split(b"\n\n", 1)[1]
    if os.getuid() == 0:
        os.chmod(bench.scratch, 0o755)
    script = os.path.join(bench.work, "fastcgi-signing.lua")
    with open(script, "w") as f:
        f.write(SIGNING_SCRIPT % signing.decode("ascii"))
    os.chmod(bench.work, 0o755)
    signs = lambda name: script if name.startswith("sign") else None

    lines = []
    # ------------------------------------------------------------ lighttpd
    site = os.path.join(bench.scratch, "fastcgi-site")
    port = free_port()
    subprocess.run([os.path.join(checkout, "scripts", "serve"), "--lay-out-only", "--fastcgi",
                    "--site", site, "--programs", bench.build, "--port", str(port),
                    "--no-flood-limit", "--no-change-limit"],
                   stdout=subprocess.DEVNULL, check=True)
    table = os.path.join(site, "cgi-bin", "marrowby.DBF")
    shutil.copy2(os.path.join(directory, "marrowby.DBF"), table)
    hand_over(table)
    cgi = cgi_copy(bench, directory, "fastcgi-cgi-lighttpd")
    for name, content in (("list.html", body), ("signed.html", signed_body)):
        os.makedirs(os.path.join(site, "htdocs", "bench"), exist_ok=True)
        with open(os.path.join(site, "htdocs", "bench", name), "wb") as f:
            f.write(content)
    configuration = os.path.join(site, "lighttpd.conf")
    with open(configuration, "a") as conf:
        conf.write(LIGHTTPD_EXTRA % {"cgi": cgi, "site": site, "floor": list_floor,
                                     "signed_floor": signed_floor, "processes": PROCESSES})
    subprocess.run(["lighttpd", "-tt", "-f", configuration], stdout=subprocess.DEVNULL, check=True)
    version = subprocess.run(["lighttpd", "-v"], stdout=subprocess.PIPE, text=True,
                             check=True).stdout.split()[0]
    base = "http://127.0.0.1:%d" % port
    sides = server_sides(base, query, "CGI")
    server = subprocess.Popen(["lighttpd", "-D", "-f", configuration],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for_port(port, server)
        lighttpd_list, lighttpd_sign = measure_server(
            bench, "lighttpd", sides, signing, signs, middle,
            (os.path.join(site, "cgi-bin", "marrowby.DBF"), os.path.join(cgi, "marrowby.DBF")))
    finally:
        stop_server(server)

    # --------------------------------------------------------------- nginx
    nginx = os.path.join(bench.scratch, "fastcgi-nginx")
    for sub in ("sockets", "temp", "docroot/marrowby", "docroot/bench", "cgi-bin"):
        os.makedirs(os.path.join(nginx, sub), exist_ok=True)
    for sub in ("", "sockets", "docroot", "docroot/marrowby", "docroot/bench", "cgi-bin"):
        os.chmod(os.path.join(nginx, sub), 0o755)
    hand_over(os.path.join(nginx, "sockets"))
    hand_over(os.path.join(nginx, "cgi-bin"))
    shutil.copy2(bench.program, os.path.join(nginx, "cgi-bin", "marrowby.exe"))
    table = os.path.join(nginx, "cgi-bin", "marrowby.DBF")
    shutil.copy2(os.path.join(directory, "marrowby.DBF"), table)
    hand_over(table)
    for name, content in (("list.html", body), ("signed.html", signed_body)):
        with open(os.path.join(nginx, "docroot", "bench", name), "wb") as f:
            f.write(content)
    cgi = cgi_copy(bench, directory, "fastcgi-cgi-nginx")
    port = free_port()
    nginx_snippets(checkout, nginx)
    shutil.copy2("/etc/nginx/fastcgi_params", os.path.join(nginx, "fastcgi_params"))
    with open(os.path.join(nginx, "nginx.conf"), "w") as conf:
        conf.write(NGINX_CONF % {"user": "user www-data;" if account() else "", "base": nginx,
                                 "port": port, "docroot": os.path.join(nginx, "docroot"),
                                 "cgi": cgi, "checkout": checkout})
    as_account = ["-u", account(), "-U", account()] if account() else []
    sockets = os.path.join(nginx, "sockets")
    helpers = []
    for name, program in (("marrowby", os.path.join(nginx, "cgi-bin", "marrowby.exe")),
                          ("floor", list_floor), ("signed", signed_floor)):
        helpers.append(subprocess.Popen(
            ["setsid", "spawn-fcgi"] + as_account +
            ["-F", str(PROCESSES), "-s", os.path.join(sockets, name + ".socket"),
             "-P", os.path.join(nginx, name + ".pids"), "--", program],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    fcgiwrap = ["setpriv", "--reuid=www-data", "--regid=www-data", "--init-groups", "--"] \
        if account() else []
    helpers.append(subprocess.Popen(
        ["setsid"] + fcgiwrap + ["fcgiwrap", "-c", str(PROCESSES), "-s",
                                 "unix:" + os.path.join(sockets, "fcgiwrap.socket")],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    for helper in helpers[:-1]:
        helper.wait()
    for _ in range(100):
        if all(os.path.exists(os.path.join(sockets, n + ".socket"))
               for n in ("marrowby", "floor", "signed", "fcgiwrap")):
            break
        time.sleep(0.1)
    nginx_version = subprocess.run(["nginx", "-v"], stderr=subprocess.PIPE, text=True,
                                   check=True).stderr.strip().split()[-1]
    server = subprocess.Popen(["nginx", "-p", nginx, "-c", os.path.join(nginx, "nginx.conf"),
                               "-e", os.path.join(nginx, "error.log")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    base = "http://127.0.0.1:%d" % port
    sides = server_sides(base, query, "CGI (fcgiwrap)")
    try:
        wait_for_port(port, server)
        nginx_list, nginx_sign = measure_server(
            bench, "nginx", sides, signing, signs, middle,
            (os.path.join(nginx, "cgi-bin", "marrowby.DBF"), os.path.join(cgi, "marrowby.DBF")))
    finally:
        stop_server(server)
        stop_spawned(nginx, helpers[-1])

    lines += [
        "The list page of the %s-record table (%s bytes) and a signing, wrk -t2 -c8"
        % (number(PAGE_TABLE), number(len(body))),
        "on 127.0.0.1, two rounds of %d s per side taken in turn, the guestbook as a"
        % settings.wrk_seconds,
        "FastCGI application (%d processes) against the same program as CGI, a minimal"
        % PROCESSES,
        "libfcgi responder (bench/fastcgi_floor.c, %d processes) sending the same bytes,"
        % PROCESSES,
        "and the same bytes as a static file.",
        "",
    ]
    order = ["FastCGI", "CGI", "libfcgi floor", "static file"]
    report(lines, "Through %s (scripts/serve --fastcgi):" % version, lighttpd_list, order)
    lines.append("  %-18s %10.2f   (goal: at least 0.8)" % (
        "FastCGI / floor", ratio(lighttpd_list["FastCGI"][0], lighttpd_list["libfcgi floor"][0])))
    lines.append("  %-18s %10.2f" % (
        "FastCGI / CGI", ratio(lighttpd_list["FastCGI"][0], lighttpd_list["CGI"][0])))
    lines.append("  %-18s %10.2f" % (
        "FastCGI / static", ratio(lighttpd_list["FastCGI"][0], lighttpd_list["static file"][0])))
    report(lines, "  signing:", lighttpd_sign,
           ["signing FastCGI", "signing CGI", "signing floor", "static record page"])
    lines.append("")
    order = ["FastCGI", "CGI (fcgiwrap)", "libfcgi floor", "static file"]
    # worker_processes auto: a worker for each core nginx may run on.
    report(lines, "Through nginx %s (%d workers, the guide's FastCGI snippets; CGI through fcgiwrap -c %d):"
           % (nginx_version, len(os.sched_getaffinity(0)), PROCESSES), nginx_list, order)
    lines.append("  %-18s %10.2f   (goal: at least 0.5)" % (
        "FastCGI / static", ratio(nginx_list["FastCGI"][0], nginx_list["static file"][0])))
    lines.append("  %-18s %10.2f" % (
        "FastCGI / floor", ratio(nginx_list["FastCGI"][0], nginx_list["libfcgi floor"][0])))
    lines.append("  %-18s %10.2f" % (
        "FastCGI / CGI", ratio(nginx_list["FastCGI"][0], nginx_list["CGI (fcgiwrap)"][0])))
    report(lines, "  signing:", nginx_sign,
           ["signing FastCGI", "signing CGI", "signing floor", "static record page"])
    return lines


def stop_spawned(base, fcgiwrap):
    """Ends the processes spawn-fcgi started (their pids in *.pids) and
    fcgiwrap's session."""
    for name in ("marrowby", "floor", "signed"):
        try:
            with open(os.path.join(base, name + ".pids")) as f:
                pids = [int(word) for word in f.read().split()]
        except OSError:
            continue
        for pid in pids:
            try:
                os.kill(pid, 15)
            except ProcessLookupError:
                pass
    try:
        os.killpg(fcgiwrap.pid, 15)
    except ProcessLookupError:
        pass
    fcgiwrap.wait()

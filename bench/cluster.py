"""The cluster section of bench/run: the guestbook with its table on a
GlusterFS volume, as each of several front-ends runs it, against the same on
the local disk, side by side in one run.

scripts/cluster makes the volume with one front-end: the brick's server in a
network namespace of its own, the front-end's FUSE client in another, so
every lock, read and write of the table crosses a veth pair to the brick.
Measured, each beside its local twin:
  - the list page and NEW (signing) as whole processes on a 10,000-record
    table, the program started from the volume as a front-end starts it;
  - the same two through lighttpd (the site of scripts/serve, --cgi-dir on
    the volume, wrk inside the front-end's namespace), wrk -t2 -c8:
    requests and signings per second;
  - where a signing's time goes: strace -f -T of signings, the time in lock
    calls, writes and flushes; and the two steps alone (bench/lock_probe.c),
    a lock and unlock pair and a 581-byte write with its flush.
Needs root (namespaces, glusterd, FUSE).
"""

import os
import re
import shutil
import statistics
import subprocess
import time

import cgi_runs
import tables
from cgi_runs import Arm, Spread
from harness import (PAGE_TABLE, check_page, free_port, list_expectations, list_query,
                     milliseconds, number, progress, ratio, run_wrk, spread_text, stop_server,
                     wait_for_port)

HERE = os.path.dirname(os.path.abspath(__file__))
TRACED_SIGNINGS = 10
LOCK_CALL = re.compile(r"F_OFD_SETLKW?|F_OFD_GETLK|F_SETLKW?|F_GETLK")
TRACE_LINE = re.compile(r"^(?:\d+\s+)?([a-z_0-9]+)\((.*)<([\d.]+)>$")
POST_SCRIPT = """wrk.method = "POST"
wrk.body = "%s"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
"""


class Volume:
    """A volume of scripts/cluster with one front-end, for the run only."""

    def __init__(self, checkout, scratch):
        self.script = os.path.join(checkout, "scripts", "cluster")
        self.dir = os.path.join(scratch, "volume")

    def __enter__(self):
        os.makedirs(self.dir, exist_ok=True)
        subprocess.run([self.script, "up", self.dir, "--front-ends", "1",
                        "--owner", str(os.getpid())], check=True, stdout=subprocess.DEVNULL)
        settings = {}
        with open(os.path.join(self.dir, "cluster.env")) as env:
            for line in env:
                name, _, value = line.strip().partition("=")
                settings[name] = value.strip('"')
        self.namespace = settings["CLUSTER_FRONT_END_NAMESPACES"].split()[0]
        self.mount = settings["CLUSTER_MOUNTS"].split()[0]
        return self

    def __exit__(self, *exception):
        subprocess.run([self.script, "down", self.dir], check=False)


def signing_command(bench, directory, number_signed):
    command = bench.marrowby(directory, "POST", body=tables.entry_form(number_signed))
    # Counted like any visitor's change, under a limit no run reaches.
    command.environment["MARROWBY_CHANGE_LIMIT"] = "999999999"
    return command


def table_copy(bench, directory):
    """A program copy in `directory` with a copy of the 10,000-record table."""
    bench.place_program(directory)
    shutil.copyfile(os.path.join(bench.table(PAGE_TABLE), "marrowby.DBF"),
                    os.path.join(directory, "marrowby.DBF"))
    return directory


def quiet(directory, seconds=30):
    """Waits until no run of the program in `directory` is left, as when
    wrk has stopped counting while lighttpd still runs the requests it had
    taken."""
    program = os.path.join(directory, "marrowby.exe")
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        running = False
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                running = running or os.readlink("/proc/%s/exe" % pid) == program
            except OSError:
                pass
        if not running:
            return
        time.sleep(0.05)
    raise SystemExit("runs of %s did not end" % program)


def record_count(directory):
    with open(os.path.join(directory, "marrowby.DBF"), "rb") as table:
        return tables.Layout(table.read()).record_count


def whole_processes(bench, local, on_volume):
    settings = bench.settings
    middle = PAGE_TABLE // 2
    lines, costs = [], []
    for name, make in (("list page", lambda d: bench.marrowby(d, "GET", list_query(middle))),
                       ("NEW (signing)", lambda d: signing_command(bench, d, PAGE_TABLE + 1))):
        progress("cluster: %s, whole process" % name)
        commands = [make(local), make(on_volume)]
        if name == "list page":
            for command in commands:
                check_page(name, cgi_runs.capture(command, bench.work), list_expectations(middle))
        before = [record_count(d) for d in (local, on_volume)]
        arms = cgi_runs.run_interleaved(
            [Arm("local", commands[0], settings.page_runs, 3600, 3),
             Arm("cluster", commands[1], settings.page_runs, 3600, 3)], bench.work)
        stored = [record_count(d) - b for d, b in zip((local, on_volume), before)]
        if name.startswith("NEW"):
            for arm, count in zip(arms, stored):
                if count != arm.warmed + len(arm.times):
                    raise SystemExit("%s: %d signings stored %d records"
                                     % (arm.name, arm.warmed + len(arm.times), count))
        spreads = [Spread(arm.times) for arm in arms]
        lines.append("  %-14s %-22s %-22s %6.2f" % (name, spread_text(spreads[0]),
                                                    spread_text(spreads[1]),
                                                    ratio(spreads[1].median, spreads[0].median)))
        costs.append((name, spreads[1].median - spreads[0].median))
    lines.append("")
    for name, extra in costs:
        lines.append("  %s on the volume: %s ms more a request than on the local disk"
                     % (name, milliseconds(extra)))
    return lines


def trace_signing(bench, directory, count):
    """Seconds a signing spends in lock calls, writes, flushes and all its
    system calls, and how many of each it makes, by strace -f -T."""
    trace = os.path.join(bench.work, "signing.strace")
    command = signing_command(bench, directory, count)
    with open(os.path.join(bench.work, "stdin.signing"), "wb") as body:
        body.write(command.body)
    with open(os.path.join(bench.work, "stdin.signing"), "rb") as stdin:
        subprocess.run(["strace", "-f", "-qq", "-T", "-o", trace] + command.argv,
                       env=command.environment, cwd=directory, stdin=stdin,
                       stdout=subprocess.DEVNULL, check=True)
    spent = {"locks": [0.0, 0], "writes": [0.0, 0], "flushes": [0.0, 0], "all": [0.0, 0]}
    with open(trace) as lines:
        for line in lines:
            match = TRACE_LINE.match(line.strip())
            if not match:
                continue
            call, arguments, seconds = match.group(1), match.group(2), float(match.group(3))
            kind = None
            if call == "fcntl" and LOCK_CALL.search(arguments):
                kind = "locks"
            elif call in ("pwrite64", "pwritev", "pwritev2"):
                kind = "writes"
            elif call in ("fdatasync", "fsync"):
                kind = "flushes"
            for name in (kind, "all"):
                if name:
                    spent[name][0] += seconds
                    spent[name][1] += 1
    return spent


def signing_costs(bench, local, on_volume):
    progress("cluster: where a signing's time goes (strace -T)")
    traced = {"local": [], "cluster": []}
    for n in range(TRACED_SIGNINGS):
        for side, directory in (("local", local), ("cluster", on_volume)):
            traced[side].append(trace_signing(bench, directory, PAGE_TABLE + 2 + n))
    lines = ["  %-26s %6s %10s %11s" % ("", "calls", "local ms", "cluster ms")]
    for kind, label in (("locks", "lock calls (fcntl)"), ("writes", "writes (pwrite64)"),
                        ("flushes", "flushes (fdatasync)"), ("all", "all system calls")):
        calls = statistics.median(t[kind][1] for t in traced["cluster"])
        medians = [statistics.median(t[kind][0] for t in traced[side]) * 1e3
                   for side in ("local", "cluster")]
        lines.append("  %-26s %6d %10s %11s" % (label, calls, milliseconds(medians[0]),
                                                milliseconds(medians[1])))
    return lines


def probe_steps(bench, local, on_volume):
    progress("cluster: a lock pair and a write with its flush, alone")
    probe = os.path.join(bench.work, "lock_probe")
    subprocess.run(["gcc", "-O2", "-o", probe, os.path.join(HERE, "lock_probe.c")], check=True)
    repetitions = 100 if bench.settings.quick else 500
    found = {}
    for side, directory in (("local", local), ("cluster", on_volume)):
        path = os.path.join(directory, "probe.dat")
        out = subprocess.run([probe, path, str(repetitions)], stdout=subprocess.PIPE, text=True,
                             check=True).stdout.split()
        os.unlink(path)
        found[side] = [float(value) / 1e3 for value in out]
    return [
        "  lock and unlock of bytes 0-31 (F_OFD_SETLK): local %s ms, cluster %s ms" % (
            milliseconds(found["local"][0]), milliseconds(found["cluster"][0])),
        "  581-byte pwrite and fdatasync:               local %s ms, cluster %s ms" % (
            milliseconds(found["local"][1]), milliseconds(found["cluster"][1])),
        "  (bench/lock_probe.c, median of %d of each)" % repetitions,
    ]


def lay_out_site(checkout, bench, site, cgi_dir, port):
    """A site of scripts/serve with the 10,000-record table in its program
    directory; the path of its lighttpd.conf."""
    subprocess.run([os.path.join(checkout, "scripts", "serve"), "--lay-out-only", "--site", site,
                    "--cgi-dir", cgi_dir, "--programs", bench.build, "--port", str(port),
                    "--no-flood-limit", "--no-change-limit"], stdout=subprocess.DEVNULL, check=True)
    table = os.path.join(cgi_dir, "marrowby.DBF")
    shutil.copyfile(os.path.join(bench.table(PAGE_TABLE), "marrowby.DBF"), table)
    if os.getuid() == 0:
        shutil.chown(table, "www-data", "www-data")
    return os.path.join(site, "lighttpd.conf")


def fetch_through(prefix, url):
    """The page at `url`, asked from where `prefix` runs, once the server
    answers."""
    fetcher = ("import sys, time, urllib.request\n"
               "for _ in range(100):\n"
               "    try:\n"
               "        sys.stdout.buffer.write(urllib.request.urlopen(sys.argv[1]).read())\n"
               "        break\n"
               "    except OSError:\n"
               "        time.sleep(0.1)\n")
    return subprocess.run(list(prefix) + ["/usr/bin/python3", "-c", fetcher, url],
                          stdout=subprocess.PIPE, check=True).stdout


def through_lighttpd(bench, checkout, volume):
    settings = bench.settings
    middle = PAGE_TABLE // 2
    sides = {
        "local": (os.path.join(bench.scratch, "cluster-sites", "local"), None, ()),
        "cluster": (os.path.join(bench.scratch, "cluster-sites", "front-end"),
                    os.path.join(volume.mount, "served"), ("nsenter", "--net=" + volume.namespace)),
    }
    script = os.path.join(bench.work, "signing.lua")
    with open(script, "w") as lua:
        lua.write(POST_SCRIPT % tables.entry_form(PAGE_TABLE + 1).decode())
    servers, urls = {}, {}
    # The front-end's namespace has a loopback of its own: the port that is
    # free here serves there too.
    port = free_port()
    try:
        for side, (site, cgi_dir, prefix) in sides.items():
            cgi_dir = cgi_dir or os.path.join(site, "cgi-bin")
            configuration = lay_out_site(checkout, bench, site, cgi_dir, port)
            servers[side] = subprocess.Popen(list(prefix) + ["lighttpd", "-D", "-f", configuration],
                                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            base = "http://127.0.0.1:%d/marrowby/marrowby.exe?" % port
            urls[side] = (base + list_query(middle), base, cgi_dir)
        wait_for_port(port, servers["local"])
        for side in ("local", "cluster"):
            page = fetch_through(sides[side][2], urls[side][0])
            check_page("list page through lighttpd (%s)" % side, page, list_expectations(middle))
        progress("cluster: wrk on the list page and on signing, local and on the volume")
        rates = {}
        for case in ("list page", "NEW (signing)"):
            for side in ("local", "cluster"):
                url = urls[side][0] if case == "list page" else urls[side][1]
                lua = script if case.startswith("NEW") else None
                before = record_count(urls[side][2])
                done, seconds, latencies = 0, 0.0, []
                for _ in range(2):
                    requests, took, latency = run_wrk(url, settings.wrk_seconds, lua,
                                                      sides[side][2])
                    done, seconds = done + requests, seconds + took
                    latencies.append(latency)
                quiet(urls[side][2])
                stored = record_count(urls[side][2]) - before
                if lua and stored < done:
                    raise SystemExit("%s: %d signings answered, %d stored" % (side, done, stored))
                rates[(case, side)] = (done / seconds,
                                       statistics.mean(l.get("50", 0) for l in latencies),
                                       statistics.mean(l.get("99", 0) for l in latencies))
    finally:
        for server in servers.values():
            stop_server(server)
    lines = ["  %-14s %13s %13s %6s   %s" % ("case", "local /s", "cluster /s", "ratio",
                                             "latency p50 and p99, local | cluster")]
    for case in ("list page", "NEW (signing)"):
        local, remote = rates[(case, "local")], rates[(case, "cluster")]
        lines.append("  %-14s %13s %13s %6.2f   %.2f %.2f | %.2f %.2f ms" % (
            case, "{:,.0f}".format(local[0]), "{:,.0f}".format(remote[0]),
            ratio(remote[0], local[0]), local[1], local[2], remote[1], remote[2]))
    return lines


def cluster_section(bench, checkout):
    if os.getuid() != 0:
        return ["The cluster section needs root (network namespaces, glusterd, FUSE): skipped."]
    started = time.monotonic()
    # The web server's account reaches the sites and the volume inside.
    os.chmod(bench.scratch, 0o755)
    bench.signed_table()
    bench.table(PAGE_TABLE)
    with Volume(checkout, bench.scratch) as volume:
        progress("cluster: volume up, copying the tables")
        local = table_copy(bench, os.path.join(bench.scratch, "cluster-local"))
        on_volume = table_copy(bench, os.path.join(volume.mount, "bench"))
        runs = whole_processes(bench, local, on_volume)
        costs = signing_costs(bench, local, on_volume)
        steps = probe_steps(bench, local, on_volume)
        served = through_lighttpd(bench, checkout, volume)
    settings = bench.settings
    return [
        "The guestbook with its table on a GlusterFS volume (scripts/cluster: one brick,",
        "its server in a network namespace of its own, the front-end's FUSE client in",
        "another, joined by veth pairs and a bridge), against the same on the local disk.",
        "",
        "Whole process, on a %s-record table; wall time over %s runs of each side,"
        % (number(PAGE_TABLE), number(settings.page_runs)),
        "interleaved: median (p10-p90) in ms.",
        "",
        "  %-14s %-22s %-22s %6s" % ("case", "local ms", "cluster ms", "ratio"),
    ] + runs + [
        "",
        "Where a signing's time goes: strace -f -T of %d signings on each side, the median"
        % TRACED_SIGNINGS,
        "per signing (strace's own cost per call is in both columns).",
        "",
    ] + costs + [""] + steps + [
        "",
        "Through lighttpd (the site of scripts/serve; on the volume with --cgi-dir, wrk in",
        "the front-end's namespace), wrk -t2 -c8, two rounds of %d s per case and side:"
        % settings.wrk_seconds,
        "the list page of the %s-record table, and signing (NEW posted over and over)."
        % number(PAGE_TABLE),
        "",
    ] + served + [
        "",
        "  (the section took %d s)" % (time.monotonic() - started),
    ]

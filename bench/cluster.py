"""The cluster section of bench/run: the guestbook with its table on a
GlusterFS volume, as each of several front-ends runs it, against the same on
the local disk, side by side in one run.

scripts/cluster makes two volumes at once: one of a single brick, and one
replicated over three bricks, each brick's server in a network namespace of
its own and each front-end's FUSE client in another, so every lock, read and
write of the table crosses a veth pair to the bricks. Four sides: the local
disk, the program and table on the one brick, the same on the three bricks,
and on the three bricks with the program read from the front-end's own disk
(a local copy bound over the program's name on the volume, the table beside
that name on the volume). Measured, side by side:
  - the list page and NEW (signing) as whole processes on a 10,000-record
    table, the program started from its place as a front-end starts it;
  - the same two through lighttpd (the site of scripts/serve, --cgi-dir on
    the volume, wrk inside the front-end's namespace), wrk -t2 -c8:
    requests and signings per second;
  - where a signing's time goes on the three bricks: strace -f -T of
    signings, the time in lock calls, writes and flushes; and the two steps
    alone (bench/lock_probe.c), a lock and unlock pair and a 581-byte write
    with its flush.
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
    """A volume of scripts/cluster over `bricks` bricks with `front_ends`
    front-ends, for the run only."""

    def __init__(self, checkout, scratch, bricks, front_ends):
        self.script = os.path.join(checkout, "scripts", "cluster")
        self.dir = os.path.join(scratch, "volume-%d" % bricks)
        self.bricks, self.front_ends = bricks, front_ends

    def __enter__(self):
        subprocess.run([self.script, "up", self.dir, "--bricks", str(self.bricks),
                        "--front-ends", str(self.front_ends), "--owner", str(os.getpid())],
                       check=True, stdout=subprocess.DEVNULL)
        settings = {}
        with open(os.path.join(self.dir, "cluster.env")) as env:
            for line in env:
                name, _, value = line.strip().partition("=")
                settings[name] = value.strip('"')
        self.namespaces = settings["CLUSTER_FRONT_END_NAMESPACES"].split()
        self.mounts = settings["CLUSTER_MOUNTS"].split()
        return self

    def __exit__(self, *exception):
        subprocess.run([self.script, "down", self.dir], check=False)


class Side:
    """One place the guestbook runs from: `directory` holds the program (or
    the name a local copy is bound over) and the table; `prefix` runs a
    command in the front-end's namespace."""

    def __init__(self, name, slug, directory, prefix=()):
        self.name, self.slug, self.directory, self.prefix = name, slug, directory, prefix


def bind_local_program(program_path, local_directory):
    """A local copy of the program bound over `program_path`; returns the
    command that undoes it."""
    os.makedirs(local_directory, exist_ok=True)
    os.chmod(local_directory, 0o755)
    local = os.path.join(local_directory, os.path.basename(program_path))
    shutil.copy2(program_path, local)
    subprocess.run(["mount", "--bind", "-o", "ro", local, program_path], check=True)
    return ["umount", program_path]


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


def quiet(directory, seconds=30, also=()):
    """Waits until no run of the program in `directory` (or of a local copy
    bound over it, in `also`) is left, as when wrk has stopped counting
    while lighttpd still runs the requests it had taken."""
    programs = {os.path.join(directory, "marrowby.exe")} | set(also)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        running = False
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                running = running or os.readlink("/proc/%s/exe" % pid) in programs
            except OSError:
                pass
        if not running:
            return
        time.sleep(0.05)
    raise SystemExit("runs of the program in %s did not end" % directory)


def record_count(directory):
    with open(os.path.join(directory, "marrowby.DBF"), "rb") as table:
        return tables.Layout(table.read()).record_count


def whole_processes(bench, sides):
    settings = bench.settings
    middle = PAGE_TABLE // 2
    lines, costs = [], []
    for name, make in (("list page", lambda d: bench.marrowby(d, "GET", list_query(middle))),
                       ("NEW (signing)", lambda d: signing_command(bench, d, PAGE_TABLE + 1))):
        progress("cluster: %s, whole process" % name)
        commands = [make(side.directory) for side in sides]
        if name == "list page":
            for command in commands:
                check_page(name, cgi_runs.capture(command, bench.work), list_expectations(middle))
        before = [record_count(side.directory) for side in sides]
        arms = cgi_runs.run_interleaved(
            [Arm(side.name, command, settings.page_runs, 3600, 3)
             for side, command in zip(sides, commands)], bench.work)
        stored = [record_count(side.directory) - b for side, b in zip(sides, before)]
        if name.startswith("NEW"):
            for arm, count in zip(arms, stored):
                if count != arm.warmed + len(arm.times):
                    raise SystemExit("%s: %d signings stored %d records"
                                     % (arm.name, arm.warmed + len(arm.times), count))
        spreads = [Spread(arm.times) for arm in arms]
        lines.append("  %-14s" % name + "".join(" %-20s" % spread_text(spread)
                                                  for spread in spreads))
        costs.append((name, [spread.median - spreads[0].median for spread in spreads[1:]]))
    lines.append("")
    for name, extras in costs:
        lines.append("  %s: %s ms more a request than on the local disk" % (
            name, ", ".join("%s %s" % (side.name, milliseconds(extra))
                            for side, extra in zip(sides[1:], extras))))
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


def through_lighttpd(bench, checkout, sides):
    """wrk on the list page and on signing through lighttpd on each side,
    `directory` of each side being the site's program directory."""
    settings = bench.settings
    middle = PAGE_TABLE // 2
    script = os.path.join(bench.work, "signing.lua")
    with open(script, "w") as lua:
        lua.write(POST_SCRIPT % tables.entry_form(PAGE_TABLE + 1).decode())
    servers, urls, undo = {}, {}, []
    # Each front-end's namespace has a loopback of its own: the port that is
    # free here serves there too.
    port = free_port()
    try:
        for side in sides:
            site = os.path.join(bench.scratch, "cluster-sites", side.slug)
            configuration = lay_out_site(checkout, bench, site, side.served, port)
            if side.bound:
                undo.append(bind_local_program(os.path.join(side.served, "marrowby.exe"),
                                               os.path.join(bench.scratch, "local-programs")))
            servers[side.name] = subprocess.Popen(
                list(side.prefix) + ["lighttpd", "-D", "-f", configuration],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            base = "http://127.0.0.1:%d/marrowby/marrowby.exe?" % port
            urls[side.name] = (base + list_query(middle), base)
        wait_for_port(port, servers[sides[0].name])
        for side in sides:
            page = fetch_through(side.prefix, urls[side.name][0])
            check_page("list page through lighttpd (%s)" % side.name, page,
                       list_expectations(middle))
        progress("cluster: wrk on the list page and on signing, on each side")
        rates = {}
        for case in ("list page", "NEW (signing)"):
            for side in sides:
                url = urls[side.name][0] if case == "list page" else urls[side.name][1]
                lua = script if case.startswith("NEW") else None
                before = record_count(side.served)
                done, seconds, latencies = 0, 0.0, []
                for _ in range(2):
                    requests, took, latency = run_wrk(url, settings.wrk_seconds, lua, side.prefix)
                    done, seconds = done + requests, seconds + took
                    latencies.append(latency)
                quiet(side.served, also=[os.path.join(bench.scratch, "local-programs",
                                                      "marrowby.exe")] if side.bound else [])
                stored = record_count(side.served) - before
                if lua and stored < done:
                    raise SystemExit("%s: %d signings answered, %d stored" % (side.name, done,
                                                                               stored))
                rates[(case, side.name)] = (done / seconds,
                                            statistics.mean(l.get("50", 0) for l in latencies),
                                            statistics.mean(l.get("99", 0) for l in latencies))
    finally:
        for server in servers.values():
            stop_server(server)
        for command in undo:
            subprocess.run(command, check=False)
    lines = ["  %-14s" % "case" + "".join(" %13s" % side.name for side in sides)]
    for case in ("list page", "NEW (signing)"):
        lines.append("  %-14s" % case + "".join(
            " %13s" % "{:,.0f}".format(rates[(case, side.name)][0]) for side in sides))
    lines += ["", "  latency p50 and p99 (ms):"]
    for case in ("list page", "NEW (signing)"):
        lines.append("  %-14s" % case + "".join(
            " %13s" % ("%.1f %.1f" % rates[(case, side.name)][1:]) for side in sides))
    return lines


def cluster_section(bench, checkout):
    if os.getuid() != 0:
        return ["The cluster section needs root (network namespaces, glusterd, FUSE): skipped."]
    started = time.monotonic()
    # The web server's account reaches the sites and the volumes inside.
    os.chmod(bench.scratch, 0o755)
    bench.signed_table()
    bench.table(PAGE_TABLE)
    with Volume(checkout, bench.scratch, 1, 1) as one, Volume(checkout, bench.scratch, 3, 2) as three:
        progress("cluster: volumes up, copying the tables")
        local = Side("local", "local", table_copy(
            bench, os.path.join(bench.scratch, "cluster-local")))
        sides = [
            local,
            Side("1 brick", "one-brick", table_copy(bench, os.path.join(one.mounts[0], "bench")),
                 ("nsenter", "--net=" + one.namespaces[0])),
            Side("3 bricks", "three-bricks", table_copy(
                bench, os.path.join(three.mounts[0], "bench")),
                 ("nsenter", "--net=" + three.namespaces[0])),
            Side("3, local prog", "three-bricks-local-program", table_copy(
                bench, os.path.join(three.mounts[1], "bench-local")),
                 ("nsenter", "--net=" + three.namespaces[1])),
        ]
        # The same sides served: each a program directory of its own.
        for side, served in zip(sides, [None, os.path.join(one.mounts[0], "served"),
                                        os.path.join(three.mounts[0], "served"),
                                        os.path.join(three.mounts[1], "served-local")]):
            side.served = served or os.path.join(bench.scratch, "cluster-sites", "local",
                                                 "cgi-bin")
            side.bound = side is sides[3]
        undo = bind_local_program(os.path.join(sides[3].directory, "marrowby"),
                                  os.path.join(bench.scratch, "local-program-runs"))
        try:
            runs = whole_processes(bench, sides)
        finally:
            subprocess.run(undo, check=False)
        costs = signing_costs(bench, local.directory, sides[2].directory)
        steps = probe_steps(bench, local.directory, sides[2].directory)
        served = through_lighttpd(bench, checkout, sides)
    settings = bench.settings
    return [
        "The guestbook with its table on GlusterFS volumes (scripts/cluster: each brick's",
        "server in a network namespace of its own, each front-end's FUSE client in",
        "another, joined by veth pairs and a bridge), against the same on the local disk:",
        "one brick; three bricks, replicated; and three bricks with the program read from",
        "the front-end's own disk (a local copy bound over its name, the table on the volume).",
        "",
        "Whole process, on a %s-record table; wall time over %s runs of each side,"
        % (number(PAGE_TABLE), number(settings.page_runs)),
        "interleaved: median (p10-p90) in ms.",
        "",
        "  %-14s" % "case" + "".join(" %-20s" % side.name for side in sides),
    ] + runs + [
        "",
        "Where a signing's time goes on three bricks: strace -f -T of %d signings on each"
        % TRACED_SIGNINGS,
        "side, the median per signing (strace's own cost per call is in both columns).",
        "",
    ] + costs + [""] + steps + [
        "",
        "Through lighttpd (the site of scripts/serve; on a volume with --cgi-dir, wrk in",
        "the front-end's namespace), wrk -t2 -c8, two rounds of %d s per case and side:"
        % settings.wrk_seconds,
        "the list page of the %s-record table, and signing (NEW posted over and over):"
        % number(PAGE_TABLE),
        "requests a second.",
        "",
    ] + served + [
        "",
        "  (the section took %d s)" % (time.monotonic() - started),
    ]

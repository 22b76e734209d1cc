"""The suspect section of bench/run: what holding entries that look like
spam (MARROWBY_HOLD_SUSPECT=1) costs a signing that breaks no rule, against
the same signing with the setting off, and separately what asking a real
spamd adds. Every run posts an entry of its own (the comment carries the
run's number), so that no signing repeats the one before it."""

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

import cgi_runs
import tables
from cgi_runs import Spread

SPAMD = "/usr/sbin/spamd"
COMMENT = b"Signed+by+the+benchmark+on+a+quiet+afternoon."


def varied_body(number, turn):
    """The entry form for `number` with the run's turn in the comment, of
    one length whatever the turn."""
    body = tables.entry_form(number)
    return body.replace(COMMENT, COMMENT[:-1] + b"+visit+%06d." % turn)


class VaryingRunner(cgi_runs.Runner):
    """A runner whose standard input is the next body before each run."""

    def __init__(self, command, scratch, bodies):
        super().__init__(command, scratch)
        self.bodies = bodies
        self.turn = 0
        os.close(self.input)
        self.input = os.open(self.input_path, os.O_RDWR)
        self.actions[0] = (os.POSIX_SPAWN_DUP2, self.input, 0)

    def rewind(self):
        body = self.bodies(self.turn)
        self.turn += 1
        os.ftruncate(self.input, 0)
        os.pwrite(self.input, body, 0)
        super().rewind()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def answers(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2):
            return True
    except OSError:
        return False


def read_log(path):
    with open(path, "rb") as f:
        return f.read()


def start_spamd(scratch):
    """Debian's spamd on a private port, with its own home and configuration
    (the site's .pre files), local tests only."""
#Outside the scratch directory, which is the benchmark's alone: run
#as root, spamd reads and writes these as nobody.
    place = tempfile.mkdtemp(prefix="marrowby-spamd-")
    os.chmod(place, 0o755)
    home = os.path.join(place, "home")
    config = os.path.join(place, "config")
    os.mkdir(home, 0o777)
    os.chmod(home, 0o777)
    os.mkdir(config, 0o755)
    for name in os.listdir("/etc/spamassassin"):
        if name.endswith(".pre"):
            shutil.copy(os.path.join("/etc/spamassassin", name), config)
    port = free_port()
    arguments = [SPAMD, "--local", "--nouser-config", "--listen=127.0.0.1:%d" % port,
                 "--max-children=2", "--siteconfigpath=" + config, "--helper-home-dir=" + home,
                 "--syslog=stderr"]
    if os.getuid() == 0:
        arguments.append("--username=nobody")
    log = open(os.path.join(scratch, "spamd.log"), "wb")
    process = subprocess.Popen(arguments, stdout=subprocess.DEVNULL, stderr=log)
    deadline = time.monotonic() + 60
#It answers once its children are spawned.
    while not answers(port) or b"spawned child" not in read_log(log.name):
        if process.poll() is not None or time.monotonic() > deadline:
            raise SystemExit("spamd did not start; see %s" % log.name)
        time.sleep(0.1)
    return process, port, place


def copy_of_table(bench, directory, source):
    bench.place_program(directory)
    shutil.copy2(os.path.join(source, "marrowby.DBF"), os.path.join(directory, "marrowby.DBF"))
    return directory


def run_arms(arms, runs):
    """(name, runner, most) in turn, A B A B ..., after three warm-up runs
    each; nanoseconds per arm."""
    times = {name: [] for name, _, _ in arms}
    for _, runner, _ in arms:
        for _ in range(3):
            runner.run()
    for turn in range(runs):
        for name, runner, most in arms:
            if turn < most:
                times[name].append(runner.run())
    return times


def suspect_section(bench, page_table, milliseconds, spread_text, progress):
    settings = bench.settings
    source = bench.table(page_table)
    number = page_table + 1
    commands = {}
    for name, variables in (("NEW, setting off", {}),
                            ("NEW, HOLD_SUSPECT=1", {"MARROWBY_HOLD_SUSPECT": "1"})):
        directory = copy_of_table(bench, os.path.join(bench.scratch, "suspect", str(len(commands))),
                                  source)
        body = varied_body(number, 0)
        command = bench.marrowby(directory, "POST", body=body)
        command.environment["MARROWBY_CHANGE_LIMIT"] = "999999999"
        command.environment.update(variables)
        commands[name] = command
    spamd = None
    lines = []
    if os.path.exists(SPAMD) and os.path.exists("/etc/spamassassin/v320.pre"):
        progress("suspect: starting spamd")
        spamd, port, place = start_spamd(bench.scratch)
        directory = copy_of_table(bench, os.path.join(bench.scratch, "suspect", "spamd"), source)
        command = bench.marrowby(directory, "POST", body=varied_body(number, 0))
        command.environment["MARROWBY_CHANGE_LIMIT"] = "999999999"
        command.environment["MARROWBY_HOLD_SUSPECT"] = "1"
        command.environment["MARROWBY_SPAMD"] = "127.0.0.1:%d" % port
        commands["NEW, with spamd"] = command
    try:
        runners = []
        for name, command in commands.items():
            most = settings.page_runs if "spamd" not in name else min(100, settings.page_runs)
            runners.append((name, VaryingRunner(command, bench.work,
                                                lambda turn: varied_body(number, turn)), most))
        progress("suspect: %d signings each" % settings.page_runs)
        times = run_arms(runners, settings.page_runs)
        for _, runner, _ in runners:
            page = runner.output_bytes()
            runner.close()
            if b"Guest %d " % number not in page or b"Entry Awaits Approval" in page:
                raise SystemExit("a signing of the suspect section was not shown at once:\n%s"
                                 % page.decode("latin-1"))
    finally:
        if spamd is not None:
            spamd.send_signal(signal.SIGTERM)
            spamd.wait(timeout=30)
            shutil.rmtree(place, ignore_errors=True)
    spreads = {name: Spread(found) for name, found in times.items()}
    today = spreads["NEW, setting off"].median
    lines += [
        "Holding entries that look like spam, on a %s-record table: a signing that" % format(page_table, ","),
        "breaks no rule (each run's comment its own), whole process, interleaved;",
        "wall time, median (p10-p90) in ms, and the ratio to the setting off. spamd off:",
        "no spamd service (%s /run/spamd.pid). With spamd: Debian's spamd on a private" % (
            "but" if os.path.exists("/run/spamd.pid") else "no"),
        "port (--local, two children) named in MARROWBY_SPAMD, asked about each entry.",
        "",
        "  %-22s %-24s %6s %6s" % ("case", "ms", "runs", "ratio"),
    ]
    for name, spread in spreads.items():
        lines.append("  %-22s %-24s %6d %6.2f" % (name, spread_text(spread), spread.runs,
                                                 spread.median / today))
    lines.append("")
    lines.append("  Goal: HOLD_SUSPECT=1 with spamd off at most 1.10.")
    if "NEW, with spamd" in spreads:
        lines.append("  spamd's own cost per signing: %s ms (median with spamd less median"
                     % milliseconds(spreads["NEW, with spamd"].median
                                    - spreads["NEW, HOLD_SUSPECT=1"].median))
        lines.append("  with spamd off).")
    return lines

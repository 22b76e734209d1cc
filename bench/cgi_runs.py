"""Runs CGI programs the way a web server does, one fresh process per request,
and times them.

A run is started with posix_spawn (the parent's size does not matter to a
vfork-style start) in the directory of the program it is started as, with the
CGI variables as its whole environment, the request body (or nothing) on
standard input and standard output into a file. Its wall time runs from the
spawn to the end of wait4, so start-up, the request and exit are all in it,
as they are for a web server.

Peak memory is not taken from this parent's wait4: a child started from a
Python process carries the parent's own peak (the kernel keeps the old
address space's high-water mark across exec), so every figure would be
Python's. GNU time, a small C program that forks its child itself, reports
the child's ru_maxrss instead.
"""

import gc
import os
import re
import statistics
import subprocess
import time

TIME_PROGRAM = "/usr/bin/time"
STRACE_PROGRAM = "/usr/bin/strace"


def cgi_environment(script, method, query="", body=b""):
    """The CGI variables a web server hands a program for one request."""
    environment = {
        "GATEWAY_INTERFACE": "CGI/1.1",
        "SERVER_SOFTWARE": "marrowby-bench",
        "SERVER_NAME": "127.0.0.1",
        "SERVER_PORT": "80",
        "SERVER_PROTOCOL": "HTTP/1.1",
        "REQUEST_METHOD": method,
        "QUERY_STRING": query,
        "SCRIPT_NAME": "/marrowby/marrowby.exe",
        "SCRIPT_FILENAME": script,
        "REMOTE_ADDR": "127.0.0.1",
        "REMOTE_PORT": "50000",
        "HTTP_HOST": "127.0.0.1",
        "HTTP_USER_AGENT": "marrowby-bench",
    }
    if method == "POST":
        environment["CONTENT_TYPE"] = "application/x-www-form-urlencoded"
        environment["CONTENT_LENGTH"] = str(len(body))
    return environment


class Command:
    """One program run as one request: what to start, as what, where, with
    which environment and standard input."""

    def __init__(self, program, environment, body=b"", arguments=(), directory=None,
                 discard_output=False):
        self.program = program
        self.argv = [program] + list(arguments)
        self.environment = environment
        self.body = body
        self.directory = directory or os.path.dirname(program)
        # Standard output to /dev/null instead of a file, for a floor whose
        # output is not the point (cat TABLE > /dev/null).
        self.discard_output = discard_output


class Runner:
    """Keeps the descriptors a command's runs share: standard input rewound
    before each run, standard output emptied before each run."""

    def __init__(self, command, scratch):
        self.command = command
        tag = "%d" % id(self)
        self.input_path = os.path.join(scratch, "stdin." + tag)
        self.output_path = os.path.join(scratch, "stdout." + tag)
        with open(self.input_path, "wb") as f:
            f.write(command.body)
        self.input = os.open(self.input_path, os.O_RDONLY)
        if command.discard_output:
            self.output = os.open(os.devnull, os.O_WRONLY)
        else:
            self.output = os.open(self.output_path, os.O_RDWR | os.O_CREAT | os.O_TRUNC, 0o644)
        self.errors = os.open(os.devnull, os.O_WRONLY)
        self.actions = [
            (os.POSIX_SPAWN_DUP2, self.input, 0),
            (os.POSIX_SPAWN_DUP2, self.output, 1),
            (os.POSIX_SPAWN_DUP2, self.errors, 2),
        ]

    def close(self):
        for fd in (self.input, self.output, self.errors):
            os.close(fd)

    def rewind(self):
        os.lseek(self.input, 0, os.SEEK_SET)
        if not self.command.discard_output:
            os.ftruncate(self.output, 0)
            os.lseek(self.output, 0, os.SEEK_SET)

    def run(self):
        """Runs the command once; returns its wall time in nanoseconds."""
        self.rewind()
        os.chdir(self.command.directory)
        start = time.perf_counter_ns()
        pid = os.posix_spawn(self.command.program, self.command.argv,
                             self.command.environment, file_actions=self.actions)
        _, status, _ = os.wait4(pid, 0)
        elapsed = time.perf_counter_ns() - start
        if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
            raise SystemExit("%s ended with status %#x" % (self.command.program, status))
        return elapsed

    def output_bytes(self):
        if self.command.discard_output:
            return b""
        with open(self.output_path, "rb") as f:
            return f.read()


def capture(command, scratch):
    """Standard output of one run."""
    runner = Runner(command, scratch)
    try:
        runner.run()
        return runner.output_bytes()
    finally:
        runner.close()


class Arm:
    """One side of a comparison: a command, how often to run it at most, and
    the time after which it has run enough once it has run `least` times."""

    def __init__(self, name, command, most, budget_seconds, least=3):
        self.name = name
        self.command = command
        self.most = most
        self.budget_ns = int(budget_seconds * 1e9)
        self.least = least
        self.times = []
        self.warmed = 0

    def done(self):
        if len(self.times) >= self.most:
            return True
        return len(self.times) >= self.least and sum(self.times) >= self.budget_ns


def run_interleaved(arms, scratch, warm_up=3):
    """Runs the arms in turn, A B A B ..., so that drift on the machine hits
    every arm alike; each arm stops on its own limits."""
    runners = [Runner(arm.command, scratch) for arm in arms]
    collecting = gc.isenabled()
    gc.disable()
    try:
        for arm, runner in zip(arms, runners):
            arm.warmed = warm_up if arm.most > warm_up else 0
            for _ in range(arm.warmed):
                runner.run()
        while not all(arm.done() for arm in arms):
            for arm, runner in zip(arms, runners):
                if not arm.done():
                    arm.times.append(runner.run())
    finally:
        if collecting:
            gc.enable()
        for runner in runners:
            runner.close()
    return arms


class Spread:
    """Median and the 10th and 90th percentiles of a list of nanoseconds, in
    milliseconds."""

    def __init__(self, times_ns):
        ordered = sorted(times_ns)
        self.runs = len(ordered)
        self.median = statistics.median(ordered) / 1e6
        self.low = ordered[int(0.1 * (len(ordered) - 1))] / 1e6
        self.high = ordered[int(round(0.9 * (len(ordered) - 1)))] / 1e6


def peak_memory_kb(commands, scratch, runs):
    """Median peak resident memory of each command over `runs` runs taken in
    turn, by GNU time."""
    peaks = [[] for _ in commands]
    report = os.path.join(scratch, "time.out")
    for _ in range(runs):
        for command, found in zip(commands, peaks):
            with open(os.path.join(scratch, "stdin.peak"), "wb") as f:
                f.write(command.body)
            with open(os.path.join(scratch, "stdin.peak"), "rb") as stdin:
                subprocess.run([TIME_PROGRAM, "-f", "%M", "-o", report] + command.argv,
                               env=command.environment, cwd=command.directory, stdin=stdin,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            with open(report) as f:
                found.append(int(f.read().split()[-1]))
    return [statistics.median(found) for found in peaks]


CALL_LINE = re.compile(r"^(?:\d+\s+)?([a-z_0-9]+)\(")


def system_calls(command, scratch, only=None):
    """The system calls of one run, by strace: {name: count}. `only` limits
    the trace to the named calls."""
    trace = os.path.join(scratch, "strace.out")
    arguments = [STRACE_PROGRAM, "-f", "-qq", "-o", trace]
    if only:
        arguments += ["-e", "trace=" + ",".join(only)]
    with open(os.path.join(scratch, "stdin.trace"), "wb") as f:
        f.write(command.body)
    with open(os.path.join(scratch, "stdin.trace"), "rb") as stdin:
        subprocess.run(arguments + command.argv, env=command.environment, cwd=command.directory,
                       stdin=stdin, stdout=subprocess.DEVNULL, check=True)
    counts = {}
    with open(trace) as f:
        for line in f:
            match = CALL_LINE.match(line)
            if match:
                counts[match.group(1)] = counts.get(match.group(1), 0) + 1
    return counts

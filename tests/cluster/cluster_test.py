"""Two front-ends on one table on GlusterFS, black-box through the real
servers and programs.

scripts/cluster makes a volume replicated over three bricks, in network
namespaces of its own (each brick's server in one, each front-end in
another), and mounts it once for each front-end. Each front-end is scripts/serve with --cgi-dir on its own
mount of the same directory; its visitors reach it on 127.0.0.1 inside the
front-end's namespace, so every lock and write crosses the network to the
brick. The steps, each on a program directory of its own on the volume:

  first signers      8 signers on each front-end at once, 8 signings each,
                     on a book without a table, while a reader on each side
                     lists: every signer told "Ready" (or refused with the
                     lock error when the header's lock stays held past a
                     run's wait, as on a busy two-core machine), every entry
                     told "Ready" stored once at the page number it was
                     told and no refused one stored, the file's length what
                     its count says, no reader error page
  signers on entries the same on a book that has entries; the error log
                     does not grow
  seen at once       each front-end shows the entry signed through the other
                     right after the signing
  hide while editing an operator's hide through one mount and a visitor's
                     edit through the other, both waiting for a lock held by
                     this test, started in either order: the entry ends
                     hidden, and the edit is either in it (answered "Ready")
                     or refused ("Password Invalid") with the entry as the
                     operator hid it
  change limit       an address's changes through both front-ends together
                     count against one limit
  same bytes         the same signings, edits and deletes through the two
                     mounts and on a local disk, at one pinned time, leave
                     tables equal byte for byte
  cut off            one front-end cut off from the network while it holds
                     the header's lock: the other's signings are refused
                     until the volume drops the silent client, then go in;
                     back on the network, the descriptor that held the lock
                     writes no more
  programs local     each front-end runs the guestbook from its own disk (a
                     local copy bound over the program's name on the
                     volume): signings through one read through the other,
                     nothing left beside the local copies
  brick killed       brick 2's server killed with SIGKILL while signers sign
                     through both front-ends, started again 8 s later:
                     every signing told "Ready" stored once (none refused
                     but for the lock), the file
                     whole, check passing, the bricks byte for byte the same
                     once healed, within a bound
  brick cut off      brick 3 cut off from the network (nftables) for longer
                     than the ping timeout while both sign, then back: the
                     same
  quorum lost        bricks 2 and 3 killed while both sign: every answer the
                     store's message on a whole page or the server's 500,
                     no signing refused before it wrote stored (a run the
                     server answers 500 for died, and one refused for a
                     failed write, flush or unlock may have reached the
                     brick left: either may be stored whole, once), the
                     entries from before unchanged; signings go in again
                     once one brick is back
  client killed      one front-end's glusterfs client killed in the middle
                     of signings: the other keeps serving, no lock is left
                     held, and marrowby-admin check passes

Prints one line for each step and a last line "N passed, M failed"; exits 1
when a step failed, 77 (skipped) when not run as root. Cleans up after
itself, also when a step fails or the run is interrupted.

Usage: cluster_test.py --checkout DIR --programs DIR --dynamic PROGRAM
"""

import argparse
import concurrent.futures
import ctypes
import fcntl
import http.client
import os
import platform
import re
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HEADER = 481
RECORD = 581
EMPTY_TABLE = HEADER + 2
NAME_FIELD = slice(19, 59)
PASSWORD_FIELD = slice(573, 581)
SIGNERS = 8
SIGNINGS = 8
CLONE_NEWNET = 0x40000000
FCNTL_SYSCALL = {"x86_64": 72, "aarch64": 25}.get(platform.machine())
WAITING_LOCKS = (fcntl.F_SETLKW, fcntl.F_OFD_SETLKW)
STATUS_LINE = re.compile(rb"SIZE=5 COLOR=#FFFFFF> \n<CENTER>(.*?)</CENTER>")
TITLE = re.compile(rb"<TITLE>(.*?)</TITLE>")
PAGE_NUMBER = re.compile(rb"<B>Page #</B> (\d+) <B> of </B> (\d+)")
EMPTY_BOOK = b"No Records - Database Empty"
DEADLINE_SECONDS = 300
# How long the volume keeps a cut-off client's locks (scripts/cluster
# --ping-timeout).
CUT_OFF_SECONDS = 5
LOCK_ERROR = "File Record Lock Error Has Occured"
# The table store's messages for a failed file call: what a visitor is told
# when the volume refuses a change.
STORE_MESSAGES = {"Can't Create New File", "Can't Append File", "File Record Seek Error",
                  LOCK_ERROR, "File Record Unlock Error Has Occured", "File Record Read Error",
                  "File Record Write Error", "File Cache Flush Error Has Occured",
                  "InCorrect Database File"}
# How long a brick's server stays down in the drills, and the bound on the
# bricks' heal once it is back (measured: a few seconds).
BRICK_DOWN_SECONDS = 8
HEAL_BOUND_SECONDS = 60
FAKETIME_LIBRARY = "/usr/lib/%s-linux-gnu/faketime/libfaketime.so.1" % platform.machine()

libc = ctypes.CDLL(None, use_errno=True)


# ------------------------------------------------------------------ visitors

def enter_namespace(path):
    """Moves the calling thread, and only it, into a network namespace."""
    descriptor = os.open(path, os.O_RDONLY)
    try:
        if libc.setns(descriptor, CLONE_NEWNET) != 0:
            raise OSError(ctypes.get_errno(), "setns " + path)
    finally:
        os.close(descriptor)


class Page:
    def __init__(self, status, body):
        self.http_status = status
        self.body = body
        title = TITLE.search(body)
        line = STATUS_LINE.search(body)
        self.title = title.group(1).decode() if title else ""
        self.status = line.group(1).decode() if line else ""
        number = PAGE_NUMBER.search(body)
        self.page_number = int(number.group(1)) if number else None

    def shows(self, text):
        return text.encode() in self.body

    def __repr__(self):
        return "HTTP %d %r %r" % (self.http_status, self.title, self.status)


def post(port, fields, timeout=30):
    body = urllib.parse.urlencode(fields)
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        connection.request("POST", "/marrowby/marrowby.exe?", body,
                           {"Content-Type": "application/x-www-form-urlencoded"})
        answer = connection.getresponse()
        return Page(answer.status, answer.read())
    except OSError as error:
        return Page(0, repr(error).encode())
    finally:
        connection.close()


def entry(name, password, comment="Signed through a front-end."):
    return [("NAME", name), ("ADDRESS", "1 Shared Street"), ("CITY", "Marrowby"),
            ("STATE", "North Riding"), ("COUNTRY", "England"), ("POSTAL", "MB1 2AB"),
            ("PHONE", "01234 567890"), ("EMAIL", "guest@example.org"), ("FAX", "01234 567891"),
            ("WEBPAGE", "http://example.org/"), ("COMMENT", comment), ("PASSWORD", password)]


def signing(name, password="pw"):
    return [("FILEBASE", "MARROWBY"), ("FUNCTION", "NEW")] + entry(name, password)


def listing(first=None):
    if first is None:
        return [("FILEBASE", "MARROWBY"), ("MENU", "LIST")]
    return [("FILEBASE", "MARROWBY"), ("FUNCTION", "LISTNEXT"), ("RECORD", str(first))]


def reading(number):
    return [("FILEBASE", "MARROWBY"), ("FUNCTION", "READGOTO"), ("RECORD", str(number))]


def told_ready(page, name):
    return (page.http_status == 200 and page.title == "Marrowby - Read" and page.status == "Ready"
            and page.shows(name + " ") and page.page_number is not None)


# ------------------------------------------------------------------ table

class Table:
    """A table file as the bytes on disk say."""

    def __init__(self, path):
        with open(path, "rb") as table:
            self.data = table.read()
        self.count = struct.unpack_from("<I", self.data, 4)[0] if len(self.data) >= 8 else 0

    def record(self, number):
        start = HEADER + (number - 1) * RECORD
        return self.data[start:start + RECORD]

    def names(self):
        return [self.record(n)[NAME_FIELD].rstrip(b" ").decode("ascii", "replace")
                for n in range(1, self.count + 1)]

    def length_problem(self):
        expected = EMPTY_TABLE + RECORD * self.count
        if len(self.data) != expected:
            return "the file is %d bytes for %d records, %d expected" % (
                len(self.data), self.count, expected)
        return None


def stored_once(table, told):
    """Problems with `told` ({name: page number}) against the table: each
    name stored once, at the page number its signer was told."""
    problems = []
    names = table.names()
    places = {}
    for number, name in enumerate(names, start=1):
        places.setdefault(name, []).append(number)
    for name, number in sorted(told.items()):
        found = places.get(name, [])
        if found != [number]:
            problems.append("%s told page %d, stored at %s" % (name, number, found or "no page"))
    return problems


def logged_messages(path, start):
    """The messages of the error log's entries from byte `start` on: four
    lines an entry (date, time, path, message), each ended by LF CR."""
    try:
        with open(path, "rb") as log:
            log.seek(start)
            lines = log.read().split(b"\n\r")
    except OSError:
        return []
    return [line.decode("latin-1") for line in lines[3::4]]


def log_size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


# ------------------------------------------------------------------ the set

class Cluster:
    def __init__(self, checkout, scratch):
        self.script = os.path.join(checkout, "scripts", "cluster")
        self.dir = os.path.join(scratch, "volume")
        os.makedirs(self.dir)

    def up(self):
        subprocess.run([self.script, "up", self.dir, "--owner", str(os.getpid()),
                        "--ping-timeout", str(CUT_OFF_SECONDS)], check=True,
                       stdout=subprocess.DEVNULL)
        settings = {}
        with open(os.path.join(self.dir, "cluster.env")) as env:
            for line in env:
                name, _, value = line.strip().partition("=")
                settings[name] = value.strip('"')
        self.namespaces = settings["CLUSTER_FRONT_END_NAMESPACES"].split()
        self.mounts = settings["CLUSTER_MOUNTS"].split()
        self.bricks = [brick.partition(":")[2] for brick in settings["CLUSTER_BRICKS"].split()]

    def down(self):
        subprocess.run([self.script, "down", self.dir], check=False)

    def cut(self, front_end, joined=False):
        subprocess.run([self.script, "join" if joined else "cut", self.dir, str(front_end)],
                       check=True)

    def brick(self, command, number):
        """kill-brick, start-brick, cut-brick or join-brick of brick `number`."""
        subprocess.run([self.script, command, self.dir, str(number)], check=True, timeout=90)

    def healed(self):
        return subprocess.run([self.script, "heal-info", self.dir], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=90).returncode == 0

    def heal_info(self):
        """What `gluster volume heal VOL info` says is left to heal."""
        return subprocess.run([self.script, "heal-info", self.dir], capture_output=True,
                              text=True, timeout=90).stdout

    def wait_for_heal(self):
        """Seconds until no brick has anything left to heal, None when that
        took longer than HEAL_BOUND_SECONDS. The self-heal daemons heal by
        themselves once a brick is back; past 10 s they are asked to, every
        10 s, as an operator would."""
        started = time.monotonic()
        asked = started
        while time.monotonic() - started < HEAL_BOUND_SECONDS:
            if self.healed():
                return time.monotonic() - started
            if time.monotonic() - asked >= 10:
                subprocess.run([self.script, "heal", self.dir], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=90)
                asked = time.monotonic()
            time.sleep(0.2)
        return None

    def differing_bricks(self, book):
        """The files of a program directory that differ between the bricks."""
        problems = []
        first = os.path.join(self.bricks[0], book)
        for name in sorted(os.listdir(first)):
            if not name.startswith("marrowby."):
                continue
            copies = []
            for brick in self.bricks:
                try:
                    with open(os.path.join(brick, book, name), "rb") as copy:
                        copies.append(copy.read())
                except OSError as error:
                    copies.append(repr(error).encode())
            if any(copy != copies[0] for copy in copies):
                problems.append("%s/%s differs between the bricks (%s bytes)" % (
                    book, name, ", ".join(str(len(copy)) for copy in copies)))
        return problems

    def client_pid(self, mount):
        """The glusterfs client process serving a mount."""
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as cmdline:
                    arguments = cmdline.read().split(b"\0")
            except OSError:
                continue
            if arguments[0].endswith(b"glusterfs") and mount.encode() in arguments:
                return int(pid)
        raise RuntimeError("no glusterfs client for " + mount)


class FrontEnd:
    """scripts/serve in one front-end's namespace, on its mount's copy of one
    program directory, with visitors of its own."""

    def __init__(self, checkout, programs, scratch, namespace, mount, book, port, limited):
        self.namespace = namespace
        self.cgi_dir = os.path.join(mount, book)
        self.port = port
        self.site = os.path.join(scratch, "sites", "%s-%s" % (os.path.basename(mount), book))
        options = [] if limited else ["--no-change-limit"]
        self.server = subprocess.Popen(
            ["nsenter", "--net=" + namespace, "bash", os.path.join(checkout, "scripts", "serve"),
             "--programs", programs, "--site", self.site, "--cgi-dir", self.cgi_dir,
             "--port", str(port), "--no-flood-limit"] + options,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, start_new_session=True)
        self.visitors = concurrent.futures.ThreadPoolExecutor(
            max_workers=2 * SIGNERS, initializer=enter_namespace, initargs=(namespace,))

    def wait_until_serving(self):
        output = ""
        for line in self.server.stdout:
            output += line
            if line.startswith("Site: "):
                return
        raise RuntimeError("scripts/serve did not start:\n" + output)

    def table(self):
        return os.path.join(self.cgi_dir, "marrowby.DBF")

    def admin(self):
        return os.path.join(self.site, "bin", "marrowby-admin")

    def ask(self, fields, timeout=30):
        return self.visitors.submit(post, self.port, fields, timeout)

    def stop(self):
        self.visitors.shutdown(wait=False, cancel_futures=True)
        if self.server.poll() is None:
            os.killpg(self.server.pid, signal.SIGTERM)
            try:
                self.server.wait(timeout=15)
            except subprocess.TimeoutExpired:
                os.killpg(self.server.pid, signal.SIGKILL)
                self.server.wait()


class Readers:
    """A reader on each front-end listing the book over and over while the
    signers sign. The empty book's page is a list's answer only while no
    signing has been told "Ready" yet."""

    def __init__(self, front_ends):
        self.stopping = threading.Event()
        self.first_ready = threading.Event()
        self.pages = 0
        self.errors = []
        self.futures = [fe.visitors.submit(self.read, fe) for fe in front_ends]

    def read(self, front_end):
        while not self.stopping.is_set():
            anything_signed = self.first_ready.is_set()
            page = post(front_end.port, listing())
            self.pages += 1
            listed = page.title == "Marrowby - List" and page.status == "Ready"
            empty = page.status == EMPTY_BOOK.decode() and not anything_signed
            if page.http_status != 200 or not (listed or empty):
                self.errors.append("%s: %r" % (os.path.basename(front_end.cgi_dir), page))

    def stop(self):
        self.stopping.set()
        concurrent.futures.wait(self.futures, timeout=60)


def sign_together(front_ends, tag, readers=None, during=None):
    """SIGNERS signers on each front-end, SIGNINGS signings each, all at
    once. Returns {name: page} for every signing."""
    start = threading.Barrier(SIGNERS * len(front_ends))

    def signer(front_end, name_prefix):
        start.wait(timeout=30)
        answers = {}
        for k in range(SIGNINGS):
            name = "%s-%d" % (name_prefix, k)
            answers[name] = post(front_end.port, signing(name))
            if readers is not None and told_ready(answers[name], name):
                readers.first_ready.set()
        return answers

    futures = [fe.visitors.submit(signer, fe, "%s %d-%d" % (tag, i, s))
               for i, fe in enumerate(front_ends, start=1) for s in range(SIGNERS)]
    if during is not None:
        during()
    answers = {}
    for future in futures:
        answers.update(future.result(timeout=120))
    return answers


def waited_out(page):
    """A signing refused because the header's lock stayed held past the
    3 s a run waits for it: what a visitor is told when more signers queue
    for it than the bricks serve in that time (three bricks on a two-core
    machine). Nothing of it may be stored."""
    return page.http_status == 200 and page.status == LOCK_ERROR


def check_signings(answers, table_path):
    """Every signing told "Ready" stored once at its page, every other one
    refused with the lock error and stored nowhere. Returns the problems,
    the table and how many were refused."""
    problems = []
    table = Table(table_path)
    length = table.length_problem()
    if length:
        problems.append(length)
    told = {name: page.page_number for name, page in answers.items() if told_ready(page, name)}
    refused = sorted(set(answers) - set(told))
    other = [name for name in refused if not waited_out(answers[name])]
    if other:
        problems.append("%d of %d signers neither told Ready nor refused for the lock, as %s: %r"
                        % (len(other), len(answers), other[0], answers[other[0]]))
    lost = stored_once(table, told)
    if lost:
        problems.append("%d of %d entries told Ready not stored once at their page, as %s" % (
            len(lost), len(told), "; ".join(lost[:3])))
    stored = set(table.names())
    problems += ["%s, refused, is stored" % name for name in refused if name in stored][:3]
    return problems, table, len(refused)


# ------------------------------------------------------------------ locks

def flock(kind, start, length):
    return struct.pack("hhqqi4x", kind, os.SEEK_SET, start, length, 0)


class HeldLock:
    """A lock held by this test through one mount: a record's first byte, as
    the store locks a record, or the header's 32 bytes."""

    def __init__(self, table_path, number=None):
        self.descriptor = os.open(table_path, os.O_RDWR)
        start, length = (0, 32) if number is None else (HEADER + (number - 1) * RECORD, 1)
        fcntl.fcntl(self.descriptor, fcntl.F_OFD_SETLK, flock(fcntl.F_WRLCK, start, length))

    def release(self):
        try:
            os.close(self.descriptor)
        except OSError:
            pass


def lock_holder(table_path):
    """What F_OFD_GETLK says holds any byte of the table: None when nothing."""
    descriptor = os.open(table_path, os.O_RDONLY)
    try:
        answer = fcntl.fcntl(descriptor, fcntl.F_OFD_GETLK, flock(fcntl.F_WRLCK, 0, 0))
    finally:
        os.close(descriptor)
    kind, _, start, length, _ = struct.unpack("hhqqi4x", answer)
    return None if kind == fcntl.F_UNLCK else "bytes %d to %d" % (start, start + length - 1)


def waiting_for_lock(pid):
    """Whether a process sleeps in a blocking fcntl lock."""
    try:
        with open("/proc/%d/syscall" % pid) as syscall:
            fields = syscall.read().split()
    except (OSError, ValueError):
        return False
    return (len(fields) > 3 and fields[0] == str(FCNTL_SYSCALL)
            and int(fields[2], 16) in WAITING_LOCKS)


def program_runs(cgi_dir):
    """Process ids of the guestbook running from a program directory."""
    program = os.path.join(cgi_dir, "marrowby.exe")
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink("/proc/%s/exe" % pid) == program:
                found.append(int(pid))
        except OSError:
            continue
    return found


def wait_for(condition, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.01)
    return False


# ------------------------------------------------------------------ steps

def seed(pair, count, tag):
    for n in range(count):
        name = "%s %d" % (tag, n)
        page = pair[n % 2].ask(signing(name)).result()
        if not told_ready(page, name):
            raise RuntimeError("seeding %s: %r" % (name, page))


def signers_step(pair, tag, earlier):
    """The signers on both front-ends at once, readers listing on both, on a
    book that holds `earlier` entries (none: no table yet)."""
    if earlier:
        seed(pair, earlier, "Earlier")
    log = os.path.join(pair[0].cgi_dir, "marrowby.ERR")
    logged = log_size(log)
    readers = Readers(pair)
    try:
        answers = sign_together(pair, tag, readers)
    finally:
        readers.stop()
    problems, table, refused = check_signings(answers, pair[0].table())
    if table.count != earlier + len(answers) - refused:
        problems.append("the table counts %d records, %d told Ready" % (
            table.count, earlier + len(answers) - refused))
    problems += readers.errors[:3]
    if readers.errors:
        problems.append("%d of %d reader pages were errors" % (len(readers.errors), readers.pages))
    # The first runs at a book without a table log that they found none;
    # on a book with entries, only a signing refused for the lock logs.
    if earlier:
        others = [message for message in logged_messages(log, logged) if message != LOCK_ERROR]
        if others:
            problems.append("the error log grew while they signed: %r" % others[:3])
    return problems, "%d signings, %d refused for the lock, %d stored, %d reader pages" % (
        len(answers), refused, table.count, readers.pages)


def step_seen_at_once(pair):
    problems = []
    for k in range(6):
        here, there = pair[k % 2], pair[1 - k % 2]
        name = "Seen %d" % k
        signed = here.ask(signing(name)).result()
        if not told_ready(signed, name):
            problems.append("signing %s: %r" % (name, signed))
            continue
        number = signed.page_number
        read = there.ask(reading(number)).result()
        listed = there.ask(listing(number)).result()
        if read.status != "Ready" or not read.shows(name + " ") or read.page_number != number:
            problems.append("page %d read through the other front-end: %r" % (number, read))
        if listed.status != "Ready" or not listed.shows(name + " "):
            problems.append("page %d listed through the other front-end: %r" % (number, listed))
    return problems, "6 signings, each read and listed through the other front-end"


def run_as_web_account(arguments):
    return subprocess.Popen(["setpriv", "--reuid=www-data", "--regid=www-data", "--init-groups",
                             "--"] + arguments, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def hide_against_edit(pair, operator_first, round_number):
    """One ordering: this test holds the entry's lock through the first
    mount; the operator's hide (through the first mount) and a visitor's
    edit (through the second front-end) start one after the other and wait
    for it; then it is let go."""
    operator_side, visitor_side = pair
    name = "Edited %d" % round_number
    signed = visitor_side.ask(signing(name, "editpw")).result()
    if not told_ready(signed, name):
        return ["signing %s: %r" % (name, signed)], None
    number = signed.page_number
    table_path = operator_side.table()
    before = Table(table_path).record(number)
    edit = [("FILEBASE", "MARROWBY"), ("FUNCTION", "MODIFY"), ("RECORD", str(number))] + \
        entry(name + " changed", "editpw")
    held = HeldLock(table_path, number)
    hide = None
    try:
        def start_hide():
            nonlocal hide
            hide = run_as_web_account([operator_side.admin(), table_path, "hide", str(number)])
            return wait_for(lambda: waiting_for_lock(hide.pid))

        def start_edit():
            answer = visitor_side.ask(edit)
            return answer, wait_for(lambda: any(map(waiting_for_lock,
                                                    program_runs(visitor_side.cgi_dir))))

        if operator_first:
            hide_waits = start_hide()
            answer, edit_waits = start_edit()
        else:
            answer, edit_waits = start_edit()
            hide_waits = start_hide()
    finally:
        held.release()
    page = answer.result(timeout=30)
    out, err = hide.communicate(timeout=30)
    after = Table(table_path).record(number)
    order = "hide, then edit" if operator_first else "edit, then hide"
    problems = []
    if not (hide_waits and edit_waits):
        problems.append("%s: not both waited for the held lock (hide %s, edit %s)" % (
            order, hide_waits, edit_waits))
    if hide.returncode != 0:
        problems.append("%s: hide exited %d: %s" % (order, hide.returncode, err.decode().strip()))
    if after[0:1] != b"*" or after[PASSWORD_FIELD] != b" " * 8:
        problems.append("%s: the entry ends %s with password %r" % (
            order, "live" if after[0:1] == b" " else "hidden", after[PASSWORD_FIELD]))
    # Whichever of the two the lock was given to first, the page tells what
    # happened: an edit made before the hide is in the hidden entry, an edit
    # that came after it is refused and the entry is the one the operator
    # hid.
    if page.status == "Ready":
        if after[NAME_FIELD].rstrip(b" ") != (name + " changed").encode():
            problems.append("%s: the edit was answered Ready but is not in the entry" % order)
    elif page.status == "Password Invalid":
        if after[1:PASSWORD_FIELD.start] != before[1:PASSWORD_FIELD.start]:
            problems.append("%s: the edit was refused but the entry's values changed" % order)
    else:
        problems.append("%s: the edit was answered %r" % (order, page))
    return problems, "%s: edit answered %s" % (order, page.status)


def step_hide_while_editing(pair):
    problems, outcomes = [], []
    for round_number, operator_first in enumerate((False, True, False, True)):
        found, outcome = hide_against_edit(pair, operator_first, round_number)
        problems += found
        outcomes.append(outcome)
    return problems, "; ".join(filter(None, outcomes))


def minute_with_room(seconds_needed=10):
    """Waits, when needed, so that the clock's minute has room for a few
    changes: the limit counts per minute of the clock."""
    second = time.time() % 60
    if second > 60 - seconds_needed:
        time.sleep(60 - second + 0.5)


def step_change_limit(pair):
    minute_with_room()
    problems = []
    for k in range(10):
        name = "Counted %d" % k
        page = pair[k % 2].ask(signing(name)).result()
        if not told_ready(page, name):
            problems.append("change %d of 10 through front-end %d: %r" % (k + 1, k % 2 + 1, page))
    for front_end in pair:
        page = front_end.ask(signing("One too many")).result()
        if page.status != "Too Many Changes - Try Later":
            problems.append("an eleventh change through %s: %r" % (front_end.cgi_dir, page))
    count = Table(pair[0].table()).count
    if count != 10:
        problems.append("the table holds %d entries, 10 were let in" % count)
    return problems, "10 changes through both let in, the 11th refused on each"


def run_program(program, fields, directory):
    body = urllib.parse.urlencode(fields).encode()
    environment = {
        "REQUEST_METHOD": "POST", "CONTENT_TYPE": "application/x-www-form-urlencoded",
        "CONTENT_LENGTH": str(len(body)), "SCRIPT_NAME": "/marrowby/marrowby.exe",
        "SERVER_NAME": "127.0.0.1", "MARROWBY_CHANGE_LIMIT": "0", "TZ": "UTC",
        "LD_PRELOAD": FAKETIME_LIBRARY,
        "FAKETIME": "2026-06-01 12:00:00", "FAKETIME_NO_CACHE": "1",
        "FAKETIME_DONT_FAKE_MONOTONIC": "1",
    }
    run = subprocess.run([program], input=body, env=environment, cwd=directory,
                         stdout=subprocess.PIPE, timeout=30, check=True)
    return Page(200, run.stdout.split(b"\n\n", 1)[-1])


def step_same_bytes(cluster, dynamic, scratch):
    """Signings, edits, a delete and a reinstatement alternate between the
    two mounts; the same on a local disk; both at one pinned time."""
    fields = lambda function, extra: [("FILEBASE", "MARROWBY"), ("FUNCTION", function)] + extra
    changes = [(0, fields("NEW", entry("Ann", "annpw"))),
               (1, fields("NEW", entry("Bob", "bobpw", "Through the other mount."))),
               (0, fields("MODIFY", [("RECORD", "2")] + entry("Bob Changed", "bobpw"))),
               (1, fields("NEW", entry("Cy", "cypw", "x" * 300))),
               (0, fields("DELETE", [("PAGE", "1"), ("PASSWORD", "annpw")])),
               (1, fields("DELETE", [("PAGE", "1"), ("PASSWORD", "annpw")])),
               (0, fields("DELETE", [("PAGE", "3"), ("PASSWORD", "cypw")]))]
    local = os.path.join(scratch, "local-bytes")
    places = [os.path.join(mount, "bytes") for mount in cluster.mounts] + [local]
    for place in places:
        os.makedirs(place, exist_ok=True)
    with open(dynamic, "rb") as source:
        program = source.read()
    for place in places[:1] + places[2:]:
        with open(os.path.join(place, "marrowby"), "wb") as copy:
            copy.write(program)
        os.chmod(os.path.join(place, "marrowby"), 0o755)
    problems = []
    for mount, change in changes:
        on_volume = run_program(os.path.join(places[mount], "marrowby"), change, places[mount])
        on_disk = run_program(os.path.join(local, "marrowby"), change, local)
        if on_volume.body != on_disk.body:
            problems.append("%s through mount %d: %r, on a local disk %r" % (
                change[1][1], mount + 1, on_volume, on_disk))
    volume_bytes = Table(os.path.join(places[0], "marrowby.DBF")).data
    local_bytes = Table(os.path.join(local, "marrowby.DBF")).data
    if volume_bytes != local_bytes:
        differ = next((i for i, (a, b) in enumerate(zip(volume_bytes, local_bytes)) if a != b),
                      min(len(volume_bytes), len(local_bytes)))
        problems.append("the tables differ from byte %d on (%d and %d bytes)" % (
            differ, len(volume_bytes), len(local_bytes)))
    return problems, "%d changes, tables of %d bytes, pages the same" % (len(changes),
                                                                        len(volume_bytes))


def admin_check(front_end):
    check = subprocess.run(["setpriv", "--reuid=www-data", "--regid=www-data", "--init-groups",
                            "--", front_end.admin(), front_end.table(), "check"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    if check.returncode != 0:
        return ["marrowby-admin check: %s" % check.stdout.decode().strip()[:500]]
    return []


def step_cut_off(pair, cluster):
    """The second front-end cut off from the network while it holds the
    header's lock (held by this test through its mount, as a signing there
    would): the first front-end's signings meet the lock and are refused
    until the brick drops the silent client, then go in. Back on the
    network, the descriptor that held the lock no longer writes."""
    survivor, cut_off = pair
    held = HeldLock(cut_off.table())
    header = os.pread(held.descriptor, 32, 0)
    problems, told, refused = [], {}, []
    cluster.cut(2)
    started = time.monotonic()
    try:
        while time.monotonic() - started < CUT_OFF_SECONDS + 15:
            name = "Past the cut %d" % len(refused)
            page = survivor.ask(signing(name)).result(timeout=60)
            if told_ready(page, name):
                told[name] = page.page_number
                break
            refused.append(name)
            if page.status != LOCK_ERROR:
                problems.append("a signing while the lock was held: %r" % page)
                break
        freed = time.monotonic() - started
    finally:
        cluster.cut(2, joined=True)
    if not told:
        problems.append("no signing went in %.1f s after the cut" % freed)

    def answers():
        try:
            return bool(os.listdir(cut_off.cgi_dir))
        except OSError:
            return False

    if not wait_for(answers, seconds=30):
        problems.append("the mount did not answer again within 30 s of coming back")
    try:
        os.pwrite(held.descriptor, header, 0)
        os.fdatasync(held.descriptor)
        problems.append("the descriptor that held the lock wrote after coming back")
    except OSError:
        pass
    held.release()
    page = cut_off.ask(signing("Back again")).result(timeout=60)
    if told_ready(page, "Back again"):
        told["Back again"] = page.page_number
    else:
        problems.append("a signing through the front-end back on the network: %r" % page)
    table = Table(survivor.table())
    problems += stored_once(table, told)
    problems += ["%s, refused, is stored" % name for name in refused if name in table.names()]
    problems += admin_check(survivor)
    return problems, ("%d signings refused with the lock error, the next went in %.1f s after "
                      "the cut" % (len(refused), freed))


def step_client_killed(pair, cluster):
    seed(pair, 4, "Before")
    survivor, victim = pair
    victim_client = cluster.client_pid(os.path.dirname(victim.cgi_dir))
    readers = Readers([survivor])

    def kill_when_busy():
        table_path = survivor.table()
        wait_for(lambda: Table(table_path).count >= 4 + 2 * SIGNERS, seconds=30)
        os.kill(victim_client, signal.SIGKILL)

    try:
        answers = sign_together(pair, "Around", during=kill_when_busy)
    finally:
        readers.stop()
    survivors = {n: p for n, p in answers.items() if n.startswith("Around 1-")}
    told = {n: p.page_number for n, p in answers.items() if told_ready(p, n)}
    problems = []
    refused = [n for n in survivors if n not in told]
    other = [n for n in refused if not waited_out(survivors[n])]
    if other:
        problems.append("%d signings through the surviving front-end neither told Ready nor "
                        "refused for the lock, as %r" % (len(other), survivors[other[0]]))
    problems += readers.errors[:3]
    started = time.monotonic()
    after = survivor.ask(signing("After the kill")).result()
    took = time.monotonic() - started
    if not told_ready(after, "After the kill"):
        problems.append("a signing after the kill: %r" % after)
    else:
        told["After the kill"] = after.page_number
    holder = lock_holder(survivor.table())
    if holder:
        problems.append("a lock is still held: %s" % holder)
    table = Table(survivor.table())
    problems += stored_once(table, told)[:5]
    problems += ["%s, refused, is stored" % n for n in refused if n in table.names()][:3]
    problems += admin_check(survivor)
    victims = [n for n in answers if n not in survivors]
    victims_told = sum(1 for n in victims if n in told)
    others = {}
    for n in victims:
        if n not in told:
            key = "HTTP %d %s" % (answers[n].http_status, answers[n].status or answers[n].title)
            others[key] = others.get(key, 0) + 1
    return problems, ("%d of %d signings through the killed client told Ready, the others "
                      "answered %s; the next signing after all took %.3f s" % (
                          victims_told, len(victims),
                          ", ".join("%s (%d)" % item for item in sorted(others.items())), took))


# ------------------------------------------------------------------ bricks

def timed_signing(front_end, name, timeout=60):
    started = time.monotonic()
    page = front_end.ask(signing(name), timeout).result(timeout=timeout + 30)
    return page, time.monotonic() - started


def healed_and_whole(cluster, pair, book, told, refused=()):
    """After a brick came back: the heal within its bound, the bricks' copies
    byte for byte the same, every entry told "Ready" stored once, no refused
    one stored, the file whole and check passing. Returns the problems and
    the heal's seconds."""
    problems = []
    heal = cluster.wait_for_heal()
    if heal is None:
        problems.append("the bricks had not healed %d s after the brick came back: %s" %
                        (HEAL_BOUND_SECONDS, " / ".join(
                            line.strip() for line in cluster.heal_info().splitlines()
                            if line.strip())[:600]))
    problems += cluster.differing_bricks(book)
    table = Table(pair[0].table())
    length = table.length_problem()
    if length:
        problems.append(length)
    problems += stored_once(table, told)[:5]
    problems += ["%s, refused, is stored" % name for name in refused if name in table.names()]
    problems += admin_check(pair[0])
    return problems, heal


def step_brick_killed(pair, cluster):
    """Brick 2's server killed with SIGKILL while signers sign through both
    front-ends, and started again BRICK_DOWN_SECONDS later."""
    seed(pair, 4, "Before")
    table_path = pair[0].table()
    killed = {}

    def kill_when_busy():
        wait_for(lambda: Table(table_path).count >= 4 + 2 * SIGNERS, seconds=30)
        cluster.brick("kill-brick", 2)
        killed["at"] = time.monotonic()
        killed["first"] = timed_signing(pair[0], "Just after the kill")

    answers = sign_together(pair, "Killed", during=kill_when_busy)
    answers["Just after the kill"] = killed["first"][0]
    down_times = []
    # Down for BRICK_DOWN_SECONDS at least, and signed through from both
    # front-ends once the signers are done.
    while time.monotonic() - killed["at"] < BRICK_DOWN_SECONDS or len(down_times) < 2:
        name = "While down %d" % len(down_times)
        answers[name], seconds = timed_signing(pair[len(down_times) % 2], name)
        down_times.append(seconds)
    cluster.brick("start-brick", 2)
    told = {name: page.page_number for name, page in answers.items() if told_ready(page, name)}
    problems = []
    refused = sorted(set(answers) - set(told))
    other = [name for name in refused if not waited_out(answers[name])]
    if other:
        problems.append("%d of %d signings with a brick down neither told Ready nor refused for "
                        "the lock, as %s: %r" % (len(other), len(answers), other[0],
                                                 answers[other[0]]))
    found, heal = healed_and_whole(cluster, pair, os.path.basename(pair[0].cgi_dir), told,
                                   refused)
    problems += found
    return problems, ("%d signings, %d refused for the lock; the first just after the kill took %.3f s, those while the "
                      "brick was down %.3f s at the median (%d); healed in %s s" % (
                          len(answers), len(refused), killed["first"][1],
                          statistics.median(down_times),
                          len(down_times), "%.1f" % heal if heal is not None else "-"))


def step_brick_cut_off(pair, cluster):
    """Brick 3 cut off from the network (every packet to and from its server
    dropped) for longer than the ping timeout while both front-ends sign,
    then back."""
    seed(pair, 2, "Before the cut")
    answers, times = {}, []
    cluster.brick("cut-brick", 3)
    started = time.monotonic()
    try:
        # Past the ping timeout, and through each front-end at least once.
        while time.monotonic() - started < CUT_OFF_SECONDS + 4 or len(times) < 2:
            name = "Brick cut %d" % len(times)
            answers[name], seconds = timed_signing(pair[len(times) % 2], name)
            times.append(seconds)
    finally:
        cluster.brick("join-brick", 3)
    told = {name: page.page_number for name, page in answers.items() if told_ready(page, name)}
    problems = []
    refused = sorted(set(answers) - set(told))
    if refused:
        problems.append("%d of %d signings not told Ready with a brick cut off, as %s: %r" % (
            len(refused), len(answers), refused[0], answers[refused[0]]))
    after, _ = timed_signing(pair[1], "After the brick's return")
    if told_ready(after, "After the brick's return"):
        told["After the brick's return"] = after.page_number
    else:
        problems.append("a signing once the brick was back: %r" % after)
    found, heal = healed_and_whole(cluster, pair, os.path.basename(pair[0].cgi_dir), told)
    problems += found
    return problems, ("%d signings over %.1f s of the cut, the longest %.3f s, the median "
                      "%.3f s; healed in %s s" % (
                          len(times), time.monotonic() - started, max(times),
                          statistics.median(times), "%.1f" % heal if heal is not None else "-"))


def cleanly_refused(page):
    """A refusal a visitor can read: the store's message on a whole page, or
    the web server's own 500 when the program cannot even be read from the
    volume."""
    return (page.http_status == 200 and page.status in STORE_MESSAGES
            and page.body.rstrip().endswith(b"</HTML>")) or page.http_status == 500


def step_quorum_lost(pair, cluster):
    """Bricks 2 and 3 killed while signers sign through both front-ends:
    no change goes in without quorum and none is half-written, every answer
    is a whole page or the server's refusal; back once one brick returns."""
    seed(pair, 3, "Before quorum")
    table_path = pair[0].table()
    before = Table(table_path)
    brick_back = [False]

    def kill_when_busy():
        wait_for(lambda: Table(table_path).count >= 3 + SIGNERS, seconds=30)
        cluster.brick("kill-brick", 2)
        cluster.brick("kill-brick", 3)

    problems, told, seen = [], {}, {}
    try:
        answers = sign_together(pair, "Quorum", during=kill_when_busy)
        for fields in (listing(), reading(1)):
            for front_end in pair:
                answers["reader %d %s" % (len(answers), fields[1][1])] = front_end.ask(
                    fields).result(timeout=90)
        for name, page in sorted(answers.items()):
            if told_ready(page, name):
                told[name] = page.page_number
                continue
            key = "HTTP %d %s" % (page.http_status, page.status)
            seen[key] = seen.get(key, 0) + 1
            if not cleanly_refused(page) and not name.startswith("reader"):
                problems.append("%s without quorum: %r" % (name, page))
            elif not cleanly_refused(page) and not (page.status == "Ready"
                                                     and page.shows("Before quorum 0 ")):
                problems.append("a page without quorum: %r" % page)
        cluster.brick("start-brick", 2)
        brick_back[0] = True
        back = time.monotonic()
        went_in = None
        while time.monotonic() - back < 30:
            name = "Quorum back %d" % len(answers)
            answers[name] = pair[0].ask(signing(name)).result(timeout=90)
            if told_ready(answers[name], name):
                told[name] = answers[name].page_number
                went_in = time.monotonic() - back
                break
            time.sleep(0.5)
        if went_in is None:
            problems.append("no signing went in within 30 s of a brick's return")
        for k, front_end in enumerate(pair):
            name = "Both sides again %d" % k
            answers[name] = front_end.ask(signing(name)).result(timeout=90)
            if told_ready(answers[name], name):
                told[name] = answers[name].page_number
            else:
                problems.append("a signing through front-end %d once a brick was back: %r" %
                                (k + 1, answers[name]))
    finally:
        if not brick_back[0]:
            cluster.brick("start-brick", 2)
        cluster.brick("start-brick", 3)
    # The server's own 500 is a run that died, as a killed one does: a
    # program whose own pages can no longer be read from the volume may die
    # after its entry went in, so such a signing may be stored (whole, once)
    # or not. So may one refused because a write, the flush or the unlock
    # failed: the replication keeps what reached the one brick still up
    # when the others went, though it answered the call with a failure.
    # Every other answer that is not "Ready" is a refusal before anything
    # was written, and stores nothing.
    after_writing = {"File Record Write Error", "File Cache Flush Error Has Occured",
                     "File Record Unlock Error Has Occured"}
    died = [name for name in answers if name not in told and not name.startswith("reader")
            and (answers[name].http_status == 500 or answers[name].status in after_writing)]
    refused = [name for name in answers if name not in told and not name.startswith("reader")
               and name not in died]
    found, heal = healed_and_whole(cluster, pair, os.path.basename(pair[0].cgi_dir), told,
                                   refused)
    problems += found
    table = Table(table_path)
    names = table.names()
    stored_died = [name for name in died if name in names]
    problems += ["%s is stored %d times" % (name, names.count(name))
                 for name in stored_died if names.count(name) > 1]
    if table.count != before.count + len(told) + len(stored_died):
        problems.append("the table counts %d entries, %d before, %d told Ready since and %d "
                        "of runs that died or failed writing" % (table.count, before.count, len(told),
                                               len(stored_died)))
    if table.data[HEADER:HEADER + before.count * RECORD] != \
            before.data[HEADER:HEADER + before.count * RECORD]:
        problems.append("the entries from before the bricks went down changed")
    return problems, ("%d told Ready, the others answered %s; a signing went in %s s after a "
                      "brick's return; healed in %s s" % (
                          len(told), ", ".join("%s (%d)" % item for item in sorted(seen.items())),
                          "%.1f" % went_in if went_in is not None else "-",
                          "%.1f" % heal if heal is not None else "-"))


class LocalPrograms:
    """Each front-end of a pair runs the guestbook from its own disk: a local
    copy of the program bound over the program's name in the directory on
    the volume, so the table is found beside the program's path as ever."""

    def __init__(self, pair, programs, scratch):
        self.bound = []
        try:
            for front_end in pair:
                local = os.path.join(scratch, "local-programs", os.path.basename(
                    os.path.dirname(front_end.cgi_dir)) + "-" + os.path.basename(front_end.cgi_dir))
                os.makedirs(local)
                os.chmod(os.path.dirname(local), 0o755)
                os.chmod(local, 0o755)
                shutil.copy(os.path.join(programs, "marrowby"), os.path.join(local, "marrowby.exe"))
                os.chmod(os.path.join(local, "marrowby.exe"), 0o755)
                target = os.path.join(front_end.cgi_dir, "marrowby.exe")
                subprocess.run(["mount", "--bind", "-o", "ro",
                                os.path.join(local, "marrowby.exe"), target], check=True)
                self.bound.append((target, local))
        except BaseException:
            self.release()
            raise

    def strays(self):
        """Files that runs left beside the local programs."""
        return [os.path.join(local, name) for _, local in self.bound
                for name in os.listdir(local) if name != "marrowby.exe"]

    def release(self):
        for target, _ in self.bound:
            subprocess.run(["umount", target], check=False)
        self.bound = []


def step_programs_local(pair, programs, scratch):
    local = LocalPrograms(pair, programs, scratch)
    problems, told = [], {}
    try:
        for k in range(6):
            here, there = pair[k % 2], pair[1 - k % 2]
            name = "Run locally %d" % k
            signed = here.ask(signing(name)).result()
            if not told_ready(signed, name):
                problems.append("signing %s: %r" % (name, signed))
                continue
            told[name] = signed.page_number
            read = there.ask(reading(signed.page_number)).result()
            if read.status != "Ready" or not read.shows(name + " "):
                problems.append("page %d read through the other front-end: %r" % (
                    signed.page_number, read))
        if local.strays():
            problems.append("files beside the local programs: %s" % local.strays())
        problems += stored_once(Table(pair[0].table()), told)
        problems += admin_check(pair[0])
    finally:
        local.release()
    return problems, "6 signings with the programs on the local disks, %d entries on the volume" % (
        Table(pair[0].table()).count)

# ------------------------------------------------------------------ run

class Deadline(Exception):
    pass


def on_signal(number, frame):
    raise Deadline("stopped by signal %d" % number)


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("--checkout", required=True)
    arguments.add_argument("--programs", required=True)
    arguments.add_argument("--dynamic", required=True)
    options = arguments.parse_args()
    if os.geteuid() != 0:
        print("skipped: network namespaces, glusterd and FUSE mounts need root")
        return 77
    if not os.path.exists(FAKETIME_LIBRARY):
        print("the suite needs Debian's faketime (scripts/test installs it)")
        return 1
    if FCNTL_SYSCALL is None:
        print("skipped: no fcntl system call number known for " + platform.machine())
        return 77
    for signal_number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGALRM):
        signal.signal(signal_number, on_signal)

    started = time.monotonic()
    results = []
    with tempfile.TemporaryDirectory(prefix="marrowby-cluster-") as scratch:
        # Started as root, scripts/serve runs the programs as www-data,
        # which must reach the sites and the mounts inside.
        os.chmod(scratch, 0o755)
        cluster = Cluster(options.checkout, scratch)
        front_ends = []
        try:
            cluster.up()
            # From here on, the suite stops itself in time to clean up
            # before CTest would kill it.
            signal.alarm(DEADLINE_SECONDS)
            os.chmod(cluster.dir, 0o755)

            # A program directory for each book, each with a front-end on
            # either mount; the first front-end lays each directory out
            # before the second joins it.
            books = [("first", 8081, False), ("filled", 8082, False), ("limited", 8083, True),
                     ("killed", 8084, False), ("local", 8085, False), ("brick", 8086, False),
                     ("brick-cut", 8087, False), ("quorum", 8088, False)]
            pairs = {book: [] for book, _, _ in books}
            for namespace, mount in zip(cluster.namespaces, cluster.mounts):
                serving = [FrontEnd(options.checkout, options.programs, scratch, namespace,
                                    mount, book, port, limited) for book, port, limited in books]
                front_ends.extend(serving)
                for front_end, (book, _, _) in zip(serving, books):
                    front_end.wait_until_serving()
                    pairs[book].append(front_end)
            first, filled, limited, killed, local, brick, brick_cut, quorum = (
                pairs[book] for book, _, _ in books)
            steps = [
                ("first signers", lambda: signers_step(first, "First", 0)),
                ("signers on entries", lambda: signers_step(filled, "Later", 16)),
                ("seen at once", lambda: step_seen_at_once(filled)),
                ("hide while editing", lambda: step_hide_while_editing(filled)),
                ("change limit", lambda: step_change_limit(limited)),
                ("same bytes", lambda: step_same_bytes(cluster, options.dynamic, scratch)),
                ("programs local", lambda: step_programs_local(local, options.programs, scratch)),
                ("brick killed", lambda: step_brick_killed(brick, cluster)),
                ("brick cut off", lambda: step_brick_cut_off(brick_cut, cluster)),
                ("quorum lost", lambda: step_quorum_lost(quorum, cluster)),
                ("cut off", lambda: step_cut_off(filled, cluster)),
                ("client killed", lambda: step_client_killed(killed, cluster)),
            ]
            for name, step in steps:
                step_started = time.monotonic()
                try:
                    problems, summary = step()
                except Deadline:
                    raise
                except Exception as error:  # a step that breaks fails alone
                    problems, summary = ["%s: %s" % (type(error).__name__, error)], ""
                seconds = time.monotonic() - step_started
                results.append((name, not problems))
                print("%s %s (%.1f s): %s" % ("PASS" if not problems else "FAIL", name, seconds,
                                              summary), flush=True)
                for problem in problems:
                    print("    " + problem, flush=True)
        except Deadline as stop:
            print("the suite was stopped: %s" % stop, flush=True)
            results.append(("the whole suite", False))
        finally:
            signal.alarm(0)
            for front_end in front_ends:
                front_end.stop()
            cluster.down()
    passed = sum(1 for _, ok in results if ok)
    print("cluster suite took %.1f s" % (time.monotonic() - started))
    print("%d passed, %d failed" % (passed, len(results) - passed))
    return 0 if results and passed == len(results) else 1


if __name__ == "__main__":
    sys.exit(main())

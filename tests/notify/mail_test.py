#!/usr/bin/env python3
"""Mail for new, held and edited entries through a real postfix.

The test runs its own postfix instance (postfix -c DIR) with a private
configuration directory, queue and mailboxes under a scratch directory: no
listener at all (so nothing beyond loopback), local (virtual mailbox)
delivery only, nothing relayed. The machine's own postfix and /etc/postfix
are never touched. The guestbook is run as a web server runs it, and
marrowby-admin TABLE notify is what delivers.

Run as root (postfix's master and postdrop's check of the configuration
directory need it); otherwise it is skipped (exit 77).
"""
import email
import email.policy
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse

SKIP = 77
PROGRAMS = os.environ.get("MARROWBY_PROGRAMS", "")
PASSWORD = "Pw-never-shown-7731"
# libfaketime preloaded directly rather than through the faketime wrapper,
# whose shared memory a killed run would leave behind.
LIBFAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


def clock_env(env, offset):
    """env with the clock moved by offset ("+70s") for the programs it starts."""
    return dict(env, LD_PRELOAD=LIBFAKETIME, FAKETIME=offset, FAKETIME_DONT_FAKE_MONOTONIC="1")

MASTER_CF = """\
pickup    unix  n       -       n       60      1       pickup
cleanup   unix  n       -       n       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
rewrite   unix  -       -       n       -       -       trivial-rewrite
bounce    unix  -       -       n       -       0       bounce
defer     unix  -       -       n       -       0       bounce
trace     unix  -       -       n       -       0       bounce
verify    unix  -       -       n       -       1       verify
flush     unix  n       -       n       1000?   0       flush
proxymap  unix  -       -       n       -       -       proxymap
showq     unix  n       -       n       -       -       showq
error     unix  -       -       n       -       -       error
retry     unix  -       -       n       -       -       error
discard   unix  -       -       n       -       -       discard
local     unix  -       n       n       -       -       local
virtual   unix  -       n       n       -       -       virtual
anvil     unix  -       -       n       -       1       anvil
scache    unix  -       -       n       -       1       scache
postlog   unix-dgram n  -       n       -       1       postlogd
"""


class Postfix:
    """A private postfix instance delivering *@example.test to maildirs."""

    def __init__(self, root):
        self.root = root
        self.conf = os.path.join(root, "conf")
        self.mail = os.path.join(root, "mail")
        for sub in ("conf", "queue", "data", "mail"):
            os.makedirs(os.path.join(root, sub), exist_ok=True)
        shutil.chown(os.path.join(root, "data"), "postfix")
        shutil.chown(self.mail, "nobody", "nogroup")
        with open(os.path.join(self.conf, "master.cf"), "w") as f:
            f.write(MASTER_CF)
        with open(os.path.join(self.conf, "mailboxes"), "w") as f:
            f.write("owner@example.test owner/\nother@example.test other/\n")
        with open(os.path.join(self.conf, "main.cf"), "w") as f:
            f.write(f"""\
compatibility_level = 3.6
queue_directory = {root}/queue
data_directory = {root}/data
maillog_file = {root}/maillog
maillog_file_prefixes = {root}
myhostname = marrowby.test
mydomain = marrowby.test
myorigin = marrowby.test
mydestination =
inet_interfaces = loopback-only
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
default_transport = error
relay_transport = error
virtual_mailbox_domains = example.test
virtual_mailbox_base = {self.mail}
virtual_mailbox_maps = texthash:{self.conf}/mailboxes
virtual_uid_maps = static:65534
virtual_gid_maps = static:65534
alias_maps =
alias_database =
biff = no
""")
        self.env = dict(os.environ, MAIL_CONFIG=self.conf)

    def command(self, *words):
        return subprocess.run(["postfix", "-c", self.conf, *words], capture_output=True,
                              text=True)

    def start(self):
        # postfix writes its own complaints to stderr only on a terminal;
        # otherwise they are in the maillog.
        started = self.command("start")
        assert started.returncode == 0, started.stdout + started.stderr + self.log()

    def stop(self):
        self.command("stop")
        pid_file = os.path.join(self.root, "queue", "pid", "master.pid")
        for _ in range(100):
            if not os.path.exists(pid_file) or not self.running():
                return
            time.sleep(0.1)
        self.command("abort")

    def running(self):
        return self.command("status").returncode == 0

    def messages(self, box):
        found = []
        new = os.path.join(self.mail, box, "new")
        if os.path.isdir(new):
            for name in sorted(os.listdir(new)):
                with open(os.path.join(new, name), "rb") as f:
                    found.append(email.message_from_bytes(f.read(), policy=email.policy.default))
        # In the order they were handed over: by the first notice each names.
        return sorted(found, key=lambda m: int(re.search(r"marrowby\.(\d+)-", m["Message-ID"])[1]))

    def queue_empty(self):
        queue = os.path.join(self.root, "queue")
        for sub in ("maildrop", "incoming", "active", "deferred"):
            path = os.path.join(queue, sub)
            for _, _, files in os.walk(path):
                if files:
                    return False
        return True

    def settle(self):
        """Waits until every mail handed over has been delivered."""
        for _ in range(300):
            if self.queue_empty():
                return
            time.sleep(0.1)
        raise AssertionError("postfix did not deliver within 30 s:\n" + self.log())

    def log(self):
        try:
            with open(os.path.join(self.root, "maillog")) as f:
                return f.read()[-3000:]
        except OSError:
            return ""


class Book:
    """A guestbook in a directory of its own, run as a web server runs it."""

    def __init__(self, root, postfix, hold=False):
        self.dir = os.path.join(root, "cgi-bin")
        os.makedirs(self.dir)
        self.program = os.path.join(self.dir, "marrowby.exe")
        shutil.copy(os.path.join(PROGRAMS, "marrowby"), self.program)
        self.table = os.path.join(self.dir, "marrowby.DBF")
        self.postfix = postfix
        self.hold = hold

    def run(self, form, notify="owner@example.test"):
        body = urllib.parse.urlencode(form).encode()
        env = {"PATH": "/usr/bin:/bin", "REQUEST_METHOD": "POST", "GATEWAY_INTERFACE": "CGI/1.1",
               "CONTENT_TYPE": "application/x-www-form-urlencoded",
               "CONTENT_LENGTH": str(len(body)), "SCRIPT_NAME": "/marrowby/marrowby.exe",
               "MARROWBY_NOTIFY": notify, "MARROWBY_CHANGE_LIMIT": "0"}
        if self.hold:
            env["MARROWBY_HOLD_NEW"] = "1"
        page = subprocess.run([self.program], input=body, env=env, cwd=self.dir,
                              capture_output=True, check=True).stdout
        return page.decode("latin-1")

    def sign(self, name, comment="Hello there", email_field="guest@example.net", city="Leeds",
             notify="owner@example.test"):
        fields = dict(FILEBASE="MARROWBY", FUNCTION="NEW", NAME=name, ADDRESS="1 High Street",
                      CITY=city, STATE="", COUNTRY="UK", POSTAL="LS1 1AA", PHONE="0113 000",
                      EMAIL=email_field, FAX="", WEBPAGE="", COMMENT=comment, PASSWORD=PASSWORD)
        return self.run(fields, notify)

    def edit(self, n, name, comment):
        fields = dict(FILEBASE="MARROWBY", FUNCTION="MODIFY", RECORD=str(n), NAME=name,
                      ADDRESS="", CITY="", STATE="", COUNTRY="", POSTAL="", PHONE="", EMAIL="",
                      FAX="", WEBPAGE="", COMMENT=comment, PASSWORD=PASSWORD)
        return self.run(fields)

    def notify(self, env=None, clock=None):
        command = [os.path.join(PROGRAMS, "marrowby-admin"), self.table, "notify"]
        env = env or self.postfix.env
        if clock:
            env = clock_env(env, clock)
        return subprocess.run(command, env=env, capture_output=True, text=True)


def text_of(message):
    return message.get_body(preferencelist=("plain",)).get_content()


def whole_mail_bytes(postfix, box):
    data = b""
    new = os.path.join(postfix.mail, box, "new")
    for name in sorted(os.listdir(new)) if os.path.isdir(new) else []:
        with open(os.path.join(new, name), "rb") as f:
            data += f.read()
    return data


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def test_one_signing(root, postfix):
    book = Book(root, postfix)
    book.sign("Ann Example", comment="Lovely site, thank you")
    done = book.notify()
    check(done.returncode == 0, f"notify failed: {done.stderr}")
    postfix.settle()
    mails = postfix.messages("owner")
    check(len(mails) == 1, f"one mail expected, found {len(mails)}")
    mail = mails[0]
    check(mail["Subject"] == "Guestbook: New entry 1 from Ann Example", mail["Subject"])
    check(mail["To"] == "owner@example.test", mail["To"])
    check("utf-8" in mail["Content-Type"].lower(), mail["Content-Type"])
    body = text_of(mail)
    for expected in ("New entry 1\n", "Name:    Ann Example", "Comment: Lovely site, thank you",
                     f"marrowby-admin {book.table} hide 1", "Status:  shown"):
        check(expected in body, f"{expected!r} missing from:\n{body}")
    check(re.search(r"Date:    \d{4}/\d\d/\d\d \d\d:\d\d:\d\d", body), body)
    raw = whole_mail_bytes(postfix, "owner")
    for private in (PASSWORD.encode(), b"1 High Street", b"LS1 1AA", b"guest@example.net"):
        check(private not in raw, f"{private!r} is in the mail")
    # Told once: nothing waits any more.
    again = book.notify(clock="+120s")
    check(again.returncode == 0, again.stderr)
    postfix.settle()
    check(len(postfix.messages("owner")) == 1, "a second run mailed again")


def test_header_injection(root, postfix):
    book = Book(root, postfix)
    bcc = "\r\nBcc: other@example.test\r\nX-Injected: yes"
    book.sign("Eve" + bcc, comment="spam" + bcc, email_field="eve@example.net" + bcc)
    done = book.notify()
    check(done.returncode == 0, done.stderr)
    postfix.settle()
    mails = postfix.messages("owner")
    check(len(mails) == 1, f"one mail expected, found {len(mails)}")
    check(postfix.messages("other") == [], "a stored value added a recipient")
    for mail in mails:
        check(mail["Bcc"] is None and mail["X-Injected"] is None, str(mail))
        check("\n" not in mail["Subject"] and mail["Subject"].startswith("Guestbook: New entry 1"),
              mail["Subject"])


def test_burst_and_minute(root, postfix):
    book = Book(root, postfix)
    for i in range(1, 11):
        book.sign(f"Burst {i}")
    check(book.notify().returncode == 0, "first notify failed")
    for i in range(11, 31):
        book.sign(f"Burst {i}")
    # Within the minute of the last mail, nothing goes.
    check(book.notify(clock="+20s").returncode == 0, "notify failed")
    postfix.settle()
    check(len(postfix.messages("owner")) == 1, "a second mail within the minute")
    check(book.notify(clock="+70s").returncode == 0, "notify failed")
    postfix.settle()
    mails = postfix.messages("owner")
    check(1 < len(mails) <= 5, f"{len(mails)} mails for a burst")
    bodies = "".join(text_of(mail) for mail in mails)
    for i in range(1, 31):
        check(bodies.count(f"New entry {i}\n") == 1, f"entry {i} not named exactly once")
        check(f"Name:    Burst {i}\n" in bodies, f"Burst {i} not named")


def test_more_than_fifty(root, postfix):
    book = Book(root, postfix)
    for i in range(1, 54):
        book.sign(f"Many {i}")
    check(book.notify().returncode == 0, "notify failed")
    postfix.settle()
    mails = postfix.messages("owner")
    check(len(mails) == 1, "one digest expected")
    body = text_of(mails[0])
    check("New entry 50\n" in body and "New entry 51\n" not in body, body[-500:])
    check(f"And 3 more, from entry 51 on:\n  marrowby-admin {book.table} list --after 50" in body,
          body[-500:])


def test_held_and_edit(root, postfix):
    book = Book(root, postfix, hold=True)
    book.sign("Held Guest", comment="Please approve")
    check(book.notify().returncode == 0, "notify failed")
    book.edit(1, "Held Guest", "Edited while held")
    check(book.notify(clock="+90s").returncode == 0, "notify failed")
    postfix.settle()
    mails = postfix.messages("owner")
    check(len(mails) == 2, f"two mails expected, found {len(mails)}")
    first, second = (text_of(mail) for mail in mails)
    marked = re.search(r"awaits approval as (1@[0-9a-f]{8})", first)
    check(marked, first)
    check(f"approve {marked.group(1)}" in first and f"reject {marked.group(1)}" in first, first)
    # The second mail names the edited version by another mark.
    remarked = re.search(r"awaits approval as (1@[0-9a-f]{8})", second)
    check(remarked and remarked.group(1) != marked.group(1), second)
    check("New entry held for approval 1" in first, first)
    check("Entry edited 1\n" in second and "Comment: Edited while held" in second, second)
    # The mark of the first mail is of the version since edited: refused.
    # The one of the second mail approves the entry as it stands.
    admin = os.path.join(PROGRAMS, "marrowby-admin")
    stale = subprocess.run([admin, book.table, "approve", marked.group(1)], capture_output=True)
    check(stale.returncode != 0, "an approval by a stale mark went through")
    current = remarked.group(1)
    approved = subprocess.run([admin, book.table, "approve", current], capture_output=True,
                              text=True)
    check(approved.returncode == 0, approved.stderr)


def test_bad_setting_and_cut_spool(root, postfix):
    book = Book(root, postfix)
    spool = os.path.join(book.dir, "marrowby.NTF")
    log = os.path.join(book.dir, "marrowby.ERR")
    # An address that is no address: the signing stands, the log says why,
    # nothing is noted.
    for setting in ("not an address", "owner@example.test\r\nBcc: other@example.test",
                    "owner@example.test, other@example.test"):
        page = book.sign("Badly Set", notify=setting)
        check("Badly Set" in page and "<TITLE>Marrowby - Read</TITLE>" in page, page[:300])
    check(not os.path.exists(spool), "a bad setting noted a notice")
    with open(log, "rb") as f:
        check(b"MARROWBY_NOTIFY Is No Mail Address" in f.read(), "no line in the log")
    # A signing killed while it appended leaves a line cut short: it is no
    # notice, and the next signing's line is whole.
    book.sign("Before The Cut")
    with open(spool, "ab") as f:
        f.write(b"00000000")
    book.sign("After The Cut")
    check(book.notify().returncode == 0, "notify failed")
    postfix.settle()
    mails = postfix.messages("owner")
    check(len(mails) == 1, f"one mail expected, found {len(mails)}")
    body = text_of(mails[0])
    check("New entry 4\n" in body and "New entry 5\n" in body and "Badly Set" not in body, body)
    check(mails[0]["To"] == "owner@example.test", mails[0]["To"])
    with open(spool, "rb") as f:
        check(len(f.read()) == 51, "the told notices were left in the spool")
    # A rewrite of the spool cut short: the line not yet told written in
    # front, pieces of the old lines behind it. Each is mailed once, and no
    # line told before is mailed again.
    with open(spool, "rb") as f:
        header = f.read()
    told = int(header[8:18])
    untold = b"%010d new %010d owner@example.test\n" % (told + 1, 4)
    leftover = b"%010d new %010d owner@example.test\n" % (told, 5)
    with open(spool, "wb") as f:
        f.write(header + untold + b"test\n" + leftover + untold)
    check(book.notify(clock="+120s").returncode == 0, "notify failed")
    postfix.settle()
    mails = postfix.messages("owner")
    check(len(mails) == 2, f"two mails expected, found {len(mails)}")
    body = text_of(mails[1])
    check(body.count("New entry 4\n") == 1 and "New entry 5\n" not in body, body)


def test_mail_system_down(root, postfix):
    book = Book(root, postfix)
    book.sign("While Down")
    # sendmail refusing (no such configuration): the notice waits.
    refused = book.notify(env=dict(os.environ, MAIL_CONFIG=os.path.join(root, "missing")))
    check(refused.returncode == 1, f"a refused mail was reported done: {refused.stderr}")
    # The mail system stopped: the mail is queued, and delivered once it runs.
    postfix.stop()
    check(book.notify().returncode == 0, "notify failed")
    check(postfix.messages("owner") == [], "delivered while stopped")
    postfix.start()
    postfix.settle()
    for _ in range(100):
        if postfix.messages("owner"):
            break
        time.sleep(0.1)
    check(book.notify(clock="+120s").returncode == 0, "notify failed")
    postfix.settle()
    mails = postfix.messages("owner")
    check(len(mails) == 1, f"delivered {len(mails)} times")
    check("Name:    While Down" in text_of(mails[0]), text_of(mails[0]))


def test_killed_deliveries(root, postfix):
    book = Book(root, postfix)
    admin = os.path.join(PROGRAMS, "marrowby-admin")
    rounds = 12
    for i in range(1, rounds + 1):
        book.sign(f"Killed {i}")
        # Each round a minute later than the last, so every run may mail.
        run = subprocess.Popen([admin, book.table, "notify"],
                               env=clock_env(postfix.env, f"+{i * 61}s"),
                               stderr=subprocess.DEVNULL)
        time.sleep(0.002 * i)
        run.send_signal(signal.SIGKILL)
        run.wait()
    # Whatever each kill cut short is finished by a later run.
    for i in range(3):
        book.notify(clock=f"+{(rounds + 2 + i) * 61}s")
        time.sleep(0.2)
    postfix.settle()
    bodies = "".join(text_of(mail) for mail in postfix.messages("owner"))
    for i in range(1, rounds + 1):
        check(bodies.count(f"New entry {i}\n") == 1,
              f"entry {i} mailed {bodies.count(f'New entry {i}' + chr(10))} times")


def main():
    if os.geteuid() != 0:
        print("skipped: a private postfix instance needs root")
        return SKIP
    if not shutil.which("postfix") or not os.path.exists("/usr/sbin/sendmail"):
        print("skipped: postfix is not installed")
        return SKIP
    if not os.path.exists(LIBFAKETIME):
        print("skipped: libfaketime is not installed")
        return SKIP
    if not PROGRAMS:
        print("MARROWBY_PROGRAMS is not set", file=sys.stderr)
        return 1
    # postfix's own account opens its lock in the data directory and nobody
    # delivers into the mailboxes, so the scratch directory lies where every
    # account reaches, under the system's temporary directory: a build
    # directory's parents may let only their owner in.
    scratch = tempfile.mkdtemp(prefix="marrowby-notify-mail-")
    os.chmod(scratch, 0o755)
    postfix = Postfix(os.path.join(scratch, "postfix"))
    failures = 0
    try:
        postfix.start()
        tests = [test_one_signing, test_header_injection, test_burst_and_minute,
                 test_more_than_fifty, test_held_and_edit, test_bad_setting_and_cut_spool,
                 test_mail_system_down,
                 test_killed_deliveries]
        only = sys.argv[1:]
        for test in tests:
            if only and test.__name__ not in only:
                continue
            # Each test has a mailbox of its own: the last one's is moved away.
            for box in ("owner", "other"):
                shutil.rmtree(os.path.join(postfix.mail, box), ignore_errors=True)
            root = os.path.join(scratch, test.__name__)
            os.makedirs(root)
            try:
                if not postfix.running():
                    postfix.start()
                test(root, postfix)
                print(f"ok   {test.__name__}")
            except AssertionError as failure:
                failures += 1
                print(f"FAIL {test.__name__}: {failure}")
                print(postfix.log()[-1500:])
    finally:
        postfix.stop()
        if not os.environ.get("KEEP"):
            shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

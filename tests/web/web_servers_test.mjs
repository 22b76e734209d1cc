// The guestbook installed under the web servers with the configuration
// snippets the operator's guide shows (servers.mjs starts each set-up),
// checked for what a visitor and an operator rely on: the pages, signing and
// listing, the banner image, the feed, the moderation page, the table
// created beside the program by the server's own account, the table, the
// log, the counts of changes, the block list and the held list refused, the
// response headers on every page and every refusal, the echo page for
// loopback clients only, other host names refused before any program runs,
// the flood limit and the guestbook's limit on changes per address.
//
//   node tests/web/web_servers_test.mjs [SET-UP]...
//
// SET-UP is one of servers.mjs's set-ups; with none, apache and nginx (the
// CGI set-ups). Exits 77 (skipped) when a package a set-up needs is missing.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { spawnSync } from 'node:child_process';
import {
  chmodSync, copyFileSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';

import { checkout, outsideAddress } from './site.mjs';
import { account, missingPackages, setUps, startServer } from './servers.mjs';

const names = process.argv.slice(2);
if (names.length === 0) names.push('apache', 'nginx');
for (const name of names) {
  if (!setUps[name]) {
    console.error(`unknown set-up ${name}; one of ${Object.keys(setUps).join(' ')}`);
    process.exit(2);
  }
}
const missing = missingPackages(names);
if (missing.length > 0) {
  console.log(`SKIPPED: not installed: ${missing.join(' ')}`);
  process.exit(77);
}

const Csp = "default-src 'none'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
const formType = ['-H', 'Content-Type: application/x-www-form-urlencoded'];

// One request by curl (which sends a path as it stands and a Host of any
// name, from any source address): the status, the header lines of the
// answer and the body.
const scratch = mkdtempSync(path.join(tmpdir(), 'marrowby-answers-'));
process.on('exit', () => rmSync(scratch, { recursive: true, force: true }));
const headerFile = path.join(scratch, 'headers');

function curl(args, { maxTime = 10 } = {}) {
  rmSync(headerFile, { force: true });
  const run = spawnSync('curl', ['-sS', '--max-time', String(maxTime), '--path-as-is', '-D', headerFile,
    ...args], { maxBuffer: 1 << 26 });
  const said = (existsSync(headerFile) ? readFileSync(headerFile, 'latin1') : '').replace(/\r/g, '');
  const blocks = said.split(/\n\n/).filter((block) => /^HTTP\//.test(block));
  const headers = (blocks.at(-1) ?? '').split('\n').filter(Boolean);
  const status = Number(headers[0]?.match(/^HTTP\/[\d.]+ (\d+)/)?.[1] ?? 0);
  return { status, headers, body: run.stdout, text: run.stdout.toString('latin1'), said };
}

const get = (url, ...more) => curl([...more, url]);
const post = (url, body, ...more) => curl([...more, ...formType, '--data-binary', body, url]);

function signingForm(name) {
  return `FILEBASE=MARROWBY&FUNCTION=NEW&NAME=${name}&ADDRESS=&CITY=&STATE=&COUNTRY=`
    + '&POSTAL=&PHONE=&EMAIL=&FAX=&WEBPAGE=&COMMENT=Hello+%3Cb%3Ethere%3C%2Fb%3E&PASSWORD=pw';
}

// The headers the server adds to every answer missing from one answer's
// header lines; for the programs' pages also their charset and no-store.
function missingHeaders(headers, kind) {
  const has = (line) => headers.some((header) => header.toLowerCase() === line.toLowerCase());
  const lacking = [];
  if (!has(`Content-Security-Policy: ${Csp}`)) lacking.push('Content-Security-Policy');
  if (!has('X-Content-Type-Options: nosniff')) lacking.push('X-Content-Type-Options');
  if (!has('Referrer-Policy: same-origin')) lacking.push('Referrer-Policy');
  if (kind === 'page') {
    if (!has('Cache-Control: no-store')) lacking.push('Cache-Control');
    if (!headers.some((header) => /^Content-Type: text\/html; ?charset=UTF-8$/i.test(header))) {
      lacking.push('Content-Type with charset=UTF-8');
    }
  }
  return lacking;
}

// One answer's headers: `kind` is "page", "file" or the statuses a refusal
// may have.
function assertHeaders(what, kind, answer) {
  if (Array.isArray(kind)) assert.ok(kind.includes(answer.status), `${what} answered ${answer.status}, not ${kind.join('|')}`);
  assert.deepEqual(missingHeaders(answer.headers, kind), [], `${what}: ${answer.headers.join('|')}`);
}

const sha256 = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');

// docs/running.md shows the snippets as they are exercised here: every line of
// each that is not a comment stands in it as it is.
describe('docs/running.md shows the snippets as exercised', () => {
  const document = readFileSync(path.join(checkout, 'docs/running.md'), 'utf8').split('\n');
  const snippets = [...new Set(names.flatMap((name) => setUps[name].snippets))];
  for (const snippet of snippets) {
    test(snippet, () => {
      const lines = readFileSync(path.join(checkout, 'scripts/site', snippet), 'utf8').split('\n');
      const absent = lines.filter((line) => line !== '' && !line.startsWith('#') && !document.includes(line));
      assert.deepEqual(absent, [], `docs/running.md lacks these lines of ${snippet}`);
    });
  }
});

// The limit counts changes per clock minute: a run of changes that must all
// fall in one minute starts with at least 25 seconds of it left.
async function waitForFreshMinute() {
  const second = new Date().getSeconds();
  if (second >= 35) await sleep((61 - second) * 1000);
}

for (const name of names) {
  describe(setUps[name].title, () => {
    let served;
    let origin;
    let guestbook;
    let table;
    let log;
    let failed = false;

    before(async () => {
      served = await startServer(name);
      ({ origin } = served);
      guestbook = `${origin}/marrowby/marrowby.exe?`;
      table = path.join(served.site, 'cgi-bin/marrowby.DBF');
      log = path.join(served.site, 'cgi-bin/marrowby.ERR');
    });
    after(async () => {
      if (failed && served && existsSync(served.errorLog)) {
        console.log(readFileSync(served.errorLog, 'utf8').replace(/^/gm, '  log: '));
      }
      await served?.stop();
    });
    const check = (title, body) => test(title, async (t) => {
      try { await body(t); } catch (error) { failed = true; throw error; }
    });

    check('the welcome page, signing, the list, the echo page and the banner', () => {
      const welcome = get(guestbook).text;
      assert.ok(welcome.includes('<CENTER>Welcome!</CENTER>'), welcome.slice(0, 200));
      const signed = post(guestbook, signingForm('Served+Visitor')).text;
      assert.ok(signed.includes('<TITLE>Marrowby - Read</TITLE>') && signed.includes('Served Visitor')
        && signed.includes('Hello &lt;b&gt;there&lt;/b&gt;'), signed.slice(0, 300));
      const list = post(guestbook, 'FILEBASE=MARROWBY&MENU=LIST').text;
      assert.ok(list.includes('Served Visitor'), list.slice(0, 300));
      const echo = get(`${origin}/marrowby/echostats.exe?probe=1`).text;
      assert.ok(echo.includes('Echo CGI Stats') && echo.includes('probe=1'), echo.slice(0, 200));
      const banner = get(`${origin}/marrowby/marrowby.gif`);
      assert.ok(banner.headers.some((header) => /^content-type: image\/gif$/i.test(header)), banner.headers.join('|'));
      assert.deepEqual(banner.body, readFileSync(path.join(checkout, 'assets/marrowby.gif')));
    });

    // The Atom feed: the guestbook's answer as it wrote it, the signed entry
    // in it, and 304 for the ETag it gave.
    check('the feed names the entry and answers its ETag brought back with 304', () => {
      const feed = get(`${origin}/marrowby/feed.atom`);
      const header = (field) => feed.headers.find((line) => line.toLowerCase().startsWith(`${field}: `))
        ?.slice(field.length + 2);
      assert.match(header('content-type') ?? '', /^application\/atom\+xml/, feed.text.slice(0, 300));
      assert.ok(feed.text.includes('<title type="text">Served Visitor</title>'), feed.text.slice(0, 300));
      const tag = header('etag');
      assert.ok(tag, 'the feed carries an ETag');
      assert.equal(get(`${origin}/marrowby/feed.atom`, '-H', `If-None-Match: ${tag}`).status, 304);
    });

    // The moderation page: refused while the moderators' file is missing,
    // then behind HTTP authentication against it, and served to a moderator
    // with its style sheet. Where the set-up does not offer it (nginx with
    // spawn-fcgi's sockets has no CGI runner, scripts/serve --fastcgi is
    // started without --moderators) it is only refused.
    check('the moderation page follows the moderators\' file', () => {
      const page = `${origin}/marrowby/moderate`;
      assert.ok([403, 404].includes(get(page).status), 'refused without a moderators\' file');
      if (!served.moderation) return;
      const made = spawnSync('htpasswd', ['-bcB', served.moderators, 'moderator', 'the password']);
      assert.equal(made.status, 0, made.stderr?.toString());
      chmodSync(served.moderators, 0o644);
      try {
        assert.equal(get(page).status, 401, 'asks for a moderator');
        assert.equal(get(page, '-u', 'moderator:wrong').status, 401, 'a wrong password');
        const shown = get(page, '-u', 'moderator:the password').text;
        assert.ok(shown.includes('<h1>Marrowby moderation</h1>') && shown.includes('Signed in as moderator.'),
          shown.slice(0, 300));
        assert.equal(get(`${origin}/marrowby/moderate.css`).status, 200, 'the style sheet');
      } finally {
        rmSync(served.moderators, { force: true });
      }
    });

    check('every page and the banner carry the security headers, the pages their charset and no-store', () => {
      assertHeaders('the welcome page', 'page', get(guestbook));
      for (const verb of ['NEW', 'LIST', 'READ', 'UPDATE', 'LOCATE', 'DELETE', 'HELP']) {
        assertHeaders(`the ${verb} menu page`, 'page', post(guestbook, `FILEBASE=MARROWBY&MENU=${verb}`));
      }
      const pages = [
        ['the record page', 'FILEBASE=MARROWBY&FUNCTION=READGOTO&RECORD=1'],
        ['the list page', 'FILEBASE=MARROWBY&FUNCTION=LISTNEXT&RECORD=1'],
        ['the edit form', 'FILEBASE=MARROWBY&FUNCTION=UPDATE&RECORD=1'],
        ["a search's answer", 'FILEBASE=MARROWBY&FUNCTION=LOCATE&FIELDNUM=2&NAME=Served&LOCATEVALUE=0'],
        ['a refused deletion', 'FILEBASE=MARROWBY&FUNCTION=DELETE&PAGE=1&PASSWORD=wrong'],
        ['the entry form sent back', 'FILEBASE=MARROWBY&FUNCTION=NEW&NAME=No+Password&ADDRESS=&CITY=&STATE='
          + '&COUNTRY=&POSTAL=&PHONE=&EMAIL=&FAX=&WEBPAGE=&COMMENT=&PASSWORD='],
        ['the error page', 'FILEBASE=MARROWBY&FUNCTION=NOSUCH'],
      ];
      for (const [what, body] of pages) assertHeaders(what, 'page', post(guestbook, body));
      assertHeaders('the echo page', 'page', get(`${origin}/marrowby/echostats.exe`));
      assertHeaders('the banner image', 'file', get(`${origin}/marrowby/marrowby.gif`));
    });

    // The refused files, a URL of the guestbook's that does not exist, the
    // echo page refused to a client off loopback and another host name. (The
    // 429 of the flood limit is looked at with the flood.)
    check('the refusals carry the same security headers', () => {
      for (const url of ['/marrowby/marrowby.DBF', '/marrowby/marrowby.%44bf', '/marrowby/cgi-bin/marrowby.ERR']) {
        assertHeaders(`the refusal of ${url}`, [403, 404], get(`${origin}${url}`));
      }
      assertHeaders('a URL under /marrowby/ that does not exist', [404], get(`${origin}/marrowby/nosuch.html`));
      assertHeaders('the guestbook asked for by another host name', [400, 421],
        get(guestbook, '-H', 'Host: rebound.test'));
      const outside = outsideAddress();
      if (outside) {
        assertHeaders('the echo page refused off loopback', [403],
          get(`${origin}/marrowby/echostats.exe`, '--interface', outside));
      }
    });

    check('the echo page is served to loopback clients only', (t) => {
      if (served.listensOnIpv6) {
        const port = new URL(origin).port;
        assert.equal(get(`http://[::1]:${port}/marrowby/echostats.exe`, '-g').status, 200, 'served to ::1');
      }
      const outside = outsideAddress();
      if (!outside) {
        t.diagnostic('this machine has no address but loopback ones; the refusal of other clients is not tried');
        return;
      }
      assert.equal(get(`${origin}/marrowby/echostats.exe`, '--interface', outside).status, 403, `refused to ${outside}`);
      assert.equal(get(guestbook, '--interface', outside).status, 200, `the guestbook serves ${outside}`);
    });

    // 127.0.0.1, localhost and [::1] (in any case, with the port or without);
    // any other name is refused with 400 or 421 before a program runs. A page
    // under another name that resolves to this server (DNS rebinding) sends a
    // Host and an Origin that agree: its post stores nothing, and the echo
    // page shows it nothing.
    check('the site answers for its own host names only', () => {
      const port = new URL(origin).port;
      for (const host of [`127.0.0.1:${port}`, `localhost:${port}`, 'LocalHost', `[::1]:${port}`, '127.0.0.1']) {
        assert.equal(get(guestbook, '-H', `Host: ${host}`).status, 200, `Host: ${host}`);
      }
      const before = sha256(table);
      for (const host of [`rebound.test:${port}`, 'rebound.test', '127.0.0.1.rebound.test',
        `localhost.rebound.test:${port}`, `[::2]:${port}`]) {
        const status = post(guestbook, signingForm('Rebound'), '-H', `Host: ${host}`, '-H', `Origin: http://${host}`).status;
        assert.ok([400, 421].includes(status), `a post naming Host: ${host} answered ${status}`);
        assert.ok(!get(`${origin}/marrowby/echostats.exe`, '-H', `Host: ${host}`).text.includes('Echo CGI Stats'),
          `the echo page answered Host: ${host}`);
      }
      assert.equal(sha256(table), before, 'a post under another host name changed the table');
    });

    check(`the table and the error log lie in cgi-bin, owned by ${account}`, () => {
      for (const file of [table, log]) {
        assert.ok(statSync(file).isFile(), file);
        const owner = spawnSync('stat', ['-c', '%U', file], { encoding: 'utf8' }).stdout.trim();
        assert.equal(owner, account, file);
      }
    });

    // Copies in the image's directory, as a careless install might leave
    // them, are refused too; so are the counts of changes, the block list
    // and the held list.
    check('the table, the log, the counts, the block list and the held list are refused under every spelling', () => {
      const images = path.join(served.site, 'htdocs/marrowby');
      for (const copy of ['marrowby.DBF', 'marrowby.dbf', 'Marrowby.Dbf']) copyFileSync(table, path.join(images, copy));
      for (const copy of ['marrowby.ERR', 'marrowby.err', 'marrowby.LIM', 'marrowby.lim', 'marrowby.BLK', 'Marrowby.Blk',
        'marrowby.HLD', 'Marrowby.Hld', 'marrowby.NTF', 'Marrowby.Ntm']) copyFileSync(log, path.join(images, copy));
      for (const file of readdirSync(images)) chmodSync(path.join(images, file), 0o644);
      const answered = [];
      for (const url of ['/marrowby/marrowby.DBF', '/marrowby/marrowby.dbf', '/marrowby/Marrowby.Dbf',
        '/marrowby/marrowby.%44BF', '/marrowby/marrowby.DBF/', '/marrowby/marrowby.ERR', '/marrowby/marrowby.err',
        '/marrowby/marrowby.ERR/', '/marrowby/marrowby.LIM', '/marrowby/marrowby.lim', '/marrowby/marrowby.%4CIM',
        '/marrowby/marrowby.LIM/', '/marrowby/marrowby.BLK', '/marrowby/Marrowby.Blk', '/marrowby/marrowby.BLK/',
        '/marrowby/marrowby.HLD', '/marrowby/Marrowby.Hld', '/marrowby/marrowby.HLD/', '/marrowby/marrowby.NTF',
        '/marrowby/Marrowby.Ntm', '/marrowby/marrowby.NTF/', '/cgi-bin/marrowby.DBF', '/marrowby/cgi-bin/marrowby.DBF',
        '/marrowby/marrowby.exe/../marrowby.DBF']) {
        const { status } = get(`${origin}${url}`);
        if (![403, 404].includes(status)) answered.push(`${url} ${status}`);
      }
      assert.deepEqual(answered, []);
    });

    // The server's own URLs outside /marrowby/ are the server's (scripts/serve's
    // site is a server of its own, and refuses such files everywhere): a file
    // of the same kind in its document root is served as any other.
    if (name !== 'lighttpd-fastcgi') {
      check("a .DBF file of the server's own document root is served as before", () => {
        const file = path.join(served.docroot, 'data.DBF');
        writeFileSync(file, 'a file of the site\n');
        chmodSync(file, 0o644);
        try {
          assert.equal(get(`${origin}/data.DBF`).status, 200);
        } finally {
          rmSync(file, { force: true });
        }
      });
    }

    // The guestbook's own limit, set by the snippet to 10 changes per address
    // a minute: the eleventh signing from one address stores nothing, another
    // address still signs, and the limited address still pages through the
    // list.
    check('changes past 10 a minute from one address are refused; reading and other addresses are not', async () => {
      // In a /24 of its own: the counts give one network one share, and the
      // other checks sign from 127.0.0.1.
      const limited = '127.0.4.4';
      await waitForFreshMinute();
      for (let i = 1; i <= 10; i++) {
        const page = post(guestbook, signingForm(`Limited+${i}`), '--interface', limited).text;
        assert.ok(page.includes('<TITLE>Marrowby - Read</TITLE>'), `signing ${i} of 10: ${page.slice(0, 300)}`);
      }
      const before = sha256(table);
      for (const i of [11, 12]) {
        const page = post(guestbook, signingForm(`Limited+${i}`), '--interface', limited).text;
        assert.ok(page.includes('Too Many Changes - Try Later'), `signing ${i}: ${page.slice(0, 300)}`);
      }
      assert.equal(sha256(table), before, 'the refused signings changed the table');
      // Another network: an address of the limited one's /24 may share its
      // count, when the two fall in one bucket of the counts file.
      const other = post(guestbook, signingForm('Other+Address'), '--interface', '127.0.1.5').text;
      assert.ok(other.includes('Other Address'), other.slice(0, 300));
      const unlisted = [];
      for (let i = 1; i <= 60; i++) {
        const page = post(guestbook, `FILEBASE=MARROWBY&FUNCTION=LISTNEXT&RECORD=${(i % 12) + 1}`,
          '--interface', limited).text;
        if (!page.includes('<TITLE>Marrowby - List</TITLE>')) unlisted.push(i);
      }
      assert.deepEqual(unlisted, [], 'list pages by POST from the limited address not served');
    });

    // The server's own limit on requests per address (bursts of 300): 320
    // requests at once from one address meet it, another address does not.
    check('320 requests at once from one address meet the flood limit, answered 429 with the headers', () => {
      const config = path.join(served.base, 'flood.curl');
      writeFileSync(config, `url = "${origin}/marrowby/marrowby.gif"\noutput = /dev/null\n`.repeat(320));
      const run = spawnSync('curl', ['-sS', '--max-time', '60', '--interface', '127.0.0.3', '-K', config,
        '-D', headerFile, '-w', '%{http_code}\\n'], { encoding: 'latin1', maxBuffer: 1 << 26 });
      const codes = run.stdout.split('\n').filter(Boolean);
      const served200 = codes.filter((code) => code === '200').length;
      const refused = codes.filter((code) => code === '429').length;
      assert.ok(served200 >= 290 && refused >= 1 && served200 + refused === 320,
        `${served200} served, ${refused} answered 429, ${320 - served200 - refused} other`);
      const answers = readFileSync(headerFile, 'latin1').replace(/\r/g, '').split(/\n\n/).map((block) => block.split('\n').filter(Boolean));
      const bare = answers.filter((headers) => /^HTTP\/\S+ 429/.test(headers[0] ?? ''))
        .filter((headers) => missingHeaders(headers, 'file').length > 0);
      assert.deepEqual(bare, [], "the flood limit's 429s lacking the security headers");
      assert.equal(get(`${origin}/marrowby/marrowby.gif`).status, 200, 'another address is still served');
    });

    // Processes that outlive a request and answer the next, started by the
    // server's own account by their path in cgi-bin.
    if (name.endsWith('-fastcgi')) {
      check(`the guestbook runs as FastCGI processes of ${account}`, () => {
        const found = spawnSync('pgrep', ['-u', account, '-f', `^${served.site}/cgi-bin/marrowby.exe`],
          { encoding: 'utf8' });
        assert.notEqual(found.stdout.trim(), '', 'no FastCGI process of the guestbook');
      });
    }

    // Without mod_evasive the snippet refuses to load, naming the module;
    // with MARROWBY_FLOOD_LIMIT_OPTIONAL defined it loads without the flood
    // limit.
    if (name === 'apache') {
      check('without mod_evasive the snippet names the missing module, unless the flood limit is optional', () => {
        const bare = path.join(served.base, 'bare.conf');
        writeFileSync(bare, readFileSync(path.join(served.base, 'httpd.conf'), 'utf8').split('\n')
          .filter((line) => !line.includes('evasive20_module') && !line.startsWith('DOSLogDir')).join('\n'));
        const refused = spawnSync('/usr/sbin/apache2', ['-t', '-f', bare], { encoding: 'utf8' });
        const said = refused.stdout + refused.stderr;
        assert.ok(said.includes('needs mod_evasive, which is not loaded: apt-get install libapache2-mod-evasive')
          && !said.includes('DOSPageCount'), said);
        const optional = spawnSync('/usr/sbin/apache2', ['-t', '-f', bare, '-D', 'MARROWBY_FLOOD_LIMIT_OPTIONAL'],
          { encoding: 'utf8' });
        assert.equal(optional.status, 0, optional.stdout + optional.stderr);
      });
    }
  });
}

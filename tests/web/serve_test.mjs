// The guestbook served for real: scripts/serve lays out a site and runs
// lighttpd on a loopback port; these tests talk HTTP to it as a browser would
// and look at the files the site keeps.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import {
  chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, realpathSync, rmSync, statSync, writeFileSync,
} from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  checkout, entryFields, freePort, makeScratchDirectory, outsideAddress, postForm, programsDirectory, removeDirectory,
  requestFrom, signBook, signBookFrom, startSite,
} from './site.mjs';

const work = makeScratchDirectory('serve');
const site = path.join(work, 'site');
const table = path.join(site, 'cgi-bin', 'marrowby.DBF');
const errorLog = path.join(site, 'cgi-bin', 'marrowby.ERR');
let served;

before(async () => { served = await startSite(site); });
after(async () => {
  if (served) await served.stop();
  removeDirectory(work);
});

test('the welcome page, the help page and the echo page are served as CGI output', async () => {
  const welcome = await fetch(served.url);
  assert.equal(welcome.status, 200);
  assert.match(welcome.headers.get('content-type'), /^text\/html/);
  const welcomePage = await welcome.text();
  assert.ok(welcomePage.startsWith('<HTML><HEAD><TITLE>Marrowby</TITLE></HEAD>'), welcomePage.slice(0, 200));
  assert.ok(welcomePage.includes('<CENTER>Welcome!</CENTER>'));
  for (const verb of ['NEW', 'LIST', 'READ', 'UPDATE', 'LOCATE', 'DELETE', 'HELP']) {
    assert.ok(welcomePage.includes(`NAME="MENU" VALUE="${verb}"`), verb);
  }
  assert.ok(welcomePage.includes('<FORM METHOD="POST" ACTION="/marrowby/marrowby.exe?">'));

  const help = await postForm(served.url, { FILEBASE: 'MARROWBY', MENU: 'HELP' });
  assert.equal(help.status, 200);
  assert.ok(help.body.includes('<TITLE>Marrowby - Help</TITLE>'));
  assert.ok(help.body.includes('The following commands are a summary of the database main functions.'));

  const echo = await fetch(`${served.origin}/marrowby/echostats.exe?probe=1`);
  assert.equal(echo.status, 200);
  const echoPage = await echo.text();
  assert.ok(echoPage.includes('Echo CGI Stats'), echoPage.slice(0, 300));
  assert.ok(echoPage.includes('probe=1'), 'the query string reaches the echo page');
});

test('the banner image is our GIF, served as image/gif', async () => {
  const response = await fetch(`${served.origin}/marrowby/marrowby.gif`);
  assert.equal(response.status, 200);
  assert.equal(response.headers.get('content-type'), 'image/gif');
  const bytes = Buffer.from(await response.arrayBuffer());
  assert.deepEqual(bytes, readFileSync(path.join(checkout, 'assets/marrowby.gif')));
  assert.equal(bytes.subarray(0, 6).toString('latin1'), 'GIF89a');
});

test('signing creates the table beside the program, and the list shows the entry', async () => {
  const signed = await signBook(served.url, { NAME: 'Ada Served', PASSWORD: 'pw1' });
  assert.equal(signed.status, 200);
  assert.ok(signed.body.includes('<TITLE>Marrowby - Read</TITLE>'), signed.body.slice(0, 400));
  assert.ok(signed.body.includes('Ada Served'));
  assert.ok(existsSync(table), 'the table lies in cgi-bin beside marrowby.exe');
  // The first use looks for the table before creating it, and logs that.
  assert.match(readFileSync(errorLog, 'latin1'), /Can't Append File \(open: No such file or directory\)\n\r/, 'the error log lies beside the table');
  assert.ok(!existsSync(path.join(site, 'htdocs', 'marrowby', 'marrowby.DBF')), 'nothing lands in the document root');

  const list = await postForm(served.url, { FILEBASE: 'MARROWBY', MENU: 'LIST' });
  assert.ok(list.body.includes('Ada Served'));
});

test('the table and the error log are never handed out, whatever the spelling of the URL', async () => {
  if (!existsSync(table)) await signBook(served.url, { NAME: 'Ada Served', PASSWORD: 'pw1' });
  const tableBytes = readFileSync(table);
  const logBytes = readFileSync(errorLog);
  // Copies inside the document root too, as a careless install might leave
  // them: the server's own rule must still refuse them.
  const published = path.join(site, 'htdocs', 'marrowby');
  for (const name of ['marrowby.DBF', 'marrowby.dbf', 'Marrowby.Dbf']) copyFileSync(table, path.join(published, name));
  // The counts of changes, the block list and the held list stand in for
  // themselves with the log's bytes: what matters is that no URL hands out
  // the file.
  for (const name of ['marrowby.ERR', 'marrowby.err', 'marrowby.LIM', 'marrowby.lim', 'marrowby.BLK', 'Marrowby.Blk',
    'marrowby.HLD', 'Marrowby.Hld']) {
    copyFileSync(errorLog, path.join(published, name));
  }

  const urls = [
    '/marrowby/marrowby.DBF', '/marrowby/marrowby.dbf', '/marrowby/Marrowby.Dbf', '/marrowby/MARROWBY.DBF',
    '/marrowby/marrowby.%44BF', '/marrowby/marrowby.%64bf', '/marrowby/marrowby.DBF/', '/marrowby/marrowby.DBF?x=1',
    '/marrowby/./marrowby.DBF', '/marrowby/x/../marrowby.DBF', '/marrowby/marrowby.exe/../marrowby.DBF',
    '/marrowby/marrowby.ERR', '/marrowby/marrowby.err', '/marrowby/marrowby.ERR/',
    '/marrowby/marrowby.LIM', '/marrowby/marrowby.lim', '/marrowby/marrowby.%4CIM', '/marrowby/marrowby.LIM/',
    '/marrowby/marrowby.BLK', '/marrowby/Marrowby.Blk', '/marrowby/marrowby.%42LK', '/marrowby/marrowby.BLK/',
    '/marrowby/marrowby.HLD', '/marrowby/Marrowby.Hld', '/marrowby/marrowby.%48LD', '/marrowby/marrowby.HLD/',
    '/cgi-bin/marrowby.DBF', '/cgi-bin/marrowby.ERR', '/cgi-bin/marrowby.LIM', '/cgi-bin/marrowby.BLK',
    '/cgi-bin/marrowby.HLD', '/marrowby.HLD',
    '/marrowby.DBF', '/marrowby.ERR', '/marrowby.LIM', '/marrowby.BLK',
  ];
  for (const url of urls) {
    const { status, body } = await rawGet(served.port, url);
    assert.ok(status === 403 || status === 404, `${url} answered ${status}`);
    assert.ok(!body.includes(tableBytes.subarray(0, 64)), `${url} gave the table's bytes`);
    assert.ok(!body.includes(logBytes), `${url} gave the log's bytes`);
  }
});

test('a second start serves the same table, and Ctrl-C stops lighttpd cleanly', async () => {
  await signBook(served.url, { NAME: 'Kept Across Restarts', PASSWORD: 'pw2' });
  const before = readFileSync(table);

  const { port } = served;
  const first = await served.stop();
  served = undefined;
  assert.equal(first.code, 0, first.output);
  assert.match(first.output, /Stopped lighttpd/);
  await assertNothingListens(port);

  served = await startSite(site);
  assert.deepEqual(readFileSync(table), before, 'starting again leaves the table as it was');
  const list = await postForm(served.url, { FILEBASE: 'MARROWBY', MENU: 'LIST' });
  assert.ok(list.body.includes('Kept Across Restarts'), list.body);
});

const contentSecurityPolicy = "default-src 'none'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
const form = (fields) => ({ FILEBASE: 'MARROWBY', ...fields });

// Every page the guestbook serves, by the form or link that asks for it.
const everyPage = [
  ['the welcome page', undefined],
  ...['NEW', 'LIST', 'READ', 'UPDATE', 'LOCATE', 'DELETE', 'HELP'].map((verb) => [`the ${verb} menu page`, form({ MENU: verb })]),
  ['the record page', form({ FUNCTION: 'READGOTO', RECORD: '1' })],
  ['the list page', form({ FUNCTION: 'LISTNEXT', RECORD: '1' })],
  ['the edit form', form({ FUNCTION: 'UPDATE', RECORD: '1' })],
  ['a search\'s answer', form({ FUNCTION: 'LOCATE', FIELDNUM: '2', NAME: 'Ada', LOCATEVALUE: '0' })],
  ['a refused deletion', form({ FUNCTION: 'DELETE', PAGE: '1', PASSWORD: 'wrong' })],
  ['the entry form sent back', form({ FUNCTION: 'NEW', NAME: 'No Password' })],
  ['the error page', form({ FUNCTION: 'NOSUCH' })],
];

// The headers every answer of the site carries, from fetch's Headers or
// node's plain object of them.
function securityHeaders(headers, what) {
  const get = (name) => (typeof headers.get === 'function' ? headers.get(name) : headers[name]);
  assert.equal(get('content-security-policy'), contentSecurityPolicy, what);
  assert.equal(get('x-content-type-options'), 'nosniff', what);
  assert.equal(get('referrer-policy'), 'same-origin', what);
}

test('every page carries the security headers, its charset and no-store; the banner the security headers', async () => {
  if (!existsSync(table)) await signBook(served.url, { NAME: 'Ada Served', PASSWORD: 'pw1' });
  for (const [what, fields] of everyPage) {
    const response = fields === undefined ? await fetch(served.url) : await fetch(served.url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams(fields).toString(),
    });
    assert.equal(response.status, 200, what);
    securityHeaders(response.headers, what);
    assert.equal(response.headers.get('content-type'), 'text/html; charset=UTF-8', what);
    assert.equal(response.headers.get('cache-control'), 'no-store', what);
    assert.ok((await response.text()).startsWith('<HTML>'), what);
  }
  const echo = await fetch(`${served.origin}/marrowby/echostats.exe`);
  securityHeaders(echo.headers, 'the echo page');
  assert.equal(echo.headers.get('content-type'), 'text/html; charset=UTF-8');
  assert.equal(echo.headers.get('cache-control'), 'no-store');
  const banner = await fetch(`${served.origin}/marrowby/marrowby.gif`);
  securityHeaders(banner.headers, 'the banner');
  assert.equal(banner.headers.get('content-type'), 'image/gif');
});

test('every answer that refuses or redirects carries the same security headers as the pages', async () => {
  const published = path.join(site, 'htdocs', 'marrowby');
  copyFileSync(path.join(checkout, 'assets/marrowby.gif'), path.join(published, 'refused.DBF'));
  const outside = outsideAddress();
  const cases = [
    ['the redirect of /', '127.0.0.1', '/', {}, 302],
    ['a refused table', '127.0.0.1', '/marrowby/refused.DBF', {}, 403],
    ['a refused table, escaped', '127.0.0.1', '/marrowby/refused.%44bf', {}, 403],
    ['a refused error log', '127.0.0.1', '/marrowby.ERR', {}, 403],
    ['a URL that leads nowhere', '127.0.0.1', '/nosuch.html', {}, 404],
    ['a URL under /marrowby/ that leads nowhere', '127.0.0.1', '/marrowby/nosuch', {}, 404],
    ['another host name', '127.0.0.1', '/marrowby/marrowby.exe?', { Host: 'rebound.test' }, 421],
    ...(outside ? [['the echo page off loopback', outside, '/marrowby/echostats.exe', {}, 403]] : []),
  ];
  try {
    for (const [what, from, url, headers, status] of cases) {
      const answer = await requestFrom(from, `${served.origin}${url}`, { headers });
      assert.equal(answer.status, status, what);
      securityHeaders(answer.headers, what);
    }
  } finally {
    rmSync(path.join(published, 'refused.DBF'));
  }
});

// A page under another name that resolves to this server (DNS rebinding)
// sends a Host and an Origin of that name, which agree: the server refuses
// the name before any program runs.
test('the site answers for its own host names only; another is refused before any program runs', async () => {
  if (!existsSync(table)) await signBook(served.url, { NAME: 'Ada Served', PASSWORD: 'pw1' });
  const { port } = served;
  for (const host of [`127.0.0.1:${port}`, '127.0.0.1', `localhost:${port}`, 'LocalHost', `[::1]:${port}`]) {
    const answer = await requestFrom('127.0.0.1', served.url, { headers: { Host: host } });
    assert.equal(answer.status, 200, host);
    assert.ok(answer.body.includes('<CENTER>Welcome!</CENTER>'), host);
  }
  const tableBefore = readFileSync(table);
  const logBefore = readFileSync(errorLog);
  for (const host of [`rebound.test:${port}`, 'rebound.test', `127.0.0.1.rebound.test:${port}`, 'localhost.rebound.test',
    `[::2]:${port}`, `192.0.2.1:${port}`]) {
    const fields = form({ FUNCTION: 'NEW', ...Object.fromEntries(entryFields.map((name) => [name, ''])),
      NAME: 'Rebound', PASSWORD: 'pw' });
    const posted = await requestFrom('127.0.0.1', served.url,
      { method: 'POST', fields, headers: { Host: host, Origin: `http://${host}` } });
    assert.equal(posted.status, 421, host);
    assert.ok(!posted.body.includes('Marrowby'), `${host}: ${posted.body.slice(0, 200)}`);
    const echo = await requestFrom('127.0.0.1', `${served.origin}/marrowby/echostats.exe`, { headers: { Host: host } });
    assert.equal(echo.status, 421, host);
    assert.ok(!echo.body.includes('Echo CGI Stats'), host);
  }
  assert.deepEqual(readFileSync(table), tableBefore, 'no post under another name stored anything');
  assert.deepEqual(readFileSync(errorLog), logBefore, 'no program ran');
});

test('scripts/serve --listen and --host: the address it listens on and the names it answers for', async () => {
  const scratch = makeScratchDirectory('serve-listen');
  const other = await startSite(path.join(scratch, 'site'), ['--listen', '::1', '--host', 'book.test', '--host', '[::1]']);
  try {
    assert.match(other.url, /^http:\/\/book\.test:\d+\/marrowby\/marrowby\.exe\?$/);
    assert.match(other.output(), /^Listening on \[::1\] port \d+ for the host names: book\.test \[::1\]$/m);
    const ipv6 = `http://[::1]:${other.port}`;
    for (const host of [`book.test:${other.port}`, 'BOOK.TEST', `[::1]:${other.port}`]) {
      const answer = await requestFrom('::1', `${ipv6}/marrowby/marrowby.exe?`, { headers: { Host: host } });
      assert.equal(answer.status, 200, host);
    }
    // Names given replace the default ones.
    for (const host of [`127.0.0.1:${other.port}`, 'localhost']) {
      const answer = await requestFrom('::1', `${ipv6}/marrowby/marrowby.exe?`, { headers: { Host: host } });
      assert.equal(answer.status, 421, host);
    }
    const echo = await requestFrom('::1', `${ipv6}/marrowby/echostats.exe`, { headers: { Host: 'book.test' } });
    assert.equal(echo.status, 200, 'the echo page answers the IPv6 loopback');
    assert.ok(echo.body.includes('Echo CGI Stats'));
    await assert.rejects(requestFrom('127.0.0.1', `http://127.0.0.1:${other.port}/`), /ECONNREFUSED/,
      'nothing listens on 127.0.0.1');
  } finally {
    await other.stop();
    removeDirectory(scratch);
  }
});

test('scripts/serve refuses what it cannot write into lighttpd.conf, and says what it takes', () => {
  const serve = path.join(checkout, 'scripts/serve');
  const help = execFileSync('bash', [serve, '--help'], { encoding: 'utf8' });
  const synopsis = help.split('\n\n')[1];
  for (const option of ['--port', '--listen', '--host', '--site', '--programs', '--lay-out-only',
    '--no-change-limit', '--no-flood-limit', '--open-echostats']) {
    assert.ok(synopsis.includes(`[${option}`), `the usage line names ${option}:\n${synopsis}`);
  }
  for (const [option, value] of [['--host', 'book.test"'], ['--host', 'book.test|evil'], ['--host', '::1'],
    ['--host', 'a..b'], ['--listen', 'localhost'], ['--listen', '127.0.0.256'], ['--port', '0'],
    ['--port', '65536'], ['--port', '80x']]) {
    const run = spawnSync('bash', [serve, '--programs', programsDirectory, '--site', path.join(work, 'never'),
      '--lay-out-only', option, value], { encoding: 'utf8' });
    assert.equal(run.status, 2, `${option} ${value}: ${run.stderr}`);
    assert.match(run.stderr, /^serve: /, `${option} ${value}`);
    assert.ok(!existsSync(path.join(work, 'never')), `${option} ${value} laid nothing out`);
  }
});

test('the site\'s root redirects to the guestbook', async () => {
  const response = await fetch(`${served.origin}/`, { redirect: 'manual' });
  assert.equal(response.status, 302);
  assert.equal(response.headers.get('location'), '/marrowby/marrowby.exe?');
  const followed = await fetch(`${served.origin}/`);
  assert.equal(followed.status, 200);
  assert.ok((await followed.text()).includes('<CENTER>Welcome!</CENTER>'));
});

test('the echo page answers loopback clients only; the guestbook answers everyone', async (t) => {
  const outside = outsideAddress();
  if (!outside) {
    t.skip('this machine has no address but loopback ones');
    return;
  }
  const echo = await requestFrom(outside, `${served.origin}/marrowby/echostats.exe`);
  assert.equal(echo.status, 403, `a client at ${outside}`);
  assert.ok(!echo.body.includes('Echo CGI Stats'));
  const guestbook = await requestFrom(outside, served.url);
  assert.equal(guestbook.status, 200);
  const loopback = await requestFrom('127.0.0.6', `${served.origin}/marrowby/echostats.exe`);
  assert.equal(loopback.status, 200, 'any loopback address is loopback');
});

test('a flood from one address meets the server\'s limit; another address is still served', async () => {
  // Bursts of 300, refilled at 10 a second: 320 at once from one address
  // overflow it. One keep-alive connection, as a flooding client would use.
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const statuses = {};
  for (let i = 0; i < 320; i++) {
    const { status, headers } = await requestFrom('127.0.0.3', `${served.origin}/marrowby/marrowby.gif`, { agent });
    statuses[status] = (statuses[status] ?? 0) + 1;
    if (status === 429) securityHeaders(headers, `answer ${i + 1} of the flood`);
  }
  agent.destroy();
  assert.ok(statuses[200] >= 290 && statuses[429] >= 1 && statuses[200] + statuses[429] === 320, JSON.stringify(statuses));
  const other = await requestFrom('127.0.0.1', `${served.origin}/marrowby/marrowby.gif`);
  assert.equal(other.status, 200);
});

test('the programs run as the account scripts/serve hands the site to, never as root', () => {
  if (!existsSync(table)) throw new Error('the table should exist by now');
  const expected = process.getuid() === 0 ? 33 /* www-data on Debian */ : process.getuid();
  for (const file of [table, errorLog]) {
    const { uid, mode } = statSync(file);
    assert.equal(uid, expected, `${file} owned by uid ${uid}`);
    assert.equal(mode & 0o777, 0o600, file);
  }
  if (process.getuid() === 0) {
    const directory = statSync(path.join(site, 'cgi-bin'));
    assert.equal(directory.uid, 0, 'the program directory stays root\'s');
    assert.equal(directory.gid, 33, 'the program directory is the account\'s group\'s');
    assert.equal(directory.mode & 0o7777, 0o1775, 'sticky: the account cannot replace the programs');
    assert.equal(statSync(path.join(site, 'cgi-bin', 'marrowby.exe')).uid, 0);
  }
});

test('a table that a run as root left behind is handed to the account, and signing goes on', async (t) => {
  if (process.getuid() !== 0) {
    t.skip('only a run as root hands the site to another account');
    return;
  }
  const scratch = makeScratchDirectory('serve-handover');
  const handedSite = path.join(scratch, 'site');
  const handedTable = path.join(handedSite, 'cgi-bin', 'marrowby.DBF');
  try {
    execFileSync('bash', [path.join(checkout, 'scripts/serve'), '--lay-out-only',
      '--programs', programsDirectory, '--site', handedSite], { stdio: 'ignore' });
    // The set-up run done as root, as an operator might by mistake.
    execFileSync(path.join(handedSite, 'cgi-bin', 'marrowby.exe'), [], { env: {}, stdio: 'ignore' });
    assert.equal(statSync(handedTable).uid, 0);
    const handed = await startSite(handedSite);
    try {
      assert.equal(statSync(handedTable).uid, 33, 'the table now belongs to www-data');
      const signed = await signBook(handed.url, { NAME: 'After Handover', PASSWORD: 'pw' });
      assert.ok(signed.body.includes('After Handover'), signed.body.slice(0, 300));
    } finally {
      await handed.stop();
    }
  } finally {
    removeDirectory(scratch);
  }
});

test('the operator\'s tool is laid out in bin/ and no URL reaches it', async () => {
  const scratch = makeScratchDirectory('serve-admin');
  const programs = path.join(scratch, 'programs');
  const laidOut = path.join(scratch, 'site');
  try {
    mkdirSync(programs);
    for (const program of ['marrowby', 'echostats', 'moderate']) {
      copyFileSync(path.join(programsDirectory, program), path.join(programs, program));
      chmodSync(path.join(programs, program), 0o755);
    }
    writeFileSync(path.join(programs, 'marrowby-admin'), '#!/bin/sh\necho admin\n', { mode: 0o755 });
    execFileSync('bash', [path.join(checkout, 'scripts/serve'), '--lay-out-only', '--programs', programs,
      '--site', laidOut], { stdio: 'ignore' });
    const tool = path.join(laidOut, 'bin', 'marrowby-admin');
    assert.equal(execFileSync(tool, [], { encoding: 'utf8' }), 'admin\n');
    assert.equal(statSync(tool).mode & 0o777, 0o755);
    assert.ok(!existsSync(path.join(laidOut, 'cgi-bin', 'marrowby-admin')));
    assert.ok(!existsSync(path.join(laidOut, 'htdocs', 'marrowby', 'marrowby-admin')));

    // The tool is part of every site: programs without it are refused.
    rmSync(path.join(programs, 'marrowby-admin'));
    const without = spawnSync('bash', [path.join(checkout, 'scripts/serve'), '--lay-out-only', '--programs', programs,
      '--site', path.join(scratch, 'plain')], { encoding: 'utf8' });
    assert.equal(without.status, 1);
    assert.match(without.stderr, /marrowby-admin is missing or not executable/);
    assert.ok(!existsSync(path.join(scratch, 'plain')));
  } finally {
    removeDirectory(scratch);
  }
  for (const url of ['/bin/marrowby-admin', '/marrowby/marrowby-admin', '/marrowby/bin/marrowby-admin',
    '/marrowby/marrowby.exe/../../bin/marrowby-admin']) {
    const { status } = await rawGet(served.port, url);
    assert.ok(status === 403 || status === 404, `${url} answered ${status}`);
  }
});

// The guestbook's own limit on changes, which scripts/serve sets to 10 per
// address a minute.
test('changes past the limit from one address are refused and store nothing; reads and other addresses go on', async () => {
  // The limit counts per clock minute: the changes start with at least 25
  // seconds of the minute left.
  const second = new Date().getSeconds();
  if (second >= 35) await new Promise((done) => setTimeout(done, (61 - second) * 1000));
  // In a /24 of its own: the counts give one network one share, and the
  // other checks sign from 127.0.0.1.
  const limited = '127.0.4.4';
  for (let i = 1; i <= 10; i++) {
    const signed = await signBookFrom(limited, served.url, { NAME: `Limited ${i}`, PASSWORD: 'pw' });
    assert.ok(signed.body.includes('<TITLE>Marrowby - Read</TITLE>'), `signing ${i}: ${signed.body.slice(0, 300)}`);
  }
  const before = readFileSync(table);
  const entry = (values) => Object.fromEntries(entryFields.map((name) => [name, values[name] ?? '']));
  for (const [what, fields] of [
    ['a signing', { FUNCTION: 'NEW', ...entry({ NAME: 'Limited 11', PASSWORD: 'pw' }) }],
    ['an edit', { FUNCTION: 'MODIFY', RECORD: '1', ...entry({ NAME: 'Changed', PASSWORD: 'pw1' }) }],
    ['a deletion', { FUNCTION: 'DELETE', PAGE: '1', PASSWORD: 'pw1' }],
  ]) {
    const answer = await requestFrom(limited, served.url, { method: 'POST', fields: form(fields) });
    assert.ok(answer.body.includes('Too Many Changes - Try Later'), `${what}: ${answer.body.slice(0, 400)}`);
  }
  assert.deepEqual(readFileSync(table), before, 'the refused changes stored nothing');

  // Another network: an address of the limited one's /24 may share its
  // count, when the two fall in one bucket of the counts file.
  const other = await signBookFrom('127.0.1.5', served.url, { NAME: 'Another Address', PASSWORD: 'pw' });
  assert.ok(other.body.includes('Another Address'), other.body.slice(0, 300));

  for (let page = 1; page <= 60; page++) {
    const list = await requestFrom(limited, served.url, {
      method: 'POST', fields: form({ FUNCTION: 'LISTNEXT', RECORD: String((page % 10) + 1) }),
    });
    assert.ok(list.body.includes('<TITLE>Marrowby - List</TITLE>'), `list page ${page}: ${list.body.slice(0, 300)}`);
  }
});

test('scripts/serve --no-change-limit lets one address sign many times', async () => {
  const scratch = makeScratchDirectory('serve-unlimited');
  const unlimited = await startSite(path.join(scratch, 'site'), ['--no-change-limit']);
  try {
    for (let i = 1; i <= 15; i++) {
      const signed = await signBookFrom('127.0.0.4', unlimited.url, { NAME: `Unlimited ${i}`, PASSWORD: 'pw' });
      assert.ok(signed.body.includes(`Unlimited ${i}`), `signing ${i}: ${signed.body.slice(0, 300)}`);
    }
  } finally {
    await unlimited.stop();
    removeDirectory(scratch);
  }
});

// Started in the background by a non-interactive shell, as a CI job or a
// service script does: such a shell starts its background jobs with SIGINT
// ignored, and scripts/serve must still stop cleanly on it and on SIGTERM.
for (const signal of ['SIGINT', 'SIGTERM']) {
  test(`started in the background of a non-interactive shell, scripts/serve stops cleanly on ${signal}`, async () => {
    const scratch = makeScratchDirectory('serve-background');
    const port = await freePort();
    const shell = spawn('bash', ['-c', '"$@" & echo "serve pid $!"; wait $!', 'bash',
      'bash', path.join(checkout, 'scripts/serve'), '--programs', programsDirectory,
      '--port', String(port), '--site', path.join(scratch, 'site')], { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    const exited = new Promise((done) => shell.on('exit', (code) => done(code)));
    const announced = new Promise((resolve, reject) => {
      const collect = (chunk) => {
        output += chunk;
        const pid = output.match(/^serve pid (\d+)$/m);
        if (pid && output.includes('Marrowby is running.')) resolve(Number(pid[1]));
      };
      shell.stdout.setEncoding('utf8').on('data', collect);
      shell.stderr.setEncoding('utf8').on('data', collect);
      exited.then(() => reject(new Error(`scripts/serve ended before serving:\n${output}`)));
    });
    try {
      const pid = await announced;
      assert.equal((await fetch(`http://127.0.0.1:${port}/marrowby/marrowby.exe?`)).status, 200);
      process.kill(pid, signal);
      const timer = setTimeout(() => shell.kill('SIGKILL'), 10000);
      const code = await exited;
      clearTimeout(timer);
      assert.equal(code, 0, output);
      assert.match(output, /Stopped lighttpd/);
      assert.doesNotMatch(output, /ended by itself/);
      await assertNothingListens(port);
    } finally {
      shell.kill('SIGKILL');
      removeDirectory(scratch);
    }
  });
}

// A GET sent byte for byte, so that dot segments and escapes reach the
// server as written (fetch would tidy them up first).
function rawGet(port, url) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    const chunks = [];
    socket.setTimeout(5000, () => socket.destroy(new Error(`no answer for ${url}`)));
    socket.on('connect', () => socket.write(`GET ${url} HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n`));
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', reject);
    socket.on('end', () => {
      const answer = Buffer.concat(chunks);
      const status = Number(answer.toString('latin1').match(/^HTTP\/1\.\d (\d{3})/)?.[1] ?? 0);
      resolve({ status, body: answer });
    });
  });
}

function assertNothingListens(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.on('connect', () => { socket.destroy(); reject(new Error(`port ${port} still answers after Ctrl-C`)); });
    socket.on('error', () => resolve());
  });
}

test('a run refused while another scripts/serve serves the site changes nothing of it', async () => {
  const scratch = makeScratchDirectory('serve-busy');
  const busySite = path.join(scratch, 'site');
  const held = await startSite(busySite, ['--hold-new']);
  try {
    const realSite = realpathSync(busySite);
    const cgi = path.join(realSite, 'cgi-bin');
    assert.ok(held.output().includes(`${realSite}/bin/marrowby-admin ${cgi}/marrowby.DBF held`),
      `the hint names the tool by its full path:\n${held.output()}`);
    const kept = ['lighttpd.conf', 'cgi-bin/marrowby.exe', 'bin/marrowby-admin', 'flood-limit.lua']
      .map((name) => [name, readFileSync(path.join(realSite, name)), statSync(path.join(realSite, name)).mtimeMs]);
    const serve = path.join(checkout, 'scripts/serve');
    const otherPort = String(await freePort());
    for (const [what, options, said] of [
      ['the same port', ['--port', String(held.port)], /port \d+ on 127\.0\.0\.1 is already in use.*nothing was changed/],
      ['another port', ['--port', otherPort], /another scripts\/serve is serving .*nothing was changed/],
      ['--lay-out-only', ['--lay-out-only'], /another scripts\/serve is serving .*nothing was changed/],
    ]) {
      const run = spawnSync('bash', [serve, '--programs', programsDirectory, '--site', busySite, ...options],
        { encoding: 'utf8', timeout: 20000 });
      assert.equal(run.status, 1, `${what}: ${run.stdout}${run.stderr}`);
      assert.match(run.stderr, said, what);
      for (const [name, bytes, mtime] of kept) {
        assert.deepEqual(readFileSync(path.join(realSite, name)), bytes, `${what}: ${name} as it was`);
        assert.equal(statSync(path.join(realSite, name)).mtimeMs, mtime, `${what}: ${name} not replaced`);
      }
    }
    assert.match(readFileSync(path.join(realSite, 'lighttpd.conf'), 'latin1'), /"MARROWBY_HOLD_NEW" => "1"/);
    const page = await fetch(held.url);
    assert.equal(page.status, 200, 'the first site still serves');
  } finally {
    await held.stop();
    removeDirectory(scratch);
  }
});

test('a --cgi-dir the programs\' account cannot write is named, with its owner and mode and the fix', () => {
  const scratch = makeScratchDirectory('serve-cgi');
  try {
    const closed = path.join(realpathSync(scratch), 'programs');
    mkdirSync(closed);
    chmodSync(closed, 0o555);
    const run = spawnSync('bash', [path.join(checkout, 'scripts/serve'), '--programs', programsDirectory,
      '--site', path.join(scratch, 'site'), '--cgi-dir', closed, '--lay-out-only'], { encoding: 'utf8' });
    assert.equal(run.status, 1, run.stdout + run.stderr);
    const who = process.getuid() === 0 ? 'www-data' : spawnSync('id', ['-un'], { encoding: 'utf8' }).stdout.trim();
    const owner = spawnSync('stat', ['-c', '%U:%G', closed], { encoding: 'utf8' }).stdout.trim();
    assert.match(run.stderr, new RegExp(`^serve: ${who} cannot write the program directory ${closed} \\(owner ${owner}, mode 555\\)`));
    assert.match(run.stderr, new RegExp(`chown root:\\S+ ${closed} && chmod 1775 ${closed}$`, 'm'));
    assert.ok(!existsSync(path.join(scratch, 'site')), 'nothing laid out');
  } finally {
    chmodSync(path.join(scratch, 'programs'), 0o755);
    removeDirectory(scratch);
  }
});

// The guestbook served for real: scripts/serve lays out a site and runs
// lighttpd on a loopback port; these tests talk HTTP to it as a browser would
// and look at the files the site keeps.
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, readFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  checkout, makeScratchDirectory, postForm, removeDirectory, signBook, startSite,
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
  assert.match(readFileSync(errorLog, 'latin1'), /Can't Append File\n\r/, 'the error log lies beside the table');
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
  for (const name of ['marrowby.ERR', 'marrowby.err']) copyFileSync(errorLog, path.join(published, name));

  const urls = [
    '/marrowby/marrowby.DBF', '/marrowby/marrowby.dbf', '/marrowby/Marrowby.Dbf', '/marrowby/MARROWBY.DBF',
    '/marrowby/marrowby.%44BF', '/marrowby/marrowby.%64bf', '/marrowby/marrowby.DBF/', '/marrowby/marrowby.DBF?x=1',
    '/marrowby/./marrowby.DBF', '/marrowby/x/../marrowby.DBF', '/marrowby/marrowby.exe/../marrowby.DBF',
    '/marrowby/marrowby.ERR', '/marrowby/marrowby.err', '/marrowby/marrowby.ERR/',
    '/cgi-bin/marrowby.DBF', '/cgi-bin/marrowby.ERR', '/marrowby.DBF', '/marrowby.ERR',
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

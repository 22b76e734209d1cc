// Entries that look like spam held for approval on a served site:
// scripts/serve --hold-suspect, visitors over HTTP, and SpamAssassin for
// real: Debian's spamd started here on a private port, with a home and a
// configuration directory of its own, then stopped. Without spamd
// installed, the spam filter's tests are skipped and the rules' still run.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { freePort, makeScratchDirectory, programsDirectory, removeDirectory, signBook, startSite } from './site.mjs';

const spamdProgram = '/usr/sbin/spamd';
const haveSpamd = existsSync(spamdProgram) && existsSync('/etc/spamassassin/v320.pre');
const gtube = 'XJS*C4JDBQADN1.NSBN3*2IDNEN*GTUBE-STANDARD-ANTI-UBE-TEST-EMAIL*C.34X';

const work = makeScratchDirectory('suspect');
const site = path.join(work, 'site');
const table = path.join(site, 'cgi-bin', 'marrowby.DBF');
const errorLog = path.join(site, 'cgi-bin', 'marrowby.ERR');
let served;
let spamd;
let spamdPort;

function admin(...words) {
  return execFileSync(path.join(programsDirectory, 'marrowby-admin'), [table, ...words], { encoding: 'utf8' });
}

const status = (page) => page.match(/<CENTER>([^<]*)<\/CENTER><\/TD><\/TR><\/TABLE><\/FONT>/)?.[1];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function answers(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1', () => { socket.destroy(); resolve(true); });
    socket.on('error', () => resolve(false));
  });
}

// Its own configuration (the site's .pre files, which load the plugins,
// and nothing of the machine's local settings), its own home, local tests
// only, and as root the account nobody.
async function startSpamd() {
  const home = path.join(work, 'spamd-home');
  const config = path.join(work, 'spamd-config');
  mkdirSync(home);
  mkdirSync(config);
  for (const name of readdirSync('/etc/spamassassin').filter((file) => file.endsWith('.pre'))) {
    copyFileSync(path.join('/etc/spamassassin', name), path.join(config, name));
  }
  chmodSync(home, 0o777);
  spamdPort = await freePort();
  const options = ['--local', '--nouser-config', `--listen=127.0.0.1:${spamdPort}`, '--max-children=2',
    `--siteconfigpath=${config}`, `--helper-home-dir=${home}`, '--syslog=stderr',
    `--pidfile=${path.join(work, 'spamd.pid')}`];
  if (process.getuid?.() === 0) options.push('--username=nobody');
  const started = spawn(spamdProgram, options, { stdio: ['ignore', 'ignore', 'pipe'] });
  let output = '';
  started.stderr.on('data', (chunk) => { output += chunk; });
  for (let tries = 0; tries < 600 && !(await answers(spamdPort)); tries++) {
    if (started.exitCode !== null) throw new Error(`spamd did not start:\n${output}`);
    await sleep(100);
  }
  // The children it forks answer once they are spawned.
  for (let tries = 0; tries < 300 && !/spawned child process/.test(output); tries++) await sleep(100);
  return started;
}

function stopSpamd() {
  if (!spamd || spamd.exitCode !== null) return Promise.resolve();
  const stopped = new Promise((resolve) => spamd.once('exit', resolve));
  spamd.kill('SIGCONT');
  spamd.kill('SIGTERM');
  return stopped;
}

before(async () => {
  if (haveSpamd) spamd = await startSpamd();
  const options = ['--hold-suspect', '--no-change-limit'];
  // With no spamd of its own the site asks a port where nothing listens.
  options.push('--spamd', `127.0.0.1:${haveSpamd ? spamdPort : await freePort()}`);
  served = await startSite(site, options);
});
after(async () => {
  await stopSpamd();
  if (served) await served.stop();
  removeDirectory(work);
});

// Signed in this order on one site: each held one with its reason,
// numbered from 1.
const cases = [
  { what: 'clean', entry: { NAME: 'Ann', COMMENT: 'Lovely village' }, reason: '' },
  { what: 'two links', entry: { NAME: 'Bob', COMMENT: 'http://a.example www.b.example' }, reason: '' },
  { what: 'WEBPAGE plus two links', entry: { NAME: 'Cy', WEBPAGE: 'http://cy.example', CITY: 'www.c.example', COMMENT: 'https://d.example' }, reason: '' },
  { what: 'a link in the name', entry: { NAME: 'www.pills.example', COMMENT: 'hi' }, reason: 'link in name' },
  { what: 'an address in the name', entry: { NAME: 'sales@pills.example', COMMENT: 'hello' }, reason: 'link in name' },
  { what: 'three links over fields', entry: { NAME: 'Dee', ADDRESS: 'http://a.example', FAX: 'www.b.example', COMMENT: 'www.c.example' }, reason: 'links' },
  { what: 'a comment of twenty letters', entry: { NAME: 'Eve', COMMENT: 'We had a wonderful stay in the village' }, reason: '' },
  { what: 'its repeat in other case and blanks', entry: { NAME: 'Fay', COMMENT: 'we had a WONDERFUL  stay in the   Village' }, reason: 'repeated comment' },
  { what: 'a short repeat', entry: { NAME: 'Gil', COMMENT: 'LOVELY  village' }, reason: '' },
];

test('each rule holds its entry with its reason, and nothing else is held', async () => {
  for (const [index, c] of cases.entries()) {
    const signed = await signBook(served.url, { PASSWORD: 'pw', ...c.entry });
    assert.equal(signed.status, 200, c.what);
    assert.equal(status(signed.body), c.reason ? 'Entry Awaits Approval' : 'Ready', c.what);
    const held = admin('held');
    const line = new RegExp(`^${index + 1}@[0-9a-f]{8}  held .*\\n        held for: ${c.reason}\\n`, 'm');
    if (c.reason) assert.match(held, line, c.what);
    else assert.doesNotMatch(held, new RegExp(`^${index + 1}@[0-9a-f]{8}  held`, 'm'), c.what);
  }
});

test('spamd holds its GTUBE test text as spam and lets a clean text through', { skip: !haveSpamd && 'spamd is not installed' }, async () => {
  const spam = await signBook(served.url, { NAME: 'Hal', COMMENT: gtube, PASSWORD: 'pw' });
  assert.equal(status(spam.body), 'Entry Awaits Approval');
  const number = cases.length + 1;
  assert.match(admin('held'), new RegExp(`^${number}@[0-9a-f]{8}  held .*Hal.*\\n        held for: spam filter\\n`, 'm'));
  const clean = await signBook(served.url, { NAME: 'Ida', COMMENT: 'Thank you for the walk on Sunday', PASSWORD: 'pw' });
  assert.equal(status(clean.body), 'Ready');
  assert.ok(clean.body.includes('Thank you for the walk on Sunday'));
});

test('a spamd that stops answering costs a signing its bound, and the log says so once', { skip: !haveSpamd && 'spamd is not installed' }, async () => {
  // Stopped, it still takes connections on its port and answers none.
  spamd.kill('SIGSTOP');
  const timings = [];
  try {
    for (const name of ['Jo', 'Kit']) {
      const started = process.hrtime.bigint();
      const signed = await signBook(served.url, { NAME: name, COMMENT: `${name} was here`, PASSWORD: 'pw' });
      timings.push(Number(process.hrtime.bigint() - started) / 1e6);
      assert.equal(status(signed.body), 'Ready');
    }
  } finally {
    spamd.kill('SIGCONT');
  }
  await stopSpamd();
  const started = process.hrtime.bigint();
  const signed = await signBook(served.url, { NAME: 'Lee', COMMENT: 'Lee was here', PASSWORD: 'pw' });
  timings.push(Number(process.hrtime.bigint() - started) / 1e6);
  assert.equal(status(signed.body), 'Ready');
  console.log(`# signing with spamd stopped: ${timings[0].toFixed(0)} ms and ${timings[1].toFixed(0)} ms; with spamd gone: ${timings[2].toFixed(0)} ms`);
  const log = readFileSync(errorLog, 'latin1');
  assert.equal(log.split('Spam Filter Did Not Answer Within 2 s; Entries Judged By The Other Rules').length - 1, 1, log);
  assert.match(log, /Spam Filter Could Not Be Asked/);
});

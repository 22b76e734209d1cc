// New entries held for approval on a served site: scripts/serve --hold-new
// sets MARROWBY_HOLD_NEW=1 for the guestbook, visitors' signings wait in the
// held list, and the operator decides with marrowby-admin as the site runs.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, statSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { makeScratchDirectory, postForm, programsDirectory, removeDirectory, signBook, startSite } from './site.mjs';

const work = makeScratchDirectory('held');
const site = path.join(work, 'site');
const table = path.join(site, 'cgi-bin', 'marrowby.DBF');
const heldList = path.join(site, 'cgi-bin', 'marrowby.HLD');
let served;

before(async () => { served = await startSite(site, ['--hold-new', '--no-change-limit']); });
after(async () => {
  if (served) await served.stop();
  removeDirectory(work);
});

function admin(...words) {
  return execFileSync(path.join(programsDirectory, 'marrowby-admin'), [table, ...words], { encoding: 'utf8' });
}

const status = (page) => page.match(/<CENTER>([^<]*)<\/CENTER><\/TD><\/TR><\/TABLE><\/FONT>/)?.[1];
const listPage = () => postForm(served.url, { FILEBASE: 'MARROWBY', MENU: 'LIST' });
const readPage = (record) => postForm(served.url, { FILEBASE: 'MARROWBY', FUNCTION: 'READGOTO', RECORD: record });

// The lines after the URL may still be on their way.
test('serve announces that new entries are held', async () => {
  const announcement = /New entries are held for approval \(--hold-new\)/;
  for (let tries = 0; tries < 50 && !announcement.test(served.output()); tries++) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.match(served.output(), announcement);
});

test('a signing waits for approval, shown nowhere, then approved it is shown everywhere', async () => {
  const signed = await signBook(served.url, { NAME: 'Carl Held', COMMENT: 'first visit', PASSWORD: 'carlpw' });
  assert.equal(signed.status, 200);
  assert.equal(status(signed.body), 'Entry Awaits Approval');
  assert.ok(!signed.body.includes('Carl Held'));

  // The list is created by the guestbook's own account, private to it.
  const list = statSync(heldList);
  assert.equal(list.mode & 0o7777, 0o600);
  assert.equal(list.uid, statSync(table).uid);

  for (const page of [await listPage(), await readPage('1')]) assert.ok(!page.body.includes('Carl Held'));
  assert.equal(status((await readPage('1')).body), 'Entry Awaits Approval');
  const listed = admin('held');
  assert.match(listed, /^1@[0-9a-f]{8} {2}held {4}.*Carl Held/);

  // Approved by the name held gave it: the version the operator saw.
  assert.match(admin('approve', listed.split(' ')[0]), /1 entry approved/);
  assert.equal(admin('held'), '');
  assert.ok((await listPage()).body.includes('Carl Held'));
  const read = await readPage('1');
  assert.equal(status(read.body), 'Ready');
  assert.ok(read.body.includes('Carl Held'));
});

test('a rejected signing stays hidden, and its signer cannot bring it back', async () => {
  const signed = await signBook(served.url, { NAME: 'Dora Spam', COMMENT: 'cheap watches', PASSWORD: 'dorapw' });
  assert.equal(status(signed.body), 'Entry Awaits Approval');
  const deleted = await postForm(served.url, { FILEBASE: 'MARROWBY', FUNCTION: 'DELETE', PAGE: '2', PASSWORD: 'dorapw' });
  assert.equal(status(deleted.body), 'Entry Awaits Approval');

  assert.match(admin('reject', '2'), /1 entry rejected/);
  const again = await postForm(served.url, { FILEBASE: 'MARROWBY', FUNCTION: 'DELETE', PAGE: '2', PASSWORD: 'dorapw' });
  assert.equal(status(again.body), 'Password Invalid');
  assert.ok(!(await listPage()).body.includes('Dora Spam'));
  assert.equal(status((await readPage('2')).body), 'Page Record Marked Deleted');
  assert.match(admin('check'), /^sound: 2 records$/m);
});

test('the held list and the key of its marks are never handed out', async () => {
  assert.ok(existsSync(heldList));
  assert.ok(existsSync(heldList.replace(/\.HLD$/, '.KEY.HLD')));
  for (const url of ['/cgi-bin/marrowby.HLD', '/marrowby/marrowby.HLD', '/marrowby/marrowby.hld', '/marrowby.HLD',
    '/marrowby/marrowby.KEY.HLD', '/marrowby/marrowby.key.hld', '/cgi-bin/marrowby.KEY.HLD']) {
    const response = await fetch(`${served.origin}${url}`);
    assert.ok(response.status === 403 || response.status === 404, `${url} answered ${response.status}`);
  }
});

// A moderator's walk through the moderation page in headless Chromium,
// against the site that scripts/serve --moderators lays out behind
// lighttpd's HTTP authentication, with new entries held for approval:
// approve a held entry and hide a shown one from their rows, block a text
// and take it back, undo the hide. After each step the visitor's own pages
// show the result. axe-core checks the page at a phone's width and a
// desktop's; the refusals are asked for without a browser.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launchChromium } from './chromium.mjs';
import {
  checkout, makeScratchDirectory, postForm, programsDirectory, removeDirectory, signBook, startSite,
} from '../web/site.mjs';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const stepTimeout = { timeout: 60000 };
const screenshots = process.env.MARROWBY_SCREENSHOTS ?? path.join(checkout, 'build', 'screenshots');
const moderator = { name: 'alice', password: 'correct horse' };

const browser = await launchChromium();
const work = makeScratchDirectory('moderate');
let served;
let context;
let page;
let pageUrl;

function makeModerators(file) {
  const made = spawnSync('htpasswd', ['-bcB', file, moderator.name, moderator.password], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
}

function tool(...words) {
  const table = path.join(served.site, 'cgi-bin', 'marrowby.DBF');
  const run = spawnSync(path.join(programsDirectory, 'marrowby-admin'), [table, ...words], { encoding: 'utf8' });
  return { status: run.status, stdout: run.stdout, stderr: run.stderr };
}

// What a visitor's list page shows: the names on it, each the last cell of
// its row.
async function listedNames() {
  const list = await postForm(served.url, { FILEBASE: 'MARROWBY', MENU: 'LIST' });
  return [...list.body.matchAll(/\n([^<\n]+?) *<\/TD><\/TR><\/FONT>/g)].map((cell) => cell[1]);
}

function authorization(name = moderator.name, password = moderator.password) {
  return `Basic ${Buffer.from(`${name}:${password}`).toString('base64')}`;
}

// A post to the page as a client other than the moderator's browser makes it.
function postAction(fields, headers = {}) {
  return fetch(pageUrl, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded', Authorization: authorization(), ...headers },
    body: new URLSearchParams(fields).toString(),
  });
}

async function rowOf(name) {
  return page.locator('tr', { has: page.locator('td[data-label="Name"]', { hasText: name }) });
}

async function press(name, caption) {
  await (await rowOf(name)).getByRole('button', { name: caption, exact: true }).click();
  await page.waitForLoadState('load');
}

async function message() {
  return page.locator('[role="status"]').innerText();
}

async function seriousViolations() {
  await page.addScriptTag({ content: axeSource });
  const results = await page.evaluate(async () => window.axe.run(document));
  return results.violations.filter((violation) => ['serious', 'critical'].includes(violation.impact))
    .map((violation) => `${violation.id}: ${violation.help} (${violation.nodes.length})`);
}

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  const moderators = path.join(work, 'moderators');
  makeModerators(moderators);
  served = await startSite(path.join(work, 'site'), ['--no-change-limit', '--hold-new', '--moderators', moderators]);
  pageUrl = `${served.origin}/marrowby/moderate`;
  for (const [name, password] of [['Ann Held', 'annpass'], ['Bob Shown', 'bobpass']]) {
    await signBook(served.url, { NAME: name, CITY: 'Oslo', COUNTRY: 'Norway', COMMENT: `a comment by ${name}`, PASSWORD: password });
  }
  assert.equal(tool('approve', '2').status, 0, 'Bob is shown before the walk');
  // The axe-core script is put into the page by the test: the page's own
  // policy, rightly, lets no script run.
  context = await browser.newContext({
    httpCredentials: { username: moderator.name, password: moderator.password },
    viewport: { width: 390, height: 844 },
    bypassCSP: true,
  });
  page = await context.newPage();
  page.setDefaultTimeout(10000);
});

after(async () => {
  await browser.close();
  if (served) await served.stop();
  removeDirectory(work);
});

test('without valid credentials the page is refused and runs nothing', stepTimeout, async () => {
  assert.equal((await fetch(pageUrl)).status, 401);
  assert.equal((await fetch(pageUrl, { headers: { Authorization: authorization('alice', 'wrong') } })).status, 401);
  const guessed = await postAction({ ACTION: 'hide', ENTRY: '2' }, { Authorization: authorization('mallory', 'x') });
  assert.equal(guessed.status, 401);
  assert.deepEqual(await listedNames(), ['Bob Shown']);
});

test('the page lists the held entry first, readable on a phone, with no serious accessibility fault', stepTimeout, async () => {
  const response = await page.goto(pageUrl);
  assert.equal(response.status(), 200);
  const headers = await response.allHeaders();
  assert.match(headers['content-security-policy'], /default-src 'none'; style-src 'self'/);
  assert.equal(headers['x-content-type-options'], 'nosniff');
  const held = page.locator('section', { has: page.locator('h2', { hasText: 'Waiting for approval' }) });
  assert.match(await held.innerText(), /Ann Held/);
  assert.deepEqual(await (await rowOf('Ann Held')).getByRole('button').allInnerTexts(), ['Approve', 'Reject']);
  assert.deepEqual(await (await rowOf('Bob Shown')).getByRole('button').allInnerTexts(), ['Hide']);
  // Nothing wider than the phone's screen.
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));
  assert.deepEqual(await seriousViolations(), []);
  await page.screenshot({ path: path.join(screenshots, 'moderate-phone.png'), fullPage: true });
  await page.setViewportSize({ width: 1280, height: 900 });
  assert.deepEqual(await seriousViolations(), []);
  await page.screenshot({ path: path.join(screenshots, 'moderate-desktop.png'), fullPage: true });
});

test('approving from the row publishes the version shown', stepTimeout, async () => {
  await page.goto(pageUrl);
  assert.equal(await (await rowOf('Ann Held')).locator('input[name="ENTRY"]').getAttribute('value'),
    tool('held').stdout.match(/(1@[0-9a-f]{8})/)[1]);
  await press('Ann Held', 'Approve');
  assert.match(await message(), /1 entry approved/);
  assert.deepEqual(await listedNames(), ['Ann Held', 'Bob Shown']);
});

test('a post from another site, without the token, or a GET that would act changes nothing', stepTimeout, async () => {
  const token = await page.locator('input[name="TOKEN"]').first().getAttribute('value');
  const foreign = await postAction({ TOKEN: token, ACTION: 'hide', ENTRY: '2' }, { Origin: 'http://elsewhere.example' });
  assert.equal(foreign.status, 403);
  const crossSite = await postAction({ TOKEN: token, ACTION: 'hide', ENTRY: '2' }, { 'Sec-Fetch-Site': 'cross-site' });
  assert.equal(crossSite.status, 403);
  const tokenless = await postAction({ ACTION: 'hide', ENTRY: '2' });
  assert.equal(tokenless.status, 403);
  const wrongToken = await postAction({ TOKEN: '0'.repeat(16), ACTION: 'hide', ENTRY: '2' });
  assert.equal(wrongToken.status, 403);
  const got = await fetch(`${pageUrl}?TOKEN=${token}&ACTION=hide&ENTRY=2`, { headers: { Authorization: authorization() } });
  assert.equal(got.status, 405);
  assert.deepEqual(await listedNames(), ['Ann Held', 'Bob Shown']);
});

test('hiding from the row takes the entry off the visitors\' pages; undo gives it back with its password', stepTimeout, async () => {
  await page.goto(pageUrl);
  await press('Bob Shown', 'Hide');
  assert.match(await message(), /1 entry hidden/);
  assert.deepEqual(await listedNames(), ['Ann Held']);
  assert.deepEqual(await (await rowOf('Bob Shown')).getByRole('button').allInnerTexts(), ['Restore']);
  const journal = page.locator('section', { has: page.locator('h2', { hasText: 'Journal' }) });
  const hideLine = journal.locator('tr', { hasText: 'hide entry 2' });
  assert.match(await hideLine.innerText(), /alice \(page\)/);
  await hideLine.getByRole('button', { name: 'Undo', exact: true }).click();
  await page.waitForLoadState('load');
  assert.match(await message(), /entry 2 is live again, with its password/);
  assert.deepEqual(await listedNames(), ['Ann Held', 'Bob Shown']);
  // Bob's own password works again: he can delete his entry.
  const deleted = await postForm(served.url, { FILEBASE: 'MARROWBY', FUNCTION: 'DELETE', PAGE: '2', PASSWORD: 'bobpass' });
  assert.doesNotMatch(deleted.body, /Password Invalid|InCorrect/);
  assert.deepEqual(await listedNames(), ['Ann Held']);
});

test('a text blocked from the page refuses an entry, and removing it lets it in', stepTimeout, async () => {
  await page.goto(pageUrl);
  await page.getByLabel('Text to block').fill('cheap pills');
  await page.getByRole('button', { name: 'Add', exact: true }).click();
  await page.waitForLoadState('load');
  assert.match(await message(), /added "cheap pills"/);
  const refused = await signBook(served.url, { NAME: 'Spammer', COMMENT: 'buy CHEAP   pills now', PASSWORD: 'x' });
  assert.doesNotMatch(refused.body, /Entry Awaits Approval|Ready/);
  const listed = page.locator('ul.blocked li', { hasText: 'cheap pills' });
  await listed.getByRole('button', { name: 'Remove', exact: true }).click();
  await page.waitForLoadState('load');
  assert.match(await message(), /removed "cheap pills"/);
  const taken = await signBook(served.url, { NAME: 'Carl', COMMENT: 'cheap pills were a joke', PASSWORD: 'x' });
  assert.match(taken.body, /Entry Awaits Approval/);
  const lines = tool('journal').stdout;
  assert.match(lines, /alice \(page\)\s+block-add "cheap pills"/);
  assert.match(lines, /alice \(page\)\s+block-remove "cheap pills"/);
  // The journal keeps the hidden entry's password for undo, but never shows it.
  assert.doesNotMatch(lines + tool('journal', '--format', 'json').stdout, /bobpass/);
});

// A visitor's walk through the guestbook in headless Chromium (Debian's
// package, driven by playwright-core), against the site that scripts/serve
// lays out and runs behind lighttpd on a free loopback port.
//
// The steps run in order on one page and build on each other: the book is
// signed first, then listed, read, searched, edited and deleted. Markup typed
// into the fields must come back as text on every page, and no script may
// ever run. The pages must work under the Content-Security-Policy the server
// sends, without one violation of it. Screenshots of the main pages go to
// MARROWBY_SCREENSHOTS (CTest names build/screenshots); docs/screenshot.png
// in the README is one of them.
//
// Exits with 77 (CTest's skip code for this test) only when no Chromium can
// be started on this machine, and says why.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launchChromium } from './chromium.mjs';
import {
  checkout, makeScratchDirectory, removeDirectory, signBook, startSite,
} from '../web/site.mjs';

const screenshots = process.env.MARROWBY_SCREENSHOTS ?? path.join(checkout, 'build', 'screenshots');
const scriptMarkup = '<script>alert(1)</script>';
const attributeMarkup = '"><img src=x onerror=alert(1)>';
const stepTimeout = { timeout: 60000 };

const browser = await launchChromium();
const work = makeScratchDirectory('browser');
let served;
let page;
const dialogs = [];
const pageErrors = [];
const strayRequests = [];
const policyViolations = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  // The walk signs, edits and deletes more often than the guestbook allows
  // one address in a minute.
  served = await startSite(path.join(work, 'site'), ['--no-change-limit']);
  page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
  page.setDefaultTimeout(10000);
  page.on('dialog', (dialog) => { dialogs.push(dialog.message()); dialog.dismiss().catch(() => {}); });
  page.on('pageerror', (error) => pageErrors.push(error.message));
  // Chromium reports what the Content-Security-Policy blocks on the console.
  page.on('console', (message) => {
    if (/Content Security Policy/i.test(message.text())) policyViolations.push(message.text());
  });
  page.on('request', (request) => {
    const url = new URL(request.url());
    // The site's root, which the walk starts from, redirects to the guestbook.
    const expected = ['/', '/marrowby/marrowby.exe', '/marrowby/marrowby.gif', '/favicon.ico'];
    if (!expected.includes(url.pathname)) strayRequests.push(request.url());
  });
});

after(async () => {
  await browser.close();
  if (served) await served.stop();
  removeDirectory(work);
});

// --- What a visitor does and sees ------------------------------------------

async function settle() {
  await page.waitForLoadState('load');
  await assertNoMarkupRan();
}

// Presses the button with this caption (the first, where a page has two).
async function press(caption) {
  await page.locator(`input[type="submit"][value="${caption}"]`).first().click();
  await settle();
}

async function menu(caption) {
  // The command bar is the second-last table on every page; its buttons
  // carry the MENU verbs.
  await page.locator(`form:has(input[name="MENU"]) input[type="submit"][value="${caption}"]`).last().click();
  await settle();
}

async function statusLine() {
  // The status line is the one-cell table right under the banner; its text
  // is taken as written, blanks and all.
  return page.evaluate(() => document.querySelectorAll('table')[1].querySelector('center').textContent);
}

async function bodyText() {
  return page.evaluate(() => document.body.innerText);
}

async function recordPosition() {
  const match = (await bodyText()).match(/Page #\s*(\d+)\s*of\s*(\d+)/);
  return match ? { current: Number(match[1]), count: Number(match[2]) } : undefined;
}

async function listedRecords() {
  return page.$$eval('input[type="submit"][name="RECORD"]', (buttons) => buttons.map((b) => Number(b.value.trim())));
}

// The cell that shows a field: the bold label and the value after it.
async function shownField(label) {
  return page.evaluate((wanted) => {
    const cell = [...document.querySelectorAll('td')].find((td) => td.querySelector('b')?.textContent === wanted);
    return cell ? cell.innerText.slice(wanted.length).trim() : undefined;
  }, label);
}

async function shot(name) {
  await page.screenshot({ path: path.join(screenshots, `${name}.png`), fullPage: true });
}

async function assertNoMarkupRan() {
  const found = await page.evaluate(() => ({
    scripts: document.scripts.length,
    images: [...document.images].map((image) => image.getAttribute('src')),
  }));
  assert.equal(found.scripts, 0, 'a script element made it into the page');
  assert.deepEqual(found.images, ['/marrowby/marrowby.gif'], 'an image other than the banner made it into the page');
  assert.deepEqual(dialogs, [], 'a script ran and opened a dialog');
  assert.deepEqual(pageErrors, []);
  assert.deepEqual(strayRequests, [], 'the page asked for something other than the guestbook and its banner');
  assert.deepEqual(policyViolations, [], 'the page broke the Content-Security-Policy');
}

async function fillEntry(values) {
  for (const [name, value] of Object.entries(values)) {
    await page.fill(name === 'COMMENT' ? 'textarea[name="COMMENT"]' : `input[name="${name}"]`, value);
  }
}

// --- The walk ---------------------------------------------------------------

test('the welcome page shows the banner image and the command bar', stepTimeout, async () => {
  // The site's root leads to the guestbook.
  const response = await page.goto(`${served.origin}/`);
  await settle();
  assert.equal(page.url(), served.url);
  const headers = await response.allHeaders();
  assert.equal(headers['content-security-policy'],
    "default-src 'none'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
  assert.equal(headers['content-type'], 'text/html; charset=UTF-8');
  assert.equal(await page.evaluate(() => document.characterSet), 'UTF-8');
  assert.equal(await page.title(), 'Marrowby');
  assert.match(await bodyText(), /Welcome!/);
  const banner = await page.evaluate(() => ({ width: document.images[0].naturalWidth, height: document.images[0].naturalHeight }));
  assert.deepEqual(banner, { width: 96, height: 64 }, 'the banner GIF is served and decodes');
  const buttons = await page.$$eval('input[type="submit"]', (all) => all.map((b) => b.value));
  assert.deepEqual(buttons, ['New', 'List', 'Read', 'Update', 'Locate', 'Delete', 'Help']);
  await shot('welcome');
});

test('a visitor signs the book and sees the record page', stepTimeout, async () => {
  await menu('New');
  assert.equal(await page.title(), 'Marrowby - New');
  assert.equal(await statusLine(), 'Ready');
  await fillEntry({
    NAME: 'Ada Lovelace', ADDRESS: '12 St James Square', CITY: 'London', STATE: 'Middlesex',
    COUNTRY: 'England', POSTAL: 'SW1Y 4JH', PHONE: '555 0101', EMAIL: 'ada@example.org',
    WEBPAGE: 'http://example.org/ada', COMMENT: 'First to sign.\nA fine guestbook.', PASSWORD: 'lace1',
  });
  await shot('new');
  await press('Send');
  assert.equal(await page.title(), 'Marrowby - Read');
  assert.equal(await statusLine(), 'Ready');
  assert.deepEqual(await recordPosition(), { current: 1, count: 1 });
  assert.equal(await shownField('Name '), 'Ada Lovelace');
  assert.equal(await shownField('City '), 'London');
  assert.equal(await shownField('Fax '), 'No Entry', 'an optional field left empty');
  assert.equal(await shownField('Comment '), 'First to sign. A fine guestbook.', 'the line break became a blank');
  assert.ok(!(await bodyText()).includes('lace1'), 'the password is never shown');
  await shot('record');
});

test('a signature left without a password is sent back for correction', stepTimeout, async () => {
  await menu('New');
  await fillEntry({ NAME: 'No Password' });
  await press('Send');
  assert.equal(await page.title(), 'Marrowby - New');
  assert.equal(await statusLine(), 'Password  Requires Entry');
  assert.equal(await page.inputValue('input[name="NAME"]'), 'No Password');
});

test('markup typed into the fields is stored and shown as text', stepTimeout, async () => {
  await menu('New');
  await fillEntry({
    NAME: scriptMarkup, ADDRESS: '<b>bold</b> & <i>', CITY: 'Tom & Jerry\'s "Town"',
    WEBPAGE: attributeMarkup, COMMENT: attributeMarkup, PASSWORD: 'xss2',
  });
  await press('Send');
  assert.deepEqual(await recordPosition(), { current: 2, count: 2 });
  assert.equal(await shownField('Name '), scriptMarkup);
  assert.equal(await shownField('Address '), '<b>bold</b> & <i>');
  assert.equal(await shownField('City '), 'Tom & Jerry\'s "Town"');
  assert.equal(await shownField('Web Page '), attributeMarkup);
  assert.equal(await shownField('Comment '), attributeMarkup);
});

test('the list moves with Next, Back, Start, End and the page box, and a row opens its entry', stepTimeout, async () => {
  // Ten more entries, signed the quick way; two of them are Smiths.
  const names = ['Carl Visitor', 'Anna Smith', 'Dora Visitor', 'Emil Visitor', 'Fay Visitor',
    'Gus Visitor', 'Bob Smith', 'Hal Visitor', 'Ivy Visitor', 'Jon Visitor'];
  for (const name of names) {
    const signed = await signBook(served.url, { NAME: name, PASSWORD: 'pw' });
    assert.ok(signed.body.includes('<TITLE>Marrowby - Read</TITLE>'), `signing ${name}`);
  }

  await menu('List');
  assert.equal(await page.title(), 'Marrowby - List');
  assert.deepEqual(await listedRecords(), [1, 2, 3, 4, 5, 6, 7, 8, 9]);
  const text = await bodyText();
  assert.ok(text.includes('Ada Lovelace') && text.includes(scriptMarkup), 'names shown as text in the rows');
  await shot('list');

  await press('Next');
  assert.deepEqual(await listedRecords(), [10, 11, 12]);
  await press('Back');
  assert.deepEqual(await listedRecords(), [1, 2, 3, 4, 5, 6, 7, 8, 9]);
  await page.fill('input[type="text"][name="RECORD"]', '5');
  await press('Send');
  assert.deepEqual(await listedRecords(), [5, 6, 7, 8, 9, 10, 11, 12]);
  await press('Start');
  assert.deepEqual(await listedRecords(), [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
  await press('End');
  assert.deepEqual(await listedRecords(), [12]);

  await menu('List');
  await press(' 2 ');
  assert.equal(await page.title(), 'Marrowby - Read');
  assert.deepEqual(await recordPosition(), { current: 2, count: 12 });
  assert.equal(await shownField('Name '), scriptMarkup);
});

test('the record page moves with Next, Back, Start, End and the page box, wrapping at the ends', stepTimeout, async () => {
  await menu('Read');
  assert.deepEqual(await recordPosition(), { current: 1, count: 12 });
  const moves = [['Next', 2], ['Next', 3], ['Back', 2], ['End', 12], ['Next', 1], ['Back', 12], ['Start', 1]];
  for (const [caption, expected] of moves) {
    await press(caption);
    assert.equal((await recordPosition())?.current, expected, `after ${caption}`);
  }
  await page.fill('input[type="text"][name="RECORD"]', '7');
  await press('Send');
  assert.equal((await recordPosition())?.current, 7);
  assert.equal(await shownField('Name '), 'Fay Visitor');
});

test('a search finds the matches in turn and continues forwards and backwards', stepTimeout, async () => {
  await menu('Locate');
  assert.equal(await page.title(), 'Marrowby - Locate');
  await shot('locate');
  await page.fill('input[type="text"][name="NAME"]', 'SMITH');
  await press('Name ');
  assert.deepEqual(await recordPosition(), { current: 4, count: 12 });
  assert.equal(await shownField('Name '), 'Anna Smith');
  await shot('locate-result');
  await press('Next');
  assert.equal(await shownField('Name '), 'Bob Smith');
  await press('Next');
  assert.equal(await shownField('Name '), 'Anna Smith', 'the search wraps around to the first match');
  await press('Back');
  assert.equal(await shownField('Name '), 'Bob Smith', 'backwards from the first match wraps to the last');

  await menu('Locate');
  await page.fill('input[type="text"][name="NAME"]', '<script>');
  await press('Name ');
  assert.deepEqual(await recordPosition(), { current: 2, count: 12 });
  assert.equal(await page.inputValue('input[type="hidden"][name="NAME"] >> nth=0'), '<script>',
    'the search text travels back in the form as text');
  await press('Next');
  assert.equal((await recordPosition())?.current, 2, 'the only match is found again after a full circle');

  await menu('Locate');
  await page.fill('input[type="text"][name="COMMENT"]', '"><b>nowhere');
  await press('Comment ');
  assert.equal(await page.title(), 'Marrowby - Locate');
  assert.equal(await statusLine(), '"><b>nowhere - Not Found ');
});

test('an entry is changed only with its password', stepTimeout, async () => {
  await menu('Update');
  assert.equal(await page.title(), 'Marrowby - Update');
  await page.fill('input[name="RECORD"]', '1');
  await press('Send');
  assert.equal(await page.title(), 'Marrowby - Update');
  assert.equal(await page.inputValue('input[name="NAME"]'), 'Ada Lovelace');
  assert.equal(await page.inputValue('input[name="PASSWORD"]'), '', 'the stored password never leaves the server');
  await fillEntry({ CITY: 'Cambridge', PASSWORD: 'wrong' });
  await shot('update');
  await press('Send');
  assert.equal(await page.title(), 'Marrowby - Update');
  assert.equal(await statusLine(), 'Password Invalid');
  assert.equal(await page.inputValue('input[name="CITY"]'), 'Cambridge', 'the edit is kept for another try, as typed');
  assert.equal(await page.inputValue('input[name="FAX"]'), '', 'a field left empty comes back empty');
  assert.equal(await page.inputValue('input[name="PASSWORD"]'), '');

  // Typed into the box as a visitor types, the password is sent whole.
  await page.click('input[name="PASSWORD"]');
  await page.keyboard.type('LACE1');
  await press('Send');
  assert.equal(await page.title(), 'Marrowby - Read');
  assert.deepEqual(await recordPosition(), { current: 1, count: 12 });
  assert.equal(await shownField('City '), 'Cambridge');

  // The markup entry goes through the edit form and back unchanged.
  await menu('Update');
  await page.fill('input[name="RECORD"]', '2');
  await press('Send');
  assert.equal(await page.inputValue('input[name="NAME"]'), scriptMarkup);
  assert.equal(await page.inputValue('input[name="WEBPAGE"]'), attributeMarkup);
  assert.equal((await page.inputValue('textarea[name="COMMENT"]')).trim(), attributeMarkup);
  await fillEntry({ PASSWORD: 'xss2' });
  await press('Send');
  assert.deepEqual(await recordPosition(), { current: 2, count: 12 });
  assert.equal(await shownField('Name '), scriptMarkup);
  assert.equal(await shownField('Web Page '), attributeMarkup);
  assert.equal(await shownField('Comment '), attributeMarkup);
});

test('an entry is deleted and reinstated with its password', stepTimeout, async () => {
  await menu('Delete');
  assert.equal(await page.title(), 'Marrowby - Delete');
  await page.fill('input[name="PAGE"]', '3');
  await page.fill('input[name="PASSWORD"]', 'nope');
  await press('Send');
  assert.equal(await statusLine(), 'Password Invalid');

  await page.fill('input[name="PAGE"]', '3');
  await page.fill('input[name="PASSWORD"]', 'pw');
  await shot('delete');
  await press('Send');
  assert.equal(await statusLine(), 'Page Record Marked Deleted');

  await menu('List');
  const row = await page.evaluate(() => {
    const button = document.querySelector('input[type="submit"][name="RECORD"][value=" 3 "]');
    return button.closest('tr').innerText;
  });
  assert.equal(row.match(/No Entry/g)?.length, 3, 'the deleted row keeps its button and shows No Entry');
  await press(' 3 ');
  assert.equal(await statusLine(), 'Page Record Marked Deleted');
  assert.equal(await recordPosition(), undefined, 'a deleted entry\'s values are not shown');
  assert.ok(!(await bodyText()).includes('Carl Visitor'));

  await menu('Delete');
  await page.fill('input[name="PAGE"]', '3');
  await page.fill('input[name="PASSWORD"]', 'PW');
  await press('Send');
  assert.equal(await statusLine(), 'Page Record Marked UnDeleted');
  await menu('Read');
  await page.fill('input[type="text"][name="RECORD"]', '3');
  await press('Send');
  assert.equal(await statusLine(), 'Ready');
  assert.equal(await shownField('Name '), 'Carl Visitor');
});

test('the help page, and Main Menu back to the welcome page', stepTimeout, async () => {
  await menu('Help');
  assert.equal(await page.title(), 'Marrowby - Help');
  assert.equal(await statusLine(), 'Ready');
  assert.match(await bodyText(), /The following commands are a summary of the database main functions\./);
  await shot('help');
  await press('Main Menu');
  assert.equal(await page.title(), 'Marrowby');
  assert.match(await bodyText(), /Welcome!/);
});

test('letters typed from other languages are stored folded to ASCII', stepTimeout, async () => {
  // The pages say they are UTF-8, so Chromium posts UTF-8; the guestbook
  // folds the letters it knows to their ASCII base.
  await menu('New');
  await fillEntry({ NAME: 'Łukasz Béßler', CITY: 'Łódź', PASSWORD: 'fold3' });
  await press('Send');
  assert.equal(await page.title(), 'Marrowby - Read');
  assert.deepEqual(await recordPosition(), { current: 13, count: 13 });
  assert.equal(await shownField('Name '), 'Lukasz Bessler');
  assert.equal(await shownField('City '), 'Lodz');
  const stored = readFileSync(path.join(work, 'site', 'cgi-bin', 'marrowby.DBF'), 'latin1');
  assert.ok(stored.includes('Lukasz Bessler'), 'the table keeps the folded name');
});

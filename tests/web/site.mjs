// Starts the guestbook the way an operator does, through scripts/serve, on a
// free loopback port, and stops it the way an operator does, with Ctrl-C
// (SIGINT). Used by the serve tests and the browser tests.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const checkout = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// The built programs, as CTest passes them; a plain build/ otherwise.
export const programsDirectory = process.env.MARROWBY_PROGRAMS ?? path.join(checkout, 'build');

const startTimeoutMs = 20000;
const stopTimeoutMs = 10000;

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export function makeScratchDirectory(prefix) {
  return mkdtempSync(path.join(process.env.MARROWBY_WORK ?? tmpdir(), `${prefix}-`));
}

export function removeDirectory(directory) {
  rmSync(directory, { recursive: true, force: true });
}

function startOnce(site, port, serveOptions) {
  return new Promise((resolve, reject) => {
    const child = spawn('bash', [path.join(checkout, 'scripts/serve'),
      '--programs', programsDirectory, '--port', String(port), '--site', site, ...serveOptions],
    { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    let announced = false;
    const exited = new Promise((done) => child.on('exit', (code, signal) => done({ code, signal })));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`scripts/serve did not announce its URL within ${startTimeoutMs} ms:\n${output}`));
    }, startTimeoutMs);
    const collect = (chunk) => {
      output += chunk;
      const url = output.match(/^ {2}(http:\/\/127\.0\.0\.1:\d+\/marrowby\/marrowby\.exe\?)$/m);
      if (url && !announced) {
        announced = true;
        clearTimeout(timer);
        resolve({ child, url: url[1], port, site, exited, output: () => output });
      }
    };
    child.stdout.setEncoding('utf8').on('data', collect);
    child.stderr.setEncoding('utf8').on('data', collect);
    exited.then(({ code }) => {
      if (!announced) {
        clearTimeout(timer);
        const error = new Error(`scripts/serve exited with ${code} before serving:\n${output}`);
        error.portInUse = /already in use|Address already in use/.test(output);
        reject(error);
      }
    });
  });
}

// Starts the site and answers once the guestbook's URL has been announced.
// Another process may take the free port between the look-up and lighttpd's
// bind, so a start that finds its port taken tries another. With
// noChangeLimit, every client may sign as often as a test needs.
export async function startSite(site, { noChangeLimit = false } = {}) {
  const serveOptions = noChangeLimit ? ['--no-change-limit'] : [];
  for (let attempt = 1; ; attempt++) {
    try {
      const served = await startOnce(site, await freePort(), serveOptions);
      return {
        ...served,
        origin: `http://127.0.0.1:${served.port}`,
        // Ctrl-C, as an operator stops it; answers with the exit status.
        async stop() {
          served.child.kill('SIGINT');
          const timer = setTimeout(() => served.child.kill('SIGKILL'), stopTimeoutMs);
          const status = await served.exited;
          clearTimeout(timer);
          return { ...status, output: served.output() };
        },
      };
    } catch (error) {
      if (!error.portInUse || attempt >= 3) throw error;
    }
  }
}

// The form posts a browser makes, for setting up data without a browser.
export async function postForm(url, fields) {
  const response = await fetch(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams(fields).toString(),
  });
  return { status: response.status, type: response.headers.get('content-type'), body: await response.text() };
}

export const entryFields = ['NAME', 'ADDRESS', 'CITY', 'STATE', 'COUNTRY', 'POSTAL', 'PHONE',
  'EMAIL', 'FAX', 'WEBPAGE', 'COMMENT', 'PASSWORD'];

// Signs the book as the entry form does: every typed field is posted, the
// ones not given empty.
export function signBook(url, values) {
  const fields = { FILEBASE: 'MARROWBY', FUNCTION: 'NEW' };
  for (const name of entryFields) fields[name] = values[name] ?? '';
  return postForm(url, fields);
}

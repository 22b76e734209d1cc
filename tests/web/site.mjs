// Starts the guestbook the way an operator does, through scripts/serve, on a
// free loopback port, and stops it the way an operator does, with Ctrl-C
// (SIGINT). Used by the serve tests and the browser tests.
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, mkdtempSync, rmSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { networkInterfaces, tmpdir } from 'node:os';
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

// Open to every account: started as root, scripts/serve runs the programs
// as www-data, which must reach the site inside. A checkout in a directory
// closed to www-data (root's home, say) has its sites made in the system's
// temporary directory instead.
export function makeScratchDirectory(prefix) {
  const preferred = process.env.MARROWBY_WORK ?? tmpdir();
  const parent = process.getuid?.() === 0 && !reachableByWebServer(preferred) ? tmpdir() : preferred;
  const directory = mkdtempSync(path.join(parent, `${prefix}-`));
  chmodSync(directory, 0o755);
  return directory;
}

function reachableByWebServer(directory) {
  const probe = spawnSync('setpriv', ['--reuid=www-data', '--regid=www-data', '--init-groups', '--',
    'test', '-x', directory]);
  return probe.status === 0;
}

export function removeDirectory(directory) {
  rmSync(directory, { recursive: true, force: true });
}

function startOnce(command, port) {
  return new Promise((resolve, reject) => {
    const [program, ...args] = command(port);
    const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    let announced = false;
    const exited = new Promise((done) => child.on('exit', (code, signal) => done({ code, signal })));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`scripts/serve did not announce its URL within ${startTimeoutMs} ms:\n${output}`));
    }, startTimeoutMs);
    const collect = (chunk) => {
      output += chunk;
      // The announcement ends with the site's line; the lines before it
      // (the URL, the address and names listened for) may come in pieces.
      const url = output.match(/^ {2}(http:\/\/[^\s/]+:\d+\/marrowby\/marrowby\.exe\?)$/m);
      if (url && !announced && /Press Ctrl-C to stop\.$/m.test(output)) {
        announced = true;
        clearTimeout(timer);
        resolve({ child, url: url[1], port, exited, output: () => output });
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

// Starts the site and answers once its announcement is whole;
// options are more of scripts/serve's (e.g. '--no-change-limit').
export function startSite(site, options = []) {
  return startServing((port) => ['bash', path.join(checkout, 'scripts/serve'),
    '--programs', programsDirectory, '--port', String(port), '--site', site, ...options], { site });
}

// Runs command(port), a command line that starts scripts/serve on that
// port, and answers once the guestbook's URL has been announced. Another
// process may take the free port between the look-up and lighttpd's bind,
// so a start that finds its port taken tries another.
export async function startServing(command, more = {}) {
  for (let attempt = 1; ; attempt++) {
    try {
      const served = await startOnce(command, await freePort());
      return {
        ...more,
        ...served,
        origin: new URL(served.url).origin,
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

// A request from a chosen source address of this machine (another loopback
// address such as 127.0.0.4 is another client to the server), through the
// given agent (a keep-alive one sends a flood over one connection).
// More headers (a Host of another name, say) go in headers.
export function requestFrom(localAddress, url, { method = 'GET', fields, agent, headers = {} } = {}) {
  const body = fields ? new URLSearchParams(fields).toString() : undefined;
  return new Promise((resolve, reject) => {
    const request = http.request(url, {
      method, localAddress, agent,
      headers: body === undefined ? headers : {
        'Content-Type': 'application/x-www-form-urlencoded', 'Content-Length': Buffer.byteLength(body), ...headers,
      },
    }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({
        status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks).toString('latin1'),
      }));
    });
    request.setTimeout(10000, () => request.destroy(new Error(`no answer for ${url} from ${localAddress}`)));
    request.on('error', reject);
    request.end(body);
  });
}

// The form posts of signing the book, from a chosen source address.
export function signBookFrom(localAddress, url, values) {
  const fields = { FILEBASE: 'MARROWBY', FUNCTION: 'NEW' };
  for (const name of entryFields) fields[name] = values[name] ?? '';
  return requestFrom(localAddress, url, { method: 'POST', fields });
}

// An IPv4 address of this machine that is not a loopback one: a client
// connecting from it is, to the server, not on loopback. Undefined when the
// machine has none.
export function outsideAddress() {
  return Object.values(networkInterfaces()).flat()
    .find((address) => address.family === 'IPv4' && !address.internal)?.address;
}

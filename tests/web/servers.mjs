// Starts the guestbook under one of the web servers an operator installs it
// in, each with the configuration snippets of scripts/site/ the operator's
// guide shows, on a free loopback port:
//
//   apache            Apache httpd with mod_cgi (apache-marrowby.conf)
//   apache-fastcgi    the same with mod_fcgid (MARROWBY_FASTCGI)
//   nginx             nginx with fcgiwrap (nginx-marrowby.conf)
//   nginx-fastcgi     nginx with the programs started by spawn-fcgi
//                     (nginx-marrowby-fastcgi.conf)
//   lighttpd-fastcgi  lighttpd as scripts/serve --fastcgi runs it
//
// Each server and each helper it needs (fcgiwrap, spawn-fcgi) runs in a
// session of its own, so that stopping one reaches all its processes and
// nothing else: on SIGTERM httpd signals its whole process group, and
// fcgiwrap leaves its workers behind. stop() stops them and removes the
// scratch directory, and so does the process's exit if a test never gets
// to it. Run as root, the servers run the programs as www-data, as a
// Debian install does.
import { spawn, spawnSync } from 'node:child_process';
import {
  chmodSync, chownSync, copyFileSync, existsSync, mkdirSync, openSync, readFileSync, writeFileSync,
} from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { checkout, freePort, makeScratchDirectory, programsDirectory, removeDirectory, startSite } from './site.mjs';

const root = process.getuid?.() === 0;
// The account the programs run as: the web server's own when we are root.
export const account = root ? 'www-data' : spawnSync('id', ['-un'], { encoding: 'utf8' }).stdout.trim();
const asAccount = root ? ['setpriv', `--reuid=${account}`, `--regid=${account}`, '--init-groups', '--'] : [];
const accountIds = () => {
  const ids = (flag) => Number(spawnSync('id', [flag, account], { encoding: 'utf8' }).stdout.trim());
  return { uid: ids('-u'), gid: ids('-g') };
};

// The Debian packages each set-up needs, by a file that shows each present.
export const setUps = {
  apache: {
    title: 'Apache httpd with mod_cgi',
    needs: { apache2: '/usr/sbin/apache2', 'libapache2-mod-evasive': '/usr/lib/apache2/modules/mod_evasive20.so' },
    snippets: ['apache-marrowby.conf'],
  },
  'apache-fastcgi': {
    title: 'Apache httpd with mod_fcgid',
    needs: {
      apache2: '/usr/sbin/apache2', 'libapache2-mod-evasive': '/usr/lib/apache2/modules/mod_evasive20.so',
      'libapache2-mod-fcgid': '/usr/lib/apache2/modules/mod_fcgid.so',
    },
    snippets: ['apache-marrowby.conf'],
  },
  nginx: {
    title: 'nginx with fcgiwrap',
    needs: { nginx: '/usr/sbin/nginx', fcgiwrap: '/usr/sbin/fcgiwrap' },
    snippets: ['nginx-marrowby-http.conf', 'nginx-marrowby.conf'],
  },
  'nginx-fastcgi': {
    title: 'nginx with the programs as FastCGI applications (spawn-fcgi)',
    needs: { nginx: '/usr/sbin/nginx', 'spawn-fcgi': '/usr/bin/spawn-fcgi' },
    snippets: ['nginx-marrowby-http.conf', 'nginx-marrowby-fastcgi-http.conf', 'nginx-marrowby-fastcgi.conf'],
  },
  'lighttpd-fastcgi': {
    title: 'lighttpd with mod_fastcgi (scripts/serve --fastcgi)',
    needs: { lighttpd: '/usr/sbin/lighttpd', 'lighttpd-modules-lua': '/usr/lib/lighttpd/mod_magnet.so' },
    snippets: [],
  },
};

export function missingPackages(names) {
  const needs = { curl: '/usr/bin/curl', 'apache2-utils': '/usr/bin/htpasswd' };
  for (const name of names) Object.assign(needs, setUps[name].needs);
  return Object.entries(needs).filter(([, file]) => !existsSync(file)).map(([name]) => name).sort();
}

// Every process group started, stopped at exit if not before.
const groups = new Set();
process.on('exit', () => {
  for (const child of groups) {
    try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone already */ }
  }
});

function startGroup(command, { stderr } = {}) {
  const [program, ...args] = command;
  const child = spawn(program, args, {
    detached: true, stdio: ['ignore', 'ignore', stderr === undefined ? 'ignore' : stderr],
  });
  child.exited = new Promise((done) => child.on('exit', (code, signal) => done({ code, signal })));
  child.gone = false;
  child.exited.then(() => { child.gone = true; });
  groups.add(child);
  return child;
}

async function stopGroup(child) {
  if (!child || !groups.has(child)) return;
  groups.delete(child);
  try { process.kill(-child.pid, 'SIGTERM'); } catch { /* gone already */ }
  const killer = setTimeout(() => { try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ } }, 10000);
  await child.exited;
  clearTimeout(killer);
}

function connects(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.on('connect', () => { socket.destroy(); resolve(true); });
    socket.on('error', () => resolve(false));
  });
}

async function waitFor(condition, child) {
  for (let i = 0; i < 100; i++) {
    if (child?.gone) return false;
    if (await condition()) return true;
    await sleep(100);
  }
  return false;
}

const readOr = (file) => { try { return readFileSync(file, 'utf8'); } catch { return ''; } };

// Starts the server on a free port: writeConfiguration(port) writes its
// configuration. Another process may take the port between the look-up and
// the server's bind; then another port is tried.
async function startOnFreePort(base, writeConfiguration, command) {
  let said = '';
  for (let attempt = 1; attempt <= 3; attempt++) {
    const port = await freePort();
    writeConfiguration(port);
    const stderrFile = path.join(base, 'stderr.log');
    const child = startGroup(command, { stderr: openSync(stderrFile, 'w') });
    if (await waitFor(() => connects(port), child)) return { child, port };
    await stopGroup(child);
    said = readOr(stderrFile) + readOr(path.join(base, 'error.log'));
    if (!/Address already in use/.test(said)) break;
  }
  throw new Error(`the server did not start:\n${said}`);
}

// Lays out a site as the operator's guide says: the programs and the image by
// scripts/serve, the program directory writable by the server's account but
// sticky, so that account can create the table and the log and cannot
// replace the programs; then the set-up run, as that account, creates the
// empty table.
function layOutSite(site) {
  const laid = spawnSync('bash', [path.join(checkout, 'scripts/serve'), '--lay-out-only', '--programs',
    programsDirectory, '--site', site], { encoding: 'utf8' });
  if (laid.status !== 0) throw new Error(`scripts/serve --lay-out-only: ${laid.stderr}`);
  if (root) {
    chownSync(path.join(site, 'cgi-bin'), 0, accountIds().gid);
    chmodSync(path.join(site, 'cgi-bin'), 0o1775);
  }
  const [program, ...args] = [...asAccount, 'env', '-i', path.join(site, 'cgi-bin/marrowby.exe')];
  const run = spawnSync(program, args, { cwd: '/' });
  if (run.error) throw run.error;
}

function ownedDirectory(directory) {
  mkdirSync(directory, { recursive: true });
  if (root) chownSync(directory, accountIds().uid, accountIds().gid);
}

function writeApacheConfiguration(base, port, gateway) {
  const userLines = root ? `User ${account}\nGroup ${account}` : '';
  const gatewayLines = gateway === 'fastcgi' ? `LoadModule fcgid_module /usr/lib/apache2/modules/mod_fcgid.so
FcgidIPCDir ${base}/fcgid
FcgidProcessTableFile ${base}/run/fcgid_shm
Define MARROWBY_FASTCGI` : '';
  writeFileSync(path.join(base, 'httpd.conf'), `# The smallest main configuration around the guide's snippet, with the
# site's host names in a virtual host of its own.
ServerName 127.0.0.1
Listen 127.0.0.1:${port}
Listen [::1]:${port}
PidFile ${base}/run/httpd.pid
DefaultRuntimeDir ${base}/run
Mutex file:${base}/run default
ErrorLog ${base}/error.log
LogLevel warn
# mod_evasive counts each address's requests in each server process: one
# connection that never closes keeps a flood with one process, where the
# flood check meets the limit.
MaxKeepAliveRequests 0
${userLines}
LoadModule mpm_prefork_module /usr/lib/apache2/modules/mod_mpm_prefork.so
LoadModule authz_core_module /usr/lib/apache2/modules/mod_authz_core.so
LoadModule authz_host_module /usr/lib/apache2/modules/mod_authz_host.so
LoadModule alias_module /usr/lib/apache2/modules/mod_alias.so
LoadModule mime_module /usr/lib/apache2/modules/mod_mime.so
LoadModule cgi_module /usr/lib/apache2/modules/mod_cgi.so
LoadModule headers_module /usr/lib/apache2/modules/mod_headers.so
LoadModule env_module /usr/lib/apache2/modules/mod_env.so
LoadModule evasive20_module /usr/lib/apache2/modules/mod_evasive20.so
${gatewayLines}
# mod_evasive notes each address it refuses in a file of this directory,
# /tmp unless told.
DOSLogDir ${base}/evasive
TypesConfig /etc/mime.types
DocumentRoot ${base}/docroot
<Directory />
    Require all denied
</Directory>
<Directory ${base}/docroot>
    Require all granted
</Directory>

Define MARROWBY_SITE ${base}/site
Define MARROWBY_MODERATORS ${base}/moderators
Include ${checkout}/scripts/site/apache-marrowby.conf

<VirtualHost 127.0.0.1:${port} [::1]:${port}>
    ServerName 127.0.0.1
    ServerAlias localhost ::1
</VirtualHost>
`);
}

function writeNginxConfiguration(base, port, gateway) {
  const gatewayLines = gateway === 'fastcgi'
    ? `include ${checkout}/scripts/site/nginx-marrowby-fastcgi.conf;`
    : `set $marrowby_fcgiwrap unix:${base}/fcgiwrap/socket;
        include ${checkout}/scripts/site/nginx-marrowby.conf;`;
  // The programs' sockets lie in the scratch directory: the guide's http
  // snippet with its two paths changed, as it says to.
  const socketsSnippet = path.join(base, 'nginx-marrowby-fastcgi-http.conf');
  if (gateway === 'fastcgi') {
    const shipped = readFileSync(path.join(checkout, 'scripts/site/nginx-marrowby-fastcgi-http.conf'), 'utf8');
    writeFileSync(socketsSnippet, shipped.replaceAll('unix:/run/marrowby/', `unix:${base}/sockets/`));
  }
  writeFileSync(path.join(base, 'nginx.conf'), `# The smallest main configuration around the guide's snippet.
daemon off;
${root ? `user ${account};` : ''}
worker_processes 1;
pid ${base}/run/nginx.pid;
error_log ${base}/error.log warn;
events { worker_connections 64; }
http {
    include mime.types;
    access_log off;
    client_body_temp_path ${base}/temp/body;
    fastcgi_temp_path ${base}/temp/fastcgi;
    proxy_temp_path ${base}/temp/proxy;
    uwsgi_temp_path ${base}/temp/uwsgi;
    scgi_temp_path ${base}/temp/scgi;
    include ${checkout}/scripts/site/nginx-marrowby-http.conf;
    ${gateway === 'fastcgi' ? `include ${socketsSnippet};` : ''}
    server {
        listen 127.0.0.1:${port};
        listen [::1]:${port};
        server_name 127.0.0.1 localhost [::1];
        root ${base}/docroot;

        set $marrowby_site ${base}/site;
        set $marrowby_echostats loopback;
        set $marrowby_moderators ${base}/moderators;
        ${gatewayLines}
    }
}
`);
}

// Starts the set-up `name` (a key of setUps). Answers what the tests need:
// the origin, the site (cgi-bin/ and htdocs/ as scripts/serve lays them
// out), the server's own document root, the moderators' file the snippets
// are given, the log to show on failure, whether the server also listens
// on ::1, whether the site is the whole server (scripts/serve's) rather
// than a part of one, whether the moderation page is offered, and stop().
export async function startServer(name) {
  const work = makeScratchDirectory(`marrowby-${name}`);
  const base = path.join(work, name);
  const site = path.join(base, 'site');
  const helpers = [];
  let server;
  const stop = async () => {
    if (server?.stop) await server.stop();
    else await stopGroup(server);
    for (const helper of helpers) await stopGroup(helper);
    removeDirectory(work);
  };
  try {
    mkdirSync(base, { recursive: true });
    chmodSync(base, 0o755);
    const common = {
      name, base, site, moderators: path.join(base, 'moderators'), docroot: path.join(base, 'docroot'),
      listensOnIpv6: true, wholeServer: false, moderation: true, errorLog: path.join(base, 'error.log'),
      fastcgi: name.endsWith('-fastcgi'), stop,
    };
    if (name === 'lighttpd-fastcgi') {
      server = await startSite(site, ['--fastcgi']);
      return {
        ...common, origin: server.origin, docroot: path.join(site, 'htdocs'), listensOnIpv6: false,
        wholeServer: true, moderation: false, errorLog: path.join(site, 'logs/lighttpd-error.log'),
      };
    }
    for (const directory of ['run', 'docroot', 'temp']) mkdirSync(path.join(base, directory));
    chmodSync(path.join(base, 'docroot'), 0o755);
    layOutSite(site);
    let started;
    if (name.startsWith('apache')) {
      ownedDirectory(path.join(base, 'evasive'));
      const gateway = name === 'apache' ? 'cgi' : 'fastcgi';
      if (gateway === 'fastcgi') ownedDirectory(path.join(base, 'fcgid'));
      started = await startOnFreePort(base, (port) => writeApacheConfiguration(base, port, gateway),
        ['/usr/sbin/apache2', '-f', path.join(base, 'httpd.conf'), '-DFOREGROUND']);
    } else {
      for (const file of ['fastcgi_params', 'mime.types']) copyFileSync(`/etc/nginx/${file}`, path.join(base, file));
      let sockets;
      if (name === 'nginx') {
        // fcgiwrap runs as the server's account and makes its socket in a
        // directory of that account's.
        ownedDirectory(path.join(base, 'fcgiwrap'));
        sockets = [path.join(base, 'fcgiwrap/socket')];
        helpers.push(startGroup([...asAccount, '/usr/sbin/fcgiwrap', '-c', '2', '-s', `unix:${sockets[0]}`]));
      } else {
        // Each program a FastCGI application of its own, started by
        // spawn-fcgi on its socket as the server's account.
        ownedDirectory(path.join(base, 'sockets'));
        sockets = [];
        for (const program of ['marrowby', 'echostats']) {
          const socket = path.join(base, 'sockets', `${program}.socket`);
          sockets.push(socket);
          helpers.push(startGroup(['/usr/bin/spawn-fcgi', '-n', ...(root ? ['-u', account, '-U', account] : []),
            '-s', socket, '--', path.join(site, 'cgi-bin', `${program}.exe`)]));
        }
      }
      if (!await waitFor(async () => sockets.every((socket) => existsSync(socket)))) {
        throw new Error(`the FastCGI helpers made no socket: ${sockets.join(' ')}`);
      }
      const gateway = name === 'nginx' ? 'cgi' : 'fastcgi';
      started = await startOnFreePort(base, (port) => writeNginxConfiguration(base, port, gateway),
        ['/usr/sbin/nginx', '-p', base, '-c', path.join(base, 'nginx.conf'), '-e', path.join(base, 'error.log')]);
    }
    server = started.child;
    return {
      ...common, origin: `http://127.0.0.1:${started.port}`, port: started.port,
      moderation: name !== 'nginx-fastcgi',
    };
  } catch (error) {
    await stop();
    throw error;
  }
}

// scripts/serve started as root, as on a fresh machine: it takes no part of
// the site that another account made or can change (the plantings are done
// as nobody and www-data, as an attacker with an account would), lays the
// site out in /srv/marrowby when www-data cannot reach the checkout, and
// listens where it is told. Runs only as root; exits 77 (skipped) otherwise.
//
// Whatever lays out /srv/marrowby runs in a mount namespace of its own with
// a tmpfs over /srv, so neither this machine's /srv nor another test run
// sees it.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
  chmodSync, chownSync, existsSync, lchownSync, lstatSync, mkdirSync, readFileSync, readdirSync, readlinkSync,
  rmSync, statSync, symlinkSync, writeFileSync,
} from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  checkout, makeScratchDirectory, programsDirectory, removeDirectory, startServing,
} from './site.mjs';

if (process.getuid() !== 0) {
  console.log('SKIPPED: these tests start scripts/serve as root');
  process.exit(77);
}

const serve = path.join(checkout, 'scripts/serve');
const nobody = { uid: 65534, gid: 65534, name: 'nobody', group: 'nogroup' };
const webServer = { uid: 33, gid: 33, name: 'www-data', group: 'www-data' };
let work;

before(() => { work = makeScratchDirectory('serve-as-root'); });
after(() => removeDirectory(work));

function layOut(site, more = []) {
  return spawnSync('bash', [serve, '--lay-out-only', '--programs', programsDirectory, '--site', site, ...more],
    { encoding: 'utf8' });
}

function as(account, command) {
  execFileSync('setpriv', [`--reuid=${account.name}`, `--regid=${account.group}`, '--init-groups', '--',
    'bash', '-c', command], { stdio: 'inherit' });
}

// Everything under a directory as it stands: names, types, owners, modes,
// link targets and the bytes of the files.
function snapshot(top) {
  const entries = [];
  const visit = (where) => {
    const status = lstatSync(where);
    const entry = [path.relative(top, where) || '.', status.uid, status.gid, (status.mode & 0o177777).toString(8)];
    if (status.isSymbolicLink()) entry.push(`-> ${readlinkSync(where)}`);
    else if (status.isFile()) entry.push(createHash('sha256').update(readFileSync(where)).digest('hex'));
    entries.push(entry.join(' '));
    if (status.isDirectory()) for (const name of readdirSync(where).sort()) visit(path.join(where, name));
  };
  visit(top);
  return entries.join('\n');
}

// A directory and a file of root's that no other account may read or be
// handed.
function rootsOwn(scratch) {
  const directory = path.join(scratch, 'roots-directory');
  mkdirSync(directory, { mode: 0o700 });
  writeFileSync(path.join(directory, 'secret'), 'root only\n', { mode: 0o600 });
  const file = path.join(scratch, 'roots-file');
  writeFileSync(file, 'root only\n', { mode: 0o600 });
  return { directory, file };
}

// A directory every account may create names in, as /tmp.
function sharedDirectory(scratch) {
  const shared = path.join(scratch, 'shared');
  mkdirSync(shared);
  chmodSync(shared, 0o1777);
  return shared;
}

function laidOutSite(scratch) {
  const site = path.join(scratch, 'site');
  const run = layOut(site);
  assert.equal(run.status, 0, run.stderr);
  return site;
}

// Each case makes a site, or changes a laid-out one, the way another account
// could have, and says what the refusal must name.
const refusedSites = [
  {
    what: 'a site nobody made, with a lighttpd.conf and logs/ linked to a directory of root\'s',
    prepare(scratch, own) {
      const site = path.join(sharedDirectory(scratch), 'site');
      as(nobody, `mkdir "${site}" && : >"${site}/lighttpd.conf" && ln -s "${own.directory}" "${site}/logs"`);
      return site;
    },
    race: (site, pwned) => `while :; do echo 'include_shell "id > ${pwned}"' >"${site}/lighttpd.conf"; done`,
    refusal: /refusing \S*\/site: it belongs to nobody, not root/,
  },
  {
    what: 'a site of root\'s in a directory of nobody\'s',
    prepare(scratch) {
      const theirs = path.join(scratch, 'theirs');
      mkdirSync(path.join(theirs, 'site'), { recursive: true });
      chownSync(theirs, nobody.uid, nobody.gid);
      return path.join(theirs, 'site');
    },
    refusal: /lies in \S*\/theirs, which belongs to nobody/,
  },
  {
    what: 'a site yet to be made in a directory of nobody\'s',
    prepare(scratch) {
      const theirs = path.join(scratch, 'theirs');
      mkdirSync(theirs);
      chownSync(theirs, nobody.uid, nobody.gid);
      return path.join(theirs, 'new', 'site');
    },
    refusal: /lies in \S*\/theirs, which belongs to nobody/,
  },
  {
    what: 'a site reached through a link nobody made',
    prepare(scratch) {
      const real = path.join(scratch, 'real');
      mkdirSync(real);
      const shared = sharedDirectory(scratch);
      as(nobody, `ln -s "${real}" "${shared}/way"`);
      return path.join(shared, 'way', 'site');
    },
    refusal: /is reached through the link \S*\/way, which belongs to nobody/,
  },
  {
    what: 'a site that is a link',
    prepare(scratch) {
      mkdirSync(path.join(scratch, 'elsewhere'));
      symlinkSync(path.join(scratch, 'elsewhere'), path.join(scratch, 'site'));
      return path.join(scratch, 'site');
    },
    refusal: /refusing \S*\/site: it is a symbolic link/,
  },
  {
    what: 'a site every account can write',
    prepare(scratch) {
      mkdirSync(path.join(scratch, 'site'));
      chmodSync(path.join(scratch, 'site'), 0o777);
      return path.join(scratch, 'site');
    },
    refusal: /refusing \S*\/site: it is writable by every account/,
  },
  {
    what: 'logs/ a link to a directory of root\'s',
    prepare(scratch, own) {
      const site = laidOutSite(scratch);
      rmSync(path.join(site, 'logs'), { recursive: true });
      symlinkSync(own.directory, path.join(site, 'logs'));
      lchownSync(path.join(site, 'logs'), webServer.uid, webServer.gid);
      return site;
    },
    refusal: /refusing \S*\/site\/logs: it is a symbolic link/,
  },
  {
    what: 'htdocs/ of another account\'s',
    prepare(scratch) {
      const site = laidOutSite(scratch);
      chownSync(path.join(site, 'htdocs'), nobody.uid, nobody.gid);
      return site;
    },
    refusal: /refusing \S*\/site\/htdocs: it belongs to nobody, not root/,
  },
  {
    what: 'cgi-bin/ writable by every account',
    prepare(scratch) {
      const site = laidOutSite(scratch);
      chmodSync(path.join(site, 'cgi-bin'), 0o1777);
      return site;
    },
    refusal: /refusing \S*\/site\/cgi-bin: it is writable by every account/,
  },
  {
    what: 'cgi-bin/ writable by www-data and not sticky',
    prepare(scratch) {
      const site = laidOutSite(scratch);
      chmodSync(path.join(site, 'cgi-bin'), 0o775);
      return site;
    },
    refusal: /refusing \S*\/site\/cgi-bin: it is writable by the group www-data and not sticky/,
  },
  {
    what: 'lighttpd.conf a link to a file of root\'s',
    prepare(scratch, own) {
      const site = laidOutSite(scratch);
      rmSync(path.join(site, 'lighttpd.conf'));
      symlinkSync(own.file, path.join(site, 'lighttpd.conf'));
      return site;
    },
    refusal: /refusing \S*\/site\/lighttpd\.conf: it is a symbolic link/,
  },
  {
    what: 'lighttpd.conf of another account\'s',
    prepare(scratch) {
      const site = laidOutSite(scratch);
      chownSync(path.join(site, 'lighttpd.conf'), nobody.uid, nobody.gid);
      return site;
    },
    refusal: /refusing \S*\/site\/lighttpd\.conf: it belongs to nobody, not root/,
  },
  {
    what: 'a directory www-data put where a removed program was',
    prepare(scratch) {
      const site = laidOutSite(scratch);
      rmSync(path.join(site, 'cgi-bin', 'marrowby.exe'));
      as(webServer, `mkdir "${site}/cgi-bin/marrowby.exe"`);
      return site;
    },
    refusal: /refusing \S*\/site\/cgi-bin\/marrowby\.exe: it is a directory, not a plain file/,
  },
  {
    what: 'a program www-data put where a removed one was',
    prepare(scratch) {
      const site = laidOutSite(scratch);
      rmSync(path.join(site, 'cgi-bin', 'echostats.exe'));
      as(webServer, `printf '#!/bin/sh\\n' >"${site}/cgi-bin/echostats.exe"`);
      return site;
    },
    refusal: /refusing \S*\/site\/cgi-bin\/echostats\.exe: it belongs to www-data, not root/,
  },
];

test('scripts/serve --lay-out-only as root refuses a site another account made or can change, and changes nothing', async () => {
  for (const c of refusedSites) {
    const scratch = makeScratchDirectory('planted');
    try {
      const own = rootsOwn(scratch);
      const site = c.prepare(scratch, own);
      const pwned = path.join(scratch, 'pwned');
      const before = snapshot(scratch);
      let run;
      if (c.race) {
        // Another account rewrites the configuration all the while.
        const writer = spawn('setpriv', [`--reuid=${nobody.name}`, `--regid=${nobody.group}`, '--init-groups', '--',
          'bash', '-c', c.race(site, pwned)], { stdio: 'ignore' });
        try {
          run = await new Promise((resolve) => {
            const child = spawn('bash', [serve, '--lay-out-only', '--programs', programsDirectory, '--site', site]);
            let stderr = '';
            child.stderr.setEncoding('utf8').on('data', (chunk) => { stderr += chunk; });
            child.on('exit', (status) => resolve({ status, stderr }));
          });
        } finally {
          writer.kill('SIGKILL');
          await new Promise((resolve) => (writer.exitCode !== null ? resolve() : writer.on('exit', resolve)));
        }
      } else {
        run = layOut(site);
      }
      assert.equal(run.status, 1, `${c.what}: ${run.stderr}`);
      assert.match(run.stderr, c.refusal, c.what);
      assert.match(run.stderr, /takes nothing another account made or can change/, c.what);
      assert.ok(!existsSync(pwned), `${c.what}: root ran the planted configuration`);
      const left = snapshot(scratch);
      if (c.race) {
        // The writer's own file changes under it; nothing else may.
        const steady = (text) => text.split('\n').filter((line) => !line.includes('lighttpd.conf')).join('\n');
        assert.equal(steady(left), steady(before), c.what);
        assert.equal(statSync(path.join(site, 'lighttpd.conf')).uid, nobody.uid, c.what);
      } else {
        assert.equal(left, before, c.what);
      }
    } finally {
      removeDirectory(scratch);
    }
  }
});

test('what www-data plants in cgi-bin/ neither stops the lay-out nor is followed', () => {
  const scratch = makeScratchDirectory('planted-cgi-bin');
  try {
    const own = rootsOwn(scratch);
    const site = laidOutSite(scratch);
    const program = path.join(site, 'cgi-bin', 'marrowby.exe');
    const earlier = statSync(program).ino;
    // The names a lay-out once staged its programs under, and a link beside
    // them to a file of root's.
    as(webServer, `mkdir "${site}/cgi-bin/.marrowby.exe.new" "${site}/cgi-bin/.echostats.exe.new" `
      + `&& ln -s "${own.file}" "${site}/cgi-bin/.serve.planted"`);
    const run = layOut(site);
    assert.equal(run.status, 0, run.stderr);
    assert.notEqual(statSync(program).ino, earlier, 'the program was replaced');
    assert.deepEqual(readFileSync(program), readFileSync(path.join(programsDirectory, 'marrowby')));
    assert.equal(statSync(program).uid, 0);
    for (const planted of ['.marrowby.exe.new', '.echostats.exe.new']) {
      const status = lstatSync(path.join(site, 'cgi-bin', planted));
      assert.ok(status.isDirectory() && status.uid === webServer.uid, `${planted} left as it was`);
    }
    assert.equal(statSync(own.file).uid, 0);
    assert.equal(statSync(own.file).mode & 0o777, 0o600);
    assert.deepEqual(readdirSync(path.join(site, 'cgi-bin')).filter((name) => name.startsWith('.serve.')),
      ['.serve.planted'], 'no staging directory is left behind');
  } finally {
    removeDirectory(scratch);
  }
});

// A clone as a new user makes one: the checkout's files in a directory of
// its own, here within a directory closed to every other account, as /root is.
function cloneInto(parent) {
  const clone = path.join(parent, 'marrowby');
  mkdirSync(clone, { recursive: true });
  execFileSync('bash', ['-c', 'cd "$1" && git ls-files -z --cached --others --exclude-standard '
    + '| while IFS= read -r -d "" file; do [ ! -e "$file" ] || printf "%s\\0" "$file"; done '
    + '| xargs -0 cp --parents -t "$2"', 'bash', checkout, clone]);
  return clone;
}

// Runs a bash script as root in a mount namespace of its own with an empty
// tmpfs over /srv (and, with network, a network namespace of its own with
// loopback up).
function inPrivateSrv(script, args, { network = false } = {}) {
  const setUp = `mount -t tmpfs -o mode=0755 marrowby-srv /srv${network ? ' && ip link set lo up' : ''}`;
  return spawnSync('unshare', ['--mount', '--propagation', 'private', ...(network ? ['--net'] : []), '--',
    'bash', '-c', `${setUp} && ${script}`, 'bash', ...args], { encoding: 'utf8', timeout: 240000 });
}

const ServedSite = '/srv/marrowby';
let closedClone;

test('a clone www-data cannot reach, laid out as root, goes to /srv/marrowby with marrowby-admin in bin/', () => {
  const home = path.join(work, 'home');
  mkdirSync(home, { mode: 0o700 });
  closedClone = cloneInto(home);
  const outsideBefore = existsSync(ServedSite);
  // The whole build, as the README's command makes it.
  const run = inPrivateSrv('bash "$1/scripts/serve" --lay-out-only && /srv/marrowby/bin/marrowby-admin --help '
    + '&& stat -c "cgi-bin %U:%G %a" /srv/marrowby/cgi-bin', [closedClone]);
  assert.equal(run.status, 0, run.stdout + run.stderr);
  assert.match(run.stdout, new RegExp(`^The account www-data cannot reach the checkout ${closedClone}: `
    + `the site is laid out in /srv/marrowby\\.$`, 'm'));
  assert.match(run.stdout, /^Site laid out in \/srv\/marrowby$/m);
  assert.match(run.stdout + run.stderr, /marrowby-admin/, 'marrowby-admin --help answered');
  assert.match(run.stdout, /^cgi-bin root:www-data 1775$/m);
  assert.ok(!existsSync(path.join(closedClone, 'site')), 'nothing laid out in the checkout');
  assert.equal(existsSync(ServedSite), outsideBefore, 'this machine\'s /srv is left alone');
});

test('the same clone served as root: the welcome page, and marrowby-admin in /srv/marrowby/bin', async () => {
  assert.ok(closedClone, 'the clone of the test before');
  const served = await startServing((port) => ['unshare', '--mount', '--propagation', 'private', '--',
    'bash', '-c', 'mount -t tmpfs -o mode=0755 marrowby-srv /srv && exec bash "$1/scripts/serve" --port "$2"',
    'bash', closedClone, String(port)]);
  try {
    assert.match(served.output(), /the site is laid out in \/srv\/marrowby\./);
    const welcome = await fetch(served.url);
    assert.equal(welcome.status, 200);
    assert.ok((await welcome.text()).includes('<CENTER>Welcome!</CENTER>'));
    // The served site, seen through the namespace serve runs in.
    const admin = spawnSync(`/proc/${served.child.pid}/root${ServedSite}/bin/marrowby-admin`, ['--help'],
      { encoding: 'utf8' });
    assert.equal(admin.status, 0, admin.stderr);
    assert.match(admin.stdout + admin.stderr, /marrowby-admin/);
  } finally {
    served.child.kill('SIGINT');
    await served.exited;
  }
});

test('a --site given by hand that www-data cannot reach is refused, naming a place that works', () => {
  const home = path.join(work, 'closed-by-hand');
  mkdirSync(home, { mode: 0o700 });
  const site = path.join(home, 'site');
  const run = layOut(site);
  assert.equal(run.status, 1);
  assert.match(run.stderr, new RegExp(`^serve: the account www-data cannot reach ${site} .*`
    + 'choose a --site that www-data can reach, such as /srv/marrowby$', 'm'));
  assert.ok(!existsSync(site));
});

test('a clone www-data can reach keeps its site/ in the checkout', () => {
  const clone = cloneInto(path.join(work, 'open'));
  const run = inPrivateSrv('bash "$1/scripts/serve" --lay-out-only --programs "$2" && test ! -e /srv/marrowby',
    [clone, programsDirectory]);
  assert.equal(run.status, 0, run.stdout + run.stderr);
  assert.match(run.stdout, new RegExp(`^Site laid out in ${clone}/site$`, 'm'));
  assert.doesNotMatch(run.stdout, /\/srv\/marrowby/);
  assert.equal(spawnSync(path.join(clone, 'site/bin/marrowby-admin'), ['--help']).status, 0);
});

test('a clone of another account\'s, served by root, goes to /srv/marrowby rather than into their checkout', () => {
  const clone = cloneInto(path.join(work, 'theirs'));
  execFileSync('chown', ['-R', `${nobody.name}:${nobody.group}`, clone]);
  const run = inPrivateSrv('bash "$1/scripts/serve" --lay-out-only --programs "$2" && test -x /srv/marrowby/bin/marrowby-admin',
    [clone, programsDirectory]);
  assert.equal(run.status, 0, run.stdout + run.stderr);
  assert.match(run.stdout, new RegExp(`^The checkout ${clone} is not root's alone: the site is laid out in /srv/marrowby\\.$`, 'm'));
  assert.ok(!existsSync(path.join(clone, 'site')));
});

test('started as root, scripts/serve listens on port 80 of the address --listen names', () => {
  const clone = cloneInto(path.join(work, 'listen'));
  const script = `ip addr add 192.0.2.10/32 dev lo
    bash "$1/scripts/serve" --programs "$2" --listen 192.0.2.10 --port 80 >"$3" 2>&1 &
    serving=$!
    for _ in $(seq 100); do grep -q '^Marrowby is running' "$3" && break; sleep 0.1; done
    cat "$3"
    curl -sS --max-time 10 -o page -w 'welcome %{http_code}\\n' 'http://192.0.2.10/marrowby/marrowby.exe?'
    grep -c 'Welcome!' page
    curl -sS --max-time 10 -o /dev/null -w 'echo page %{http_code}\\n' http://192.0.2.10/marrowby/echostats.exe
    curl -s --max-time 10 -o /dev/null -w 'loopback %{http_code}\\n' http://127.0.0.1/
    kill -INT "$serving"; wait "$serving"; echo "stopped $?"`;
  const run = inPrivateSrv(`cd "$4" && ${script}`, [clone, programsDirectory, path.join(work, 'listen.out'), work],
    { network: true });
  assert.equal(run.status, 0, run.stdout + run.stderr);
  assert.match(run.stdout, /^ {2}http:\/\/192\.0\.2\.10:80\/marrowby\/marrowby\.exe\?$/m);
  assert.match(run.stdout, /^Listening on 192\.0\.2\.10 port 80 for the host names: 127\.0\.0\.1 localhost \[::1\] 192\.0\.2\.10$/m);
  assert.match(run.stdout, /^welcome 200\n1$/m);
  assert.match(run.stdout, /^echo page 403$/m, 'a client at 192.0.2.10 is not on loopback');
  assert.match(run.stdout, /^loopback 000$/m, 'nothing listens on 127.0.0.1');
  assert.match(run.stdout, /^stopped 0$/m);
});

test('when lighttpd does not start, root is never shown a file www-data linked in place of its error log', () => {
  const scratch = makeScratchDirectory('serve-log-link');
  try {
    const site = path.join(scratch, 'site');
    const laidOut = layOut(site);
    assert.equal(laidOut.status, 0, laidOut.stderr);
    const secret = path.join(scratch, 'roots-secret');
    writeFileSync(secret, 'ROOT-ONLY-MARKER\n', { mode: 0o600 });
    as(webServer, `ln -sf ${secret} ${site}/logs/lighttpd-error.log`);
    const run = spawnSync('bash', [serve, '--programs', programsDirectory, '--site', site, '--port', '1'],
      { encoding: 'utf8', timeout: 30000 });
    assert.equal(run.status, 1, run.stdout + run.stderr);
    // lighttpd binds the port before it opens the log as www-data, so the
    // script may first see it listening, then ended.
    assert.match(run.stderr, /lighttpd (did not start|ended by itself).*; see .*lighttpd-error\.log/);
    assert.ok(!(run.stdout + run.stderr).includes('ROOT-ONLY-MARKER'), run.stdout + run.stderr);
    assert.equal(readFileSync(secret, 'utf8'), 'ROOT-ONLY-MARKER\n', 'the linked file is left as it was');
  } finally {
    removeDirectory(scratch);
  }
});

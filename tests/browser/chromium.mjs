// Debian's Chromium for the browser tests, driven by playwright-core. A
// test exits with 77 (CTest's skip code) only when no Chromium can be
// started on this machine, and says why.
import { accessSync, constants } from 'node:fs';
import path from 'node:path';

const SkipExitCode = 77;

let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch (error) {
  console.error(`playwright-core is not installed (${error.message}); run npm ci in tests/browser (scripts/test does).`);
  process.exit(1);
}

function findChromium() {
  const candidates = process.env.MARROWBY_CHROMIUM
    ? [process.env.MARROWBY_CHROMIUM]
    : (process.env.PATH ?? '').split(path.delimiter).filter(Boolean)
      .flatMap((directory) => ['chromium', 'chromium-browser'].map((name) => path.join(directory, name)));
  return candidates.find((candidate) => {
    try { accessSync(candidate, constants.X_OK); return true; } catch { return false; }
  });
}

// Chromium refuses to start as root with its sandbox on; everyone else keeps
// the sandbox.
const runningAsRoot = process.getuid?.() === 0;

export async function launchChromium() {
  const executablePath = findChromium();
  if (!executablePath) {
    console.log('SKIPPED: no Chromium found on PATH (install Debian\'s chromium, or set MARROWBY_CHROMIUM).');
    process.exit(SkipExitCode);
  }
  try {
    return await chromium.launch({
      executablePath,
      headless: true,
      chromiumSandbox: !runningAsRoot,
      timeout: 30000,
      // This machine has no network: keep Chromium from reaching out.
      args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
    });
  } catch (error) {
    console.log(`SKIPPED: Chromium at ${executablePath} cannot start here: ${error.message.split('\n')[0]}`);
    process.exit(SkipExitCode);
  }
}


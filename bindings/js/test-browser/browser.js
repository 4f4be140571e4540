// Debian's chromium, headless, for the viewer tests (CHROMIUM names another).
import { statSync } from 'node:fs';
import { delimiter, join } from 'node:path';

import puppeteer from 'puppeteer-core';

function findOnPath(name) {
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    try {
      if (statSync(join(dir, name)).isFile()) return join(dir, name);
    } catch {
      // not here
    }
  }
  return null;
}

/** A headless browser with its profile in `profileDir`. */
export function launchBrowser(profileDir) {
  const executablePath = process.env.CHROMIUM ?? findOnPath('chromium') ?? findOnPath('chromium-browser');
  if (!executablePath) throw new Error('no chromium: install Debian\'s chromium or set CHROMIUM');
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profileDir}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath, headless: true, args, timeout: 60_000, protocolTimeout: 120_000 });
}

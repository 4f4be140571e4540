// The viewer in a real browser: Debian's chromium, headless, opens the viewer from a local static
// server, loads model files (STL, PLY, OBJ) through the file input, waits for the picture and compares its
// pixels with the picture mellarin-render (the native library) makes of the same file with the
// same settings: equal bytes. Then the model is dragged to a new view and compared again.
//   CHROMIUM        the browser (default: chromium on PATH)
//   MELLARIN_RENDER the command-line tool (default: the newest build in the source tree)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { PNG } from 'pngjs';
import puppeteer from 'puppeteer-core';

import { serve } from './static-server.js';

const packageDir = fileURLToPath(new URL('..', import.meta.url));
const root = join(packageDir, '..', '..');
const work = mkdtempSync(join(tmpdir(), 'mellarin-viewer-'));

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

function findTool() {
  if (process.env.MELLARIN_RENDER) return process.env.MELLARIN_RENDER;
  const found = [];
  for (const pattern of ['build-native', 'build', 'build-release']) {
    const candidate = join(root, pattern, 'tools', 'mellarin-render', 'mellarin-render');
    try {
      found.push([statSync(candidate).mtimeMs, candidate]);
    } catch {
      // not built there
    }
  }
  if (found.length === 0) throw new Error('mellarin-render not found: build it or set MELLARIN_RENDER');
  return found.sort().at(-1)[1];
}

// A closed, creased solid (a hexagonal prism with a pyramid on top) whose facets carry no normals,
// so the viewer has to compute them as the tool does (smooth under 40 degrees, split above).
function creasedSolidStl() {
  const ring = (z, r) => Array.from({ length: 6 }, (_, k) => [r * Math.cos((k * Math.PI) / 3), r * Math.sin((k * Math.PI) / 3), z]);
  const low = ring(0, 1);
  const high = ring(1.2, 1);
  const apex = [0, 0, 1.9];
  const facets = [];
  for (let k = 0; k < 6; ++k) {
    const n = (k + 1) % 6;
    facets.push([low[k], low[n], high[n]], [low[k], high[n], high[k]], [high[k], high[n], apex], [low[n], low[k], [0, 0, 0]]);
  }
  const view = new DataView(new ArrayBuffer(84 + 50 * facets.length));
  view.setUint32(80, facets.length, true);
  facets.forEach((corners, i) => corners.flat().forEach((v, k) => view.setFloat32(84 + 50 * i + 12 + 4 * k, v, true)));
  const path = join(work, 'creased.stl');
  writeFileSync(path, new Uint8Array(view.buffer));
  return path;
}

// STL is read by the package's own reader; PLY and OBJ by the three.js loaders, which give the
// importer's vertices for these files too (material colours, which the viewer does not use,
// are where the two part: none of these files has one).
const testModels = '/usr/share/assimp/models';
const models = [
  { name: 'Spider_binary.stl (file normals)', path: `${testModels}/STL/Spider_binary.stl` },
  { name: 'creased.stl (computed normals)', path: creasedSolidStl() },
  { name: 'bunny.ply', path: join(root, 'tools', 'samples', 'bunny.ply') },
  { name: 'float-color.ply (vertex colours)', path: `${testModels}/PLY/float-color.ply` },
  { name: 'WusonOBJ.obj', path: `${testModels}/OBJ/WusonOBJ.obj` },
];

function nativePicture(model, settings) {
  const out = join(work, `native-${Date.now()}.png`);
  execFileSync(findTool(), [model, '-o', out, '--size', `${settings.width}x${settings.height}`,
    '--ssaa', String(settings.ssaa), '--view', settings.view.map(String).join(',')], { stdio: 'inherit', timeout: 120_000 });
  const png = PNG.sync.read(readFileSync(out));
  return { width: png.width, height: png.height, rgba: new Uint8Array(png.data) };
}

function firstDifference(a, b, width) {
  for (let i = 0; i < Math.min(a.length, b.length); ++i) {
    if (a[i] !== b[i]) {
      const p = i >> 2;
      return `first difference at (${p % width}, ${Math.floor(p / width)}) channel ${i & 3}: ${a[i]} vs ${b[i]}`;
    }
  }
  return `lengths ${a.length} vs ${b.length}`;
}

let server;
let browser;
before(async () => {
  server = await serve(join(packageDir, 'viewer'));
  const executablePath = process.env.CHROMIUM ?? findOnPath('chromium') ?? findOnPath('chromium-browser');
  if (!executablePath) throw new Error('no chromium: install Debian\'s chromium or set CHROMIUM');
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${join(work, 'profile')}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath, headless: true, args, timeout: 60_000, protocolTimeout: 120_000 });
});
after(async () => {
  await browser?.close();
  await server?.close();
  rmSync(work, { recursive: true, force: true });
});

async function pictureOnPage(page) {
  await page.waitForSelector('#picture[data-state="ready"]', { timeout: 120_000 });
  return page.evaluate(() => {
    const canvas = document.getElementById('picture');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let binary = '';
    for (let i = 0; i < data.length; i += 0x8000) binary += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return { width: canvas.width, height: canvas.height, rgba: btoa(binary), view: canvas.dataset.view };
  });
}

function assertSamePicture(ours, theirs, what) {
  const rgba = new Uint8Array(Buffer.from(ours.rgba, 'base64'));
  assert.deepEqual([ours.width, ours.height], [theirs.width, theirs.height], what);
  assert.ok(Buffer.from(rgba).equals(Buffer.from(theirs.rgba)), `${what}: ${firstDifference(rgba, theirs.rgba, theirs.width)}`);
  let model = 0;
  for (let i = 0; i < rgba.length; i += 4) if (rgba[i] !== 255 || rgba[i + 1] !== 255 || rgba[i + 2] !== 255) ++model;
  assert.ok(model > 100, `${what}: the model is in the picture (${model} pixels)`);
}

for (const model of models) {
  test(`viewer picture of ${model.name} equals mellarin-render's`, { timeout: 300_000 }, async () => {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
    try {
      const settings = { width: 192, height: 144, ssaa: 2, view: [45, 30] };
      await page.goto(`${server.url}index.html?width=${settings.width}&height=${settings.height}&ssaa=${settings.ssaa}`);
      const input = await page.waitForSelector('#file');
      await input.uploadFile(model.path);
      const first = await pictureOnPage(page);
      assertSamePicture(first, nativePicture(model.path, settings), `${model.name}, iso view`);

      // Turn the model by dragging; the full picture after release must match the tool's at the
      // view the viewer ended up with.
      const box = await (await page.$('#picture')).boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      for (let step = 1; step <= 5; ++step) {
        await page.mouse.move(box.x + box.width / 2 + 12 * step, box.y + box.height / 2 - 5 * step);
      }
      await page.mouse.up();
      await page.waitForFunction((before) => document.getElementById('picture').dataset.view !== before, {}, first.view);
      const turned = await pictureOnPage(page);
      const view = JSON.parse(turned.view);
      assert.notDeepEqual(view, settings.view);
      assertSamePicture(turned, nativePicture(model.path, { ...settings, view }), `${model.name}, view ${view}`);
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });
}

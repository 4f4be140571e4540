// The viewer's controls in a real browser: the wheel zooms in, Shift-drag moves the model across
// the picture, Reset view gives back the first picture byte for byte, the View menu names a view
// turned by hand, the status counts pixels of the picture (not samples), and the stage shrinks
// with the window, files dropped together open together, and so does a folder, chosen or dropped. Screenshots of each state are written to MELLARIN_SCREENSHOTS (a folder) when
// it is set, for a person to look at.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { launchBrowser } from './browser.js';
import { sphereStl } from './models.js';
import { serve } from './static-server.js';
import { objWithMtl, texturedObj, textureRgba } from '../test/support/model-files.js';
import { encodePng } from '../lib/index.js';

const packageDir = fileURLToPath(new URL('..', import.meta.url));
const work = mkdtempSync(join(tmpdir(), 'mellarin-viewer-controls-'));
const shots = process.env.MELLARIN_SCREENSHOTS;
if (shots) mkdirSync(shots, { recursive: true });
const sphere = sphereStl(work, 'sphere.stl', 2000);

let server;
let browser;
before(async () => {
  server = await serve(join(packageDir, 'viewer'));
  browser = await launchBrowser(join(work, 'profile'));
});
after(async () => {
  await browser?.close();
  await server?.close();
  rmSync(work, { recursive: true, force: true });
});

async function screenshot(page, name) {
  if (shots) await page.screenshot({ path: join(shots, `${name}.png`), fullPage: true });
}

// The full picture once it is on show and differs from `before` (a base64 of its bytes).
async function nextPicture(page, before = null) {
  await page.waitForFunction((previous) => {
    const canvas = document.getElementById('picture');
    if (canvas.dataset.state !== 'ready') return false;
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let binary = '';
    for (let i = 0; i < data.length; i += 0x8000) binary += String.fromCharCode(...data.subarray(i, i + 0x8000));
    window.lastPicture = btoa(binary);
    return previous === null || window.lastPicture !== previous;
  }, { timeout: 60_000, polling: 50 }, before);
  return page.evaluate(() => ({ width: document.getElementById('picture').width, rgba: window.lastPicture }));
}

// Pixels unlike the white background, and their mean column.
function modelPixels(picture) {
  const bytes = Buffer.from(picture.rgba, 'base64');
  let count = 0;
  let x = 0;
  for (let i = 0; i < bytes.length; i += 4) {
    if (bytes[i] !== 255 || bytes[i + 1] !== 255 || bytes[i + 2] !== 255) {
      ++count;
      x += (i / 4) % picture.width;
    }
  }
  return { count, meanX: x / count };
}

test('zoom, pan, a turned view in the menu, reset, and the status in picture pixels', { timeout: 180_000 }, async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  // A preview that fails shows only for a moment; the page reports its detail on the console.
  // (The browser's advice about this test's own reading of the canvas is no fault of the page.)
  page.on('console', (message) => {
    if (['error', 'warn', 'warning'].includes(message.type()) && !message.text().startsWith('Canvas2D:')) errors.push(message.text());
  });
  try {
    await page.setViewport({ width: 1200, height: 900 });
    await page.goto(`${server.url}index.html?width=256&height=192&ssaa=2`);
    await (await page.waitForSelector('#file')).uploadFile(sphere);
    const first = await nextPicture(page);
    const firstModel = modelPixels(first);
    await screenshot(page, 'controls-1-opened');

    // The status counts pixels of the 256 x 192 picture, close to those the model shows.
    const status = await page.$eval('#status', (p) => p.textContent);
    const match = /256 x 192 pixels, the model on (\d+) of them, (\d+) in shadow/.exec(status);
    assert.ok(match, status);
    const onModel = Number(match[1]);
    assert.ok(onModel <= 256 * 192 && Math.abs(onModel - firstModel.count) <= 0.05 * firstModel.count,
      `${onModel} pixels said, ${firstModel.count} drawn`);

    const box = await (await page.$('#picture')).boundingBox();
    const centre = [box.x + box.width / 2, box.y + box.height / 2];
    await page.mouse.move(...centre);
    // Shift-drag to the right: the model moves right; the view (and the menu) stay as they were.
    await page.keyboard.down('Shift');
    await page.mouse.down();
    for (let step = 1; step <= 4; ++step) await page.mouse.move(centre[0] + 10 * step, centre[1]);
    await page.mouse.up();
    await page.keyboard.up('Shift');
    const panned = await nextPicture(page, first.rgba);
    const pannedModel = modelPixels(panned);
    assert.ok(pannedModel.meanX > firstModel.meanX + 15, `moved right: ${firstModel.meanX} to ${pannedModel.meanX}`);
    assert.equal(await page.$eval('#view', (s) => s.value), 'iso');
    await screenshot(page, 'controls-2-panned');

    await page.mouse.wheel({ deltaY: -300 });
    const zoomed = await nextPicture(page, panned.rgba);
    const zoomedModel = modelPixels(zoomed);
    assert.ok(zoomedModel.count > 1.5 * pannedModel.count, `zoomed in: ${zoomedModel.count} pixels against ${pannedModel.count}`);
    await screenshot(page, 'controls-3-zoomed');

    // A drag turns the model; the menu then names the turned view by its angles.
    await page.mouse.move(...centre);
    await page.mouse.down();
    for (let step = 1; step <= 4; ++step) await page.mouse.move(centre[0] + 15 * step, centre[1] - 5 * step);
    await page.mouse.up();
    const turned = await nextPicture(page, zoomed.rgba);
    const menu = await page.$eval('#view', (s) => ({ value: s.value, text: s.selectedOptions[0]?.textContent ?? '' }));
    assert.equal(menu.value, 'turned');
    assert.match(menu.text, /^turned \(-?\d+°, -?\d+°\)$/);
    await screenshot(page, 'controls-4-turned');

    await page.click('#reset');
    const reset = await nextPicture(page, turned.rgba);
    assert.equal(reset.rgba, first.rgba, 'Reset view gives back the first picture');
    assert.equal(await page.$eval('#view', (s) => s.value), 'iso');
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});

test('the stage shrinks with the window', { timeout: 120_000 }, async () => {
  const page = await browser.newPage();
  try {
    await page.setViewport({ width: 1400, height: 900 });
    await page.goto(`${server.url}index.html?width=512&height=512`);
    await (await page.waitForSelector('#file')).uploadFile(sphere);
    await nextPicture(page);
    const wide = await (await page.$('#picture')).boundingBox();
    assert.equal(Math.round(wide.width), 512, 'shown at its own size where there is room');
    await screenshot(page, 'stage-wide');
    for (const width of [700, 420]) {
      await page.setViewport({ width, height: 900 });
      const narrow = await (await page.$('#picture')).boundingBox();
      const pageWidth = await page.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(narrow.x + narrow.width <= width, `${width} px window: the picture ends at ${narrow.x + narrow.width}`);
      assert.ok(pageWidth <= width, `${width} px window: the page is ${pageWidth} px wide`);
      assert.ok(Math.abs(narrow.height - narrow.width) < 2, 'the picture keeps its shape');
      await screenshot(page, `stage-${width}`);
    }
  } finally {
    await page.close();
  }
});

// Files dropped together (the model and its MTL file) show as when they are chosen together.
test('a drop of several files opens them together', { timeout: 120_000 }, async () => {
  const page = await browser.newPage();
  try {
    await page.goto(`${server.url}index.html?width=96&height=72`);
    const files = objWithMtl(work);
    await (await page.waitForSelector('#file')).uploadFile(...files);
    const chosen = await nextPicture(page);
    await page.goto(`${server.url}index.html?width=96&height=72`);
    await page.waitForSelector('#drop');
    const contents = files.map((path) => ({ name: path.split('/').pop(), text: readFileSync(path, 'utf8') }));
    await page.evaluate((list) => {
      const transfer = new DataTransfer();
      for (const { name, text } of list) transfer.items.add(new File([text], name));
      document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, contents);
    const dropped = await nextPicture(page);
    assert.equal(dropped.rgba, chosen.rgba);
    assert.match(await page.$eval('#status', (p) => p.textContent), /^cube\.obj: /);
    // The MTL file's colours are on show: some pixels are strongly red.
    const bytes = Buffer.from(dropped.rgba, 'base64');
    let red = 0;
    for (let i = 0; i < bytes.length; i += 4) if (bytes[i] > 2 * bytes[i + 1] + 20) ++red;
    assert.ok(red > 50, `${red} red pixels`);
  } finally {
    await page.close();
  }
});

// A folder, chosen with the Folder input or dropped, opens the model in it with its other files,
// those in subfolders too: the same picture as the files chosen one by one, the texture (kept in
// a subfolder) on show. (Chromium takes a folder's path for a webkitdirectory input, and a
// dragged folder's path gives the drop a directory entry, as a folder from the desktop does.)
test('a folder, chosen or dropped, opens its model with the files in it and its subfolders', { timeout: 180_000 }, async () => {
  const folder = join(work, 'model-folder');
  mkdirSync(join(folder, 'maps', 'unused'), { recursive: true });
  const [obj, mtl, png] = texturedObj(folder, await encodePng(textureRgba()));
  renameSync(png, join(folder, 'maps', 'texture.png'));
  writeFileSync(mtl, readFileSync(mtl, 'utf8').replaceAll('map_Kd texture.png', 'map_Kd maps/texture.png'));
  writeFileSync(join(folder, 'maps', 'unused', 'notes.txt'), 'not a model file\n');
  const url = `${server.url}index.html?width=96&height=72`;
  const page = await browser.newPage();
  try {
    await page.goto(url);
    await (await page.waitForSelector('#file')).uploadFile(obj, mtl, join(folder, 'maps', 'texture.png'));
    const chosen = await nextPicture(page);
    await page.goto(url);
    await (await page.waitForSelector('#file')).uploadFile(obj, mtl);
    const untextured = await nextPicture(page);
    assert.notEqual(untextured.rgba, chosen.rgba, 'the texture changes the picture');

    await page.goto(url);
    await (await page.waitForSelector('#folder')).uploadFile(folder);
    const fromInput = await nextPicture(page);
    assert.equal(fromInput.rgba, chosen.rgba, 'the folder chosen with the Folder input');
    assert.match(await page.$eval('#status', (p) => p.textContent), /^textured\.obj: /);
    await screenshot(page, 'folder-chosen');

    await page.goto(url);
    const box = await (await page.waitForSelector('#drop')).boundingBox();
    const cdp = await page.createCDPSession();
    const data = { items: [], files: [folder], dragOperationsMask: 1 };
    for (const type of ['dragEnter', 'dragOver', 'drop']) {
      await cdp.send('Input.dispatchDragEvent', { type, x: box.x + box.width / 2, y: box.y + box.height / 2, data });
    }
    const dropped = await nextPicture(page);
    assert.equal(dropped.rgba, chosen.rgba, 'the folder dropped on the page');
    await screenshot(page, 'folder-dropped');
  } finally {
    await page.close();
  }
});

// What the picture lacks is said under it, naming the file: a texture left out is noted (its
// material's colour stands in); the note goes with the next file, which has all it names.
test('a texture file the model names but that was not given is said under the picture', { timeout: 120_000 }, async () => {
  const folder = join(work, 'notes');
  mkdirSync(folder, { recursive: true });
  const [obj, mtl, png] = texturedObj(folder, await encodePng(textureRgba()));
  const notes = (page) => page.$eval('#notes', (p) => ({ text: p.textContent, hidden: p.hidden }));
  const page = await browser.newPage();
  try {
    await page.goto(`${server.url}index.html?width=96&height=72`);
    const input = await page.waitForSelector('#file');
    await input.uploadFile(obj, mtl);
    await nextPicture(page);
    assert.deepEqual(await notes(page), { text: "texture.png was not given: the material's colour stands in for it", hidden: false });
    await screenshot(page, 'note-texture-missing');
    await input.uploadFile(obj, mtl, png);
    await nextPicture(page);
    assert.deepEqual(await notes(page), { text: '', hidden: true });
  } finally {
    await page.close();
  }
});

// How fast the viewer is in this browser on this machine: a 100k-triangle model's full 512 x 512
// picture (2 x 2 supersampling; the first after opening apart, as the engine is still compiling
// then; those after a drag apart, planned while the previews were made) and where its time
// goes, the quarter-size preview while dragging it, and a 1M-triangle
// STL's first picture from the moment it is chosen. Figures, not checks: they are printed (and
// written to MELLARIN_VIEWER_TIMINGS, a JSON file, when it is set) for the README, since a
// shared machine's timings say nothing certain about the code. The test fails only if no
// picture comes.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { launchBrowser } from './browser.js';
import { sphereStl } from './models.js';
import { serve } from './static-server.js';

const packageDir = fileURLToPath(new URL('..', import.meta.url));
const work = mkdtempSync(join(tmpdir(), 'mellarin-viewer-speed-'));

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

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const ready = (page) => page.waitForSelector('#picture[data-state="ready"]', { timeout: 120_000 });
const timings = (page) => page.evaluate(() => window.mellarinViewerTimings.slice());

test('the viewer\'s speed (figures for the README)', { timeout: 600_000 }, async (t) => {
  const figures = {};
  const page = await browser.newPage();
  try {
    await page.setViewport({ width: 1200, height: 900 });
    await page.goto(`${server.url}index.html?width=512&height=512&ssaa=2&timings=1`);
    const input = await page.waitForSelector('#file');

    // 100k triangles: full pictures from the View menu, previews from a drag.
    await input.uploadFile(sphereStl(work, 'sphere-100k.stl', 100_000));
    await ready(page);
    const first = (await timings(page)).find((e) => e.drawn !== undefined && !e.preview);
    figures['100k triangles, first full 512 x 512 (2 x 2) after opening, request to drawn ms'] = first.drawn - first.sent;
    for (const view of ['front', 'left', 'top', 'right', 'iso', 'back', 'bottom']) {
      await page.select('#view', view);
      await page.waitForFunction((v) => document.getElementById('picture').dataset.view === JSON.stringify(v) &&
        document.getElementById('picture').dataset.state === 'ready', { timeout: 120_000 }, { front: [0, 0], left: [-90, 0], top: [0, 90], right: [90, 0], iso: [45, 30], back: [180, 0], bottom: [0, -90] }[view]);
    }
    const menuPictures = (await timings(page)).filter((e) => e.drawn !== undefined).length;
    const box = await (await page.$('#picture')).boundingBox();
    for (let drag = 0; drag < 3; ++drag) {
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      for (let step = 1; step <= 15; ++step) {
        await page.mouse.move(box.x + box.width / 2 + 4 * step, box.y + box.height / 2 + step);
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      await page.mouse.up();
      await page.waitForFunction((count) => window.mellarinViewerTimings.filter((e) => e.drawn !== undefined && !e.preview).length > count,
        { timeout: 120_000 }, (await timings(page)).filter((e) => e.drawn !== undefined && !e.preview).length);
      await ready(page);
    }
    const pictures = (await timings(page)).filter((e) => e.drawn !== undefined);
    // The full pictures after a release: the pool planned them while the previews were made.
    const afterDrags = pictures.slice(menuPictures).filter((e) => !e.preview);
    assert.equal(afterDrags.length, 3);
    figures['100k triangles, full 512 x 512 (2 x 2) after a drag, request to drawn ms'] = median(afterDrags.map((e) => e.drawn - e.sent));
    figures['100k triangles, full 512 x 512 (2 x 2) after a drag, planning ms'] = median(afterDrags.map((e) => e.phases.plan));
    figures['100k triangles, full 512 x 512 (2 x 2) after a drag, slowest library call ms'] = median(afterDrags.map((e) => e.phases.call));
    figures['100k triangles, full 512 x 512 (2 x 2) after a drag, worker ms'] = median(afterDrags.map((e) => e.milliseconds));
    figures['100k triangles, full 512 x 512 (2 x 2) after a drag, planned ahead (of 3)'] = afterDrags.filter((e) => e.phases.early).length;
    const full = pictures.slice(0, menuPictures).filter((e) => !e.preview).slice(1);
    const previews = pictures.filter((e) => e.preview).slice(1);
    // (The full pictures from the View menu, planned when asked for.)
    assert.ok(full.length >= 5 && previews.length >= 5, `${full.length} full pictures, ${previews.length} previews`);
    figures['100k triangles, full 512 x 512 (2 x 2), worker ms'] = median(full.map((e) => e.milliseconds));
    figures['100k triangles, full 512 x 512 (2 x 2), request to drawn ms'] = median(full.map((e) => e.drawn - e.sent));
    // Where a full picture's time goes: each call worker plans the picture for its view, then
    // makes its library call (the four at once; the slowest counted), then the file's worker
    // combines the sub-pictures; the rest is messages and drawing.
    figures['100k triangles, full 512 x 512 (2 x 2), planning ms'] = median(full.map((e) => e.phases.plan));
    figures['100k triangles, full 512 x 512 (2 x 2), slowest library call ms'] = median(full.map((e) => e.phases.call));
    figures['100k triangles, full 512 x 512 (2 x 2), combining ms'] = median(full.map((e) => e.phases.combine));
    figures['100k triangles, full 512 x 512 (2 x 2), the rest (messages, drawing) ms'] =
      median(full.map((e) => e.drawn - e.sent - e.phases.plan - e.phases.call - e.phases.combine));
    figures['100k triangles, drag preview 128 x 128, worker ms'] = median(previews.map((e) => e.milliseconds));
    figures['100k triangles, drag preview 128 x 128, request to drawn ms'] = median(previews.map((e) => e.drawn - e.sent));

    // 1M triangles: from the file chosen to its first picture (the preview) and the full one.
    await page.evaluate(() => { window.mellarinViewerTimings.length = 0; });
    await input.uploadFile(sphereStl(work, 'sphere-1m.stl', 1_000_000));
    await ready(page);
    const opened = await timings(page);
    const chosen = opened.find((e) => e.file !== undefined).at;
    const drawn = opened.filter((e) => e.drawn !== undefined);
    // Where the time goes: the file read (parsing starts), parsed (preparing starts), prepared.
    const stepAt = (pattern) => opened.find((e) => e.step !== undefined && pattern.test(e.step))?.at;
    const [read, parsed, prepared] = [/^parsing/, /^preparing/, /^opened$/].map(stepAt);
    figures['1M-triangle STL, reading the file ms'] = read - chosen;
    figures['1M-triangle STL, parsing and import ms'] = parsed - read;
    figures['1M-triangle STL, preparation ms'] = prepared - parsed;
    figures['1M-triangle STL, chosen to first picture ms'] = drawn[0].drawn - chosen;
    figures['1M-triangle STL, chosen to full 512 x 512 ms'] = drawn.find((e) => !e.preview).drawn - chosen;
  } finally {
    await page.close();
  }
  for (const [what, ms] of Object.entries(figures)) t.diagnostic(`${what}: ${Math.round(ms)}`);
  console.log(JSON.stringify(Object.fromEntries(Object.entries(figures).map(([k, v]) => [k, Math.round(v)])), null, 1));
  if (process.env.MELLARIN_VIEWER_TIMINGS) writeFileSync(process.env.MELLARIN_VIEWER_TIMINGS, JSON.stringify(figures, null, 1));
});

// The viewer with files it cannot show, or not in time: each is refused in words (never a raw
// JavaScript message) and leaves no model on screen, its own or the one before; a file opened
// while another is still being prepared replaces it at once; a file past the deadline is given
// up. The page's budgets are lowered through its address so that small files reach them.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { launchBrowser } from './browser.js';
import { sphereStl as sphereStlIn, tetrahedronStl as tetrahedronStlIn, writeModel as writeModelIn } from './models.js';
import { serve } from './static-server.js';
import { gltfWithBin } from '../test/support/model-files.js';

const packageDir = fileURLToPath(new URL('..', import.meta.url));
const work = mkdtempSync(join(tmpdir(), 'mellarin-viewer-files-'));

const writeModel = (name, contents) => writeModelIn(work, name, contents);
const sphereStl = (name, count) => sphereStlIn(work, name, count);
const tetrahedronStl = () => tetrahedronStlIn(work);

const tetrahedron = tetrahedronStl();
const small = sphereStl('small.stl', 24);
const big = sphereStl('big.stl', 1_000_000);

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

async function openPage(query = '') {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  await page.goto(`${server.url}index.html?width=96&height=72${query}`);
  return { page, errors, input: await page.waitForSelector('#file') };
}

const status = (page) => page.$eval('#status', (p) => ({ text: p.textContent, error: p.classList.contains('error') }));
// Whether any pixel of the canvas is drawn (a cleared canvas is all transparent).
const anythingDrawn = (page) => page.$eval('#picture', (c) => c.getContext('2d').getImageData(0, 0, c.width, c.height).data.some((v) => v !== 0));
const waitForState = (page, state, timeout = 60_000) => page.waitForSelector(`#picture[data-state="${state}"]`, { timeout });

// Words a user should never be shown.
const RAW = /TypeError|RangeError|SyntaxError|undefined|null|Cannot read propert|is not a function|at \w+ \(|\.js:\d/;

describe('files the viewer cannot show', () => {
  const cases = [
    ['larger than the byte budget', small, '&maxBytes=1000', /^small\.stl is 1\.6 KB; the viewer opens up to 1000 bytes$/],
    ['more triangles than the budget', small, '&maxTriangles=10', /^small\.stl has 32 triangles; at most 10 are taken$/],
    ['a damaged GLB', writeModel('broken.glb', Buffer.from('glTF\x02\x00\x00\x00garbage of no use')), '', /^cannot read broken\.glb: it is (not a GLB file|damaged)/],
    ['a damaged glTF', writeModel('broken.gltf', '{"asset": {"version": "2.0"}, "meshes": [{"primitives": [{"attributes": {"POSITION": 7}}]}], "nodes": [{"mesh": 0}], "scenes": [{"nodes": [0]}]}'), '', /^cannot read broken\.gltf: it is not a GLTF file the viewer understands, or it is damaged$/],
    ['a glTF file without its buffer', gltfWithBin(work)[0], '', /^box\.gltf needs box\.bin beside it: open it together with the model$/],
    ['files among which there is no model', [writeModel('cube.mtl', 'newmtl red\nKd 1 0 0\n'), writeModel('notes.txt', 'hello')], '', /^no model among cube\.mtl, notes\.txt; open one of stl/],
    ['an OBJ file without faces', writeModel('empty.obj', '# nothing here\nv 0 0 0\n'), '', /^the file holds no triangles the viewer can draw$/],
    ['an unknown format', writeModel('model.xyz', '1 2 3\n'), '', /^cannot read \.xyz files; open one of/],
    // The XML parser stops at the first error (it would report each of them on the console).
    ['a COLLADA file that is not well-formed XML', writeModel('broken.dae', '<?xml version="1.0"?>\n<COLLADA version="1.4.1">\n' +
      '<library_geometries><geometry id="g"><mesh>< /mesh>\x01<<>></geometry>\n'.repeat(20)), '',
    /^the file is not well-formed XML$/],
  ];
  for (const [what, path, query, message] of cases) {
    test(`${what}: said in words, and the model before it cleared`, { timeout: 120_000 }, async () => {
      const { page, input, errors } = await openPage(query);
      try {
        await input.uploadFile(tetrahedron);
        await waitForState(page, 'ready');
        assert.ok(await anythingDrawn(page));
        await input.uploadFile(...[path].flat());
        await waitForState(page, 'error');
        const shown = await status(page);
        assert.ok(shown.error, `${what}: shown as an error`);
        assert.match(shown.text, message);
        assert.doesNotMatch(shown.text, RAW);
        assert.equal(await anythingDrawn(page), false, `${what}: the picture is cleared`);
        assert.equal(await page.$eval('#save', (b) => b.disabled), true);
        assert.deepEqual(errors, [], `${what}: nothing on the console but the viewer's own warning`);
      } finally {
        await page.close();
      }
    });
  }
});

test('a file opened while another is being prepared replaces it at once', { timeout: 180_000 }, async () => {
  const { page, input, errors } = await openPage();
  try {
    // Every status the page shows, kept.
    await page.evaluate(() => {
      window.statusHistory = [];
      const node = document.getElementById('status');
      new MutationObserver(() => window.statusHistory.push(node.textContent)).observe(node, { childList: true, characterData: true, subtree: true });
    });
    await input.uploadFile(big);
    await page.waitForFunction(() => /preparing/.test(document.getElementById('status').textContent));
    await input.uploadFile(small);
    await waitForState(page, 'ready', 30_000);
    assert.match((await status(page)).text, /^small\.stl: /);
    // The big file's work is gone with its worker: nothing of it arrives later.
    await new Promise((resolve) => setTimeout(resolve, 3000));
    assert.match((await status(page)).text, /^small\.stl: /);
    assert.equal(await page.$eval('#picture', (c) => c.dataset.state), 'ready');
    const history = await page.evaluate(() => window.statusHistory);
    assert.ok(history.some((text) => /preparing/.test(text)), 'the big file was being prepared');
    assert.deepEqual(history.filter((text) => /^big\.stl: /.test(text)), [], 'the big file never opened');
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});

test('a file whose preparation runs past the deadline is given up, and the next one opens', { timeout: 180_000 }, async () => {
  const { page, input } = await openPage('&deadline=0.5');
  try {
    await input.uploadFile(big);
    await waitForState(page, 'error', 30_000);
    const shown = await status(page);
    assert.equal(shown.text, 'gave up opening big.stl after 0.5 s: the model is too much for the viewer');
    assert.equal(await anythingDrawn(page), false);
    await input.uploadFile(small);
    await waitForState(page, 'ready', 30_000);
    assert.match((await status(page)).text, /^small\.stl: /);
  } finally {
    await page.close();
  }
});

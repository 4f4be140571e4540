// encodePng: the file decodes (with pngjs, an independent decoder) to the picture's bytes, for
// pictures of one pixel, odd sizes and rendered ones; bad pictures are refused.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';

import { PNG } from 'pngjs';

import { encodePng, fitCamera, load, readStl, render } from '../lib/index.js';
import { octahedron } from './support/scenes.js';

before(() => load());

function randomPicture(width, height, seed) {
  const rgba = new Uint8Array(width * height * 4);
  let x = seed;
  for (let i = 0; i < rgba.length; ++i) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    rgba[i] = x >>> 24;
  }
  return { width, height, rgba };
}

test('the PNG decodes to the picture\'s bytes', async () => {
  const camera = fitCamera(octahedron.positions, octahedron.indices, { width: 33, height: 17 });
  const pictures = [randomPicture(1, 1, 1), randomPicture(7, 3, 2), randomPicture(300, 1, 3), randomPicture(1, 300, 4),
    render({ ...octahedron, width: 33, height: 17, ...camera, shadows: true })];
  for (const picture of pictures) {
    const png = PNG.sync.read(Buffer.from(await encodePng(picture)), { checkCRC: true });
    assert.deepEqual([png.width, png.height], [picture.width, picture.height]);
    assert.ok(Buffer.from(png.data).equals(Buffer.from(picture.rgba)), `${picture.width} x ${picture.height}`);
  }
});

test('encodePng refuses what is no picture', async () => {
  const cases = [
    [null, TypeError, /expected a picture/],
    [{ width: 2, height: 2, rgba: new Uint8Array(15) }, RangeError, /holds 15 bytes; a 2 x 2 picture has 16/],
    [{ width: 0, height: 2, rgba: new Uint8Array(0) }, RangeError, /width must be/],
    [{ width: 1, height: 1.5, rgba: new Uint8Array(6) }, RangeError, /height must be/],
    [{ width: 1, height: 1, rgba: [1, 2, 3, 4] }, TypeError, /Uint8Array/],
  ];
  for (const [picture, type, message] of cases) {
    await assert.rejects(encodePng(picture), (error) => error instanceof type && message.test(error.message));
  }
});

test('render takes readStl\'s result spread into its options', () => {
  const bytes = new Uint8Array(84 + 50);
  const view = new DataView(bytes.buffer);
  view.setUint32(80, 1, true);
  [0, 0, 1, -1, -1, 0, 1, -1, 0, 0, 1, 0].forEach((v, k) => view.setFloat32(84 + 4 * k, v, true));
  const mesh = readStl(bytes);
  const camera = fitCamera(mesh.positions, mesh.indices, { width: 16, height: 16 });
  const spread = render({ ...mesh, width: 16, height: 16, ...camera });
  const { hasFileNormals, ...arrays } = mesh;
  assert.equal(hasFileNormals, true);
  assert.deepEqual(spread, render({ ...arrays, width: 16, height: 16, ...camera }));
  assert.ok(spread.hitPixels > 0);
  assert.throws(() => render({ ...mesh, hasFileNormals: 1, ...camera }), /hasFileNormals: expected true or false/);
});

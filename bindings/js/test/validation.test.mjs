// Argument checks and conversions of the package: bad input throws the right error with a
// message naming the field; typed and plain arrays give the same picture; defaults are applied.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';

import { bakeBox, fitCamera, load, render, version } from '../lib/index.js';
import { KEEP_MEMORY_BYTES, memoryBytes } from '../lib/module.js';
import { octahedron } from './support/scenes.js';

before(() => load());

// An array whose Proxy reports `length` instead of its own.
const lyingLength = (array, length) => new Proxy([...array], { get: (target, key) => (key === 'length' ? length : target[key]) });

const base = { ...octahedron, width: 12, height: 10, eye: [2, 1.5, 3], target: [0, 0, 0] };

describe('render rejects bad input', () => {
  const cases = [
    ['no options', undefined, TypeError, /options object/],
    ['unknown option', { ...base, base_color: [1, 0, 0] }, TypeError, /unknown option "base_color"/],
    ['positions missing', { ...base, positions: undefined }, TypeError, /positions is required/],
    ['positions not a multiple of 3', { ...base, positions: [0, 0, 0, 1, 1, 1, 2, 2] }, RangeError, /positions: .*multiple of 3/],
    ['fewer than 3 vertices', { ...base, positions: [0, 0, 0, 1, 1, 1] }, RangeError, /at least 3 vertices/],
    ['a string among positions', { ...base, positions: [0, 0, 0, 1, '1', 1, 2, 2, 2] }, TypeError, /positions: mixes numbers with string at \[4\]/],
    ['a ragged row', { ...base, positions: [[0, 0, 0], [1, 1], [2, 2, 2]] }, RangeError, /row of 2/],
    ['BigInt64Array', { ...base, normals: new BigInt64Array(9) }, TypeError, /normals/],
    ['an object for colours', { ...base, colors: { length: 3 } }, TypeError, /colors/],
    ['negative index', { ...base, indices: [0, 1, -2] }, RangeError, /0\.\.4294967295/],
    ['index above uint32', { ...base, indices: [0, 1, 2 ** 32] }, RangeError, /0\.\.4294967295/],
    ['fractional index', { ...base, indices: [0, 1, 1.5] }, RangeError, /whole numbers/],
    ['indices not whole triangles', { ...base, indices: [0, 1, 2, 3] }, RangeError, /indices: .*multiple of 3/],
    ['no triangle', { ...base, indices: [] }, RangeError, /at least one triangle/],
    ['indices left out, vertices not in threes', { ...base, indices: undefined, positions: octahedron.positions.slice(0, 12) }, RangeError, /every three vertices/],
    ['eye missing', { ...base, eye: undefined }, TypeError, /eye is required/],
    ['target of two numbers', { ...base, target: [0, 0] }, RangeError, /target: expected three numbers, got 2/],
    ['up as a string', { ...base, up: 'y' }, TypeError, /up: expected three numbers/],
    ['fov as a string', { ...base, fov: '45' }, TypeError, /fov: expected a number, got string/],
    ['ambient as a boolean', { ...base, ambient: true }, TypeError, /ambient/],
    ['shadows as a number', { ...base, shadows: 1 }, TypeError, /shadows: expected true or false/],
    ['width 0', { ...base, width: 0 }, RangeError, /width: must be at least 1/],
    ['fractional height', { ...base, height: 2.5 }, TypeError, /height: must be an integer/],
    ['picture over 2**31 - 1 bytes', { ...base, width: 32768, height: 16384 }, RangeError, /more than the library can address/],
    ['one row over 2**31 - 1 bytes', { ...base, width: 2 ** 29, height: 1 }, RangeError, /2147483648 bytes/],
    ['a row of a string', { ...base, positions: [[0, 0, 0], [1, '1', 1], [2, 2, 2]] }, TypeError, /positions: holds string/],
    // A hole reads as undefined (and would become NaN, a hit everywhere) but is not undefined to
    // every check: each must be refused as undefined is.
    // eslint-disable-next-line no-sparse-arrays
    ['a hole among positions', { ...base, positions: [1, , 0, ...octahedron.positions.slice(3)] }, TypeError, /positions: mixes numbers with a hole at \[1\]/],
    ['undefined among positions', { ...base, positions: [1, undefined, 0, ...octahedron.positions.slice(3)] }, TypeError, /positions: mixes numbers with undefined at \[1\]/],
    // eslint-disable-next-line no-sparse-arrays
    ['a hole in a row', { ...base, positions: [[0, 0, 0], [1, , 1], [2, 2, 2]] }, TypeError, /positions: holds a hole in row \[1\]/],
    // eslint-disable-next-line no-sparse-arrays
    ['a hole for a row', { ...base, positions: [[0, 0, 0], , [2, 2, 2]] }, TypeError, /positions: holds a hole at \[1\]/],
    // eslint-disable-next-line no-sparse-arrays
    ['a hole among colours', { ...base, colors: [0.5, 0.5, , ...octahedron.colors.slice(3)] }, TypeError, /colors: mixes numbers with a hole at \[2\]/],
    // eslint-disable-next-line no-sparse-arrays
    ['a hole among indices', { ...base, indices: [0, , 2] }, TypeError, /indices: mixes numbers with a hole at \[1\]/],
    ['a sparse array of a huge length', { ...base, positions: Object.assign([0, 0, 0], { length: 2 ** 29 }) }, TypeError, /a hole at \[3\]/],
    // Proxies claiming a length their target does not have: refused at the length or at the
    // first element that is not there, without reading (or allocating for) the rest.
    ['a Proxy claiming 2**32 - 1 values', { ...base, positions: lyingLength(octahedron.positions, 2 ** 32 - 1) }, RangeError, /positions: 4294967295 values do not fit/],
    ['a Proxy claiming 2**30 - 3 values', { ...base, positions: lyingLength(octahedron.positions, 2 ** 30 - 3) }, TypeError, /positions: mixes numbers with a hole at \[18\]/],
    ['a Proxy claiming 2**30 - 3 indices', { ...base, indices: lyingLength(octahedron.indices, 2 ** 30 - 3) }, TypeError, /indices: mixes numbers with a hole at \[24\]/],
    ['a Proxy claiming a length of 1e300', { ...base, normals: lyingLength(octahedron.positions, 1e300) }, TypeError, /normals: its length is not a count/],
    ['a Proxy of rows claiming 2**29 rows', { ...base, positions: lyingLength([[0, 0, 0], [1, 0, 0], [0, 1, 0]], 2 ** 29) }, RangeError, /1610612736 values do not fit/],
    ['a Proxy of rows claiming 2**28 rows', { ...base, positions: lyingLength([[0, 0, 0], [1, 0, 0], [0, 1, 0]], 2 ** 28) }, TypeError, /positions: holds a hole at \[3\]/],
  ];
  for (const [name, options, type, message] of cases) {
    test(name, () => assert.throws(() => render(options), (error) => error instanceof type && message.test(error.message)));
  }
});

test('a call that needs a lot of memory leaves the module with little', () => {
  const small = render(base);
  const before = memoryBytes();
  assert.ok(before <= KEEP_MEMORY_BYTES);
  // 6000 x 6000 RGBA is 144 MB, beyond what is kept.
  const big = render({ ...base, width: 6000, height: 6000 });
  assert.equal(big.rgba.length, 6000 * 6000 * 4);
  assert.ok(memoryBytes() <= KEEP_MEMORY_BYTES, `${memoryBytes()} bytes kept`);
  // The new instance gives the same bytes, and so does the old picture's copy.
  assert.deepEqual(render(base), small);
  assert.equal(big.rgba[3], 255);
});

test('typed arrays, other typed arrays, plain and nested arrays give the same picture', () => {
  const reference = render(base);
  const rows = (flat) => Array.from({ length: flat.length / 3 }, (_, i) => flat.slice(3 * i, 3 * i + 3));
  const variants = [
    { ...base, positions: Float32Array.from(base.positions), indices: Uint32Array.from(base.indices), colors: Float32Array.from(base.colors) },
    { ...base, positions: Float64Array.from(base.positions), indices: Int32Array.from(base.indices), colors: Float64Array.from(base.colors) },
    { ...base, positions: rows(base.positions), indices: rows(base.indices), colors: rows(base.colors) },
    { ...base, indices: Float32Array.from(base.indices) },
  ];
  for (const options of variants) assert.deepEqual(render(options), reference);
});

test('values beyond float32 become infinities, as a C cast makes them', () => {
  const big = render({ ...base, positions: [1e39, 0, 0, ...base.positions.slice(3)] });
  const inf = render({ ...base, positions: [Infinity, 0, 0, ...base.positions.slice(3)] });
  assert.deepEqual(big, inf);
});

test('fields left out take the Python binding defaults', () => {
  const explicit = render({
    ...base, up: [0, 1, 0], fov: 45, light: [2, 1.5, 3], ambient: 0.2, diffuse: 0.9,
    baseColor: [0.8, 0.8, 0.8], background: [0, 0, 0], shadows: false,
  });
  assert.deepEqual(render(base), explicit);
  const { width, height } = render({ ...octahedron, eye: [0, 0, 3], target: [0, 0, 0] });
  assert.deepEqual([width, height], [256, 256]);
});

test('a picture is width * height * 4 bytes, background with alpha 255 where nothing is hit', () => {
  const result = render({ ...base, eye: [0, 0, -50], target: [0, 0, -100], background: [0.5, -1, 2] });
  assert.equal(result.rgba.length, 12 * 10 * 4);
  assert.equal(result.hitPixels, 0);
  for (let i = 0; i < result.rgba.length; i += 4) assert.deepEqual([...result.rgba.subarray(i, i + 4)], [128, 0, 255, 255]);
});

test('the caller\'s arrays are not changed and the result does not alias the module memory', () => {
  const positions = Float32Array.from(base.positions);
  const first = render({ ...base, positions });
  const copy = first.rgba.slice();
  render({ ...base, positions, background: [1, 1, 1], width: 40, height: 40 });
  assert.deepEqual(first.rgba, copy);
  assert.deepEqual(positions, Float32Array.from(base.positions));
});

describe('fitCamera, bakeBox and version reject bad input', () => {
  const cases = [
    ['fov 180', () => fitCamera(base.positions, null, { fov: 180 }), RangeError, /strictly between 0 and 180/],
    ['fov NaN', () => fitCamera(base.positions, null, { fov: NaN }), RangeError, /strictly between/],
    ['unknown view', () => fitCamera(base.positions, null, { view: 'side' }), RangeError, /unknown view "side"/],
    ['view of three angles', () => fitCamera(base.positions, null, { view: [1, 2, 3] }), TypeError, /azimuth, elevation/],
    ['unknown option', () => fitCamera(base.positions, null, { size: [3, 3] }), TypeError, /unknown option "size"/],
    ['bad index', () => fitCamera(base.positions, [0, 1, -1]), RangeError, /indices/],
    ['bakeBox of a string', () => bakeBox(1, '2', 3), TypeError, /height: expected a number/],
  ];
  for (const [name, call, type, message] of cases) {
    test(name, () => assert.throws(call, (error) => error instanceof type && message.test(error.message)));
  }
});

test('bakeBox follows the library\'s rules, version is 0.1.0', () => {
  assert.deepEqual(bakeBox(2, 4, 6), { vertexCount: 24, triangleCount: 12, boundsMin: [-1, -2, -3], boundsMax: [1, 2, 3] });
  const tiny = Math.fround(Math.fround(0.0001) * 0.5);
  assert.deepEqual(bakeBox(0, -5, NaN).boundsMax, [tiny, tiny, tiny]);
  assert.deepEqual(bakeBox(Infinity, 1, 1).boundsMin, [-Infinity, -0.5, -0.5]);
  assert.equal(version(), '0.1.0');
});

test('load() returns one promise for every call', async () => {
  assert.equal(load(), load());
  await load();
});

// The package against the native library: the same pictures, byte for byte, as the Python
// binding gives over libmellarin_core; the same cameras as the Python and C++ framing; the
// same box summaries and version text.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';

import { bakeBox, fitCamera, load, render, version, VIEWS } from '../lib/index.js';
import { framing, nativeTestOptions, python } from './support/native.js';
import { fitCases, renderCases } from './support/scenes.js';

before(() => load());

function firstDifference(a, b) {
  for (let i = 0; i < Math.min(a.length, b.length); ++i) {
    if (a[i] !== b[i]) return `pixel ${i >> 2} byte ${i & 3}: ${a[i]} vs ${b[i]}`;
  }
  return `lengths ${a.length} vs ${b.length}`;
}

test('pictures equal the native library\'s, byte for byte', nativeTestOptions(), () => {
  const native = python({ renders: renderCases.map((c) => c.options) });
  renderCases.forEach(({ name, options }, i) => {
    const ours = render(options);
    const theirs = native.renders[i];
    assert.deepEqual([ours.width, ours.height, ours.hitPixels, ours.shadowedPixels], theirs.stats, name);
    assert.ok(ours.hitPixels > 0, `${name}: the scene shows the mesh`);
    assert.ok(Buffer.from(ours.rgba).equals(Buffer.from(theirs.rgba)), `${name}: ${firstDifference(ours.rgba, theirs.rgba)}`);
  });
});

// The sines, cosines and tangents differ between engines in the last bit now and then (see
// lib/camera.js), so the doubles are held to a few ulps; the floats the library is given,
// which decide the picture, must be equal.
function ulpsApart(a, b) {
  if (a === b) return 0;
  const view = new DataView(new ArrayBuffer(16));
  view.setFloat64(0, a);
  view.setFloat64(8, b);
  return Number(view.getBigInt64(0) - view.getBigInt64(8)) * (a < 0 === b < 0 ? 1 : Infinity);
}

test('fitCamera gives the Python binding\'s and the command-line tool\'s cameras', nativeTestOptions(), () => {
  const fromPython = python({ fits: fitCases }).fits;
  const fromCpp = framing(fitCases, VIEWS);
  let exact = 0;
  let coordinates = 0;
  fitCases.forEach(([positions, indices, options], i) => {
    const ours = fitCamera(positions, indices, options);
    for (const [label, other] of [['Python', fromPython[i]], ['C++', fromCpp[i]]]) {
      const where = `case ${i} (${JSON.stringify(options)}) against ${label}`;
      assert.deepEqual(ours.target, other.target, where);
      assert.deepEqual(ours.up, other.up, where);
      ours.eye.forEach((x, k) => {
        ++coordinates;
        if (Object.is(x, other.eye[k])) ++exact;
        assert.ok(Math.abs(ulpsApart(x, other.eye[k])) <= 4, `${where}: eye ${ours.eye} vs ${other.eye}`);
        assert.equal(Math.fround(x), Math.fround(other.eye[k]), `${where}: eye as floats`);
      });
    }
  });
  console.log(`fitCamera: ${exact} of ${coordinates} eye coordinates equal to the last bit`);
});

test('bakeBox and version equal the native library\'s', nativeTestOptions(), () => {
  const boxes = [[2, 4, 6], [0, -5, NaN], [Infinity, 1, 1], [-Infinity, 0.0001, 0.0002], [1e-30, 3.5, 1e38], [0.1, 0.2, 0.3]];
  const native = python({ boxes });
  assert.equal(version(), native.version);
  boxes.forEach((dims, i) => {
    const ours = bakeBox(...dims);
    const [vertexCount, triangleCount, boundsMin, boundsMax] = native.boxes[i];
    assert.deepEqual(ours, { vertexCount, triangleCount, boundsMin, boundsMax }, JSON.stringify(dims));
  });
});

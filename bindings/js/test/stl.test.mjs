// The STL reader: binary and ASCII files of the same facets give the same arrays; facets at
// infinity are dropped, normals are made unit length, -0 becomes +0.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { readStl } from '../lib/index.js';

const facets = [
  { normal: [0, 0, 2], corners: [[0, 0, 0], [1, 0, 0], [0, 1, 0]] },
  { normal: [0, 0, 0], corners: [[-0, 0, 1], [1, 0, 1], [0, 1, 1]] },
  { normal: [1, 1, 0], corners: [[0, 0, Infinity], [1, 0, 0], [0, 1, 0]] },
  { normal: [0.1, 0.2, 0.3], corners: [[0.1, 0.2, 0.3], [1.5, -2.25, 3], [1e-3, 7, -1e6]] },
];

function binaryStl(list) {
  const view = new DataView(new ArrayBuffer(84 + 50 * list.length));
  view.setUint32(80, list.length, true);
  list.forEach((f, i) => {
    [...f.normal, ...f.corners.flat()].forEach((v, k) => view.setFloat32(84 + 50 * i + 4 * k, v, true));
  });
  return new Uint8Array(view.buffer);
}

function asciiStl(list) {
  const lines = ['solid test'];
  for (const f of list) {
    lines.push(`  facet normal ${f.normal.map(String).join(' ')}`, '    outer loop');
    for (const c of f.corners) lines.push(`      vertex ${c.map((v) => (Object.is(v, -0) ? '-0' : String(v))).join(' ')}`);
    lines.push('    endloop', '  endfacet');
  }
  lines.push('endsolid test');
  return new TextEncoder().encode(lines.join('\n'));
}

test('binary and ASCII give the same mesh', () => {
  const binary = readStl(binaryStl(facets));
  const ascii = readStl(asciiStl(facets));
  assert.deepEqual(ascii, binary);
  // The facet with a corner at infinity is gone: three facets, nine vertices.
  assert.equal(binary.positions.length, 27);
  assert.deepEqual(Array.from(binary.indices), [0, 1, 2, 3, 4, 5, 6, 7, 8]);
  assert.ok(Object.is(binary.positions[9], 0), '-0 is read as +0');
  assert.deepEqual(Array.from(binary.normals.subarray(0, 3)), [0, 0, 1]);
  assert.deepEqual(Array.from(binary.normals.subarray(9, 12)), [0, 0, 0], 'a zero normal stays zero');
  const len = Math.hypot(...binary.normals.subarray(18, 21));
  assert.ok(Math.abs(len - 1) < 1e-7);
  assert.equal(binary.hasFileNormals, true);
  assert.deepEqual(Array.from(binary.positions.subarray(18, 21)), [0.1, 0.2, 0.3].map(Math.fround));
});

test('neither binary nor ASCII is rejected', () => {
  assert.throws(() => readStl(new TextEncoder().encode('hello world, not a mesh')), SyntaxError);
  assert.throws(() => readStl(new TextEncoder().encode('solid x facet normal 0 0 1 outer loop vertex 0 zero 0')), /expected a number/);
});

// The preparation module (lib/mellarin_meshprep.wasm) as the package uses it: what it asks of
// its host, and a mesh large enough to grow its memory mid-step (the arrays are read back
// through views made after every call) and past what an instance keeps (it is replaced, and a
// texture held in the old one is made again in the new).
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { test } from 'node:test';

const url = new URL('../lib/mellarin_meshprep.wasm', import.meta.url);
const skip = existsSync(url) ? false : 'module not built (npm run build)';

test('the preparation module imports only the output calls libc++ names, which the package stubs', { skip }, () => {
  const imports = WebAssembly.Module.imports(new WebAssembly.Module(readFileSync(url)));
  assert.deepEqual(imports.map(({ module, name }) => `${module}.${name}`).sort(),
    ['wasi_snapshot_preview1.fd_close', 'wasi_snapshot_preview1.fd_seek', 'wasi_snapshot_preview1.fd_write']);
});

// A bumpy n x n grid of squares, no normals, one corner colour given.
function grid(n) {
  const vertexCount = (n + 1) * (n + 1);
  const positions = new Float32Array(3 * vertexCount);
  for (let j = 0; j <= n; ++j) {
    for (let i = 0; i <= n; ++i) {
      const x = (i / n) * 4 - 2;
      const z = (j / n) * 4 - 2;
      positions.set([x, 0.3 * Math.sin(3 * x + z), z], 3 * (j * (n + 1) + i));
    }
  }
  const indices = new Uint32Array(6 * n * n);
  let k = 0;
  for (let j = 0; j < n; ++j) {
    for (let i = 0; i < n; ++i) {
      const a = j * (n + 1) + i;
      indices.set([a, a + n + 1, a + 1, a + 1, a + n + 1, a + n + 2], k);
      k += 6;
    }
  }
  const colors = new Float32Array(3 * vertexCount);
  colors.set([1, 0, 0]);
  const hasColor = new Array(vertexCount).fill(false);
  hasColor[0] = true;
  return { positions, normals: new Float32Array(3 * vertexCount), colors, hasColor, indices, hasFileNormals: false };
}

const digest = (arrays) => arrays.map((a) => Buffer.from(a.buffer, a.byteOffset, a.byteLength).toString('base64')).join('|');

test('a mesh that grows the memory past what is kept: same results, and a fresh instance after', { skip, timeout: 120_000 }, async () => {
  const { prepareMesh, planPicture } = await import('../lib/model/pipeline.js');
  const { KEEP_MEMORY_BYTES, preparationMemoryBytes } = await import('../lib/model/preparation-module.js');
  const { TextureSampler } = await import('../lib/model/texture.js');
  const { textureRgba } = await import('./support/model-files.js');
  // A texture made in the module before the instance is replaced is made again in the new one.
  const texture = new TextureSampler({ ...textureRgba(16, 12, { holes: true }), hasAlpha: true });
  const samples = () => JSON.stringify([[0.1, 0.2, 0.5], [0.7, 0.9, 3], [1.3, -0.4, 8], [0.5, 0.5, 0]]
    .map(([u, v, footprint]) => { const rgb = texture.sample(u, v, footprint); return [...rgb, rgb.alpha]; }));
  const sampledBefore = samples();
  const small = () => {
    const mesh = prepareMesh(grid(20), 'obj');
    const plan = planPicture(mesh, { width: 64, height: 48, view: [200, 20] });
    return digest([mesh.positions, mesh.normals, mesh.colors, mesh.hasColor, mesh.indices,
      plan.arrays.positions, plan.arrays.normals, plan.arrays.colors, plan.arrays.indices]);
  };
  const before = small();
  const big = prepareMesh(grid(700), 'obj');
  assert.ok(preparationMemoryBytes() <= KEEP_MEMORY_BYTES, `${preparationMemoryBytes()} bytes kept`);
  // Seen from below, every triangle is turned and its vertices' normals reversed.
  const plan = planPicture(big, { width: 64, height: 48, view: [0, -60] });
  assert.equal(plan.arrays.indices.length, big.indices.length);
  for (let v = 0; v < big.normals.length; v += 3 * 997) assert.equal(plan.arrays.normals[v + 1], -big.normals[v + 1]);
  assert.ok(preparationMemoryBytes() <= KEEP_MEMORY_BYTES, `${preparationMemoryBytes()} bytes kept`);
  assert.equal(small(), before);
  assert.equal(samples(), sampledBefore);
});

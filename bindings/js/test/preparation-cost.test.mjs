// The package's (and the viewer's) preparation grows as n log n whatever the triangles are like, as the
// command-line tool's does: each family at two sizes ten times apart, the larger costing at
// most 30 times the smaller (a walk of a fan for each of its corners gives 100). Costs are the
// process's CPU time, the least of three runs.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { test } from 'node:test';

const skip = existsSync(new URL('../lib/mellarin.wasm', import.meta.url)) ? false : 'module not built (npm run build)';

// n triangles from corner(t, k), each corner its own vertex, as the viewer's import gives a
// triangle soup before its weld.
function soup(n, corner) {
  const positions = new Float32Array(9 * n);
  for (let t = 0; t < n; ++t) {
    for (let k = 0; k < 3; ++k) positions.set(corner(t, k), 9 * t + 3 * k);
  }
  return {
    positions, normals: new Float32Array(9 * n), colors: new Float32Array(9 * n),
    hasColor: new Array(3 * n).fill(0), indices: Uint32Array.from({ length: 3 * n }, (_, i) => i),
    hasFileNormals: false,
  };
}

const families = {
  'one point': (n) => soup(n, () => [0.5, 0.5, 0.5]),
  'one edge': (n) => soup(n, (t, k) => [k === 0 ? 0 : k === 1 ? 1 : (t % 8) / 8, 0, 0]),
  'coincident copies': (n) => soup(n, (t, k) => [[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]][[[0, 2, 1], [0, 1, 3], [0, 3, 2], [1, 2, 3]][t % 4][k]]),
  'huge fan': (n) => soup(n, (t, k) => {
    if (k === 0) return [0, 0, 1];
    const a = (2 * Math.PI * (t + (k === 2 ? 1 : 0))) / n;
    return [Math.cos(a), Math.sin(a), 0];
  }),
};

function cpuSeconds(run) {
  let best = Infinity;
  for (let i = 0; i < 3; ++i) {
    const start = process.cpuUsage();
    run();
    const used = process.cpuUsage(start);
    best = Math.min(best, (used.user + used.system) / 1e6);
  }
  return best;
}

test('preparation grows as n log n for degenerate, repeated and fanned triangles', { skip, timeout: 120_000 }, async () => {
  const { prepareMesh } = await import('../lib/model/pipeline.js');
  const { ModelError } = await import('../lib/model/model-error.js');
  // Triangles that weld into one point are refused in words, once the weld has run.
  const prepare = (family, mesh) => {
    try {
      prepareMesh(mesh, 'stl');
      assert.notEqual(family, 'one point', 'a mesh of one point is refused');
    } catch (error) {
      if (!(error instanceof ModelError) || family !== 'one point') throw error;
    }
  };
  for (const [family, make] of Object.entries(families)) {
    const small = cpuSeconds(() => prepare(family, make(10000)));
    const large = cpuSeconds(() => prepare(family, make(100000)));
    assert.ok(large < 30 * Math.max(small, 0.002), `${family}: ${small} s for 10000, ${large} s for 100000`);
  }
});

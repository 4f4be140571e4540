// The package's two builds of the library: load() takes mellarin_simd128.wasm where the engine
// validates SIMD128 code (every Node the package supports does) and mellarin.wasm elsewhere;
// both must give the same pictures. Each module renders in a process of its own, since a
// process loads one module once.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { SIMD128 } from '../lib/index.js';

const lib = new URL('../lib/', import.meta.url);
const built = ['mellarin.wasm', 'mellarin_simd128.wasm'].every((name) => existsSync(new URL(name, lib)));
const skip = built ? false : 'modules not built (npm run build)';

test('Node validates the SIMD probe, so load() takes the SIMD128 module', () => {
  assert.equal(SIMD128, true);
});

// Each case's stats and a digest of its picture, rendered by the module at `name`.
function picturesOf(name) {
  const script = `
    import { createHash } from 'node:crypto';
    import { readFile } from 'node:fs/promises';
    import { load, render } from ${JSON.stringify(new URL('index.js', lib).href)};
    import { renderCases, soup } from ${JSON.stringify(new URL('../test/support/scenes.js', lib).href)};
    await load(await readFile(new URL(${JSON.stringify(new URL(name, lib).href)})));
    const cases = [...renderCases, { name: 'a larger soup with shadows', options: { ...soup(4000, 3),
      width: 160, height: 120, eye: [2.5, 2, 3.5], target: [0, 0, 0], light: [0.3, 1, 0.4], shadows: true } }];
    console.log(JSON.stringify(cases.map(({ name, options }) => {
      const out = render(options);
      return [name, out.hitPixels, out.shadowedPixels, createHash('sha256').update(out.rgba).digest('hex')];
    })));`;
  return JSON.parse(execFileSync(process.execPath, ['--input-type=module', '-e', script],
    { encoding: 'utf8', timeout: 120_000 }));
}

test('the SIMD128 module gives the scalar module\'s pictures', { skip }, () => {
  const scalar = picturesOf('mellarin.wasm');
  const simd = picturesOf('mellarin_simd128.wasm');
  assert.ok(scalar.some(([, hit, shadowed]) => hit > 1000 && shadowed > 0), 'a case with shadows on many pixels');
  assert.deepEqual(simd, scalar);
});

// The viewer reads numbers of text formats as the command-line tool's importer does (so that
// ASCII PLY, OBJ and STL files give its bytes): importerFloat against Assimp's own reader on a
// table of awkward cases and many seeded random decimals. And the sub-pixel cameras of its
// supersampling against the tool's own code.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const header = '/usr/include/assimp/fast_atof.h';
const viewerModule = new URL('../lib/model/import-mesh.js', import.meta.url);
const skip = !existsSync(header) ? 'Assimp headers not installed (libassimp-dev)'
  : !existsSync(new URL('../viewer/vendor/three/build/three.core.js', import.meta.url)) ? 'viewer not built (npm run build)' : false;

const viewerSkip = existsSync(new URL('../viewer/vendor/mellarin/index.js', import.meta.url)) ? false : 'viewer not built (npm run build)';

function assimpBits(texts) {
  const dir = mkdtempSync(join(tmpdir(), 'mellarin-atof-'));
  try {
    const probe = join(dir, 'probe');
    execFileSync(process.env.CXX ?? 'c++', ['-std=c++17', '-O2', '-o', probe,
      fileURLToPath(new URL('./support/importer_float_probe.cpp', import.meta.url)), '-lassimp'], { stdio: 'inherit', timeout: 120_000 });
    return execFileSync(probe, { input: `${texts.join('\n')}\n`, timeout: 60_000 }).toString().trim().split('\n');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const bitsOf = (value) => new Uint32Array(Float32Array.of(value).buffer)[0].toString(16).padStart(8, '0');

test('importerFloat reads numbers as the importer does', { skip }, async () => {
  const { importerFloat } = await import(viewerModule);
  const cases = ['0', '-0', '1', '+2.5', '0.1', '.5', '-.25', '3.', '1e3', '1.5E-3', '-2.25e+2', '16777217',
    '123456789012', '0.1234567890123456789', '7.0000001', '1.301895', '0.122622', '2.550061', 'nan', '-inf',
    'Infinity', '1,5', '0.000001', '99999999999999999999'];
  let seed = 3;
  const next = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  for (let i = 0; i < 3000; ++i) {
    const digits = 1 + Math.floor(next() * 9);
    const scale = 10 ** Math.floor(next() * 6 - 2);
    const sign = next() < 0.3 ? '-' : '';
    cases.push(`${sign}${(next() * scale).toFixed(digits)}`);
    if (i % 10 === 0) cases.push(`${sign}${(next() * 10).toFixed(3)}e${Math.floor(next() * 20 - 10)}`);
  }
  const expected = assimpBits(cases);
  let nearest = 0;
  cases.forEach((text, i) => {
    assert.equal(bitsOf(importerFloat(text)), expected[i], `${JSON.stringify(text)}`);
    if (bitsOf(Number(text.replace(',', '.'))) !== expected[i]) ++nearest;
  });
  // The point of the exercise: the importer is not the nearest float for a good share of them.
  assert.ok(nearest > 0, 'some numbers differ from the nearest float');
  console.log(`importerFloat: ${cases.length} numbers, ${nearest} of them not the nearest float`);
});

// The sub-pixel cameras of the viewer's supersampling against the tool's, for the field of view
// the viewer offers (45 degrees, where the engine's tangent is glibc's), over seeded random
// cameras, sizes and sample positions.
test('subPixelParams moves the target as the tool does', { skip: viewerSkip }, async () => {
  const { subPixelParams } = await import(new URL('../lib/model/supersample.js', import.meta.url));
  const root = fileURLToPath(new URL('../../..', import.meta.url));
  let seed = 11;
  const next = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const point = (scale) => [0, 1, 2].map(() => Math.fround((next() * 2 - 1) * scale));
  const cases = [];
  for (let i = 0; i < 2000; ++i) {
    const factor = 2 + Math.floor(next() * 3);
    cases.push({
      width: 1 + Math.floor(next() * 1000),
      height: 1 + Math.floor(next() * 1000),
      fov: 45,
      eye: point(5),
      target: point(0.5),
      up: i % 3 === 0 ? [0, 1, 0] : point(1),
      factor,
      sx: Math.floor(next() * factor),
      sy: Math.floor(next() * factor),
    });
  }
  const dir = mkdtempSync(join(tmpdir(), 'mellarin-subpixel-'));
  try {
    const probe = join(dir, 'probe');
    execFileSync(process.env.CXX ?? 'c++', ['-std=c++17', '-O2', '-ffp-contract=off', '-o', probe,
      `-I${join(root, 'tools')}`, `-I${join(root, 'include')}`,
      fileURLToPath(new URL('./support/subpixel_probe.cpp', import.meta.url)),
      join(root, 'tools', 'meshprep', 'sub_pixel_camera.cpp')], { stdio: 'inherit', timeout: 120_000 });
    const input = cases.map((c) => [c.width, c.height, c.fov, c.factor, c.sx, c.sy, ...c.eye, ...c.target, ...c.up].join(' '));
    const lines = execFileSync(probe, { input: `${input.join('\n')}\n`, timeout: 60_000 }).toString().trim().split('\n');
    cases.forEach((c, i) => {
      const ours = subPixelParams(c, c.factor, c.sx, c.sy).target;
      assert.deepEqual(ours, lines[i].trim().split(/\s+/).map((t) => Math.fround(Number(t))), JSON.stringify(c));
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

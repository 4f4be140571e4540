// The WebAssembly module against the native library on one scene: a displaced sphere of about
// 100k triangles (smooth normals, vertex colours) at 512 x 512 with shadows, rendered by each
// given module under Node and by the native shared library (through Python's ctypes, started
// from here), fastest of several calls each. Prints milliseconds, the ratio to native and a
// digest of each picture (they must be equal).
// Usage: node bench/wasm_bench.mjs LIBMELLARIN_CORE.so MODULE.wasm [MODULE.wasm ...]
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const args = process.argv.slice(2);
const oneModule = args[0] === '--module' ? args[1] : null;
const [nativeLibrary, ...modules] = oneModule === null ? args : [null];
if (oneModule === null && (!nativeLibrary || modules.length === 0)) {
  console.error('usage: node bench/wasm_bench.mjs LIBMELLARIN_CORE.so MODULE.wasm [MODULE.wasm ...]');
  process.exit(2);
}

function sphere(stacks, slices) {
  const positions = [];
  const normals = [];
  const colors = [];
  for (let i = 0; i <= stacks; i++) {
    const theta = (Math.PI * i) / stacks;
    for (let j = 0; j < slices; j++) {
      const phi = (2 * Math.PI * j) / slices;
      const n = [Math.sin(theta) * Math.cos(phi), Math.cos(theta), Math.sin(theta) * Math.sin(phi)];
      const r = 1 + 0.05 * Math.sin(9 * theta) * Math.cos(7 * phi);
      positions.push(r * n[0], r * n[1], r * n[2]);
      normals.push(...n);
      colors.push(0.5 + 0.4 * n[0], 0.5 + 0.4 * n[1], 0.5 + 0.4 * n[2]);
    }
  }
  const indices = [];
  for (let i = 0; i < stacks; i++) {
    for (let j = 0; j < slices; j++) {
      const a = i * slices + j;
      const b = i * slices + ((j + 1) % slices);
      indices.push(a, a + slices, b, b, a + slices, b + slices);
    }
  }
  return {
    positions: new Float32Array(positions),
    normals: new Float32Array(normals),
    colors: new Float32Array(colors),
    indices: new Uint32Array(indices),
  };
}

const mesh = sphere(158, 320);
const scene = {
  ...mesh, width: 512, height: 512, eye: [1.6, 1.2, 2.6], target: [0, 0, 0], light: [0.4, 1, 0.6],
  shadows: true,
};
const runs = 7;

function fastest(call) {
  let best = Infinity;
  let last;
  for (let i = 0; i < runs; i++) {
    const start = process.hrtime.bigint();
    last = call();
    best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e6);
  }
  return { ms: best, last };
}


// One module in a process of its own (the package's loader keeps one instance per process).
if (oneModule !== null) {
  const library = await import('../bindings/js/lib/render.js');
  const loader = await import('../bindings/js/lib/module.js');
  await loader.load(readFileSync(oneModule));
  const { ms, last } = fastest(() => library.render(scene));
  console.log(JSON.stringify({ ms, hit: last.hitPixels, shadowed: last.shadowedPixels,
    digest: createHash('sha256').update(last.rgba).digest('hex').slice(0, 16) }));
  process.exit(0);
}

// Native: the same arrays and parameter record through ctypes.
const dir = mkdtempSync(join(tmpdir(), 'mellarin-wasm-bench-'));
for (const key of ['positions', 'normals', 'colors', 'indices']) {
  writeFileSync(join(dir, key), Buffer.from(mesh[key].buffer));
}
const python = `
import ctypes, hashlib, sys, time
lib = ctypes.CDLL(sys.argv[1])
d = sys.argv[2]
def arr(name, ctype):
    raw = open(d + '/' + name, 'rb').read()
    return (ctype * (len(raw) // 4)).from_buffer_copy(raw)
p, n, c = arr('positions', ctypes.c_float), arr('normals', ctypes.c_float), arr('colors', ctypes.c_float)
i = arr('indices', ctypes.c_uint32)
class Params(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int32), ('height', ctypes.c_int32), ('eye', ctypes.c_float * 3),
                ('target', ctypes.c_float * 3), ('up', ctypes.c_float * 3), ('fov_degrees', ctypes.c_float),
                ('light_dir', ctypes.c_float * 3), ('ambient', ctypes.c_float), ('diffuse', ctypes.c_float),
                ('base_color', ctypes.c_float * 3), ('background', ctypes.c_float * 3), ('shadows', ctypes.c_int32)]
class Stats(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int32), ('height', ctypes.c_int32), ('hit_pixels', ctypes.c_int32),
                ('shadowed_pixels', ctypes.c_int32)]
lib.kel_render_mesh_rgba.restype = Stats
pr = Params(512, 512, (1.6, 1.2, 2.6), (0, 0, 0), (0, 1, 0), 45, (0.4, 1, 0.6), 0.2, 0.9, (0.8, 0.8, 0.8), (0, 0, 0), 1)
rgba = (ctypes.c_uint8 * (512 * 512 * 4))()
best = 1e9
for _ in range(${runs}):
    t = time.perf_counter()
    s = lib.kel_render_mesh_rgba(p, len(p), n, len(n), c, len(c), i, len(i), ctypes.byref(pr), rgba, len(rgba))
    best = min(best, (time.perf_counter() - t) * 1000)
print(best, s.hit_pixels, s.shadowed_pixels, hashlib.sha256(bytes(rgba)).hexdigest()[:16])
`;
const [nativeMs, nativeHit, nativeShadowed, nativeDigest] =
  execFileSync('python3', ['-c', python, nativeLibrary, dir]).toString().trim().split(' ');
console.log(`triangles ${mesh.indices.length / 3}, 512 x 512, shadows on`);
console.log(`native library      ${Number(nativeMs).toFixed(1)} ms  hit ${nativeHit} shadowed ${nativeShadowed}  ${nativeDigest}`);

let failed = false;
for (const path of modules) {
  const out = JSON.parse(execFileSync(process.execPath,
    [new URL(import.meta.url).pathname, '--module', path]).toString());
  const ratio = out.ms / Number(nativeMs);
  console.log(`${path.slice(-40).padEnd(40)} ${out.ms.toFixed(1)} ms  ${ratio.toFixed(2)} x native` +
    `  hit ${out.hit} shadowed ${out.shadowed}  ${out.digest}`);
  if (out.digest !== nativeDigest) failed = true;
}
if (failed) {
  console.error('a module gave other pixels than the native library');
  process.exit(1);
}

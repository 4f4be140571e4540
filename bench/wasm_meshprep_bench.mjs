// The JavaScript package's mesh preparation (the program's code in lib/mellarin_meshprep.wasm)
// under Node, step by step: the weld of a 1M-triangle soup (as an STL file gives it), the
// preparation of the welded mesh (up axis, closed parts, normals), one picture's arrays (faces
// turned to the camera, lit colours), and the texture detail of a textured cube split for a
// 512-pixel picture. Each step's first run in this process (the engine's first code) and the
// fastest of the others, in milliseconds, with a digest of what it made.
// Usage: node bench/wasm_meshprep_bench.mjs [TRIANGLES]   (default 1000000; after npm run build)
import { createHash } from 'node:crypto';

const lib = new URL('../bindings/js/lib/', import.meta.url);
const { load } = await import(new URL('index.js', lib));
const { planPicture, prepareMesh } = await import(new URL('model/pipeline.js', lib));
const { refineInModule, weldInModule } = await import(new URL('model/preparation-module.js', lib));
const { TextureSampler } = await import(new URL('model/texture.js', lib));
await load();

const triangles = Number(process.argv[2] ?? 1000000);
const side = Math.max(1, Math.round(Math.sqrt(triangles / 2)));
const RUNS = 5;

// A bumpy grid of side x side squares as a soup: a vertex for each corner, no normals.
function soup() {
  const n = 2 * side * side;
  const positions = new Float32Array(9 * n);
  let c = 0;
  for (let j = 0; j < side; ++j) {
    for (let i = 0; i < side; ++i) {
      for (const [di, dj] of [[0, 0], [0, 1], [1, 0], [1, 0], [0, 1], [1, 1]]) {
        const x = ((i + di) / side) * 4 - 2;
        const z = ((j + dj) / side) * 4 - 2;
        positions.set([x, 0.3 * Math.sin(3 * x + z) + 0.1 * Math.cos(7 * z), z], 3 * c++);
      }
    }
  }
  return { positions, normals: new Float32Array(0), colors: new Float32Array(0), hasColor: new Uint8Array(0),
    indices: Uint32Array.from({ length: 3 * n }, (_, k) => k), hasFileNormals: false };
}

// A cube of 12 textured triangles over a 256 x 256 texture, before the weld.
function texturedCube() {
  // Gradients and rings: colour that varies at every scale the split looks at.
  const rgba = new Uint8Array(256 * 256 * 4);
  for (let y = 0; y < 256; ++y) {
    for (let x = 0; x < 256; ++x) {
      const ring = Math.round(127.5 + 127.5 * Math.sin(Math.hypot(x - 128, y - 128) / 6));
      rgba.set([x, y, ring, 255], 4 * (256 * y + x));
    }
  }
  const texture = new TextureSampler({ width: 256, height: 256, rgba, hasAlpha: false });
  const corners = [[-1, -1, -1], [1, -1, -1], [1, 1, -1], [-1, 1, -1], [-1, -1, 1], [1, -1, 1], [1, 1, 1], [-1, 1, 1]];
  const faces = [[0, 3, 2, 1], [4, 5, 6, 7], [0, 1, 5, 4], [1, 2, 6, 5], [2, 3, 7, 6], [3, 0, 4, 7]];
  const m = { positions: [], normals: [], colors: [], hasColor: [], indices: [] };
  const s = { materials: [{ texture, cutoff: -1 }], uv: [], tint: [], material: [] };
  for (const face of faces) {
    const first = m.hasColor.length;
    face.forEach((v, k) => {
      m.positions.push(...corners[v]);
      m.normals.push(0, 0, 0);
      m.colors.push(1, 1, 1);
      m.hasColor.push(true);
      s.uv.push(k === 1 || k === 2 ? 1 : 0, k >= 2 ? 1 : 0);
      s.tint.push(1, 1, 1);
    });
    m.indices.push(first, first + 1, first + 2, first, first + 2, first + 3);
    s.material.push(0, 0);
  }
  return { m, s };
}

const digest = (arrays) => {
  const hash = createHash('sha256');
  for (const a of arrays) hash.update(Buffer.from(a.buffer, a.byteOffset, a.byteLength));
  return hash.digest('hex').slice(0, 16);
};

function step(name, make, run, arraysOf) {
  const times = [];
  let made = null;
  for (let r = 0; r < RUNS; ++r) {
    const input = make();
    const start = performance.now();
    made = run(input);
    times.push(performance.now() - start);
  }
  const rest = times.slice(1).sort((a, b) => a - b);
  const arrays = arraysOf(made);
  console.log(`${name}\tfirst ${times[0].toFixed(1)} ms\tbest ${rest[0].toFixed(1)} ms\t` +
    `${arrays.at(-1).length / 3} triangles out\t${digest(arrays)}`);
  return made;
}

console.log(`${2 * side * side} triangles`);
const welded = step('weld', soup, (mesh) => { weldInModule(mesh); return mesh; },
  (m) => [m.positions, m.normals, m.indices]);
const copy = () => ({ ...welded, positions: welded.positions.slice(), normals: welded.normals.slice(),
  colors: welded.colors.slice(), hasColor: welded.hasColor.slice(), indices: welded.indices.slice() });
const prepared = step('prepare', copy, (mesh) => prepareMesh(mesh, 'stl'), (m) => [m.positions, m.normals, m.indices]);
step('picture arrays', () => prepared, (mesh) => planPicture(mesh, { width: 512, height: 512, view: [200, 20] }).arrays,
  (a) => [a.positions, a.normals, a.colors, a.indices]);
step('texture detail 512', texturedCube, ({ m, s }) => { refineInModule(m, s, 512); return m; },
  (m) => [m.positions, m.normals, m.colors, Uint32Array.from(m.indices)]);

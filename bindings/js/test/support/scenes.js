// Meshes and render cases shared by the tests: small, so each picture renders in milliseconds.

// A closed octahedron with per-vertex colours, and a floor under it for shadows.
export const octahedron = {
  positions: [1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1],
  indices: [0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5],
  colors: [1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 1],
};

export const floorAndOccluder = {
  positions: [-4, -1.5, -4, 4, -1.5, -4, 0, -1.5, 6, -0.5, 0, -0.5, 0.5, 0, -0.5, 0, 0, 0.7],
  indices: [0, 2, 1, 3, 4, 5],
  normals: [0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0],
};

// A seeded soup of triangles, some far outside the view and some indices out of range.
export function soup(count, seed = 7) {
  let s = seed;
  const next = () => {
    s = (s * 1103515245 + 12345) % 2147483648;
    return s / 2147483648;
  };
  const positions = [];
  const normals = [];
  for (let i = 0; i < 3 * count; ++i) {
    positions.push(next() * 4 - 2, next() * 4 - 2, next() * 4 - 2);
    normals.push(next() - 0.5, next() - 0.5, next() - 0.5);
  }
  const indices = [];
  for (let i = 0; i < 3 * count; ++i) indices.push(next() < 0.02 ? 3 * count + 5 : i);
  return { positions, indices, normals };
}

// Render cases: every field spelt out, or left out to take the defaults; fields of view whose
// half-angle tangent wasi-libc rounds differently from glibc (47 and 60 degrees) among them.
export const renderCases = [
  { name: 'defaults', options: { ...octahedron, eye: [2, 1.5, 3], target: [0, 0, 0] } },
  {
    name: 'every field',
    options: {
      ...octahedron, width: 37, height: 23, eye: [2, 1.5, 3], target: [0.1, 0, 0], up: [0, 1, 0.2],
      fov: 60, light: [1, 2, 0.5], ambient: 0.15, diffuse: 0.7, baseColor: [0.3, 0.6, 0.9],
      background: [0.5, -1, 2], shadows: true,
    },
  },
  {
    name: 'shadows on a floor',
    options: { ...floorAndOccluder, width: 48, height: 40, eye: [0, 3, 5], target: [0, -1, 0], light: [0.3, 1, 0.2], fov: 47, shadows: true },
  },
  {
    name: 'library defaults for fov, ambient and diffuse',
    options: { ...octahedron, width: 20, height: 30, eye: [0, 0, 4], target: [0, 0, 0], fov: 0, ambient: -1, diffuse: NaN },
  },
  // These two change when the half-angle tangent is off by an ulp (as wasi-libc's is here).
  { name: 'soup at 47 degrees', options: { ...soup(60), width: 64, height: 48, eye: [2, 1.5, 3], target: [0, 0, 0], fov: 47, shadows: true } },
  { name: 'soup at 32 degrees', options: { ...soup(60), width: 48, height: 40, eye: [2, 1.5, 3], target: [0, 0, 0], fov: 32, shadows: true } },
  { name: 'no indices', options: { positions: octahedron.positions, width: 16, height: 16, eye: [0, 0.5, 3], target: [0, 0, 0] } },
];

// fitCamera cases: [positions, indices, options].
export const fitCases = [
  [octahedron.positions, octahedron.indices, {}],
  [octahedron.positions, octahedron.indices, { view: 'front', width: 320, height: 240 }],
  [octahedron.positions, null, { view: 'top', width: 100, height: 300, fov: 30 }],
  [octahedron.positions, [], { view: 'bottom', fov: 90 }],
  [floorAndOccluder.positions, floorAndOccluder.indices, { view: [30, 60], width: 512, height: 512, fov: 60 }],
  [floorAndOccluder.positions, [0, 1, 2, 7, 8, 9], { view: 'left', width: 33, height: 17 }],
  [soup(40).positions, soup(40).indices, { view: [-135, -20], width: 640, height: 480, fov: 20 }],
  [[0, 0, 0, 0, 0, 0, 0, 0, 0], null, { view: 'iso' }],
  [[1, NaN, 2, 3, 4, 5, 6, 7, 8], null, { view: 'right' }],
  [[1, 2, 3, Infinity, 4, 5, 6, 7, 8], null, { view: 'back', fov: 120 }],
];

// The program's mesh preparation, compiled to WebAssembly (mellarin_meshprep.wasm beside the
// package; bindings/js/wasm/meshprep_exports.cpp): the import's weld, points and lines as
// solids, texture sampling, detail and cut-outs; the up axis, the model transform, the normals
// and their facing, the lights folded into the colours, the sub-pixel cameras. The package and
// the viewer hand it the arrays their readers make and take back what the program would
// render, computed by the program's own code.
//
// The module is loaded by loadPreparation (which the package's load() and importMesh call);
// the steps below are then synchronous, as the JavaScript they replace was. Under Node a step
// loads it itself when nothing has yet.

const WASM_URL = new URL('../mellarin_meshprep.wasm', import.meta.url);
const isNode = typeof process !== 'undefined' && process.versions?.node !== undefined;
// A step that left the module's memory larger than this gets a fresh instance after it (a
// WebAssembly memory never shrinks).
export const KEEP_MEMORY_BYTES = 128 * 2 ** 20;

// libc++ names output functions for messages it writes before a trap (a failed allocation);
// nothing is written: each call reports a bad file descriptor.
const BAD_FILE = 8;
const IMPORTS = {
  wasi_snapshot_preview1: { fd_close: () => BAD_FILE, fd_seek: () => BAD_FILE, fd_write: () => BAD_FILE },
};

async function wasmBytes() {
  if (isNode && WASM_URL.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    return readFile(WASM_URL);
  }
  const response = await fetch(WASM_URL);
  if (!response.ok) throw new Error(`cannot fetch ${WASM_URL}: ${response.status}`);
  return response.arrayBuffer();
}

let compiled = null;
let instance = null;
let loading = null;
let failure = null;

/**
 * Loads the preparation module from beside the package (once; later calls return the same
 * promise). A module that cannot be loaded rejects here and fails every step with the reason.
 */
export function loadPreparation() {
  loading ??= (async () => {
    const module = await WebAssembly.compile(await wasmBytes());
    instance = await WebAssembly.instantiate(module, IMPORTS);
    compiled = module;
    failure = null;
    warmUp();
  })().catch((error) => {
    loading = null;
    failure = new Error(`mellarin: the preparation module could not be loaded (${error.message})`);
    throw failure;
  });
  return loading;
}

// The engine runs a module's functions first as compiled in a hurry and replaces them once they
// have run a while, but not during a call: one step over a big mesh would run slow code
// throughout. A small mesh through the steps first (about 15 ms) has the hot functions
// recompiled in the background while the file is read and parsed: the first 1M-triangle
// preparation then takes 0.24 s instead of 0.35 s (Node). Nothing of it is kept.
function warmUp() {
  const n = 100;
  const soup = { positions: new Float32Array(18 * n * n), normals: new Float32Array(0), colors: new Float32Array(0),
    hasColor: new Uint8Array(0), indices: Uint32Array.from({ length: 6 * n * n }, (_, i) => i), hasFileNormals: false };
  let c = 0;
  for (let j = 0; j < n; ++j) {
    for (let i = 0; i < n; ++i) {
      for (const [di, dj] of [[0, 0], [0, 1], [1, 0], [1, 0], [0, 1], [1, 1]]) {
        const x = (i + di) / n - 0.5;
        const z = (j + dj) / n - 0.5;
        soup.positions.set([x, 0.1 * Math.sin(9 * x + 5 * z), z], 3 * c++);
      }
    }
  }
  weldInModule(soup);
  prepareInModule(soup, 'stl');
  pictureArrays(soup, { eye: [2, 2, 2], target: [0, 0, 0], up: [0, 1, 0] }, Float32Array.of(0.8, 0.76, 0.7),
    { ambient: 0.2, fill: 0.25, diffuse: 0.8 });
}

function wasm() {
  if (compiled === null && isNode && WASM_URL.protocol === 'file:' && process.getBuiltinModule) {
    compiled = new WebAssembly.Module(process.getBuiltinModule('node:fs').readFileSync(WASM_URL));
  }
  if (compiled === null) throw failure ?? new Error('mellarin: call `await load()` before preparing a mesh');
  instance ??= new WebAssembly.Instance(compiled, IMPORTS);
  return instance.exports;
}

// After a step: a memory grown past KEEP_MEMORY_BYTES is left to the garbage collector, where
// a new instance can be made at once (not on a page's main thread, which must await it).
function release(w) {
  if (w.memory.buffer.byteLength <= KEEP_MEMORY_BYTES) return;
  try {
    instance = new WebAssembly.Instance(compiled, IMPORTS);
  } catch {
    // kept as it is
  }
}

// Outcomes of meshprep_prepare, in the order of mellarin::PreparationResult.
export const PREPARED = 0;
export const NO_TRIANGLES = 1;
export const TOO_LARGE = 3;

// The readers' arrays as typed arrays (booleans as 0 and 1); typed arrays as they are.
function typed(Type, values) {
  if (values instanceof Type) return values;
  return Type === Uint8Array ? Uint8Array.from(values, (v) => (v ? 1 : 0)) : Type.from(values);
}

// A mesh copied into the module: {positions, normals, colors, hasColor, indices,
// hasFileNormals}; hasColor booleans or 0/1. Normals, colours or hasColor of another length
// than the vertices' (empty ones, say) are left zero there.
function meshIn(w, mesh) {
  const vertexCount = Math.floor(mesh.positions.length / 3);
  const handle = w.meshprep_mesh_new(vertexCount, mesh.indices.length, mesh.hasFileNormals ? 1 : 0);
  const view = (Type, at, length) => new Type(w.memory.buffer, at, length);
  view(Float32Array, w.meshprep_positions(handle), 3 * vertexCount).set(typed(Float32Array, mesh.positions).subarray(0, 3 * vertexCount));
  const normals = typed(Float32Array, mesh.normals);
  if (normals.length === 3 * vertexCount) view(Float32Array, w.meshprep_normals(handle), 3 * vertexCount).set(normals);
  const colors = typed(Float32Array, mesh.colors);
  if (colors.length === 3 * vertexCount) view(Float32Array, w.meshprep_colors(handle), 3 * vertexCount).set(colors);
  const hasColor = typed(Uint8Array, mesh.hasColor);
  if (hasColor.length === vertexCount) view(Uint8Array, w.meshprep_has_color(handle), vertexCount).set(hasColor);
  view(Uint32Array, w.meshprep_indices(handle), mesh.indices.length).set(typed(Uint32Array, mesh.indices));
  return handle;
}

// The module's mesh copied out into `mesh` (fresh typed arrays; hasColor a Uint8Array).
function meshOut(w, handle, mesh) {
  const vertexCount = w.meshprep_vertex_count(handle);
  const indexCount = w.meshprep_index_count(handle);
  const copy = (Type, at, length) => new Type(w.memory.buffer, at, length).slice();
  mesh.positions = copy(Float32Array, w.meshprep_positions(handle), 3 * vertexCount);
  mesh.normals = copy(Float32Array, w.meshprep_normals(handle), 3 * vertexCount);
  mesh.colors = copy(Float32Array, w.meshprep_colors(handle), 3 * vertexCount);
  mesh.hasColor = copy(Uint8Array, w.meshprep_has_color(handle), vertexCount);
  mesh.indices = copy(Uint32Array, w.meshprep_indices(handle), indexCount);
  return mesh;
}

/**
 * The program's preparation of an imported mesh for a file of this lower-case extension, in
 * place: returns PREPARED, NO_TRIANGLES or TOO_LARGE (then the mesh is left as it was).
 */
export function prepareInModule(mesh, extension) {
  const w = wasm();
  const handle = meshIn(w, mesh);
  try {
    const name = new TextEncoder().encode(extension);
    const at = w.meshprep_alloc(Math.max(1, name.length));
    new Uint8Array(w.memory.buffer, at, name.length).set(name);
    const result = w.meshprep_prepare(handle, at, name.length, 0);
    w.meshprep_free(at);
    if (result === PREPARED) meshOut(w, handle, mesh);
    return result;
  } finally {
    w.meshprep_mesh_delete(handle);
    release(w);
  }
}

/** Normals as the program's automatic mode gives them (crease in degrees), in place. */
export function assignNormalsInModule(mesh, creaseDeg) {
  const w = wasm();
  const handle = meshIn(w, mesh);
  try {
    w.meshprep_assign_normals(handle, creaseDeg);
    meshOut(w, handle, mesh);
  } finally {
    w.meshprep_mesh_delete(handle);
    release(w);
  }
}

/**
 * The arrays the library is handed for one picture of a prepared mesh: the triangles seen from
 * behind turned towards the eye (some vertices doubled), the fill light folded into the colours
 * (base where a vertex has none). camera {eye, target, up}; levels {ambient, fill, diffuse}.
 * Returns {positions, normals, colors, indices, lights: {key, fill}}.
 */
export function pictureArrays(prepared, camera, base, levels) {
  const w = wasm();
  const handle = meshIn(w, prepared);
  const doubles = w.meshprep_alloc(8 * 15);
  const floats = w.meshprep_alloc(4 * 3);
  try {
    // Views are made anew after each call: a call that grows the memory detaches them.
    const d = () => new Float64Array(w.memory.buffer, doubles, 15);
    d().set([...camera.eye, ...camera.target, ...camera.up]);
    w.meshprep_lights_for_camera(doubles, doubles + 9 * 8);
    const lights = { key: Array.from(d().subarray(9, 12)), fill: Array.from(d().subarray(12, 15)) };
    w.meshprep_face_towards_camera(handle, doubles);
    d().set([levels.ambient, levels.fill, levels.diffuse], 0);
    new Float32Array(w.memory.buffer, floats, 3).set(base);
    w.meshprep_light_colors(handle, floats, doubles + 9 * 8, doubles);
    const out = meshOut(w, handle, {});
    return { positions: out.positions, normals: out.normals, colors: out.colors, indices: out.indices, lights };
  } finally {
    w.meshprep_free(doubles);
    w.meshprep_free(floats);
    w.meshprep_mesh_delete(handle);
    release(w);
  }
}

/**
 * Points and segments as the program's small solids: `loose` {vertices: [{p: [x, y, z],
 * color: [r, g, b] | null}], points: [vertex...], segments: [a, b, a, b, ...]}. Returns the
 * solids' {positions, normals, colors, hasColor, indices}, every vertex as the program makes
 * it, in its order, before any weld.
 */
export function expandInModule(loose) {
  const w = wasm();
  const n = loose.vertices.length;
  const sizes = [12 * n, 12 * n, n, 4 * loose.points.length, 4 * loose.segments.length];
  const at = sizes.map((size) => w.meshprep_alloc(Math.max(4, size)));
  let handle = 0;
  try {
    const positions = new Float32Array(w.memory.buffer, at[0], 3 * n);
    const colors = new Float32Array(w.memory.buffer, at[1], 3 * n);
    const hasColor = new Uint8Array(w.memory.buffer, at[2], n);
    loose.vertices.forEach(({ p, color }, v) => {
      positions.set(p, 3 * v);
      if (color) colors.set(color, 3 * v);
      hasColor[v] = color ? 1 : 0;
    });
    new Uint32Array(w.memory.buffer, at[3], loose.points.length).set(loose.points);
    new Uint32Array(w.memory.buffer, at[4], loose.segments.length).set(loose.segments);
    handle = w.meshprep_expand_primitives(at[0], at[1], at[2], n, at[3], loose.points.length, at[4], loose.segments.length);
    return meshOut(w, handle, {});
  } finally {
    for (const pointer of at) w.meshprep_free(pointer);
    if (handle !== 0) w.meshprep_mesh_delete(handle);
    release(w);
  }
}

/**
 * The target of sub-picture (sx, sy) of factor x factor, as floats, for a parameter record
 * {width, height, eye, target, up, fov} (the program's sub-pixel cameras).
 */
export function subPixelTarget(params, factor, sx, sy) {
  const w = wasm();
  const at = w.meshprep_alloc(4 * 12);
  try {
    new Float32Array(w.memory.buffer, at, 9).set([...params.eye, ...params.target, ...params.up]);
    w.meshprep_sub_pixel_target(params.width, params.height, at, params.fov, factor, sx, sy, at + 36);
    return Array.from(new Float32Array(w.memory.buffer, at + 36, 3));
  } finally {
    w.meshprep_free(at);
  }
}

/** Bytes of WebAssembly memory the preparation module's current instance holds (0 before any). */
export function preparationMemoryBytes() {
  return instance === null ? 0 : instance.exports.memory.buffer.byteLength;
}

/**
 * The program's texture detail and cut-outs (texture_detail.h) for the mesh `m` (before its
 * weld: {positions, normals, colors, hasColor, indices}) with its surface `s` ({materials:
 * [{texture: {width, height, hasAlpha, rgba}, cutoff}], uv and tint per vertex,
 * material per triangle}), for a picture whose smaller side is `pixels`; in place, hasColor
 * left a plain array.
 */
export function refineInModule(m, s, pixels) {
  const w = wasm();
  const textures = s.materials.map(({ texture }) => textureHandle(w, texture));
  const handle = meshIn(w, m);
  const vertexCount = m.hasColor.length;
  const triangles = m.indices.length / 3;
  const count = s.materials.length;
  const at = [8 * vertexCount, 12 * vertexCount, 4 * triangles, 4 * count, 4 * count].map((size) => w.meshprep_alloc(Math.max(4, size)));
  try {
    new Float32Array(w.memory.buffer, at[0], 2 * vertexCount).set(s.uv);
    new Float32Array(w.memory.buffer, at[1], 3 * vertexCount).set(s.tint);
    new Int32Array(w.memory.buffer, at[2], triangles).set(s.material);
    new Uint32Array(w.memory.buffer, at[3], count).set(textures);
    new Float32Array(w.memory.buffer, at[4], count).set(s.materials.map(({ cutoff }) => cutoff));
    w.meshprep_refine_textured(handle, at[0], at[1], at[2], at[3], at[4], count, pixels);
    meshOut(w, handle, m);
    m.hasColor = Array.from(m.hasColor, (known) => known === 1);
  } finally {
    for (const pointer of at) w.meshprep_free(pointer);
    w.meshprep_mesh_delete(handle);
    release(w);
  }
}

// Textures live in the module while their JavaScript object does (texture.js): made in the
// current instance when first needed there (again after the instance was replaced), deleted
// when the object is collected.
const textures = new WeakMap();
const collected = new FinalizationRegistry(({ owner, handle }) => {
  if (owner === instance) owner.exports.meshprep_texture_delete(handle);
});

function textureHandle(w, texture) {
  const known = textures.get(texture);
  if (known?.owner === instance) return known.handle;
  const { rgba } = texture;
  const at = w.meshprep_alloc(rgba.length);
  new Uint8Array(w.memory.buffer, at, rgba.length).set(rgba);
  const handle = w.meshprep_texture_new(at, texture.width, texture.height, texture.hasAlpha ? 1 : 0);
  w.meshprep_free(at);
  if (known) collected.unregister(known);
  const entry = { owner: instance, handle };
  textures.set(texture, entry);
  collected.register(texture, entry, entry);
  return handle;
}

/**
 * The colour (three floats in 0..1, and its opacity as `alpha`) of a texture ({width, height,
 * rgba, hasAlpha}) at (u, v) over `footprint` texels, by the program's sampler.
 */
export function sampleTexture(texture, u, v, footprint) {
  const w = wasm();
  const handle = textureHandle(w, texture);
  if (sampleOut?.owner !== instance) sampleOut = { owner: instance, at: w.meshprep_alloc(16), view: null };
  w.meshprep_texture_sample(handle, u, v, footprint, sampleOut.at);
  if (sampleOut.view?.buffer !== w.memory.buffer) sampleOut.view = new Float32Array(w.memory.buffer, sampleOut.at, 4);
  const out = sampleOut.view;
  const rgb = [out[0], out[1], out[2]];
  rgb.alpha = out[3];
  return rgb;
}
let sampleOut = null;

/**
 * The program's weld (vertex_weld.h) of a mesh {positions, normals, colors, hasColor, indices}
 * in place: vertices equal in position (-0 as +0), normal and colour merged, the first of each
 * kept, in the order of first appearance; hasColor left a plain array.
 */
export function weldInModule(mesh) {
  const w = wasm();
  const handle = meshIn(w, mesh);
  try {
    w.meshprep_weld(handle);
    meshOut(w, handle, mesh);
    mesh.hasColor = Array.from(mesh.hasColor, (known) => known === 1);
  } finally {
    w.meshprep_mesh_delete(handle);
    release(w);
  }
}

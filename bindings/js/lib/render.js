// render(): one call of kel_render_mesh_rgba with checked, converted arguments. Fields left out
// take the Python binding's defaults; every numeric field given is passed on as it is (values
// of 0 or less for fov, ambient and diffuse select the library's own defaults).
import * as arrays from './arrays.js';
import { exportsOrThrow, layout, releaseLargeMemory } from './module.js';

export const DEFAULT_WIDTH = 256;
export const DEFAULT_HEIGHT = 256;

const RENDER_OPTIONS = ['positions', 'indices', 'normals', 'colors', 'width', 'height', 'eye', 'target',
  'up', 'fov', 'light', 'ambient', 'diffuse', 'baseColor', 'background', 'shadows',
  // What readStl() and readModel() tell about the file, accepted so that their result can be
  // spread into the options; the library has no use for them (they guide the program's
  // preparation), but where hasColor marks a vertex without a colour, it takes baseColor.
  'hasFileNormals', 'hasColor', 'name', 'warnings'];

const PARAMS_BYTES = 96;
const STATS_BYTES = 16;

function mesh(options) {
  if (options.positions === undefined || options.positions === null) {
    throw new TypeError('render: positions is required');
  }
  const positions = arrays.floats('positions', options.positions);
  const count = positions === null ? 0 : positions.length;
  if (count < 9) throw new RangeError(`positions: need at least 3 vertices, got ${Math.floor(count / 3)}`);
  let indices;
  if (options.indices === undefined || options.indices === null) {
    if (count % 9 !== 0) {
      throw new RangeError('indices left out takes every three vertices as a triangle, ' +
        `but there are ${count / 3} vertices`);
    }
    indices = arrays.consecutiveIndices(count / 3);
  } else {
    indices = arrays.indices('indices', options.indices);
    if (indices === null || indices.length < 3) throw new RangeError('indices: need at least one triangle');
  }
  return {
    positions,
    indices,
    normals: arrays.floats('normals', options.normals),
    colors: arrays.floats('colors', options.colors),
  };
}

function writeParams(view, at, p) {
  const f32 = new Float32Array(view.buffer, at, PARAMS_BYTES / 4);
  const i32 = new Int32Array(view.buffer, at, PARAMS_BYTES / 4);
  i32[0] = p.width;
  i32[1] = p.height;
  f32.set(p.eye, 2);
  f32.set(p.target, 5);
  f32.set(p.up, 8);
  f32[11] = p.fov;
  f32.set(p.light, 12);
  f32[15] = p.ambient;
  f32[16] = p.diffuse;
  f32.set(p.baseColor, 17);
  f32.set(p.background, 20);
  i32[23] = p.shadows ? 1 : 0;
}

// Colours where `hasColor` (readModel's: one flag per vertex) says a vertex has none are the
// base colour, as they would be past the end of the colours.
function withBaseColor(colors, hasColor, baseColor) {
  if (hasColor === undefined || hasColor === null || colors === null) return colors;
  if (!ArrayBuffer.isView(hasColor) && !Array.isArray(hasColor)) {
    throw new TypeError('hasColor: expected one flag per vertex (a Uint8Array or an array)');
  }
  const out = colors.slice();
  const count = Math.min(hasColor.length, out.length / 3);
  for (let v = 0; v < count; ++v) {
    if (!hasColor[v]) out.set(baseColor, 3 * v);
  }
  return out;
}

/**
 * Renders a triangle mesh. Returns {width, height, rgba, hitPixels, shadowedPixels}; rgba is a
 * Uint8Array of width * height * 4 bytes, RGBA, top row first.
 */
export function render(options) {
  try {
    return renderOnce(options);
  } finally {
    releaseLargeMemory();
  }
}

function renderOnce(options) {
  arrays.checkOptionNames('render', options, RENDER_OPTIONS);
  const wasm = exportsOrThrow();
  const [width, height] = arrays.imageSize(options.width ?? DEFAULT_WIDTH, options.height ?? DEFAULT_HEIGHT);
  const { positions, indices, normals, colors: given } = mesh(options);
  if (options.eye === undefined) throw new TypeError('render: eye is required');
  if (options.target === undefined) throw new TypeError('render: target is required');
  const eye = arrays.vec3('eye', options.eye);
  const target = arrays.vec3('target', options.target);
  const light = options.light === undefined || options.light === null
    ? [eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]]
    : arrays.vec3('light', options.light);
  if (options.hasFileNormals !== undefined && typeof options.hasFileNormals !== 'boolean') {
    throw new TypeError(`hasFileNormals: expected true or false, got ${typeof options.hasFileNormals}`);
  }
  const shadows = options.shadows ?? false;
  if (typeof shadows !== 'boolean') throw new TypeError(`shadows: expected true or false, got ${typeof shadows}`);
  const params = {
    width,
    height,
    eye,
    target,
    up: arrays.vec3('up', options.up ?? [0, 1, 0]),
    fov: arrays.real('fov', options.fov ?? 45),
    light,
    ambient: arrays.real('ambient', options.ambient ?? 0.2),
    diffuse: arrays.real('diffuse', options.diffuse ?? 0.9),
    baseColor: arrays.vec3('baseColor', options.baseColor ?? [0.8, 0.8, 0.8]),
    background: arrays.vec3('background', options.background ?? [0, 0, 0]),
    shadows,
  };

  const colors = withBaseColor(given, options.hasColor, params.baseColor);
  const rgbaBytes = width * height * 4;
  const [paramsAt, statsAt, positionsAt, normalsAt, colorsAt, indicesAt, rgbaAt] = layout(wasm, [
    PARAMS_BYTES, STATS_BYTES, positions.byteLength, normals?.byteLength ?? 0, colors?.byteLength ?? 0,
    indices.byteLength, rgbaBytes,
  ]);
  const memory = new Uint8Array(wasm.memory.buffer);
  const place = (array, at) => {
    if (array === null) return 0;
    memory.set(new Uint8Array(array.buffer, array.byteOffset, array.byteLength), at);
    return at;
  };
  writeParams(memory, paramsAt, params);
  wasm.kel_render_mesh_rgba(statsAt,
    place(positions, positionsAt), positions.length,
    place(normals, normalsAt), normals?.length ?? 0,
    place(colors, colorsAt), colors?.length ?? 0,
    place(indices, indicesAt), indices.length,
    paramsAt, rgbaAt, rgbaBytes);
  const stats = new Int32Array(wasm.memory.buffer, statsAt, 4);
  const result = {
    width: stats[0],
    height: stats[1],
    rgba: new Uint8Array(wasm.memory.buffer, rgbaAt, rgbaBytes).slice(),
    hitPixels: stats[2],
    shadowedPixels: stats[3],
  };
  // Every argument was checked above, so a rejection (alpha still 0) means the checks and the
  // library disagree; report that instead of returning a blank picture.
  if (result.width !== width || result.height !== height || result.rgba[3] !== 255) {
    throw new Error(`mellarin: the library rejected the call (${JSON.stringify(stats)})`);
  }
  return result;
}

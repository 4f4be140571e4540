// Textures as the program's import samples them: the image decoded to RGB bytes by the
// program's own decoder (Debian's stb, compiled into mellarin_texture.wasm beside the package),
// sampled by the program's own sampler (its pyramid of halvings, in mellarin_meshprep.wasm), per
// vertex at the level its footprint (half the longest edge, in texels, of the triangles around
// it) falls to. Every format and every texel is then the program's, PNG and JPEG alike, in Node
// and in browsers.
import { sampleTexture } from './preparation-module.js';

const MAX_TEXTURE_PIXELS = 8192 * 8192;
// A decode that left the module's memory larger than this gets a fresh instance after it.
const KEEP_MEMORY_BYTES = 64 * 2 ** 20;
const WASM_URL = new URL('../mellarin_texture.wasm', import.meta.url);
const isNode = typeof process !== 'undefined' && process.versions?.node !== undefined;

let compiled = null;
let instance = null;

async function decoder() {
  if (compiled === null) {
    let bytes;
    if (isNode && WASM_URL.protocol === 'file:') {
      const { readFile } = await import('node:fs/promises');
      bytes = await readFile(WASM_URL);
    } else {
      const response = await fetch(WASM_URL);
      if (!response.ok) throw new Error(`cannot fetch ${WASM_URL}: ${response.status}`);
      bytes = await response.arrayBuffer();
    }
    compiled = await WebAssembly.compile(bytes);
  }
  instance ??= await WebAssembly.instantiate(compiled, {});
  return instance.exports;
}

/** A texture sampler for an image file's bytes, or null when the program could not decode it. */
export async function decodeTexture(bytes) {
  if (!bytes || bytes.length === 0 || bytes.length > 2 ** 31 - 1) return null;
  const wasm = await decoder();
  const at = wasm.texture_alloc(bytes.length);
  const size = wasm.texture_alloc(12);
  try {
    if (at === 0 || size === 0) return null;
    new Uint8Array(wasm.memory.buffer, at, bytes.length).set(bytes);
    const texels = wasm.texture_decode(at, bytes.length, MAX_TEXTURE_PIXELS, size);
    if (texels === 0) return null;
    const [width, height, channels] = new Int32Array(wasm.memory.buffer, size, 3);
    const rgba = new Uint8Array(wasm.memory.buffer, texels, width * height * 4).slice();
    wasm.texture_free(texels);
    return new TextureSampler({ width, height, rgba, hasAlpha: channels === 2 || channels === 4 });
  } finally {
    wasm.texture_free(at);
    wasm.texture_free(size);
    if (wasm.memory.buffer.byteLength > KEEP_MEMORY_BYTES) instance = null;
  }
}

/** A decoded texture (RGBA bytes, top row first), sampled by the program's sampler. */
export class TextureSampler {
  constructor({ width, height, rgba, hasAlpha }) {
    Object.assign(this, { width, height, rgba, hasAlpha });
  }

  /**
   * The colour (three floats in 0..1) at (u, v) for a footprint of `footprint` texels, and its
   * opacity as `alpha` of the result: the texel of the pyramid level (each texel the mean of up
   * to 2 x 2 below it, weighted by opacity) the footprint falls to, wrapped, the image's first
   * row at v = 1; a transparent texel takes its colour from the nearest coarser level with some
   * opacity.
   */
  sample(u, v, footprint) {
    return sampleTexture(this, u, v, footprint);
  }
}

/**
 * Per vertex of a mesh (its triangles the corners `corner(i)` for i in [start, end)), half the
 * longest edge in texels of the triangles around it; `uv(vertex)` gives its [u, v] as floats.
 */
export function textureFootprints(vertexCount, start, end, corner, uv, texture) {
  const footprint = new Float32Array(vertexCount);
  for (let t = start; t + 2 < end; t += 3) {
    let longest = 0;
    for (let k = 0; k < 3; ++k) {
      const a = uv(corner(t + k));
      const b = uv(corner(t + ((k + 1) % 3)));
      const du = Math.fround(a[0] - b[0]) * texture.width;
      const dv = Math.fround(a[1] - b[1]) * texture.height;
      const edge = Math.sqrt(du * du + dv * dv);
      if (Number.isFinite(edge)) longest = Math.max(longest, edge);
    }
    const half = Math.fround(0.5 * longest);
    for (let k = 0; k < 3; ++k) {
      const v = corner(t + k);
      if (half > footprint[v]) footprint[v] = half;
    }
  }
  return footprint;
}

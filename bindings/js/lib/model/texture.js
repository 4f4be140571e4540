// Textures as the program's import samples them: the image decoded to RGB bytes by the
// program's own decoder (Debian's stb, compiled into mellarin_texture.wasm beside the package),
// a pyramid of halvings (each texel the rounded mean of up to 2 x 2 below it), and per vertex
// the one texel of the level its footprint (half the longest edge, in texels, of the triangles
// around it) falls to, wrapped, the image's first row at v = 1. Every format and every texel is
// then the program's, PNG and JPEG alike, in Node and in browsers.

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

function wrap(coordinate, size) {
  let fraction = coordinate - Math.floor(coordinate);
  if (!(fraction >= 0 && fraction < 1)) fraction = 0; // NaN or rounding up to 1
  const texel = Math.trunc(fraction * size);
  return texel < size ? texel : size - 1;
}

export class TextureSampler {
  constructor({ width, height, rgba, hasAlpha }) {
    this.width = width;
    this.height = height;
    this.hasAlpha = hasAlpha;
    this.levels = [{ width, height, rgba }];
    // Each level halves the one below (rounding up), each texel the mean of up to 2 x 2, its
    // colour weighted by opacity (transparent texels hold no colour worth keeping).
    while (this.levels.at(-1).width > 1 || this.levels.at(-1).height > 1) {
      const below = this.levels.at(-1);
      const w = (below.width + 1) >> 1;
      const h = (below.height + 1) >> 1;
      const above = new Uint8Array(w * h * 4);
      for (let y = 0; y < h; ++y) {
        for (let x = 0; x < w; ++x) {
          const sum = [0, 0, 0];
          const plain = [0, 0, 0];
          let alpha = 0;
          let count = 0;
          for (let dy = 0; dy < 2; ++dy) {
            for (let dx = 0; dx < 2; ++dx) {
              const sx = 2 * x + dx;
              const sy = 2 * y + dy;
              if (sx >= below.width || sy >= below.height) continue;
              const t = (sy * below.width + sx) * 4;
              for (let c = 0; c < 3; ++c) {
                sum[c] += below.rgba[t + c] * below.rgba[t + 3];
                plain[c] += below.rgba[t + c];
              }
              alpha += below.rgba[t + 3];
              ++count;
            }
          }
          const out = (y * w + x) * 4;
          for (let c = 0; c < 3; ++c) {
            above[out + c] = alpha > 0 ? Math.floor((sum[c] + (alpha >> 1)) / alpha) : Math.floor((plain[c] + (count >> 1)) / count);
          }
          above[out + 3] = Math.floor((alpha + (count >> 1)) / count);
        }
      }
      this.levels.push({ width: w, height: h, rgba: above });
    }
  }

  /**
   * The colour (three floats in 0..1) at (u, v) for a footprint of `footprint` texels, and its
   * opacity as `alpha` of the result; a transparent texel takes its colour from the nearest
   * coarser level with some opacity.
   */
  sample(u, v, footprint) {
    let level = 0;
    while (footprint > 1 && level + 1 < this.levels.length) {
      footprint *= 0.5;
      ++level;
    }
    const texelAt = (k) => {
      const l = this.levels[k];
      const x = wrap(u, l.width);
      const y = l.height - 1 - wrap(v, l.height);
      return [l.rgba, (y * l.width + x) * 4];
    };
    let [data, at] = texelAt(level);
    const alpha = Math.fround(data[at + 3] / 255);
    for (let up = level; data[at + 3] === 0 && up + 1 < this.levels.length;) [data, at] = texelAt(++up);
    const rgb = [Math.fround(data[at] / 255), Math.fround(data[at + 1] / 255), Math.fround(data[at + 2] / 255)];
    rgb.alpha = alpha;
    return rgb;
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

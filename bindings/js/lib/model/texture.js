// Textures as the program's import samples them: the image decoded to RGB bytes, a pyramid of
// halvings (each texel the rounded mean of up to 2 x 2 below it), and per vertex the one texel
// of the level its footprint (half the longest edge, in texels, of the triangles around it)
// falls to, wrapped, the image's first row at v = 1. Decoding is the platform's: the browser's
// own decoder (colour spaces not converted, alpha not premultiplied) in a page or worker, pngjs
// in Node. For 8-bit PNG files without translucent texels that gives the same texels as the
// program's decoder; JPEG files are decoded in browsers only, by another decoder than the
// program's, so their texels may differ by a little.

const MAX_TEXTURE_PIXELS = 8192 * 8192;
const isNode = typeof process !== 'undefined' && process.versions?.node !== undefined;

function rgbFromRgba(rgba, width, height) {
  const rgb = new Uint8Array(width * height * 3);
  for (let i = 0, j = 0; i < rgb.length; i += 3, j += 4) {
    rgb[i] = rgba[j];
    rgb[i + 1] = rgba[j + 1];
    rgb[i + 2] = rgba[j + 2];
  }
  return rgb;
}

async function decodeInNode(bytes) {
  if (!(bytes[0] === 0x89 && bytes[1] === 0x50 && bytes[2] === 0x4e && bytes[3] === 0x47)) return null; // PNG only
  const { PNG } = await import('pngjs');
  // The header first: a small file may claim a picture of gigabytes.
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length < 24 || view.getUint32(16) * view.getUint32(20) > MAX_TEXTURE_PIXELS) return null;
  const png = PNG.sync.read(Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength), { skipRescale: false });
  return { width: png.width, height: png.height, rgb: rgbFromRgba(png.data, png.width, png.height) };
}

async function decodeInBrowser(bytes) {
  const bitmap = await createImageBitmap(new Blob([bytes]), { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  try {
    if (bitmap.width * bitmap.height > MAX_TEXTURE_PIXELS) return null;
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d', { colorSpace: 'srgb' });
    context.drawImage(bitmap, 0, 0);
    const { data } = context.getImageData(0, 0, bitmap.width, bitmap.height, { colorSpace: 'srgb' });
    return { width: bitmap.width, height: bitmap.height, rgb: rgbFromRgba(data, bitmap.width, bitmap.height) };
  } finally {
    bitmap.close();
  }
}

/** A texture sampler for an image file's bytes, or null when it cannot be decoded here. */
export async function decodeTexture(bytes) {
  try {
    const image = isNode ? await decodeInNode(bytes) : await decodeInBrowser(bytes);
    return image === null || image.width < 1 || image.height < 1 ? null : new TextureSampler(image);
  } catch {
    return null;
  }
}

function wrap(coordinate, size) {
  let fraction = coordinate - Math.floor(coordinate);
  if (!(fraction >= 0 && fraction < 1)) fraction = 0; // NaN or rounding up to 1
  const texel = Math.trunc(fraction * size);
  return texel < size ? texel : size - 1;
}

export class TextureSampler {
  constructor({ width, height, rgb }) {
    this.width = width;
    this.height = height;
    this.levels = [{ width, height, rgb }];
    while (this.levels.at(-1).width > 1 || this.levels.at(-1).height > 1) {
      const below = this.levels.at(-1);
      const w = (below.width + 1) >> 1;
      const h = (below.height + 1) >> 1;
      const above = new Uint8Array(w * h * 3);
      for (let y = 0; y < h; ++y) {
        for (let x = 0; x < w; ++x) {
          for (let c = 0; c < 3; ++c) {
            let sum = 0;
            let count = 0;
            for (let dy = 0; dy < 2; ++dy) {
              for (let dx = 0; dx < 2; ++dx) {
                const sx = 2 * x + dx;
                const sy = 2 * y + dy;
                if (sx >= below.width || sy >= below.height) continue;
                sum += below.rgb[(sy * below.width + sx) * 3 + c];
                ++count;
              }
            }
            above[(y * w + x) * 3 + c] = Math.floor((sum + (count >> 1)) / count);
          }
        }
      }
      this.levels.push({ width: w, height: h, rgb: above });
    }
  }

  /** The colour (three floats in 0..1) at (u, v) for a footprint of `footprint` texels. */
  sample(u, v, footprint) {
    let level = 0;
    while (footprint > 1 && level + 1 < this.levels.length) {
      footprint *= 0.5;
      ++level;
    }
    const l = this.levels[level];
    const x = wrap(u, l.width);
    const y = l.height - 1 - wrap(v, l.height);
    const at = (y * l.width + x) * 3;
    return [Math.fround(l.rgb[at] / 255), Math.fround(l.rgb[at + 1] / 255), Math.fround(l.rgb[at + 2] / 255)];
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

// encodePng(): a picture as a PNG file (8-bit RGBA, no interlace, filter 0 on every row),
// compressed with the platform's own deflate (CompressionStream, in Node 18+ and browsers), so
// the package needs no compression code of its own.

const SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];

let crcTable = null;
function crc32(bytes, crc = 0xffffffff) {
  if (crcTable === null) {
    crcTable = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c >>> 0;
    }
  }
  for (let i = 0; i < bytes.length; ++i) crc = crcTable[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return crc;
}

function chunk(type, data) {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; ++i) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  view.setUint32(8 + data.length, (crc32(out.subarray(4, 8 + data.length)) ^ 0xffffffff) >>> 0);
  return out;
}

async function deflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

/**
 * The PNG file of a picture {width, height, rgba} (as render() returns it: width * height * 4
 * bytes, RGBA, top row first). Resolves to the file's bytes.
 */
export async function encodePng(picture) {
  if (picture === null || typeof picture !== 'object') throw new TypeError('encodePng: expected a picture {width, height, rgba}');
  const { width, height, rgba } = picture;
  for (const [name, n] of [['width', width], ['height', height]]) {
    if (!Number.isInteger(n) || n < 1 || n > 0x7fffffff) throw new RangeError(`encodePng: ${name} must be a whole number of at least 1, got ${n}`);
  }
  if (!(rgba instanceof Uint8Array || rgba instanceof Uint8ClampedArray)) {
    throw new TypeError('encodePng: rgba must be a Uint8Array (or Uint8ClampedArray) of RGBA bytes');
  }
  if (rgba.length !== width * height * 4) {
    throw new RangeError(`encodePng: rgba holds ${rgba.length} bytes; a ${width} x ${height} picture has ${width * height * 4}`);
  }
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header.set([8, 6, 0, 0, 0], 8); // 8 bits, RGBA, deflate, filter set 0, no interlace
  const row = 4 * width;
  const raw = new Uint8Array((row + 1) * height);
  for (let y = 0; y < height; ++y) raw.set(rgba.subarray(y * row, (y + 1) * row), y * (row + 1) + 1);
  const parts = [Uint8Array.from(SIGNATURE), chunk('IHDR', header), chunk('IDAT', await deflate(raw)), chunk('IEND', new Uint8Array(0))];
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

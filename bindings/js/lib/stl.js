// readStl(): a binary or ASCII STL file as the arrays the library reads, three vertices per
// facet in file order, each corner carrying its facet's normal. The normals are made unit
// length in double precision (a zero, non-finite or vanishing normal becomes (0, 0, 0), which
// means "none" to the normal assignment of the command-line tool), and facets with a corner at
// infinity or NaN are dropped, as the command-line tool's import does.

const decoder = new TextDecoder('latin1');

function isBinary(bytes) {
  if (bytes.byteLength < 84) return false;
  const count = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(80, true);
  return 84 + count * 50 === bytes.byteLength;
}

function* binaryFacets(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const count = view.getUint32(80, true);
  for (let f = 0; f < count; ++f) {
    const at = 84 + 50 * f;
    const values = new Array(12);
    for (let i = 0; i < 12; ++i) values[i] = view.getFloat32(at + 4 * i, true);
    yield values;
  }
}

function* asciiFacets(text, parseNumber) {
  const words = text.split(/\s+/).filter(Boolean);
  let i = 0;
  const number = (where) => {
    const value = parseNumber(words[i++]);
    if (words[i - 1] === undefined || Number.isNaN(value) && !/^[-+]?nan$/i.test(words[i - 1])) {
      throw new SyntaxError(`STL: expected a number in ${where}, got ${JSON.stringify(words[i - 1])}`);
    }
    return Math.fround(value);
  };
  while (i < words.length) {
    const word = words[i++].toLowerCase();
    if (word !== 'facet') continue;
    const values = [0, 0, 0];
    if (words[i]?.toLowerCase() === 'normal') {
      ++i;
      for (let k = 0; k < 3; ++k) values[k] = number('a facet normal');
    }
    let corners = 0;
    while (i < words.length && words[i].toLowerCase() !== 'endfacet') {
      if (words[i++].toLowerCase() === 'vertex') {
        for (let k = 0; k < 3; ++k) values.push(number('a vertex'));
        ++corners;
      }
    }
    ++i;
    if (corners === 3) yield values;
  }
}

function unitNormal(n) {
  const len = Math.sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (Number.isFinite(len) && len > 1e-20) return [n[0] / len, n[1] / len, n[2] / len];
  return [0, 0, 0];
}

/**
 * Parses an STL file (ArrayBuffer or typed array). Returns {positions, normals, indices,
 * hasFileNormals}: Float32Arrays of three floats per vertex and a Uint32Array of 0, 1, 2, ...
 * The numbers of an ASCII file are read with `parseNumber` (default Number: the nearest float).
 */
export function readStl(data, { parseNumber = Number } = {}) {
  const bytes = data instanceof ArrayBuffer ? new Uint8Array(data)
    : new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  let facets;
  if (isBinary(bytes)) {
    facets = binaryFacets(bytes);
  } else if (/^\s*solid/i.test(decoder.decode(bytes.subarray(0, 512)))) {
    facets = asciiFacets(decoder.decode(bytes), parseNumber);
  } else {
    throw new SyntaxError('STL: neither a binary STL (84 + 50 bytes per facet) nor ASCII (starting "solid")');
  }
  const positions = [];
  const normals = [];
  let hasFileNormals = false;
  for (const values of facets) {
    const corners = values.slice(3);
    if (!corners.every(Number.isFinite)) continue;
    const normal = unitNormal(values.slice(0, 3));
    if (normal.some((c) => c !== 0)) hasFileNormals = true;
    for (let k = 0; k < 3; ++k) {
      // + 0 turns -0 into +0, as the importer's transform of each corner does.
      positions.push(corners[3 * k] + 0, corners[3 * k + 1] + 0, corners[3 * k + 2] + 0);
      normals.push(...normal);
    }
  }
  const indices = new Uint32Array(positions.length / 3);
  for (let i = 0; i < indices.length; ++i) indices[i] = i;
  return {
    positions: Float32Array.from(positions),
    normals: Float32Array.from(normals),
    indices,
    hasFileNormals,
  };
}

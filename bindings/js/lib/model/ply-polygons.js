// PLY faces of more than three corners cut into triangles as the command-line tool's importer
// cuts them, before the three.js loader reads the file: the loader keeps only faces of three
// and four corners and fans a quadrilateral from its first corner, where the importer fans it
// from its concave corner, ear-clips larger faces and the program splits faces of more than 256
// corners by halves (polygon-triangulation.js). Each face becomes faces of three corners in the
// file, its other properties repeated on each, so the loader reads the importer's triangles
// over the file's own (shared) vertices.
import { MAX_EAR_CLIP_CORNERS, splitByHalves, triangulatePolygon, turnRepeatedFirsts } from './polygon-triangulation.js';

const SIZES = {
  char: 1, uchar: 1, int8: 1, uint8: 1,
  short: 2, ushort: 2, int16: 2, uint16: 2,
  int: 4, uint: 4, int32: 4, uint32: 4, float: 4, float32: 4,
  double: 8, float64: 8,
};

function readBinary(view, at, type, little) {
  switch (type) {
    case 'char': case 'int8': return view.getInt8(at);
    case 'uchar': case 'uint8': return view.getUint8(at);
    case 'short': case 'int16': return view.getInt16(at, little);
    case 'ushort': case 'uint16': return view.getUint16(at, little);
    case 'int': case 'int32': return view.getInt32(at, little);
    case 'uint': case 'uint32': return view.getUint32(at, little);
    case 'float': case 'float32': return view.getFloat32(at, little);
    default: return view.getFloat64(at, little);
  }
}

function writeBinary(view, at, type, value, little) {
  switch (type) {
    case 'char': case 'int8': view.setInt8(at, value); break;
    case 'uchar': case 'uint8': view.setUint8(at, value); break;
    case 'short': case 'int16': view.setInt16(at, value, little); break;
    case 'ushort': case 'uint16': view.setUint16(at, value, little); break;
    case 'int': case 'int32': view.setInt32(at, value, little); break;
    case 'uint': case 'uint32': view.setUint32(at, value, little); break;
    case 'float': case 'float32': view.setFloat32(at, value, little); break;
    default: view.setFloat64(at, value, little);
  }
}

// The header's format and elements ({name, count, properties, line}), and where the body
// starts; null where it cannot be read so (the loader then says what is wrong).
function readHeader(bytes) {
  const head = new TextDecoder('latin1').decode(bytes.subarray(0, Math.min(bytes.length, 1 << 16)));
  const end = /end_header[ \t]*\r?\n/.exec(head);
  if (end === null) return null;
  const lines = head.slice(0, end.index).split('\n');
  let format = null;
  const elements = [];
  for (let k = 0; k < lines.length; ++k) {
    const words = lines[k].trim().split(/\s+/);
    if (words[0] === 'format') {
      format = words[1];
    } else if (words[0] === 'element') {
      elements.push({ name: words[1], count: Number(words[2]), properties: [], line: k });
    } else if (words[0] === 'property' && elements.length > 0) {
      const property = words[1] === 'list'
        ? { list: true, countType: words[2], itemType: words[3], name: words[4] }
        : { list: false, type: words[1], name: words[2] };
      for (const type of property.list ? [property.countType, property.itemType] : [property.type]) {
        if (!(type in SIZES)) return null;
      }
      elements.at(-1).properties.push(property);
    }
  }
  if (!['ascii', 'binary_little_endian', 'binary_big_endian'].includes(format)) return null;
  if (elements.some((e) => !Number.isSafeInteger(e.count) || e.count < 0)) return null;
  return { format, elements, lines, body: end.index + end[0].length, tail: head.slice(end.index, end.index + end[0].length) };
}

// The faces' corner lists, each face's record (where it starts and ends, and where its list
// starts and ends: byte offsets for binary files, character offsets in the text for ASCII) and
// the vertices' positions as the importer holds them; null where the file is not so made.
function readBody(bytes, header, readNumber) {
  const { format, elements } = header;
  const faceElement = elements.find((e) => e.name === 'face');
  const listAt = faceElement.properties.findIndex((p) => p.list && (p.name === 'vertex_indices' || p.name === 'vertex_index'));
  if (listAt < 0) return null;
  const positions = [];
  const faces = [];
  if (format === 'ascii') {
    const text = new TextDecoder('latin1').decode(bytes.subarray(header.body));
    const token = /\S+/g;
    const next = () => {
      const m = token.exec(text);
      if (m === null) throw new RangeError('short');
      return m;
    };
    try {
      for (const element of elements) {
        const axes = element.name === 'vertex' ? ['x', 'y', 'z'].map((a) => element.properties.findIndex((p) => !p.list && p.name === a)) : null;
        for (let r = 0; r < element.count; ++r) {
          const start = token.lastIndex;
          const values = [];
          let list = null;
          for (let k = 0; k < element.properties.length; ++k) {
            const p = element.properties[k];
            if (p.list) {
              const n = parseInt(next()[0], 10);
              const from = token.lastIndex;
              const items = [];
              for (let j = 0; j < n; ++j) items.push(parseInt(next()[0], 10));
              if (k === listAt) list = { items, from, to: token.lastIndex };
              values.push(null);
            } else {
              values.push(next()[0]);
            }
          }
          if (axes) positions.push(axes.map((a) => (a < 0 ? 0 : Math.fround(readNumber(values[a])))));
          if (element === faceElement) faces.push({ start, end: token.lastIndex, ...list });
        }
      }
    } catch (e) {
      if (e instanceof RangeError) return null;
      throw e;
    }
    return { positions, faces, text };
  }
  const little = format === 'binary_little_endian';
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = header.body;
  for (const element of elements) {
    const fixed = element.properties.every((p) => !p.list);
    const axes = element.name === 'vertex'
      ? ['x', 'y', 'z'].map((a) => {
        let offset = 0;
        for (const p of element.properties) {
          if (!p.list && p.name === a) return { offset, type: p.type };
          offset += SIZES[p.type] ?? 0;
        }
        return null;
      })
      : null;
    if (fixed && element !== faceElement) {
      const size = element.properties.reduce((sum, p) => sum + SIZES[p.type], 0);
      if (at + size * element.count > bytes.length) return null;
      if (axes) {
        for (let r = 0; r < element.count; ++r, at += size) {
          positions.push(axes.map((a) => (a === null ? 0 : Math.fround(readBinary(view, at + a.offset, a.type, little)))));
        }
      } else {
        at += size * element.count;
      }
      continue;
    }
    for (let r = 0; r < element.count; ++r) {
      const start = at;
      let list = null;
      for (let k = 0; k < element.properties.length; ++k) {
        const p = element.properties[k];
        if (!p.list) {
          at += SIZES[p.type];
          continue;
        }
        if (at + SIZES[p.countType] > bytes.length) return null;
        const n = readBinary(view, at, p.countType, little);
        at += SIZES[p.countType];
        const from = at;
        if (n < 0 || at + n * SIZES[p.itemType] > bytes.length) return null;
        if (k === listAt) {
          const items = new Array(n);
          for (let j = 0; j < n; ++j) items[j] = readBinary(view, at + j * SIZES[p.itemType], p.itemType, little);
          list = { items, from };
        }
        at += n * SIZES[p.itemType];
        if (k === listAt) list.to = at;
      }
      if (at > bytes.length) return null;
      if (element === faceElement) faces.push({ start, end: at, ...list });
      // (Vertices with lists of their own: positions are read by the loader alone.)
      if (axes) return null;
    }
  }
  return { positions, faces, view, little };
}

// Whether any face has more than three corners, at one quick look: a binary file's records are
// stepped over by their counts alone; a text file's are taken a line each (as files are written;
// a file laid out otherwise is read in full below, or left to the loader).
function hasPolygons(bytes, header) {
  const { format, elements } = header;
  const faceElement = elements.find((e) => e.name === 'face');
  const listAt = faceElement.properties.findIndex((p) => p.list && (p.name === 'vertex_indices' || p.name === 'vertex_index'));
  if (listAt < 0) return false;
  const before = elements.slice(0, elements.indexOf(faceElement));
  if (format === 'ascii') {
    if (before.some((e) => e.properties.some((p) => p.list))) return true;
    const skip = before.reduce((sum, e) => sum + e.count, 0);
    const space = (c) => c === 32 || c === 9 || c === 13;
    // The integer starting at i (its words stepped over by the caller), and where it ends.
    const word = (i, end) => {
      while (i < end && space(bytes[i])) ++i;
      let value = 0;
      let j = i;
      for (; j < end && !space(bytes[j]); ++j) value = value * 10 + (bytes[j] - 48);
      return [j > i && bytes[i] >= 48 && bytes[i] <= 57 ? value : NaN, j];
    };
    let at = header.body;
    for (let r = 0; r < skip + faceElement.count && at < bytes.length; ) {
      let end = bytes.indexOf(10, at);
      if (end < 0) end = bytes.length;
      const from = at;
      at = end + 1;
      let i = from;
      while (i < end && space(bytes[i])) ++i;
      if (i === end) continue;
      if (r++ < skip) continue;
      for (let k = 0; k < listAt; ++k) {
        const p = faceElement.properties[k];
        let n = 0;
        [n, i] = word(i, end);
        if (p.list) for (let j = 0; j < n; ++j) i = word(i, end)[1];
      }
      if (!(word(i, end)[0] <= 3)) return true;
    }
    return false;
  }
  const little = format === 'binary_little_endian';
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = header.body;
  for (const element of before) {
    if (element.properties.some((p) => p.list)) return true;
    at += element.count * element.properties.reduce((sum, p) => sum + SIZES[p.type], 0);
  }
  for (let r = 0; r < faceElement.count; ++r) {
    for (let k = 0; k < faceElement.properties.length; ++k) {
      const p = faceElement.properties[k];
      if (!p.list) {
        at += SIZES[p.type];
        continue;
      }
      if (at + SIZES[p.countType] > bytes.length) return false;
      const n = readBinary(view, at, p.countType, little);
      if (k === listAt && n > 3) return true;
      at += SIZES[p.countType] + n * SIZES[p.itemType];
    }
  }
  return false;
}

/**
 * The PLY file's bytes with every face of more than three corners replaced by its triangles,
 * as the importer cuts them, or null where there is nothing to cut (a file of triangles only,
 * or of no faces) or the file cannot be cut so: then the loader reads the file as it is.
 * `readNumber` reads a number in a text file as the importer does.
 */
export function cutPlyPolygons(bytes, readNumber) {
  // Most files hold triangles only: passed through after one look at the face counts.
  const header = readHeader(bytes);
  const faceElement = header?.elements.find((e) => e.name === 'face');
  if (!faceElement || faceElement.count === 0 || !hasPolygons(bytes, header)) return null;
  const body = readBody(bytes, header, readNumber);
  if (body === null || body.faces.every((face) => face.items.length <= 3)) return null;
  const { positions, faces } = body;
  // Only in a mesh that holds faces it cuts itself (4 to 256 corners; a PLY file is one mesh)
  // does the importer turn a triangle, of the file or of a split face, whose first corner is
  // the vertex the triangle before it starts from (polygon-triangulation.js).
  const cutsItself = faces.some((face) => face.items.length > 3 && face.items.length <= MAX_EAR_CLIP_CORNERS);
  const cut = [];
  let count = 0;
  let lastFirst = -1;
  for (const face of faces) {
    const n = face.items.length;
    const vertexOf = (k) => face.items[k];
    if (n < 3 || (n === 3 && !(cutsItself && face.items[0] === lastFirst))) {
      cut.push(null);
      ++count;
      if (n === 3) lastFirst = face.items[0];
      continue;
    }
    const points = [];
    for (const i of face.items) {
      if (!(i >= 0 && i < positions.length)) return null;
      points.push(positions[i]);
    }
    const cutHere = n > 3 && n <= MAX_EAR_CLIP_CORNERS;
    let triangles = cutHere ? triangulatePolygon(points, vertexOf, lastFirst) : n === 3 ? [0, 1, 2] : splitByHalves(n);
    if (!cutHere && cutsItself) triangles = turnRepeatedFirsts(triangles, vertexOf, lastFirst);
    cut.push(triangles);
    count += triangles.length / 3;
    if (triangles.length > 0) lastFirst = vertexOf(triangles[triangles.length - 3]);
  }
  const lines = header.lines.slice();
  lines[faceElement.line] = `element face ${count}`;
  const head = new TextEncoder().encode(lines.join('\n') + header.tail);
  const first = faces[0].start;
  const last = faces.at(-1).end;
  if (header.format === 'ascii') {
    const { text } = body;
    const out = [text.slice(0, first), '\n'];
    faces.forEach((face, k) => {
      const record = text.slice(face.start, face.end).trim();
      if (cut[k] === null) {
        out.push(record, '\n');
        return;
      }
      // The list's count is the word just before its first corner.
      const before = text.slice(face.start, face.from).trim().replace(/\S+$/, '');
      const after = text.slice(face.to, face.end).trim();
      const t = cut[k];
      for (let j = 0; j < t.length; j += 3) {
        out.push(`${before}3 ${face.items[t[j]]} ${face.items[t[j + 1]]} ${face.items[t[j + 2]]} ${after}`.trim(), '\n');
      }
    });
    out.push(text.slice(last));
    const tail = new TextEncoder().encode(out.join(''));
    const result = new Uint8Array(head.length + tail.length);
    result.set(head, 0);
    result.set(tail, head.length);
    return result;
  }
  const { little } = body;
  const list = faceElement.properties.find((p) => p.list && (p.name === 'vertex_indices' || p.name === 'vertex_index'));
  const countSize = SIZES[list.countType];
  const itemSize = SIZES[list.itemType];
  let size = head.length + (first - header.body) + (bytes.length - last);
  faces.forEach((face, k) => {
    const record = face.end - face.start;
    size += cut[k] === null ? record : (cut[k].length / 3) * (record - (face.to - face.from) + 3 * itemSize);
  });
  const result = new Uint8Array(size);
  const view = new DataView(result.buffer);
  result.set(head, 0);
  result.set(bytes.subarray(header.body, first), head.length);
  let at = head.length + (first - header.body);
  faces.forEach((face, k) => {
    if (cut[k] === null) {
      result.set(bytes.subarray(face.start, face.end), at);
      at += face.end - face.start;
      return;
    }
    const t = cut[k];
    const before = bytes.subarray(face.start, face.from - countSize);
    const after = bytes.subarray(face.to, face.end);
    for (let j = 0; j < t.length; j += 3) {
      result.set(before, at);
      at += before.length;
      writeBinary(view, at, list.countType, 3, little);
      at += countSize;
      for (let c = 0; c < 3; ++c, at += itemSize) writeBinary(view, at, list.itemType, face.items[t[j + c]], little);
      result.set(after, at);
      at += after.length;
    }
  });
  result.set(bytes.subarray(last), at);
  return result;
}

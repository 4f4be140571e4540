// Model files with materials, written for the tests: an OBJ cube whose faces take materials of
// an MTL file (two coloured, one of the stock 0.6 grey, one black with a highlight, one the
// file never defines), and a glTF box (separate .bin, or one GLB) with named and unnamed
// materials.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

export function objWithMtl(folder) {
  const obj = ['# a cube of materials', 'mtllib cube.mtl',
    'v 0 0 0', 'v 1 0 0', 'v 1 1 0', 'v 0 1 0', 'v 0 0 1', 'v 1 0 1', 'v 1 1 1', 'v 0 1 1',
    'usemtl red', 'f 1 4 3 2', 'f 5 6 7 8',
    'usemtl green', 'f 1 2 6 5',
    'usemtl grey', 'f 2 3 7 6',
    'usemtl shiny', 'f 3 4 8 7',
    'usemtl undefined_here', 'f 4 1 5 8', ''].join('\n');
  const mtl = ['newmtl red', 'Kd 0.9 0.1 0.1', 'newmtl green', 'Kd 0.2 0.8 0.3', 'Ks 0 0 0',
    'newmtl grey', 'Kd 0.6 0.6 0.6', 'newmtl shiny', 'Kd 0 0 0', 'Ks 0.5 0.5 0.5', ''].join('\n');
  writeFileSync(join(folder, 'cube.obj'), obj);
  writeFileSync(join(folder, 'cube.mtl'), mtl);
  return [join(folder, 'cube.obj'), join(folder, 'cube.mtl')];
}

// A box of two meshes: the lower half a named material, the upper half an unnamed one.
function gltfBox() {
  const positions = [];
  const indices = [];
  let first = 0; // the first vertex of the box being made: each mesh counts from its own
  const quad = (a, b, c, d) => {
    const base = positions.length / 3 - first;
    positions.push(...a, ...b, ...c, ...d);
    indices.push(base, base + 1, base + 2, base, base + 2, base + 3);
  };
  const box = (y0, y1) => {
    quad([0, y0, 1], [1, y0, 1], [1, y1, 1], [0, y1, 1]);
    quad([1, y0, 0], [0, y0, 0], [0, y1, 0], [1, y1, 0]);
    quad([1, y0, 1], [1, y0, 0], [1, y1, 0], [1, y1, 1]);
    quad([0, y0, 0], [0, y0, 1], [0, y1, 1], [0, y1, 0]);
    quad([0, y1, 1], [1, y1, 1], [1, y1, 0], [0, y1, 0]);
    quad([0, y0, 0], [1, y0, 0], [1, y0, 1], [0, y0, 1]);
  };
  box(0, 0.6);
  const lowerCount = indices.length;
  const lowerVertices = positions.length / 3;
  first = lowerVertices;
  box(0.6, 1.4);
  const p = Float32Array.from(positions);
  const i = Uint16Array.from(indices);
  const bin = new Uint8Array(p.byteLength + i.byteLength);
  bin.set(new Uint8Array(p.buffer), 0);
  bin.set(new Uint8Array(i.buffer), p.byteLength);
  const json = {
    asset: { version: '2.0' },
    scene: 0,
    scenes: [{ nodes: [0, 1] }],
    nodes: [{ mesh: 0 }, { mesh: 1, translation: [0.1, 0, 0] }],
    meshes: [
      { primitives: [{ attributes: { POSITION: 0 }, indices: 2, material: 0 }] },
      { primitives: [{ attributes: { POSITION: 1 }, indices: 3, material: 1 }] },
    ],
    materials: [
      { name: 'Paint', pbrMetallicRoughness: { baseColorFactor: [0.85, 0.35, 0.1, 1] } },
      { pbrMetallicRoughness: { baseColorFactor: [0.1, 0.2, 0.9, 1] } },
    ],
    buffers: [{ byteLength: bin.byteLength, uri: 'box.bin' }],
    bufferViews: [
      { buffer: 0, byteOffset: 0, byteLength: p.byteLength },
      { buffer: 0, byteOffset: p.byteLength, byteLength: i.byteLength },
    ],
    accessors: [
      { bufferView: 0, byteOffset: 0, componentType: 5126, count: lowerVertices, type: 'VEC3', min: [0, 0, 0], max: [1, 0.6, 1] },
      { bufferView: 0, byteOffset: 12 * lowerVertices, componentType: 5126, count: p.length / 3 - lowerVertices, type: 'VEC3', min: [0, 0.6, 0], max: [1, 1.4, 1] },
      { bufferView: 1, byteOffset: 0, componentType: 5123, count: lowerCount, type: 'SCALAR' },
      { bufferView: 1, byteOffset: 2 * lowerCount, componentType: 5123, count: i.length - lowerCount, type: 'SCALAR' },
    ],
  };
  return { json, bin };
}

export function gltfWithBin(folder, { binName = 'box.bin', edit = () => {} } = {}) {
  const { json, bin } = gltfBox();
  json.buffers[0].uri = binName;
  edit(json);
  writeFileSync(join(folder, 'box.gltf'), JSON.stringify(json));
  writeFileSync(join(folder, binName), bin);
  return [join(folder, 'box.gltf'), join(folder, binName)];
}

export function glb(folder) {
  const { json, bin } = gltfBox();
  delete json.buffers[0].uri;
  return writeGlb(folder, 'box.glb', json, bin);
}

// The two boxes of gltfBox placed by nested nodes the way the importer must compose them in
// float: a translation, a turn (a quaternion about a slanted axis) and a scale, a node turned
// again below it, one placed by a matrix (given column by column) below that, and a mirrored
// copy at the root; one GLB.
export function gltfPlacedNodes(folder) {
  const { json, bin } = gltfBox();
  const turn = (axis, degrees) => {
    const length = Math.hypot(...axis);
    const half = (degrees * Math.PI) / 360;
    return [...axis.map((a) => (a / length) * Math.sin(half)), Math.cos(half)];
  };
  const c = Math.cos(0.7);
  const s = Math.sin(0.7);
  json.scenes = [{ nodes: [0, 3] }];
  json.nodes = [
    { translation: [0.3, -0.2, 0.5], rotation: turn([1, 2, 3], 40), scale: [1.2, 0.8, 1.1], children: [1] },
    { mesh: 0, rotation: turn([0, 1, 0.2], -75), children: [2] },
    { mesh: 1, matrix: [c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0.4, 1.1, -0.3, 1] },
    { mesh: 1, translation: [2.5, 0, 0], scale: [-1, 1.3, 1] },
  ];
  delete json.buffers[0].uri;
  return writeGlb(folder, 'placed.glb', json, bin);
}

// A texture: 16 x 12 opaque texels in bands and steps of colour, so neighbouring texels and the
// pyramid's levels all differ; as PNG (encodePng's, which is plain 8-bit RGBA).
// With `holes`, a checker of transparent texels (alpha 0) and half-transparent ones cuts
// through it, for the cut-outs.
export function textureRgba(width = 16, height = 12, { holes = false } = {}) {
  const rgba = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const at = 4 * (y * width + x);
      const alpha = !holes ? 255 : ((x >> 2) + (y >> 2)) % 2 === 0 ? 255 : (x + y) % 3 === 0 ? 100 : 0;
      rgba.set([(x * 37 + y * 11) % 256, (y * 53 + 40) % 256, ((x ^ y) * 29 + 90) % 256, alpha], at);
    }
  }
  return { width, height, rgba };
}

// A cube of six textured faces (OBJ with its MTL and PNG files): four faces of one material
// tinted by its Kd, two of one with the texture alone; the coordinates run past 1 on some faces
// (the texture repeats) and span the texture on others.
export function texturedObj(folder, png) {
  const obj = ['mtllib textured.mtl',
    'v -1 -1 -1', 'v 1 -1 -1', 'v 1 1 -1', 'v -1 1 -1', 'v -1 -1 1', 'v 1 -1 1', 'v 1 1 1', 'v -1 1 1',
    'vt 0 0', 'vt 1 0', 'vt 1 1', 'vt 0 1', 'vt 0.1 0.2', 'vt 2.5 0.2', 'vt 2.5 1.7', 'vt 0.1 1.7',
    'usemtl tinted', 'f 1/1 4/2 3/3 2/4', 'f 5/5 6/6 7/7 8/8', 'f 1/1 2/2 6/3 5/4', 'f 2/5 3/6 7/7 6/8',
    'usemtl plain', 'f 3/1 4/2 8/3 7/4', 'f 4/5 1/6 5/7 8/8', ''].join('\n');
  const mtl = ['newmtl tinted', 'Kd 0.9 0.7 0.5', 'map_Kd texture.png', 'newmtl plain', 'map_Kd texture.png', ''].join('\n');
  writeFileSync(join(folder, 'textured.obj'), obj);
  writeFileSync(join(folder, 'textured.mtl'), mtl);
  writeFileSync(join(folder, 'texture.png'), png);
  return [join(folder, 'textured.obj'), join(folder, 'textured.mtl'), join(folder, 'texture.png')];
}

// A textured OBJ of faces the importer cuts its own way: a concave quadrilateral, an L-shaped
// hexagon and a slanted pentagon, their texture coordinates no rectangles (so that a corner's
// texture footprint depends on the triangles that share it), and a triangle; with its MTL and
// PNG files.
export function objPolygons(folder, png) {
  const obj = ['mtllib polygons.mtl',
    'v 0 0 0', 'v 2 0 0', 'v 0.6 0.6 0', 'v 0 2 0.1',
    'v 3 0 0', 'v 5 0 0', 'v 5 0.7 0', 'v 3.7 0.7 0', 'v 3.7 2 0', 'v 3 2 0',
    'v 0 3 0', 'v 1.5 2.8 0.4', 'v 2.2 4 0.6', 'v 1 5 0.3', 'v -0.3 4.2 0.1',
    'v 3 3 0', 'v 5 3 1', 'v 4 5 0.5',
    'vt 0 0', 'vt 0.9 0.1', 'vt 0.35 0.3', 'vt 0.05 0.95', 'vt 0.6 0.5', 'vt 0.2 0.7',
    'usemtl textured',
    'f 1/1 2/2 3/3 4/4', 'f 5/1 6/2 7/5 8/3 9/6 10/4', 'f 11/1 12/2 13/5 14/6 15/4', 'f 16/1 17/2 18/3', ''].join('\n');
  const mtl = ['newmtl textured', 'Kd 0.9 0.8 0.6', 'map_Kd polygons.png', ''].join('\n');
  writeFileSync(join(folder, 'polygons.obj'), obj);
  writeFileSync(join(folder, 'polygons.mtl'), mtl);
  writeFileSync(join(folder, 'polygons.png'), png);
  return [join(folder, 'polygons.obj'), join(folder, 'polygons.mtl'), join(folder, 'polygons.png')];
}

// PLY files of faces the importer cuts its own way, ASCII or binary of either byte order, with
// the list's count and corners of any integer type: a dodecahedron whose corners are moved in
// and out (so that its pentagons are no planes and the way each is cut shows), all pentagons or
// half of them given as triangles already; and concave quadrilaterals, the concave corner first
// at 1 and then at 3 (a diagonal from any other corner lies outside the face), beside a convex
// one; a face too large to ear-clip; faces starting where the face before starts. A face property ahead of the corner list (`flags`) is repeated on each triangle.
function dodecahedron(triangleHalf) {
  const phi = (1 + Math.sqrt(5)) / 2;
  const corners = [];
  for (const x of [-1, 1]) for (const y of [-1, 1]) for (const z of [-1, 1]) corners.push([x, y, z]);
  for (const a of [-1 / phi, 1 / phi]) {
    for (const b of [-phi, phi]) corners.push([0, a, b], [a, b, 0], [b, 0, a]);
  }
  const vertices = corners.map((c, k) => c.map((v) => v * (1 + 0.12 * Math.sin(1.7 * k + 0.4))));
  const faces = [];
  // One face about each corner of the icosahedron, its corners counter-clockwise seen from out.
  for (const a of [-phi, phi]) {
    for (const b of [-1, 1]) {
      for (const n of [[0, a, b], [b, 0, a], [a, b, 0]]) {
        const dots = corners.map((c) => c[0] * n[0] + c[1] * n[1] + c[2] * n[2]);
        const top = Math.max(...dots);
        const ring = corners.map((c, k) => k).filter((k) => dots[k] > top - 1e-9);
        const u = corners[ring[0]].map((v, i) => v - (n[i] * top) / (phi * phi + 1));
        const w = [n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]];
        const angle = (k) => Math.atan2(corners[k].reduce((s, v, i) => s + v * w[i], 0), corners[k].reduce((s, v, i) => s + v * u[i], 0));
        ring.sort((p, q) => angle(p) - angle(q));
        faces.push(ring);
      }
    }
  }
  if (!triangleHalf) return { vertices, faces };
  return { vertices, faces: faces.flatMap((f, k) => (k % 2 === 0 ? [f] : [[f[0], f[1], f[2]], [f[0], f[2], f[3]], [f[0], f[3], f[4]]])) };
}

function concaveQuads() {
  const vertices = [];
  const faces = [];
  const quad = (at, corners) => {
    faces.push(corners.map((c) => vertices.push([c[0] + at, c[1], c[2]]) - 1));
  };
  // The concave corner (0.6, 0.6) at 1, then at 3; then a convex quadrilateral, slanted.
  quad(0, [[2, 0, 0], [0.6, 0.6, 0.3], [0, 2, 0], [0, 0, 0]]);
  quad(2.5, [[0, 2, 0], [0, 0, 0], [2, 0, 0], [0.6, 0.6, 0.3]]);
  quad(5, [[0, 0, 0], [2, 0, 0.5], [2, 2, 0], [0, 2, 0.4]]);
  return { vertices, faces };
}

// A wavy disc of 300 corners (split by halves, past what is ear-clipped) beside a pentagon (which
// the importer cuts itself, so that it turns the disc's triangles too).
function largeFace() {
  const vertices = [];
  for (let k = 0; k < 300; ++k) {
    const a = (2 * Math.PI * k) / 300;
    vertices.push([Math.cos(a), Math.sin(a), 0.2 * Math.sin(5 * a)]);
  }
  const pentagon = [[1.5, 0, 0], [2.5, 0, 0.3], [2.8, 1, 0], [2, 1.6, 0.4], [1.3, 0.9, 0]];
  vertices.push(...pentagon);
  return { vertices, faces: [vertices.slice(0, 300).map((v, k) => k), [300, 301, 302, 303, 304]] };
}

// Faces that start from the vertex the face before starts from: a triangle, then a
// quadrilateral, a triangle and a quadrilateral again, a pentagon and a triangle (the importer
// turns them so that each reads as a polygon of its own).
function sharedFirsts() {
  const vertices = [[0, 0, 0], [1, 0, 0], [1, 1, 0.2], [0, 1, 0], [-1, 0.5, 0.3], [0, 0, 1], [1, 0, 1.2], [-0.5, -1, 0.4]];
  return { vertices, faces: [[0, 1, 2], [0, 2, 3, 4], [0, 5, 6], [0, 6, 3, 2], [0, 4, 3, 2, 1], [0, 7, 1]] };
}

const PLY_TYPES = {
  uchar: [1, 'setUint8'], char: [1, 'setInt8'], ushort: [2, 'setUint16'], short: [2, 'setInt16'],
  uint: [4, 'setUint32'], int: [4, 'setInt32'], uint8: [1, 'setUint8'], int32: [4, 'setInt32'],
};

export function plyPolygons(folder, name, { shape = 'pentagons', format = 'ascii', countType = 'uchar', indexType = 'int', flags = false } = {}) {
  const { vertices, faces } = { quads: concaveQuads, large: largeFace, firsts: sharedFirsts }[shape]?.() ?? dodecahedron(shape === 'mixed');
  const header = ['ply', `format ${format} 1.0`, `element vertex ${vertices.length}`,
    'property float x', 'property float y', 'property float z', `element face ${faces.length}`,
    ...(flags ? ['property ushort flags'] : []), `property list ${countType} ${indexType} vertex_indices`, 'end_header', ''].join('\n');
  let body;
  if (format === 'ascii') {
    body = [...vertices.map((v) => v.map((x) => x.toFixed(6)).join(' ')),
      ...faces.map((f, k) => [...(flags ? [k] : []), f.length, ...f].join(' ')), ''].join('\n');
  } else {
    const little = format === 'binary_little_endian';
    const [countSize, setCount] = PLY_TYPES[countType];
    const [indexSize, setIndex] = PLY_TYPES[indexType];
    const size = vertices.length * 12 + faces.reduce((s, f) => s + (flags ? 2 : 0) + countSize + f.length * indexSize, 0);
    const view = new DataView(new ArrayBuffer(size));
    let at = 0;
    for (const v of vertices) for (const x of v) { view.setFloat32(at, x, little); at += 4; }
    faces.forEach((f, k) => {
      if (flags) { view.setUint16(at, k, little); at += 2; }
      view[setCount](at, f.length, little);
      at += countSize;
      for (const i of f) { view[setIndex](at, i, little); at += indexSize; }
    });
    body = new Uint8Array(view.buffer);
  }
  const path = join(folder, name);
  writeFileSync(path, Buffer.concat([Buffer.from(header, 'latin1'), Buffer.from(body)]));
  return [path];
}

// A textured GLB: the box of gltfBox with texture coordinates, the lower half's named material
// tinted, the upper half's with the texture alone, the PNG inside the binary chunk.
export function texturedGlb(folder, png, { name = 'textured.glb', mask = false } = {}) {
  const { json, bin } = gltfBox();
  const vertices = json.accessors[0].count + json.accessors[1].count;
  const uv = new Float32Array(2 * vertices);
  for (let v = 0; v < vertices; ++v) uv.set([(v % 4) * 0.45 + 0.05 * v, Math.floor(v / 4) * 0.3 - 0.2], 2 * v);
  const pad4 = (n) => Math.ceil(n / 4) * 4;
  const binLength = pad4(bin.length);
  const all = new Uint8Array(binLength + uv.byteLength + pad4(png.length));
  all.set(bin, 0);
  all.set(new Uint8Array(uv.buffer), binLength);
  all.set(png, binLength + uv.byteLength);
  delete json.buffers[0].uri;
  json.buffers[0].byteLength = all.length;
  json.bufferViews.push({ buffer: 0, byteOffset: binLength, byteLength: uv.byteLength },
    { buffer: 0, byteOffset: binLength + uv.byteLength, byteLength: png.length });
  const lower = json.accessors[0].count;
  json.accessors.push({ bufferView: 2, byteOffset: 0, componentType: 5126, count: lower, type: 'VEC2' },
    { bufferView: 2, byteOffset: 8 * lower, componentType: 5126, count: vertices - lower, type: 'VEC2' });
  json.meshes[0].primitives[0].attributes.TEXCOORD_0 = 4;
  json.meshes[1].primitives[0].attributes.TEXCOORD_0 = 5;
  json.images = [{ bufferView: 3, mimeType: 'image/png' }];
  json.textures = [{ source: 0 }];
  json.materials[0].pbrMetallicRoughness.baseColorTexture = { index: 0 };
  json.materials[1].pbrMetallicRoughness.baseColorTexture = { index: 0 };
  // A cut-out: glTF says so (its texture's alpha otherwise blends, which the program ignores).
  if (mask) Object.assign(json.materials[0], { alphaMode: 'MASK', alphaCutoff: 0.3 });
  return writeGlb(folder, name, json, all);
}

function writeGlb(folder, name, json, bin) {
  const pad = (bytes, fill) => {
    const out = new Uint8Array(Math.ceil(bytes.length / 4) * 4).fill(fill);
    out.set(bytes);
    return out;
  };
  const text = pad(new TextEncoder().encode(JSON.stringify(json)), 0x20);
  const data = pad(bin, 0);
  const out = new Uint8Array(12 + 8 + text.length + 8 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, 0x46546c67, true);
  view.setUint32(4, 2, true);
  view.setUint32(8, out.length, true);
  view.setUint32(12, text.length, true);
  view.setUint32(16, 0x4e4f534a, true);
  out.set(text, 20);
  view.setUint32(20 + text.length, data.length, true);
  view.setUint32(24 + text.length, 0x004e4942, true);
  out.set(data, 28 + text.length);
  writeFileSync(join(folder, name), out);
  return [join(folder, name)];
}

// OBJ files of points only (a coloured, wavy grid of 30 x 20 with one point repeated) and of
// lines only (a helix as one polyline, and three segments), and a PLY cloud of 3000 points
// dense enough that the solids' size comes from the points' spacing.
// glTF files of points and lines only (no triangle), which the importer draws as small solids:
// coloured points and a line loop of a named material under turned, scaled and moved nodes,
// and indexed segments and a strip. Returns the two files' paths.
export function gltfPointsAndLines(folder) {
  const positions = Float32Array.of(0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0.5, 0.5, 1.5, 0.2, 2, 0.3, 0.1);
  const colors = Float32Array.of(1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 0.5, 0.5, 0.5);
  const indices = Uint16Array.of(5, 3, 1, 0, 2, 4);
  const bin = Buffer.concat([positions, colors, indices].map((a) => Buffer.from(a.buffer)));
  const common = {
    asset: { version: '2.0' },
    buffers: [{ uri: `data:application/octet-stream;base64,${bin.toString('base64')}`, byteLength: bin.length }],
    bufferViews: [
      { buffer: 0, byteOffset: 0, byteLength: 72 },
      { buffer: 0, byteOffset: 72, byteLength: 72 },
      { buffer: 0, byteOffset: 144, byteLength: 12 },
    ],
    accessors: [
      { bufferView: 0, componentType: 5126, count: 6, type: 'VEC3', min: [0, 0, 0], max: [2, 1.5, 0.5] },
      { bufferView: 1, componentType: 5126, count: 6, type: 'VEC3' },
      { bufferView: 2, componentType: 5123, count: 6, type: 'SCALAR' },
    ],
    materials: [{ name: 'Red', pbrMetallicRoughness: { baseColorFactor: [0.9, 0.2, 0.1, 1] } }],
    scene: 0,
    scenes: [{ nodes: [0] }],
  };
  const files = {
    'points-and-loop.gltf': {
      meshes: [{ primitives: [{ attributes: { POSITION: 0, COLOR_0: 1 }, mode: 0 }, { attributes: { POSITION: 0 }, mode: 2, material: 0 }] }],
      nodes: [{ children: [1], rotation: [0, 0.3826834, 0, 0.9238795], translation: [1, 2, 3] }, { mesh: 0, scale: [2, 1, -1] }],
    },
    'segments-and-strip.gltf': {
      meshes: [{ primitives: [{ attributes: { POSITION: 0 }, indices: 2, mode: 1, material: 0 }] },
        { primitives: [{ attributes: { POSITION: 0, COLOR_0: 1 }, indices: 2, mode: 3 }] }],
      nodes: [{ mesh: 0, children: [1] }, { mesh: 1, translation: [0, 0, -2] }],
    },
  };
  return Object.entries(files).map(([name, parts]) => {
    writeFileSync(join(folder, name), JSON.stringify({ ...common, ...parts }));
    return join(folder, name);
  });
}

export function pointAndLineFiles(folder) {
  const cloud = ['# points'];
  for (let i = 0; i < 30; ++i) {
    for (let j = 0; j < 20; ++j) {
      const x = i / 29 - 0.5;
      const y = j / 19 - 0.5;
      cloud.push(`v ${x} ${y} ${(0.1 * Math.sin(7 * x) * Math.cos(5 * y)).toFixed(6)} ${(i / 29).toFixed(3)} ${(j / 19).toFixed(3)} 0.5`);
    }
  }
  cloud.push(`p ${Array.from({ length: 600 }, (_, k) => k + 1).join(' ')}`, 'p 17', '');
  const lines = ['# lines'];
  for (let k = 0; k <= 60; ++k) lines.push(`v ${Math.cos(k / 4).toFixed(6)} ${(k / 30).toFixed(6)} ${Math.sin(k / 4).toFixed(6)}`);
  lines.push('v 0 0 0', 'v 0 2 0', 'v 1.5 1 0');
  lines.push(`l ${Array.from({ length: 61 }, (_, k) => k + 1).join(' ')}`, 'l 62 63', 'l -1 -3', 'l 63 64', '');
  const ply = ['ply', 'format ascii 1.0', 'element vertex 3000', 'property float x', 'property float y', 'property float z', 'end_header'];
  let seed = 11;
  const random = () => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return seed / 2 ** 32;
  };
  for (let k = 0; k < 3000; ++k) {
    const u = random() * 2 * Math.PI;
    const v = Math.acos(2 * random() - 1);
    ply.push(`${(Math.sin(v) * Math.cos(u)).toFixed(5)} ${(Math.sin(v) * Math.sin(u)).toFixed(5)} ${Math.cos(v).toFixed(5)}`);
  }
  ply.push('');
  writeFileSync(join(folder, 'points.obj'), cloud.join('\n'));
  writeFileSync(join(folder, 'lines.obj'), lines.join('\n'));
  writeFileSync(join(folder, 'dense-cloud.ply'), ply.join('\n'));
  return { points: [join(folder, 'points.obj')], lines: [join(folder, 'lines.obj')], cloud: [join(folder, 'dense-cloud.ply')] };
}

// A COLLADA box of two materials (named, with their diffuse colours); `zUp` declares Z_UP and a
// unit of half a metre, which the importer turns and scales.
// A COLLADA scene that takes the importer's ways with polygons, transforms and materials: a
// <polylist> of a concave and a convex quadrilateral, an L-shaped hexagon and a triangle, and a
// <polygons> element of several <p> (one polygon each, one of them without a material); nodes
// placed by <translate>, <rotate> about an axis of no unit length, <scale>, <matrix> and
// <lookat>, one node instanced twice (<instance_node>), once by a node holding nothing else;
// the unit 0.02 and +x up.
export function colladaScene(folder) {
  const effect = (id, rgb) => `<effect id="${id}"><profile_COMMON><technique sid="common"><lambert>` +
    `<diffuse><color>${rgb} 1</color></diffuse></lambert></technique></profile_COMMON></effect>`;
  // Corners of the polygons (x y z), each with a normal of no unit length.
  const positions = [
    0, 0, 0, 2, 0, 0, 0.6, 0.6, 0, 0, 2, 0.1, // concave quadrilateral (the third corner dents it)
    3, 0, 0, 5, 0.2, 0, 5.1, 2, 0.3, 3, 1.9, 0, // convex quadrilateral, not flat
    0, 3, 0, 2, 3, 0, 2, 3.7, 0, 0.7, 3.7, 0, 0.7, 5, 0, 0, 5, 0, // L-shaped hexagon
    3, 3, 0, 5, 3, 1, 4, 5, 0.5, // triangle
  ];
  const normals = [0, 0, 2, 0.1, -0.2, 3, 0, 0.5, 1, 1, 1, 4];
  const corners = (list) => list.map(([v, n]) => `${v} ${n}`).join(' ');
  const polylist = corners([[0, 0], [1, 1], [2, 2], [3, 3], [4, 1], [5, 2], [6, 3], [7, 0],
    [8, 0], [9, 1], [10, 2], [11, 3], [12, 0], [13, 1], [14, 2], [15, 3], [16, 0]]);
  const text = `<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="unit" meter="0.02"/><up_axis>X_UP</up_axis></asset>
  <library_effects>${effect('green-fx', '0.2 0.7 0.3')}${effect('orange-fx', '0.9 0.5 0.1')}</library_effects>
  <library_materials>
    <material id="orange" name="Orange"><instance_effect url="#orange-fx"/></material>
    <material id="green" name="Green"><instance_effect url="#green-fx"/></material>
  </library_materials>
  <library_geometries><geometry id="plates" name="plates"><mesh>
    <source id="p"><float_array id="pa" count="${positions.length}">${positions.join(' ')}</float_array>
      <technique_common><accessor source="#pa" count="${positions.length / 3}" stride="3"><param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
    <source id="n"><float_array id="na" count="${normals.length}">${normals.join(' ')}</float_array>
      <technique_common><accessor source="#na" count="${normals.length / 3}" stride="3"><param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
    <vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
    <polylist material="m-green" count="4"><input semantic="VERTEX" source="#v" offset="0"/><input semantic="NORMAL" source="#n" offset="1"/>
      <vcount>4 4 6 3</vcount><p>${polylist}</p></polylist>
    <polygons count="2"><input semantic="VERTEX" source="#v" offset="0"/><input semantic="NORMAL" source="#n" offset="1"/>
      <p>${corners([[4, 0], [7, 1], [6, 2], [5, 3]])}</p><p>${corners([[16, 3], [15, 2], [14, 1]])}</p></polygons>
  </mesh></geometry></library_geometries>
  <library_nodes><node id="plate-node" name="plate-node"><rotate>0.3 0.5 0.8 37</rotate>
    <instance_geometry url="#plates"><bind_material><technique_common><instance_material symbol="m-green" target="#green"/></technique_common></bind_material></instance_geometry></node></library_nodes>
  <library_visual_scenes><visual_scene id="s">
    <node id="a" name="a"><translate>1.5 -2 0.25</translate><rotate>0 1 0 30</rotate><scale>1 1.5 0.75</scale>
      <instance_node url="#plate-node"/>
      <node id="b" name="b"><matrix>0.8 -0.6 0 7 0.6 0.8 0 -1 0 0 1 2.5 0 0 0 1</matrix><instance_node url="#plate-node"/></node>
    </node>
    <node id="c" name="c"><lookat>2 -3 9 0 0 0 0 1 0</lookat><scale>-1 1 1</scale>
      <instance_geometry url="#plates"><bind_material><technique_common><instance_material symbol="m-green" target="#green"/></technique_common></bind_material></instance_geometry></node>
  </visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#s"/></scene>
</COLLADA>
`;
  const path = join(folder, 'plates.dae');
  writeFileSync(path, text);
  return [path];
}

export function colladaBox(folder, { zUp = false } = {}) {
  const effect = (id, rgb) => `<effect id="${id}"><profile_COMMON><technique sid="common"><lambert>` +
    `<diffuse><color>${rgb} 1</color></diffuse></lambert></technique></profile_COMMON></effect>`;
  const text = `<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="unit" meter="${zUp ? 0.5 : 1}"/><up_axis>${zUp ? 'Z_UP' : 'Y_UP'}</up_axis></asset>
  <library_effects>${effect('red-fx', '0.8 0.1 0.1')}${effect('blue-fx', '0.1 0.2 0.9')}</library_effects>
  <library_materials>
    <material id="red" name="Red"><instance_effect url="#red-fx"/></material>
    <material id="blue" name="Blue"><instance_effect url="#blue-fx"/></material>
  </library_materials>
  <library_geometries><geometry id="box" name="box"><mesh>
    <source id="p"><float_array id="pa" count="24">-1 -1 -1 1 -1 -1 1 1 -1 -1 1 -1 -1 -1 1 1 -1 1 1 1 1 -1 1 1.5</float_array>
      <technique_common><accessor source="#pa" count="8" stride="3"><param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
    <vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
    <triangles material="m-red" count="6"><input semantic="VERTEX" source="#v" offset="0"/><p>0 2 1 0 3 2 4 5 6 4 6 7 0 1 5 0 5 4</p></triangles>
    <triangles material="m-blue" count="6"><input semantic="VERTEX" source="#v" offset="0"/><p>1 2 6 1 6 5 3 7 6 3 6 2 0 4 7 0 7 3</p></triangles>
  </mesh></geometry></library_geometries>
  <library_visual_scenes><visual_scene id="s"><node id="n" name="n"><instance_geometry url="#box"><bind_material><technique_common>
    <instance_material symbol="m-red" target="#red"/><instance_material symbol="m-blue" target="#blue"/>
  </technique_common></bind_material></instance_geometry></node></visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#s"/></scene>
</COLLADA>
`;
  const path = join(folder, zUp ? 'box-z-up.dae' : 'box.dae');
  writeFileSync(path, text);
  return [path];
}

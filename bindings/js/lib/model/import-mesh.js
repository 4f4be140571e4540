// Model files to the imported-mesh form of pipeline.js, as the command-line tool's import makes
// it: binary STL read here, text STL with the package's own reader, OBJ (with its MTL files),
// PLY and glTF/GLB (with their buffers and images) with the three.js loaders. Node transforms
// are applied (a mirroring one flips the winding), file normals are made unit length (a
// vanishing one counts as none), STL facet normals are dropped, triangles with a corner at
// infinity are dropped, vertex colours out of range are dropped; materials give their colours
// and their textures are sampled (texture.js, texture-detail.js) as the importer's rules say;
// files of points or lines only become small solids (primitive-expansion.js); and the vertices
// are welded where position, normal and colour agree exactly.
import { ColorManagement, Matrix3, Mesh, Vector3 } from 'three';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { OBJLoader } from 'three/examples/jsm/loaders/OBJLoader.js';
import { PLYLoader } from 'three/examples/jsm/loaders/PLYLoader.js';
import { readStl } from '../stl.js';
import { importerWorld, parseCollada } from './collada.js';
import { nodeWorld } from './gltf-nodes.js';
import { cutObjPolygons, shareObjCorners } from './obj-polygons.js';
import { cutPlyPolygons } from './ply-polygons.js';
import { IDENTITY, normalTransform, transformNormal, transformPoint } from './importer-matrix.js';
import { emptyMesh } from './pipeline.js';
import { loadPreparation, weldInModule } from './preparation-module.js';
import { packGltf } from './gltf-pack.js';
import { decodeTexture, textureFootprints } from './texture.js';
import { refineTexturedTriangles } from './texture-detail.js';
import { expandPrimitives } from './primitive-expansion.js';
import { ModelError } from './model-error.js';

export { ModelError };

// Colours as the file gives them: no conversion to linear light on the way in.
ColorManagement.enabled = false;

const POWERS_OF_TEN = [0, 0.1, 0.01, 0.001, 0.0001, 0.00001, 0.000001, 0.0000001, 0.00000001,
  0.000000001, 0.0000000001, 0.00000000001, 0.000000000001, 0.0000000000001, 0.00000000000001,
  0.000000000000001];
const MAX_FRACTION_DIGITS = 15;

/**
 * A decimal number in a text format as the command-line tool's importer reads it, which is not
 * always the float nearest to the text: the integer part as a float, plus the first 15 digits
 * of the fraction scaled in double precision and rounded to float, the sum rounded to float,
 * times the float power of ten of the exponent. NaN for text that is no number.
 */
export function importerFloat(text) {
  const s = String(text).trimStart();
  let i = 0;
  const negative = s[i] === '-';
  if (negative || s[i] === '+') ++i;
  if (/^nan/i.test(s.slice(i))) return NaN;
  if (/^inf/i.test(s.slice(i))) return negative ? -Infinity : Infinity;
  const digit = (k) => s[k] >= '0' && s[k] <= '9';
  const fractionStarts = (s[i] === '.' || s[i] === ',') && digit(i + 1);
  if (!digit(i) && !fractionStarts) return NaN;
  let f = 0;
  if (s[i] !== '.' && s[i] !== ',') {
    let value = 0n;
    while (digit(i)) value = value * 10n + BigInt(s.charCodeAt(i++) - 48);
    f = value >= 2n ** 64n ? 0 : Math.fround(Number(value));
  }
  if ((s[i] === '.' || s[i] === ',') && digit(i + 1)) {
    ++i;
    let value = 0;
    let digits = 0;
    while (digit(i)) {
      if (digits < MAX_FRACTION_DIGITS) {
        value = value * 10 + (s.charCodeAt(i) - 48);
        ++digits;
      }
      ++i;
    }
    f = Math.fround(f + Math.fround(value * POWERS_OF_TEN[digits]));
  } else if (s[i] === '.') {
    ++i;
  }
  if ((s[i] === 'e' || s[i] === 'E')) {
    ++i;
    const negativeExponent = s[i] === '-';
    if (negativeExponent || s[i] === '+') ++i;
    if (!digit(i)) return NaN;
    let exponent = 0;
    while (digit(i)) exponent = exponent * 10 + (s.charCodeAt(i++) - 48);
    if (negativeExponent) exponent = -exponent;
    f = Math.fround(f * Math.fround(Number(`1e${exponent}`)));
  }
  return negative ? -f : f;
}

// The three.js text loaders read numbers with the global parseFloat; during their (synchronous)
// parse it reads them as the importer does.
function withImporterNumbers(parse) {
  const saved = globalThis.parseFloat;
  globalThis.parseFloat = importerFloat;
  try {
    return parse();
  } finally {
    globalThis.parseFloat = saved;
  }
}

export const EXTENSIONS = ['stl', 'obj', 'ply', 'gltf', 'glb', 'dae'];

const BINARY_STL_HEADER = 80;
const BINARY_STL_RECORD = 50;

function isBinaryStl(bytes) {
  if (bytes.byteLength < BINARY_STL_HEADER + 4) return false;
  const count = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(BINARY_STL_HEADER, true);
  return bytes.byteLength === BINARY_STL_HEADER + 4 + count * BINARY_STL_RECORD;
}

// The colours of a binary STL file, as the importer reads them: a header holding "COLOR=" and
// the default colour's bytes after it means every facet has a colour, its own 5-bit red, green
// and blue in the attribute, or (bit 15 set) the default. Null when the header has none.
function binaryStlColors(bytes) {
  const key = [...'COLOR='].map((ch) => ch.charCodeAt(0));
  for (let at = 0; at + key.length + 4 <= BINARY_STL_HEADER; ++at) {
    if (key.every((byte, k) => bytes[at + k] === byte)) {
      const fallback = [0, 1, 2].map((c) => Math.fround(bytes[at + key.length + c] / 255));
      return (attribute) => (attribute & 0x8000
        ? fallback
        : [0, 1, 2].map((c) => Math.fround(((attribute >> (5 * c)) & 0x1f) / 31)));
    }
  }
  return null;
}

// STL as the importer reads it: the facet normals are dropped (they say nothing the winding
// does not, and are often wrong), so the corners weld by position (and colour, where a binary
// file has colours) and are shaded smooth under the crease angle; facets with a corner at
// infinity are dropped. Binary files are read here, text files by the package's reader.
function fromStl(bytes, budget) {
  let soup;
  if (isBinaryStl(bytes)) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const colorOf = binaryStlColors(bytes);
    const count = view.getUint32(BINARY_STL_HEADER, true);
    budget.check(count);
    soup = triangleSoup(count, colorOf !== null);
    let corners = 0;
    for (let f = 0; f < count; ++f) {
      const at = BINARY_STL_HEADER + 4 + BINARY_STL_RECORD * f;
      let finite = true;
      for (let k = 0; k < 9; ++k) {
        const v = view.getFloat32(at + 12 + 4 * k, true) + 0;
        soup.positions[3 * corners + k] = v;
        finite = finite && Number.isFinite(v);
      }
      if (!finite) continue;
      const color = colorOf ? colorOf(view.getUint16(at + 48, true)) : null;
      for (let k = 0; k < 3 && color; ++k) {
        soup.colors.set(color, 3 * (corners + k));
        soup.hasColor[corners + k] = 1;
      }
      corners += 3;
    }
    soup = soupOf(soup, corners);
  } else {
    const stl = readStl(bytes, { parseNumber: importerFloat });
    budget.check(stl.indices.length / 3);
    soup = triangleSoup(stl.indices.length / 3);
    stl.indices.forEach((v, c) => soup.positions.set(stl.positions.subarray(3 * v, 3 * v + 3), 3 * c));
  }
  const mesh = emptyMesh();
  Object.assign(mesh, soup);
  weldInModule(mesh);
  return mesh;
}

// n triangles, a vertex for each corner, for the weld: their positions, colours where asked
// for; the empty normals (and colours) stand for zeros (preparation-module.js).
function triangleSoup(n, colored = false) {
  return {
    positions: new Float32Array(9 * n), normals: new Float32Array(0), colors: new Float32Array(colored ? 9 * n : 0),
    hasColor: new Uint8Array(colored ? 3 * n : 0), indices: Uint32Array.from({ length: 3 * n }, (_, i) => i),
  };
}

// The first `corners` corners of a soup.
function soupOf(soup, corners) {
  return {
    positions: soup.positions.subarray(0, 3 * corners), normals: soup.normals,
    colors: soup.colors.subarray(0, Math.min(soup.colors.length, 3 * corners)),
    hasColor: soup.hasColor.subarray(0, Math.min(soup.hasColor.length, corners)), indices: soup.indices.subarray(0, corners),
  };
}

// Whether the vertex colours of one of the importer's meshes (the vertices `items` lists) mean
// anything: all in [0, 1] (a reader may fill them with -1 where the file has none), and not all
// black beside a material colour (a reader's fill where the colour is the material's).
function vertexColorsUsable(color, items, hasMaterial = false) {
  let allBlack = true;
  for (const c of items) {
    for (let k = 0; k < 3; ++k) {
      const value = color.getComponent(c, k);
      if (!Number.isFinite(value) || value < 0 || value > 1) return false;
      allBlack = allBlack && value === 0;
    }
  }
  return !(allBlack && hasMaterial);
}

// A node's transform as three.js computes it (in double), for the formats whose node
// transforms three.js reads as the importer does: {point(x, y, z), normal(x, y, z) (null: the
// normals are dropped), mirrored}, each giving float values.
function threeTransform(matrixWorld) {
  const p = new Vector3();
  const n = new Vector3();
  const normalMatrix = new Matrix3().getNormalMatrix(matrixWorld);
  return {
    mirrored: matrixWorld.determinant() < 0,
    point: (x, y, z) => Array.from(Float32Array.of(...p.set(x, y, z).applyMatrix4(matrixWorld).toArray())),
    normal: (x, y, z) => Array.from(Float32Array.of(...n.set(x, y, z).applyMatrix3(normalMatrix).toArray())),
  };
}

// The importer's own float transform (importer-matrix.js), for COLLADA and glTF.
function importerTransform(m) {
  const { mirrored, normals } = normalTransform(m);
  return {
    mirrored,
    point: (x, y, z) => transformPoint(m, [x, y, z]),
    normal: normals ? (x, y, z) => transformNormal(normals, [x, y, z]) : null,
  };
}

function appendGeometry(pre, geometry, transform, materialOf = () => null) {
  const position = geometry.getAttribute('position');
  if (!position) return;
  const normal = transform.normal ? geometry.getAttribute('normal') : null;
  const color = geometry.getAttribute('color');
  const index = geometry.getIndex();
  const count = index ? index.count : position.count;
  const corner = (i) => (index ? index.getX(i) : i);
  const { mirrored } = transform;
  // The importer makes a mesh of each material's triangles (a group here) and judges the
  // colours of each on their own, over all its vertices.
  const parts = geometry.groups.length > 0
    ? geometry.groups.map((g) => ({ start: g.start, end: Math.min(count, g.start + g.count), material: g.materialIndex }))
    : [{ start: 0, end: count, material: 0 }];
  for (const part of parts) {
    // The colour of the part's material where the file defines one (see materialColor), and
    // its texture, which the colour (or the vertex colour) tints.
    const material = materialOf(part.material);
    const materialRgb = materialColor(material);
    const texture = material?.sampler ?? null;
    const uvs = texture ? geometry.getAttribute(material.channel === 0 ? 'uv' : `uv${material.channel}`) : null;
    // The importer's texture coordinates: glTF's v runs down the image, the importer's up.
    const uvOf = (c) => [uvs.getX(c), material.flipV ? Math.fround(1 - uvs.getY(c)) : uvs.getY(c)];
    const footprints = uvs ? textureFootprints(uvs.count, part.start, part.end, corner, uvOf, texture) : null;
    const detailMaterial = footprints !== null ? pre.detailMaterial(texture, material.cutoff ?? (texture.hasAlpha ? 0.5 : -1)) : -1;
    // One vertex per vertex of the part its triangles use, as the importer makes them.
    const slots = new Map();
    let colorsUsable = false;
    if (color) {
      const items = [];
      if (geometry.groups.length > 0) {
        for (let i = part.start; i < part.end; ++i) items.push(corner(i));
      } else {
        for (let c = 0; c < color.count; ++c) items.push(c);
      }
      colorsUsable = vertexColorsUsable(color, items, materialRgb !== null);
    }
    for (let t = part.start; t + 2 < part.end; t += 3) {
      const corners = [corner(t), corner(t + 1), corner(t + 2)];
      const points = corners.map((c) => transform.point(position.getX(c), position.getY(c), position.getZ(c)));
      if (!points.every((q) => q.every(Number.isFinite))) continue;
      if (mirrored) {
        [corners[1], corners[2]] = [corners[2], corners[1]];
        [points[1], points[2]] = [points[2], points[1]];
      }
      corners.forEach((c, k) => {
        let id = slots.get(c);
        if (id === undefined) {
          let unit = [0, 0, 0];
          if (normal) {
            const f = transform.normal(normal.getX(c), normal.getY(c), normal.getZ(c));
            const len = Math.sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
            if (Number.isFinite(len) && len > 1e-20) {
              unit = [Math.fround(f[0] / len), Math.fround(f[1] / len), Math.fround(f[2] / len)];
              pre.hasFileNormals = true;
            }
          }
          let rgb = colorsUsable ? [color.getX(c), color.getY(c), color.getZ(c)] : materialRgb;
          let uv = [0, 0];
          let tint = [0, 0, 0];
          if (footprints !== null) {
            uv = uvOf(c);
            const texel = texture.sample(uv[0], uv[1], footprints[c]);
            tint = (rgb ?? [1, 1, 1]).map(Math.fround);
            rgb = [0, 1, 2].map((i) => Math.fround(texel[i] * tint[i]));
          }
          id = pre.vertex(points[k], unit, rgb, uv, tint);
          slots.set(c, id);
        }
        pre.indices.push(id);
      });
      pre.triangleMaterial.push(detailMaterial);
    }
  }
}

// The PLY file's bytes with the header lines the importer passes over left out (a line of
// words that is neither a comment nor a declaration, as some exporters write): the loader
// refuses the file over them.
const PLY_HEADER_WORDS = new Set(['ply', 'format', 'comment', 'obj_info', 'element', 'property', 'end_header']);
function plyWithKnownHeader(bytes) {
  const copy = () => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  const head = new TextDecoder('latin1').decode(bytes.subarray(0, Math.min(bytes.length, 1 << 16)));
  const end = /end_header[ \t]*\r?\n/.exec(head);
  if (end === null) return copy();
  const lines = head.slice(0, end.index).split('\n');
  const kept = lines.filter((line) => line.trim() === '' || PLY_HEADER_WORDS.has(line.trim().split(/\s+/)[0]));
  if (kept.length === lines.length) return copy();
  const header = new TextEncoder().encode(kept.join('\n') + head.slice(end.index, end.index + end[0].length));
  const out = new Uint8Array(header.length + bytes.length - (end.index + end[0].length));
  out.set(header, 0);
  out.set(bytes.subarray(end.index + end[0].length), header.length);
  return out.buffer;
}

// A glTF file of points and lines only (primitive modes 0 to 3) as the importer makes it
// drawable: its points and segments, node by node in the scene's order, each vertex once per
// primitive, coloured by its vertex colour where the primitive's are usable, else by the
// material's; then the small solids (primitive-expansion.js).
function gltfPointsAndLines(root, budget, materialOf, transformOf) {
  const loose = { vertices: [], points: [], segments: [] };
  root.updateMatrixWorld(true);
  root.traverse((node) => {
    if (!(node.isPoints || node.isLine) || !node.geometry) return;
    const geometry = node.geometry;
    const position = geometry.getAttribute('position');
    if (!position) return;
    const color = geometry.getAttribute('color');
    const index = geometry.getIndex();
    const count = index ? index.count : position.count;
    const corner = (i) => (index ? index.getX(i) : i);
    const transform = transformOf(node);
    const materialRgb = materialColor(materialOf(Array.isArray(node.material) ? node.material[0] : node.material));
    const items = [];
    for (let c = 0; color && c < color.count; ++c) items.push(c);
    const usable = color ? vertexColorsUsable(color, items, materialRgb !== null) : false;
    const slots = new Map();
    const vertexOf = (c) => {
      if (!slots.has(c)) {
        const p = transform.point(position.getX(c), position.getY(c), position.getZ(c));
        if (!p.every(Number.isFinite)) return null;
        slots.set(c, loose.vertices.length);
        loose.vertices.push({ p, color: usable ? [color.getX(c), color.getY(c), color.getZ(c)].map(Math.fround) : materialRgb });
      }
      return slots.get(c);
    };
    // The elements: a point per vertex, or segments (pairs, a strip, or a loop closed at the end).
    const elements = [];
    if (node.isPoints) {
      for (let i = 0; i < count; ++i) elements.push([corner(i)]);
    } else if (node.isLineSegments) {
      for (let i = 0; i + 1 < count; i += 2) elements.push([corner(i), corner(i + 1)]);
    } else {
      for (let i = 0; i + 1 < count; ++i) elements.push([corner(i), corner(i + 1)]);
      if (node.isLineLoop && count > 2) elements.push([corner(count - 1), corner(0)]);
    }
    for (const element of elements) {
      const corners = [];
      for (const c of element) {
        const v = vertexOf(c);
        if (v === null) break;
        corners.push(v);
      }
      if (corners.length !== element.length) continue;
      if (corners.length === 1) loose.points.push(corners[0]);
      else loose.segments.push(corners[0], corners[1]);
    }
  });
  budget.check(8 * loose.points.length + 3 * loose.segments.length);
  const mesh = emptyMesh();
  if (loose.points.length > 0 || loose.segments.length > 0) expandPrimitives(loose, mesh);
  return mesh;
}

// A file of points only (PLY without faces) as the importer makes it drawable: each point a
// small solid (primitive-expansion.js), its colour the file's where the colours are usable.
function fromPoints(geometry, budget) {
  const position = geometry.getAttribute('position');
  const color = geometry.getAttribute('color');
  const mesh = emptyMesh();
  if (!position) return mesh;
  budget.check(8 * position.count);
  const all = Array.from({ length: position.count }, (_, v) => v);
  const colorsUsable = color ? vertexColorsUsable(color, all) : false;
  const loose = { vertices: [], points: [], segments: [] };
  for (const v of all) {
    const p = Array.from(Float32Array.of(position.getX(v), position.getY(v), position.getZ(v)));
    if (!p.every(Number.isFinite)) continue;
    loose.points.push(loose.vertices.length);
    loose.vertices.push({ p, color: colorsUsable ? [color.getX(v), color.getY(v), color.getZ(v)] : null });
  }
  if (loose.points.length > 0) expandPrimitives(loose, mesh);
  return mesh;
}

// The points (p) and lines (l, a polyline of two or more vertices) of an OBJ file without faces,
// as the importer reads them: one vertex per use of a vertex within a material's part, its
// colour the vertex colour where the part's colours are usable, else the material's.
function objPointsAndLines(text, materials, budget) {
  const positions = [];
  const colors = [];
  const parts = new Map(); // material name -> {elements: [[vertex...]...]}
  let part = null;
  const partOf = (name) => {
    if (!parts.has(name)) parts.set(name, { name, elements: [] });
    return parts.get(name);
  };
  part = partOf('');
  for (const raw of text.split(/\r?\n/)) {
    const words = raw.trim().split(/\s+/);
    const key = words[0];
    if (key === 'v') {
      const values = words.slice(1).map(importerFloat);
      positions.push(values.slice(0, 3));
      colors.push(values.length >= 6 ? values.slice(3, 6) : null);
    } else if (key === 'usemtl') {
      part = partOf(raw.trim().slice(6).trim());
    } else if (key === 'p' || key === 'l') {
      const indices = words.slice(1).map((w) => {
        const i = parseInt(w.split('/')[0], 10);
        return i < 0 ? positions.length + i : i - 1;
      });
      if (indices.some((i) => !(i >= 0 && i < positions.length))) continue;
      if (key === 'p') for (const i of indices) part.elements.push([i]);
      else if (indices.length >= 2) part.elements.push(indices);
    }
  }
  const loose = { vertices: [], points: [], segments: [] };
  for (const { name, elements } of parts.values()) {
    if (elements.length === 0) continue;
    const materialRgb = materialColor(materials.get(name) ?? null);
    const used = [...new Set(elements.flat())];
    const usable = used.every((i) => colors[i] !== null) &&
      used.every((i) => colors[i].every((c) => Number.isFinite(c) && c >= 0 && c <= 1)) &&
      !(used.every((i) => colors[i].every((c) => c === 0)) && materialRgb !== null);
    const remap = new Map();
    const vertexOf = (i) => {
      if (!remap.has(i)) {
        const p = positions[i].map((x) => Math.fround(x));
        if (!p.every(Number.isFinite)) return null;
        remap.set(i, loose.vertices.length);
        loose.vertices.push({ p, color: usable ? colors[i].map(Math.fround) : materialRgb });
      }
      return remap.get(i);
    };
    for (const element of elements) {
      const corners = element.map(vertexOf);
      if (corners.some((c) => c === null)) continue;
      if (corners.length === 1) loose.points.push(corners[0]);
      else for (let k = 0; k + 1 < corners.length; ++k) loose.segments.push(corners[k], corners[k + 1]);
    }
  }
  budget.check(8 * loose.points.length + 3 * loose.segments.length);
  const mesh = emptyMesh();
  if (loose.points.length > 0 || loose.segments.length > 0) expandPrimitives(loose, mesh);
  return mesh;
}


// A material's colour as the importer takes it, or null: the diffuse colour (as floats) of a
// material the file defines itself. Materials without a name or named DefaultMaterial are the
// loader's or importer's own, as is the stock diffuse of 0.6 grey; a black diffuse beside a
// texture or a highlight means the map or the highlight carries the look. `material` is
// {name, diffuse: [r, g, b] | null, specular: [r, g, b] | null, textured}.
export function materialColor(material) {
  if (!material || !material.name || material.name === 'DefaultMaterial' || material.name === '%%%DEFAULT') return null;
  if (!material.diffuse) return null;
  const rgb = material.diffuse.map((v) => Math.fround(v));
  if (rgb.every((v) => v === Math.fround(0.6))) return null;
  if (rgb.every((v) => v === 0)) {
    const shines = material.specular !== null && material.specular.some((v) => Math.fround(v) > 0);
    if (shines || material.textured) return null;
  }
  return rgb.every(Number.isFinite) ? rgb : null;
}

// The loader gives a face without normals its face's normal; the importer gives it none (its
// normals are computed later, smooth within the crease angle). A file none of whose faces
// names a normal has none (normals: false); in a file where some do, the others are pointed at
// a zero normal put first (the indices of the file's own normals move up by one), which the
// import takes as none. A face has normals when its first corner names one, as the loader reads it.
function objFacesWithoutNormals(text) {
  const face = /^[ \t]*f[ \t]/;
  const named = (line) => {
    const first = line.trim().split(/\s+/)[1] ?? '';
    const parts = first.split('/');
    return parts.length >= 3 && parts[2] !== '';
  };
  const lines = text.split('\n');
  let some = false;
  let all = true;
  for (const line of lines) {
    if (!face.test(line)) continue;
    if (named(line)) some = true;
    else all = false;
  }
  if (!some) return { text, normals: false };
  if (all) return { text, normals: true };
  const out = lines.map((line) => {
    if (!face.test(line)) return line;
    const [key, ...corners] = line.trim().split(/\s+/);
    if (named(line)) {
      return [key, ...corners.map((corner) => {
        const parts = corner.split('/');
        const n = Number(parts[2]);
        if (parts.length >= 3 && Number.isInteger(n) && n > 0) parts[2] = String(n + 1);
        return parts.join('/');
      })].join(' ');
    }
    return [key, ...corners.map((corner) => {
      const parts = corner.split('/');
      return `${parts[0]}/${parts[1] ?? ''}/1`;
    })].join(' ');
  });
  return { text: `vn 0 0 0\n${out.join('\n')}`, normals: true };
}

// A file given beside the model, by the name the model gives it (or that name's last part).
function fileNamed(files, name) {
  return files.get(name) ?? files.get(name.split(/[\\/]/).pop()) ?? null;
}

// The materials of the MTL files an OBJ file names (mtllib), from those given beside it, by
// name: {name, diffuse, specular, textured}. Numbers are read as the importer reads them; an
// MTL file not given (nor one named as the OBJ file, which the importer takes instead) is noted
// in `warnings`.
function mtlMaterials(objText, files, warnings, objName) {
  const materials = new Map();
  for (const line of objText.matchAll(/^[ \t]*mtllib[ \t]+(.+?)[ \t]*$/gm)) {
    // Where the named file is not there, the importer takes the OBJ file's name with .mtl.
    const bytes = fileNamed(files, line[1]) ?? fileNamed(files, objName.replace(/[^.]*$/, 'mtl'));
    if (!bytes) {
      warnings.push(`${line[1]} was not given: the materials it holds give no colours`);
      continue;
    }
    let current = null;
    for (const raw of new TextDecoder().decode(bytes).split(/\r?\n/)) {
      const words = raw.trim().split(/\s+/);
      const key = words[0];
      if (key === 'newmtl') {
        current = { name: raw.trim().slice(6).trim(), diffuse: [0.6, 0.6, 0.6], specular: [0, 0, 0], textured: false, textureFile: null };
        materials.set(current.name, current);
      } else if (current !== null && (key === 'Kd' || key === 'Ks') && words.length >= 4) {
        current[key === 'Kd' ? 'diffuse' : 'specular'] = words.slice(1, 4).map(importerFloat);
      } else if (current !== null && /^map_/i.test(key)) {
        current.textured = true;
        // The file is the last word: options (-s 1 1 1, -clamp on, ...) come before it.
        if (key === 'map_Kd' && words.length > 1) current.textureFile = words.at(-1);
      }
    }
  }
  return materials;
}

// A glTF material as the importer sees it: the base colour factor as its diffuse colour, the
// base colour texture with its coordinates (v turned to run up).
function gltfMaterial(material, textured, texture) {
  if (!material) return null;
  return {
    name: material.name,
    diffuse: material.color ? [material.color.r, material.color.g, material.color.b] : null,
    specular: null,
    textured,
    sampler: texture?.sampler ?? null,
    channel: texture?.texCoord ?? 0,
    flipV: true,
  };
}

// A glTF triangle strip cut as the importer cuts it: triangle n of the strip is (n, n+1, n+2)
// for even n and (n+1, n, n+2) for odd n; three.js makes the odd ones (n+2, n+1, n), the same
// triangle begun at another corner, which numbers the vertices in another order.
function turnStripTriangles(gltf) {
  const done = new Set();
  gltf.scene.traverse((object) => {
    const geometry = object.geometry;
    const { meshes, primitives } = gltf.parser.associations.get(object) ?? {};
    const mode = gltf.parser.json.meshes?.[meshes]?.primitives?.[primitives]?.mode;
    if (!object.isMesh || mode !== 5 || done.has(geometry) || !geometry?.index) return;
    done.add(geometry);
    const index = geometry.index.array;
    for (let t = 3; t + 2 < index.length; t += 6) {
      const [a, b, c] = [index[t], index[t + 1], index[t + 2]];
      index[t] = b;
      index[t + 1] = c;
      index[t + 2] = a;
    }
  });
}

// Decoded textures by their bytes' source, each decoded once; null where one cannot be, with a
// note in `warnings` (the file not given, or not a picture the decoder reads) naming it.
async function decodeAll(sources, warnings) {
  const out = new Map();
  for (const [key, bytes, name = key, inside = false] of sources) {
    const sampler = bytes ? await decodeTexture(bytes) : null;
    out.set(key, sampler);
    if (sampler === null) {
      const why = bytes ? 'cannot be decoded' : inside ? 'cannot be read' : 'was not given';
      // Named as the files are looked up: by the last part of the name the model gives.
      warnings.push(`${inside ? name : String(name).split(/[\\/]/).pop()} ${why}: the material's colour stands in for it`);
    }
  }
  return out;
}

function fromObject(root, budget, materialOf = () => null, detailPixels = 0, transformOf = (node) => threeTransform(node.matrixWorld)) {
  root.updateMatrixWorld(true);
  let triangles = 0;
  root.traverse((node) => {
    if (node.isMesh && node.geometry) {
      const geometry = node.geometry;
      triangles += Math.floor((geometry.getIndex()?.count ?? geometry.getAttribute('position')?.count ?? 0) / 3);
    }
  });
  budget.check(triangles);
  const pre = new PreWeldMesh();
  root.traverse((node) => {
    if (!node.isMesh || !node.geometry) return;
    const materials = Array.isArray(node.material) ? node.material : [node.material];
    appendGeometry(pre, node.geometry, transformOf(node), (k) => materialOf(materials[k]));
  });
  // Texture detail and cut-outs, then the weld, in the order of the vertices.
  refineTexturedTriangles(pre, pre.surface(), detailPixels);
  const mesh = emptyMesh();
  mesh.hasFileNormals = pre.hasFileNormals;
  // Whether the picture's size changes the mesh (its textured triangles are split for it).
  mesh.textured = pre.materials.length > 0;
  Object.assign(mesh, { positions: pre.positions, normals: pre.normals, colors: pre.colors, hasColor: pre.hasColor, indices: pre.indices });
  weldInModule(mesh);
  return mesh;
}

// The mesh as the importer's merge leaves it, before its weld: a vertex per vertex of each part
// that its triangles use, with its texture coordinates and tint, and each triangle's textured
// material (-1: none), for the texture detail pass.
class PreWeldMesh {
  constructor() {
    Object.assign(this, { positions: [], normals: [], colors: [], hasColor: [], uv: [], tint: [], indices: [] });
    this.triangleMaterial = [];
    this.materials = [];
    this.hasFileNormals = false;
  }

  vertex(position, normal, color, uv, tint) {
    this.positions.push(...position);
    this.normals.push(...normal);
    this.colors.push(...(color ?? [0, 0, 0]));
    this.hasColor.push(color !== null);
    this.uv.push(...uv);
    this.tint.push(...tint);
    return this.hasColor.length - 1;
  }

  // The number of a (texture, cut-off) pair among the textured materials.
  detailMaterial(texture, cutoff) {
    let k = this.materials.findIndex((m) => m.texture === texture && m.cutoff === cutoff);
    if (k < 0) k = this.materials.push({ texture, cutoff }) - 1;
    return k;
  }

  surface() {
    return { materials: this.materials, uv: this.uv, tint: this.tint, material: this.triangleMaterial };
  }
}

// The most triangles a file may give: checked as soon as the count is known (from a binary STL
// header before anything is read, otherwise after the loader's parse, before the weld).
function triangleBudget(name, maxTriangles) {
  return {
    check(count) {
      if (count > maxTriangles) {
        throw new ModelError(`${name} has ${count} triangles; at most ${maxTriangles} are taken`);
      }
    },
  };
}

/**
 * Parses a model file by its extension; returns an imported mesh, with `warnings`: what the
 * picture may miss, in words (a material or texture file not given or not readable).
 * `maxTriangles` bounds the triangles it may give (a file with more is refused with a
 * ModelError).
 */
export async function importMesh(name, bytes, { maxTriangles = Infinity, files = new Map(), detailPixels = 0 } = {}) {
  // Each format's reader would fail on no bytes in a way of its own.
  if (bytes.length === 0) throw new ModelError('the file is empty');
  // The preparation's module, which the import's texture detail and every later step use.
  await loadPreparation();
  const extension = name.split('.').pop().toLowerCase();
  const budget = triangleBudget(name, maxTriangles);
  const warnings = [];
  const mesh = await importFile(name, extension, bytes, budget, files, detailPixels, warnings);
  mesh.warnings = [...new Set(warnings)];
  return mesh;
}

async function importFile(name, extension, bytes, budget, files, detailPixels, warnings) {
  switch (extension) {
    case 'stl':
      return fromStl(bytes, budget);
    case 'obj': {
      const text = new TextDecoder().decode(bytes);
      const materials = mtlMaterials(text, files, warnings, name);
      const wanted = [...new Set([...materials.values()].map((m) => m.textureFile).filter(Boolean))];
      const samplers = await decodeAll(wanted.map((file) => [file, fileNamed(files, file)]), warnings);
      for (const m of materials.values()) {
        m.sampler = m.textureFile ? samplers.get(m.textureFile) ?? null : null;
        m.channel = 0;
      }
      // The importer drops points and lines where the file has faces; the loader would make
      // an object holding both a set of points or lines, its faces lost.
      const faces = /^[ \t]*f[ \t]+\S+[ \t]+\S+[ \t]+[^\s#]/m.test(text)
        ? text.replace(/^[ \t]*[lp][ \t].*$/gm, '') : text;
      // Faces cut as the importer cuts them, their corners shared by their triangles.
      const cut = cutObjPolygons(faces, importerFloat);
      const { text: loaderText, normals } = objFacesWithoutNormals(cut.text);
      const root = withImporterNumbers(() => new OBJLoader().parse(loaderText));
      if (!normals) root.traverse((node) => node.geometry?.deleteAttribute('normal'));
      shareObjCorners(root, cut.corners);
      // No node transforms in OBJ: the importer's identity, whose normal matrix (its inverse,
      // transposed) has the signed zeros that keep a file normal's -0.
      const mesh = fromObject(root, budget, (material) => materials.get(material?.name) ?? null, detailPixels, () => importerTransform(IDENTITY));
      // A file of points or lines only: the importer's small solids.
      return mesh.indices.length > 0 ? mesh : objPointsAndLines(text, materials, budget);
    }
    case 'ply': {
      const known = plyWithKnownHeader(bytes);
      // Faces cut as the importer cuts them (the loader keeps faces of three and four corners).
      const cut = cutPlyPolygons(new Uint8Array(known), importerFloat);
      const buffer = cut === null ? known : cut.buffer;
      const geometry = withImporterNumbers(() => new PLYLoader().parse(buffer));
      return geometry.getIndex()
        ? fromObject(new Mesh(geometry), budget, () => null, detailPixels, () => importerTransform(IDENTITY))
        : fromPoints(geometry, budget);
    }
    case 'gltf':
    case 'glb': {
      const { glb, texturedMaterials, baseColorTextures, alphaCutoffs } = packGltf(name, bytes, files, extension === 'glb');
      const samplers = await decodeAll([...baseColorTextures].map(([k, t]) => [k, t.bytes, t.source ?? 'an image inside the file', t.source === null]), warnings);
      const gltf = await new GLTFLoader().parseAsync(glb, '');
      turnStripTriangles(gltf);
      const materialOf = (material) => {
        const index = gltf.parser.associations.get(material)?.materials;
        const texture = baseColorTextures.get(index);
        const described = gltfMaterial(material, texturedMaterials.has(index), texture && { sampler: samplers.get(index), texCoord: texture.texCoord });
        // glTF says itself which textures cut the surface out.
        if (described) described.cutoff = alphaCutoffs.get(index) ?? -1;
        return described;
      };
      const transformOf = (node) => (node.isSkinnedMesh
        ? threeTransform(node.matrixWorld)
        : importerTransform(nodeWorld(node, gltf.parser.json.nodes ?? [], (o) => gltf.parser.associations.get(o)?.nodes)));
      const mesh = fromObject(gltf.scene, budget, materialOf, detailPixels, transformOf);
      // A file of points or lines only: the importer's small solids.
      return mesh.indices.length > 0 ? mesh : gltfPointsAndLines(gltf.scene, budget, materialOf, transformOf);
    }
    case 'dae': {
      const scene = withImporterNumbers(() => parseCollada(new TextDecoder().decode(bytes), importerFloat));
      if (scene === null) throw new ModelError('the file holds no COLLADA model');
      // The materials' base colour textures, decoded from the files given beside the model.
      const wanted = new Set();
      scene.traverse((node) => {
        for (const m of [node.material ?? []].flat()) if (m.map?.userData.file) wanted.add(m.map.userData.file);
      });
      const samplers = await decodeAll([...wanted].map((file) => [file, fileNamed(files, file)]), warnings);
      return fromObject(scene, budget, (material) => (material ? {
        name: material.name,
        diffuse: material.color ? [material.color.r, material.color.g, material.color.b] : null,
        specular: null,
        textured: Boolean(material.map),
        sampler: material.map ? samplers.get(material.map.userData.file) ?? null : null,
        channel: 0,
        flipV: false,
      } : null), detailPixels, (node) => importerTransform(importerWorld(node)));
    }
    default:
      throw new ModelError(`cannot read .${extension} files; open one of ${EXTENSIONS.join(', ')}`);
  }
}

// Model files to the imported-mesh form of pipeline.js: STL with the package's own reader, OBJ,
// PLY and glTF/GLB with the three.js loaders. Like the command-line tool's import, only the
// vertices that triangles use are kept, corners are joined into vertices as it joins them,
// node transforms are applied (a mirroring one flips the
// winding), file normals are made unit length (a vanishing one counts as none) and triangles
// with a corner at infinity are dropped. Vertex colours are used; material colours are not.
import { ColorManagement, Matrix3, Mesh, Vector3 } from './vendor/three/build/three.core.js';
import { GLTFLoader } from './vendor/three/examples/jsm/loaders/GLTFLoader.js';
import { OBJLoader } from './vendor/three/examples/jsm/loaders/OBJLoader.js';
import { PLYLoader } from './vendor/three/examples/jsm/loaders/PLYLoader.js';
import { readStl } from './vendor/mellarin/index.js';
import { emptyMesh } from './pipeline.js';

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

export const EXTENSIONS = ['stl', 'obj', 'ply', 'gltf', 'glb'];

// The importer joins the vertices of one mesh (one material of a node) at the same position
// whose other attributes (normal, texture coordinates, colour) each differ by a squared length
// of at most 1e-10 in single precision from those of a vertex kept before; the first such
// vertex stands for them. Positions are matched exactly here (+0 and -0 alike), where the
// importer allows them a few ulps.
const JOIN_EPSILON_SQUARED = Math.fround(Math.fround(1e-5) * Math.fround(1e-5));

function closeEnough(a, b) {
  for (let i = 0; i < a.length; i += 4) {
    let sum = 0;
    for (let k = i; k < i + 4; ++k) sum = Math.fround(sum + Math.fround(Math.fround(a[k] - b[k]) ** 2));
    if (sum > JOIN_EPSILON_SQUARED) return false;
  }
  return true;
}

class VertexJoin {
  constructor() {
    this.byPosition = new Map();
  }

  // The kept vertex for a corner: {id, found}. position: three numbers; others: the other
  // attributes, four numbers each (zeros where an attribute has fewer or is missing).
  find(part, position, others, nextId) {
    const key = `${part};${position.map((v) => (v === 0 ? 0 : v)).join(',')}`;
    let kept = this.byPosition.get(key);
    if (kept === undefined) {
      kept = [];
      this.byPosition.set(key, kept);
    }
    const match = kept.find((k) => closeEnough(k.others, others));
    if (match) return { id: match.id, found: true };
    kept.push({ others, id: nextId });
    return { id: nextId, found: false };
  }
}

function fromStl(bytes) {
  const stl = readStl(bytes, { parseNumber: importerFloat });
  const mesh = emptyMesh();
  const join = new VertexJoin();
  const corner = (v) => Array.from(stl.positions.subarray(3 * v, 3 * v + 3));
  for (const v of stl.indices) {
    const normal = Array.from(stl.normals.subarray(3 * v, 3 * v + 3));
    const { id, found } = join.find(0, corner(v), [...normal, 0], mesh.hasColor.length);
    if (!found) {
      mesh.positions.push(...corner(v));
      mesh.normals.push(...normal);
      mesh.colors.push(0, 0, 0);
      mesh.hasColor.push(false);
    }
    mesh.indices.push(id);
  }
  mesh.hasFileNormals = stl.hasFileNormals;
  return mesh;
}

function appendGeometry(mesh, geometry, matrixWorld) {
  const position = geometry.getAttribute('position');
  if (!position) return;
  const normal = geometry.getAttribute('normal');
  const color = geometry.getAttribute('color');
  const index = geometry.getIndex();
  const count = index ? index.count : position.count;
  const corner = (i) => (index ? index.getX(i) : i);
  const mirrored = matrixWorld.determinant() < 0;
  const normalMatrix = new Matrix3().getNormalMatrix(matrixWorld);
  const uv = geometry.getAttribute('uv');
  const others = [normal, uv, color];
  const materialOf = (i) => geometry.groups.find((g) => i >= g.start && i < g.start + g.count)?.materialIndex ?? 0;
  const join = new VertexJoin();
  const attributesOf = (c) => {
    const values = [];
    for (const attribute of others) {
      for (let k = 0; k < 4; ++k) values.push(attribute && k < attribute.itemSize ? attribute.getComponent(c, k) : 0);
    }
    return values;
  };
  const p = new Vector3();
  const n = new Vector3();
  const f = new Float32Array(3);
  for (let t = 0; t + 2 < count; t += 3) {
    const corners = [corner(t), corner(t + 1), corner(t + 2)];
    const points = corners.map((c) => {
      p.fromBufferAttribute(position, c).applyMatrix4(matrixWorld);
      return Float32Array.of(p.x, p.y, p.z);
    });
    if (!points.every((q) => q.every(Number.isFinite))) continue;
    if (mirrored) {
      [corners[1], corners[2]] = [corners[2], corners[1]];
      [points[1], points[2]] = [points[2], points[1]];
    }
    const material = geometry.groups.length > 0 ? materialOf(t) : 0;
    corners.forEach((c, k) => {
      const position3 = [position.getX(c), position.getY(c), position.getZ(c)];
      const { id: slot, found } = join.find(material, position3, attributesOf(c), mesh.hasColor.length);
      if (!found) {
        mesh.positions.push(...points[k]);
        let unit = [0, 0, 0];
        if (normal) {
          n.fromBufferAttribute(normal, c).applyMatrix3(normalMatrix);
          f.set([n.x, n.y, n.z]);
          const len = Math.sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
          if (Number.isFinite(len) && len > 1e-20) {
            unit = [f[0] / len, f[1] / len, f[2] / len];
            mesh.hasFileNormals = true;
          }
        }
        mesh.normals.push(...unit);
        if (color) {
          mesh.colors.push(color.getX(c), color.getY(c), color.getZ(c));
          mesh.hasColor.push(true);
        } else {
          mesh.colors.push(0, 0, 0);
          mesh.hasColor.push(false);
        }
      }
      mesh.indices.push(slot);
    });
  }
}

function fromObject(root) {
  const mesh = emptyMesh();
  root.updateMatrixWorld(true);
  root.traverse((node) => {
    if (node.isMesh && node.geometry) appendGeometry(mesh, node.geometry, node.matrixWorld);
  });
  return mesh;
}

/** Parses a model file by its extension; returns an imported mesh. */
export async function importMesh(name, bytes) {
  const extension = name.split('.').pop().toLowerCase();
  switch (extension) {
    case 'stl':
      return fromStl(bytes);
    case 'obj':
      return fromObject(withImporterNumbers(() => new OBJLoader().parse(new TextDecoder().decode(bytes))));
    case 'ply': {
      const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
      const geometry = withImporterNumbers(() => new PLYLoader().parse(buffer));
      return fromObject(new Mesh(geometry));
    }
    case 'gltf':
    case 'glb': {
      const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
      const gltf = await new GLTFLoader().parseAsync(buffer, '');
      return fromObject(gltf.scene);
    }
    default:
      throw new Error(`cannot read .${extension} files; open one of ${EXTENSIONS.join(', ')}`);
  }
}

// COLLADA files read as the command-line tool's importer reads them, with the three.js
// COLLADA parser and composer for the XML, the materials and the node graph. Where three.js
// and the importer part ways, the importer's way is taken, so that the mesh is the program's:
// - polygons are cut into triangles as the importer cuts them (polygon-triangulation.js), each
//   polygon's corners its own vertices, shared by its triangles (three.js fans them and repeats
//   the corners per triangle, which changes the vertices' order and their texture footprints);
// - a <polygons> element may hold many <p> elements, a polygon each (three.js keeps the last);
// - each node's transform is computed in float from its <matrix>, <translate>, <rotate>,
//   <scale> and <lookat> elements in order, then the unit and the up axis applied at the root,
//   as the importer does (importer-matrix.js; three.js works in double and decomposes the
//   node matrices), carried on each object as userData.importerMatrices;
// - a primitive whose material is not bound takes the importer's choice (resolveMaterialBinding);
// - texture loads are only noted by the file they name (userData.file): the import decodes
//   and samples the files given beside the model itself.
// The XML is read by xmldom (workers and Node have no DOMParser of their own, and one parser
// everywhere reads a file alike), numbers as the importer reads them (`readNumber`).
import { DOMParser as XmlParser } from '@xmldom/xmldom';
import { BufferGeometry, Float32BufferAttribute, MeshPhongMaterial, Texture, TextureLoader } from 'three';
import { ColladaComposer } from 'three/examples/jsm/loaders/collada/ColladaComposer.js';
import { ColladaParser } from 'three/examples/jsm/loaders/collada/ColladaParser.js';
import { TGALoader } from 'three/examples/jsm/loaders/TGALoader.js';
import { IDENTITY, multiply, rotation, scaling, translation } from './importer-matrix.js';
import { ModelError } from './model-error.js';
import { triangulatePolygon } from './polygon-triangulation.js';

const f = Math.fround;
const POLYGONAL = new Set(['triangles', 'polylist', 'polygons']);

// The converted root: the unit's scale, then the turn from the declared up axis to +y.
const UP_TURNS = {
  X_UP: [0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1],
  Z_UP: [1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1],
};

function numbers(text, readNumber) {
  return String(text).trim().split(/\s+/).filter(Boolean).map(readNumber);
}

function cross(a, b) {
  return [f(f(a[1] * b[2]) - f(a[2] * b[1])), f(f(a[2] * b[0]) - f(a[0] * b[2])), f(f(a[0] * b[1]) - f(a[1] * b[0]))];
}

function unit(v) {
  const length = f(Math.sqrt(f(f(f(v[0] * v[0]) + f(v[1] * v[1])) + f(v[2] * v[2]))));
  if (length === 0) return v;
  const inverse = f(1 / length);
  return v.map((x) => f(x * inverse));
}

// A node's own transform, its elements applied in order (the last one first to the vertices).
function nodeMatrix(xml, readNumber) {
  let m = IDENTITY;
  for (let i = 0; i < xml.childNodes.length; ++i) {
    const child = xml.childNodes[i];
    if (child.nodeType !== 1) continue;
    const v = () => numbers(child.textContent, readNumber).map(f);
    switch (child.nodeName) {
      case 'matrix': {
        const a = v();
        if (a.length >= 16) m = multiply(m, a.slice(0, 16));
        break;
      }
      case 'translate': {
        const [x = 0, y = 0, z = 0] = v();
        m = multiply(m, translation(x, y, z));
        break;
      }
      case 'rotate': {
        const [x = 0, y = 0, z = 0, degrees = 0] = v();
        m = multiply(m, rotation([x, y, z], degrees));
        break;
      }
      case 'scale': {
        const [x = 1, y = 1, z = 1] = v();
        m = multiply(m, scaling(x, y, z));
        break;
      }
      case 'lookat': {
        const a = v();
        if (a.length < 9) break;
        const eye = a.slice(0, 3);
        const up = unit(a.slice(6, 9));
        const direction = unit([f(a[3] - eye[0]), f(a[4] - eye[1]), f(a[5] - eye[2])]);
        const right = unit(cross(direction, up));
        m = multiply(m, [right[0], up[0], -direction[0], eye[0], right[1], up[1], -direction[1], eye[1],
          right[2], up[2], -direction[2], eye[2], 0, 0, 0, 1]);
        break;
      }
      default:
    }
  }
  return m;
}

// A polygonal primitive's corners as vertices of their own, the polygons cut as the importer
// cuts them. Returns the attribute arrays and the triangles' corner numbers.
function primitiveCorners(primitive, sources, vertices, into) {
  const { inputs, stride, p } = primitive;
  if (!p || !inputs.VERTEX || stride === 0) return;
  const at = (source, index, size, array, fill) => {
    if (!source) return;
    // A corner past its source is refused, as the importer refuses it, rather than read as
    // the fill.
    const count = Math.floor(source.array.length / source.stride);
    if (index >= count) throw new ModelError(`invalid data index (${index}/${count}) in a polygon of the file`);
    const base = index * source.stride;
    for (let k = 0; k < size; ++k) array.push(k < source.stride ? source.array[base + k] ?? fill : fill);
  };
  // Where each attribute comes from: the <vertices> element's inputs, then the primitive's.
  const reads = [];
  for (const [key, id] of Object.entries(vertices)) reads.push({ key, source: sources[id], offset: inputs.VERTEX.offset });
  for (const [key, input] of Object.entries(inputs)) {
    if (key !== 'VERTEX') reads.push({ key, source: sources[input.id], offset: input.offset });
  }
  const positionRead = reads.find((r) => r.key === 'POSITION');
  if (!positionRead?.source) return;
  const sizes = { POSITION: 3, NORMAL: 3, COLOR: 3, TEXCOORD: 2, TEXCOORD1: 2 };
  const counts = primitive.vcount ?? new Array(Math.floor(p.length / stride / 3)).fill(3);
  let corner = 0;
  for (const count of counts) {
    if (!(count >= 3) || (corner + count) * stride > p.length) {
      corner += Math.max(0, count | 0);
      continue;
    }
    const first = into.corners;
    const points = [];
    for (let k = 0; k < count; ++k) {
      const tuple = (corner + k) * stride;
      for (const r of reads) {
        if (!(r.key in sizes)) continue;
        const array = into.attributes[r.key];
        at(r.source, p[tuple + r.offset], sizes[r.key], array, r.key === 'COLOR' ? 1 : 0);
      }
      const q = into.attributes.POSITION.slice(-3).map(f);
      points.push(q);
      ++into.corners;
    }
    for (const k of triangulatePolygon(points)) into.indices.push(first + k);
    corner += count;
  }
}

// One geometry of all the polygonal primitives of a mesh, a group per primitive (its material).
function polygonalGeometry(primitives, sources, vertices) {
  const into = { corners: 0, indices: [], attributes: { POSITION: [], NORMAL: [], COLOR: [], TEXCOORD: [], TEXCOORD1: [] } };
  const geometry = new BufferGeometry();
  const materialKeys = [];
  let start = 0;
  primitives.forEach((primitive, k) => {
    const before = into.indices.length;
    const cornersBefore = into.corners;
    const lengths = Object.fromEntries(Object.entries(into.attributes).map(([key, a]) => [key, a.length]));
    primitiveCorners(primitive, sources, vertices, into);
    // A primitive without an attribute that another has gets zeros for it (the attribute is
    // the geometry's).
    const added = into.corners - cornersBefore;
    for (const [key, size] of [['NORMAL', 3], ['COLOR', 3], ['TEXCOORD', 2], ['TEXCOORD1', 2]]) {
      const array = into.attributes[key];
      if (array.length === lengths[key] && primitives.some((q) => hasInput(q, vertices, key))) {
        for (let i = 0; i < added * size; ++i) array.push(0);
      }
    }
    geometry.addGroup(start, into.indices.length - before, k);
    start = into.indices.length;
    // A key for every primitive (its group's material number is its place).
    materialKeys.push(primitive.material ?? null);
  });
  const { POSITION, NORMAL, COLOR, TEXCOORD, TEXCOORD1 } = into.attributes;
  geometry.setAttribute('position', new Float32BufferAttribute(POSITION, 3));
  if (NORMAL.length > 0) geometry.setAttribute('normal', new Float32BufferAttribute(NORMAL, 3));
  if (COLOR.length > 0) geometry.setAttribute('color', new Float32BufferAttribute(COLOR, 3));
  if (TEXCOORD.length > 0) geometry.setAttribute('uv', new Float32BufferAttribute(TEXCOORD, 2));
  if (TEXCOORD1.length > 0) geometry.setAttribute('uv1', new Float32BufferAttribute(TEXCOORD1, 2));
  geometry.setIndex(into.indices);
  return { data: geometry, type: 'triangles', materialKeys };
}

function hasInput(primitive, vertices, key) {
  return key in primitive.inputs || (primitive.inputs.VERTEX !== undefined && key in vertices);
}

// Runs `body` with the three.js COLLADA classes doing what the importer does (see the top).
function withImporterRules(readNumber, body) {
  const parser = ColladaParser.prototype;
  const composer = ColladaComposer.prototype;
  const saved = {
    parseNode: parser.parseNode,
    parseAsset: parser.parseAsset,
    parsePrimitive: parser.parseGeometryPrimitive,
    group: composer.groupPrimitives,
    buildType: composer.buildGeometryType,
    buildNode: composer.buildNode,
    resolve: composer.resolveMaterialBinding,
    texture: TextureLoader.prototype.load,
    tga: TGALoader.prototype.load,
    domParser: globalThis.DOMParser,
  };
  // A file without an <asset> element is in metres with +y up.
  parser.parseAsset = function parseAsset(xml) {
    return xml === undefined ? { unit: 1, upAxis: 'Y_UP' } : saved.parseAsset.call(this, xml);
  };
  parser.parseNode = function parseNode(xml) {
    const data = saved.parseNode.call(this, xml);
    data.importerMatrix = nodeMatrix(xml, readNumber);
    return data;
  };
  parser.parseGeometryPrimitive = function parseGeometryPrimitive(xml) {
    const primitive = saved.parsePrimitive.call(this, xml);
    if (primitive.type === 'polygons') {
      const polygons = [];
      for (let i = 0; i < xml.childNodes.length; ++i) {
        const child = xml.childNodes[i];
        if (child.nodeType === 1 && child.nodeName === 'p') polygons.push(numbers(child.textContent, (w) => parseInt(w, 10)));
      }
      primitive.p = polygons.flat();
      primitive.vcount = polygons.map((p) => Math.floor(p.length / Math.max(1, primitive.stride)));
      primitive.count = polygons.length;
    }
    return primitive;
  };
  // The polygonal primitives of a mesh in one geometry, in the file's order.
  composer.groupPrimitives = function groupPrimitives(primitives) {
    const build = {};
    for (const primitive of primitives) {
      const type = POLYGONAL.has(primitive.type) ? 'triangles' : primitive.type;
      (build[type] ??= []).push(primitive);
    }
    return build;
  };
  composer.buildGeometryType = function buildGeometryType(primitives, sources, vertices) {
    if (POLYGONAL.has(primitives[0].type)) return polygonalGeometry(primitives, sources, vertices);
    return saved.buildType.call(this, primitives, sources, vertices);
  };
  // A node's object carries its matrix; where the object is another node's instance (a node
  // holding only an <instance_node>), it carries both, the outer first.
  composer.buildNode = function buildNode(data) {
    const object = saved.buildNode.call(this, data);
    object.userData.importerMatrices = [data.importerMatrix, ...(object.userData.importerMatrices ?? [])];
    return object;
  };
  // A primitive's material as the importer finds it: the material the instance binds its
  // symbol to, else the material the symbol names, else the first material (in the order of
  // the ids) that has an effect.
  composer.resolveMaterialBinding = function resolveMaterialBinding(keys, instanceMaterials) {
    const { materials, effects } = this.library;
    const first = Object.keys(materials).filter((id) => effects[materials[id].url] !== undefined)
      .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))[0];
    return keys.map((key) => {
      const bound = key !== null ? instanceMaterials[key] : undefined;
      const id = [bound, key].find((k) => k !== null && k !== undefined && materials[k] !== undefined) ?? first;
      // None at all: the importer's default material, which gives no colour.
      return id !== undefined ? this.getMaterial(id) : new MeshPhongMaterial();
    });
  };
  const noted = function load(url) {
    const texture = new Texture();
    texture.userData.file = url;
    return texture;
  };
  TextureLoader.prototype.load = noted;
  TGALoader.prototype.load = noted;
  // XML that is not well formed stops the parse at its first error (rather than a report of
  // every one on the console and a guess at the rest).
  globalThis.DOMParser = class extends XmlParser {
    constructor() {
      super({
        onError(level) {
          if (level !== 'warning') throw new Error('stop');
        },
      });
    }

    parseFromString(...args) {
      try {
        return super.parseFromString(...args);
      } catch {
        throw new ModelError('the file is not well-formed XML');
      }
    }
  };
  try {
    return body();
  } finally {
    parser.parseNode = saved.parseNode;
    parser.parseAsset = saved.parseAsset;
    parser.parseGeometryPrimitive = saved.parsePrimitive;
    composer.groupPrimitives = saved.group;
    composer.buildGeometryType = saved.buildType;
    composer.buildNode = saved.buildNode;
    composer.resolveMaterialBinding = saved.resolve;
    TextureLoader.prototype.load = saved.texture;
    TGALoader.prototype.load = saved.tga;
    globalThis.DOMParser = saved.domParser;
  }
}

/**
 * Parses COLLADA text; returns the scene (a three.js Group) whose objects carry
 * userData.importerMatrices, the root's the unit and up axis, or null when the text holds no
 * COLLADA document. Call it where parseFloat reads numbers as `readNumber` does.
 */
export function parseCollada(text, readNumber) {
  return withImporterRules(readNumber, () => {
    const parsed = new ColladaParser().parse(text);
    if (parsed === null) return null;
    const { library, asset, collada } = parsed;
    const { scene } = new ColladaComposer(library, collada, new TextureLoader(), new TGALoader()).compose();
    const size = f(asset.unit);
    let root = scaling(size, size, size);
    if (UP_TURNS[asset.upAxis]) root = multiply(root, UP_TURNS[asset.upAxis]);
    scene.userData.importerMatrices = [root];
    return scene;
  });
}

/**
 * The importer's float transform of each object: its ancestors' matrices times its own (the
 * objects three.js puts between nodes have none of their own).
 */
export function importerWorld(object) {
  const chain = [];
  for (let o = object; o; o = o.parent) chain.push(o);
  let m = IDENTITY;
  for (let i = chain.length - 1; i >= 0; --i) {
    for (const own of chain[i].userData.importerMatrices ?? []) m = multiply(m, own);
  }
  return m;
}


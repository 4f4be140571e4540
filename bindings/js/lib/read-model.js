// readModel() and renderModel(): model files as mellarin-render reads and renders a file alone,
// in Node and in browsers. The files are parsed here (binary STL by this package, the others
// with the three.js loaders), then imported and prepared with the program's steps in its
// arithmetic (model/), so STL, PLY, OBJ (with its MTL colours) and glTF files without
// textures give the program's bytes.
import { EXTENSIONS, importMesh } from './model/import-mesh.js';
import { ModelError } from './model/model-error.js';
import { DEFAULTS, prepareMesh, renderPrepared } from './model/pipeline.js';

export { ModelError, DEFAULTS as MODEL_DEFAULTS };

const isNode = typeof process !== 'undefined' && process.versions?.node !== undefined;

const baseName = (name) => String(name).split(/[\\/]/).pop();

// One file as {name, bytes}: a File or a Blob with a name (browsers), {name, data} with data
// an ArrayBuffer or a view of one, or (Node) a path.
async function fileOf(file) {
  if (typeof file === 'string') {
    if (!isNode) throw new TypeError('readModel: a path is a file only in Node; give a File or {name, data}');
    const { readFile } = await import('node:fs/promises');
    return { name: baseName(file), bytes: new Uint8Array(await readFile(file)) };
  }
  if (typeof Blob !== 'undefined' && file instanceof Blob) {
    if (typeof file.name !== 'string') throw new TypeError('readModel: a Blob needs a name (give a File)');
    return { name: baseName(file.name), bytes: new Uint8Array(await file.arrayBuffer()) };
  }
  if (file !== null && typeof file === 'object' && typeof file.name === 'string') {
    const { data } = file;
    if (data instanceof ArrayBuffer) return { name: baseName(file.name), bytes: new Uint8Array(data) };
    if (ArrayBuffer.isView(data)) return { name: baseName(file.name), bytes: new Uint8Array(data.buffer, data.byteOffset, data.byteLength) };
    throw new TypeError(`readModel: the data of ${file.name} must be an ArrayBuffer or a typed array`);
  }
  throw new TypeError('readModel: expected files as File objects, {name, data} or (in Node) paths');
}

/**
 * Reads a model from its files: the first whose name ends in a model extension (stl, obj, ply,
 * gltf, glb, dae) is the model, the others are what it refers to by name (an OBJ file's MTL files,
 * a glTF file's buffers and images). Resolves to the imported mesh {name, positions, normals,
 * colors, hasColor, indices, hasFileNormals, warnings}: float32 positions and normals (zero
 * where the file has none), a colour per vertex and whether it has one (else the base colour
 * applies), three indices per triangle, and what the picture may miss, in words (a material or
 * texture file the model names that was not given, or cannot be read). `detailPixels`: the
 * smaller side of the picture textured triangles are split for, as the program splits them (0:
 * not split; cut-outs still apply).
 */
export async function readModel(files, { maxTriangles = Infinity, detailPixels = 0 } = {}) {
  const list = await Promise.all((Array.isArray(files) ? files : [files]).map(fileOf));
  const model = list.find((f) => EXTENSIONS.includes(f.name.split('.').pop().toLowerCase()));
  if (!model) {
    throw new ModelError(`no model among ${list.map((f) => f.name).join(', ') || 'no files'}; ` +
      `give one of ${EXTENSIONS.join(', ')}`);
  }
  const others = new Map(list.filter((f) => f !== model).map((f) => [f.name, f.bytes]));
  const mesh = await importMesh(model.name, model.bytes, { maxTriangles, files: others, detailPixels });
  return {
    name: model.name,
    positions: Float32Array.from(mesh.positions),
    normals: Float32Array.from(mesh.normals),
    colors: Float32Array.from(mesh.colors),
    hasColor: Uint8Array.from(mesh.hasColor, (known) => (known ? 1 : 0)),
    indices: Uint32Array.from(mesh.indices),
    hasFileNormals: mesh.hasFileNormals,
    warnings: mesh.warnings,
  };
}

const RENDER_MODEL_OPTIONS = Object.keys(DEFAULTS);

/**
 * The picture of a model as mellarin-render gives it for the file alone (and the viewer shows
 * it): `options` {width, height, view, ssaa, fov, color, background, ambient, fill, diffuse,
 * shadows}, each defaulting to the viewer's (MODEL_DEFAULTS: the program's defaults). `files`
 * as for readModel, or readModel's result. Resolves to {width, height, rgba, hitPixels,
 * shadowedPixels}, the counters summed over the K x K sub-pictures. Call `await load()` first.
 */
export async function renderModel(files, options = {}) {
  if (options === null || typeof options !== 'object') throw new TypeError('renderModel: expected an options object');
  for (const key of Object.keys(options)) {
    if (!RENDER_MODEL_OPTIONS.includes(key)) {
      throw new TypeError(`renderModel: unknown option ${JSON.stringify(key)}; known: ${RENDER_MODEL_OPTIONS.join(', ')}`);
    }
  }
  // Textured triangles are split for the picture's pixels, as the program splits them.
  const s = { ...DEFAULTS, ...options };
  const detailPixels = Math.max(1, Math.min(s.width, s.height));
  const read = files?.positions instanceof Float32Array && files?.indices instanceof Uint32Array
    ? files : await readModel(files, { detailPixels });
  const extension = read.name.split('.').pop().toLowerCase();
  const mesh = prepareMesh({
    positions: read.positions.slice(),
    normals: read.normals.slice(),
    colors: read.colors.slice(),
    hasColor: Array.from(read.hasColor, (known) => known === 1),
    indices: read.indices.slice(),
    hasFileNormals: read.hasFileNormals,
  }, extension);
  return renderPrepared(mesh, options);
}

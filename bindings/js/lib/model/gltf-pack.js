// A glTF model (a .gltf file with the buffers it names, or a .glb) as one GLB for the loader:
// every buffer, inside the file, in a data: address or beside it, joined into the one binary
// chunk, so the loader fetches nothing (Node's has no fetch of its own for files). Textures are
// left out of the copy and their images handed back instead: the import samples them itself,
// per vertex, as the program does (the loader would decode them again for nothing).
import { checkGltfLengths } from './gltf-lengths.js';
import { ModelError } from './model-error.js';

const GLB_MAGIC = 0x46546c67;
const JSON_CHUNK = 0x4e4f534a;
const BIN_CHUNK = 0x004e4942;

function base64Bytes(text) {
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) out[i] = binary.charCodeAt(i);
  return out;
}

// The JSON and binary chunk of a GLB file.
function glbChunks(name, bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length < 20 || view.getUint32(0, true) !== GLB_MAGIC) throw new ModelError(`cannot read ${name}: it is not a GLB file`);
  const length = Math.min(view.getUint32(8, true), bytes.length);
  let json = null;
  let bin = null;
  for (let at = 12; at + 8 <= length;) {
    const size = view.getUint32(at, true);
    const type = view.getUint32(at + 4, true);
    if (at + 8 + size > length) throw new ModelError(`cannot read ${name}: it is damaged (a part runs past the end of the file)`);
    const data = bytes.subarray(at + 8, at + 8 + size);
    if (type === JSON_CHUNK && json === null) json = data;
    else if (type === BIN_CHUNK && bin === null) bin = data;
    at += 8 + size + ((4 - (size % 4)) % 4);
  }
  if (json === null) throw new ModelError(`cannot read ${name}: it is damaged (no description of the model in it)`);
  return { json: JSON.parse(new TextDecoder().decode(json)), bin };
}

// The file a URI names: its escapes decoded, or the URI as it stands where an escape is not one
// (a file may be named "a%ZZ.bin").
function fileName(uri) {
  try {
    return decodeURIComponent(uri);
  } catch {
    return uri;
  }
}

const findFile = (files, uri) => {
  const file = fileName(uri);
  return files.get(file) ?? files.get(file.split('/').pop());
};

/**
 * {glb, texturedMaterials, baseColorTextures}: the model as one GLB without textures, the
 * numbers of the materials that had one, and by material the base colour texture's image file
 * {bytes (null where it is not to be had), texCoord}. A buffer the file names but is not given is refused, by name.
 */
export function packGltf(name, bytes, files, isGlb) {
  let json;
  let glbBin = null;
  try {
    if (isGlb) ({ json, bin: glbBin } = glbChunks(name, bytes));
    else json = JSON.parse(new TextDecoder().decode(bytes));
  } catch (error) {
    if (error instanceof ModelError) throw error;
    throw new ModelError(`cannot read ${name}: it is not a ${isGlb ? 'GLB' : 'glTF'} file, or it is damaged`);
  }
  if (json === null || typeof json !== 'object') throw new ModelError(`cannot read ${name}: no glTF model in it`);
  const buffers = Array.isArray(json.buffers) ? json.buffers : [];
  const missing = buffers.filter((b, k) => typeof b?.uri === 'string' && !b.uri.startsWith('data:') && !findFile(files, b.uri))
    .map((b) => b.uri);
  if (missing.length > 0) {
    throw new ModelError(`${name} needs ${missing.join(', ')} beside it: open ${missing.length > 1 ? 'them' : 'it'} together with the model`);
  }
  const parts = buffers.map((b, k) => {
    if (typeof b?.uri !== 'string') return k === 0 && glbBin !== null ? glbBin : new Uint8Array(0);
    if (b.uri.startsWith('data:')) return base64Bytes(b.uri.slice(b.uri.indexOf(',') + 1));
    return findFile(files, b.uri);
  });
  checkGltfLengths(json, parts.map((part) => part.length));
  // One buffer: the parts one after another, each on a 4-byte boundary.
  const offsets = [];
  let total = 0;
  for (const part of parts) {
    offsets.push(total);
    total += Math.ceil(part.length / 4) * 4;
  }
  const bin = new Uint8Array(total);
  parts.forEach((part, k) => bin.set(part, offsets[k]));
  for (const view of Array.isArray(json.bufferViews) ? json.bufferViews : []) {
    if (view && Number.isInteger(view.buffer) && view.buffer >= 0 && view.buffer < parts.length) {
      view.byteOffset = (view.byteOffset ?? 0) + offsets[view.buffer];
      view.buffer = 0;
    }
  }
  json.buffers = parts.length > 0 ? [{ byteLength: total }] : [];
  // The base colour textures' image files (inside the binary chunk, in data: addresses or
  // beside the model) and the coordinates they use, by material.
  const imageBytes = (image) => {
    if (!image || typeof image !== 'object') return null;
    if (Number.isInteger(image.bufferView)) {
      const view = json.bufferViews?.[image.bufferView];
      if (!view || !Number.isInteger(view.byteLength)) return null;
      const start = view.byteOffset ?? 0;
      return start + view.byteLength <= bin.length ? bin.subarray(start, start + view.byteLength) : null;
    }
    if (typeof image.uri !== 'string') return null;
    if (image.uri.startsWith('data:')) return base64Bytes(image.uri.slice(image.uri.indexOf(',') + 1));
    return findFile(files, image.uri) ?? null;
  };
  const baseColorTextures = new Map();
  (Array.isArray(json.materials) ? json.materials : []).forEach((material, k) => {
    const info = material?.pbrMetallicRoughness?.baseColorTexture;
    if (!info || !Number.isInteger(info.index)) return;
    const texture = json.textures?.[info.index];
    const image = json.images?.[texture?.source];
    const bytes = imageBytes(image);
    // The image's file, for a note when it cannot be had (null: inside the model).
    const source = typeof image?.uri === 'string' && !image.uri.startsWith('data:') ? fileName(image.uri) : null;
    baseColorTextures.set(k, { bytes, source, texCoord: Number.isInteger(info.texCoord) ? info.texCoord : 0 });
  });
  // The alpha below which a material's texture cuts its surface out (alphaMode MASK), or -1.
  const alphaCutoffs = new Map();
  const texturedMaterials = new Set();
  (Array.isArray(json.materials) ? json.materials : []).forEach((material, k) => {
    if (!material || typeof material !== 'object') return;
    if (material.alphaMode === 'MASK') {
      const cutoff = typeof material.alphaCutoff === 'number' ? Math.fround(material.alphaCutoff) : 0.5;
      alphaCutoffs.set(k, Number.isFinite(cutoff) ? cutoff : 0.5);
    }
    const pbr = material.pbrMetallicRoughness ?? {};
    for (const holder of [material, pbr]) {
      for (const key of Object.keys(holder)) {
        if (/Texture$/.test(key)) {
          texturedMaterials.add(k);
          delete holder[key];
        }
      }
    }
    delete material.extensions;
  });
  delete json.textures;
  delete json.images;
  delete json.samplers;
  if (Array.isArray(json.extensionsRequired)) {
    json.extensionsRequired = json.extensionsRequired.filter((e) => !/texture|materials/i.test(e));
  }
  const text = new TextEncoder().encode(JSON.stringify(json));
  const textLength = Math.ceil(text.length / 4) * 4;
  const out = new Uint8Array(12 + 8 + textLength + (total > 0 ? 8 + total : 0));
  const view = new DataView(out.buffer);
  view.setUint32(0, GLB_MAGIC, true);
  view.setUint32(4, 2, true);
  view.setUint32(8, out.length, true);
  view.setUint32(12, textLength, true);
  view.setUint32(16, JSON_CHUNK, true);
  out.fill(0x20, 20, 20 + textLength);
  out.set(text, 20);
  if (total > 0) {
    view.setUint32(20 + textLength, total, true);
    view.setUint32(24 + textLength, BIN_CHUNK, true);
    out.set(bin, 28 + textLength);
  }
  return { glb: out.buffer, texturedMaterials, baseColorTextures, alphaCutoffs };
}

// OBJ faces of more than three corners cut into triangles as the command-line tool's importer
// cuts them, before the three.js loader reads the file: the loader fans every face from its
// first corner and gives each triangle corners of its own, where the importer fans a
// quadrilateral from its concave corner, ear-clips larger faces (polygon-triangulation.js),
// splits faces of more than 256 corners by halves (the program's own split, ahead of the
// importer's) and keeps one vertex per corner of a face, shared by its triangles.
import { BufferAttribute } from 'three';
import { MAX_EAR_CLIP_CORNERS, splitByHalves, triangulatePolygon, turnRepeatedFirsts } from './polygon-triangulation.js';

const GROUPING = /^[ \t]*(g|o|usemtl)([ \t]|$)/;

/**
 * The OBJ text with every face of more than three corners replaced by its triangles (as `f`
 * lines of its own corners' words), and `corners`: for each corner of each triangle the loader
 * will read, in the file's order, the number of the face corner it is (a face's triangles
 * share its corners' numbers), or null where there is nothing to cut or the file cannot be cut
 * so (an index out of range): then the text is given back as it was.
 * `readNumber` reads a number as the importer does.
 */
export function cutObjPolygons(text, readNumber) {
  // Most files hold triangles only: they are looked through once, quickly.
  if (!/^[ \t]*f[ \t]+\S+[ \t]+\S+[ \t]+\S+[ \t]+[^\s#]/m.test(text)) return { text, corners: null };
  const positions = [];
  // Lines as they are, or the faces to cut: {tokens, triangles, split, mesh}.
  const out = [];
  // The importer turns the triangles of a split face only in a mesh that also holds faces it
  // cuts itself (4 to 256 corners): meshes go by object and material.
  let mesh = { cutsItself: false };
  for (const line of text.split('\n')) {
    const trimmed = line.trim();
    const words = trimmed.split(/\s+/);
    if (GROUPING.test(trimmed)) {
      mesh = { cutsItself: false };
    } else if (words[0] === 'v') {
      // Read only if a face to cut needs it.
      positions.push(words);
    } else if (words[0] === 'f' && words.length >= 4) {
      // (A comment may end the line.)
      const comment = words.findIndex((w) => w.startsWith('#'));
      const tokens = words.slice(1, comment < 0 ? undefined : comment);
      if (tokens.length < 3) {
        out.push(line);
        continue;
      }
      if (tokens.length === 3) {
        out.push({ tokens, triangles: [0, 1, 2], split: false, mesh });
        continue;
      }
      const points = [];
      for (const token of tokens) {
        const i = parseInt(token.split('/')[0], 10);
        const at = i < 0 ? positions.length + i : i - 1;
        if (!(at >= 0 && at < positions.length)) return { text, corners: null };
        if (!positions[at].read) {
          positions[at] = Object.assign(positions[at].slice(1, 4).map((w) => Math.fround(readNumber(w))), { read: true });
        }
        points.push(positions[at]);
      }
      const split = tokens.length > MAX_EAR_CLIP_CORNERS;
      if (!split) mesh.cutsItself = true;
      out.push({ tokens, triangles: split ? splitByHalves(tokens.length) : triangulatePolygon(points), split, mesh });
      continue;
    }
    out.push(line);
  }
  // Nothing to cut: the loader's triangles are the importer's.
  if (!out.some((item) => typeof item !== 'string' && item.tokens.length > 3)) return { text, corners: null };
  const lines = [];
  const corners = [];
  let next = 0;
  for (const item of out) {
    if (typeof item === 'string') {
      lines.push(item);
      continue;
    }
    const { tokens, split } = item;
    const triangles = split && item.mesh.cutsItself ? turnRepeatedFirsts([...item.triangles]) : item.triangles;
    if (tokens.length === 3) {
      lines.push(`f ${tokens.join(' ')}`);
    } else {
      for (let t = 0; t + 2 < triangles.length; t += 3) {
        lines.push(`f ${tokens[triangles[t]]} ${tokens[triangles[t + 1]]} ${tokens[triangles[t + 2]]}`);
      }
    }
    for (const k of triangles) corners.push(next + k);
    next += tokens.length;
  }
  return { text: lines.join('\n'), corners };
}

/**
 * Points the corners of each face's triangles at one vertex per face corner, as the importer
 * has them (the loader's meshes are read in order; `corners` from cutObjPolygons). Does nothing
 * where the loader's triangles are not those of the cut text.
 */
export function shareObjCorners(root, corners) {
  if (corners === null) return;
  const meshes = [];
  root.traverse((node) => {
    if (node.isMesh && node.geometry?.getAttribute('position') && !node.geometry.getIndex()) meshes.push(node);
  });
  const total = meshes.reduce((sum, mesh) => sum + mesh.geometry.getAttribute('position').count, 0);
  if (total !== corners.length) return;
  let at = 0;
  for (const mesh of meshes) {
    const count = mesh.geometry.getAttribute('position').count;
    // A mesh's corners are numbered within one run of numbers (faces go in the file's order).
    let low = Infinity;
    let high = -Infinity;
    for (let i = 0; i < count; ++i) {
      low = Math.min(low, corners[at + i]);
      high = Math.max(high, corners[at + i]);
    }
    const firstOf = new Int32Array(Math.max(0, high - low + 1)).fill(-1);
    const index = new Uint32Array(count);
    for (let i = 0; i < count; ++i) {
      const id = corners[at + i] - low;
      if (firstOf[id] < 0) firstOf[id] = i;
      index[i] = firstOf[id];
    }
    mesh.geometry.setIndex(new BufferAttribute(index, 1));
    at += count;
  }
}

// Normals that make every surface the camera sees lit as its front side, as the command-line
// tool gives them (tools/meshprep/surface_orientation.cpp): file normals turned to agree with
// the winding, closed parts wound inwards turned outwards, and triangles seen from behind given
// reversed normals. Meshes are the viewer's imported form (see pipeline.js), changed in place.
import { WordTable } from './word-table.js';

// Twice the area times the unit normal the winding gives, for triangle t, in double precision.
function faceVector(positions, indices, t) {
  const a = 3 * indices[3 * t];
  const b = 3 * indices[3 * t + 1];
  const c = 3 * indices[3 * t + 2];
  const u0 = positions[b] - positions[a];
  const u1 = positions[b + 1] - positions[a + 1];
  const u2 = positions[b + 2] - positions[a + 2];
  const v0 = positions[c] - positions[a];
  const v1 = positions[c + 1] - positions[a + 1];
  const v2 = positions[c + 2] - positions[a + 2];
  return [u1 * v2 - u2 * v1, u2 * v0 - u0 * v2, u0 * v1 - u1 * v0];
}

/** For each vertex, the id of its position by exact bits (+0 and -0 as one), in first-seen order. */
export function weldPositions(positions) {
  const bits = new Uint32Array(positions.buffer, positions.byteOffset, positions.length);
  const vertexCount = Math.floor(positions.length / 3);
  const ids = new Uint32Array(vertexCount);
  const table = new WordTable(3);
  const key = new Uint32Array(3);
  for (let v = 0; v < vertexCount; ++v) {
    for (let k = 0; k < 3; ++k) key[k] = positions[3 * v + k] === 0 ? 0 : bits[3 * v + k];
    ids[v] = table.id(key);
  }
  return { ids, count: table.count };
}

/** Reverses each vertex normal that points against the triangles around it; returns how many. */
export function orientNormalsToWinding(mesh) {
  const { positions, indices, normals } = mesh;
  const vertexCount = Math.floor(positions.length / 3);
  if (normals.length !== positions.length) return 0;
  const agreement = new Float64Array(vertexCount);
  for (let t = 0; t < Math.floor(indices.length / 3); ++t) {
    const f = faceVector(positions, indices, t);
    for (let j = 0; j < 3; ++j) {
      const v = indices[3 * t + j];
      agreement[v] += f[0] * normals[3 * v] + f[1] * normals[3 * v + 1] + f[2] * normals[3 * v + 2];
    }
  }
  let reversed = 0;
  for (let v = 0; v < vertexCount; ++v) {
    if (agreement[v] < 0) {
      for (let i = 0; i < 3; ++i) normals[3 * v + i] = -normals[3 * v + i];
      ++reversed;
    }
  }
  return reversed;
}

function findRoot(parent, start) {
  let x = start;
  while (parent[x] !== x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

/**
 * Reverses the winding and the normals of every connected part that is closed (each edge used
 * by two triangles, once each way) and encloses a negative signed volume; returns how many.
 */
export function turnClosedPartsOutwards(mesh) {
  const { positions, indices, normals } = mesh;
  const triangleCount = Math.floor(indices.length / 3);
  const { ids: id, count: positionCount } = weldPositions(positions);

  // Parts: positions joined by triangles.
  const parent = new Uint32Array(positionCount);
  for (let p = 0; p < positionCount; ++p) parent[p] = p;
  for (let i = 0; i < 3 * triangleCount; i += 3) {
    const r0 = findRoot(parent, id[indices[i]]);
    const r1 = findRoot(parent, id[indices[i + 1]]);
    const r2 = findRoot(parent, id[indices[i + 2]]);
    parent[r1] = r0;
    parent[findRoot(parent, r2)] = r0;
  }
  const partOfTriangle = new Uint32Array(triangleCount);
  const volume = new Float64Array(positionCount);
  for (let t = 0; t < triangleCount; ++t) {
    const part = findRoot(parent, id[indices[3 * t]]);
    partOfTriangle[t] = part;
    const a = 3 * indices[3 * t];
    const f = faceVector(positions, indices, t);
    // Six times the signed volume of the tetrahedron from the origin.
    volume[part] += positions[a] * f[0] + positions[a + 1] * f[1] + positions[a + 2] * f[2];
  }
  if (!volume.some((v) => v < 0)) return 0;

  // Closed: each undirected edge used exactly twice, once each way.
  const edges = new Map();
  const edgeOf = (t, j) => {
    const p = id[indices[3 * t + j]];
    const q = id[indices[3 * t + ((j + 1) % 3)]];
    return p === q ? null : { key: p < q ? `${p},${q}` : `${q},${p}`, forward: p < q };
  };
  for (let t = 0; t < triangleCount; ++t) {
    for (let j = 0; j < 3; ++j) {
      const edge = edgeOf(t, j);
      if (edge === null) continue;
      let e = edges.get(edge.key);
      if (e === undefined) {
        e = { uses: 0, direction: 0 };
        edges.set(edge.key, e);
      }
      if (e.uses < 3) ++e.uses;
      if (e.uses < 3) e.direction += edge.forward ? 1 : -1;
    }
  }
  const open = new Uint8Array(positionCount);
  for (let t = 0; t < triangleCount; ++t) {
    for (let j = 0; j < 3; ++j) {
      const edge = edgeOf(t, j);
      if (edge === null) continue;
      const e = edges.get(edge.key);
      if (e.uses !== 2 || e.direction !== 0) open[partOfTriangle[t]] = 1;
    }
  }

  const turn = new Uint8Array(positionCount);
  let turned = 0;
  for (let p = 0; p < positionCount; ++p) {
    if (volume[p] < 0 && !open[p]) {
      turn[p] = 1;
      ++turned;
    }
  }
  if (turned === 0) return 0;
  for (let t = 0; t < triangleCount; ++t) {
    if (turn[partOfTriangle[t]]) [indices[3 * t + 1], indices[3 * t + 2]] = [indices[3 * t + 2], indices[3 * t + 1]];
  }
  if (normals.length === positions.length) {
    for (let v = 0; v < positions.length / 3; ++v) {
      if (turn[findRoot(parent, id[v])]) {
        for (let i = 0; i < 3; ++i) normals[3 * v + i] = -normals[3 * v + i];
      }
    }
  }
  return turned;
}

/**
 * Gives every triangle whose winding faces away from the eye (in the mesh's frame, double
 * precision) the reversed normals; a vertex shared by triangles facing both ways gets a reversed
 * twin for the back-facing ones, appended after the others in vertex order. Returns how many
 * vertices were duplicated. The mesh's arrays may be replaced by longer ones.
 */
export function faceTowardsCamera(mesh, eye) {
  const { positions, indices } = mesh;
  const vertexCount = Math.floor(positions.length / 3);
  const triangleCount = Math.floor(indices.length / 3);
  if (mesh.normals.length !== positions.length) mesh.normals = new Float32Array(positions.length);
  const normals = mesh.normals;
  const FRONT = 1;
  const BACK = 2;
  const facing = new Uint8Array(vertexCount);
  const back = new Uint8Array(triangleCount);
  let anyBack = false;
  for (let t = 0; t < triangleCount; ++t) {
    const a = 3 * indices[3 * t];
    const f = faceVector(positions, indices, t);
    const towardsEye = f[0] * (eye[0] - positions[a]) + f[1] * (eye[1] - positions[a + 1]) + f[2] * (eye[2] - positions[a + 2]);
    back[t] = towardsEye < 0 ? 1 : 0;
    anyBack = anyBack || back[t] === 1;
    for (let j = 0; j < 3; ++j) facing[indices[3 * t + j]] |= back[t] ? BACK : FRONT;
  }
  if (!anyBack) return 0;

  // Vertices seen only from behind are reversed in place; shared ones get a reversed twin.
  const NONE = 0xffffffff;
  const twin = new Uint32Array(vertexCount).fill(NONE);
  let duplicated = 0;
  for (let v = 0; v < vertexCount; ++v) {
    if (facing[v] === BACK) {
      for (let i = 0; i < 3; ++i) normals[3 * v + i] = -normals[3 * v + i];
    } else if (facing[v] === (FRONT | BACK)) {
      twin[v] = vertexCount + duplicated;
      ++duplicated;
    }
  }
  if (duplicated === 0) return 0;
  const total = vertexCount + duplicated;
  const grow = (array, length) => {
    const out = new Float32Array(length);
    out.set(array.subarray(0, Math.min(array.length, length)));
    return out;
  };
  const outPositions = grow(positions, 3 * total);
  const outNormals = grow(normals, 3 * total);
  const outColors = grow(mesh.colors, 3 * total);
  const hasColor = mesh.hasColor.slice(0, total);
  while (hasColor.length < total) hasColor.push(false);
  for (let v = 0; v < vertexCount; ++v) {
    const w = twin[v];
    if (w === NONE) continue;
    for (let i = 0; i < 3; ++i) {
      outPositions[3 * w + i] = positions[3 * v + i];
      outNormals[3 * w + i] = -normals[3 * v + i];
      outColors[3 * w + i] = outColors[3 * v + i];
    }
    hasColor[w] = hasColor[v];
  }
  for (let t = 0; t < triangleCount; ++t) {
    if (!back[t]) continue;
    for (let j = 0; j < 3; ++j) {
      const w = twin[indices[3 * t + j]];
      if (w !== NONE) indices[3 * t + j] = w;
    }
  }
  mesh.positions = outPositions;
  mesh.normals = outNormals;
  mesh.colors = outColors;
  mesh.hasColor = hasColor;
  return duplicated;
}

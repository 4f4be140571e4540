// From an imported mesh to the library's calls, as the command-line tool (mellarin-render) makes
// them for a file rendered alone, so the viewer shows a file as the tool renders it: the up axis
// chosen as the tool chooses it (up-axis-choice.js), the model turned y-up, centred and scaled
// to radius 1; file normals made to agree with the winding and closed parts wound inwards
// turned outwards (surface-orientation.js); vertex normals from the file where every vertex has
// one, else smooth across edges under 40 degrees; the camera framed by fitCamera at the final
// size; triangles seen from behind given reversed normals; the key light above the viewer's
// right, the fill light from the left folded into the vertex colours (lighting.js); K x K
// sub-pixel pictures averaged (supersample.js). Every step uses the tool's arithmetic in the
// tool's order, so STL, PLY and OBJ files give the tool's bytes (the browser test checks that).
import { cameraForBounds, centreAndRadius } from '../camera.js';
import { render } from '../render.js';
import { libraryAmbient, lightsForCamera, litVertexColors } from './lighting.js';
import { averageSubPictures, subPixelParams } from './supersample.js';
import { faceTowardsCamera, orientNormalsToWinding, turnClosedPartsOutwards } from './surface-orientation.js';
import { chooseUpAxis } from './up-axis-choice.js';
import { ModelError } from './model-error.js';
import { WordTable } from './word-table.js';
import { zoomAndPan } from './zoom-pan.js';

export const DEFAULTS = Object.freeze({
  width: 512,
  height: 512,
  view: [45, 30],
  fov: 45,
  color: [0.8, 0.76, 0.7],
  background: [1, 1, 1],
  ambient: 0.2,
  fill: 0.25,
  diffuse: 0.8,
  shadows: true,
  ssaa: 2,
  // The viewer's own: 1 and [0, 0] frame the model as the program does.
  zoom: 1,
  pan: Object.freeze([0, 0]),
});

const INT32_MAX = 2 ** 31 - 1;
const FLT_MIN = 1.1754943508222875e-38;

// An imported mesh: float positions, normals (zero where the file has none) and colours per
// vertex, whether each vertex has a colour, and three indices per triangle.
export function emptyMesh() {
  return { positions: [], normals: [], colors: [], hasColor: [], indices: [], hasFileNormals: false };
}

function rotateToYUp(up, v) {
  const [x, y, z] = v;
  switch (up) {
    case '+x': return [-y, x, z];
    case '-x': return [y, -x, z];
    case '+z': return [x, z, -y];
    case '-z': return [x, -z, y];
    case '-y': return [x, -y, -z];
    default: return [x, y, z];
  }
}

/** Rotates `up` to +y, then centres the box on the origin and scales the farthest vertex to 1. */
export function orientAndNormalise(mesh, up) {
  const pos = mesh.positions;
  const n = Math.floor(pos.length / 3);
  const vertex = (k) => rotateToYUp(up, [pos[3 * k], pos[3 * k + 1], pos[3 * k + 2]]);
  const lo = [Infinity, Infinity, Infinity];
  const hi = [-Infinity, -Infinity, -Infinity];
  for (let k = 0; k < n; ++k) {
    const v = vertex(k);
    for (let i = 0; i < 3; ++i) {
      if (v[i] < lo[i]) lo[i] = v[i];
      if (v[i] > hi[i]) hi[i] = v[i];
    }
  }
  const c = n > 0 ? [(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2] : [0, 0, 0];
  let radius = 0;
  for (let k = 0; k < n; ++k) {
    const v = vertex(k);
    const dx = v[0] - c[0];
    const dy = v[1] - c[1];
    const dz = v[2] - c[2];
    const r = Math.sqrt(dx * dx + dy * dy + dz * dz);
    if (r > radius) radius = r; // fmax: a NaN never wins
  }
  const scale = radius > 0 && Number.isFinite(radius) ? 1 / radius : 1;
  const out = new Float32Array(3 * n);
  for (let k = 0; k < n; ++k) {
    const v = vertex(k);
    for (let i = 0; i < 3; ++i) out[3 * k + i] = (v[i] - c[i]) * scale;
  }
  mesh.positions = out;
  const nrm = mesh.normals;
  const rotated = new Float32Array(nrm.length);
  for (let k = 0; k + 2 < nrm.length; k += 3) rotated.set(rotateToYUp(up, [nrm[k], nrm[k + 1], nrm[k + 2]]), k);
  mesh.normals = rotated;
}

const sub = (a, b) => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const length = (a) => Math.sqrt(dot(a, a));
// Around a position shared by more faces than this the crease test gives way to the face's
// own normal (as in the tool).
const MAX_FAN = 512;

/**
 * Normals as the tool's "auto" mode gives them: the file's where every vertex has a usable one;
 * otherwise the file's where a vertex has one and, elsewhere, the area-weighted sum of the
 * faces around the same position that meet the face at less than creaseDeg. Vertices that end
 * up identical are merged again, in the order of first use.
 */
export function assignNormals(mesh, creaseDeg = 40) {
  const m = mesh;
  const vertexCount = m.positions.length / 3;
  const triangleCount = Math.floor(m.indices.length / 3);
  if (m.normals.length !== m.positions.length) m.normals = new Float32Array(m.positions.length);
  const usable = (v) => m.normals[3 * v] !== 0 || m.normals[3 * v + 1] !== 0 || m.normals[3 * v + 2] !== 0;
  let all = true;
  for (let v = 0; v < vertexCount && all; ++v) all = usable(v);
  if (all) return;

  // Each face's cross product (area-weighted normal) and its unit direction, in double.
  const P = m.positions;
  const face = new Float64Array(3 * triangleCount);
  const unit = new Float64Array(3 * triangleCount);
  for (let t = 0; t < triangleCount; ++t) {
    const a = 3 * m.indices[3 * t];
    const b = 3 * m.indices[3 * t + 1];
    const c = 3 * m.indices[3 * t + 2];
    const e1 = [P[b] - P[a], P[b + 1] - P[a + 1], P[b + 2] - P[a + 2]];
    const e2 = [P[c] - P[a], P[c + 1] - P[a + 1], P[c + 2] - P[a + 2]];
    const f = cross(e1, e2);
    face.set(f, 3 * t);
    const len = length(f);
    if (len > 0 && Number.isFinite(len)) unit.set([f[0] / len, f[1] / len, f[2] / len], 3 * t);
  }

  // Faces around each position (by its exact bits, +0 and -0 as one), in triangle order, as
  // one list of triangle numbers per position group (fanStart[g] .. fanStart[g + 1]).
  const bits = new Uint32Array(P.buffer, P.byteOffset, P.length);
  const groups = new WordTable(3);
  const key3 = new Uint32Array(3);
  const cornerGroup = new Uint32Array(3 * triangleCount);
  for (let i = 0; i < 3 * triangleCount; ++i) {
    const v = m.indices[i];
    for (let k = 0; k < 3; ++k) key3[k] = P[3 * v + k] === 0 ? 0 : bits[3 * v + k];
    cornerGroup[i] = groups.id(key3);
  }
  const groupCount = groups.count;
  const fanStart = new Uint32Array(groupCount + 1);
  const last = new Int32Array(groupCount).fill(-1);
  for (let i = 0; i < 3 * triangleCount; ++i) {
    const g = cornerGroup[i];
    const t = Math.floor(i / 3);
    if (last[g] !== t) {
      last[g] = t;
      ++fanStart[g + 1];
    }
  }
  for (let g = 0; g < groupCount; ++g) fanStart[g + 1] += fanStart[g];
  const fans = new Uint32Array(fanStart[groupCount]);
  const fill = fanStart.slice(0, groupCount);
  last.fill(-1);
  for (let i = 0; i < 3 * triangleCount; ++i) {
    const g = cornerGroup[i];
    const t = Math.floor(i / 3);
    if (last[g] !== t) {
      last[g] = t;
      fans[fill[g]++] = t;
    }
  }

  const cosCrease = Math.cos((creaseDeg * 3.14159265358979323846) / 180);
  // The corners' vertices merged again where position, normal and colour agree bit for bit.
  const merged = new WordTable(10);
  const key = new Uint32Array(10);
  const keyFloats = new Float32Array(key.buffer);
  const colorBits = new Uint32Array(Float32Array.from(m.colors).buffer);
  const outIndices = new Uint32Array(3 * triangleCount);
  const outFrom = [];
  const outNormals = [];
  const wholeFan = new Float64Array(3 * groupCount);
  const wholeDone = new Uint8Array(groupCount);
  const sum = [0, 0, 0];
  for (let i = 0; i < 3 * triangleCount; ++i) {
    const v = m.indices[i];
    const t = Math.floor(i / 3);
    let n0;
    let n1;
    let n2;
    if (usable(v)) {
      [n0, n1, n2] = [m.normals[3 * v], m.normals[3 * v + 1], m.normals[3 * v + 2]];
    } else {
      const g = cornerGroup[i];
      const start = fanStart[g];
      const end = fanStart[g + 1];
      const degenerate = unit[3 * t] === 0 && unit[3 * t + 1] === 0 && unit[3 * t + 2] === 0;
      sum[0] = face[3 * t];
      sum[1] = face[3 * t + 1];
      sum[2] = face[3 * t + 2];
      if (degenerate) {
        // The whole fan's sum, worked out once per fan: many faces without area at one point
        // cost one pass, not one per corner.
        if (!wholeDone[g]) {
          let w0 = 0;
          let w1 = 0;
          let w2 = 0;
          for (let j = start; j < end; ++j) {
            const o = 3 * fans[j];
            w0 += face[o];
            w1 += face[o + 1];
            w2 += face[o + 2];
          }
          wholeFan.set([w0, w1, w2], 3 * g);
          wholeDone[g] = 1;
        }
        sum[0] = wholeFan[3 * g];
        sum[1] = wholeFan[3 * g + 1];
        sum[2] = wholeFan[3 * g + 2];
      } else if (end - start <= MAX_FAN) {
        sum[0] = 0;
        sum[1] = 0;
        sum[2] = 0;
        const u0 = unit[3 * t];
        const u1 = unit[3 * t + 1];
        const u2 = unit[3 * t + 2];
        for (let j = start; j < end; ++j) {
          const other = fans[j];
          const o = 3 * other;
          if (other === t || u0 * unit[o] + u1 * unit[o + 1] + u2 * unit[o + 2] >= cosCrease) {
            sum[0] += face[o];
            sum[1] += face[o + 1];
            sum[2] += face[o + 2];
          }
        }
      }
      let len = length(sum);
      let s0 = sum[0];
      let s1 = sum[1];
      let s2 = sum[2];
      if (!(len > 0) || !Number.isFinite(len)) {
        [s0, s1, s2] = [unit[3 * t], unit[3 * t + 1], unit[3 * t + 2]];
        len = Math.sqrt(s0 * s0 + s1 * s1 + s2 * s2);
      }
      if (len > 0 && Number.isFinite(len)) [n0, n1, n2] = [s0 / len, s1 / len, s2 / len];
      else [n0, n1, n2] = [0, 0, 1]; // a triangle without area is never hit
    }
    key[0] = bits[3 * v];
    key[1] = bits[3 * v + 1];
    key[2] = bits[3 * v + 2];
    keyFloats[3] = n0;
    keyFloats[4] = n1;
    keyFloats[5] = n2;
    key[6] = colorBits[3 * v];
    key[7] = colorBits[3 * v + 1];
    key[8] = colorBits[3 * v + 2];
    key[9] = m.hasColor[v] ? 1 : 0;
    const index = merged.id(key);
    if (index === outFrom.length) {
      outFrom.push(v);
      outNormals.push(keyFloats[3], keyFloats[4], keyFloats[5]);
    }
    outIndices[i] = index;
  }
  const count = outFrom.length;
  const positions = new Float32Array(3 * count);
  const colors = new Float32Array(3 * count);
  const hasColor = new Array(count);
  for (let k = 0; k < count; ++k) {
    const v = outFrom[k];
    for (let c = 0; c < 3; ++c) {
      positions[3 * k + c] = P[3 * v + c];
      colors[3 * k + c] = m.colors[3 * v + c];
    }
    hasColor[k] = m.hasColor[v];
  }
  mesh.positions = positions;
  mesh.normals = Float32Array.from(outNormals);
  mesh.colors = colors;
  mesh.hasColor = hasColor;
  mesh.indices = outIndices;
}

/** Turns an imported mesh into the one every picture starts from (in place); returns it. */
export function prepareMesh(mesh, extension) {
  if (mesh.indices.length === 0) throw new ModelError('the file holds no triangles the viewer can draw');
  mesh.positions = Float32Array.from(mesh.positions);
  mesh.normals = Float32Array.from(mesh.normals);
  mesh.colors = Float32Array.from(mesh.colors);
  mesh.indices = Uint32Array.from(mesh.indices);
  orientAndNormalise(mesh, chooseUpAxis(extension, mesh));
  // The file's normals are kept as directions but made to agree with the winding, and parts
  // wound inwards are turned, before any normal is computed from the winding.
  if (mesh.hasFileNormals) orientNormalsToWinding(mesh);
  turnClosedPartsOutwards(mesh);
  assignNormals(mesh);
  if (mesh.positions.length > INT32_MAX || mesh.indices.length > INT32_MAX) {
    throw new ModelError('the mesh is larger than the renderer takes');
  }
  return mesh;
}

// The library takes 0 (and anything not above it) as "use my default"; a requested 0 is
// honoured as the smallest positive float, which changes no byte of the picture.
function positiveOrTiny(value) {
  const f = Math.fround(value);
  return f > 0 ? f : FLT_MIN;
}

// Every number of the parameter record as the float the library reads, so that a record kept
// for a test holds exactly what the library was given.
const f32 = (v) => Math.fround(v);
const f32x3 = (v) => [f32(v[0]), f32(v[1]), f32(v[2])];

/**
 * The library calls for one picture of a prepared mesh with the tool's settings (DEFAULTS for
 * any left out): {arrays, params, ssaa}, `arrays` the mesh arrays every call takes (positions,
 * indices, normals, colors), `params` one parameter record per sub-picture (ssaa x ssaa of
 * them, row by row), numbers as the floats the library reads. The calls are independent, so
 * they may be made anywhere (the viewer makes them in a pool of workers).
 */
export function planPicture(prepared, settings) {
  const s = { ...DEFAULTS, ...settings };
  const { width, height } = s;
  const ssaa = Math.max(1, s.ssaa);
  if (width * ssaa * height * ssaa * 4 > INT32_MAX) {
    throw new ModelError(`the picture ${width}x${height}` +
      (ssaa > 1 ? `, rendered at ${width * ssaa}x${height * ssaa} for supersampling ${ssaa},` : '') +
      ` is larger than the renderer's buffer limit of ${INT32_MAX} bytes`);
  }
  // The camera is framed at the size of the pictures the library renders: the final size.
  // The mesh's centre and radius are the same from every view: measured once per mesh.
  prepared.bounds ??= centreAndRadius(prepared.positions, prepared.indices);
  const framed = cameraForBounds(prepared.bounds, { view: s.view, width, height, fov: s.fov });
  const camera = zoomAndPan(framed, s.zoom, s.pan, s.fov);
  const lights = lightsForCamera(camera);
  const levels = { ambient: s.ambient, fill: s.fill, diffuse: s.diffuse };
  const baseColor = Float32Array.from(s.color);
  const params = {
    width,
    height,
    eye: f32x3(camera.eye),
    target: f32x3(camera.target),
    up: f32x3(camera.up),
    fov: f32(s.fov),
    light: f32x3(lights.key),
    ambient: positiveOrTiny(libraryAmbient(levels)),
    diffuse: positiveOrTiny(s.diffuse),
    baseColor: f32x3(baseColor),
    background: f32x3(s.background),
    shadows: Boolean(s.shadows),
  };
  // Turning triangles towards this camera changes the mesh: each picture starts from a copy of
  // what it changes in place (normals reversed, corners pointed at twins); the twins go into new
  // positions and colours, so those are shared with the prepared mesh.
  const mesh = {
    positions: prepared.positions,
    normals: prepared.normals.slice(),
    colors: prepared.colors,
    hasColor: prepared.hasColor,
    indices: prepared.indices.slice(),
  };
  faceTowardsCamera(mesh, camera.eye);
  if (mesh.positions.length > INT32_MAX) {
    throw new ModelError('the mesh, turned towards the camera, is larger than the renderer takes');
  }
  const arrays = {
    positions: mesh.positions,
    indices: mesh.indices,
    normals: mesh.normals,
    colors: litVertexColors(mesh, baseColor, lights, levels),
  };
  const calls = [];
  for (let i = 0; i < ssaa * ssaa; ++i) calls.push(ssaa > 1 ? subPixelParams(params, ssaa, i % ssaa, Math.floor(i / ssaa)) : params);
  return { arrays, params: calls, ssaa };
}

/** One library call of a plan: {params, rgba, hitPixels, shadowedPixels}. */
export function renderCall(arrays, params) {
  const picture = render({ ...arrays, ...params });
  return { params, rgba: picture.rgba, hitPixels: picture.hitPixels, shadowedPixels: picture.shadowedPixels };
}

/**
 * Renders a prepared mesh with the tool's settings (DEFAULTS for any left out): returns
 * {width, height, rgba, hitPixels, shadowedPixels} at the requested size. With `record`
 * (an object), it also receives what the library was handed and gave back: the mesh arrays
 * (positions, indices, normals, colors) and, per call, {params, rgba, hitPixels,
 * shadowedPixels}, params holding the numbers as the floats the library reads.
 */
export function renderPrepared(prepared, settings, record = null) {
  const { arrays, params, ssaa } = planPicture(prepared, settings);
  const calls = params.map((p) => renderCall(arrays, p));
  if (record !== null) {
    Object.assign(record, arrays);
    record.calls = calls.map((call) => ({ ...call, rgba: call.rgba.slice() }));
  }
  return pictureFromCalls(calls, ssaa);
}

/**
 * The picture shown from the library's pictures (calls as in a record: ssaa x ssaa sub-pixel
 * pictures at the final size): their average; the counters summed.
 */
export function pictureFromCalls(calls, ssaa) {
  const { width, height } = calls[0].params;
  return {
    width,
    height,
    rgba: ssaa > 1 ? averageSubPictures(calls.map((call) => call.rgba), width, height, ssaa) : calls[0].rgba,
    hitPixels: calls.reduce((sum, call) => sum + call.hitPixels, 0),
    shadowedPixels: calls.reduce((sum, call) => sum + call.shadowedPixels, 0),
  };
}

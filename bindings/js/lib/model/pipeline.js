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
import { fitCamera } from '../camera.js';
import { render } from '../render.js';
import { libraryAmbient, lightsForCamera, litVertexColors } from './lighting.js';
import { averageSubPictures, subPixelParams } from './supersample.js';
import { faceTowardsCamera, orientNormalsToWinding, turnClosedPartsOutwards } from './surface-orientation.js';
import { chooseUpAxis } from './up-axis-choice.js';
import { ModelError } from './model-error.js';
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

  const position = (v) => [m.positions[3 * v], m.positions[3 * v + 1], m.positions[3 * v + 2]];
  const face = new Array(triangleCount);
  const unit = new Array(triangleCount);
  for (let t = 0; t < triangleCount; ++t) {
    const a = position(m.indices[3 * t]);
    face[t] = cross(sub(position(m.indices[3 * t + 1]), a), sub(position(m.indices[3 * t + 2]), a));
    const len = length(face[t]);
    unit[t] = len > 0 && Number.isFinite(len) ? [face[t][0] / len, face[t][1] / len, face[t][2] / len] : [0, 0, 0];
  }

  // Faces around each position (by its exact bits, +0 and -0 as one), in triangle order.
  const bits = new Uint32Array(m.positions.buffer, m.positions.byteOffset, m.positions.length);
  const keyOf = (v) => {
    const k = [0, 1, 2].map((i) => (m.positions[3 * v + i] === 0 ? 0 : bits[3 * v + i]));
    return `${k[0]},${k[1]},${k[2]}`;
  };
  const groupOf = new Map();
  const cornerGroup = new Uint32Array(3 * triangleCount);
  const fans = [];
  for (let i = 0; i < 3 * triangleCount; ++i) {
    const key = keyOf(m.indices[i]);
    let g = groupOf.get(key);
    if (g === undefined) {
      g = fans.length;
      groupOf.set(key, g);
      fans.push([]);
    }
    cornerGroup[i] = g;
    const fan = fans[g];
    const t = Math.floor(i / 3);
    if (fan.length === 0 || fan[fan.length - 1] !== t) fan.push(t);
  }

  const cosCrease = Math.cos((creaseDeg * 3.14159265358979323846) / 180);
  const out = { positions: [], normals: [], colors: [], hasColor: [], indices: [], hasFileNormals: m.hasFileNormals };
  const merged = new Map();
  const wholeFan = new Array(fans.length);
  const f32 = new Float32Array(3);
  const f32bits = new Uint32Array(f32.buffer);
  const colorBits = new Uint32Array(new Float32Array(m.colors).buffer);
  for (let i = 0; i < 3 * triangleCount; ++i) {
    const v = m.indices[i];
    const t = Math.floor(i / 3);
    if (usable(v)) {
      f32.set(m.normals.subarray(3 * v, 3 * v + 3));
    } else {
      let sum = face[t];
      const g = cornerGroup[i];
      const fan = fans[g];
      const degenerate = unit[t][0] === 0 && unit[t][1] === 0 && unit[t][2] === 0;
      if (degenerate) {
        // The whole fan's sum, worked out once per fan: many faces without area at one point
        // cost one pass, not one per corner.
        if (wholeFan[g] === undefined) {
          let whole = [0, 0, 0];
          for (const other of fan) whole = [whole[0] + face[other][0], whole[1] + face[other][1], whole[2] + face[other][2]];
          wholeFan[g] = whole;
        }
        sum = wholeFan[g];
      } else if (fan.length <= MAX_FAN) {
        sum = [0, 0, 0];
        for (const other of fan) {
          if (other === t || dot(unit[t], unit[other]) >= cosCrease) {
            sum = [sum[0] + face[other][0], sum[1] + face[other][1], sum[2] + face[other][2]];
          }
        }
      }
      let len = length(sum);
      if (!(len > 0) || !Number.isFinite(len)) {
        sum = unit[t];
        len = length(sum);
      }
      if (len > 0 && Number.isFinite(len)) f32.set([sum[0] / len, sum[1] / len, sum[2] / len]);
      else f32.set([0, 0, 1]); // a triangle without area is never hit
    }
    const key = [bits[3 * v], bits[3 * v + 1], bits[3 * v + 2], f32bits[0], f32bits[1], f32bits[2],
      colorBits[3 * v], colorBits[3 * v + 1], colorBits[3 * v + 2], m.hasColor[v] ? 1 : 0].join(',');
    let index = merged.get(key);
    if (index === undefined) {
      index = out.hasColor.length;
      merged.set(key, index);
      out.positions.push(m.positions[3 * v], m.positions[3 * v + 1], m.positions[3 * v + 2]);
      out.normals.push(f32[0], f32[1], f32[2]);
      out.colors.push(m.colors[3 * v], m.colors[3 * v + 1], m.colors[3 * v + 2]);
      out.hasColor.push(m.hasColor[v]);
    }
    out.indices.push(index);
  }
  mesh.positions = Float32Array.from(out.positions);
  mesh.normals = Float32Array.from(out.normals);
  mesh.colors = Float32Array.from(out.colors);
  mesh.hasColor = out.hasColor;
  mesh.indices = Uint32Array.from(out.indices);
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
  const framed = fitCamera(prepared.positions, prepared.indices, { view: s.view, width, height, fov: s.fov });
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
  // Turning triangles towards this camera changes the mesh: each picture starts from a copy.
  const mesh = {
    positions: prepared.positions.slice(),
    normals: prepared.normals.slice(),
    colors: prepared.colors.slice(),
    hasColor: prepared.hasColor.slice(),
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

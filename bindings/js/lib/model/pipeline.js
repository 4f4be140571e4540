// From an imported mesh to the library's calls, as the command-line tool (mellarin-render) makes
// them for a file rendered alone, so the viewer shows a file as the tool renders it. The
// preparation is the tool's own code, compiled to WebAssembly (preparation-module.js): the up
// axis chosen, the model turned y-up, centred and scaled to radius 1, file normals made to
// agree with the winding and closed parts wound inwards turned outwards, vertex normals from
// the file where every vertex has one, else smooth across edges under 40 degrees; per picture,
// triangles seen from behind given reversed normals and the fill light folded into the vertex
// colours. Here: the camera framed by fitCamera at the final size, the parameter records, and
// K x K sub-pixel pictures averaged (supersample.js).
import { real, vec3 } from '../arrays.js';
import { cameraForBounds, centreAndRadius } from '../camera.js';
import { render } from '../render.js';
import { averageSubPictures, subPixelParams } from './supersample.js';
import { ModelError } from './model-error.js';
import { assignNormalsInModule, NO_TRIANGLES, pictureArrays, PREPARED, prepareInModule, TOO_LARGE } from './preparation-module.js';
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

/**
 * Normals as the tool's "auto" mode gives them: the file's where every vertex has a usable one;
 * otherwise the file's where a vertex has one and, elsewhere, the area-weighted sum of the
 * faces around the same position that meet the face at less than creaseDeg. Vertices that end
 * up identical are merged again, in the order of first use. In place.
 */
export function assignNormals(mesh, creaseDeg = 40) {
  assignNormalsInModule(mesh, creaseDeg);
}

/** Turns an imported mesh into the one every picture starts from (in place); returns it. */
export function prepareMesh(mesh, extension) {
  const result = prepareInModule(mesh, extension);
  // Triangles whose corners weld into fewer than three vertices have nothing to draw (and
  // the library takes no fewer).
  if (result === NO_TRIANGLES || (result === PREPARED && mesh.positions.length < 9)) {
    throw new ModelError('the file holds no triangles the viewer can draw');
  }
  if (result === TOO_LARGE) throw new ModelError('the mesh is larger than the renderer takes');
  return mesh;
}

// The library takes 0 (and anything not above it) as "use my default"; a requested 0 is
// honoured as the smallest positive float, which changes no byte of the picture.
function positiveOrTiny(value) {
  const f = Math.fround(value);
  return f > 0 ? f : FLT_MIN;
}

// K of K x K sub-pixel pictures, a whole number from 1 to 8 as mellarin-render's --ssaa takes
// it: another number would average sub-pictures that do not tile a pixel.
function supersampling(k) {
  if (typeof k !== 'number' || !Number.isInteger(k)) {
    throw new TypeError(`ssaa: must be an integer, got ${typeof k === 'number' ? k : JSON.stringify(k)}`);
  }
  if (k < 1 || k > 8) throw new RangeError(`ssaa: must lie in 1..8, got ${k}`);
  return k;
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
  const ssaa = supersampling(s.ssaa);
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
  const levels = { ambient: real('ambient', s.ambient), fill: real('fill', s.fill), diffuse: real('diffuse', s.diffuse) };
  const baseColor = Float32Array.from(vec3('color', s.color));
  // Turned towards this camera and lit for it; the prepared mesh is left as it is.
  const arrays = pictureArrays(prepared, camera, baseColor, levels);
  const { lights } = arrays;
  delete arrays.lights;
  const params = {
    width,
    height,
    eye: f32x3(camera.eye),
    target: f32x3(camera.target),
    up: f32x3(camera.up),
    fov: f32(s.fov),
    light: f32x3(lights.key),
    ambient: positiveOrTiny(levels.ambient + levels.fill), // the fill joins the ambient
    diffuse: positiveOrTiny(s.diffuse),
    baseColor: f32x3(baseColor),
    background: f32x3(vec3('background', s.background)),
    shadows: Boolean(s.shadows),
  };
  if (arrays.positions.length > INT32_MAX) {
    throw new ModelError('the mesh, turned towards the camera, is larger than the renderer takes');
  }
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

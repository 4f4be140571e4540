// fitCamera(): the framing the command-line tool and the Python binding use, so all three show
// a mesh alike. Everything is computed in double precision from the float32 positions the
// library would see, in the same order of operations as the Python and C++ versions; the
// results become floats only when render() fills the parameter record.
//
// The sines, cosines and tangents are the JavaScript engine's. They and the C library's are
// accurate to within an ulp but not always rounded alike (nor is glibc's the same with and
// without FMA hardware), so a coordinate may differ from the Python result in its last bit;
// narrowed to the floats the library is given, they agree.
import * as arrays from './arrays.js';
import { DEFAULT_HEIGHT, DEFAULT_WIDTH } from './render.js';

/** Named views as [azimuth, elevation] in degrees; y is up, the front view looks along -z. */
export const VIEWS = Object.freeze({
  front: Object.freeze([0, 0]),
  back: Object.freeze([180, 0]),
  right: Object.freeze([90, 0]),
  left: Object.freeze([-90, 0]),
  top: Object.freeze([0, 90]),
  bottom: Object.freeze([0, -90]),
  iso: Object.freeze([45, 30]),
});

const FIT_OPTIONS = ['view', 'width', 'height', 'fov'];
const radians = (degrees) => degrees * (Math.PI / 180);

function viewAngles(view) {
  if (typeof view === 'string') {
    if (!Object.hasOwn(VIEWS, view)) {
      throw new RangeError(`view: unknown view ${JSON.stringify(view)}; use one of ` +
        `${Object.keys(VIEWS).sort().join(', ')} or an [azimuth, elevation] pair in degrees`);
    }
    return VIEWS[view];
  }
  if (!Array.isArray(view) || view.length !== 2) {
    throw new TypeError('view: expected a name or [azimuth, elevation]');
  }
  return [arrays.real('view azimuth', view[0]), arrays.real('view elevation', view[1])];
}

// Box centre and largest distance from it, over the positions whole triangles use (an index
// past the last vertex stands for the origin, where the library puts that corner). Ordered
// comparisons: a NaN coordinate never becomes a bound, and any NaN distance makes the radius
// NaN (which the caller replaces by 1).
export function centreAndRadius(positions, indices) {
  const pos = arrays.floats('positions', positions);
  const idx = arrays.indices('indices', indices);
  const vertexCount = pos === null ? 0 : pos.length / 3;
  const coordinate = (vertex, k) => (vertex < vertexCount ? pos[3 * vertex + k] : 0);
  const used = idx === null ? vertexCount : idx.length - (idx.length % 3);
  const vertexAt = idx === null ? (i) => i : (i) => idx[i];
  if (used === 0) return { centre: [0, 0, 0], radius: 0 };
  const low = [Infinity, Infinity, Infinity];
  const high = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i < used; ++i) {
    const v = vertexAt(i);
    for (let k = 0; k < 3; ++k) {
      const p = coordinate(v, k);
      if (p < low[k]) low[k] = p;
      if (p > high[k]) high[k] = p;
    }
  }
  const centre = [(low[0] + high[0]) / 2, (low[1] + high[1]) / 2, (low[2] + high[2]) / 2];
  let radius = 0;
  let sawNaN = false;
  for (let i = 0; i < used; ++i) {
    const v = vertexAt(i);
    const dx = coordinate(v, 0) - centre[0];
    const dy = coordinate(v, 1) - centre[1];
    const dz = coordinate(v, 2) - centre[2];
    const r = Math.sqrt(dx * dx + dy * dy + dz * dz);
    if (Number.isNaN(r)) sawNaN = true;
    else if (r > radius) radius = r;
  }
  return { centre, radius: sawNaN ? NaN : radius };
}

/**
 * Camera fields (eye, target, up) for render() that frame the whole mesh. Only vertices that
 * whole index triples reference count (every vertex when indices is null or empty). Pass the
 * same width, height and fov to render().
 */
export function fitCamera(positions, indices = null, options = {}) {
  arrays.checkOptionNames('fitCamera', options, FIT_OPTIONS);
  return cameraForBounds(centreAndRadius(positions, indices), options);
}

/**
 * fitCamera's camera from the mesh's centre and radius (centreAndRadius), which do not depend
 * on the view: a caller framing one mesh from many views measures it once.
 */
export function cameraForBounds({ centre, radius: measured }, options = {}) {
  const [width, height] = arrays.imageSize(options.width ?? DEFAULT_WIDTH, options.height ?? DEFAULT_HEIGHT);
  const fov = arrays.real('fov', options.fov ?? 45);
  if (!(fov > 0 && fov < 180)) {
    throw new RangeError(`fov: must lie strictly between 0 and 180 degrees, got ${fov}`);
  }
  const [azimuth, elevation] = viewAngles(options.view ?? 'iso');
  const radius = measured > 0 && Number.isFinite(measured) ? measured : 1;

  const az = radians(azimuth);
  const el = radians(elevation);
  const direction = [Math.cos(el) * Math.sin(az), Math.sin(el), Math.cos(el) * Math.cos(az)];
  let up = [0, 1, 0];
  if (Math.abs(elevation) > 89) up = elevation > 0 ? [0, 0, -1] : [0, 0, 1];

  const half = radians(fov) / 2;
  const wide = Math.atan((Math.tan(half) * width) / height);
  const limit = wide < half ? wide : half;
  const distance = (radius * 1.1) / Math.sin(limit);
  const eye = [0, 1, 2].map((k) => centre[k] + distance * direction[k]);
  return { eye, target: centre, up };
}

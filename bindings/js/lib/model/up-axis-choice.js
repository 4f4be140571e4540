// Which way is up for a model file, as the command-line tool chooses it when left to itself
// (tools/meshprep/up_axis_choice.cpp): the format's convention (+z for the printing and CAD
// formats, +y otherwise) and, for formats whose files follow no reliable convention, a test of
// how the model would rest on a table, used only when the convention's orientation cannot
// stand and another one clearly can. Axes are named '+x', '-x', '+y', '-y', '+z', '-z'.

// The band above the lowest point that counts as touching the table (share of the height),
// the smallest footprint that stands (share of the square of the largest extent), and how many
// times bigger another footprint must be to overrule the convention.
const CONTACT_BAND = 0.02;
const MIN_FOOTPRINT = 0.02;
const CLEARLY_BETTER = 3.0;

// std::fmin and std::fmax: a NaN argument gives way to the other.
const fmin = (a, b) => (Number.isNaN(a) ? b : Number.isNaN(b) ? a : a < b ? a : b);
const fmax = (a, b) => (Number.isNaN(a) ? b : Number.isNaN(b) ? a : a > b ? a : b);

const crossZ = (o, a, b) => (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);

// Convex hull, counter-clockwise, by the monotone chain, step for step as the tool builds it.
function convexHull(points) {
  points.sort((a, b) => (a.x < b.x || (a.x === b.x && a.y < b.y) ? -1 : b.x < a.x || (b.x === a.x && b.y < a.y) ? 1 : 0));
  const p = [];
  for (const q of points) {
    const last = p[p.length - 1];
    if (last === undefined || !(last.x === q.x && last.y === q.y)) p.push(q);
  }
  if (p.length < 3) return p;
  const hull = new Array(2 * p.length);
  let k = 0;
  for (let i = 0; i < p.length; ++i) {
    while (k >= 2 && crossZ(hull[k - 2], hull[k - 1], p[i]) <= 0) --k;
    hull[k++] = p[i];
  }
  for (let i = p.length - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && crossZ(hull[k - 2], hull[k - 1], p[i]) <= 0) --k;
    hull[k++] = p[i];
  }
  return hull.slice(0, k - 1);
}

// Height along `up` and the two coordinates across it.
function split(up, positions, at) {
  const x = positions[at];
  const y = positions[at + 1];
  const z = positions[at + 2];
  switch (up) {
    case '+x': return [x, { x: y, y: z }];
    case '-x': return [-x, { x: y, y: z }];
    case '+z': return [z, { x, y }];
    case '-z': return [-z, { x, y }];
    case '-y': return [-y, { x, y: z }];
    default: return [y, { x, y: z }];
  }
}

const RESTING_TEST_FORMATS = ['stl', 'obj', 'ply', 'off', 'x', 'ac', 'dxf', 'q3o', 'q3s', 'zgl', 'xgl'];

/** How the mesh rests with `up` pointing up: {footprint, stands}. */
export function restingPose(mesh, up) {
  const pose = { footprint: 0, stands: false };
  const { positions, indices } = mesh;
  const triangleCount = Math.floor(indices.length / 3);
  if (triangleCount === 0) return pose;
  let lowest = Infinity;
  let highest = -Infinity;
  const lo = [Infinity, Infinity, Infinity];
  const hi = [-Infinity, -Infinity, -Infinity];
  // Centre of the surface: triangle centroids weighted by area.
  let centreX = 0;
  let centreY = 0;
  let totalArea = 0;
  for (let t = 0; t < triangleCount; ++t) {
    const h = [0, 0, 0];
    const a = [null, null, null];
    const corner = [[0, 0, 0], [0, 0, 0], [0, 0, 0]];
    for (let j = 0; j < 3; ++j) {
      const at = 3 * indices[3 * t + j];
      [h[j], a[j]] = split(up, positions, at);
      for (let i = 0; i < 3; ++i) {
        corner[j][i] = positions[at + i];
        lo[i] = fmin(lo[i], positions[at + i]);
        hi[i] = fmax(hi[i], positions[at + i]);
      }
      lowest = fmin(lowest, h[j]);
      highest = fmax(highest, h[j]);
    }
    const u = [corner[1][0] - corner[0][0], corner[1][1] - corner[0][1], corner[1][2] - corner[0][2]];
    const w = [corner[2][0] - corner[0][0], corner[2][1] - corner[0][1], corner[2][2] - corner[0][2]];
    const c = [u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]];
    const area = Math.sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    if (!Number.isFinite(area)) continue;
    centreX += (area * (a[0].x + a[1].x + a[2].x)) / 3.0;
    centreY += (area * (a[0].y + a[1].y + a[2].y)) / 3.0;
    totalArea += area;
  }
  const extent = fmax(hi[0] - lo[0], fmax(hi[1] - lo[1], hi[2] - lo[2]));
  if (!(totalArea > 0) || !(extent > 0) || !Number.isFinite(extent)) return pose;
  const middle = { x: centreX / totalArea, y: centreY / totalArea };

  const band = lowest + CONTACT_BAND * (highest - lowest);
  const contact = [];
  for (let i = 0; i < indices.length; ++i) {
    const [h, a] = split(up, positions, 3 * indices[i]);
    if (h <= band) contact.push(a);
  }
  const hull = convexHull(contact);
  if (hull.length < 3) return pose;
  let twiceArea = 0;
  let inside = true;
  for (let i = 0; i < hull.length; ++i) {
    const p = hull[i];
    const q = hull[(i + 1) % hull.length];
    twiceArea += p.x * q.y - q.x * p.y;
    inside = inside && crossZ(p, q, middle) >= 0;
  }
  pose.footprint = twiceArea / 2.0 / (extent * extent);
  pose.stands = inside && pose.footprint >= MIN_FOOTPRINT;
  return pose;
}

/** The up axis by the format alone. */
export function conventionalUpAxis(extension) {
  return ['stl', '3mf', 'amf', '3ds', 'cob', 'blend', 'smd'].includes(extension) ? '+z' : '+y';
}

/** The up axis the tool takes for a file of this extension holding this (imported) mesh. */
export function chooseUpAxis(extension, mesh) {
  const convention = conventionalUpAxis(extension);
  if (!RESTING_TEST_FORMATS.includes(extension)) return convention;
  const usual = restingPose(mesh, convention);
  if (usual.stands) return convention;
  let best = convention;
  let bestFootprint = 0;
  const opposite = `${convention[0] === '+' ? '-' : '+'}${convention[1]}`;
  for (const axis of ['+y', '+z', '-z', '-y', '+x', '-x']) {
    // The resting test turns a model onto its side, never upside down: files made on their
    // side are common, upside down they are not (and a vehicle's uneven wheels would put it
    // on its roof).
    if (axis === opposite) continue;
    const pose = restingPose(mesh, axis);
    if (pose.stands && pose.footprint > bestFootprint) {
      best = axis;
      bestFootprint = pose.footprint;
    }
  }
  return bestFootprint >= CLEARLY_BETTER * usual.footprint ? best : convention;
}

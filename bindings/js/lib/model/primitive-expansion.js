// A file of points or lines only, made drawable as the program's import makes it: each point
// an octahedron, each segment a three-sided prism, with normals pointing away from the point or
// the segment (file normals). The points' radius is about the distance to the next point
// (0.75 of the median over up to 2048 sampled points), between a thousandth and a fiftieth of
// the box's diagonal; the lines' 0.004 of it. Arithmetic in double as the program's, the
// corners then welded like any others (`weld.vertex`), in the order the program emits them.

const sub = (a, b) => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const length = (a) => Math.sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
const scale = (a, s) => [a[0] * s, a[1] * s, a[2] * s];

// The typical distance from a point to its nearest other point: the median over up to 2048
// samples of the points sorted along x, each looking outwards until the x gap alone exceeds the
// best distance or 4096 candidates were seen; 0 when no two points differ.
function typicalSpacing(points) {
  const n = points.length;
  if (n < 2) return 0;
  const p = [...points].sort((a, b) => a[0] - b[0]);
  const SAMPLES = 2048;
  const CANDIDATES = 4096;
  const step = Math.max(1, Math.floor(n / SAMPLES));
  const nearest = [];
  for (let i = 0; i < n; i += step) {
    let best = Infinity;
    let looked = 0;
    for (const direction of [-1, 1]) {
      for (let k = 1; looked < CANDIDATES; ++k, ++looked) {
        if (direction < 0 ? k > i : i + k >= n) break;
        const q = p[direction < 0 ? i - k : i + k];
        const dx = q[0] - p[i][0];
        if (dx * dx >= best * best) break;
        const d = length(sub(q, p[i]));
        if (d > 0 && d < best) best = d;
      }
    }
    if (Number.isFinite(best)) nearest.push(best);
  }
  if (nearest.length === 0) return 0;
  nearest.sort((a, b) => a - b);
  return nearest[Math.floor(nearest.length / 2)];
}

const fitsFloat = (c, r) => Math.abs(c[0]) + r < 3.4e38 && Math.abs(c[1]) + r < 3.4e38 && Math.abs(c[2]) + r < 3.4e38;

/**
 * Appends the solids of `loose` {vertices: [{p: [x, y, z] (floats), color: [r, g, b] | null}],
 * points: [vertex...], segments: [a, b, a, b, ...]} to the weld's mesh.
 */
export function expandPrimitives(loose, weld) {
  const at = (v) => loose.vertices[v].p;
  const lo = [Infinity, Infinity, Infinity];
  const hi = [-Infinity, -Infinity, -Infinity];
  for (const v of [...loose.points, ...loose.segments]) {
    const p = at(v);
    for (let k = 0; k < 3; ++k) {
      lo[k] = Math.min(lo[k], p[k]);
      hi[k] = Math.max(hi[k], p[k]);
    }
  }
  let diagonal = length(sub(hi, lo));
  if (!(diagonal > 0) || !Number.isFinite(diagonal)) diagonal = 1;
  const spacing = typicalSpacing(loose.points.map(at));
  const count = Math.max(loose.points.length, 1);
  const wanted = spacing > 0 ? 0.75 * spacing : (0.5 * diagonal) / Math.sqrt(count);
  const pointRadius = Math.min(Math.max(wanted, 1e-3 * diagonal), 0.02 * diagonal);
  const lineRadius = 0.004 * diagonal;
  const { mesh } = weld;
  const emit = (centre, offset, from) => {
    const len = length(offset);
    return weld.vertex([0, 1, 2].map((k) => Math.fround(centre[k] + offset[k])),
      [0, 1, 2].map((k) => Math.fround(offset[k] / len)), loose.vertices[from].color);
  };
  for (const v of loose.points) {
    const c = at(v);
    if (!fitsFloat(c, pointRadius)) continue;
    const r = pointRadius;
    const axis = [[emit(c, [r, 0, 0], v), emit(c, [-r, 0, 0], v)], [emit(c, [0, r, 0], v), emit(c, [0, -r, 0], v)],
      [emit(c, [0, 0, r], v), emit(c, [0, 0, -r], v)]];
    for (let octant = 0; octant < 8; ++octant) {
      const sx = octant & 1;
      const sy = (octant >> 1) & 1;
      const sz = (octant >> 2) & 1;
      // (+x, +y, +z) winds outwards; each mirrored axis flips the winding.
      if ((sx + sy + sz) % 2 === 0) mesh.indices.push(axis[0][sx], axis[1][sy], axis[2][sz]);
      else mesh.indices.push(axis[0][sx], axis[2][sz], axis[1][sy]);
    }
  }
  for (let s = 0; s + 1 < loose.segments.length; s += 2) {
    const [ia, ib] = [loose.segments[s], loose.segments[s + 1]];
    const a = at(ia);
    const b = at(ib);
    if (!fitsFloat(a, lineRadius) || !fitsFloat(b, lineRadius)) continue;
    const d = sub(b, a);
    const len = length(d);
    if (!(len > 0)) continue;
    const dir = scale(d, 1 / len);
    const helper = Math.abs(dir[0]) < 0.6 ? [1, 0, 0] : Math.abs(dir[1]) < 0.6 ? [0, 1, 0] : [0, 0, 1];
    const u0 = cross(dir, helper);
    const u = scale(u0, 1 / length(u0));
    const w = cross(dir, u);
    const ring = [[], []];
    for (let k = 0; k < 3; ++k) {
      const angle = 2.0943951023931957 * k; // 120 degrees apart
      const offset = [0, 1, 2].map((i) => lineRadius * (Math.cos(angle) * u[i] + Math.sin(angle) * w[i]));
      ring[0].push(emit(a, offset, ia));
      ring[1].push(emit(b, offset, ib));
    }
    for (let k = 0; k < 3; ++k) {
      const next = (k + 1) % 3;
      mesh.indices.push(ring[0][k], ring[0][next], ring[1][next], ring[0][k], ring[1][next], ring[1][k]);
    }
  }
  mesh.hasFileNormals = mesh.hasColor.length > 0;
}

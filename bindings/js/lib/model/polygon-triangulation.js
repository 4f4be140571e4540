// Polygons cut into triangles as the command-line tool's importer cuts them, in its float
// arithmetic, so that the triangles (and the vertices they share) are the program's:
// a quadrilateral is fanned from its concave corner (the first corner where the two angles
// at it add up past pi), or from its first corner; a larger polygon is projected onto the
// plane its Newell normal is closest to and ear-clipped, the ears found in the importer's
// order and their corners turned as it turns them; where no ear can be found the polygon is
// given up (its triangles so far stay). Each polygon's corners are vertices of their own.
const f = Math.fround;
const PI_F = f(Math.PI);

// Unit length in float (a zero vector stays zero).
function normalized(v) {
  const length = f(Math.sqrt(f(f(f(v[0] * v[0]) + f(v[1] * v[1])) + f(v[2] * v[2]))));
  if (length === 0) return v;
  const inverse = f(1 / length);
  return [f(v[0] * inverse), f(v[1] * inverse), f(v[2] * inverse)];
}

const minus = (a, b) => [f(a[0] - b[0]), f(a[1] - b[1]), f(a[2] - b[2])];
const dot = (a, b) => f(f(f(a[0] * b[0]) + f(a[1] * b[1])) + f(a[2] * b[2]));

// The corner a quadrilateral is fanned from.
function quadStart(p) {
  for (let i = 0; i < 4; ++i) {
    const v = p[i];
    const left = normalized(minus(p[(i + 3) % 4], v));
    const diagonal = normalized(minus(p[(i + 2) % 4], v));
    const right = normalized(minus(p[(i + 1) % 4], v));
    const angle = f(f(Math.acos(dot(left, diagonal))) + f(Math.acos(dot(right, diagonal))));
    if (angle > PI_F) return i;
  }
  return 0;
}

// The signed area of a triangle in the plane, in double as the importer has it (positive
// when a, b, c turn counter-clockwise).
function area(a, b, c) {
  return 0.5 * (a[0] * (c[1] - b[1]) + b[0] * (a[1] - c[1]) + c[0] * (b[1] - a[1]));
}

// Whether q lies strictly inside the triangle a, b, c (barycentric, float differences and
// dot products, the rest in double).
function inside(a, b, c, q) {
  const v0 = [f(b[0] - a[0]), f(b[1] - a[1])];
  const v1 = [f(c[0] - a[0]), f(c[1] - a[1])];
  const v2 = [f(q[0] - a[0]), f(q[1] - a[1])];
  const d = (x, y) => f(f(x[0] * y[0]) + f(x[1] * y[1]));
  const d00 = d(v0, v0);
  const d01 = d(v0, v1);
  const d02 = d(v0, v2);
  const d11 = d(v1, v1);
  const d12 = d(v1, v2);
  const inverse = 1 / (d00 * d11 - d01 * d01);
  const s = (d11 * d02 - d01 * d12) * inverse;
  const t = (d00 * d12 - d01 * d02) * inverse;
  return s > 0 && t > 0 && s + t < 1;
}

// The Newell normal of the polygon, summed in float.
function newellNormal(p) {
  const n = p.length;
  let xy = 0;
  let yz = 0;
  let zx = 0;
  for (let i = 0; i < n; ++i) {
    const mid = p[(i + 1) % n];
    const low = p[i];
    const high = p[(i + 2) % n];
    xy = f(xy + f(mid[0] * f(high[1] - low[1])));
    yz = f(yz + f(mid[1] * f(high[2] - low[2])));
    zx = f(zx + f(mid[2] * f(high[0] - low[0])));
  }
  return [yz, zx, xy];
}

function earClip(p) {
  const n = newellNormal(p);
  const [ax, ay, az] = n.map(Math.abs);
  let a = 0;
  let b = 1;
  let towards = n[2];
  if (ax > ay) {
    if (ax > az) {
      a = 1;
      b = 2;
      towards = n[0];
    }
  } else if (ay > az) {
    a = 2;
    b = 0;
    towards = n[1];
  }
  if (towards < 0) [a, b] = [b, a];
  const max = p.length;
  const flat = p.map((v) => [v[a], v[b]]);
  const done = new Array(max).fill(false);
  const same = (u, v) => u[0] === v[0] && u[1] === v[1];
  const triangles = [];
  let left = max;
  let ear = 0;
  let prev = max - 1;
  let next = 0;
  while (left > 3) {
    let rounds = 0;
    for (ear = next; ; prev = ear, ear = next) {
      for (next = ear + 1; done[next >= max ? (next = 0) : next]; ++next);
      if (next < ear && ++rounds === 2) break;
      const p0 = flat[prev];
      const p1 = flat[ear];
      const p2 = flat[next];
      // A convex corner (the polygon taken counter-clockwise) with no other corner inside.
      if (area(p0, p1, p2) > 0) continue;
      let k = 0;
      for (; k < max; ++k) {
        const q = flat[k];
        if (!same(q, p1) && !same(q, p2) && !same(q, p0) && inside(p0, p1, p2, q)) break;
      }
      if (k !== max) continue;
      break;
    }
    if (rounds === 2) return triangles;
    triangles.push(prev, ear, next);
    done[ear] = true;
    --left;
  }
  const rest = [];
  for (let k = 0; k < max; ++k) if (!done[k]) rest.push(k);
  triangles.push(...rest);
  return triangles;
}

// Faces of more corners than this are split by halves (as the program splits them), not
// ear-clipped.
export const MAX_EAR_CLIP_CORNERS = 256;

// The program's split of a large face: the triangle from the first corner to the middle one
// and the last, then the same in each half, the first half first.
export function splitByHalves(n) {
  const triangles = [];
  const runs = [[0, n - 1]];
  while (runs.length > 0) {
    const [a, b] = runs.pop();
    if (b - a < 2) continue;
    const m = a + Math.floor((b - a) / 2);
    triangles.push(a, m, b);
    runs.push([m, b], [a, m]);
  }
  return triangles;
}

// The importer marks the triangles of one polygon by their first corner being the same, and
// turns a triangle whose first corner equals the one before's (c, a, b for a, b, c), so that
// only a polygon's own triangles read as one. Corners are compared as `vertexOf` gives them
// (the vertex a corner number stands for), the first against the vertex `first`.
export function turnRepeatedFirsts(triangles, vertexOf = (k) => k, first = -1) {
  for (let t = 0; t < triangles.length; t += 3) {
    if (vertexOf(triangles[t]) === first) {
      const [a, b, c] = triangles.slice(t, t + 3);
      triangles.splice(t, 3, c, a, b);
    }
    first = vertexOf(triangles[t]);
  }
  return triangles;
}

/**
 * The triangles of a polygon of n >= 3 corners at the float positions `points` ([x, y, z]
 * each): corner numbers, three a triangle. `vertexOf` and `first` as for turnRepeatedFirsts
 * (where the polygon's corners are vertices shared with the faces before it).
 */
export function triangulatePolygon(points, vertexOf = (k) => k, first = -1) {
  const n = points.length;
  if (n === 3) return [0, 1, 2];
  if (n === 4) {
    const s = quadStart(points);
    const [b, c, d] = [(s + 1) % 4, (s + 2) % 4, (s + 3) % 4];
    // Both triangles turned to start from the diagonal's other end, still one polygon's.
    return vertexOf(s) === first ? [c, s, b, c, d, s] : [s, b, c, s, c, d];
  }
  return turnRepeatedFirsts(earClip(points), vertexOf, first);
}

// Node transforms in the command-line tool's importer's float arithmetic: 4x4 matrices as 16
// numbers, row by row (the last column the translation), every product and sum rounded to
// float in the importer's order, so that the positions and normals they give are the
// program's bit for bit (a transform computed in double differs in the last bits).
const f = Math.fround;

export const IDENTITY = Object.freeze([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]);

/** a times b (b applied first). */
export function multiply(a, b) {
  const out = new Array(16);
  for (let r = 0; r < 4; ++r) {
    for (let c = 0; c < 4; ++c) {
      out[4 * r + c] = f(f(f(f(b[c] * a[4 * r]) + f(b[4 + c] * a[4 * r + 1])) + f(b[8 + c] * a[4 * r + 2])) +
        f(b[12 + c] * a[4 * r + 3]));
    }
  }
  return out;
}

export const translation = (x, y, z) => [1, 0, 0, f(x), 0, 1, 0, f(y), 0, 0, 1, f(z), 0, 0, 0, 1];
export const scaling = (x, y, z) => [f(x), 0, 0, 0, 0, f(y), 0, 0, 0, 0, f(z), 0, 0, 0, 0, 1];

/** A turn by `degrees` about the axis (taken as given, not made unit length). */
export function rotation(axis, degrees) {
  const angle = f(f(f(degrees) * f(Math.PI)) / 180);
  const c = f(Math.cos(angle));
  const s = f(Math.sin(angle));
  const t = f(1 - c);
  const [x, y, z] = axis.map(f);
  const txy = f(f(t * x) * y);
  const txz = f(f(t * x) * z);
  const tyz = f(f(t * y) * z);
  return [
    f(f(f(t * x) * x) + c), f(txy - f(s * z)), f(txz + f(s * y)), 0,
    f(txy + f(s * z)), f(f(f(t * y) * y) + c), f(tyz - f(s * x)), 0,
    f(txz - f(s * y)), f(tyz + f(s * x)), f(f(f(t * z) * z) + c), 0,
    0, 0, 0, 1,
  ];
}

/** The point m p (x, y, z, 1), in float. */
export function transformPoint(m, p) {
  const row = (r) => f(f(f(f(m[4 * r] * p[0]) + f(m[4 * r + 1] * p[1])) + f(m[4 * r + 2] * p[2])) + m[4 * r + 3]);
  return [row(0), row(1), row(2)];
}

function determinant3(a) {
  const [a1, a2, a3, b1, b2, b3, c1, c2, c3] = a;
  return f(f(f(f(f(f(f(a1 * b2) * c3) - f(f(a1 * b3) * c2)) + f(f(a2 * b3) * c1)) - f(f(a2 * b1) * c3)) +
    f(f(a3 * b1) * c2)) - f(f(a3 * b2) * c1));
}

/**
 * What the importer keeps of a transform for the vertices: whether it mirrors (negative
 * determinant: the winding flips), and the matrix for normals (the inverse transpose of the
 * linear part), null where that part cannot be inverted (the normals are then dropped).
 */
export function normalTransform(m) {
  const linear = [m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]];
  const det = determinant3(linear);
  const mirrored = det < 0;
  if (!Number.isFinite(det) || det === 0) return { mirrored, normals: null };
  const [a1, a2, a3, b1, b2, b3, c1, c2, c3] = linear;
  const inv = f(1 / det);
  const d = (p, q, r, s) => f(f(p * q) - f(r * s));
  const inverse = [
    f(inv * d(b2, c3, b3, c2)), f(-inv * d(a2, c3, a3, c2)), f(inv * d(a2, b3, a3, b2)),
    f(-inv * d(b1, c3, b3, c1)), f(inv * d(a1, c3, a3, c1)), f(-inv * d(a1, b3, a3, b1)),
    f(inv * d(b1, c2, b2, c1)), f(-inv * d(a1, c2, a2, c1)), f(inv * d(a1, b2, a2, b1)),
  ];
  const normals = [inverse[0], inverse[3], inverse[6], inverse[1], inverse[4], inverse[7], inverse[2], inverse[5], inverse[8]];
  return { mirrored, normals };
}

/** The vector n times a 3x3 matrix (row by row), in float. */
export function transformNormal(n3, v) {
  const row = (r) => f(f(f(n3[3 * r] * v[0]) + f(n3[3 * r + 1] * v[1])) + f(n3[3 * r + 2] * v[2]));
  return [row(0), row(1), row(2)];
}

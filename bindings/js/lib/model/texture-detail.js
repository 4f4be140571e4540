// A texture's detail carried into the vertices, and its cut-outs into the triangles, as the
// program's import does it (the renderer shades vertex colours only, so a textured triangle
// shows no more of its texture than its three corners): triangles over which the texture
// varies are split into a grid of smaller ones, each vertex sampling its own share, down to
// about a pixel of the final picture or a texel, whichever is coarser; pieces whose middle is
// transparent under an alpha cut-out are dropped; new vertices are held to a budget of the
// picture's pixels. Arithmetic in double as the program's, numbers stored as floats.
import { assignNormals } from './pipeline.js';

const MAX_SPLIT = 256;
const SAME_COLOUR = Math.fround(2.5 / 255);
const PROBE = 6;
const MAX_VERTICES = Math.floor((2 ** 31 - 1) / 3);

// `m`: {positions, normals, colors, hasColor, indices} (plain arrays, before the weld);
// `s`: {materials: [{texture, cutoff}], uv, tint (per vertex), material (per triangle)}.
function cornerOf(m, s, normals, v) {
  return {
    p: [m.positions[3 * v], m.positions[3 * v + 1], m.positions[3 * v + 2]],
    n: [normals[3 * v], normals[3 * v + 1], normals[3 * v + 2]],
    tint: [s.tint[3 * v], s.tint[3 * v + 1], s.tint[3 * v + 2]],
    uv: [s.uv[2 * v], s.uv[2 * v + 1]],
  };
}

function blend(a, b, c, i, j, n) {
  const fb = i / n;
  const fc = j / n;
  const fa = 1.0 - fb - fc;
  const o = { p: [0, 0, 0], n: [0, 0, 0], tint: [0, 0, 0], uv: [0, 0] };
  for (let k = 0; k < 3; ++k) {
    o.p[k] = fa * a.p[k] + fb * b.p[k] + fc * c.p[k];
    o.n[k] = fa * a.n[k] + fb * b.n[k] + fc * c.n[k];
    o.tint[k] = fa * a.tint[k] + fb * b.tint[k] + fc * c.tint[k];
  }
  for (let k = 0; k < 2; ++k) o.uv[k] = fa * a.uv[k] + fb * b.uv[k] + fc * c.uv[k];
  // Exact corners: the pieces meet the neighbouring triangles where they did.
  if (i === 0 && j === 0) o.p = [...a.p];
  if (i === n) o.p = [...b.p];
  if (j === n) o.p = [...c.p];
  return o;
}

const distance = (a, b) => Math.sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));

function texelSpan(k, t) {
  let longest = 0;
  for (let e = 0; e < 3; ++e) {
    const a = k[e];
    const b = k[(e + 1) % 3];
    const du = (a.uv[0] - b.uv[0]) * t.width;
    const dv = (a.uv[1] - b.uv[1]) * t.height;
    const span = Math.sqrt(du * du + dv * dv);
    if (Number.isFinite(span)) longest = Math.max(longest, span);
  }
  return longest;
}

function textureVaries(k, m, span, probe) {
  let first = null;
  for (let i = 0; i <= probe; ++i) {
    for (let j = 0; i + j <= probe; ++j) {
      const c = blend(k[0], k[1], k[2], i, j, probe);
      const rgb = m.texture.sample(c.uv[0], c.uv[1], span / probe);
      if (first === null) {
        first = rgb;
        continue;
      }
      for (let ch = 0; ch < 3; ++ch) if (Math.abs(Math.fround(rgb[ch] - first[ch])) > SAME_COLOUR) return true;
      if (m.cutoff >= 0 && (rgb.alpha < m.cutoff) !== (first.alpha < m.cutoff)) return true;
    }
  }
  return false;
}

function cutOut(a, b, c, m, footprint) {
  if (m.cutoff < 0) return false;
  const rgb = m.texture.sample((a.uv[0] + b.uv[0] + c.uv[0]) / 3.0, (a.uv[1] + b.uv[1] + c.uv[1]) / 3.0, footprint);
  return rgb.alpha < m.cutoff;
}

const gridVertices = (n) => ((n + 1) * (n + 2)) / 2;

/** Splits and cuts the textured triangles of `m` (in place) for a picture whose smaller side is `pixels`. */
export function refineTexturedTriangles(m, s, pixels) {
  const triangles = m.indices.length / 3;
  const vertexCount = m.hasColor.length;
  if (s.materials.length === 0 || s.material.length !== triangles) return;
  const lo = [Infinity, Infinity, Infinity];
  const hi = [-Infinity, -Infinity, -Infinity];
  for (const v of m.indices) {
    for (let i = 0; i < 3; ++i) {
      lo[i] = Math.min(lo[i], m.positions[3 * v + i]);
      hi[i] = Math.max(hi[i], m.positions[3 * v + i]);
    }
  }
  const centre = [(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2];
  let radius = 0;
  for (const v of m.indices) {
    radius = Math.max(radius, distance([m.positions[3 * v], m.positions[3 * v + 1], m.positions[3 * v + 2]], centre));
  }
  const pixel = pixels > 0 && radius > 0 && Number.isFinite(radius) ? (2.2 * radius) / pixels : Infinity;

  const want = new Float32Array(triangles);
  const spans = new Float32Array(triangles);
  let anySplit = false;
  let anyCut = false;
  for (let t = 0; t < triangles; ++t) {
    if (s.material[t] < 0) continue;
    const material = s.materials[s.material[t]];
    const k = [0, 1, 2].map((c) => cornerOf(m, s, m.normals, m.indices[3 * t + c]));
    const span = texelSpan(k, material.texture);
    spans[t] = span;
    anyCut = anyCut || material.cutoff >= 0;
    let edge = 0;
    for (let e = 0; e < 3; ++e) edge = Math.max(edge, distance(k[e].p, k[(e + 1) % 3].p));
    const pieces = Math.min(edge / pixel, span);
    if (!(pieces > 1.5)) continue;
    const probe = Math.trunc(Math.min(Math.ceil(pieces), PROBE));
    if (!textureVaries(k, material, span, probe)) continue;
    want[t] = Math.min(pieces, MAX_SPLIT);
    anySplit = true;
  }
  if (!anySplit && !anyCut) return;

  const splitAt = (t, piece) => (want[t] > 0 ? Math.max(1, Math.trunc(Math.ceil(want[t] / piece - 1e-9))) : 1);
  const cost = (piece) => {
    let total = 0;
    for (let t = 0; t < triangles; ++t) {
      const n = splitAt(t, piece);
      if (n > 1) total += gridVertices(n);
    }
    return total;
  };
  const budget = Math.min(pixels * pixels, MAX_VERTICES > vertexCount ? MAX_VERTICES - vertexCount : 0);
  let piece = 1.0;
  if (anySplit && cost(piece) > budget) {
    let fits = MAX_SPLIT;
    let over = 1.0;
    for (let step = 0; step < 24; ++step) {
      const middle = Math.sqrt(fits * over);
      if (cost(middle) <= budget) fits = middle;
      else over = middle;
    }
    piece = fits;
  }
  const split = new Int32Array(triangles);
  for (let t = 0; t < triangles; ++t) split[t] = splitAt(t, piece);

  // Normals for the split triangles' corners: the file's, else smooth within 40 degrees.
  const normals = m.normals.slice();
  let needNormals = false;
  for (let t = 0; t < triangles && !needNormals; ++t) {
    if (split[t] < 2) continue;
    for (let c = 0; c < 3; ++c) {
      const v = m.indices[3 * t + c];
      needNormals = needNormals || (m.normals[3 * v] === 0 && m.normals[3 * v + 1] === 0 && m.normals[3 * v + 2] === 0);
    }
  }
  let cornerNormals = null;
  if (needNormals) {
    const shape = {
      positions: Float32Array.from(m.positions),
      normals: Float32Array.from(m.normals),
      colors: new Float32Array(m.colors.length),
      hasColor: m.hasColor.map(() => false),
      indices: Uint32Array.from(m.indices),
      hasFileNormals: false,
    };
    assignNormals(shape, 40);
    cornerNormals = new Float32Array(3 * shape.indices.length);
    for (let c = 0; c < shape.indices.length; ++c) cornerNormals.set(shape.normals.subarray(3 * shape.indices[c], 3 * shape.indices[c] + 3), 3 * c);
  }

  const indices = [];
  for (let t = 0; t < triangles; ++t) {
    const tri = [m.indices[3 * t], m.indices[3 * t + 1], m.indices[3 * t + 2]];
    if (s.material[t] < 0) {
      indices.push(...tri);
      continue;
    }
    const material = s.materials[s.material[t]];
    const k = tri.map((v, c) => {
      const corner = cornerOf(m, s, normals, v);
      if (cornerNormals !== null) corner.n = [0, 1, 2].map((i) => cornerNormals[9 * t + 3 * c + i]);
      return corner;
    });
    const n = split[t];
    if (n < 2) {
      if (!cutOut(k[0], k[1], k[2], material, spans[t])) indices.push(...tri);
      continue;
    }
    const footprint = spans[t] / n;
    const first = m.hasColor.length;
    const grid = [];
    for (let i = 0; i <= n; ++i) {
      for (let j = 0; i + j <= n; ++j) {
        const c = blend(k[0], k[1], k[2], i, j, n);
        grid.push(c);
        const rgb = material.texture.sample(c.uv[0], c.uv[1], footprint);
        const len = Math.sqrt(c.n[0] * c.n[0] + c.n[1] * c.n[1] + c.n[2] * c.n[2]);
        for (let a = 0; a < 3; ++a) {
          m.positions.push(Math.fround(c.p[a]));
          m.normals.push(len > 1e-20 ? Math.fround(c.n[a] / len) : 0);
          m.colors.push(Math.fround(rgb[a] * c.tint[a]));
        }
        m.hasColor.push(true);
      }
    }
    const at = (i, j) => (i * (2 * n + 3 - i)) / 2 + j;
    const piece3 = (a, b, c) => {
      if (cutOut(grid[a], grid[b], grid[c], material, footprint)) return;
      indices.push(first + a, first + b, first + c);
    };
    for (let i = 0; i < n; ++i) {
      for (let j = 0; i + j < n; ++j) {
        piece3(at(i, j), at(i + 1, j), at(i, j + 1));
        if (i + j + 1 < n) piece3(at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
      }
    }
  }
  m.indices = indices;
}

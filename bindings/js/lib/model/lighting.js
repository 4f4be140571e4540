// The lights of a picture as the command-line tool sets them (tools/mellarin-render/lighting.cpp):
// a key light for the three-quarter view, cast by the library, and a shadowless fill light from
// the viewer's left that the library cannot cast, folded into the vertex colours. Each colour c
// becomes c * T / L, T the shade wanted at the vertex (ambient, fill and key) and L the shade the
// library computes there (its ambient raised by the fill's strength, plus the key).

// std::fmax: a NaN argument gives way to the other.
const fmax = (a, b) => (Number.isNaN(a) ? b : Number.isNaN(b) ? a : a > b ? a : b);
const fmin = (a, b) => (Number.isNaN(a) ? b : Number.isNaN(b) ? a : a < b ? a : b);

function normalise(v) {
  const len = Math.sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len > 0 && Number.isFinite(len)) return [v[0] / len, v[1] / len, v[2] / len];
  return [0, 0, 1];
}

// The camera's basis as the library builds it: towards the eye, right, and up on the screen.
function cameraBasis(camera) {
  const back = normalise([0, 1, 2].map((i) => camera.eye[i] - camera.target[i]));
  const u = camera.up;
  let right = [u[1] * back[2] - u[2] * back[1], u[2] * back[0] - u[0] * back[2], u[0] * back[1] - u[1] * back[0]];
  const rl = Math.sqrt(right[0] * right[0] + right[1] * right[1] + right[2] * right[2]);
  if (!(rl > 1e-12) || !Number.isFinite(rl)) right = [1, 0, 0];
  else right = right.map((r) => r / rl);
  const up = [back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
    back[0] * right[1] - back[1] * right[0]];
  return { back, right, up };
}

/** {key, fill}: unit directions towards the key light (above right) and the fill (left). */
export function lightsForCamera(camera) {
  const { back, right, up } = cameraBasis(camera);
  return {
    key: normalise([0, 1, 2].map((i) => back[i] + 0.8 * up[i] + 0.7 * right[i])),
    fill: normalise([0, 1, 2].map((i) => back[i] + 0.1 * up[i] - 0.9 * right[i])),
  };
}

/** The ambient the library is handed: the fill's strength joins it. */
export const libraryAmbient = (levels) => levels.ambient + levels.fill;

const clampedShade = (s) => (s < 0 ? 0 : s > 1 ? 1 : s);

/**
 * The colours the library is handed, three floats per vertex: the vertex's own colour where
 * it has one, else base (floats), times T / L for its normal. levels: {ambient, fill, diffuse}.
 */
export function litVertexColors(mesh, base, lights, levels) {
  const vertexCount = Math.floor(mesh.positions.length / 3);
  const colors = new Float32Array(3 * vertexCount);
  const hasNormals = mesh.normals.length === mesh.positions.length;
  const { key: k, fill: f } = lights;
  const own = mesh.colors;
  const plain = !(levels.fill > 0) || !hasNormals;
  for (let v = 0; v < vertexCount; ++v) {
    const has = mesh.hasColor[v];
    const c0 = has ? own[3 * v] : base[0];
    const c1 = has ? own[3 * v + 1] : base[1];
    const c2 = has ? own[3 * v + 2] : base[2];
    if (plain) {
      colors[3 * v] = c0;
      colors[3 * v + 1] = c1;
      colors[3 * v + 2] = c2;
      continue;
    }
    let scale = 1;
    // normalise() written out (no array per vertex): the same operations in the same order.
    let n0 = mesh.normals[3 * v];
    let n1 = mesh.normals[3 * v + 1];
    let n2 = mesh.normals[3 * v + 2];
    const len = Math.sqrt(n0 * n0 + n1 * n1 + n2 * n2);
    if (len > 0 && Number.isFinite(len)) {
      n0 /= len;
      n1 /= len;
      n2 /= len;
    } else {
      n0 = 0;
      n1 = 0;
      n2 = 1;
    }
    const key = fmax(0, n0 * k[0] + n1 * k[1] + n2 * k[2]);
    const fill = fmax(0, n0 * f[0] + n1 * f[1] + n2 * f[2]);
    const wanted = clampedShade(levels.ambient + levels.fill * fill + levels.diffuse * key);
    const library = clampedShade(libraryAmbient(levels) + levels.diffuse * key);
    if (library > 0) scale = wanted / library;
    // The library would clamp the colour before shading; scaling comes after that.
    colors[3 * v] = fmin(1, fmax(0, c0)) * scale;
    colors[3 * v + 1] = fmin(1, fmax(0, c1)) * scale;
    colors[3 * v + 2] = fmin(1, fmax(0, c2)) * scale;
  }
  return colors;
}

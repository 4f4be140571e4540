// Model files written for the viewer tests: a sphere of about `count` triangles and a
// tetrahedron, as binary STL without facet normals.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

function stl(corners) {
  const bytes = new Uint8Array(84 + 50 * corners.length);
  const view = new DataView(bytes.buffer);
  view.setUint32(80, corners.length, true);
  corners.forEach((facet, f) => facet.flat().forEach((x, k) => view.setFloat32(84 + 50 * f + 12 + 4 * k, x, true)));
  return bytes;
}

/** Writes `contents` as `name` in `folder`; returns the path. */
export function writeModel(folder, name, contents) {
  const path = join(folder, name);
  writeFileSync(path, contents);
  return path;
}

/** A sphere of about `count` triangles (2 n^2 for the n that reaches it). */
export function sphereStl(folder, name, count) {
  const side = Math.ceil(Math.sqrt(count / 2));
  const at = (i, j) => {
    const u = (i / side) * Math.PI;
    const v = (j / side) * 2 * Math.PI;
    return [Math.sin(u) * Math.cos(v), Math.sin(u) * Math.sin(v), Math.cos(u)];
  };
  const facets = [];
  for (let i = 0; i < side; ++i) {
    for (let j = 0; j < side; ++j) {
      facets.push([at(i, j), at(i + 1, j), at(i + 1, j + 1)], [at(i, j), at(i + 1, j + 1), at(i, j + 1)]);
    }
  }
  return writeModel(folder, name, stl(facets));
}

/** A regular tetrahedron wound outwards. */
export function tetrahedronStl(folder, name = 'tetrahedron.stl') {
  const v = [[1, 1, 1], [1, -1, -1], [-1, 1, -1], [-1, -1, 1]];
  return writeModel(folder, name, stl([[v[0], v[1], v[2]], [v[0], v[3], v[1]], [v[0], v[2], v[3]], [v[1], v[3], v[2]]]));
}

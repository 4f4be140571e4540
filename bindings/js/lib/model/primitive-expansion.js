// A file of points or lines only, made drawable as the program's import makes it, by the
// program's own code (preparation-module.js): each point an octahedron, each segment a
// three-sided prism, with normals pointing away from the point or the segment (file normals),
// sized by the points' spacing and the model's box. The corners are then welded like any
// others (`weld.vertex`), in the order the program makes them.
import { expandInModule } from './preparation-module.js';

/**
 * Appends the solids of `loose` {vertices: [{p: [x, y, z] (floats), color: [r, g, b] | null}],
 * points: [vertex...], segments: [a, b, a, b, ...]} to the weld's mesh.
 */
export function expandPrimitives(loose, weld) {
  const solids = expandInModule(loose);
  const count = solids.hasColor.length;
  const ids = new Uint32Array(count);
  const { positions: p, normals: n, colors: c } = solids;
  for (let v = 0; v < count; ++v) {
    const o = 3 * v;
    ids[v] = weld.vertex([p[o], p[o + 1], p[o + 2]], [n[o], n[o + 1], n[o + 2]],
      solids.hasColor[v] ? [c[o], c[o + 1], c[o + 2]] : null);
  }
  const { mesh } = weld;
  for (const index of solids.indices) mesh.indices.push(ids[index]);
  mesh.hasFileNormals = mesh.hasColor.length > 0;
}

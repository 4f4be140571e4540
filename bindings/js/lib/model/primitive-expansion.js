// A file of points or lines only, made drawable as the program's import makes it, by the
// program's own code (preparation-module.js): each point an octahedron, each segment a
// three-sided prism, with normals pointing away from the point or the segment (file normals),
// sized by the points' spacing and the model's box, then welded like any other corners.
import { expandInModule, weldInModule } from './preparation-module.js';

/**
 * The solids of `loose` {vertices: [{p: [x, y, z] (floats), color: [r, g, b] | null}],
 * points: [vertex...], segments: [a, b, a, b, ...]} into `mesh` (which holds nothing yet).
 */
export function expandPrimitives(loose, mesh) {
  Object.assign(mesh, expandInModule(loose));
  weldInModule(mesh);
  mesh.hasFileNormals = mesh.hasColor.length > 0;
}

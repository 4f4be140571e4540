// A texture's detail carried into the vertices, and its cut-outs into the triangles, by the
// program's import code (preparation-module.js; the renderer shades vertex colours only, so a
// textured triangle shows no more of its texture than its three corners): triangles over which
// the texture varies are split into a grid of smaller ones, each vertex sampling its own share,
// down to about a pixel of the final picture or a texel, whichever is coarser; pieces whose
// middle is transparent under an alpha cut-out are dropped; new vertices are held to a budget
// of the picture's pixels.
import { refineInModule } from './preparation-module.js';

/**
 * Splits and cuts the textured triangles of `m` ({positions, normals, colors, hasColor,
 * indices}, before the weld) in place for a picture whose smaller side is `pixels`; `s`:
 * {materials: [{texture, cutoff}], uv, tint (per vertex), material (per triangle, -1: none)}.
 */
export function refineTexturedTriangles(m, s, pixels) {
  if (s.materials.length === 0 || s.material.length !== m.indices.length / 3) return;
  refineInModule(m, s, pixels);
}

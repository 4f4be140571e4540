// A texture's detail carried into the vertices, and its cut-outs into the triangles.
//
// The renderer shades vertex colours only, so a textured triangle shows no more of its texture
// than its three corners. Triangles over which the texture varies are therefore split into a
// grid of smaller ones, each vertex sampling the texture over its own share, down to about a
// pixel of the final picture or a texel of the texture, whichever is coarser; where a texture's
// alpha cuts the surface out (leaves, fences), the small triangles whose middle is transparent
// are dropped. The new vertices are held to a budget tied to the picture's size, so that a
// thumbnail stays fast: past it every triangle is split less, evenly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "meshprep/mesh_import.h"
#include "meshprep/texture_sampler.h"

namespace mellarin {

// What the merge records of the textured triangles, beside the mesh it builds.
struct TexturedSurface {
    struct Material {
        const TextureSampler* texture;
        float cutoff;  // alpha below it is cut out; negative: the texture's alpha is ignored
    };
    std::vector<Material> materials;
    // Per vertex of the mesh: texture coordinates and the tint the texture is multiplied by
    // (vertices of untextured triangles hold zeros).
    std::vector<float> uv, tint;
    // Per triangle: the index of its material, or -1 for a triangle without a texture.
    std::vector<int32_t> material;
};

// New vertices the refinement may add for a picture whose smaller side is `pixels`.
size_t textureDetailBudget(unsigned pixels);

// Splits and cuts the textured triangles of *mesh for a picture whose smaller side is `pixels`
// (0: cut-outs only, no split), the model framed by its bounding sphere as the renderer frames
// it. Vertex normals of split triangles are interpolated from their corners' (computed with a
// crease angle where the file has none, so that the split leaves the shading as it was).
// Triangles keep their order; each split triangle's pieces take its place.
void refineTexturedTriangles(ImportedMesh* mesh, const TexturedSurface& surface, unsigned pixels);

}  // namespace mellarin

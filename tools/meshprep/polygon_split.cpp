#include "meshprep/polygon_split.h"

#include <utility>
#include <vector>

namespace mellarin {
namespace {

void splitInMesh(aiMesh* mesh) {
    if (mesh == nullptr || mesh->mFaces == nullptr) return;
    size_t count = 0;
    bool any = false;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace& face = mesh->mFaces[f];
        const bool big = face.mIndices != nullptr && face.mNumIndices > kMaxEarClipCorners;
        count += big ? face.mNumIndices - 2 : 1;
        any = any || big;
    }
    if (!any || count > 0xffffffffu) return;
    aiFace* faces = new aiFace[count];
    size_t next = 0;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        aiFace& face = mesh->mFaces[f];
        if (face.mIndices == nullptr || face.mNumIndices <= kMaxEarClipCorners) {
            // Moved, not copied: the old array's faces give up their indices.
            faces[next].mNumIndices = face.mNumIndices;
            faces[next].mIndices = face.mIndices;
            face.mIndices = nullptr;
            face.mNumIndices = 0;
            ++next;
            continue;
        }
        // The run of corners a..b, closed by the edge b-a, is cut by the triangle (a, m, b) at
        // its middle corner into two runs of half the length.
        std::vector<std::pair<unsigned, unsigned>> runs = {{0u, face.mNumIndices - 1}};
        while (!runs.empty()) {
            const auto [a, b] = runs.back();
            runs.pop_back();
            if (b - a < 2) continue;
            const unsigned m = a + (b - a) / 2;
            aiFace& triangle = faces[next++];
            triangle.mNumIndices = 3;
            triangle.mIndices =
                new unsigned[3]{face.mIndices[a], face.mIndices[m], face.mIndices[b]};
            runs.emplace_back(m, b);
            runs.emplace_back(a, m);
        }
    }
    delete[] mesh->mFaces;
    mesh->mFaces = faces;
    mesh->mNumFaces = static_cast<unsigned>(count);
    // The kinds the faces now are: the triangulation that follows takes a mesh said to hold
    // polygons for one that does.
    unsigned kinds = 0;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const unsigned n = mesh->mFaces[f].mNumIndices;
        kinds |= n == 1   ? aiPrimitiveType_POINT
                 : n == 2 ? aiPrimitiveType_LINE
                 : n == 3 ? aiPrimitiveType_TRIANGLE
                          : aiPrimitiveType_POLYGON;
    }
    mesh->mPrimitiveTypes = kinds;
}

}  // namespace

void splitLargePolygons(aiScene* scene) {
    if (scene == nullptr || scene->mMeshes == nullptr) return;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) splitInMesh(scene->mMeshes[m]);
}

}  // namespace mellarin

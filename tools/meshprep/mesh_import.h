// Mesh import: every triangle format Assimp reads, merged into one indexed triangle mesh.
//
// All meshes of the scene are merged with their node transforms applied, polygons are
// triangulated and vertices equal in every attribute are welded. Points and lines are dropped
// where the file has triangles; a file of points or lines only gets them as small solids
// (see primitive_expansion.h), so that a scan or a wireframe still has a picture. Binary STL
// goes through a reader of its own (stl_binary_reader.h), 3MF through lib3mf
// (threemf_reader.h); glTF is posed as at time 0 (rest_pose.h), and textured triangles are
// split for the picture's detail (texture_detail.h). Nothing is normalised or reoriented
// here: the positions stay in the file's own units and axes (see model_transform.h for that);
// the up axis the file or its format declares is passed on beside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mellarin {

struct ImportedMesh {
    std::vector<float> positions;    // x, y, z per vertex
    std::vector<float> normals;      // x, y, z per vertex; (0, 0, 0) where the file has none
    std::vector<float> colors;       // r, g, b per vertex in 0..1; valid where has_color is 1
    std::vector<uint8_t> has_color;  // per vertex: 1 when the file gave a vertex or material colour
    std::vector<uint32_t> indices;   // three vertex indices per triangle, all in range
    bool has_file_normals = false;   // some vertex has a normal from the file
    // No two vertices share a position (bit for bit, -0 as +0): the import welded by position
    // alone, so the passes that group vertices by position need no table of their own.
    // Anything that adds vertices or rounds positions clears it.
    bool positions_distinct = false;
    // The axis the file says is up, after the importer's own conversions: +1/-1 for +x/-x,
    // +2/-2 for y, +3/-3 for z, 0 when nothing is known. Reliable when the file declares it
    // (FBX) or its format fixes it (glTF, X3D, COLLADA as Assimp converts it); otherwise only
    // the format's habit, a hint for a choice that looks at the geometry.
    int declared_up = 0;
    bool declared_up_reliable = false;
    // The triangles stand for the file's points or lines (small solids made at import).
    bool from_points_or_lines = false;
    // Things left out that the picture may miss (refused references, unreadable textures),
    // one line each; not failures.
    std::vector<std::string> warnings;
    // Where the import ran in a child (isolated_import.h): the sandbox layers the system did
    // not allow, and why ("" when every one was in place).
    std::string sandbox_gaps;

    size_t vertexCount() const { return positions.size() / 3; }
    size_t triangleCount() const { return indices.size() / 3; }
};

// Which files a model may refer to, besides itself.
enum class ReferencePolicy {
    kNone,        // only the model itself
    kFolderTree,  // files in the model's folder and its subfolders (and ImportOptions'
                  // also_readable folders)
};

// The most triangles an import makes by default, counting every instance of a mesh the
// scene's nodes repeat: tight for thumbnails, which are made unasked, looser for renders.
// Node instances a reader builds itself (glTF) are held to a hundredth of it, or 100000.
constexpr uint64_t kDefaultThumbnailTriangles = 20000000;
constexpr uint64_t kDefaultRenderTriangles = 200000000;

constexpr size_t kDefaultTextureBytes = size_t(1) << 30;
constexpr uint64_t kDefaultInflateBytes = uint64_t(2) << 30;

struct ImportOptions {
    uint64_t max_triangles = kDefaultRenderTriangles;
    ReferencePolicy references = ReferencePolicy::kFolderTree;  // from disk only
    // Further folders (absolute, without links) whose files a model may refer to: a library
    // of textures kept apart from the models, given by the user.
    std::vector<std::string> also_readable;
    // What the decoded textures of one file may hold together (see texture_cache.h).
    size_t texture_bytes = kDefaultTextureBytes;
    // What the entries of a ZIP package in use may inflate to (see package_check.h).
    uint64_t inflate_bytes = kDefaultInflateBytes;
    // importMeshFromFile maps the file instead of copying it into memory: no copy of a file of
    // hundreds of megabytes, but a file cut short while it is read ends the process with
    // SIGBUS. For the isolated import child, where that costs the one file.
    bool map_file = false;
    // Threads the reader may use for one big file (the binary STL reader's weld).
    unsigned threads = 1;
    // The smaller side of the picture, in pixels, that textured triangles are split for so
    // that their detail shows (texture_detail.h); 0 splits none (alpha cut-outs still apply).
    unsigned detail_pixels = 0;
};

// Imports a mesh file held in memory. extension_hint is the file's extension without the dot
// ("stl", "obj", ...; may be null or empty, then the content decides). Files the main file
// refers to (OBJ materials, glTF buffers) cannot be reached and are treated as missing; no
// file is ever opened. Returns false with a one-line reason in *error (if error is not null)
// when the data cannot be read or holds no triangles; *out is then left empty.
bool importMeshFromMemory(const void* data, size_t size, const char* extension_hint,
                          ImportedMesh* out, std::string* error,
                          const ImportOptions& options = ImportOptions());

// Imports a mesh file from disk: reads it whole and goes through the same path as
// importMeshFromMemory, except that files it refers to are read from its folder as
// options.references allows (see confined_io.h).
bool importMeshFromFile(const std::string& path, ImportedMesh* out, std::string* error,
                        const ImportOptions& options = ImportOptions());

}  // namespace mellarin

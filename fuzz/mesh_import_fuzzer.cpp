// Fuzz target for the command-line program's mesh import: arbitrary bytes through
// importMeshFromMemory, the function the program itself uses, with the format hint chosen by
// the first byte. One more hint, "stl-binary", first makes the bytes a binary STL whose
// triangle count matches its size, so that the direct STL reader sees every input as its
// own and not only the few whose size happens to match; those are also welded in shards, as
// big files are, which must give the same mesh. A success must hand over a mesh the library
// can take as it is (whole triples, every index in range, finite positions, attribute arrays as
// long as the positions, counts that fit the library's 32-bit parameters); a failure must leave the
// mesh empty and give a reason on one line.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "meshprep/library_limits.h"
#include "meshprep/mesh_import.h"
#include "meshprep/stl_binary_reader.h"

namespace {

// The hints the program passes (a file's lower-case extension), and none at all.
constexpr const char* kHints[] = {"",    "stl", "obj", "ply",       "off", "gltf",    "glb",
                                  "3ds", "dae", "fbx", "x",         "ase", "lwo",     "ms3d",
                                  "smd", "ac",  "nff", "raw",       "md2", "md5mesh", "3mf",
                                  "amf", "xgl", "x3d", "stl-binary"};
constexpr size_t kHintCount = sizeof kHints / sizeof kHints[0];

void check(bool condition, const char* what, const char* hint) {
    if (!condition) {
        std::fprintf(stderr, "mesh import fuzzer (hint \"%s\"): %s\n", hint, what);
        std::abort();
    }
}

// Bit for bit, so that the sign of a zero counts.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

bool finite(const std::vector<float>& values, size_t i) {
    return std::isfinite(values[i]) && std::isfinite(values[i + 1]) && std::isfinite(values[i + 2]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* hint = kHints[data[0] % kHintCount];
    const uint8_t* bytes = data + 1;
    size_t count = size - 1;
    std::vector<uint8_t> stl;
    if (std::strcmp(hint, "stl-binary") == 0) {
        // The header and the count as a binary STL has them, then whole 50-byte records.
        stl.assign(bytes, bytes + count);
        stl.resize(std::max<size_t>(stl.size(), 84));
        const uint32_t records = uint32_t((stl.size() - 84) / 50);
        std::memcpy(&stl[80], &records, 4);
        stl.resize(84 + size_t(records) * 50);
        bytes = stl.data();
        count = stl.size();
        hint = "stl";
    }
    mellarin::ImportedMesh mesh;
    std::string error;
    const bool ok = mellarin::importMeshFromMemory(bytes, count, hint, &mesh, &error);
    if (!stl.empty()) {
        // The weld split into shards, which big files get, must give the one-thread mesh.
        mellarin::ImportedMesh sharded;
        std::string sharded_error;
        const bool sharded_ok = mellarin::readBinaryStlInShards(
            bytes, count, mellarin::kDefaultRenderTriangles, &sharded, &sharded_error, 2, 3);
        check(sharded_ok == ok && sharded_error == error, "the shards fail otherwise", hint);
        check(sharded.indices == mesh.indices && sharded.has_color == mesh.has_color &&
                  sameBits(sharded.positions, mesh.positions) &&
                  sameBits(sharded.colors, mesh.colors),
              "the shards weld otherwise", hint);
    }
    if (!ok) {
        check(!error.empty(), "a failure without a reason", hint);
        check(error.find('\n') == std::string::npos, "a reason of more than one line", hint);
        check(mesh.positions.empty() && mesh.indices.empty() && mesh.normals.empty() &&
                  mesh.colors.empty() && mesh.has_color.empty(),
              "a failure left a partial mesh", hint);
        return 0;
    }
    const size_t vertices = mesh.vertexCount();
    check(mesh.positions.size() % 3 == 0, "positions are not whole triples", hint);
    check(mesh.indices.size() % 3 == 0 && !mesh.indices.empty(), "no whole triangle", hint);
    check(mesh.normals.size() == mesh.positions.size(), "normals and positions differ in length",
          hint);
    check(mesh.colors.size() == mesh.positions.size(), "colours and positions differ in length",
          hint);
    check(mesh.has_color.size() == vertices, "has_color is not one entry per vertex", hint);
    check(mellarin::meshFitsLibrary(vertices, mesh.triangleCount()),
          "the mesh does not fit the library's counts", hint);
    check(mesh.declared_up >= -3 && mesh.declared_up <= 3, "an up axis that is no axis", hint);
    for (const std::string& warning : mesh.warnings) {
        check(!warning.empty() && warning.find('\n') == std::string::npos,
              "a warning that is not one line", hint);
    }
    for (const uint32_t index : mesh.indices) {
        check(index < vertices, "an index past the vertices", hint);
    }
    for (size_t v = 0; v < vertices; ++v) {
        check(finite(mesh.positions, 3 * v), "a position that is not finite", hint);
        check(finite(mesh.normals, 3 * v), "a normal that is not finite", hint);
        check(mesh.has_color[v] <= 1, "has_color is neither 0 nor 1", hint);
        check(mesh.has_color[v] == 0 || finite(mesh.colors, 3 * v),
              "a known colour that is not finite", hint);
    }
    return 0;
}

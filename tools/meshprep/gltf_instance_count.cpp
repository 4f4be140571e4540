/*
 * Counts what a glTF scene expands to by parsing its JSON and adding up sizes the file declares,
 * without reading vertex data. The public function finds the JSON in either container, works out a
 * triangle total per mesh, then walks the node graph from the scene roots and sums children into
 * parents. Per-node totals and states are shared by all roots, so a node reached by several paths
 * is walked once but counted per path. Malformed entries inside the JSON count as nothing instead
 * of failing the call.
 */
#include "meshprep/gltf_instance_count.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

namespace mellarin {
namespace {

// Two values at this cap add up to 2^63, which still fits in 64 bits.
constexpr uint64_t kSaturated = uint64_t(1) << 62;

uint64_t add(uint64_t a, uint64_t b) {
    return a >= kSaturated - b ? kSaturated : a + b;
}

// Dividing the cap tests the product before it is formed: 2^60 times 8 exceeds it, because 2^60 >
// 2^59. The zero check also keeps b out of the division.
uint64_t multiply(uint64_t a, uint64_t b) {
    if (a == 0 || b == 0) return 0;
    return a > kSaturated / b ? kSaturated : a * b;
}

// Negative numbers, fractions and even 3.0 are not unsigned integers to the parser, so they yield
// the fallback just as a missing key does.
uint64_t unsignedAt(const nlohmann::json& object, const char* key, uint64_t fallback) {
    if (!object.is_object()) return fallback;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_unsigned()) return fallback;
    return it->get<uint64_t>();
}

// The result points into the parsed document and is valid only while that lives unchanged.
const nlohmann::json* arrayAt(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it != object.end() && it->is_array() ? &*it : nullptr;
}

uint64_t accessorCount(const nlohmann::json& doc, uint64_t index) {
    const nlohmann::json* accessors = arrayAt(doc, "accessors");
    if (accessors == nullptr || index >= accessors->size()) return 0;
    return unsignedAt((*accessors)[size_t(index)], "count", 0);
}

// What a mesh becomes: triangles as they are, strips and fans one per vertex after the
// second, and a point or line segment as the few triangles of its small solid.
uint64_t meshTriangles(const nlohmann::json& doc, const nlohmann::json& mesh) {
    const nlohmann::json* primitives = arrayAt(mesh, "primitives");
    if (primitives == nullptr) return 0;
    uint64_t total = 0;
    for (const nlohmann::json& primitive : *primitives) {
        uint64_t corners = 0;
        // UINT64_MAX stands for "absent". It is past the end of any array, so accessorCount turns
        // it into 0 when POSITION is missing too.
        const uint64_t indices = unsignedAt(primitive, "indices", UINT64_MAX);
        if (indices != UINT64_MAX) {
            corners = accessorCount(doc, indices);
        } else if (primitive.is_object() && primitive.contains("attributes")) {
            corners =
                accessorCount(doc, unsignedAt(primitive["attributes"], "POSITION", UINT64_MAX));
        }
        const uint64_t mode = unsignedAt(primitive, "mode", 4);
        uint64_t triangles = 0;
        if (mode == 4) triangles = corners / 3;
        // A strip of 10 corners gives 8 triangles; the test keeps 0 or 1 corners from wrapping
        // below zero.
        if (mode == 5 || mode == 6) triangles = corners > 2 ? corners - 2 : 0;
        if (mode <= 3) triangles = multiply(corners, 8);
        total = add(total, triangles);
    }
    return total;
}

}  // namespace

bool countGltfExpansion(const void* data, size_t size, GltfExpansion* out) {
    const char* bytes = static_cast<const char*>(data);
    const char* json_begin = bytes;
    size_t json_size = size;
    // The binary container: a 12-byte header, then chunks; the first is the JSON.
    if (size >= 20 && std::memcmp(bytes, "glTF", 4) == 0) {
        // Copied out bytewise, as the buffer need not be aligned for a uint32_t.
        uint32_t chunk_size = 0, chunk_type = 0;
        std::memcpy(&chunk_size, bytes + 12, 4);
        std::memcpy(&chunk_type, bytes + 16, 4);
        if (chunk_type != 0x4E4F534Au || chunk_size > size - 20) return false;
        json_begin = bytes + 20;
        json_size = chunk_size;
    } else {
        // Text must open with a brace after plain whitespace, so other formats are turned away
        // before the parser runs.
        size_t at = 0;
        while (at < size &&
               (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n')) {
            ++at;
        }
        if (at == size || bytes[at] != '{') return false;
    }
    // No exceptions, and the parser keeps its own stack: deep nesting cannot overflow ours.
    const nlohmann::json doc =
        nlohmann::json::parse(json_begin, json_begin + json_size, nullptr, false);
    // With exceptions off, a syntax error shows up only as a discarded value.
    if (doc.is_discarded() || !doc.is_object()) return false;
    const nlohmann::json* nodes = arrayAt(doc, "nodes");
    const nlohmann::json* meshes = arrayAt(doc, "meshes");
    const nlohmann::json* scenes = arrayAt(doc, "scenes");
    const size_t node_count = nodes != nullptr ? nodes->size() : 0;
    std::vector<uint64_t> mesh_triangles(meshes != nullptr ? meshes->size() : 0);
    for (size_t m = 0; m < mesh_triangles.size(); ++m) {
        mesh_triangles[m] = meshTriangles(doc, (*meshes)[m]);
    }
    // Per node, the triangles and node instances below it, in a depth-first walk with an
    // explicit stack; a node met again while it is still open closes a cycle.
    enum : uint8_t { kNew, kOpen, kDone };
    std::vector<uint8_t> state(node_count, kNew);
    std::vector<uint64_t> triangles(node_count, 0), instances(node_count, 0);
    auto children = [&](size_t node) { return arrayAt((*nodes)[node], "children"); };
    auto walk = [&](size_t root) {
        std::vector<std::pair<size_t, size_t>> stack{{root, 0}};  // node, next child
        state[root] = kOpen;
        while (!stack.empty()) {
            // These are references into the stack's top entry: push_back may move it, so next is
            // advanced before the push and neither name is used after it.
            auto& [node, next] = stack.back();
            const nlohmann::json* kids = children(node);
            if (kids != nullptr && next < kids->size()) {
                const nlohmann::json& kid = (*kids)[next++];
                if (!kid.is_number_unsigned() || kid.get<uint64_t>() >= node_count) continue;
                const size_t child = size_t(kid.get<uint64_t>());
                // An open child is an ancestor of this node, or the node itself.
                if (state[child] == kOpen) return false;
                if (state[child] == kNew) {
                    state[child] = kOpen;
                    stack.push_back({child, 0});
                }
                continue;
            }
            // Valid children are all done by now, so their totals are final. Repeats are added
            // each time: a meshless node naming a 12-triangle leaf ten times gets 120 triangles
            // and 11 instances.
            uint64_t t = 0, n = 1;
            const uint64_t mesh = unsignedAt((*nodes)[node], "mesh", UINT64_MAX);
            if (mesh < mesh_triangles.size()) t = mesh_triangles[size_t(mesh)];
            if (kids != nullptr) {
                for (const nlohmann::json& kid : *kids) {
                    if (!kid.is_number_unsigned() || kid.get<uint64_t>() >= node_count) continue;
                    const size_t child = size_t(kid.get<uint64_t>());
                    t = add(t, triangles[child]);
                    n = add(n, instances[child]);
                }
            }
            triangles[node] = t;
            instances[node] = n;
            state[node] = kDone;
            stack.pop_back();
        }
        return true;
    };
    GltfExpansion total;
    // False means a cycle; an invalid root is skipped and returns true.
    auto addRoot = [&](const nlohmann::json& entry) {
        if (!entry.is_number_unsigned() || entry.get<uint64_t>() >= node_count) return true;
        const size_t root = size_t(entry.get<uint64_t>());
        if (state[root] == kNew && !walk(root)) return false;
        total.triangles = add(total.triangles, triangles[root]);
        total.nodes = add(total.nodes, instances[root]);
        return true;
    };
    // Every scene's roots: the reader imports one scene, but which one is its choice.
    bool endless = false;
    if (scenes != nullptr) {
        for (const nlohmann::json& scene : *scenes) {
            const nlohmann::json* roots = arrayAt(scene, "nodes");
            if (roots == nullptr) continue;
            // Once a cycle is found, the short circuit stops further walks, so nodes left open by
            // the aborted one are never consulted.
            for (const nlohmann::json& root : *roots) endless = endless || !addRoot(root);
        }
    }
    if (endless) total.triangles = total.nodes = kSaturated;
    *out = total;
    return true;
}

}  // namespace mellarin

/*
 * Counts the triangles and node instances a glTF unfolds into, from the JSON alone, without
 * reading any buffer. Each mesh is counted first, then the meshes each node names, and a walk from
 * the scenes' roots adds up whole subtrees from the bottom. A finished node keeps its totals, so a
 * shared subtree is walked once yet counted for every parent that names it. The work thus follows
 * the number of links, while the totals can double at each level, hence the saturating arithmetic.
 * All vectors are indexed by the positions that GltfDocument::find returns.
 */
#include "meshprep/gltf_instance_count.h"

#include <utility>
#include <vector>

#include "meshprep/saturating_count.h"

namespace mellarin {
namespace {

using gltf_json::at;
using gltf_json::unsignedAt;
using saturating::add;
using saturating::kSaturated;
using saturating::multiply;

const nlohmann::json* arrayAt(const nlohmann::json& object, const char* key) {
    const nlohmann::json* found = at(object, key);
    return found != nullptr && found->is_array() ? found : nullptr;
}

// The count is the file's own claim. A reference that is absent or names nothing gives 0; the
// bounds test also catches the SIZE_MAX that find returns.
uint64_t accessorCount(const GltfDocument& doc, const std::vector<const nlohmann::json*>& accessors,
                       const nlohmann::json* reference) {
    if (reference == nullptr) return 0;
    const size_t index = doc.find("accessors", *reference);
    return index < accessors.size() ? unsignedAt(*accessors[index], "count", 0) : 0;
}

// What a mesh becomes: triangles as they are, strips and fans one per vertex after the
// second, and a point or line segment as the few triangles of its small solid.
uint64_t meshTriangles(const GltfDocument& doc, const std::vector<const nlohmann::json*>& accessors,
                       const nlohmann::json& mesh) {
    const nlohmann::json* primitives = arrayAt(mesh, "primitives");
    if (primitives == nullptr) return 0;
    uint64_t total = 0;
    for (const nlohmann::json& primitive : *primitives) {
        const nlohmann::json* indices = at(primitive, "indices");
        const nlohmann::json* attributes = at(primitive, "attributes");
        // With indices, each entry is a corner, however few vertices they share; without them, the
        // vertices of POSITION are taken in turn. A primitive with neither counts as 0.
        const uint64_t corners =
            indices != nullptr
                ? accessorCount(doc, accessors, indices)
                : accessorCount(doc, accessors,
                                attributes != nullptr ? at(*attributes, "POSITION") : nullptr);
        // 4, plain triangles, is glTF's default when the mode is not given.
        const uint64_t mode = unsignedAt(primitive, "mode", 4);
        uint64_t triangles = 0;
        // 36 corners make 12 triangles in mode 4, and 10 corners make 8 in modes 5 and 6. In modes
        // 0 to 3, 10 corners make 80. Any mode above 6 adds nothing.
        if (mode == 4) triangles = corners / 3;
        if (mode == 5 || mode == 6) triangles = corners > 2 ? corners - 2 : 0;
        if (mode <= 3) triangles = multiply(corners, 8);
        total = add(total, triangles);
    }
    return total;
}

}  // namespace

GltfExpansion countGltfExpansion(const GltfDocument& doc) {
    const std::vector<const nlohmann::json*> nodes = doc.entries("nodes");
    const std::vector<const nlohmann::json*> meshes = doc.entries("meshes");
    const std::vector<const nlohmann::json*> accessors = doc.entries("accessors");
    // Counted once per mesh, since many nodes may name the same one.
    std::vector<uint64_t> mesh_triangles(meshes.size());
    for (size_t m = 0; m < meshes.size(); ++m) {
        mesh_triangles[m] = meshTriangles(doc, accessors, *meshes[m]);
    }
    // A node's children and meshes as indices: glTF 2 names one mesh, glTF 1.0 a list.
    const size_t node_count = nodes.size();
    std::vector<std::vector<size_t>> children(node_count);
    std::vector<uint64_t> own(node_count, 0);
    for (size_t n = 0; n < node_count; ++n) {
        if (const nlohmann::json* kids = arrayAt(*nodes[n], "children")) {
            for (const nlohmann::json& kid : *kids) {
                const size_t child = doc.find("nodes", kid);
                // A child listed twice is kept twice, because each mention is an instance of its
                // own; one that names no node is left out.
                if (child != SIZE_MAX) children[n].push_back(child);
            }
        }
        // Both spellings are gathered whatever the version, so a node that carries both is counted
        // for both.
        std::vector<const nlohmann::json*> named;
        if (const nlohmann::json* mesh = at(*nodes[n], "mesh")) named.push_back(mesh);
        if (const nlohmann::json* list = arrayAt(*nodes[n], "meshes")) {
            for (const nlohmann::json& mesh : *list) named.push_back(&mesh);
        }
        for (const nlohmann::json* mesh : named) {
            const size_t index = doc.find("meshes", *mesh);
            if (index != SIZE_MAX) own[n] = add(own[n], mesh_triangles[index]);
        }
    }
    // Per node, the triangles and node instances below it, in a depth-first walk with an
    // explicit stack; a node met again while it is still open closes a cycle.
    enum : uint8_t { kNew, kOpen, kDone };
    std::vector<uint8_t> state(node_count, kNew);
    std::vector<uint64_t> triangles(node_count, 0), instances(node_count, 0);
    // Fills triangles and instances for root and everything below it, or returns false on a cycle.
    // If A names B twice and B names C twice, and only C has a mesh, of 12 triangles, then B gets
    // 24 triangles and 3 instances, and A gets 48 and 7.
    auto walk = [&](size_t root) {
        std::vector<std::pair<size_t, size_t>> stack{{root, 0}};  // node, next child
        state[root] = kOpen;
        while (!stack.empty()) {
            // These are references into the stack's top, which push_back may move. So next is
            // advanced before the push, and neither is used after it.
            auto& [node, next] = stack.back();
            if (next < children[node].size()) {
                const size_t child = children[node][next++];
                // The nodes on the stack stay kOpen with totals of 0, so no walk or sum may follow
                // a failure; the loop over the scenes stops at once.
                if (state[child] == kOpen) return false;
                if (state[child] == kNew) {
                    state[child] = kOpen;
                    stack.push_back({child, 0});
                }
                continue;
            }
            // Every child is kDone by now, so its totals are final; n starts at 1 for the node
            // itself.
            uint64_t t = own[node], n = 1;
            for (const size_t child : children[node]) {
                t = add(t, triangles[child]);
                n = add(n, instances[child]);
            }
            triangles[node] = t;
            instances[node] = n;
            state[node] = kDone;
            stack.pop_back();
        }
        return true;
    };
    GltfExpansion total;
    bool endless = false;
    // Every scene's roots: the reader imports one scene, but which one is its choice.
    for (const nlohmann::json* scene : doc.entries("scenes")) {
        const nlohmann::json* roots = arrayAt(*scene, "nodes");
        if (roots == nullptr) continue;
        for (const nlohmann::json& entry : *roots) {
            const size_t root = doc.find("nodes", entry);
            if (root == SIZE_MAX) continue;
            // A root reached before, from another scene or as a child, is kDone and its totals are
            // reused. It cannot be kOpen, as only a failed walk leaves such nodes behind.
            if (state[root] == kNew && !walk(root)) endless = true;
            if (endless) break;
            total.triangles = add(total.triangles, triangles[root]);
            total.nodes = add(total.nodes, instances[root]);
        }
        if (endless) break;
    }
    // Endless nesting has no count, so whatever was summed before the cycle was met is replaced by
    // the largest value.
    if (endless) total.triangles = total.nodes = kSaturated;
    return total;
}

}  // namespace mellarin

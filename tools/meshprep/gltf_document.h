// A glTF file's JSON and binary body, found by its content whatever its name: glTF 2 and
// glTF 1.0, as JSON text or in the binary container of either version.
//
// Readers choose glTF by content too (a glTF named .json or .xyz is read as glTF), so every
// check made before the reader runs starts here, not from the file's extension. The
// container's own lengths are checked on the way: a binary file whose header claims more
// bytes than it holds (a 4 GB JSON chunk in 588 bytes) is refused before any reader allocates
// what it claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

namespace mellarin {

struct GltfDocument {
    nlohmann::json json;
    int version = 2;                // 1 or 2, as the file's layout says
    const uint8_t* body = nullptr;  // the binary container's buffer, if any
    size_t body_size = 0;

    // The entries of a top-level collection ("nodes", "meshes", "accessors", ...): an array
    // in glTF 2, an object keyed by id in glTF 1.0; in the order the file gives them.
    std::vector<const nlohmann::json*> entries(const char* collection) const;
    // The index within entries(collection) that a reference names (a number in glTF 2, an id
    // string in glTF 1.0), or SIZE_MAX when it names nothing.
    size_t find(const char* collection, const nlohmann::json& reference) const;

  private:
    // Per glTF 1.0 collection, each id's index, made when first asked for.
    mutable std::map<std::string, std::unordered_map<std::string, size_t>> ids_;
};

enum class GltfRead {
    kNotGltf,  // not glTF at all: nothing is said about the file
    kGltf,     // *doc holds the file
    kBroken,   // glTF, but its container claims more than it holds: *why says so
};

GltfRead readGltfDocument(const void* data, size_t size, GltfDocument* doc, std::string* why);

// Members of the file's JSON as the checks read them: anything of another type than expected
// counts as absent, since the reader refuses it in its own words.
namespace gltf_json {

// The member, or null when object is no object or has no such member.
inline const nlohmann::json* at(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it != object.end() ? &*it : nullptr;
}

// The member as an unsigned number, or fallback.
inline uint64_t unsignedAt(const nlohmann::json& object, const char* key, uint64_t fallback) {
    const nlohmann::json* value = at(object, key);
    return value != nullptr && value->is_number_unsigned() ? value->get<uint64_t>() : fallback;
}

}  // namespace gltf_json

}  // namespace mellarin

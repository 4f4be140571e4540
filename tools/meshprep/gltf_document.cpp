/*
 * Finds the JSON and the binary body of a glTF held in memory, and turns the references in it into
 * indices. readGltfDocument checks the container's lengths, parses the JSON and settles the
 * version; entries and find then work on the result. The two must agree on order, since a number
 * from find is a position in the vector from entries. The body is a pointer into the caller's
 * bytes, which must outlive the document, and json must not change once find has cached its ids.
 */
#include "meshprep/gltf_document.h"

#include <cstring>

namespace mellarin {
namespace {

// Copied, not cast, because p may be unaligned: a second chunk starts wherever the JSON chunk's
// claimed length ends.
uint32_t u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

GltfRead broken(std::string* why, const std::string& text) {
    *why = text;
    return GltfRead::kBroken;
}

// For a JSON chunk of 4000 bytes in a 588-byte file, the text ends "a JSON chunk of 4000 bytes but
// holds 568", the 20 header bytes being taken off by the caller.
std::string claims(const char* what, uint64_t claimed, uint64_t held) {
    return std::string("the file claims ") + what + " of " + std::to_string(claimed) +
           " bytes but holds " + std::to_string(held);
}

// glTF 1.0 keeps its collections as objects keyed by id, glTF 2 as arrays.
bool looksLikeVersion1(const nlohmann::json& json) {
    const auto asset = json.find("asset");
    if (asset != json.end() && asset->is_object()) {
        const auto version = asset->find("version");
        if (version != asset->end() && version->is_string()) {
            // rfind from position 0 tests the prefix only, so "1.0" and "1.0.1" both count as
            // version 1.
            return version->get<std::string>().rfind("1", 0) == 0;
        }
        if (version != asset->end() && version->is_number()) return version->get<double>() < 2.0;
    }
    // Without a usable version the layout decides: nodes kept as an object mean glTF 1.0.
    const auto nodes = json.find("nodes");
    return nodes != json.end() && nodes->is_object();
}

}  // namespace

std::vector<const nlohmann::json*> GltfDocument::entries(const char* collection) const {
    std::vector<const nlohmann::json*> out;
    const auto it = json.find(collection);
    if (it == json.end() || !(it->is_array() || it->is_object())) return out;
    out.reserve(it->size());
    // The pointers lead into json and hold only while it is unchanged. For an object the keys are
    // lost here, which is why find has to give the place of an id.
    for (const nlohmann::json& entry : *it) out.push_back(&entry);
    return out;
}

size_t GltfDocument::find(const char* collection, const nlohmann::json& reference) const {
    const auto it = json.find(collection);
    if (it == json.end()) return SIZE_MAX;
    // A negative or fractional number is not unsigned and falls through to SIZE_MAX, as does a
    // string used on an array or a number used on an object.
    if (it->is_array() && reference.is_number_unsigned()) {
        const uint64_t index = reference.get<uint64_t>();
        return index < it->size() ? size_t(index) : SIZE_MAX;
    }
    if (it->is_object() && reference.is_string()) {
        // Objects iterate in key order; the index is the key's place in that order.
        auto known = ids_.find(collection);
        // Built once per collection, so that resolving many references does not scan all keys each
        // time. With the keys a, b and c, "b" gives 1.
        if (known == ids_.end()) {
            std::unordered_map<std::string, size_t> ids;
            size_t index = 0;
            for (auto entry = it->begin(); entry != it->end(); ++entry) ids[entry.key()] = index++;
            known = ids_.emplace(collection, std::move(ids)).first;
        }
        const auto found = known->second.find(reference.get<std::string>());
        return found != known->second.end() ? found->second : SIZE_MAX;
    }
    return SIZE_MAX;
}

GltfRead readGltfDocument(const void* data, size_t size, GltfDocument* doc, std::string* why) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const uint8_t* json_begin = bytes;
    size_t json_size = size;
    int container_version = 0;
    if (size >= 12 && std::memcmp(bytes, "glTF", 4) == 0) {
        container_version = int(u32(bytes + 4));
        if (container_version != 1 && container_version != 2) return GltfRead::kNotGltf;
        const uint32_t length = u32(bytes + 8);
        // A length below size is accepted, and every later check is made against length, so bytes
        // after it are ignored.
        if (length > size) return broken(why, claims("a binary glTF", length, size));
        // Both versions' headers take 20 bytes before the JSON.
        if (length < 20) {
            return broken(why,
                          "the binary glTF is cut short (" + std::to_string(length) + " bytes)");
        }
        if (container_version == 2) {
            // Chunks: length, type, then the bytes; the first is the JSON, the next the body.
            const uint32_t chunk = u32(bytes + 12);
            if (u32(bytes + 16) != 0x4E4F534Au) return GltfRead::kNotGltf;
            // length is at least 20 here, so the subtraction cannot wrap.
            if (chunk > length - 20) return broken(why, claims("a JSON chunk", chunk, length - 20));
            json_begin = bytes + 20;
            json_size = chunk;
            // chunk is at most length - 20, so next never passes length and the differences below
            // cannot wrap. With length 588 and chunk 500, next is 520 and 68 bytes remain: 8 for
            // the chunk's header and up to 60 for the body.
            const size_t next = 20 + size_t(chunk);
            if (length - next >= 8) {
                const uint32_t body = u32(bytes + next);
                if (body > length - next - 8) {
                    return broken(why, claims("a binary chunk", body, length - next - 8));
                }
                doc->body = bytes + next + 8;
                doc->body_size = body;
            }
        } else {
            // A 20-byte header: magic, version, length, JSON length, JSON format; the body
            // follows the JSON.
            const uint32_t content = u32(bytes + 12);
            if (content > length - 20) {
                return broken(why, claims("a JSON part", content, length - 20));
            }
            json_begin = bytes + 20;
            json_size = content;
            doc->body = bytes + 20 + content;
            // With length 600 and content 500, the body is the 80 bytes from 520 on. It may be 0
            // bytes long with body not null, so users should go by body_size.
            doc->body_size = length - 20 - content;
        }
    } else {
        size_t at = 0;
        if (size >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) at = 3;  // a UTF-8 mark
        while (at < size &&
               (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n')) {
            ++at;
        }
        // This only peeks at the first character; json_begin stays at the start, as the parser
        // skips the mark and the blanks itself.
        if (at == size || bytes[at] != '{') return GltfRead::kNotGltf;
    }
    // No exceptions, and the parser keeps its own stack: deep nesting cannot overflow ours.
    doc->json = nlohmann::json::parse(json_begin, json_begin + json_size, nullptr, false);
    if (doc->json.is_discarded() || !doc->json.is_object()) {
        // The container's magic has already said glTF, so unreadable JSON is an error there. Plain
        // text made no such claim and may belong to another reader.
        if (container_version != 0) return broken(why, "the binary glTF's JSON cannot be read");
        return GltfRead::kNotGltf;
    }
    // JSON that is no glTF: neither an asset nor any node.
    if (!doc->json.contains("asset") && !doc->json.contains("nodes")) return GltfRead::kNotGltf;
    doc->version =
        container_version == 1 || (container_version == 0 && looksLikeVersion1(doc->json)) ? 1 : 2;
    return GltfRead::kGltf;
}

}  // namespace mellarin

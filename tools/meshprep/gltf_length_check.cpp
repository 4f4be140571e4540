/*
 * Compares a glTF document's declared sizes from the bottom up: buffers against real bytes, views
 * against buffers, accessors and their sparse parts against views. Each stage leaves a vector that
 * the next one indexes by the position doc.find returns, so the stages must run in this order and
 * the vectors must keep document order. The first claim that exceeds its backing ends the check
 * through refuse or a message written in place. Accessors without data wait until the end, because
 * their bound is known only once the others have been seen.
 */
#include "meshprep/gltf_length_check.h"

#include <algorithm>
#include <set>
#include <vector>

#include "meshprep/saturating_count.h"

namespace mellarin {
namespace {

using gltf_json::at;
using gltf_json::unsignedAt;
using saturating::add;
using saturating::multiply;

// A missing key and a value that is not a string both give an empty string, so a buffer whose uri
// is a number is handled as one without a uri.
std::string stringAt(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = at(object, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : "";
}

// The bytes a data: URI holds once decoded.
uint64_t dataUriBytes(const std::string& uri) {
    const size_t comma = uri.find(',');
    if (comma == std::string::npos) return 0;
    const std::string head = uri.substr(0, comma);
    uint64_t payload = uri.size() - comma - 1;
    // Without the ;base64 suffix the payload is counted as one byte per character.
    if (head.size() < 7 || head.compare(head.size() - 7, 7, ";base64") != 0) return payload;
    size_t padding = 0;
    for (size_t i = uri.size(); i > comma + 1 && uri[i - 1] == '=' && padding < 2; --i) ++padding;
    // Four base64 characters carry three bytes. "QUI=" has payload 4 and one padding sign, so 3 -
    // 1 = 2 bytes. Padding is only found with a non-empty payload, so with rest 0 whole is at
    // least 3 and the subtraction cannot wrap.
    const uint64_t whole = payload / 4 * 3, rest = payload % 4;
    if (rest == 0) return whole - padding;
    // An unpadded tail of two characters adds one byte and of three adds two; a single one
    // completes no byte. Six characters give 3 + 1 = 4.
    return whole + (rest > 1 ? rest - 1 : 0);
}

// Zero marks an unknown type; it makes the element size zero, and the accessor loop then skips
// that accessor.
uint64_t componentBytes(uint64_t type) {
    switch (type) {
        case 5120:
        case 5121:
            return 1;
        case 5122:
        case 5123:
            return 2;
        case 5125:
        case 5126:
            return 4;
        default:
            return 0;
    }
}

uint64_t componentsOf(const std::string& type) {
    static const std::pair<const char*, uint64_t> kTypes[] = {
        {"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4},
        {"MAT2", 4},   {"MAT3", 9}, {"MAT4", 16}};
    for (const auto& [name, n] : kTypes) {
        if (type == name) return n;
    }
    return 0;
}

// Always returns false, so a caller can write the reason and fail in one return statement.
bool refuse(std::string* why, const std::string& what, uint64_t claimed, uint64_t held) {
    *why = "the file claims " + what + " of " + std::to_string(claimed) + " bytes but has " +
           std::to_string(held);
    return false;
}

}  // namespace

bool checkGltfLengths(const GltfDocument& doc,
                      const std::function<uint64_t(const std::string& uri)>& uri_size,
                      std::string* why) {
    // Buffers against the bytes behind them; a buffer whose bytes cannot be known keeps its
    // claim unchecked here (the reader fails on it or does without).
    std::vector<uint64_t> buffer_bytes;
    {
        const nlohmann::json* buffers = at(doc.json, "buffers");
        if (buffers != nullptr && (buffers->is_array() || buffers->is_object())) {
            size_t index = 0;
            for (auto it = buffers->begin(); it != buffers->end(); ++it, ++index) {
                const nlohmann::json& buffer = *it;
                const uint64_t claimed = unsignedAt(buffer, "byteLength", 0);
                const std::string uri = stringAt(buffer, "uri");
                uint64_t held = UINT64_MAX;
                // The buffer held in the document's own body: in version 2 the first one, if it
                // has no uri, in version 1 the one under this key. The is_object test must come
                // before it.key(), which throws on an array iterator.
                const bool body =
                    (doc.version == 2 && index == 0 && uri.empty()) ||
                    (doc.version == 1 && buffers->is_object() && it.key() == "binary_glTF");
                if (body) {
                    held = doc.body_size;
                } else if (uri.rfind("data:", 0) == 0) {
                    held = dataUriBytes(uri);
                } else if (!uri.empty()) {
                    held = uri_size(uri);
                } else {
                    // No uri and no body means nothing backs the buffer, so any claim above zero
                    // is refused.
                    held = 0;
                }
                if (held != UINT64_MAX && claimed > held) {
                    return refuse(why, "buffer " + std::to_string(index), claimed, held);
                }
                // The claim is stored, not the bytes held, so views are confined to the declared
                // length even where more bytes exist.
                buffer_bytes.push_back(claimed);
            }
        }
    }
    // Views inside their buffers.
    const std::vector<const nlohmann::json*> views = doc.entries("bufferViews");
    std::vector<uint64_t> view_bytes(views.size(), 0);
    for (size_t v = 0; v < views.size(); ++v) {
        const nlohmann::json* buffer = at(*views[v], "buffer");
        const size_t b = buffer != nullptr ? doc.find("buffers", *buffer) : SIZE_MAX;
        const uint64_t length = unsignedAt(*views[v], "byteLength", 0);
        // A saturating sum, since a huge offset plus a length could otherwise wrap to a small end
        // and pass.
        const uint64_t end = add(unsignedAt(*views[v], "byteOffset", 0), length);
        // A view without a resolvable buffer is measured against zero bytes, so only an empty view
        // at offset zero passes.
        const uint64_t held = b < buffer_bytes.size() ? buffer_bytes[b] : 0;
        if (end > held) return refuse(why, "buffer view " + std::to_string(v), end, held);
        // The length alone is kept, because accessor offsets count from the start of the view.
        view_bytes[v] = length;
    }
    // The accessors of Draco-compressed primitives get their elements from the decoder.
    std::set<size_t> compressed;
    for (const nlohmann::json* mesh : doc.entries("meshes")) {
        const nlohmann::json* primitives = at(*mesh, "primitives");
        if (primitives == nullptr || !primitives->is_array()) continue;
        for (const nlohmann::json& primitive : *primitives) {
            const nlohmann::json* extensions = at(primitive, "extensions");
            if (extensions == nullptr || at(*extensions, "KHR_draco_mesh_compression") == nullptr) {
                continue;
            }
            if (const nlohmann::json* indices = at(primitive, "indices")) {
                compressed.insert(doc.find("accessors", *indices));
            }
            if (const nlohmann::json* attributes = at(primitive, "attributes")) {
                if (attributes->is_object()) {
                    for (const nlohmann::json& a : *attributes)
                        compressed.insert(doc.find("accessors", a));
                }
            }
        }
    }
    // Accessors inside their views; those without data of their own kept for after.
    const std::vector<const nlohmann::json*> accessors = doc.entries("accessors");
    uint64_t most_backed = 0;
    std::vector<std::pair<size_t, uint64_t>> dataless;
    for (size_t a = 0; a < accessors.size(); ++a) {
        const nlohmann::json& accessor = *accessors[a];
        const uint64_t count = unsignedAt(accessor, "count", 0);
        const uint64_t element = multiply(componentBytes(unsignedAt(accessor, "componentType", 0)),
                                          componentsOf(stringAt(accessor, "type")));
        // Skipping a zero count also protects count - 1 below, which would wrap to the largest
        // 64-bit value.
        if (element == 0 || count == 0) continue;  // the reader refuses what it cannot size
        const nlohmann::json* view = at(accessor, "bufferView");
        const size_t v = view != nullptr ? doc.find("bufferViews", *view) : SIZE_MAX;
        const std::string name = "accessor " + std::to_string(a);
        if (v < views.size()) {
            // glTF 2 keeps the stride on the view, glTF 1.0 on the accessor.
            uint64_t stride = unsignedAt(*views[v], "byteStride", 0);
            if (stride == 0) stride = unsignedAt(accessor, "byteStride", 0);
            if (stride == 0) stride = element;
            // The last element needs its own size, not a whole stride. Ten 12-byte elements at
            // offset 12 with stride 24 end at 12 + 216 + 12 = 240, which just fits a 240-byte
            // view.
            const uint64_t end = add(
                add(unsignedAt(accessor, "byteOffset", 0), multiply(stride, count - 1)), element);
            if (end > view_bytes[v]) return refuse(why, name, end, view_bytes[v]);
            most_backed = std::max(most_backed, count);
        } else if (compressed.count(a) != 0) {
            most_backed = std::max(most_backed, count);
        } else {
            // Judged after the loop, since a later accessor may still raise most_backed.
            dataless.push_back({a, count});
        }
        // Reached with or without a base view, because sparse data brings views of its own.
        const nlohmann::json* sparse = at(accessor, "sparse");
        if (sparse == nullptr) continue;
        const uint64_t changed = unsignedAt(*sparse, "count", 0);
        if (changed > count) {
            *why = "the file claims " + std::to_string(changed) + " sparse elements in " + name +
                   " of " + std::to_string(count);
            return false;
        }
        // Zero for the indices means their size is read from their own componentType; values have
        // the accessor's element size. Both are tightly packed: 100 changes with 2-byte indices
        // and 12-byte values need 200 and 1200 bytes, plus each part's offset.
        struct Part {
            const char* key;
            uint64_t element;
        } parts[] = {{"indices", 0}, {"values", element}};
        for (Part& part : parts) {
            const nlohmann::json* p = at(*sparse, part.key);
            if (p == nullptr) continue;
            if (part.element == 0) {
                part.element = componentBytes(unsignedAt(*p, "componentType", 0));
            }
            const nlohmann::json* pv = at(*p, "bufferView");
            const size_t index = pv != nullptr ? doc.find("bufferViews", *pv) : SIZE_MAX;
            const uint64_t held = index < views.size() ? view_bytes[index] : 0;
            const uint64_t end =
                add(unsignedAt(*p, "byteOffset", 0), multiply(part.element, changed));
            if (end > held) {
                return refuse(why, "the sparse " + std::string(part.key) + " of " + name, end,
                              held);
            }
        }
    }
    // An equal count passes. If no accessor has data, most_backed is still zero and the first
    // entry here is refused, as zero counts never enter the list.
    for (const auto& [a, count] : dataless) {
        if (count > most_backed) {
            *why = "the file claims " + std::to_string(count) + " elements in accessor " +
                   std::to_string(a) + " without data (its accessors with data have at most " +
                   std::to_string(most_backed) + ")";
            return false;
        }
    }
    return true;
}

}  // namespace mellarin

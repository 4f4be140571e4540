#include "meshprep/stl_binary_reader.h"

#include <cmath>
#include <cstring>
#include <new>

#include "meshprep/library_limits.h"
#include "meshprep/vertex_weld.h"

namespace mellarin {
namespace {

constexpr size_t kHeaderSize = 80;
constexpr size_t kRecordSize = 50;

uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float readF32(const uint8_t* p) {
    const uint32_t bits = readU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The Materialise colour convention: the header holds "COLOR=" and four bytes of the default
// colour; a facet's attribute then gives its own 5-bit red, green and blue, or (bit 15 set)
// the default.
struct StlColors {
    bool present = false;
    float fallback[3] = {0, 0, 0};
};

StlColors headerColors(const uint8_t* header) {
    StlColors colors;
    static const char kKey[] = "COLOR=";
    const size_t key_size = sizeof kKey - 1;
    for (size_t at = 0; at + key_size + 4 <= kHeaderSize; ++at) {
        if (std::memcmp(header + at, kKey, key_size) == 0) {
            colors.present = true;
            for (size_t c = 0; c < 3; ++c) colors.fallback[c] = header[at + key_size + c] / 255.0f;
            break;
        }
    }
    return colors;
}

void facetColor(const StlColors& colors, uint16_t attribute, float rgb[3]) {
    if (attribute & 0x8000u) {
        std::memcpy(rgb, colors.fallback, 3 * sizeof(float));
        return;
    }
    for (int c = 0; c < 3; ++c) rgb[c] = float((attribute >> (5 * c)) & 0x1fu) / 31.0f;
}

bool setError(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
}

}  // namespace

bool isBinaryStl(const uint8_t* data, size_t size) {
    if (data == nullptr || size < kHeaderSize + 4) return false;
    const uint64_t count = readU32(data + kHeaderSize);
    return uint64_t(size) == kHeaderSize + 4 + count * kRecordSize;
}

bool readBinaryStl(const uint8_t* data, size_t size, uint64_t max_triangles, ImportedMesh* out,
                   std::string* error) {
    *out = ImportedMesh();
    if (!isBinaryStl(data, size)) return setError(error, "not a binary STL file");
    const size_t count = readU32(data + kHeaderSize);
    if (count > max_triangles || count > kMaxTriangles) {
        return setError(
            error,
            "the model has " + std::to_string(count) + " triangles, more than the limit of " +
                std::to_string(max_triangles < kMaxTriangles ? max_triangles : kMaxTriangles) +
                " (see --max-triangles)");
    }
    const StlColors colors = headerColors(data);
    // A record is the position, and the colour where the file has colours.
    const size_t width = colors.present ? 6 : 3;
    try {
        // A closed surface has about half as many vertices as triangles.
        VertexWelder welder(width, count / 2 + 16);
        out->indices.reserve(3 * size_t(count));
        // Triangles are taken in batches: the corners' table slots are fetched for the whole
        // batch before the first is welded, so that the cache misses overlap.
        constexpr size_t kBatch = 64;
        uint32_t words[kBatch][3][6];
        uint64_t hashes[kBatch][3];
        bool usable[kBatch];
        for (size_t first = 0; first < count; first += kBatch) {
            const size_t batch = count - first < kBatch ? count - first : kBatch;
            for (size_t b = 0; b < batch; ++b) {
                const uint8_t* record = data + kHeaderSize + 4 + (first + b) * kRecordSize;
                float corner[3][6];
                bool finite = true;
                for (size_t k = 0; k < 3; ++k) {
                    for (size_t c = 0; c < 3; ++c) {
                        const float value = readF32(record + 12 + 12 * k + 4 * c);
                        finite = finite && std::isfinite(value);
                        corner[k][c] = weldableCoordinate(value);
                    }
                }
                usable[b] = finite;  // a corner at infinity cannot be drawn
                if (!finite) continue;
                if (colors.present) {
                    const uint16_t attribute = uint16_t(record[48] | record[49] << 8);
                    for (size_t k = 0; k < 3; ++k) facetColor(colors, attribute, &corner[k][3]);
                }
                for (size_t k = 0; k < 3; ++k) {
                    std::memcpy(words[b][k], corner[k], width * sizeof(uint32_t));
                    hashes[b][k] = welder.hash(words[b][k]);
                    welder.prefetch(hashes[b][k]);
                }
            }
            for (size_t b = 0; b < batch; ++b) {
                if (!usable[b]) continue;
                for (size_t k = 0; k < 3; ++k) {
                    out->indices.push_back(welder.insert(words[b][k], hashes[b][k]));
                }
            }
        }
        welder.dropTable();
        if (out->indices.empty()) {
            *out = ImportedMesh();
            return setError(error, "the file holds no triangles");
        }
        const size_t vertices = welder.size();
        if (vertices > kMaxVertices) {
            *out = ImportedMesh();
            return setError(error, "the mesh has more vertices than the renderer takes (" +
                                       std::to_string(kMaxVertices) + ")");
        }
        const std::vector<uint32_t>& records = welder.records();
        out->positions.resize(3 * vertices);
        out->normals.assign(3 * vertices, 0.0f);
        out->colors.assign(3 * vertices, 0.0f);
        out->has_color.assign(vertices, colors.present ? 1 : 0);
        for (size_t v = 0; v < vertices; ++v) {
            std::memcpy(&out->positions[3 * v], &records[width * v], 3 * sizeof(float));
            if (colors.present) {
                std::memcpy(&out->colors[3 * v], &records[width * v + 3], 3 * sizeof(float));
            }
        }
    } catch (const std::bad_alloc&) {
        *out = ImportedMesh();
        return setError(error, "out of memory while importing");
    }
    out->indices.shrink_to_fit();
    // Welded by position alone, unless colours took part.
    out->positions_distinct = !colors.present;
    return true;
}

}  // namespace mellarin

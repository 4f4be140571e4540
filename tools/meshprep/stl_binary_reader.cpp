#include "meshprep/stl_binary_reader.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "meshprep/library_limits.h"
#include "meshprep/parallel_for.h"
#include "meshprep/vertex_weld.h"
#include "meshprep/word_hash.h"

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

// The weld records of a facet's three corners (position, then the colour where the file has
// colours), each with -0 as +0; false when a corner is not finite and cannot be drawn.
bool cornerRecords(const uint8_t* facet, const StlColors& colors, uint32_t words[3][6]) {
    float corner[3][6];
    bool finite = true;
    for (size_t k = 0; k < 3; ++k) {
        for (size_t c = 0; c < 3; ++c) {
            const float value = readF32(facet + 12 + 12 * k + 4 * c);
            finite = finite && std::isfinite(value);
            corner[k][c] = weldableCoordinate(value);
        }
    }
    if (!finite) return false;
    if (colors.present) {
        const uint16_t attribute = uint16_t(facet[48] | facet[49] << 8);
        for (size_t k = 0; k < 3; ++k) facetColor(colors, attribute, &corner[k][3]);
    }
    std::memcpy(words, corner, sizeof corner);
    return true;
}

bool setError(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
}

// The weld on one thread: one pass over the facets, the corners welded as they come.
bool readSequentially(const uint8_t* data, size_t count, const StlColors& colors, size_t width,
                      ImportedMesh* out, std::string* error) {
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
            uint32_t corner[3][6];
            usable[b] = cornerRecords(record, colors, corner);
            if (!usable[b]) continue;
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
    return true;
}

// The record of corner k of a facet known to be usable.
void cornerRecord(const uint8_t* facet, const StlColors& colors, size_t k, uint32_t words[6]) {
    float corner[6];
    for (size_t c = 0; c < 3; ++c) {
        corner[c] = weldableCoordinate(readF32(facet + 12 + 12 * k + 4 * c));
    }
    if (colors.present) {
        facetColor(colors, uint16_t(facet[48] | facet[49] << 8), &corner[3]);
    }
    std::memcpy(words, corner, (colors.present ? 6 : 3) * sizeof(float));
}

// The weld is split by hash among shards, one table and one thread each: a corner's record
// meets every equal record in its shard, and each shard goes through its corners in file
// order, so the first corner of every vertex is found whatever the number of shards.
constexpr uint8_t kUnusable = 0xff;  // the shard mark of a corner of a facet left out
constexpr uint8_t kFirst = 0xfe;     // ... and, once the shards are done, of a first corner
constexpr size_t kMaxShards = 64;
constexpr size_t kFacetsPerThread = 65536;

// The high bit of each byte of word that is zero, and no other bit.
uint64_t matchingBytes(uint64_t word) {
    constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
    return ~(((word & kLow7) + kLow7) | word | kLow7);
}

size_t shardOf(uint64_t hash, size_t shards) {
    return size_t(((hash >> 32) * uint64_t(shards)) >> 32);
}

// The weld on `threads` threads, in `shards` shards.
bool readInShards(const uint8_t* data, size_t count, const StlColors& colors, size_t width,
                  unsigned threads, size_t shards, ImportedMesh* out, std::string* error) {
    const uint8_t* facets = data + kHeaderSize + 4;
    const size_t corner_count = 3 * count;
    // Each corner's shard, from its hash; kUnusable for the corners of facets left out.
    std::vector<uint8_t> shard(corner_count);
    parallelFor(count, threads, kFacetsPerThread, [&](size_t begin, size_t end) {
        for (size_t t = begin; t < end; ++t) {
            uint32_t words[3][6];
            const bool usable = cornerRecords(facets + t * kRecordSize, colors, words);
            for (size_t k = 0; k < 3; ++k) {
                shard[3 * t + k] =
                    usable ? uint8_t(shardOf(hashWords(words[k], width), shards)) : kUnusable;
            }
        }
    });
    // For every corner, the first corner with the same record; the indices are made of
    // it in place.
    std::vector<uint32_t>& first = out->indices;
    first.resize(corner_count);
    parallelFor(shards, threads, 1, [&](size_t begin, size_t end) {
        for (size_t s = begin; s < end; ++s) {
            // A closed surface has about half as many vertices as triangles.
            VertexWelder welder(width, count / 2 / shards + 16);
            std::vector<uint32_t> first_of_vertex;
            first_of_vertex.reserve(count / 2 / shards + 16);
            // Corners are taken in batches: their table slots are fetched for the whole
            // batch before the first is welded, so that the cache misses overlap.
            constexpr size_t kBatch = 64;
            uint32_t words[kBatch][6];
            uint64_t hashes[kBatch];
            uint32_t corners[kBatch];
            size_t batch = 0;
            auto weld = [&] {
                for (size_t b = 0; b < batch; ++b) {
                    const uint32_t vertex = welder.insert(words[b], hashes[b]);
                    if (vertex == first_of_vertex.size()) first_of_vertex.push_back(corners[b]);
                    first[corners[b]] = first_of_vertex[vertex];
                }
                batch = 0;
            };
            // The shard marks are read eight at a time: most corners belong elsewhere.
            const uint64_t pattern = 0x0101010101010101ull * s;
            for (size_t base = 0; base < corner_count; base += 8) {
                uint64_t marks = ~uint64_t(0);
                const size_t n = corner_count - base < 8 ? corner_count - base : 8;
                for (size_t i = 0; i < n; ++i) {
                    marks &= ~(uint64_t(0xff) << (8 * i));
                    marks |= uint64_t(shard[base + i]) << (8 * i);
                }
                for (uint64_t mine = matchingBytes(marks ^ pattern); mine != 0; mine &= mine - 1) {
                    const size_t c = base + size_t(__builtin_ctzll(mine)) / 8;
                    cornerRecord(facets + (c / 3) * kRecordSize, colors, c % 3, words[batch]);
                    hashes[batch] = welder.hash(words[batch]);
                    welder.prefetch(hashes[batch]);
                    corners[batch] = uint32_t(c);
                    if (++batch == kBatch) weld();
                }
            }
            weld();
        }
    });
    // Vertices are numbered in the order of their first corners; each first corner's
    // entry takes its number, in place before any later corner looks it up, and its
    // shard mark becomes kFirst.
    uint32_t vertices = 0;
    bool any_unusable = false;
    for (size_t c = 0; c < corner_count; ++c) {
        if (shard[c] == kUnusable) {
            any_unusable = true;
        } else if (first[c] == c) {
            shard[c] = kFirst;
            first[c] = vertices++;
        } else {
            first[c] = first[first[c]];
        }
    }
    if (vertices == 0) {
        *out = ImportedMesh();
        return setError(error, "the file holds no triangles");
    }
    if (vertices > kMaxVertices) {
        *out = ImportedMesh();
        return setError(error, "the mesh has more vertices than the renderer takes (" +
                                   std::to_string(kMaxVertices) + ")");
    }
    out->positions.resize(3 * size_t(vertices));
    out->normals.assign(3 * size_t(vertices), 0.0f);
    out->colors.assign(3 * size_t(vertices), 0.0f);
    out->has_color.assign(vertices, colors.present ? 1 : 0);
    parallelFor(count, threads, kFacetsPerThread, [&](size_t begin, size_t end) {
        for (size_t t = begin; t < end; ++t) {
            uint32_t words[3][6];
            bool decoded = false;
            for (size_t k = 0; k < 3; ++k) {
                if (shard[3 * t + k] != kFirst) continue;
                if (!decoded) decoded = cornerRecords(facets + t * kRecordSize, colors, words);
                const size_t v = first[3 * t + k];
                std::memcpy(&out->positions[3 * v], words[k], 3 * sizeof(float));
                if (colors.present) {
                    std::memcpy(&out->colors[3 * v], &words[k][3], 3 * sizeof(float));
                }
            }
        }
    });
    // The facets left out leave the indices last: the loop above still needed them.
    if (any_unusable) {
        size_t kept = 0;
        for (size_t c = 0; c < corner_count; ++c) {
            if (shard[c] != kUnusable) out->indices[kept++] = out->indices[c];
        }
        out->indices.resize(kept);
    }
    return true;
}

}  // namespace

bool isBinaryStl(const uint8_t* data, size_t size) {
    if (data == nullptr || size < kHeaderSize + 4) return false;
    const uint64_t count = readU32(data + kHeaderSize);
    return uint64_t(size) == kHeaderSize + 4 + count * kRecordSize;
}

bool readBinaryStl(const uint8_t* data, size_t size, uint64_t max_triangles, ImportedMesh* out,
                   std::string* error, unsigned threads) {
    size_t shards = threads > 1 ? threads : 1;
    // A small file is welded faster on one thread than its shards' threads start.
    if (size < kHeaderSize + 4 + 2 * kFacetsPerThread * kRecordSize) shards = 1;
    return readBinaryStlInShards(data, size, max_triangles, out, error, threads, shards);
}

bool readBinaryStlInShards(const uint8_t* data, size_t size, uint64_t max_triangles,
                           ImportedMesh* out, std::string* error, unsigned threads, size_t shards) {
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
    if (shards < 1) shards = 1;
    if (shards > kMaxShards) shards = kMaxShards;
    try {
        const bool read =
            shards == 1 ? readSequentially(data, count, colors, width, out, error)
                        : readInShards(data, count, colors, width, threads, shards, out, error);
        if (!read) return false;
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

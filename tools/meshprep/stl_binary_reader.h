// A direct reader for binary STL, the most common format of big models.
//
// Binary STL is an 80-byte header, a 32-bit triangle count and one 50-byte record per
// triangle (facet normal, three corners, a 16-bit attribute). Read through the general
// importer, a million-triangle file costs seconds and gigabytes; read here, it is one pass
// over the records with a weld of the corners by exact position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "meshprep/mesh_import.h"

namespace mellarin {

// True when data is a binary STL: the size is exactly that of the header, the count and the
// records the count announces. Text STL files cannot pass (their size would have to match a
// count read from four of their characters and their name); binary files whose header starts
// with "solid", which many exporters write, do.
bool isBinaryStl(const uint8_t* data, size_t size);

// Reads a binary STL (isBinaryStl must hold) into *out: corners welded by exact position,
// triangles with a corner that is not finite left out. The facet normals are not taken: they
// say nothing the winding does not, and are often wrong; normals come from the geometry.
// Colours follow the Materialise convention ("COLOR=" in the header, then per-facet 5-bit
// colours) where the header asks for it. Fails with a one-line reason when no triangle is left
// or the mesh would exceed max_triangles. The facets are shared among `threads` threads; the
// mesh is the same whatever their number.
bool readBinaryStl(const uint8_t* data, size_t size, uint64_t max_triangles, ImportedMesh* out,
                   std::string* error, unsigned threads = 1);

// The same with the weld split by hash into `shards` shards (at most 64) on up to `threads`
// threads, whatever the file's size: readBinaryStl splits only files big enough to pay for
// it. One shard is the one-thread weld; any other number must give the same mesh, which tests
// and the fuzzer compare.
bool readBinaryStlInShards(const uint8_t* data, size_t size, uint64_t max_triangles,
                           ImportedMesh* out, std::string* error, unsigned threads, size_t shards);

}  // namespace mellarin

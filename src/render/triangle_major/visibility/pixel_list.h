// Pixels of small footprints, gathered across triangles so that their tests fill the lanes of
// the kernels: a triangle that covers a pixel or two (most of them, on a fine mesh) would
// otherwise take a whole eight-pixel row test for each of its rows.
#pragma once

#include <cstdint>

#include "render/triangle_major/visibility/footprint.h"

namespace mellarin {
namespace triangle_major {

// Up to kListTriangles triangles' PrimaryTerms, and up to kListPixels (pixel, triangle slot)
// entries, appended in index order of the triangles. The test of a pixel against a triangle
// depends on neither the picture's state nor the other entries, so testing them in any
// grouping and then applying the walk's replacement rule entry by entry, in the order they
// were appended, gives every pixel the sequence of triangles that the row-by-row pass gives.
constexpr int32_t kListTriangles = 8;
constexpr int32_t kListPixels = 32;
// A footprint whose rows hold at most this many pixels goes to the list; a wider one is
// tested row by row, whose tests are then full anyway.
constexpr int32_t kListFootprintPixels = 8;
static_assert(kListTriangles == 8, "the AVX2 kernel picks a slot's terms with one 8-lane permute");
static_assert(kListPixels % 8 == 0, "entries are tested in groups of eight");
static_assert(kListFootprintPixels <= kListPixels, "a small footprint fits an empty list");

// Where each PrimaryTerms field of a slot lives: terms[field][slot].
enum ListTerm : int32_t {
    kEdge1X,
    kEdge1Y,
    kEdge1Z,
    kEdge2X,
    kEdge2Y,
    kEdge2Z,
    kTvecX,
    kTvecY,
    kTvecZ,
    kQvecX,
    kQvecY,
    kQvecZ,
    kTnum,
    kListTerms
};

struct PixelList {
    alignas(32) float terms[kListTerms][kListTriangles];
    // The entries; a kernel reads entries in groups of eight from a multiple of eight, so the
    // group past the last entry is padded by the caller with copies of a real entry.
    alignas(32) int32_t x[kListPixels];
    alignas(32) int32_t y[kListPixels];
    alignas(32) int32_t slot[kListPixels];
    uint32_t triangle[kListTriangles];  // the triangle number of each slot
    int32_t triangles;
    int32_t pixels;
};

inline void storeListTerms(PixelList* list, int32_t slot, const PrimaryTerms& terms) {
    const float values[kListTerms] = {terms.edge1.x, terms.edge1.y, terms.edge1.z, terms.edge2.x,
                                      terms.edge2.y, terms.edge2.z, terms.tvec.x,  terms.tvec.y,
                                      terms.tvec.z,  terms.qvec.x,  terms.qvec.y,  terms.qvec.z,
                                      terms.tnum};
    for (int32_t f = 0; f < kListTerms; ++f) {
        list->terms[f][slot] = values[f];
    }
}

inline PrimaryTerms listTermsOf(const PixelList& list, int32_t slot) {
    PrimaryTerms terms;
    terms.edge1 =
        Vec3{list.terms[kEdge1X][slot], list.terms[kEdge1Y][slot], list.terms[kEdge1Z][slot]};
    terms.edge2 =
        Vec3{list.terms[kEdge2X][slot], list.terms[kEdge2Y][slot], list.terms[kEdge2Z][slot]};
    terms.tvec = Vec3{list.terms[kTvecX][slot], list.terms[kTvecY][slot], list.terms[kTvecZ][slot]};
    terms.qvec = Vec3{list.terms[kQvecX][slot], list.terms[kQvecY][slot], list.terms[kQvecZ][slot]};
    terms.tnum = list.terms[kTnum][slot];
    return terms;
}

}  // namespace triangle_major
}  // namespace mellarin

// Both kernel tables' footprint batches must hold, lane for lane and bit for bit, what
// primaryTerms and makeFootprint give one triangle at a time, and keep exactly the triangles
// that makeFootprint keeps, less those whose one row rowSpan finds empty: the proof of
// [exactness F1-F5] (docs/exactness.md) is written for makeFootprint's numbers, and the batch is
// only covered by it if its numbers are the same. Triangles of every kind the renderer meets
// (sub-pixel ones, ones larger than the picture, ones across and behind the eye plane, slivers,
// corners just past pixel-centre rows, planes through the eye, huge and tiny coordinates) under
// cameras of every shape, in lane sets with holes. The same for the tables' four-row spans against
// rowSpan, from a footprint and from a batch's lane. Then the two steps of visibility that come
// after the footprint: the pixel list's tests of pixels of several triangles at once must be the
// row test's, entry by entry, and the holder's t on a contested pixel must be the t that
// intersectTriangle reports.
#include "render/triangle_major/visibility/footprint_batch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "geometry/intersect.h"
#include "geometry/triangle.h"
#include "render/camera.h"
#include "render/cpu_features.h"
#include "render/triangle_major/shadows/shadow_kernels.h"
#include "render/triangle_major/shared/held_ray_t.h"
#include "render/triangle_major/shared/kernels.h"
#include "render/triangle_major/visibility/footprint.h"
#include "render/triangle_major/visibility/pixel_list.h"
#include "support/random.h"
#include "triangle_major/test_frame.h"

namespace {

using namespace mellarin;
using namespace mellarin::triangle_major;

using mellarin::test::Rng;

struct CameraCase {
    const char* name;
    int32_t width;
    int32_t height;
    float eye[3];
    float target[3];
    float up[3];
    float fov_degrees;
    float scale;  // the size of the scene around the target
};

const CameraCase kCameras[] = {
    {"square", 256, 256, {0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 45.0f, 1.0f},
    {"one_pixel", 1, 1, {1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 30.0f, 1.0f},
    {"wide_strip",
     1000,
     3,
     {0.5f, -4.0f, 1.0f},
     {0.0f, 0.0f, 0.0f},
     {0.3f, 0.2f, 1.0f},
     120.0f,
     1.0f},
    {"tall_narrow",
     7,
     513,
     {3.0f, 3.0f, 3.0f},
     {0.0f, 0.0f, 0.0f},
     {-1.0f, 0.5f, 0.2f},
     0.05f,
     0.002f},
    {"far_huge",
     320,
     200,
     {9.0e6f, -3.0e6f, 1.0e7f},
     {1.0e6f, 2.0e5f, -3.0e5f},
     {0.0f, 1.0f, 0.0f},
     20.0f,
     2.0e6f},
    {"tiny",
     64,
     96,
     {1.0e-4f, 2.0e-4f, 3.0e-4f},
     {0.0f, 0.0f, 0.0f},
     {0.0f, 1.0f, 0.0f},
     60.0f,
     1.0e-4f},
};

enum class Kind {
    kSubPixel,       // a fraction of a pixel somewhere on or near the picture
    kLarge,          // up to several times the picture
    kEyePlane,       // a corner behind, on or just in front of the eye plane
    kSliver,         // a corner on or next to the opposite edge's line, det near 1e-7
    kRowEdge,        // corners a hair past a row of pixel centres
    kThroughEye,     // the triangle's plane passes through the eye (tnum == 0)
    kFarCoordinates  // corners near 2^24 whatever the camera
};

struct KindCase {
    const char* name;
    Kind kind;
};

const KindCase kKinds[] = {{"sub_pixel", Kind::kSubPixel},
                           {"large", Kind::kLarge},
                           {"eye_plane", Kind::kEyePlane},
                           {"sliver", Kind::kSliver},
                           {"row_edge", Kind::kRowEdge},
                           {"through_eye", Kind::kThroughEye},
                           {"far_coordinates", Kind::kFarCoordinates}};

double wide(float v) {
    return static_cast<double>(v);
}

// The world point seen at pixel coordinates (px, py) at distance `depth` along forward.
Vec3 unproject(const RenderSetup& s, int32_t w, int32_t h, double px, double py, double depth) {
    const double sx = ((px + 0.5) / w * 2.0 - 1.0) * wide(s.half_width);
    const double sy = (1.0 - (py + 0.5) / h * 2.0) * wide(s.half_height);
    const double d[3] = {wide(s.forward.x) + wide(s.right.x) * sx + wide(s.camera_up.x) * sy,
                         wide(s.forward.y) + wide(s.right.y) * sx + wide(s.camera_up.y) * sy,
                         wide(s.forward.z) + wide(s.right.z) * sx + wide(s.camera_up.z) * sy};
    return Vec3{static_cast<float>(wide(s.eye.x) + d[0] * depth),
                static_cast<float>(wide(s.eye.y) + d[1] * depth),
                static_cast<float>(wide(s.eye.z) + d[2] * depth)};
}

struct Tri {
    Vec3 p[3];
};

Tri makeTriangle(Rng& rng, Kind kind, const RenderSetup& s, const CameraCase& cam) {
    const int32_t w = cam.width;
    const int32_t h = cam.height;
    double squares = 0.0;
    for (int32_t i = 0; i < 3; ++i) {
        const double along = wide(cam.eye[i]) - wide(cam.target[i]);
        squares += along * along;
    }
    const double dist = std::sqrt(squares);
    const double cx = rng.real(-0.2 * w, 1.2 * w);
    const double cy = rng.real(-0.2 * h, 1.2 * h);
    const double depth = dist * rng.real(0.5, 1.5);
    Tri t;
    switch (kind) {
        case Kind::kSubPixel:
        case Kind::kLarge: {
            const double size = kind == Kind::kSubPixel ? std::pow(10.0, rng.real(-3.0, 0.2))
                                                        : rng.real(1.0, 3.0) * (w + h);
            for (Vec3& p : t.p) {
                p = unproject(s, w, h, cx + rng.real(-size, size), cy + rng.real(-size, size),
                              depth * rng.real(0.98, 1.02));
            }
            break;
        }
        case Kind::kEyePlane: {
            for (Vec3& p : t.p) {
                p = unproject(s, w, h, rng.real(-w, 2.0 * w), rng.real(-h, 2.0 * h),
                              depth * rng.real(0.05, 1.0));
            }
            const int32_t behind = static_cast<int32_t>(rng.next() % 3);
            const double choices[4] = {-depth * rng.real(0.01, 1.0), 0.0,
                                       depth * 1e-7 * rng.real(0.0, 20.0),
                                       -depth * 1e-7 * rng.real(0.0, 20.0)};
            t.p[behind] = unproject(s, w, h, rng.real(-w, 2.0 * w), rng.real(-h, 2.0 * h),
                                    choices[rng.next() % 4]);
            break;
        }
        case Kind::kSliver: {
            const double size = std::pow(10.0, rng.real(-2.0, 2.5));
            t.p[0] = unproject(s, w, h, cx - size, cy + rng.real(-size, size), depth);
            t.p[1] = unproject(s, w, h, cx + size, cy + rng.real(-size, size), depth * 1.01);
            const double f = rng.real(0.0, 1.0);
            Vec3 mid{static_cast<float>(wide(t.p[0].x) + (wide(t.p[1].x) - wide(t.p[0].x)) * f),
                     static_cast<float>(wide(t.p[0].y) + (wide(t.p[1].y) - wide(t.p[0].y)) * f),
                     static_cast<float>(wide(t.p[0].z) + (wide(t.p[1].z) - wide(t.p[0].z)) * f)};
            const float nudge =
                static_cast<float>(wide(cam.scale) * std::pow(10.0, rng.real(-9.0, -3.0)));
            mid.x += (rng.next() & 1) ? nudge : -nudge;
            t.p[2] = mid;
            break;
        }
        case Kind::kRowEdge: {
            const double row = std::floor(rng.real(-1.0, h + 1.0));
            const double hair = std::pow(10.0, rng.real(-9.0, -3.0));
            const double size = std::pow(10.0, rng.real(-2.0, 0.5));
            t.p[0] = unproject(s, w, h, cx, row + hair, depth);
            t.p[1] = unproject(s, w, h, cx + size, row + hair + rng.real(0.0, size), depth);
            t.p[2] = unproject(s, w, h, cx - size, row + hair + rng.real(0.0, 2.0 * size),
                               depth * 1.001);
            break;
        }
        case Kind::kThroughEye: {
            t.p[0] = s.eye;
            t.p[1] = unproject(s, w, h, cx, cy, depth);
            t.p[2] = unproject(s, w, h, rng.real(0.0, w), rng.real(0.0, h), depth * 0.7);
            break;
        }
        case Kind::kFarCoordinates: {
            for (Vec3& p : t.p) {
                p = Vec3{static_cast<float>(rng.real(-16777216.0, 16777216.0)),
                         static_cast<float>(rng.real(-16777216.0, 16777216.0)),
                         static_cast<float>(rng.real(-16777216.0, 16777216.0))};
            }
            break;
        }
    }
    return t;
}

bool sameBits(const void* a, const void* b, size_t n) {
    return std::memcmp(a, b, n) == 0;
}

// How many lanes ended which way, to show the cases reach every outcome.
struct Outcomes {
    int32_t dropped = 0;
    int32_t empty_row = 0;  // kept by makeFootprint, one row with no column
    int32_t spans = 0;      // rows with columns
    int32_t every_row = 0;
    int32_t some_rows = 0;
    int32_t one_row_spans = 0;  // kept with one row, its span checked
};

// Compares one table's batch with makeFootprint lane by lane; returns the first difference.
// A batch's triangles' corners behind indices, the last triple ending the positions array, with
// room for an index past its end.
struct BatchMesh {
    float positions[kFootprintLanes * 9];
    uint32_t indices[kFootprintLanes * 3];
    MeshView view() const {
        return MeshView{positions, kFootprintLanes * 9, nullptr, 0, nullptr, 0,
                        indices,   kFootprintLanes * 3};
    }
};

std::string compareBatch(const Kernels& table, const ScreenFrame& frame, Vec3 eye,
                         const BatchMesh& mesh, int32_t count, uint32_t lanes, Outcomes* outcomes) {
    FootprintBatch batch;
    std::memset(&batch, 0xA5, sizeof batch);
    const MeshView view = mesh.view();
    const uint32_t alive = footprints(table, frame, eye, view, 0, count, lanes, &batch);
    if ((alive & ~lanes) != 0) {
        return "a lane outside the set came out alive";
    }
    for (int32_t lane = 0; lane < kFootprintLanes; ++lane) {
        for (int32_t c = 0; c < 3; ++c) {
            const Vec3 want = lane < count ? readVec3(view.positions, view.position_count,
                                                      view.indices[lane * 3 + c], kDefaultPosition)
                                           : Vec3{0.0f, 0.0f, 0.0f};
            const Vec3 got = cornerOf(batch, c, lane);
            if (!sameBits(&want, &got, sizeof(Vec3))) {
                return "lane " + std::to_string(lane) + ": corner " + std::to_string(c) +
                       " read wrong";
            }
        }
    }
    for (int32_t lane = 0; lane < kFootprintLanes; ++lane) {
        if ((lanes >> lane & 1u) == 0) {
            continue;
        }
        const std::string where = "lane " + std::to_string(lane) + ": ";
        const Vec3 p0 = cornerOf(batch, 0, lane);
        const Vec3 p1 = cornerOf(batch, 1, lane);
        const Vec3 p2 = cornerOf(batch, 2, lane);
        const PrimaryTerms want_terms = primaryTerms(eye, p0, p1, p2);
        const PrimaryTerms got_terms = termsOf(batch, lane);
        if (!sameBits(&want_terms.edge1, &got_terms.edge1, sizeof(Vec3)) ||
            !sameBits(&want_terms.edge2, &got_terms.edge2, sizeof(Vec3)) ||
            !sameBits(&want_terms.tvec, &got_terms.tvec, sizeof(Vec3)) ||
            !sameBits(&want_terms.qvec, &got_terms.qvec, sizeof(Vec3)) ||
            !sameBits(&want_terms.tnum, &got_terms.tnum, sizeof(float))) {
            return where + "terms differ";
        }
        Footprint want;
        const bool kept = makeFootprint(frame, want_terms, eye, p0, p1, p2, &want);
        const bool no_pixel = kept && coversNoPixel(want, frame.width);
        const bool want_alive = kept && !no_pixel;
        if (want_alive != ((alive >> lane & 1u) != 0)) {
            return where + (want_alive ? "dropped, makeFootprint and rowSpan keep it"
                                       : "kept, makeFootprint or rowSpan drops it");
        }
        if (!want_alive) {
            outcomes->dropped += kept ? 0 : 1;
            outcomes->empty_row += no_pixel ? 1 : 0;
            continue;
        }
        const Footprint got = footprintOf(batch, lane);
        for (int32_t k = 0; k < 4; ++k) {
            const char* fields[4] = {"a", "b", "c", "inv_a"};
            const double* want_fields[4] = {&want.a[k], &want.b[k], &want.c[k], &want.inv_a[k]};
            const double* got_fields[4] = {&got.a[k], &got.b[k], &got.c[k], &got.inv_a[k]};
            for (int32_t f = 0; f < 4; ++f) {
                if (!sameBits(want_fields[f], got_fields[f], sizeof(double))) {
                    return where + fields[f] + "[" + std::to_string(k) + "] differs";
                }
            }
        }
        if (want.row_first != got.row_first || want.row_last != got.row_last) {
            return where + "rows [" + std::to_string(got.row_first) + ", " +
                   std::to_string(got.row_last) + "], makeFootprint [" +
                   std::to_string(want.row_first) + ", " + std::to_string(want.row_last) + "]";
        }
        if (want.row_first == want.row_last) {
            int32_t want_first = 0;
            int32_t want_last = 0;
            (void)rowSpan(want, frame.width, want.row_first, &want_first, &want_last);
            if (batch.span_first[lane] != want_first || batch.span_last[lane] != want_last) {
                return where + "the one row's span [" + std::to_string(batch.span_first[lane]) +
                       ", " + std::to_string(batch.span_last[lane]) + "], rowSpan's [" +
                       std::to_string(want_first) + ", " + std::to_string(want_last) + "]";
            }
            ++outcomes->one_row_spans;
        }
        // The table's four-row spans against rowSpan, each row in every lane, a few rows past
        // the footprint's and the picture's ends too.
        const int32_t to =
            want.row_last < want.row_first + 40 ? want.row_last : want.row_first + 40;
        for (int32_t y0 = want.row_first - 6; y0 <= to + 2; ++y0) {
            int32_t first[4];
            int32_t last[4];
            const uint32_t rows = rowSpans(table, want, frame.width, y0, first, last);
            // The same read from the batch's lane where it lies.
            int32_t lane_first[4];
            int32_t lane_last[4];
            const uint32_t lane_rows =
                laneRowSpans(table, batch, lane, frame.width, y0, lane_first, lane_last);
            if (lane_rows != rows) {
                return where + "rows from " + std::to_string(y0) + ": the lane's spans differ";
            }
            for (int32_t i = 0; i < 4; ++i) {
                if ((rows >> i & 1u) != 0 &&
                    (lane_first[i] != first[i] || lane_last[i] != last[i])) {
                    return where + "row " + std::to_string(y0 + i) + ": the lane's span differs";
                }
            }
            for (int32_t i = 0; i < 4; ++i) {
                int32_t want_first = 0;
                int32_t want_last = 0;
                const bool want_row = rowSpan(want, frame.width, y0 + i, &want_first, &want_last);
                if (want_row != ((rows >> i & 1u) != 0) ||
                    (want_row && (first[i] != want_first || last[i] != want_last))) {
                    return where + "row " + std::to_string(y0 + i) + ": span differs from rowSpan";
                }
                outcomes->spans += want_row ? 1 : 0;
            }
        }
        const bool every_row = want.row_first == 0 && want.row_last == frame.height - 1;
        outcomes->every_row += every_row ? 1 : 0;
        outcomes->some_rows += every_row ? 0 : 1;
    }
    return "";
}

TEST(FootprintBatch, EveryTableGivesMakeFootprintsNumbersLaneForLane) {
    const Kernels* tables[2] = {&scalarKernels(), &avx2Kernels()};
    const char* table_names[2] = {"scalar", "avx2"};
    if (!cpuSupportsAvx2Fma()) {
        std::printf("note: no AVX2 + FMA here, the AVX2 table is the scalar one\n");
    }
    Rng rng{0x5eed};
    constexpr int32_t kKindCount = static_cast<int32_t>(sizeof kKinds / sizeof kKinds[0]);
    Outcomes totals[kKindCount];
    for (const CameraCase& cam : kCameras) {
        kel_render_params params{};
        params.width = cam.width;
        params.height = cam.height;
        std::memcpy(params.eye, cam.eye, sizeof params.eye);
        std::memcpy(params.target, cam.target, sizeof params.target);
        std::memcpy(params.up, cam.up, sizeof params.up);
        params.fov_degrees = cam.fov_degrees;
        const RenderSetup setup = setupCamera(params, cam.width, cam.height);
        ScreenFrame frame;
        ASSERT_TRUE(makeScreenFrame(setup, cam.width, cam.height, &frame)) << cam.name;
        for (int32_t kind_index = 0; kind_index < kKindCount; ++kind_index) {
            const KindCase& kind = kKinds[kind_index];
            Outcomes outcomes[2];
            for (int32_t round = 0; round < 800; ++round) {
                BatchMesh mesh;
                for (int32_t lane = 0; lane < kFootprintLanes; ++lane) {
                    const Tri t = makeTriangle(rng, kind.kind, setup, cam);
                    for (int32_t c = 0; c < 3; ++c) {
                        std::memcpy(mesh.positions + (lane * 3 + c) * 3, &t.p[c], sizeof(Vec3));
                        mesh.indices[lane * 3 + c] = static_cast<uint32_t>(lane * 3 + c);
                    }
                }
                // Now and then an index past the positions (the walk reads (0, 0, 0) there).
                if (round % 5 == 0) {
                    mesh.indices[rng.next() % (kFootprintLanes * 3)] =
                        0x40000000u + static_cast<uint32_t>(round);
                }
                // Mostly every lane; sometimes holes, one lane, every other lane, or fewer
                // triangles than lanes (the end of the mesh).
                const int32_t count = round % 9 == 0
                                          ? 1 + static_cast<int32_t>(rng.next() % kFootprintLanes)
                                          : kFootprintLanes;
                const uint32_t every = (1u << kFootprintLanes) - 1u;
                const uint32_t masks[4] = {every, static_cast<uint32_t>(rng.next()) & every,
                                           1u << (rng.next() % kFootprintLanes), every & 0x5u};
                const uint32_t lanes = masks[round % 7 < 4 ? 0 : round % 4] & ((1u << count) - 1u);
                for (int32_t t = 0; t < 2; ++t) {
                    const std::string difference = compareBatch(*tables[t], frame, setup.eye, mesh,
                                                                count, lanes, &outcomes[t]);
                    ASSERT_EQ(difference, "") << table_names[t] << " table, camera " << cam.name
                                              << ", " << kind.name << ", round " << round;
                }
            }
            totals[kind_index].dropped += outcomes[0].dropped;
            totals[kind_index].empty_row += outcomes[0].empty_row;
            totals[kind_index].spans += outcomes[0].spans;
            totals[kind_index].every_row += outcomes[0].every_row;
            totals[kind_index].some_rows += outcomes[0].some_rows;
            totals[kind_index].one_row_spans += outcomes[0].one_row_spans;
        }
    }
    // The cases reach what they are there for: planes through the eye are dropped, triangles
    // across the eye plane take every row, small ones near row centres are both dropped and
    // kept with a few rows, and large ones are kept.
    for (int32_t kind_index = 0; kind_index < kKindCount; ++kind_index) {
        const Outcomes& o = totals[kind_index];
        const Kind kind = kKinds[kind_index].kind;
        const char* name = kKinds[kind_index].name;
        if (kind == Kind::kThroughEye) {
            EXPECT_GT(o.dropped, 0) << name;
        }
        if (kind == Kind::kEyePlane) {
            EXPECT_GT(o.every_row, 0) << name;
        }
        if (kind == Kind::kSubPixel || kind == Kind::kRowEdge || kind == Kind::kSliver) {
            EXPECT_GT(o.some_rows, 0) << name;
            EXPECT_GT(o.one_row_spans, 0) << name;
            EXPECT_GT(o.dropped, 0) << name;
            EXPECT_GT(o.empty_row, 0) << name;
        }
        if (kind == Kind::kLarge) {
            EXPECT_GT(o.some_rows + o.every_row, 0) << name;
            EXPECT_GT(o.spans, 0) << name;
        }
    }
}

RenderSetup setupFor(const CameraCase& cam) {
    kel_render_params params{};
    params.width = cam.width;
    params.height = cam.height;
    std::memcpy(params.eye, cam.eye, sizeof params.eye);
    std::memcpy(params.target, cam.target, sizeof params.target);
    std::memcpy(params.up, cam.up, sizeof params.up);
    params.fov_degrees = cam.fov_degrees;
    return setupCamera(params, cam.width, cam.height);
}

// The pixels a triangle's footprint offers (at most `room` of them, from its first rows), or
// none when makeFootprint drops it.
int32_t footprintPixels(const ScreenFrame& frame, const PrimaryTerms& terms, Vec3 eye, const Tri& t,
                        int32_t room, int32_t* xs, int32_t* ys) {
    Footprint fp;
    if (!makeFootprint(frame, terms, eye, t.p[0], t.p[1], t.p[2], &fp)) {
        return 0;
    }
    int32_t n = 0;
    for (int32_t y = fp.row_first; y <= fp.row_last && n < room; ++y) {
        int32_t first = 0;
        int32_t last = 0;
        if (!rowSpan(fp, frame.width, y, &first, &last)) {
            continue;
        }
        for (int32_t x = first; x <= last && n < room; ++x) {
            xs[n] = x;
            ys[n] = y;
            ++n;
        }
    }
    return n;
}

// Lists of up to eight triangles of every kind, their footprints' pixels mixed with pixels
// anywhere in the picture, in entry counts that leave a last group short: every table's test
// of each entry must be the scalar row test of that one pixel against the entry's triangle,
// bit for bit (the acceptance, t where accepted, the direction always).
TEST(PixelList, EveryTableTestsEachEntryAsTheRowTestDoes) {
    const Kernels* tables[2] = {&scalarKernels(), &avx2Kernels()};
    const char* table_names[2] = {"scalar", "avx2"};
    Rng rng{0x11575};
    int64_t accepted_total = 0;
    int64_t rejected_total = 0;
    for (const CameraCase& cam : kCameras) {
        const RenderSetup setup = setupFor(cam);
        ScreenFrame frame;
        ASSERT_TRUE(makeScreenFrame(setup, cam.width, cam.height, &frame)) << cam.name;
        for (int32_t round = 0; round < 300; ++round) {
            PixelList list;
            std::memset(&list, 0xA5, sizeof list);
            list.triangles = 1 + static_cast<int32_t>(rng.next() % kListTriangles);
            list.pixels = 0;
            PrimaryTerms terms[kListTriangles];
            for (int32_t slot = 0; slot < list.triangles; ++slot) {
                const Kind kind = kKinds[rng.next() % (sizeof kKinds / sizeof kKinds[0])].kind;
                const Tri t = makeTriangle(rng, kind, setup, cam);
                terms[slot] = primaryTerms(setup.eye, t.p[0], t.p[1], t.p[2]);
                storeListTerms(&list, slot, terms[slot]);
                list.triangle[slot] = static_cast<uint32_t>(slot);
                int32_t xs[kListPixels];
                int32_t ys[kListPixels];
                const int32_t room = (kListPixels - list.pixels) / (list.triangles - slot);
                const int32_t n = footprintPixels(frame, terms[slot], setup.eye, t, room, xs, ys);
                for (int32_t i = 0; i < n; ++i) {
                    list.x[list.pixels] = xs[i];
                    list.y[list.pixels] = ys[i];
                    list.slot[list.pixels] = slot;
                    ++list.pixels;
                }
            }
            // A few pixels anywhere, against any slot, while there is room.
            while (list.pixels < kListPixels && rng.next() % 4 != 0) {
                list.x[list.pixels] =
                    static_cast<int32_t>(rng.next() % static_cast<uint64_t>(cam.width));
                list.y[list.pixels] =
                    static_cast<int32_t>(rng.next() % static_cast<uint64_t>(cam.height));
                list.slot[list.pixels] =
                    static_cast<int32_t>(rng.next() % static_cast<uint64_t>(list.triangles));
                ++list.pixels;
            }
            for (int32_t e = list.pixels; e % 8 != 0; ++e) {  // the renderer's padding
                list.x[e] = list.x[0];
                list.y[e] = list.y[0];
                list.slot[e] = list.slot[0];
            }
            for (int32_t first = 0; first < list.pixels; first += 8) {
                const int32_t n = list.pixels - first < 8 ? list.pixels - first : 8;
                for (int32_t tb = 0; tb < 2; ++tb) {
                    // The tests read the camera and the picture's size only.
                    const mellarin::MeshView no_mesh{};
                    const mellarin::Frame picture = mellarin_test::testFrame(
                        no_mesh, setup, nullptr, cam.width, cam.height, nullptr, *tables[tb]);
                    PrimaryRays rays;
                    const uint32_t got = listTest(*tables[tb], picture, list, first, n, &rays);
                    ASSERT_EQ(got & ~((1u << n) - 1u), 0u) << table_names[tb];
                    for (int32_t i = 0; i < n; ++i) {
                        const int32_t e = first + i;
                        PrimaryRays want_rays;
                        const uint32_t want = rowTest(scalarKernels(), picture, terms[list.slot[e]],
                                                      list.x[e], 1, list.y[e], &want_rays);
                        const std::string where = std::string(table_names[tb]) + " table, camera " +
                                                  cam.name + ", round " + std::to_string(round) +
                                                  ", entry " + std::to_string(e);
                        ASSERT_EQ((got >> i & 1u) != 0, want != 0) << where;
                        const float got_d[3] = {rays.dx[i], rays.dy[i], rays.dz[i]};
                        const float want_dir[3] = {want_rays.dx[0], want_rays.dy[0],
                                                   want_rays.dz[0]};
                        ASSERT_TRUE(sameBits(got_d, want_dir, sizeof got_d)) << where;
                        if (want != 0) {
                            ASSERT_TRUE(sameBits(&rays.t[i], &want_rays.t[0], sizeof(float)))
                                << where;
                        }
                        if (tb == 0) {
                            accepted_total += want != 0 ? 1 : 0;
                            rejected_total += want != 0 ? 0 : 1;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(accepted_total, 1000);
    EXPECT_GT(rejected_total, 1000);
}

// For every pixel whose ray intersectTriangle accepts, the holder's t (heldRayT, and each
// table's held_t entry) is exactly the t it reports: triangles of every kind, and ones with a
// NaN or infinite corner (accepted with a NaN t, which must stay NaN).
TEST(HeldRayT, IsTheTIntersectTriangleReports) {
    const Kernels* tables[2] = {&scalarKernels(), &avx2Kernels()};
    Rng rng{0xfeed};
    int64_t accepted = 0;
    int64_t nan_t = 0;
    for (const CameraCase& cam : kCameras) {
        const RenderSetup setup = setupFor(cam);
        ScreenFrame frame;
        ASSERT_TRUE(makeScreenFrame(setup, cam.width, cam.height, &frame)) << cam.name;
        for (int32_t round = 0; round < 1500; ++round) {
            const Kind kind = kKinds[rng.next() % (sizeof kKinds / sizeof kKinds[0])].kind;
            Tri t = makeTriangle(rng, kind, setup, cam);
            int32_t xs[64];
            int32_t ys[64];
            int32_t n = footprintPixels(frame, primaryTerms(setup.eye, t.p[0], t.p[1], t.p[2]),
                                        setup.eye, t, 64, xs, ys);
            if (round % 10 == 0) {
                const float wild[2] = {std::nanf(""), INFINITY};
                const int32_t corner = static_cast<int32_t>(rng.next() % 3);
                const float value = wild[round % 20 == 0 ? 0 : 1];
                (rng.next() & 1 ? t.p[corner].x : t.p[corner].z) = value;
                for (n = 0; n < 8; ++n) {
                    xs[n] = static_cast<int32_t>(rng.next() % static_cast<uint64_t>(cam.width));
                    ys[n] = static_cast<int32_t>(rng.next() % static_cast<uint64_t>(cam.height));
                }
            }
            Triangle tri{};
            tri.pos0 = t.p[0];
            tri.pos1 = t.p[1];
            tri.pos2 = t.p[2];
            for (int32_t i = 0; i < n; ++i) {
                const Vec3 d = primaryDirection(setup, xs[i], ys[i], cam.width, cam.height);
                Hit hit = emptyHit();
                if (!intersectTriangle(setup.eye, d, tri, &hit)) {
                    continue;
                }
                ++accepted;
                nan_t += std::isnan(hit.t) ? 1 : 0;
                const float got[3] = {heldRayT(setup.eye, d, t.p[0], t.p[1], t.p[2]),
                                      heldT(*tables[0], setup.eye, d, t.p[0], t.p[1], t.p[2]),
                                      heldT(*tables[1], setup.eye, d, t.p[0], t.p[1], t.p[2])};
                // A NaN t only ever meets comparisons, which are false whatever its sign and
                // payload (and those the compiler may give either way); any other t, bit for bit.
                for (const float g : got) {
                    ASSERT_TRUE(std::isnan(hit.t) ? std::isnan(g)
                                                  : sameBits(&g, &hit.t, sizeof(float)))
                        << "camera " << cam.name << ", round " << round << ", pixel " << xs[i]
                        << ", " << ys[i] << ": " << g << " against " << hit.t;
                }
            }
        }
    }
    EXPECT_GT(accepted, 10000);
    EXPECT_GT(nan_t, 0);
}

}  // namespace

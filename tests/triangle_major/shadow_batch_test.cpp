// The batched shadow query against the walk's anyHit on rays aimed where rounding decides:
// origins on the lines through a triangle's edges and corners along the light, slightly inside
// and outside, near and far, for triangles of every shape including slivers whose determinant
// sits near the threshold and triangles almost parallel to the light. Every ray must come out
// occluded exactly when anyHit says so, through both kernel tables.
#include "render/triangle_major/shadows/shadow_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "geometry/intersect.h"
#include "geometry/magnitude_limits.h"
#include "geometry/scene_query.h"
#include "geometry/triangle.h"
#include "render/cpu_features.h"
#include "render/shading.h"
#include "support/random.h"
#include "triangle_major/test_frame.h"

namespace {

using namespace mellarin;
using namespace mellarin::triangle_major;

using mellarin::test::Rng;

Vec3 randomUnit(Rng& rng) {
    return normalize(Vec3{rng.uniform(-1, 1), rng.uniform(-1, 1), rng.uniform(-1, 1)});
}

// The mesh view of a triangle soup (positions only).
MeshView soupView(const std::vector<float>& positions, const std::vector<uint32_t>& indices) {
    return MeshView{
        positions.data(), static_cast<int32_t>(positions.size()), nullptr, 0, nullptr, 0,
        indices.data(),   static_cast<int32_t>(indices.size())};
}

// The kernel tables this CPU runs: the scalar one, and the AVX2 one where it can.
std::vector<const Kernels*> kernelTables() {
    std::vector<const Kernels*> tables{&scalarKernels()};
    if (cpuSupportsAvx2Fma()) tables.push_back(&avx2Kernels());
    return tables;
}

// Both ways of streaming the triangles, whichever a render call would choose for the mesh.
constexpr ShadowStreaming kStreamings[] = {ShadowStreaming::kLeaves, ShadowStreaming::kWholeGroups};

const char* streamingName(ShadowStreaming streaming) {
    return streaming == ShadowStreaming::kLeaves ? " leaves" : " whole groups";
}

// A work area with an empty batch and the shadow bounds of the soup, as a render call makes
// them, streaming as asked.
std::unique_ptr<ShadowWork> shadowWorkFor(const MeshView& mesh, const std::vector<float>& positions,
                                          Vec3 light, const Kernels& kernels,
                                          ShadowStreaming streaming) {
    auto work = std::make_unique<ShadowWork>();
    work->wild_count = 0;
    layOutShadowWork(*work, ShadowStreaming::kLeaves);
    float lo[3] = {positions[0], positions[1], positions[2]};
    float hi[3] = {positions[0], positions[1], positions[2]};
    for (size_t i = 0; i < positions.size(); ++i) {
        lo[i % 3] = std::fmin(lo[i % 3], positions[i]);
        hi[i % 3] = std::fmax(hi[i % 3], positions[i]);
    }
    buildShadowRuns(mesh, nullptr, static_cast<uint32_t>(mesh.index_count / 3), light, lo, hi,
                    kernels, &work->runs);
    layOutShadowWork(*work, streaming);
    return work;
}

struct Tally {
    int32_t queued = 0;
    int32_t occluded = 0;
};

// One round: a few triangles and a batch of rays aimed at their edges and corners, around
// `centre` (far from the origin, the float rounding of light-space coordinates outgrows the
// bounds' own widening).
void runRound(uint64_t seed, Vec3 centre, const Kernels& kernels, ShadowStreaming streaming,
              Tally* tally) {
    Rng rng{seed};
    const Vec3 light = randomUnit(rng);
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    const int32_t triangles = 1 + static_cast<int32_t>(rng.unit() * 6);
    for (int32_t k = 0; k < triangles; ++k) {
        const Vec3 c =
            add(centre, Vec3{rng.uniform(-2, 2), rng.uniform(-2, 2), rng.uniform(-2, 2)});
        const float size = std::pow(10.0f, rng.uniform(-3.5f, 0.5f));
        Vec3 a = randomUnit(rng);
        Vec3 b = randomUnit(rng);
        const double shape = rng.unit();
        if (shape < 0.3) {
            b = normalize(add(a, scale(randomUnit(rng), 1e-3f)));  // sliver
        } else if (shape < 0.6) {
            // Almost parallel to the light: the second edge close to it.
            b = normalize(add(light, scale(randomUnit(rng), std::pow(10.0f, rng.uniform(-4, -1)))));
        }
        const Vec3 p[3] = {c, add(c, scale(a, size)),
                           add(c, scale(b, size * rng.uniform(0.2f, 3)))};
        for (const Vec3& q : p) positions.insert(positions.end(), {q.x, q.y, q.z});
        const uint32_t base = static_cast<uint32_t>(k * 3);
        indices.insert(indices.end(), {base, base + 1, base + 2});
    }
    const MeshView mesh = soupView(positions, indices);

    RenderSetup setup{};
    setup.light = light;
    setup.shadows_on = true;
    const std::unique_ptr<ShadowWork> work =
        shadowWorkFor(mesh, positions, light, kernels, streaming);

    const int32_t rays = work->batch.capacity + 37;  // more than one batch
    std::vector<uint8_t> rgba(static_cast<size_t>(rays) * 4, 0);
    kel_render_stats stats{};
    const mellarin::Frame call =
        mellarin_test::testFrame(mesh, setup, rgba.data(), rays, 1, &stats, kernels);
    std::vector<uint8_t> want(static_cast<size_t>(rays));
    for (int32_t r = 0; r < rays; ++r) {
        // A point on an edge line of a triangle (weights summing to 1, one of them near 0),
        // then back along the light by a distance over several decades.
        const int32_t k = static_cast<int32_t>(rng.unit() * triangles) % triangles;
        const float* t = &positions[static_cast<size_t>(k) * 9];
        const float edge = static_cast<float>(rng.unit());
        const float off = static_cast<float>((rng.unit() - 0.5) * 4e-6);
        float w[3] = {edge, 1.0f - edge - off, off};
        if (rng.unit() < 0.2) {
            w[0] = 1.0f - off;
            w[1] = off;
            w[2] = 0.0f;
        }
        const int32_t rot = static_cast<int32_t>(rng.unit() * 3) % 3;
        Vec3 x{0, 0, 0};
        for (int32_t i = 0; i < 3; ++i) {
            const float* q = t + 3 * ((i + rot) % 3);
            x = add(x, scale(Vec3{q[0], q[1], q[2]}, w[i]));
        }
        const float back = std::pow(10.0f, rng.uniform(-4.0f, 5.0f));
        const Vec3 origin = sub(x, scale(light, back));
        if (!shadowOriginBatchable(origin)) continue;
        want[static_cast<size_t>(r)] =
            anyHit(mesh, origin, light, kShadowMaxT, Rgb8{0, 0, 0}) ? 1 : 0;
        tally->queued += 1;
        tally->occluded += want[static_cast<size_t>(r)];
        queueShadowRay(*work, call, origin, r, 0, Rgb8{10, 10, 10}, Rgb8{20, 20, 20});
    }
    flushShadowRays(*work, call);
    int32_t counted = 0;
    for (int32_t r = 0; r < rays; ++r) {
        const uint8_t got = rgba[static_cast<size_t>(r) * 4];
        if (got == 0) continue;  // not queued
        ASSERT_EQ(got == 20, want[static_cast<size_t>(r)] == 1)
            << "seed " << seed << " ray " << r << streamingName(streaming);
        counted += got == 20 ? 1 : 0;
    }
    EXPECT_EQ(stats.shadowed_pixels, counted);
}

TEST(ShadowBatch, AgreesWithTheWalksQueryOnEdgeAimedRays) {
    Tally tally;
    const std::vector<const Kernels*> tables = kernelTables();
    for (const Kernels* kernels : tables) {
        for (const ShadowStreaming streaming : kStreamings) {
            for (uint64_t seed = 1; seed <= 150; ++seed) {
                runRound(seed, Vec3{0, 0, 0}, *kernels, streaming, &tally);
                if (HasFatalFailure()) return;
            }
            for (uint64_t seed = 151; seed <= 250; ++seed) {
                runRound(seed, Vec3{3000.0f, -2500.0f, 1700.0f}, *kernels, streaming, &tally);
                if (HasFatalFailure()) return;
            }
        }
    }
    // Both answers occur often: the rays straddle the edges.
    EXPECT_GT(tally.occluded, tally.queued / 10);
    EXPECT_LT(tally.occluded, tally.queued - tally.queued / 10);
}

// Small batches among many leaves: a mesh of a few thousand small triangles along a curled
// strip (consecutive triangles close together, so the leaves and groups have tight boxes),
// and each batch of a few rays aimed at the edges and corners of one triangle, so
// that the batch's boxes sit at a leaf's or group's edge where a bound shrunk by a step would
// leave an occluder out, and at the triangle's own edge for the footprint cull. Two of the
// strips come in random order, where streaming whole groups merges the groups (their boxes
// overlap anyway) and the batch grows into their room; the ordered ones keep their groups.
TEST(ShadowBatch, LocalBatchesAtTheEdgesOfLeavesAndGroups) {
    const std::vector<const Kernels*> tables = kernelTables();
    int32_t queued = 0;
    int32_t occluded = 0;
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        Rng rng{seed * 7919};
        const Vec3 light = randomUnit(rng);
        std::vector<float> positions;
        std::vector<uint32_t> indices;
        const int32_t triangles = 1500 + static_cast<int32_t>(rng.unit() * 1500);
        // Half the meshes far from the origin, where the float rounding of light-space
        // coordinates outgrows the bounds' own widening.
        const Vec3 far = seed > 3 ? Vec3{3000.0f, -2500.0f, 1700.0f} : Vec3{0, 0, 0};
        for (int32_t k = 0; k < triangles; ++k) {
            const float s = static_cast<float>(k) * 0.004f;
            const Vec3 c =
                add(far, Vec3{std::cos(s) * (1.0f + 0.2f * std::sin(7.0f * s)), std::sin(s),
                              0.3f * std::sin(3.0f * s) + rng.uniform(-0.01f, 0.01f)});
            // Every 300th triangle is large: its group's box and spread are not its merged
            // neighbours'.
            const float size = k % 300 == 7 ? 0.3f : std::pow(10.0f, rng.uniform(-2.5f, -1.5f));
            const Vec3 p[3] = {c, add(c, scale(randomUnit(rng), size)),
                               add(c, scale(randomUnit(rng), size))};
            for (const Vec3& q : p) positions.insert(positions.end(), {q.x, q.y, q.z});
            const uint32_t base = static_cast<uint32_t>(k * 3);
            indices.insert(indices.end(), {base, base + 1, base + 2});
        }
        const bool shuffled = seed == 3 || seed == 6;
        if (shuffled) {
            for (int32_t k = triangles - 1; k > 0; --k) {
                const int32_t j = static_cast<int32_t>(rng.unit() * (k + 1)) % (k + 1);
                std::swap_ranges(positions.begin() + 9 * k, positions.begin() + 9 * k + 9,
                                 positions.begin() + 9 * j);
            }
        }
        std::vector<int32_t> large;
        for (int32_t k = 0; k < triangles; ++k) {
            if (std::fabs(positions[static_cast<size_t>(k) * 9 + 3] -
                          positions[static_cast<size_t>(k) * 9]) > 0.1f ||
                std::fabs(positions[static_cast<size_t>(k) * 9 + 4] -
                          positions[static_cast<size_t>(k) * 9 + 1]) > 0.1f) {
                large.push_back(k);
            }
        }
        const MeshView mesh = soupView(positions, indices);
        RenderSetup setup{};
        setup.light = light;
        setup.shadows_on = true;
        // One work area per kernel table and way of streaming; each round's rays go through
        // all of them.
        std::vector<std::unique_ptr<ShadowWork>> works;
        std::vector<const Kernels*> work_tables;
        for (const Kernels* kernels : tables) {
            for (const ShadowStreaming streaming : kStreamings) {
                works.push_back(shadowWorkFor(mesh, positions, light, *kernels, streaming));
                work_tables.push_back(kernels);
                const ShadowWork& work = *works.back();
                const ShadowWork& leaves = *works[works.size() - 1 - (streaming != kStreamings[0])];
                if (streaming == ShadowStreaming::kLeaves) {
                    ASSERT_GT(work.runs.count, 1) << "seed " << seed;
                } else if (shuffled) {
                    ASSERT_LT(work.runs.count, leaves.runs.count) << "seed " << seed;
                    ASSERT_GT(work.batch.capacity, kWideShadowBatch) << "seed " << seed;
                } else {
                    ASSERT_EQ(work.runs.count, leaves.runs.count) << "seed " << seed;
                }
            }
        }
        constexpr int32_t kRays = 4;
        std::vector<uint8_t> rgba(static_cast<size_t>(kRays) * 4);
        for (int32_t round = 0; round < 400; ++round) {
            // A quarter of the rounds aim at the large triangles.
            const int32_t target = round % 4 == 0 && !large.empty()
                                       ? large[static_cast<size_t>(round / 4) % large.size()]
                                       : static_cast<int32_t>(rng.unit() * (triangles - 4));
            Vec3 origins[kRays];
            bool want[kRays];
            for (int32_t r = 0; r < kRays; ++r) {
                const float* t = &positions[static_cast<size_t>(target) * 9];
                // Near a corner (which may be the leaf's extreme) or on an edge line.
                const float edge = rng.unit() < 0.5 ? 1.0f : static_cast<float>(rng.unit());
                const float off = static_cast<float>((rng.unit() - 0.5) * 4e-6);
                const float w[3] = {edge - off, 1.0f - edge, off};
                const int32_t rot = static_cast<int32_t>(rng.unit() * 3) % 3;
                Vec3 x{0, 0, 0};
                for (int32_t i = 0; i < 3; ++i) {
                    const float* q = t + 3 * ((i + rot) % 3);
                    x = add(x, scale(Vec3{q[0], q[1], q[2]}, w[i]));
                }
                origins[r] = sub(x, scale(light, std::pow(10.0f, rng.uniform(-7, 0))));
                want[r] = anyHit(mesh, origins[r], light, kShadowMaxT, Rgb8{0, 0, 0});
                queued += 1;
                occluded += want[r] ? 1 : 0;
            }
            for (size_t k = 0; k < works.size(); ++k) {
                std::fill(rgba.begin(), rgba.end(), uint8_t{0});
                kel_render_stats stats{};
                const mellarin::Frame call = mellarin_test::testFrame(
                    mesh, setup, rgba.data(), kRays, 1, &stats, *work_tables[k]);
                for (int32_t r = 0; r < kRays; ++r) {
                    queueShadowRay(*works[k], call, origins[r], r, 0, Rgb8{10, 10, 10},
                                   Rgb8{20, 20, 20});
                }
                flushShadowRays(*works[k], call);
                for (int32_t r = 0; r < kRays; ++r) {
                    ASSERT_EQ(rgba[static_cast<size_t>(r) * 4] == 20, want[r])
                        << "seed " << seed << " round " << round << " ray " << r << " work " << k;
                }
            }
        }
    }
    EXPECT_GT(occluded, queued / 10);
    EXPECT_LT(occluded, queued - queued / 10);
}

// How far x lies outside [lo, hi] (0 inside).
double outside(double x, double lo, double hi) {
    return x < lo ? lo - x : x > hi ? x - hi : 0.0;
}

// Triangles almost parallel to the light, and origins across the light beyond the edge that
// runs along it: there the float test's barycentric errors (of the size of eps times the
// origin's distance over the tiny determinant) move the accepted region across the light by a
// distance growing like one over the cosine of the incidence, far beyond the rounding the
// batch's other widenings cover, so only the leaves' reach (delta) keeps these occluders in.
// The origins sit on a fine logarithmic lattice of distances beyond the edge (one triangle a
// mesh); the test counts the occluded rays whose origin lies outside the triangle's extent
// across the light by more than ten times what its own footprint is widened by besides delta,
// so that it cannot pass without such rays. (How far behind an origin the plane may be met, behind,
// is not what these rays test: the along-light test widens by delta as well, and accepted rays from
// origins near a grazing triangle's top corner come out past it along the light by well under a
// hundredth of delta.)
TEST(ShadowBatch, GrazingTrianglesOccludeOriginsBeyondTheirExtentAcrossTheLight) {
    const std::vector<const Kernels*> tables = kernelTables();
    Rng rng{2718};
    int32_t queued = 0;
    int32_t occluded = 0;
    int32_t beyond = 0;
    for (int32_t round = 0; round < 40; ++round) {
        const Vec3 light = randomUnit(rng);
        const Vec3 c{rng.uniform(-1, 1), rng.uniform(-1, 1), rng.uniform(-1, 1)};
        const float size = std::pow(10.0f, rng.uniform(-1.0f, 0.5f));
        const Vec3 a = randomUnit(rng);
        // The second edge within 1e-5 .. 1e-3 of the light: the determinant stays well above
        // the threshold and the reach usable (bounded leaves).
        const Vec3 b =
            normalize(add(light, scale(randomUnit(rng), std::pow(10.0f, rng.uniform(-5, -3)))));
        const Vec3 p[3] = {c, add(c, scale(a, size)),
                           add(c, scale(b, size * rng.uniform(0.5f, 2)))};
        double per_distance = 0.0;
        double reach = 0.0;
        if (!shadowReach(sub(p[1], p[0]), sub(p[2], p[0]), light, &per_distance, &reach) ||
            !(per_distance < 1e300)) {
            continue;
        }
        std::vector<float> positions;
        for (const Vec3& q : p) positions.insert(positions.end(), {q.x, q.y, q.z});
        const std::vector<uint32_t> indices{0, 1, 2};
        const MeshView mesh = soupView(positions, indices);
        RenderSetup setup{};
        setup.light = light;
        setup.shadows_on = true;

        // Origins back along the light from points beyond the edge p0 p2 (barycentric weight
        // of p1 from -1e-1 down to -1e-9, 64 steps a decade), every eighth one inside it.
        const double back = std::pow(10.0, static_cast<double>(rng.uniform(-1.0f, 1.5f)));
        std::vector<Vec3> origins;
        for (int32_t r = 0; r < kShadowBatch; ++r) {
            const double along_edge = 0.05 + 0.9 * rng.unit();
            const double beyond_edge =
                (r % 8 == 0 ? 1.0 : -1.0) * std::pow(10.0, -1.0 - 8.0 * r / kShadowBatch);
            const double w[3] = {1.0 - along_edge - beyond_edge, beyond_edge, along_edge};
            double xd[3] = {0, 0, 0};
            for (int32_t k = 0; k < 3; ++k) {
                for (int32_t i = 0; i < 3; ++i) xd[i] += w[k] * static_cast<double>((&p[k].x)[i]);
            }
            origins.push_back(
                Vec3{static_cast<float>(xd[0] - back * static_cast<double>(light.x)),
                     static_cast<float>(xd[1] - back * static_cast<double>(light.y)),
                     static_cast<float>(xd[2] - back * static_cast<double>(light.z))});
        }
        double box_magnitude = 0.0;
        for (int32_t i = 0; i < 3; ++i) {
            double m = 0.0;
            for (const Vec3& o : origins)
                m = std::fmax(m, std::fabs(static_cast<double>((&o.x)[i])));
            box_magnitude += m;
        }
        // Each table and way of streaming, with the rays in one batch and in batches of eight
        // (small boxes of origins, against which a grazing triangle's bounds are wide).
        for (size_t w = 0; w < 4 * tables.size(); ++w) {
            const Kernels* kernels = tables[w / 4];
            const ShadowStreaming streaming = kStreamings[w / 2 % 2];
            const bool batches_of_eight = w % 2 == 1;
            const char* name = kernels == &scalarKernels() ? " scalar" : " avx2";
            const std::unique_ptr<ShadowWork> work =
                shadowWorkFor(mesh, positions, light, *kernels, streaming);
            const ShadowRuns& runs = work->runs;
            // What the batch widens a triangle's footprint by besides delta (the window's
            // slack, the origins' rounding, the corners' float coordinates), ten times over.
            const double others = 10.0 * (2e-7 * box_magnitude + 1e-6 * runs.magnitude);
            double lo[3];
            double hi[3];
            for (int32_t k = 0; k < 3; ++k) {
                lo[k] = HUGE_VAL;
                hi[k] = -HUGE_VAL;
                for (const Vec3& q : p) {
                    lo[k] = std::fmin(lo[k], lightSpace(runs.axis[k], q));
                    hi[k] = std::fmax(hi[k], lightSpace(runs.axis[k], q));
                }
            }
            std::vector<uint8_t> rgba(static_cast<size_t>(kShadowBatch) * 4, 0);
            kel_render_stats stats{};
            const mellarin::Frame call = mellarin_test::testFrame(
                mesh, setup, rgba.data(), kShadowBatch, 1, &stats, *kernels);
            std::vector<uint8_t> want(static_cast<size_t>(kShadowBatch));
            for (int32_t r = 0; r < kShadowBatch; ++r) {
                const Vec3 o = origins[static_cast<size_t>(r)];
                want[static_cast<size_t>(r)] =
                    anyHit(mesh, o, light, kShadowMaxT, Rgb8{0, 0, 0}) ? 1 : 0;
                queueShadowRay(*work, call, o, r, 0, Rgb8{10, 10, 10}, Rgb8{20, 20, 20});
                if (batches_of_eight && r % 8 == 7) flushShadowRays(*work, call);
                if (want[static_cast<size_t>(r)] == 0) continue;
                occluded += 1;
                const double across =
                    std::fmax(outside(lightSpace(runs.axis[kAcrossA], o), lo[0], hi[0]),
                              outside(lightSpace(runs.axis[kAcrossB], o), lo[1], hi[1]));
                beyond += across > others ? 1 : 0;
            }
            flushShadowRays(*work, call);
            for (int32_t r = 0; r < kShadowBatch; ++r) {
                ASSERT_EQ(rgba[static_cast<size_t>(r) * 4] == 20, want[static_cast<size_t>(r)] == 1)
                    << "round " << round << " ray " << r << name << streamingName(streaming)
                    << (batches_of_eight ? " in batches of eight" : "");
            }
            queued += kShadowBatch;
        }
    }
    EXPECT_GT(beyond, 0);
    EXPECT_GT(occluded, queued / 10);
    EXPECT_LT(occluded, queued - queued / 10);
}

// The eight-ray kernels lane by lane against intersectTriangle, on origins aimed at the edges
// and corners (where the last bit of u, v or u + v decides), at the triangle's own corner
// (tvec zero) and far back along the light (t near kShadowMaxT), for triangles whose
// determinant sits near the threshold; a short group must leave its unused lanes clear.
TEST(ShadowBatch, EightRayKernelsMatchIntersectTriangleLaneByLane) {
    const std::vector<const Kernels*> tables = kernelTables();
    Rng rng{99};
    int32_t rejected_triangles = 0;
    int32_t occluded = 0;
    int32_t tested = 0;
    for (int32_t round = 0; round < 4000; ++round) {
        const Vec3 light = randomUnit(rng);
        const Vec3 c{rng.uniform(-3, 3), rng.uniform(-3, 3), rng.uniform(-3, 3)};
        const float size = std::pow(10.0f, rng.uniform(-4.0f, 1.0f));
        const Vec3 a = randomUnit(rng);
        Vec3 b = randomUnit(rng);
        if (round % 3 == 1) {
            b = normalize(add(light, scale(randomUnit(rng), std::pow(10.0f, rng.uniform(-5, -1)))));
        }
        const Vec3 p[3] = {c, add(c, scale(a, size)),
                           add(c, scale(b, size * rng.uniform(0.3f, 2)))};
        const Triangle tri{p[0], p[1], p[2], {}, {}, {}, {}, {}, {}};
        ShadowTerms terms;
        const bool usable = shadowTerms(p[0], p[1], p[2], light, &terms);
        float ox[8];
        float oy[8];
        float oz[8];
        bool want[8];
        for (int32_t i = 0; i < 8; ++i) {
            const float edge = static_cast<float>(rng.unit());
            const float off = static_cast<float>((rng.unit() - 0.5) * 1e-6);
            const float w[3] = {edge, 1.0f - edge - off, off};
            const int32_t rot = static_cast<int32_t>(rng.unit() * 3) % 3;
            Vec3 x{0, 0, 0};
            for (int32_t k = 0; k < 3; ++k) x = add(x, scale(p[(k + rot) % 3], w[k]));
            if (i == 7) x = p[0];
            const float back = i == 6 ? 999999.9f : std::pow(10.0f, rng.uniform(-6.0f, 5.0f));
            const Vec3 o = sub(x, scale(light, back));
            ox[i] = o.x;
            oy[i] = o.y;
            oz[i] = o.z;
            Hit hit = emptyHit();
            want[i] = intersectTriangle(o, light, tri, &hit) && hit.t < kShadowMaxT;
        }
        if (!usable) {
            rejected_triangles += 1;
            for (int32_t i = 0; i < 8; ++i) ASSERT_FALSE(want[i]) << "round " << round;
            continue;
        }
        const int32_t n = round % 5 == 0 ? 1 + round % 7 : 8;
        uint32_t expected = 0;
        for (int32_t i = 0; i < n; ++i) expected |= want[i] ? 1u << i : 0u;
        for (const Kernels* kernels : tables) {
            ASSERT_EQ(shadowRaysTest(*kernels, terms, ox, oy, oz, n), expected)
                << "round " << round << (kernels == &scalarKernels() ? " scalar" : " avx2");
        }
        tested += n;
        occluded += __builtin_popcount(expected);
    }
    // Both answers occur often, and some triangles fall to the determinant test.
    EXPECT_GT(occluded, tested / 10);
    EXPECT_LT(occluded, tested - tested / 10);
    EXPECT_GT(rejected_triangles, 0);
}

// The row kernel (select, then the exact test in place) against shadowOccludes ray by ray: a
// run of origins, some aimed at the triangle's edges, in a batch's arrays at an offset and of
// every length up to three runs of eight, with light-space coordinates that the selection's
// ends cut through (ends equal to a coordinate included), some rays already occluded (never
// counted again), and triangles whose determinant shadowTerms rejects (no ray marked).
TEST(ShadowBatch, RowKernelsSelectAndTestAsShadowOccludes) {
    const std::vector<const Kernels*> tables = kernelTables();
    Rng rng{4242};
    constexpr int32_t kSlots = 40;  // 8 readable past every run
    int32_t marked_total = 0;
    int32_t selected_total = 0;
    int32_t rejected_triangles = 0;
    for (int32_t round = 0; round < 3000; ++round) {
        const Vec3 light = randomUnit(rng);
        const Vec3 c{rng.uniform(-3, 3), rng.uniform(-3, 3), rng.uniform(-3, 3)};
        const float size = std::pow(10.0f, rng.uniform(-4.0f, 1.0f));
        const Vec3 a = randomUnit(rng);
        Vec3 b = randomUnit(rng);
        if (round % 4 == 1) {
            b = normalize(add(light, scale(randomUnit(rng), std::pow(10.0f, rng.uniform(-8, -1)))));
        }
        const Vec3 p[3] = {c, add(c, scale(a, size)),
                           add(c, scale(b, size * rng.uniform(0.3f, 2)))};
        ShadowTerms reference{};
        const bool usable = shadowTerms(p[0], p[1], p[2], light, &reference);
        rejected_triangles += usable ? 0 : 1;
        float ox[kSlots], oy[kSlots], oz[kSlots];
        float across_a[kSlots], across_b[kSlots], along[kSlots];
        uint8_t occluded[kSlots];
        for (int32_t i = 0; i < kSlots; ++i) {
            const float edge = static_cast<float>(rng.unit());
            const float off = static_cast<float>((rng.unit() - 0.5) * 1e-6);
            const float w[3] = {edge, 1.0f - edge - off, off};
            Vec3 x{0, 0, 0};
            for (int32_t k = 0; k < 3; ++k) x = add(x, scale(p[k], w[k]));
            const Vec3 o = sub(x, scale(light, std::pow(10.0f, rng.uniform(-6.0f, 5.0f))));
            ox[i] = o.x;
            oy[i] = o.y;
            oz[i] = o.z;
            across_a[i] = static_cast<float>(static_cast<int32_t>(rng.unit() * 8));
            across_b[i] = static_cast<float>(static_cast<int32_t>(rng.unit() * 8));
            along[i] = static_cast<float>(static_cast<int32_t>(rng.unit() * 8));
            occluded[i] = rng.unit() < 0.15 ? 1 : 0;
        }
        const ShadowRaySelect select{{static_cast<float>(static_cast<int32_t>(rng.unit() * 3)),
                                      static_cast<float>(static_cast<int32_t>(rng.unit() * 3))},
                                     {static_cast<float>(4 + static_cast<int32_t>(rng.unit() * 4)),
                                      static_cast<float>(4 + static_cast<int32_t>(rng.unit() * 4))},
                                     static_cast<float>(3 + static_cast<int32_t>(rng.unit() * 5))};
        const int32_t s0 = static_cast<int32_t>(rng.unit() * 8);
        const int32_t s1 = s0 + static_cast<int32_t>(rng.unit() * 25);
        uint8_t want[kSlots];
        int32_t want_marked = 0;
        bool any_selected = false;
        for (int32_t i = 0; i < kSlots; ++i) {
            want[i] = occluded[i];
            const bool selected = i >= s0 && i < s1 && occluded[i] == 0 &&
                                  across_a[i] >= select.lo[0] && across_a[i] <= select.hi[0] &&
                                  across_b[i] >= select.lo[1] && across_b[i] <= select.hi[1] &&
                                  along[i] <= select.along_hi;
            any_selected = any_selected || selected;
            selected_total += selected ? 1 : 0;
            if (selected && usable && shadowOccludes(reference, Vec3{ox[i], oy[i], oz[i]})) {
                want[i] = 1;
                want_marked += 1;
            }
        }
        marked_total += want_marked;
        for (const Kernels* kernels : tables) {
            const char* name = kernels == &scalarKernels() ? " scalar" : " avx2";
            uint8_t got[kSlots];
            std::memcpy(got, occluded, sizeof(got));
            const ShadowRunRays rays{across_a, across_b, along, ox, oy, oz, got};
            LazyShadowTerms terms;
            terms.triangle = p;
            terms.light = light;
            terms.state = 0;
            ASSERT_EQ(shadowRunTest(*kernels, rays, s0, s1, select, &terms), want_marked)
                << "round " << round << name;
            ASSERT_EQ(std::memcmp(got, want, sizeof(got)), 0) << "round " << round << name;
            // The terms are worked out only when some ray is selected.
            ASSERT_EQ(terms.state, any_selected ? (usable ? 1 : 2) : 0)
                << "round " << round << name;
        }
    }
    EXPECT_GT(marked_total, selected_total / 10);
    EXPECT_LT(marked_total, selected_total - selected_total / 10);
    EXPECT_GT(rejected_triangles, 0);
}

// The first-corner test against the footprint cull it stands in front of: for triangles of
// every size in a group (a soup around a point, near and far from the origin), footprints of
// every size around random points in light space, and both tables, a triangle with a usable
// bound whose corners' extents (as the pre-pass kernel computes them) meet the footprint
// always has its first corner in the footprint widened by its group's spread; and the widened test
// still drops most triangles (it is not vacuous).
TEST(ShadowBatch, FirstCornerTestKeepsWhatTheFootprintCullKeeps) {
    const std::vector<const Kernels*> tables = kernelTables();
    Rng rng{31337};
    int32_t kept = 0;
    int32_t dropped = 0;
    for (int32_t round = 0; round < 40; ++round) {
        const Vec3 light = randomUnit(rng);
        const Vec3 centre = round % 2 == 0 ? Vec3{0, 0, 0} : Vec3{3000.0f, -2500.0f, 1700.0f};
        std::vector<float> positions;
        std::vector<uint32_t> indices;
        const int32_t triangles = 64 + static_cast<int32_t>(rng.unit() * 200);
        for (int32_t k = 0; k < triangles; ++k) {
            const Vec3 c =
                add(centre, Vec3{rng.uniform(-1, 1), rng.uniform(-1, 1), rng.uniform(-1, 1)});
            const float size = std::pow(10.0f, rng.uniform(-3.0f, -1.5f));
            const Vec3 q[3] = {c, add(c, scale(randomUnit(rng), size)),
                               add(c, scale(randomUnit(rng), size))};
            for (const Vec3& v : q) positions.insert(positions.end(), {v.x, v.y, v.z});
            const uint32_t base = static_cast<uint32_t>(k * 3);
            indices.insert(indices.end(), {base, base + 1, base + 2});
        }
        const MeshView mesh = soupView(positions, indices);
        for (const Kernels* kernels : tables) {
            const char* name = kernels == &scalarKernels() ? " scalar" : " avx2";
            const std::unique_ptr<ShadowWork> work =
                shadowWorkFor(mesh, positions, light, *kernels, ShadowStreaming::kLeaves);
            const ShadowRuns& runs = work->runs;
            float axes[triangle_major::kPrepassAxes][3];
            for (int32_t k = 0; k < triangle_major::kPrepassAxes; ++k) {
                for (int32_t i = 0; i < 3; ++i) {
                    axes[k][i] = static_cast<float>(runs.axis[k < 3 ? k : k - 3][i]);
                }
            }
            for (int32_t probe = 0; probe < 20; ++probe) {
                // A footprint around a random triangle's first corner, of a random size.
                const int32_t at = static_cast<int32_t>(rng.unit() * triangles) % triangles;
                const Vec3 o{positions[static_cast<size_t>(at) * 9],
                             positions[static_cast<size_t>(at) * 9 + 1],
                             positions[static_cast<size_t>(at) * 9 + 2]};
                const double half = std::pow(10.0, static_cast<double>(rng.uniform(-4.0f, -1.0f)));
                triangle_major::ShadowFootprint footprint;
                for (int32_t k = 0; k < 3; ++k) {
                    for (int32_t i = 0; i < 3; ++i) footprint.axis[k][i] = axes[k][i];
                }
                for (int32_t i = 0; i < 2; ++i) {
                    const double x = lightSpace(runs.axis[i], o);
                    footprint.lo[i] = static_cast<float>(x - half);
                    footprint.hi[i] = static_cast<float>(x + half);
                }
                footprint.along_lo = static_cast<float>(lightSpace(runs.axis[kAlong], o) - half);
                for (uint32_t first = 0; first < static_cast<uint32_t>(triangles); first += 8) {
                    const int32_t count = static_cast<int32_t>(
                        std::min<uint32_t>(8u, static_cast<uint32_t>(triangles) - first));
                    triangle_major::ShadowPrepassBlock block;
                    shadowPrepass(*kernels, mesh, nullptr, first, count, axes, block);
                    // The triangles the spread covers: those with a usable bound.
                    double per_distance[8];
                    double reach[8];
                    const uint32_t reachable =
                        shadowReaches(*kernels, block, block.tame, light, per_distance, reach);
                    const int32_t g =
                        static_cast<int32_t>(first / runs.leaf_length) / kShadowLeavesPerGroup;
                    const uint64_t near =
                        shadowNear(*kernels, mesh, nullptr, first, count,
                                   firstCornerFootprint(footprint, runs.group[g].spread));
                    for (int32_t lane = 0; lane < count; ++lane) {
                        const bool meets = block.hi[2][lane] >= footprint.along_lo &&
                                           block.hi[0][lane] >= footprint.lo[0] &&
                                           block.lo[0][lane] <= footprint.hi[0] &&
                                           block.hi[1][lane] >= footprint.lo[1] &&
                                           block.lo[1][lane] <= footprint.hi[1];
                        const bool first_corner_in = (near >> lane & 1u) != 0;
                        const bool covered = (reachable >> lane & 1u) != 0 &&
                                             per_distance[lane] < 1e300 && reach[lane] < 1e300;
                        if (meets && covered) {
                            ASSERT_TRUE(first_corner_in) << "round " << round << " triangle "
                                                         << first << "+" << lane << name;
                        }
                        kept += first_corner_in ? 1 : 0;
                        dropped += first_corner_in ? 0 : 1;
                    }
                }
            }
        }
    }
    EXPECT_GT(dropped, kept);
}

// Bit-for-bit equality of two floats (NaN with NaN of the same bits).
bool sameFloat(float a, float b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// The pre-pass and first-corner kernels through an order take, at each position, the triangle
// the order names: lane for lane the same values as the triangle taken on its own in index
// order, in both tables, for full and short runs, with corners past the positions (read as
// (0, 0, 0)) and wild corners among them.
TEST(ShadowBatch, KernelsFollowTheOrderLaneByLane) {
    Rng rng{4242};
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    constexpr uint32_t kTriangles = 200;
    for (uint32_t k = 0; k < kTriangles; ++k) {
        for (int32_t c = 0; c < 3; ++c) {
            positions.insert(positions.end(),
                             {rng.uniform(-2, 2), rng.uniform(-2, 2), rng.uniform(-2, 2)});
        }
        indices.insert(indices.end(), {3 * k, 3 * k + 1, 3 * k + 2});
    }
    positions[3 * 40] = std::numeric_limits<float>::quiet_NaN();
    positions[3 * 91 + 1] = 5e7f;
    indices[3 * 17] = 1u << 28;  // past the positions
    const MeshView mesh = soupView(positions, indices);
    std::vector<uint32_t> order(kTriangles);
    for (uint32_t k = 0; k < kTriangles; ++k) order[k] = k;
    for (uint32_t k = kTriangles; k > 1; --k) {
        std::swap(order[k - 1], order[static_cast<uint32_t>(rng.unit() * k) % k]);
    }
    float axes[triangle_major::kPrepassAxes][3];
    for (int32_t k = 0; k < triangle_major::kPrepassAxes; ++k) {
        const Vec3 a = randomUnit(rng);
        axes[k][0] = a.x;
        axes[k][1] = a.y;
        axes[k][2] = a.z;
    }
    triangle_major::ShadowFootprint near;
    std::memcpy(near.axis, axes, sizeof(near.axis));
    near.lo[0] = near.lo[1] = -0.8f;
    near.hi[0] = near.hi[1] = 0.9f;
    near.along_lo = -1.5f;
    for (const Kernels* kernels : kernelTables()) {
        const char* name = kernels == &scalarKernels() ? "scalar" : "avx2";
        int32_t near_kept = 0;
        for (uint32_t first = 0; first < kTriangles; first += 37) {
            const int32_t count = static_cast<int32_t>(std::min<uint32_t>(64, kTriangles - first));
            const uint64_t kept = shadowNear(*kernels, mesh, order.data(), first, count, near);
            for (int32_t i = 0; i < count; ++i) {
                const uint64_t alone = shadowNear(*kernels, mesh, nullptr,
                                                  order[first + static_cast<uint32_t>(i)], 1, near);
                ASSERT_EQ(kept >> i & 1u, alone & 1u) << name << " position " << first << "+" << i;
                near_kept += static_cast<int32_t>(alone & 1u);
            }
            const int32_t lanes = std::min(count, 8);
            triangle_major::ShadowPrepassBlock block;
            shadowPrepass(*kernels, mesh, order.data(), first, lanes, axes, block);
            for (int32_t lane = 0; lane < lanes; ++lane) {
                triangle_major::ShadowPrepassBlock single;
                shadowPrepass(*kernels, mesh, nullptr, order[first + static_cast<uint32_t>(lane)],
                              1, axes, single);
                EXPECT_EQ(block.tame >> lane & 1u, single.tame & 1u) << name;
                for (int32_t c = 0; c < 3; ++c) {
                    for (int32_t i = 0; i < 3; ++i) {
                        EXPECT_TRUE(sameFloat(block.p[c][i][lane], single.p[c][i][0])) << name;
                    }
                }
                for (int32_t k = 0; k < triangle_major::kPrepassAxes; ++k) {
                    EXPECT_TRUE(sameFloat(block.lo[k][lane], single.lo[k][0])) << name;
                    EXPECT_TRUE(sameFloat(block.hi[k][lane], single.hi[k][0])) << name;
                }
            }
        }
        EXPECT_GT(near_kept, 0) << name;
    }
}

// The pre-pass's eight-triangle bounds against shadowReach one triangle at a time, bit for bit:
// ordinary triangles, slivers and tiny ones whose determinant sits near the threshold (either
// side of "never hit"), ones almost parallel to the light (no usable bound) and collinear ones,
// over every subset of lanes a block can ask for.
TEST(ShadowBatch, EightTriangleReachMatchesShadowReachLaneByLane) {
    const std::vector<const Kernels*> tables = kernelTables();
    Rng rng{7};
    int32_t never = 0;
    int32_t unbounded = 0;
    int32_t bounded = 0;
    for (int32_t round = 0; round < 3000; ++round) {
        const Vec3 light = randomUnit(rng);
        triangle_major::ShadowPrepassBlock block{};
        for (int32_t lane = 0; lane < 8; ++lane) {
            const Vec3 c{rng.uniform(-50, 50), rng.uniform(-50, 50), rng.uniform(-50, 50)};
            const float size = std::pow(10.0f, rng.uniform(-5.0f, 1.0f));
            const Vec3 a = randomUnit(rng);
            Vec3 b = randomUnit(rng);
            const int32_t shape = (round + lane) % 4;
            if (shape == 1) {
                b = normalize(add(a, scale(randomUnit(rng), std::pow(10.0f, rng.uniform(-7, -2)))));
            } else if (shape == 2) {
                b = normalize(
                    add(light, scale(randomUnit(rng), std::pow(10.0f, rng.uniform(-8, -2)))));
            } else if (shape == 3 && lane % 2 == 0) {
                b = a;  // collinear
            }
            const Vec3 p[3] = {c, add(c, scale(a, size)),
                               add(c, scale(b, size * rng.uniform(0.2f, 3)))};
            for (int32_t corner = 0; corner < 3; ++corner) {
                block.p[corner][0][lane] = p[corner].x;
                block.p[corner][1][lane] = p[corner].y;
                block.p[corner][2][lane] = p[corner].z;
            }
        }
        const uint32_t lanes = round % 3 == 0 ? static_cast<uint32_t>(rng.unit() * 256) : 0xFFu;
        uint32_t expected = 0;
        double want_distance[8];
        double want_reach[8];
        for (int32_t lane = 0; lane < 8; ++lane) {
            if ((lanes >> lane & 1u) == 0) continue;
            Vec3 q[3];
            for (int32_t corner = 0; corner < 3; ++corner) {
                q[corner] = Vec3{block.p[corner][0][lane], block.p[corner][1][lane],
                                 block.p[corner][2][lane]};
            }
            if (shadowReach(sub(q[1], q[0]), sub(q[2], q[0]), light, &want_distance[lane],
                            &want_reach[lane])) {
                expected |= 1u << lane;
                if (want_distance[lane] < 1e300) {
                    bounded += 1;
                } else {
                    unbounded += 1;
                }
            } else {
                never += 1;
            }
        }
        for (const Kernels* kernels : tables) {
            const char* name = kernels == &scalarKernels() ? " scalar" : " avx2";
            double distance[8];
            double reach[8];
            ASSERT_EQ(shadowReaches(*kernels, block, lanes, light, distance, reach), expected)
                << "round " << round << name;
            for (int32_t lane = 0; lane < 8; ++lane) {
                if ((expected >> lane & 1u) == 0) continue;
                ASSERT_EQ(std::memcmp(&distance[lane], &want_distance[lane], sizeof(double)), 0)
                    << "round " << round << " lane " << lane << name;
                ASSERT_EQ(std::memcmp(&reach[lane], &want_reach[lane], sizeof(double)), 0)
                    << "round " << round << " lane " << lane << name;
            }
        }
    }
    // Each of the three answers occurs often.
    EXPECT_GT(never, 500);
    EXPECT_GT(unbounded, 500);
    EXPECT_GT(bounded, 5000);
}

// The selection's float ends (floatDown, floatUp) against the definition, the largest float at
// most the value and the smallest at least it, found by stepping from the nearest float with
// nextafter: values on floats, one double ulp either side of them and halfway between two, from
// either zero through the subnormals and the smallest normal to FLT_MAX, past it, and the
// infinities.
TEST(ShadowBatch, FloatEndsAreTheNearestFloatsOnTheirSide) {
    const float inf = std::numeric_limits<float>::infinity();
    const auto want_down = [inf](double v) {
        float f = static_cast<float>(v);
        while (static_cast<double>(f) > v) f = std::nextafter(f, -inf);
        while (static_cast<double>(std::nextafter(f, inf)) <= v && f != inf) {
            f = std::nextafter(f, inf);
        }
        return f;
    };
    const auto want_up = [inf](double v) {
        float f = static_cast<float>(v);
        while (static_cast<double>(f) < v) f = std::nextafter(f, inf);
        while (static_cast<double>(std::nextafter(f, -inf)) >= v && f != -inf) {
            f = std::nextafter(f, -inf);
        }
        return f;
    };
    const float floats[] = {0.0f,
                            1e-45f,
                            2e-45f,
                            std::numeric_limits<float>::min(),
                            std::nextafter(std::numeric_limits<float>::min(), 0.0f),
                            0.5f,
                            1.0f,
                            std::nextafter(1.0f, 2.0f),
                            3.0f,
                            1e20f,
                            std::numeric_limits<float>::max(),
                            inf};
    std::vector<double> values;
    for (const float f : floats) {
        for (const double sign : {1.0, -1.0}) {
            const double d = sign * static_cast<double>(f);
            const double next = sign * static_cast<double>(std::nextafter(f, inf));
            values.push_back(d);
            values.push_back(std::nextafter(d, HUGE_VAL));
            values.push_back(std::nextafter(d, -HUGE_VAL));
            if (f != inf) values.push_back(d + (next - d) / 2);  // halfway (or past FLT_MAX)
        }
    }
    values.push_back(-0.0);
    values.push_back(1e39);
    values.push_back(-1e39);
    values.push_back(1e-50);
    values.push_back(-1e-50);
    Rng rng{5};
    for (int32_t i = 0; i < 20000; ++i) {
        values.push_back((rng.unit() - 0.5) * std::pow(10.0, rng.real(-46, 40)));
    }
    int32_t moved = 0;
    for (const double v : values) {
        const float down = floatDown(v);
        const float up = floatUp(v);
        const float wd = want_down(v);
        const float wu = want_up(v);
        ASSERT_EQ(std::memcmp(&down, &wd, sizeof(float)), 0)
            << "floatDown(" << v << ") = " << down << ", want " << wd;
        ASSERT_EQ(std::memcmp(&up, &wu, sizeof(float)), 0)
            << "floatUp(" << v << ") = " << up << ", want " << wu;
        moved += static_cast<double>(static_cast<float>(v)) != v ? 1 : 0;
    }
    EXPECT_GT(moved, 10000);  // most values are not floats: one of the two ends moves
}

// The cell kernel against the batch's per-triangle set-up done one lane at a time in double:
// footprint ends on and one ulp either side of cell boundaries and of the grid's and window's
// ends, NaN, infinities, signed zeros, subnormals, a grid one ray wide (inv 0), and widenings
// from zero to huge, over every subset of lanes a block can ask for.
TEST(ShadowBatch, CellKernelMatchesTheSetUpLaneByLane) {
    const std::vector<const Kernels*> tables = kernelTables();
    Rng rng{11};
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int32_t top = kShadowGridSide - 1;
    int32_t kept = 0;
    int32_t dropped = 0;
    int32_t clamped = 0;
    for (int32_t round = 0; round < 4000; ++round) {
        const float a0 = rng.uniform(-100, 100);
        const float b0 = rng.uniform(-100, 100);
        const double side = std::pow(10.0, rng.real(-6, 2));
        const double span_a = side * kShadowGridSide;
        const double span_b = round % 7 == 0 ? 0.0 : side * rng.real(0.5, 2) * kShadowGridSide;
        const float a1 = static_cast<float>(static_cast<double>(a0) + span_a);
        const float b1 = static_cast<float>(static_cast<double>(b0) + span_b);
        const double widens[] = {0.0, 1e-30, side * 1e-3, side, side * 40, 1e300};
        const double widen = widens[round % 6];
        const double behind = round % 3 == 0 ? 0.0 : side * rng.real(0, 3);
        // In some rounds the window's lowest is what the sum along the light gives for one
        // float exactly (the sums' order decides whether that float's lanes are kept).
        const float along_at = rng.uniform(-100, 100);
        const double along_lo = round % 4 == 2 ? static_cast<double>(along_at) + widen + behind
                                               : static_cast<double>(rng.uniform(-100, 100));
        // The window: the whole grid, or a few of its cells (whose ends may cross).
        int32_t window[4] = {0, top, 0, top};
        if (round % 2 == 1) {
            for (int32_t k = 0; k < 4; k += 2) {
                window[k] = static_cast<int32_t>(rng.unit() * kShadowGridSide);
                window[k + 1] =
                    window[k] + static_cast<int32_t>(rng.unit() * (top + 1 - window[k]));
            }
        }
        const ShadowCellQuery query{
            static_cast<double>(a0),
            static_cast<double>(b0),
            kShadowGridSide / span_a,
            span_b > 0.0 ? kShadowGridSide / span_b : 0.0,
            static_cast<double>(a1),
            static_cast<double>(b1),
            along_lo,
            widen,
            behind,
            static_cast<double>(top),
            {static_cast<double>(window[0]), static_cast<double>(window[1]),
             static_cast<double>(window[2]), static_cast<double>(window[3])}};
        // An end at, or one float beside, a cell boundary, a grid end or the window's lowest.
        const auto pick = [&](float origin, double step, double low) -> float {
            const int32_t kind = static_cast<int32_t>(rng.unit() * 12);
            float v = 0.0f;
            switch (kind) {
                case 0:
                    return nan;
                case 1:
                    return rng.unit() < 0.5 ? inf : -inf;
                case 2:
                    return rng.unit() < 0.5 ? 0.0f : -0.0f;
                case 3:
                    return rng.unit() < 0.5 ? 1e-45f : -1e-45f;
                case 4:
                    v = static_cast<float>(low);
                    break;
                case 5:
                    v = origin;
                    break;
                default:
                    v = static_cast<float>(static_cast<double>(origin) +
                                           step * static_cast<int32_t>(rng.unit() * 20 - 2) -
                                           query.widen * (kind % 2 == 0 ? 1 : -1));
                    break;
            }
            const int32_t nudge = static_cast<int32_t>(rng.unit() * 3) - 1;
            return nudge == 0 ? v : std::nextafter(v, nudge > 0 ? inf : -inf);
        };
        ShadowBlock block{};
        for (int32_t lane = 0; lane < 8; ++lane) {
            block.across_lo[0][lane] = pick(a0, side, query.a1);
            block.across_hi[0][lane] = pick(a0, side, query.a0);
            block.across_lo[1][lane] = pick(b0, span_b / kShadowGridSide, query.b1);
            block.across_hi[1][lane] = pick(b0, span_b / kShadowGridSide, query.b0);
            block.along_hi[lane] =
                pick(static_cast<float>(query.along_lo), side, static_cast<double>(along_at));
        }
        const uint32_t lanes = round % 3 == 0 ? static_cast<uint32_t>(rng.unit() * 256) : 0xFFu;
        // The set-up one lane at a time, as a batch does it for a leaf's triangle.
        uint32_t expected = 0;
        int32_t want[8] = {};
        for (int32_t lane = 0; lane < 8; ++lane) {
            if ((lanes >> lane & 1u) == 0) continue;
            const double w = query.widen;
            const double a_lo = static_cast<double>(block.across_lo[0][lane]) - w;
            const double a_hi = static_cast<double>(block.across_hi[0][lane]) + w;
            const double b_lo = static_cast<double>(block.across_lo[1][lane]) - w;
            const double b_hi = static_cast<double>(block.across_hi[1][lane]) + w;
            const double l_hi = static_cast<double>(block.along_hi[lane]) + w + query.behind;
            if (a_hi < query.a0 || a_lo > query.a1 || b_hi < query.b0 || b_lo > query.b1 ||
                l_hi < query.along_lo) {
                dropped += 1;
                continue;
            }
            expected |= 1u << lane;
            kept += 1;
            // The window's cells the footprint spans, a byte each.
            const int32_t span[4] = {
                std::max(clampedFloor((a_lo - query.a0) * query.inv_a, top), window[0]),
                std::min(clampedFloor((a_hi - query.a0) * query.inv_a, top), window[1]),
                std::max(clampedFloor((b_lo - query.b0) * query.inv_b, top), window[2]),
                std::min(clampedFloor((b_hi - query.b0) * query.inv_b, top), window[3])};
            want[lane] = span[0] | span[1] << 8 | span[2] << 16 | span[3] << 24;
            clamped += span[0] == window[0] || span[1] == window[1] ? 1 : 0;
        }
        for (const Kernels* kernels : tables) {
            const char* name = kernels == &scalarKernels() ? " scalar" : " avx2";
            int32_t cells[8];
            ASSERT_EQ(shadowCells(*kernels, block, lanes, query, cells), expected)
                << "round " << round << name;
            for (int32_t lane = 0; lane < 8; ++lane) {
                if ((expected >> lane & 1u) == 0) continue;
                for (int32_t k = 0; k < 4; ++k) {
                    ASSERT_EQ(shadowCellField(cells[lane], k), shadowCellField(want[lane], k))
                        << "round " << round << " lane " << lane << " end " << k << name;
                }
            }
        }
    }
    // Kept and dropped lanes, and cells inside the grid and clamped to it, all occur often.
    EXPECT_GT(kept, 4000);
    EXPECT_GT(dropped, 4000);
    EXPECT_GT(clamped, 1000);
    EXPECT_GT(kept - clamped, 1000);
}

}  // namespace

// The shading kernels lane by lane against the per-pixel path they replace (the walk's
// primaryDirection, buildTriangle, intersectTriangle, lightHit and litColor, one pixel at a
// time), through both kernel tables, on groups built where the arithmetic has edges: hits on
// corners and edges, back faces, rays the holder misses or hits with NaN, corner normals that
// are zero, tiny, NaN, huge or perpendicular to the light, vertex colours whose byte sums and
// shaded products fall on rounding halfway points or outside 0..255, missing attributes,
// shade factors that clamp, and groups of every size from 1 to 8.
#include "render/triangle_major/shading/shade_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "geometry/intersect.h"
#include "geometry/triangle.h"
#include "render/camera.h"
#include "render/cpu_features.h"
#include "render/shading.h"
#include "render/triangle_major/shadows/shadow_kernels.h"
#include "render/triangle_major/shared/kernels.h"
#include "support/random.h"
#include "triangle_major/test_frame.h"

#if defined(__x86_64__) || defined(__i386__)
#define MELLARIN_LANES_AVX2
#include "math/lanes8.h"
#endif

namespace {

using namespace mellarin;
using namespace mellarin::triangle_major;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using mellarin::test::Rng;

// Where the pixel's ray meets its holder.
enum class Shape { kInterior, kCorner, kEdge, kBackFace, kMiss, kDegenerate, kBehind, kNaNCorner };
constexpr Shape kShapes[] = {Shape::kInterior,   Shape::kInterior, Shape::kInterior,
                             Shape::kInterior,   Shape::kCorner,   Shape::kEdge,
                             Shape::kBackFace,   Shape::kBackFace, Shape::kMiss,
                             Shape::kDegenerate, Shape::kBehind,   Shape::kNaNCorner};

// Axis-aligned entries make n . l exactly 0 for an axis-aligned light.
const Vec3 kNormals[] = {{1, 0, 0},
                         {0, 1, 0},
                         {0, 0, 1},
                         {0, 0, -1},
                         {0, -1, 0},
                         {-1, 0, 0},
                         {0, 0, 0},
                         {kNaN, 0, 1},
                         {1e-8f, 0, 0},
                         {3e38f, 3e38f, 3e38f},
                         {1e-20f, -1e-20f, 0},
                         {0.6f, 0.8f, 0},
                         {0.3f, -0.4f, 0.5f}};
const float kChannels[] = {0.3f,  0.5f, 0.0f, 1.0f, 1.0f / 255.0f, 0.50196081f, 0.7f,
                           -0.2f, 1.7f, kNaN, kInf, -kInf,         0.9f,        0.1f};
const Vec3 kLights[] = {{0, 1, 0},  {1, 0, 0},           {0, 0, 1},
                        {0, -1, 0}, {0.3f, 0.8f, -0.5f}, {-1, 2, 3}};
struct Terms {
    float ambient;
    float diffuse;
};
// (0.5, x): the shadowed shade is 0.5, so every odd surface byte lands on a halfway point.
const Terms kTerms[] = {{0.2f, 0.9f}, {0.5f, 0.9f}, {0.5f, 0.5f}, {0.25f, 0.5f},
                        {1.5f, 0.9f}, {kInf, 0.9f}, {0.2f, kInf}, {0.1f, 3.0f}};
const float kFovs[] = {45.0f, 10.0f, 90.0f, 150.0f};

struct Fixture {
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> colors;
    std::vector<uint32_t> indices;
    RenderSetup setup;
    int32_t width;
    int32_t height;
    Rgb8 base_rgb;

    MeshView view(int32_t normal_count, int32_t color_count) const {
        return MeshView{positions.data(),
                        static_cast<int32_t>(positions.size()),
                        normal_count < 0 ? nullptr : normals.data(),
                        normal_count < 0 ? 0 : normal_count,
                        color_count < 0 ? nullptr : colors.data(),
                        color_count < 0 ? 0 : color_count,
                        indices.data(),
                        static_cast<int32_t>(indices.size())};
    }
};

void pushVec3(std::vector<float>& to, Vec3 v) {
    to.insert(to.end(), {v.x, v.y, v.z});
}

Vec3 randomVec(Rng& rng, float size) {
    return Vec3{rng.uniform(-size, size), rng.uniform(-size, size), rng.uniform(-size, size)};
}

// One triangle whose corners put the point `at` where `shape` says.
void addTriangle(Fixture& f, Rng& rng, Shape shape, Vec3 at, Vec3 direction) {
    const float size = std::pow(10.0f, rng.uniform(-2.0f, 1.0f));
    const Vec3 e1 = randomVec(rng, size);
    const Vec3 e2 = randomVec(rng, size);
    Vec3 p[3];
    switch (shape) {
        case Shape::kCorner:
            p[0] = at, p[1] = add(at, e1), p[2] = add(at, e2);
            break;
        case Shape::kEdge:
            p[0] = add(at, e1), p[1] = add(at, e2), p[2] = sub(at, e2);
            break;
        case Shape::kMiss:
            p[0] = add(at, scale(e1, 3)), p[1] = add(p[0], scale(e1, 0.5f)),
            p[2] = add(p[0], scale(e2, 0.1f));
            break;
        case Shape::kDegenerate:
            p[0] = sub(at, e1), p[1] = at, p[2] = add(at, scale(e1, 2));
            break;
        case Shape::kBehind: {
            const Vec3 behind = sub(f.setup.eye, scale(direction, 2));
            p[0] = add(behind, e1), p[1] = add(behind, e2), p[2] = sub(behind, add(e1, e2));
            break;
        }
        default:  // interior, back face, NaN corner: `at` is the centroid
            p[0] = add(at, e1), p[1] = add(at, e2), p[2] = sub(at, add(e1, e2));
            break;
    }
    if (shape == Shape::kBackFace) {
        const Vec3 swap = p[1];
        p[1] = p[2];
        p[2] = swap;
    }
    if (shape == Shape::kNaNCorner) {
        p[rng.below(3)].y = kNaN;
    }
    const bool shared_normal = rng.unit() < 0.5;
    const Vec3 normal = rng.pick(kNormals);
    const uint32_t base = static_cast<uint32_t>(f.positions.size() / 3);
    for (int32_t i = 0; i < 3; ++i) {
        pushVec3(f.positions, p[i]);
        pushVec3(f.normals, shared_normal ? normal : rng.pick(kNormals));
        if (rng.unit() < 0.3) {
            f.colors.insert(f.colors.end(), 3, rng.pick(kChannels));
        } else {
            f.colors.insert(f.colors.end(),
                            {rng.pick(kChannels), rng.pick(kChannels), rng.pick(kChannels)});
        }
    }
    // Now and then a corner whose index lies past every array: the defaults stand in.
    const uint32_t far = rng.unit() < 0.05 ? 0xFFFFFFF0u : 0u;
    f.indices.insert(f.indices.end(), {base + far, base + 1, base + 2});
}

// The per-pixel path the kernels replace, as the renderer ran it before.
struct Expected {
    Rgb8 lit;
    Rgb8 dark;
    Vec3 origin;
    bool needs_shadow;
    Hit hit;
    LitHit light;
};

Expected shadeOnePixel(const mellarin::Frame& call, int32_t x, int32_t y, uint32_t triangle) {
    const RenderSetup& setup = *call.setup;
    const MeshView& m = *call.mesh;
    const Vec3 direction = primaryDirection(setup, x, y, call.width, call.height);
    const int64_t first = static_cast<int64_t>(triangle) * 3;
    const Triangle tri = buildTriangle(m, m.indices[first], m.indices[first + 1],
                                       m.indices[first + 2], call.base_rgb);
    Hit hit = emptyHit();
    (void)intersectTriangle(setup.eye, direction, tri, &hit);
    const LitHit lit = lightHit(setup, direction, hit);
    return Expected{litColor(setup, hit, lit, false),
                    litColor(setup, hit, lit, true),
                    lit.shadow_origin,
                    lit.needs_shadow_ray,
                    hit,
                    lit};
}

// The same float, or NaN for NaN (the payload reaches no byte).
bool sameFloat(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b);
    }
    uint32_t ua = 0;
    uint32_t ub = 0;
    std::memcpy(&ua, &a, 4);
    std::memcpy(&ub, &b, 4);
    return ua == ub;
}

bool sameRgb(Rgb8 a, Rgb8 b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

bool halfway(float value) {
    return std::isfinite(value) && value - std::floor(value) == 0.5f;
}

// How often each edge of the arithmetic was met, so that the comparison is known to reach it.
struct Tally {
    int32_t lanes = 0;
    int32_t partial_groups = 0;
    int32_t missed = 0;
    int32_t nan_hits = 0;
    int32_t back_faces = 0;
    int32_t lambert_exactly_zero = 0;
    int32_t normal_fallback = 0;
    int32_t halfway_products = 0;
    int32_t halfway_sums = 0;
    int32_t sums_outside_bytes = 0;
    int32_t shadow_rays = 0;
};

void count(const Expected& e, const RenderSetup& setup, Vec3 direction, Tally* tally) {
    tally->lanes += 1;
    tally->shadow_rays += e.needs_shadow ? 1 : 0;
    const Hit& hit = e.hit;
    const bool missed = hit.t == 0.0f;
    tally->missed += missed ? 1 : 0;
    tally->nan_hits += std::isnan(hit.t) ? 1 : 0;
    if (missed) {
        return;  // the rest is about hits
    }
    if (!std::isnan(hit.t)) {
        const Vec3 n = cross(sub(hit.tri.pos1, hit.tri.pos0), sub(hit.tri.pos2, hit.tri.pos0));
        tally->back_faces += dot(n, direction) > 0.0f ? 1 : 0;
    }
    tally->lambert_exactly_zero += dot(e.light.normal, setup.light) == 0.0f ? 1 : 0;
    const float w = firstCornerWeight(hit);
    const Vec3 normal_sum{
        weightedSum(w, hit.tri.nrm0.x, hit.u, hit.tri.nrm1.x, hit.v, hit.tri.nrm2.x),
        weightedSum(w, hit.tri.nrm0.y, hit.u, hit.tri.nrm1.y, hit.v, hit.tri.nrm2.y),
        weightedSum(w, hit.tri.nrm0.z, hit.u, hit.tri.nrm1.z, hit.v, hit.tri.nrm2.z)};
    tally->normal_fallback +=
        squareRoot(dot(normal_sum, normal_sum)) <= kNormalizeMinLength ? 1 : 0;
    const float sums[3] = {
        weightedSum(w, hit.tri.rgb0.r, hit.u, hit.tri.rgb1.r, hit.v, hit.tri.rgb2.r),
        weightedSum(w, hit.tri.rgb0.g, hit.u, hit.tri.rgb1.g, hit.v, hit.tri.rgb2.g),
        weightedSum(w, hit.tri.rgb0.b, hit.u, hit.tri.rgb1.b, hit.v, hit.tri.rgb2.b)};
    const Rgb8 surface = barycentricColor(hit);
    const uint8_t bytes[3] = {surface.r, surface.g, surface.b};
    for (int32_t c = 0; c < 3; ++c) {
        tally->halfway_sums += halfway(sums[c]) ? 1 : 0;
        tally->sums_outside_bytes += !(sums[c] >= 0.0f && sums[c] < 255.0f) ? 1 : 0;
        const float dark = static_cast<float>(bytes[c]) * shadeFactor(setup, 0.0f);
        const float lit = static_cast<float>(bytes[c]) * shadeFactor(setup, e.light.lambert);
        tally->halfway_products += (halfway(dark) ? 1 : 0) + (halfway(lit) ? 1 : 0);
    }
}

// One round: a picture, a camera, a light and eight triangles each aimed at one lane's pixel;
// a group of 1 to 8 lanes through the table, compared with the per-pixel path.
void runRound(uint64_t seed, const Kernels& kernels, Tally* tally) {
    Rng rng{seed * 0x9E3779B97F4A7C15ull + 1};
    Fixture f;
    f.width = 1 + rng.below(48);
    f.height = 1 + rng.below(48);
    kel_render_params params{};
    params.eye[0] = rng.uniform(-3, 3);
    params.eye[1] = rng.uniform(-3, 3);
    params.eye[2] = rng.uniform(2, 8);
    params.up[1] = 1.0f;
    params.up[0] = rng.uniform(-0.3f, 0.3f);
    params.fov_degrees = rng.pick(kFovs);
    const Vec3 light = rng.pick(kLights);
    params.light_dir[0] = light.x;
    params.light_dir[1] = light.y;
    params.light_dir[2] = light.z;
    params.shadows = rng.unit() < 0.7 ? 1 : 0;
    f.setup = setupCamera(params, f.width, f.height);
    const Terms terms = rng.pick(kTerms);
    f.setup.ambient = terms.ambient;
    f.setup.diffuse = terms.diffuse;
    f.base_rgb = Rgb8{static_cast<uint8_t>(rng.below(256)), static_cast<uint8_t>(rng.below(256)),
                      static_cast<uint8_t>(rng.below(256))};

    ShadeGroup group;
    std::memset(&group, 0xA5, sizeof group);  // what the kernel must not take for input
    const int32_t n =
        rng.unit() < 0.5 ? triangle_major::kLanes : 1 + rng.below(triangle_major::kLanes);
    for (int32_t i = 0; i < triangle_major::kLanes; ++i) {
        const int32_t x = rng.below(f.width);
        const int32_t y = rng.below(f.height);
        const Vec3 direction = primaryDirection(f.setup, x, y, f.width, f.height);
        const Vec3 at = add(f.setup.eye, scale(direction, rng.uniform(0.5f, 40.0f)));
        addTriangle(f, rng, rng.pick(kShapes), at, direction);
        if (i < n) {
            group.x[i] = x;
            group.y[i] = y;
            group.triangle[i] = static_cast<uint32_t>(i);
        }
    }
    // Now and then a lane held by another lane's triangle, which its ray mostly misses.
    if (n > 1 && rng.unit() < 0.3) {
        group.triangle[rng.below(n)] = static_cast<uint32_t>(rng.below(n));
    }
    // Attributes whole, cut short (the last corners take the defaults) or absent.
    const int32_t full = static_cast<int32_t>(f.normals.size());
    const int32_t cut = full - 3 * (1 + rng.below(6));
    const int32_t choices[] = {full, full, cut, -1};
    const MeshView mesh = f.view(rng.pick(choices), rng.pick(choices));
    const mellarin::Frame call = mellarin_test::testFrame(mesh, f.setup, nullptr, f.width, f.height,
                                                          nullptr, kernels, f.base_rgb);

    const uint32_t needs_shadow = shadeGroup(kernels, call, group, n);
    ASSERT_EQ(needs_shadow >> n, 0u) << "seed " << seed << ": lanes beyond the group";
    tally->partial_groups += n < triangle_major::kLanes ? 1 : 0;
    for (int32_t i = 0; i < n; ++i) {
        const Expected e = shadeOnePixel(call, group.x[i], group.y[i], group.triangle[i]);
        const std::string where = "seed " + std::to_string(seed) + " lane " + std::to_string(i) +
                                  " of " + std::to_string(n);
        EXPECT_TRUE(sameRgb(group.lit[i], e.lit)) << where << ": lit colour";
        EXPECT_TRUE(sameRgb(group.dark[i], e.dark)) << where << ": shadowed colour";
        EXPECT_TRUE(sameFloat(group.origin_x[i], e.origin.x) &&
                    sameFloat(group.origin_y[i], e.origin.y) &&
                    sameFloat(group.origin_z[i], e.origin.z))
            << where << ": shadow origin";
        EXPECT_EQ(((needs_shadow >> i) & 1u) != 0, e.needs_shadow) << where << ": shadow ray";
        count(e, f.setup, primaryDirection(f.setup, group.x[i], group.y[i], f.width, f.height),
              tally);
    }
}

TEST(ShadeKernel, EveryLaneAsThePerPixelPathThroughBothTables) {
    std::vector<const Kernels*> tables{&scalarKernels()};
    if (cpuSupportsAvx2Fma()) {
        tables.push_back(&avx2Kernels());
    }
    for (const Kernels* kernels : tables) {
        Tally tally;
        for (uint64_t seed = 1; seed <= 6000; ++seed) {
            runRound(seed, *kernels, &tally);
            if (HasFailure()) {
                return;
            }
        }
        // Every edge of the arithmetic was reached, so the lane comparison covered it.
        EXPECT_GT(tally.partial_groups, 100);
        EXPECT_GT(tally.missed, tally.lanes / 20);
        EXPECT_LT(tally.missed, tally.lanes / 2);
        EXPECT_GT(tally.nan_hits, tally.lanes / 50);
        EXPECT_GT(tally.back_faces, tally.lanes / 20);
        EXPECT_GT(tally.lambert_exactly_zero, tally.lanes / 20);
        EXPECT_GT(tally.normal_fallback, tally.lanes / 50);
        EXPECT_GT(tally.halfway_products, tally.lanes / 20);
        EXPECT_GT(tally.halfway_sums, 50);
        EXPECT_GT(tally.sums_outside_bytes, tally.lanes / 20);
        EXPECT_GT(tally.shadow_rays, tally.lanes / 5);
        EXPECT_LT(tally.shadow_rays, tally.lanes / 2);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The AVX2 lane type's clampBytes for eight values at once, against clampByte.
MELLARIN_LANE_FN void clampBytesInLanes(const float* values, int32_t* bytes) {
    lanes8::storeInt(bytes, lanes8::clampBytes(lanes8::load(values)));
}

// The lanes' rounding without libm against clampByte's: every float near each halfway point
// and each whole number up to 256, the special values, and a sweep across all bit patterns.
TEST(ShadeKernel, LanesRoundColourBytesAsClampByte) {
    if (!cpuSupportsAvx2Fma()) {
        GTEST_SKIP() << "no AVX2 + FMA on this CPU";
    }
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 kNaN,
                                 -kNaN,
                                 kInf,
                                 -kInf,
                                 255.0f,
                                 256.0f,
                                 -0.5f,
                                 254.5f,
                                 1e30f,
                                 -1e30f,
                                 std::numeric_limits<float>::denorm_min(),
                                 -std::numeric_limits<float>::denorm_min()};
    for (int32_t k = -2; k <= 258; ++k) {
        for (const float centre : {static_cast<float>(k), static_cast<float>(k) + 0.5f}) {
            float up = centre;
            float down = centre;
            for (int32_t step = 0; step < 4; ++step) {
                values.push_back(up);
                values.push_back(down);
                up = std::nextafter(up, kInf);
                down = std::nextafter(down, -kInf);
            }
        }
    }
    for (uint64_t bits = 0; bits < (1ull << 32); bits += 65521) {
        float f = 0.0f;
        const uint32_t b = static_cast<uint32_t>(bits);
        std::memcpy(&f, &b, 4);
        values.push_back(f);
    }
    while (values.size() % triangle_major::kLanes != 0) {
        values.push_back(0.0f);
    }
    int32_t bytes[triangle_major::kLanes];
    for (size_t i = 0; i < values.size(); i += triangle_major::kLanes) {
        clampBytesInLanes(&values[i], bytes);
        for (int32_t lane = 0; lane < triangle_major::kLanes; ++lane) {
            const float value = values[i + static_cast<size_t>(lane)];
            ASSERT_EQ(bytes[lane], static_cast<int32_t>(clampByte(value))) << "value " << value;
        }
    }
}
#endif

}  // namespace

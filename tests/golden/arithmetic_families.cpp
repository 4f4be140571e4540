/*
 * Builds five byte streams from seeded inputs and pairs each with its expected digest. Lcg draws
 * the numbers, the operations under test turn them into results, and BitSink appends the raw bytes
 * of those results. Each family has its own generator and seed, so a change to one does not shift
 * the inputs of another. The order of draws and of put calls is part of the digest: adding,
 * dropping or moving one changes the stream even if the arithmetic stays the same.
 */
#include "golden/arithmetic_families.h"

#include <cstring>

#include "geometry/interpolate.h"
#include "geometry/intersect.h"
#include "render/camera.h"
#include "render/shading.h"

namespace mellarin::test {
namespace {

constexpr int kCasesPerFamily = 4000;

// A linear congruential generator whose state wraps modulo 2^64, which unsigned arithmetic
// defines. The upper half is returned because the low bits of such a generator repeat after short
// periods. Standard distributions may give different numbers on different libraries; this sequence
// cannot.
struct Lcg {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 32);
    }
    // Uniform in [lo, hi) from 24 random bits; exact in float.
    float uniform(float lo, float hi) {
        // After the shift the value is at most 16777215, which a float holds exactly, and dividing
        // by 2^24 changes only the exponent.
        const float unit = static_cast<float>(next() >> 8) / 16777216.0f;
        return lo + (hi - lo) * unit;
    }
    // Mostly ordinary values with full 24-bit mantissas; now and then a tiny, huge or special
    // one, so the rounding of every operation matters.
    float value() {
        // Four of the 64 picks give special values. A zero uses one draw and any other value two,
        // so changing a branch shifts all later inputs of the family.
        const uint32_t pick = next() % 64;
        if (pick == 0) return 0.0f;
        if (pick == 1) return -0.0f;
        if (pick == 2) return uniform(-1e-6f, 1e-6f);
        if (pick == 3) return uniform(-1e6f, 1e6f);
        return uniform(-4.0f, 4.0f);
    }
    // The braces matter: a braced list is evaluated left to right, so x, y and z take their draws
    // in a fixed order. Function arguments would leave that order to the compiler.
    Vec3 vec() { return Vec3{value(), value(), value()}; }
};

class BitSink {
  public:
    // Copying the bytes keeps 0 and -0 apart, which a comparison by value would not. They are in
    // the machine's own byte order, so a digest depends on that order.
    void put(float value) {
        uint8_t raw[4];
        std::memcpy(raw, &value, 4);
        bits_.insert(bits_.end(), raw, raw + 4);
    }
    void put(Vec3 v) {
        put(v.x);
        put(v.y);
        put(v.z);
    }
    void put(Rgb8 c) { bits_.insert(bits_.end(), {c.r, c.g, c.b}); }
    void put(bool b) { bits_.push_back(b ? 1 : 0); }
    // Moves the bytes out, so it has to be the last use of the sink.
    std::vector<uint8_t> take() { return std::move(bits_); }

  private:
    std::vector<uint8_t> bits_;
};

std::vector<uint8_t> vectorOperations() {
    Lcg rng{1};
    BitSink sink;
    for (int i = 0; i < kCasesPerFamily; ++i) {
        const Vec3 a = rng.vec();
        const Vec3 b = rng.vec();
        sink.put(add(a, b));
        sink.put(sub(a, b));
        sink.put(scale(a, b.y));
        sink.put(dot(a, b));
        sink.put(cross(a, b));
        sink.put(normalize(a));
    }
    return sink.take();
}

Triangle randomTriangle(Lcg& rng) {
    Triangle tri{};
    tri.pos0 = Vec3{rng.uniform(-2, 2), rng.uniform(-2, 2), rng.uniform(-2, 2)};
    // The other corners lie within 1 of pos0 on each axis, which keeps the triangle small against
    // the ray origins drawn from -5 to 5.
    tri.pos1 = add(tri.pos0, Vec3{rng.uniform(-1, 1), rng.uniform(-1, 1), rng.uniform(-1, 1)});
    tri.pos2 = add(tri.pos0, Vec3{rng.uniform(-1, 1), rng.uniform(-1, 1), rng.uniform(-1, 1)});
    tri.nrm0 = rng.vec();
    tri.nrm1 = rng.vec();
    tri.nrm2 = rng.vec();
    const auto byte = [&rng] { return static_cast<uint8_t>(rng.next() >> 24); };
    tri.rgb0 = Rgb8{byte(), byte(), byte()};
    tri.rgb1 = Rgb8{byte(), byte(), byte()};
    tri.rgb2 = Rgb8{byte(), byte(), byte()};
    return tri;
}

// Rays aimed at a random point near each triangle, so most of them hit and edges are grazed.
std::vector<uint8_t> rayTriangle() {
    Lcg rng{2};
    BitSink sink;
    for (int i = 0; i < kCasesPerFamily; ++i) {
        const Triangle tri = randomTriangle(rng);
        const float a = rng.uniform(-0.05f, 1.05f);
        // The limit on b depends on a, so that a + b stays near or below 1.05: a = 0.25 lets b run
        // from -0.05 to 0.8. The aim point is then inside the triangle or just past an edge.
        const float b = rng.uniform(-0.05f, 1.05f - a);
        const Vec3 aim = add(
            tri.pos0, add(scale(sub(tri.pos1, tri.pos0), a), scale(sub(tri.pos2, tri.pos0), b)));
        const Vec3 origin{rng.uniform(-5, 5), rng.uniform(-5, 5), rng.uniform(-5, 5)};
        const Vec3 direction = normalize(sub(aim, origin));
        // t, u and v are recorded for misses too. A miss leaves the hit untouched, so without
        // these starting values the stream would contain indeterminate bytes.
        Hit hit = emptyHit();
        const bool found = intersectTriangle(origin, direction, tri, &hit);
        sink.put(found);
        sink.put(hit.t);
        sink.put(hit.u);
        sink.put(hit.v);
        if (found) {
            sink.put(barycentricNormal(hit));
            sink.put(barycentricColor(hit));
            sink.put(hitPoint(origin, direction, hit.t));
        }
    }
    return sink.take();
}

std::vector<uint8_t> interpolation() {
    Lcg rng{3};
    BitSink sink;
    for (int i = 0; i < kCasesPerFamily; ++i) {
        Hit hit = emptyHit();
        hit.tri = randomTriangle(rng);
        hit.u = rng.uniform(0, 1);
        // Keeps u + v within 1, so the weight of corner 0 does not go negative: u = 0.7 leaves v
        // below 0.3.
        hit.v = rng.uniform(0, 1 - hit.u);
        sink.put(barycentricNormal(hit));
        sink.put(barycentricColor(hit));
    }
    return sink.take();
}

// The camera basis and the per-pixel directions, with the half extents set directly instead
// of through the platform tangent.
std::vector<uint8_t> cameraRays() {
    Lcg rng{4};
    BitSink sink;
    // 4000 / 16 = 250 cameras with 16 pixels each give 4000 directions, as many cases as the other
    // families.
    for (int i = 0; i < kCasesPerFamily / 16; ++i) {
        kel_render_params params{};
        // Sizes run from 1 to 64; a zero would break the division and the remainders below.
        const int32_t width = static_cast<int32_t>(1 + rng.next() % 64);
        const int32_t height = static_cast<int32_t>(1 + rng.next() % 64);
        const Vec3 eye = rng.vec();
        const Vec3 target = rng.vec();
        const Vec3 up = rng.vec();
        std::memcpy(params.eye, &eye, sizeof eye);
        std::memcpy(params.target, &target, sizeof target);
        std::memcpy(params.up, &up, sizeof up);
        RenderSetup setup = setupCamera(params, width, height);
        // Has to follow setupCamera, whose result fills the whole setup. At 64 by 32 pixels a half
        // height of 1.5 gives a half width of 3.
        setup.half_height = rng.uniform(0.05f, 3.0f);
        setup.half_width =
            setup.half_height * (static_cast<float>(width) / static_cast<float>(height));
        sink.put(setup.forward);
        sink.put(setup.right);
        sink.put(setup.camera_up);
        for (int k = 0; k < 16; ++k) {
            const int32_t x = static_cast<int32_t>(rng.next() % static_cast<uint32_t>(width));
            const int32_t y = static_cast<int32_t>(rng.next() % static_cast<uint32_t>(height));
            sink.put(primaryDirection(setup, x, y, width, height));
        }
    }
    return sink.take();
}

std::vector<uint8_t> shading() {
    Lcg rng{5};
    BitSink sink;
    for (int i = 0; i < kCasesPerFamily; ++i) {
        RenderSetup setup{};
        setup.light = normalize(rng.vec());
        setup.ambient = rng.uniform(0, 0.5f);
        setup.diffuse = rng.uniform(0, 1);
        Hit hit = emptyHit();
        hit.tri = randomTriangle(rng);
        hit.u = rng.uniform(0, 1);
        hit.v = rng.uniform(0, 1 - hit.u);
        const Vec3 normal = barycentricNormal(hit);
        const float lambert = lambertTerm(normal, setup.light);
        // Recorded on its own because the colour is rounded to bytes, which can hide a last-bit
        // change in this factor.
        sink.put(lambert);
        sink.put(shadowRayOrigin(hit.tri.pos1, normal));
        sink.put(shadedColor(setup, hit, lambert));
    }
    return sink.take();
}

}  // namespace

std::vector<ArithmeticFamily> arithmeticFamilies() {
    // Regenerate with `mellarin_golden --print` after a deliberate change of the arithmetic.
    return {
        {"vector_operations", vectorOperations(),
         "093f1c93f62cbcc789373e40549434a791e0be62ce7c9b656c5343ce58100cfb"},
        {"ray_triangle", rayTriangle(),
         "296a5b543239ac9742fd16d445d9b2c5e5fca69c4eb70134a9abfd1ea3122cf5"},
        {"interpolation", interpolation(),
         "dba2de0f3fb8cf8f7551d06541fb668ca355dcc1738359570510c1195364f552"},
        {"camera_rays", cameraRays(),
         "48aa8d3455cadfbf59011ae30173464e705855cc69064948998b93adefef199b"},
        {"shading", shading(), "0639a522730a52cfeb684a90712b10ba5b9a6dc390947a710f214832ec4b2f66"},
    };
}

}  // namespace mellarin::test

/*
 * Builds random scenes that can be repeated from a family and a seed, and holds the pictures and
 * counters of several render plans to those of the walk. makeScene starts one random stream, draws
 * camera, light and shading from it, then adds or distorts geometry. The comparison renders the
 * finished scene into guarded buffers and reports the first difference as text. The builders share
 * the growing scene and the stream, so the order and number of draws are part of each scene.
 * Helpers that aim geometry at pixels read the camera from the scene's parameters, which must be
 * final by then.
 */
#include "triangle_major/scene_families.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "api/render_frame.h"
#include "geometry/magnitude_limits.h"
#include "render/camera.h"
#include "render/triangle_major/renderer_triangle_major.h"
#include "render/triangle_major/shadows/shadow_kernels.h"
#include "support/lumpy_mesh.h"
#include "support/random.h"
#include "support/render_fixture.h"

namespace mellarin_test {
namespace {

using mellarin::test::Rng;

void setVec(float* dst, float x, float y, float z) {
    dst[0] = x;
    dst[1] = y;
    dst[2] = z;
}

// Appends one entry to each of the three attribute arrays, so positions, normals and colours stay
// the same length and one index serves all three. The normal is not brought to unit length: its
// components are drawn independently from -1 to 1.
void pushVertex(Scene& s, float x, float y, float z, Rng& rng) {
    s.mesh.positions.insert(s.mesh.positions.end(), {x, y, z});
    const float nx = rng.uniform(-1, 1);
    const float ny = rng.uniform(-1, 1);
    const float nz = rng.uniform(-1, 1);
    s.mesh.normals.insert(s.mesh.normals.end(), {nx, ny, nz});
    s.mesh.colors.insert(s.mesh.colors.end(),
                         {rng.uniform(0, 1), rng.uniform(0, 1), rng.uniform(0, 1)});
}

void pushTriangle(Scene& s, uint32_t a, uint32_t b, uint32_t c) {
    s.mesh.indices.insert(s.mesh.indices.end(), {a, b, c});
}

// Read before pushing new vertices, this is the index the first of them will get; the builders
// keep it as `base` and count up from there.
uint32_t vertexCount(const Scene& s) {
    return static_cast<uint32_t>(s.mesh.positions.size() / 3);
}

// Random camera around a scene of radius `radius` at the origin; random light, colours,
// shading terms and shadow switch.
void randomParams(Scene& s, Rng& rng, float radius, int32_t max_side) {
    // The elevation stops at 1.4 radians, so the eye stays at least 2 * cos(1.4) = 0.34 radii away
    // from the vertical axis. The target strays at most 0.2 * sqrt(2) = 0.29 radii from it, so the
    // view direction is never parallel to the up vector. Families that want that case set it
    // themselves afterwards.
    kel_render_params& p = s.params;
    p.width = rng.range(1, max_side);
    p.height = rng.range(1, max_side);
    const float az = rng.uniform(0.0f, 6.2831853f);
    const float el = rng.uniform(-1.4f, 1.4f);
    const float dist = radius * rng.uniform(2.0f, 4.0f);
    setVec(p.eye, dist * std::cos(el) * std::sin(az), dist * std::sin(el),
           dist * std::cos(el) * std::cos(az));
    setVec(p.target, rng.uniform(-0.2f, 0.2f) * radius, rng.uniform(-0.2f, 0.2f) * radius,
           rng.uniform(-0.2f, 0.2f) * radius);
    setVec(p.up, 0.0f, 1.0f, 0.0f);
    p.fov_degrees = rng.chance(0.2) ? 0.0f : rng.uniform(20.0f, 70.0f);
    setVec(p.light_dir, rng.uniform(-1, 1), rng.uniform(-1, 1), rng.uniform(-1, 1));
    p.ambient = rng.chance(0.3) ? 0.0f : rng.uniform(0.0f, 0.5f);
    p.diffuse = rng.chance(0.3) ? 0.0f : rng.uniform(0.2f, 1.0f);
    setVec(p.base_color, rng.uniform(0, 1), rng.uniform(0, 1), rng.uniform(0, 1));
    setVec(p.background, rng.uniform(0, 1), rng.uniform(0, 1), rng.uniform(0, 1));
    // When shadows are on, the switch is 1, 2 or 3, so a renderer that tested for exactly 1 would
    // differ from one that tests for non-zero.
    p.shadows = rng.chance(0.7) ? static_cast<int32_t>(rng.range(1, 3)) : 0;
}

// Each triangle gets three vertices of its own, so no two triangles of the soup share a corner.
// `size` is a half extent: with 0.8 the corners lie up to 0.8 from the centre on each axis, and
// the triangle can reach that far beyond `radius`.
void addSoup(Scene& s, Rng& rng, int32_t count, float radius, float min_size, float max_size) {
    for (int32_t i = 0; i < count; ++i) {
        const float cx = rng.uniform(-radius, radius);
        const float cy = rng.uniform(-radius, radius);
        const float cz = rng.uniform(-radius, radius);
        const float size = rng.uniform(min_size, max_size);
        const uint32_t base = vertexCount(s);
        for (int32_t k = 0; k < 3; ++k) {
            pushVertex(s, cx + rng.uniform(-size, size), cy + rng.uniform(-size, size),
                       cz + rng.uniform(-size, size), rng);
        }
        pushTriangle(s, base, base + 1, base + 2);
    }
}

// A UV sphere with bumps, normals from the undisplaced sphere, smooth colours.
void addSphere(Scene& s, Rng& rng, int32_t rings, int32_t segments, float radius, float bump,
               float cx, float cy, float cz) {
    // Vertices go in rows of `segments`, rings + 1 rows in all, after whatever the mesh already
    // holds; the index arithmetic below relies on that layout. Each pole is a whole row of
    // vertices rather than a single shared one.
    const uint32_t base = vertexCount(s);
    const float phase = rng.uniform(0.0f, 6.0f);
    for (int32_t r = 0; r <= rings; ++r) {
        const double theta = 3.14159265358979 * r / rings;
        for (int32_t g = 0; g < segments; ++g) {
            const double phi = 2.0 * 3.14159265358979 * g / segments;
            const double nx = std::sin(theta) * std::cos(phi);
            const double ny = std::cos(theta);
            const double nz = std::sin(theta) * std::sin(phi);
            // The bump varies the radius between radius * (1 - bump) and radius * (1 + bump). The
            // sin(3 theta) factor vanishes at theta 0, which keeps the top row in one point, and
            // the whole number 5 makes the bumps meet where phi wraps round.
            const double rr = static_cast<double>(radius) *
                              (1.0 + static_cast<double>(bump) *
                                         std::sin(5.0 * phi + static_cast<double>(phase)) *
                                         std::sin(3.0 * theta));
            s.mesh.positions.insert(s.mesh.positions.end(),
                                    {static_cast<float>(static_cast<double>(cx) + rr * nx),
                                     static_cast<float>(static_cast<double>(cy) + rr * ny),
                                     static_cast<float>(static_cast<double>(cz) + rr * nz)});
            s.mesh.normals.insert(
                s.mesh.normals.end(),
                {static_cast<float>(nx), static_cast<float>(ny), static_cast<float>(nz)});
            s.mesh.colors.insert(s.mesh.colors.end(), {static_cast<float>(0.5 + 0.5 * nx),
                                                       static_cast<float>(0.5 + 0.5 * ny),
                                                       static_cast<float>(0.5 + 0.5 * nz)});
        }
    }
    for (int32_t r = 0; r < rings; ++r) {
        for (int32_t g = 0; g < segments; ++g) {
            const uint32_t a = base + static_cast<uint32_t>(r * segments + g);
            // The modulo joins the last column to the first. With 4 segments, r = 1 and g = 3, a
            // is base + 7, b is base + 4, c is base + 11 and d is base + 8.
            const uint32_t b = base + static_cast<uint32_t>(r * segments + (g + 1) % segments);
            const uint32_t c = a + static_cast<uint32_t>(segments);
            const uint32_t d = b + static_cast<uint32_t>(segments);
            // In the first row a and b lie at the same point, the pole, so this triangle has no
            // area there and the other one fills the cell. These degenerate triangles stay in the
            // mesh as input for the renderers.
            pushTriangle(s, a, c, b);
            pushTriangle(s, b, c, d);
        }
    }
}

// Scales the geometry about the origin together with the eye and the target, so the view keeps its
// proportions and just the magnitudes change. Directions (up, light, normals) need no scaling. It
// has to run after the camera and the mesh are in place, since anything added later would keep its
// old size.
void scaleScene(Scene& s, float factor) {
    for (float& v : s.mesh.positions) v *= factor;
    for (int32_t i = 0; i < 3; ++i) {
        s.params.eye[i] *= factor;
        s.params.target[i] *= factor;
    }
}

// Corners on the exact rays of chosen pixel centres (and of pixel corners at the edges of the
// kernels' eight-pixel groups), so that triangle edges and corners graze the rays the
// footprints and lane groups hold at their borders.
void addGrazing(Scene& s, Rng& rng) {
    const kel_render_params& p = s.params;
    const int32_t w = p.width < 1 ? 1 : p.width;
    const int32_t h = p.height < 1 ? 1 : p.height;
    // The rays are taken from the camera as it stands now. Changing the eye, target, field of view
    // or picture size after this call would move the pixel rays away from the corners placed on
    // them.
    const mellarin::RenderSetup setup = mellarin::setupCamera(p, w, h);
    const int32_t count = rng.range(4, 40);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t base = vertexCount(s);
        const float depth = rng.uniform(1.0f, 6.0f);
        for (int32_t k = 0; k < 3; ++k) {
            // Pixel columns and rows near multiples of 8 land on the edges of lane groups.
            const int32_t x =
                rng.chance(0.5) ? (rng.range(0, 4) * 8 + rng.range(-1, 0)) : rng.range(0, w - 1);
            const int32_t y =
                rng.chance(0.5) ? (rng.range(0, 4) * 8 + rng.range(-1, 0)) : rng.range(0, h - 1);
            // The grouped choice yields -1, 0, 7, 8, 15, 16, 23, 24, 31 or 32, and -1 becomes 0
            // here. There is no upper clamp, so in a picture narrower than 33 pixels some corners
            // lie on rays beyond its right or bottom edge.
            const mellarin::Vec3 d =
                mellarin::primaryDirection(setup, x < 0 ? 0 : x, y < 0 ? 0 : y, w, h);
            // About half of the corners share the triangle's depth and the rest vary by up to half
            // of it, which gives both triangles roughly facing the eye and steeply tilted ones.
            const float t = rng.chance(0.5) ? depth : depth * rng.uniform(0.5f, 1.5f);
            pushVertex(s, setup.eye.x + d.x * t, setup.eye.y + d.y * t, setup.eye.z + d.z * t, rng);
        }
        pushTriangle(s, base, base + 1, base + 2);
    }
}

// Random order of the triangles, each with its corners rotated at random.
void shuffleTriangles(Scene& s, Rng& rng) {
    // A leftover index or two at the end of the list is not counted and stays where it is.
    const size_t triangles = s.mesh.indices.size() / 3;
    for (size_t i = triangles; i > 1; --i) {
        // The triple in the last open slot changes places with one drawn from the slots up to and
        // including it, and the open range shrinks by one. Whole triples move, so the mesh keeps
        // the same triangles and just their numbers change, which decides who wins a tie.
        const size_t j = static_cast<size_t>(rng.next() % i);
        for (size_t k = 0; k < 3; ++k)
            std::swap(s.mesh.indices[(i - 1) * 3 + k], s.mesh.indices[j * 3 + k]);
    }
    for (size_t i = 0; i < triangles; ++i) {
        const int32_t rot = rng.range(0, 2);
        const uint32_t a = s.mesh.indices[i * 3], b = s.mesh.indices[i * 3 + 1],
                       c = s.mesh.indices[i * 3 + 2];
        // The corners are copied first because the loop overwrites the slots it would otherwise
        // still have to read. Rotation keeps the winding: with rot = 1, (a, b, c) becomes (b, c,
        // a).
        const uint32_t r[3] = {a, b, c};
        for (int32_t k = 0; k < 3; ++k) {
            s.mesh.indices[i * 3 + static_cast<size_t>(k)] = r[(k + rot) % 3];
        }
    }
}

// A point on the ray through pixel coordinates (px, py) (any reals, also outside the
// picture) at parameter t along the unnormalised direction (negative: behind the eye).
void pushOnRay(Scene& s, Rng& rng, const mellarin::RenderSetup& setup, int32_t w, int32_t h,
               float px, float py, float t) {
    // The half pixel makes whole numbers pixel centres, so the picture's left edge is px = -0.5,
    // where sx is -half_width, and its right edge is px = w - 0.5, where sx is +half_width. The
    // vertical term has the opposite sign because rows count downwards while camera_up points up.
    const float sx = (2.0f * (px + 0.5f) / static_cast<float>(w) - 1.0f) * setup.half_width;
    const float sy = (1.0f - 2.0f * (py + 0.5f) / static_cast<float>(h)) * setup.half_height;
    const mellarin::Vec3 e = setup.eye;
    const mellarin::Vec3 f = setup.forward, r = setup.right, u = setup.camera_up;
    pushVertex(s, e.x + t * (f.x + sx * r.x + sy * u.x), e.y + t * (f.y + sx * r.y + sy * u.y),
               e.z + t * (f.z + sx * r.z + sy * u.z), rng);
}

}  // namespace

const char* familyName(Family family) {
    // The switch has no default, so a compiler that warns about unhandled enumerators will point
    // out a family added without a name. kCount and values outside the enumeration end at the
    // fallback below.
    switch (family) {
        case Family::kSoup:
            return "soup";
        case Family::kSphere:
            return "sphere";
        case Family::kSlivers:
            return "slivers";
        case Family::kGrazing:
            return "grazing";
        case Family::kTinyCoords:
            return "tiny_coords";
        case Family::kHugeCoords:
            return "huge_coords";
        case Family::kEyeInside:
            return "eye_inside";
        case Family::kFovExtremes:
            return "fov_extremes";
        case Family::kCoincident:
            return "coincident";
        case Family::kBadIndices:
            return "bad_indices";
        case Family::kNonFinite:
            return "non_finite";
        case Family::kBeyondLimits:
            return "beyond_limits";
        case Family::kFarOccluders:
            return "far_occluders";
        case Family::kOddSizes:
            return "odd_sizes";
        case Family::kDegenerateCamera:
            return "degenerate_camera";
        case Family::kManyTriangles:
            return "many_triangles";
        case Family::kEyePlane:
            return "eye_plane";
        case Family::kGrazingSlivers:
            return "grazing_slivers";
        case Family::kOverlappingTies:
            return "overlapping_ties";
        case Family::kScaledTies:
            return "scaled_ties";
        case Family::kShuffled:
            return "shuffled";
        case Family::kWildVertices:
            return "wild_vertices";
        case Family::kLargePicture:
            return "large_picture";
        case Family::kLumpy:
            return "lumpy";
        case Family::kCount:
            break;
    }
    return "unknown";
}

// Each case must make the same draws for both variants, in the same order, so that the counterpart
// differs in nothing but the values it tames. Adding, removing or moving a draw changes what
// follows in the stream, and with it the scenes that known seeds stand for.
Scene makeScene(Family family, uint64_t seed, SceneVariant variant) {
    // Read by the families that scale the scene to extreme magnitudes or plant wild values. For
    // the others both variants give the same scene.
    const bool clean = variant == SceneVariant::kCleanCounterpart;
    // The product wraps modulo 2^64, which is well defined for unsigned arithmetic. Adding the
    // family number gives families with the same seed different starting values. Reordering the
    // enumeration would therefore change the scenes as well.
    Rng rng{static_cast<uint64_t>(seed * 0x2545F4914F6CDD1Dull) + static_cast<uint32_t>(family)};
    Scene s;
    switch (family) {
        case Family::kSoup:
            randomParams(s, rng, 1.0f, 40);
            addSoup(s, rng, rng.range(1, 120), 1.0f, 0.01f, 0.8f);
            break;
        case Family::kSphere:
            randomParams(s, rng, 1.0f, 40);
            addSphere(s, rng, rng.range(3, 10), rng.range(4, 14), 1.0f, rng.uniform(0, 0.2f), 0, 0,
                      0);
            // The soup reaches past the sphere's surface, so some of its triangles hide or shade
            // the sphere and others are buried in it.
            if (rng.chance(0.5)) addSoup(s, rng, 20, 1.5f, 0.05f, 0.4f);
            break;
        case Family::kSlivers: {
            randomParams(s, rng, 0.01f, 32);
            // Right triangles with legs near 3.2e-4 (doubled area near 1e-7) facing the eye.
            const float legs = rng.uniform(2.5e-4f, 4.5e-4f);
            // The bound is drawn again before each pass, and the loop ends at the first draw that
            // is not above i. At least 20 slivers are made and at most 120, and these draws are
            // part of the stream too.
            for (int32_t i = 0; i < rng.range(20, 120); ++i) {
                const float cx = rng.uniform(-0.004f, 0.004f);
                const float cy = rng.uniform(-0.004f, 0.004f);
                const float cz = rng.uniform(-0.004f, 0.004f);
                const uint32_t base = vertexCount(s);
                // Together with `legs` the factors spread each leg from 2e-4 to 5.6e-4. For a
                // triangle without tilt the doubled area a * b then runs from 4e-8 to 3.2e-7, on
                // both sides of 1e-7.
                const float a = legs * rng.uniform(0.8f, 1.25f);
                const float b = legs * rng.uniform(0.8f, 1.25f);
                if (rng.chance(0.5)) {
                    pushVertex(s, cx, cy, cz, rng);
                    pushVertex(s, cx + a, cy, cz, rng);
                    pushVertex(s, cx, cy + b, cz + rng.uniform(-a, a), rng);
                } else {  // needle: long and thin
                    pushVertex(s, cx, cy, cz, rng);
                    // The needle is 0.02 to 0.056 long, while the eye ends up just 0.01 to 0.02
                    // from the origin after the halving below. Many needles therefore reach past
                    // the picture, and some past the eye.
                    pushVertex(s, cx + 100 * a, cy + rng.uniform(-a, a), cz, rng);
                    pushVertex(s, cx + 50 * a, cy + a / 100, cz + a / 100, rng);
                }
                pushTriangle(s, base, base + 1, base + 2);
            }
            // Eye close enough that the slivers fill pixels.
            for (int32_t i = 0; i < 3; ++i) s.params.eye[i] *= 0.5f;
            break;
        }
        case Family::kGrazing:
            randomParams(s, rng, 1.0f, 40);
            // This must follow randomParams, since the corners are placed along the rays of the
            // camera drawn there.
            addGrazing(s, rng);
            break;
        case Family::kTinyCoords:
            randomParams(s, rng, 1.0f, 32);
            addSoup(s, rng, rng.range(5, 60), 1.0f, 0.05f, 0.8f);
            // Around 1e-3 the doubled areas straddle the 1e-7 threshold; at 1e-5 every triangle is
            // below it.
            {
                // Areas shrink with the square of the factor: a doubled area of 0.1 becomes 1e-7
                // at a factor of 1e-3. The factor is drawn for both variants, and the clean one
                // just does not apply it.
                const float factor = rng.chance(0.8) ? rng.uniform(1e-3f, 4e-3f) : 1e-5f;
                if (!clean) scaleScene(s, factor);
            }
            break;
        case Family::kHugeCoords:
            randomParams(s, rng, 1.0f, 32);
            addSphere(s, rng, 6, 8, 1.0f, 0.1f, 0, 0, 0);
            addSoup(s, rng, 20, 1.0f, 0.05f, 0.5f);
            {
                // At the top of the range the eye can lie 4 * 4e6 = 1.6e7 from the origin, where
                // neighbouring floats are a whole unit apart, so rounding in the ray and edge
                // arithmetic becomes coarse while the values themselves stay ordinary finite
                // numbers.
                const float factor = rng.uniform(1e5f, 4e6f);
                if (!clean) scaleScene(s, factor);
            }
            break;
        case Family::kEyeInside:
            randomParams(s, rng, 1.0f, 36);
            addSphere(s, rng, rng.range(4, 9), rng.range(5, 12), 2.0f, 0.1f, 0, 0, 0);
            addSoup(s, rng, 30, 1.5f, 0.05f, 0.6f);  // some behind the eye, some across its plane
            // Replaces the eye drawn by randomParams. It lies at most 0.87 from the origin, inside
            // the sphere of radius 2 whose bumps dent it to no less than 1.8 at the corners, so
            // the mesh surrounds the camera.
            setVec(s.params.eye, rng.uniform(-0.5f, 0.5f), rng.uniform(-0.5f, 0.5f),
                   rng.uniform(-0.5f, 0.5f));
            s.params.fov_degrees = rng.uniform(60.0f, 150.0f);
            break;
        case Family::kFovExtremes: {
            randomParams(s, rng, 1.0f, 32);
            addSphere(s, rng, 5, 8, 1.0f, 0.1f, 0, 0, 0);
            addSoup(s, rng, 30, 3.0f, 0.05f, 1.0f);
            // The tangent of half the angle is tiny at 0.001, very large at 179.99, negative at
            // 181, 250 and -30, and zero but for rounding at 720. The list thus covers both ends
            // of the usual range and values past them.
            const float fovs[] = {0.001f, 0.05f,  1.0f,   120.0f, 170.0f, 179.0f, 179.99f,
                                  180.0f, 181.0f, 250.0f, 359.0f, 720.0f, -30.0f};
            s.params.fov_degrees =
                fovs[rng.next() % static_cast<uint64_t>(sizeof(fovs) / sizeof(fovs[0]))];
            break;
        }
        case Family::kCoincident: {
            randomParams(s, rng, 1.0f, 32);
            addSoup(s, rng, rng.range(3, 30), 0.8f, 0.2f, 0.8f);
            // Copies of earlier triangles (same positions, other colours), with the corners
            // also rotated so the same plane is reached through other arithmetic.
            const uint32_t triangles = static_cast<uint32_t>(s.mesh.indices.size() / 3);
            // The count was taken before the loop. Reading the size of the index list here instead
            // would make the loop copy its own copies without end.
            for (uint32_t i = 0; i < triangles; ++i) {
                // Taken afresh on each pass and not used after pushTriangle, which appends to this
                // same vector and may move its storage.
                const uint32_t* tri = &s.mesh.indices[i * 3];
                const uint32_t base = vertexCount(s);
                // About half of the copies keep the corner order and so repeat the same arithmetic
                // exactly; the rest start at the second or third corner.
                const int32_t rot = rng.chance(0.5) ? 0 : rng.range(1, 2);
                for (int32_t k = 0; k < 3; ++k) {
                    const uint32_t src = tri[(k + rot) % 3];
                    const float x = s.mesh.positions[src * 3];
                    const float y = s.mesh.positions[src * 3 + 1];
                    const float z = s.mesh.positions[src * 3 + 2];
                    pushVertex(s, x, y, z, rng);
                }
                pushTriangle(s, base, base + 1, base + 2);
            }
            break;
        }
        case Family::kBadIndices: {
            randomParams(s, rng, 1.0f, 32);
            addSphere(s, rng, 4, 7, 1.0f, 0.1f, 0, 0, 0);
            addSoup(s, rng, 20, 1.0f, 0.05f, 0.6f);
            for (uint32_t& i : s.mesh.indices) {
                if (rng.chance(0.1)) {
                    // The first value is the smallest index out of range. Three times 1431655766
                    // is 2^32 + 2, so an offset computed in 32 bits would come out as 2 and look
                    // valid; a bounds check has to compare the index itself.
                    const uint32_t wild[] = {vertexCount(s), vertexCount(s) + 7, 0xFFFFFFFFu,
                                             1431655766u, 0x80000000u};
                    i = wild[rng.next() % 5];
                }
            }
            mellarin::test::OwnedMesh& m = s.mesh;
            // The claimed counts run from -3 to the real size, so they may be negative, zero, too
            // short for the vertices in use or not a multiple of three. They never exceed what the
            // vectors hold.
            m.normal_claim.count = rng.range(-3, static_cast<int32_t>(m.normals.size()));
            m.color_claim.count = rng.range(-3, static_cast<int32_t>(m.colors.size()));
            // A trailing incomplete triple.
            m.index_claim.count = static_cast<int32_t>(m.indices.size()) - rng.range(0, 2);
            m.normal_claim.handed_over = rng.chance(0.8);
            m.color_claim.handed_over = rng.chance(0.8);
            // Returns before the shared ending, which would draw the handed-over flags again and
            // replace the ones chosen here.
            return s;
        }
        case Family::kNonFinite: {
            randomParams(s, rng, 1.0f, 24);
            addSphere(s, rng, 4, 6, 1.0f, 0.1f, 0, 0, 0);
            addSoup(s, rng, 10, 1.0f, 0.1f, 0.6f);
            // The largest float is finite, yet a vector holding it has a squared length that
            // overflows: a light normalises to zero, an eye lies beyond every limit.
            const float bad[] = {
                std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max()};
            // The clean counterpart draws the same numbers and keeps the finite value.
            const float value = clean ? 0.5f : bad[rng.next() % 4];
            // The conditional above draws just when it picks from `bad`, so the clean variant
            // spends that draw here. Otherwise the switch below would read a different number and
            // put its value in another place.
            if (clean) (void)rng.next();
            // The clean variant also writes, storing 0.5 in the slot that gets the bad value in
            // the other one. The two scenes then differ in a single number, and neither is the
            // scene as it was before the switch.
            switch (rng.range(0, 5)) {
                case 0:
                    s.mesh.positions[rng.next() % s.mesh.positions.size()] = value;
                    break;
                case 1:
                    s.params.eye[rng.range(0, 2)] = value;
                    break;
                case 2:
                    s.params.target[rng.range(0, 2)] = value;
                    break;
                case 3:
                    s.params.light_dir[rng.range(0, 2)] = value;
                    break;
                case 4:
                    s.params.fov_degrees = value;
                    break;
                default:
                    s.mesh.normals[rng.next() % s.mesh.normals.size()] = value;
                    break;  // normals only: the triangle-major renderer still takes it
            }
            break;
        }
        case Family::kBeyondLimits:
            randomParams(s, rng, 1.0f, 24);
            addSoup(s, rng, 20, 1.0f, 0.05f, 0.6f);
            {
                // The draw is uniform over a range of thirty powers of ten, so it nearly always
                // lands far above 1.8e19, where the square of a float overflows. The coordinates
                // stay finite, at no more than a few times 1e30.
                const float factor = rng.uniform(2e7f, 1e30f);
                if (!clean) scaleScene(s, factor);
            }
            break;
        case Family::kFarOccluders: {
            randomParams(s, rng, 1.0f, 32);
            s.params.shadows = 1;
            addSphere(s, rng, 4, 8, 1.0f, 0.1f, 0, 0, 0);
            // Large occluders across the light, at distances around 1e6 from the surface.
            float l[3] = {s.params.light_dir[0], s.params.light_dir[1], s.params.light_dir[2]};
            const float len = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
            // Guards the division against a light of almost no length. Written as a negated
            // comparison, it would also take this branch for a NaN.
            if (!(len > 1e-3f)) {
                l[0] = 0;
                l[1] = 0;
                l[2] = 1;
            } else {
                for (float& c : l) c /= len;
            }
            for (int32_t i = 0; i < 4; ++i) {
                // The centre lies between 999998 and 1000002 from the origin. With a surface about
                // 1 from the origin, distances measured from it fall on both sides of 1e6. Floats
                // are 1/16 apart at this size, so the steps across that range are coarse.
                const float dist = 1e6f * rng.uniform(0.999998f, 1.000002f);
                const float cx = l[0] * dist, cy = l[1] * dist, cz = l[2] * dist;
                const float size = rng.uniform(2.0f, 50.0f);
                const uint32_t base = vertexCount(s);
                pushVertex(s, cx - size, cy - size, cz, rng);
                pushVertex(s, cx + size, cy - size, cz + size, rng);
                pushVertex(s, cx, cy + size, cz - size, rng);
                pushTriangle(s, base, base + 1, base + 2);
            }
            break;
        }
        case Family::kOddSizes: {
            randomParams(s, rng, 1.0f, 8);
            const int32_t shapes[][2] = {{1, 1},   {1, 37}, {53, 1}, {17, 17},
                                         {15, 33}, {9, 25}, {0, -4}, {-7, 3}};
            const auto& shape = shapes[rng.next() % 8];
            // The raw values go into the parameters, including zero and negative sides, and the
            // renderers have to cope with them. The helpers here size their buffers with sides
            // below 1 raised to 1, so -7 by 3 becomes 1 by 3, or 12 bytes.
            s.params.width = shape[0];
            s.params.height = shape[1];
            addSphere(s, rng, 5, 7, 1.0f, 0.1f, 0, 0, 0);
            addSoup(s, rng, 15, 1.0f, 0.1f, 0.5f);
            break;
        }
        case Family::kDegenerateCamera: {
            randomParams(s, rng, 1.0f, 24);
            addSphere(s, rng, 4, 6, 1.0f, 0.1f, 0, 0, 0);
            addSoup(s, rng, 20, 2.0f, 0.1f, 0.6f);
            // The cases take away one direction at a time: eye and target in the same point leave
            // no view direction, an up vector along the view leaves no sideways one, and the last
            // two are a light and an up vector of zero length.
            switch (rng.range(0, 3)) {
                case 0:
                    std::memcpy(s.params.target, s.params.eye, sizeof(s.params.eye));
                    break;
                case 1:
                    for (int32_t i = 0; i < 3; ++i)
                        s.params.up[i] = s.params.target[i] - s.params.eye[i];
                    break;
                case 2:
                    setVec(s.params.light_dir, 0, 0, 0);
                    break;
                default:
                    setVec(s.params.up, 0, 0, 0);
                    break;
            }
            break;
        }
        case Family::kManyTriangles:
            randomParams(s, rng, 1.0f, 40);
            // A fixed angle keeps the cloud large in the picture: 40 degrees reach 0.73 to each
            // side at distance 2 and 1.46 at distance 4, against a cloud whose centres spread 0.6
            // each way.
            s.params.fov_degrees = 40.0f;
            if (rng.chance(0.5)) {
                // Many small triangles over few pixels: pixel lists and shadow batches fill
                // and flush many times.
                s.params.width = rng.range(24, 40);
                s.params.height = rng.range(24, 40);
                addSoup(s, rng, 6500, 0.6f, 0.002f, 0.05f);
            } else {
                // Triangle numbers past 65536 (pixel states need more than 16 bits), on a
                // small picture to keep the walk quick.
                s.params.width = rng.range(8, 14);
                s.params.height = rng.range(8, 14);
                addSoup(s, rng, 66000, 0.6f, 0.002f, 0.05f);
            }
            break;
        case Family::kEyePlane: {
            randomParams(s, rng, 1.0f, 40);
            const int32_t w = s.params.width < 1 ? 1 : s.params.width;
            const int32_t h = s.params.height < 1 ? 1 : s.params.height;
            const mellarin::RenderSetup setup = mellarin::setupCamera(s.params, w, h);
            // In pushOnRay's coordinates -0.5 and w - 0.5 are the picture's borders, 0 and w - 1
            // the centres of the outermost columns, and -1.5 and w the centres of columns just
            // outside. -0.4999 lies barely inside the border.
            const float edge_x[] = {-1.5f,
                                    -0.5f,
                                    -0.4999f,
                                    0.0f,
                                    static_cast<float>(w) - 1.0f,
                                    static_cast<float>(w) - 0.5f,
                                    static_cast<float>(w)};
            const float edge_y[] = {-1.5f,
                                    -0.5f,
                                    -0.4999f,
                                    0.0f,
                                    static_cast<float>(h) - 1.0f,
                                    static_cast<float>(h) - 0.5f,
                                    static_cast<float>(h)};
            for (int32_t i = 0; i < rng.range(10, 60); ++i) {
                const uint32_t base = vertexCount(s);
                for (int32_t k = 0; k < 3; ++k) {
                    const float px = rng.chance(0.5) ? edge_x[rng.range(0, 6)]
                                                     : rng.uniform(-0.3f * static_cast<float>(w),
                                                                   1.3f * static_cast<float>(w));
                    const float py = rng.chance(0.5) ? edge_y[rng.range(0, 6)]
                                                     : rng.uniform(-0.3f * static_cast<float>(h),
                                                                   1.3f * static_cast<float>(h));
                    // Depths on both sides of the eye plane, some within 1e-7 of it.
                    const float depths[] = {rng.uniform(-3.0f, -0.01f), rng.uniform(0.01f, 5.0f),
                                            rng.uniform(-1e-6f, 1e-6f), 1e-7f, -1e-7f};
                    // The random depths are drawn for each corner even though one entry is used,
                    // so the stream does not depend on which is picked. At 1e-7 the corner nearly
                    // falls on the eye: floats between 2 and 4 are 2.4e-7 apart, so adding the
                    // offset may leave a coordinate unchanged.
                    pushOnRay(s, rng, setup, w, h, px, py, depths[rng.range(0, 4)]);
                }
                pushTriangle(s, base, base + 1, base + 2);
            }
            break;
        }
        case Family::kGrazingSlivers: {
            randomParams(s, rng, 0.01f, 32);
            // The eye is moved before setupCamera reads it. Moving it afterwards would leave the
            // slivers aimed at the rays of another camera.
            for (int32_t i = 0; i < 3; ++i) s.params.eye[i] *= 0.5f;
            const int32_t w = s.params.width < 1 ? 1 : s.params.width;
            const int32_t h = s.params.height < 1 ? 1 : s.params.height;
            const mellarin::RenderSetup setup = mellarin::setupCamera(s.params, w, h);
            // Long slivers whose plane nearly contains the eye, so that the rays through them
            // graze it: corners over a line on the screen, the third a little off the line;
            // sizes over several decades put the determinant on both sides of 1e-7.
            for (int32_t i = 0; i < rng.range(20, 100); ++i) {
                const uint32_t base = vertexCount(s);
                const float ax = rng.uniform(-2.0f, static_cast<float>(w) + 1.0f);
                const float ay = rng.uniform(-2.0f, static_cast<float>(h) + 1.0f);
                const float dx = rng.uniform(-30.0f, 30.0f);
                const float dy = rng.uniform(-30.0f, 30.0f);
                // The small addend keeps the division by `len` below away from zero when dx and dy
                // are both close to it.
                const float len = std::sqrt(dx * dx + dy * dy) + 1e-3f;
                const float along = rng.uniform(0.0f, 1.0f);
                // The third corner lies between 0.01 and 2 pixels from the line, on either side.
                const float off =
                    std::pow(10.0f, rng.uniform(-2.0f, 0.3f)) * (rng.chance(0.5) ? 1.0f : -1.0f);
                const float t0 = std::pow(10.0f, rng.uniform(-3.0f, -0.5f));
                pushOnRay(s, rng, setup, w, h, ax, ay, t0);
                pushOnRay(s, rng, setup, w, h, ax + dx, ay + dy, t0 * rng.uniform(0.5f, 2.0f));
                // (-dy, dx) / len is the direction across the line. With dx = 3, dy = 4, along =
                // 0.5 and off = 1 the corner lands about (1.5 - 0.8, 2 + 0.6) = (0.7, 2.6) pixels
                // from the first one.
                pushOnRay(s, rng, setup, w, h, ax + along * dx - off * dy / len,
                          ay + along * dy + off * dx / len, t0 * rng.uniform(0.5f, 2.0f));
                pushTriangle(s, base, base + 1, base + 2);
            }
            break;
        }
        case Family::kOverlappingTies: {
            randomParams(s, rng, 1.0f, 32);
            // A few planes, each holding several overlapping triangles with their own colours,
            // some exact duplicates, some sharing edges; then the order is shuffled.
            for (int32_t plane = 0; plane < rng.range(1, 4); ++plane) {
                const float o[3] = {rng.uniform(-0.5f, 0.5f), rng.uniform(-0.5f, 0.5f),
                                    rng.uniform(-0.5f, 0.5f)};
                const float a[3] = {rng.uniform(-1, 1), rng.uniform(-1, 1), rng.uniform(-1, 1)};
                const float b[3] = {rng.uniform(-1, 1), rng.uniform(-1, 1), rng.uniform(-1, 1)};
                for (int32_t i = 0; i < rng.range(3, 12); ++i) {
                    const uint32_t base = vertexCount(s);
                    for (int32_t k = 0; k < 3; ++k) {
                        // Drawing exactly 0 or 1 for some coordinates puts corners of different
                        // triangles on the same points o, o + a, o + b and o + a + b, which is how
                        // shared corners and edges arise.
                        const float ua = rng.chance(0.3) ? static_cast<float>(rng.range(0, 1))
                                                         : rng.uniform(-0.2f, 1.0f);
                        const float ub = rng.chance(0.3) ? static_cast<float>(rng.range(0, 1))
                                                         : rng.uniform(-0.2f, 1.0f);
                        pushVertex(s, o[0] + ua * a[0] + ub * b[0], o[1] + ua * a[1] + ub * b[1],
                                   o[2] + ua * a[2] + ub * b[2], rng);
                    }
                    pushTriangle(s, base, base + 1, base + 2);
                    // The repeats reuse the same three vertices and so add no new colours. The
                    // second starts from another corner, so its distance may round differently
                    // from the first triangle's.
                    if (rng.chance(0.4)) pushTriangle(s, base, base + 1, base + 2);
                    if (rng.chance(0.3)) pushTriangle(s, base + 1, base + 2, base);
                }
            }
            shuffleTriangles(s, rng);
            break;
        }
        case Family::kLumpy:
            // Mostly lit from above, where the blobs' shadows fall on the ground and on one
            // another; some scenes in the shuffled order.
            randomParams(s, rng, 1.6f, 40);
            if (rng.chance(0.7)) {
                setVec(s.params.light_dir, rng.uniform(-0.6f, 0.6f), rng.uniform(0.5f, 1.0f),
                       rng.uniform(-0.6f, 0.6f));
                s.params.shadows = 1;
            }
            // Replaces the whole mesh, claims included. The handed-over flags are set after the
            // switch and therefore apply to the new mesh.
            s.mesh = mellarin::test::lumpyMesh(rng.range(300, 1500), rng.next());
            if (rng.chance(0.3)) shuffleTriangles(s, rng);
            break;
        case Family::kShuffled:
            randomParams(s, rng, 1.0f, 40);
            addSphere(s, rng, rng.range(6, 20), rng.range(8, 30), 1.0f, rng.uniform(0, 0.2f), 0, 0,
                      0);
            // The small sphere sits above the large one, its centre at height 1.2, so the two can
            // hide or shade each other before the order is mixed.
            addSphere(s, rng, 4, 8, 0.4f, 0.1f, rng.uniform(-1, 1), 1.2f, rng.uniform(-1, 1));
            shuffleTriangles(s, rng);
            break;
        case Family::kWildVertices: {
            randomParams(s, rng, 1.0f, 32);
            addSphere(s, rng, 5, 8, 1.0f, 0.1f, 0, 0, 0);
            addSoup(s, rng, 20, 1.2f, 0.05f, 0.6f);
            const float wild[] = {std::numeric_limits<float>::quiet_NaN(),
                                  -std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  3.0e7f,
                                  -1e30f,
                                  std::numeric_limits<float>::max()};
            // Many unused vertices with wild values, never referenced by a triangle.
            // The clean counterpart draws the same numbers and stores a tame value instead.
            for (int32_t i = 0; i < rng.range(1, 200); ++i) {
                // The wild values are drawn in both variants and exchanged for tame ones just when
                // the vertex is stored, which keeps the streams in step.
                const float x = wild[rng.range(0, 6)];
                const float y = rng.uniform(-1, 1);
                const float z = wild[rng.range(0, 6)];
                pushVertex(s, clean ? 0.25f : x, y, clean ? -0.25f : z, rng);
            }
            // A few used ones.
            for (int32_t i = 0; i < rng.range(0, 4); ++i) {
                // Picking through the index list guarantees that a triangle uses the vertex. The
                // same vertex may be picked more than once.
                const uint32_t v = s.mesh.indices[rng.next() % s.mesh.indices.size()];
                const float value = wild[rng.range(0, 6)];  // drawn first, as before
                const uint32_t axis = static_cast<uint32_t>(rng.range(0, 2));
                if (!clean) s.mesh.positions[v * 3 + axis] = value;
            }
            break;
        }
        case Family::kLargePicture: {
            randomParams(s, rng, 1.0f, 8);
            // Each shape has more than a million pixels, for example 2048 * 700 = 1433600, and
            // three of them have a side longer than 65536. The soup is held to three triangles so
            // that testing each pixel stays affordable.
            const int32_t shapes[][2] = {{2048, 700}, {1, 1200000}, {1100000, 1}, {70000, 20}};
            const auto& shape = shapes[rng.next() % 4];
            s.params.width = shape[0];
            s.params.height = shape[1];
            s.params.fov_degrees = 60.0f;
            addSoup(s, rng, 3, 0.8f, 0.3f, 0.8f);
            break;
        }
        case Family::kScaledTies: {
            randomParams(s, rng, 1.0f, 48);
            // A triangle of a pixel or two and copies of it scaled by 2, 8 or 64 about its
            // first corner, with their own colours, in either order. The corners lie on a grid
            // of 2^-12 and the edges are small multiples of it, so every corner and edge is
            // exact: a copy's edges are the triangle's times a power of two, so are its qvec,
            // tnum and det (times its square), and its t is the triangle's bit for bit. Every
            // pixel both accept is a tie that the first in index order must keep, whether it
            // is tested through a small footprint's list or a large one's rows.
            const auto grid = [&rng](float lo, float hi) {
                return std::round(rng.uniform(lo, hi) * 4096.0f) / 4096.0f;
            };
            for (int32_t i = 0; i < rng.range(4, 24); ++i) {
                const float p0[3] = {grid(-0.6f, 0.6f), grid(-0.6f, 0.6f), grid(-0.6f, 0.6f)};
                const float size = std::pow(10.0f, rng.uniform(-2.0f, -0.9f));
                float e[2][3];
                for (auto& edge : e) {
                    for (float& c : edge) c = grid(-size, size);
                }
                const float scales[] = {2.0f, 8.0f, 64.0f};
                const int32_t copies = rng.range(1, 3);
                const bool small_first = rng.chance(0.7);
                // Entry 0 is the unscaled triangle and the others are its copies. With two copies
                // and small_first false, `which` runs 2, 1, 0, so the small triangle has the
                // highest index and must lose its ties.
                for (int32_t k = 0; k <= copies; ++k) {
                    const int32_t which = small_first ? k : copies - k;
                    const float f = which == 0 ? 1.0f : scales[rng.range(0, 2)];
                    const uint32_t base = vertexCount(s);
                    pushVertex(s, p0[0], p0[1], p0[2], rng);
                    for (const auto& edge : e) {
                        // The furthest corner is about 2458 + 64 * 516 = 35482 grid steps from the
                        // origin, far below the 2^24 steps up to which a float holds whole numbers
                        // exactly. Larger scales or a finer grid must stay within that bound, or
                        // the ties are no longer exact.
                        pushVertex(s, p0[0] + f * edge[0], p0[1] + f * edge[1], p0[2] + f * edge[2],
                                   rng);
                    }
                    pushTriangle(s, base, base + 1, base + 2);
                }
            }
            break;
        }
        case Family::kCount:
            break;
    }
    // These are the last draws, so they match between the variants as long as each case has kept
    // its draws equal. In some scenes an array is thus filled but not handed over.
    s.mesh.normal_claim.handed_over = rng.chance(0.85);
    s.mesh.color_claim.handed_over = rng.chance(0.85);
    return s;
}

namespace {

// The guard bytes follow the image and are compared along with it, so a write past the end shows
// up as a difference at an index at or above the image's size.
constexpr size_t kGuardBytes = 64;
constexpr uint8_t kGuardByte = 0xA5;

// `rgba` includes the guard bytes, so its size is larger than the image's.
struct Output {
    std::vector<uint8_t> rgba;
    kel_render_stats stats;
};

size_t imageBytes(const kel_render_params& p) {
    // Multiplying in 64 bits keeps the product from overflowing before the conversion. The callers
    // narrow the result to int32_t, which holds the largest picture made here, 2048 * 700 * 4 =
    // 5734400 bytes.
    const int64_t w = p.width < 1 ? 1 : p.width;
    const int64_t h = p.height < 1 ? 1 : p.height;
    return static_cast<size_t>(w * h * 4);
}

// The exported call's frame around the plan made from `request`, into a buffer with guard bytes.
Output renderWith(const Scene& s, mellarin::RenderPlan request) {
    Output out;
    // Filling the image part with the guard value as well makes a pixel that was never written
    // stand out against one the walk did write, unless its colour happens to have the same bytes.
    out.rgba.assign(imageBytes(s.params) + kGuardBytes, kGuardByte);
    out.stats = mellarin::renderFrame(s.mesh.view(), &s.params, out.rgba.data(),
                                      static_cast<int32_t>(imageBytes(s.params)), request);
    return out;
}

// Returns an empty string when both outputs agree, which the caller takes as success. Counters
// come first, since they tell a wrong hit or shadow decision from a difference in shading alone.
std::string describe(const char* path, const Output& want, const Output& got) {
    if (std::memcmp(&want.stats, &got.stats, sizeof(want.stats)) != 0) {
        return std::string(path) + ": counters differ (hit " +
               std::to_string(want.stats.hit_pixels) + " vs " +
               std::to_string(got.stats.hit_pixels) + ", shadowed " +
               std::to_string(want.stats.shadowed_pixels) + " vs " +
               std::to_string(got.stats.shadowed_pixels) + ")";
    }
    // One length serves both buffers because both were sized from the same scene. Pixels take four
    // bytes, so a reported byte i belongs to pixel i / 4, or to the guard if it lies past the
    // image.
    for (size_t i = 0; i < want.rgba.size(); ++i) {
        if (want.rgba[i] != got.rgba[i]) {
            return std::string(path) + ": byte " + std::to_string(i) + " differs (" +
                   std::to_string(want.rgba[i]) + " vs " + std::to_string(got.rgba[i]) + ")";
        }
    }
    return "";
}

}  // namespace

// Asks the planner what it would choose without rendering anything. The sides are raised to 1 as
// for the buffers, so the plan is made for the picture size the comparison uses.
mellarin::RenderPlan planFor(const Scene& s, mellarin::RenderPlan request) {
    const int32_t w = s.params.width < 1 ? 1 : s.params.width;
    const int32_t h = s.params.height < 1 ? 1 : s.params.height;
    // No output buffer: one of the frame's own never overlaps the scene.
    return mellarin::planRender(s.mesh.view(), s.params, nullptr, w, h,
                                mellarin::setupCamera(s.params, w, h), request);
}

Comparison compareWithWalk(const Scene& s) {
    Comparison result;
    const mellarin::MeshView mesh = s.mesh.view();
    using mellarin::InstructionSet;
    using mellarin::Renderer;
    using mellarin::ShadowStrategy;
    // The walk is rendered once and serves as the reference for all the comparisons below; its
    // counters are also the ones handed back in the result.
    const Output walk = renderWith(s, mellarin::RenderPlan{Renderer::kWalk});

    Output exported;
    // Prepared as in renderWith, since describe needs equal sizes and equal filling. It is not
    // made through that helper because this call takes no plan.
    exported.rgba.assign(imageBytes(s.params) + kGuardBytes, kGuardByte);
    exported.stats = mellarin::test::renderExported(mesh, &s.params, exported.rgba.data(),
                                                    static_cast<int32_t>(imageBytes(s.params)));
    result.hit_pixels = walk.stats.hit_pixels;
    result.shadowed_pixels = walk.stats.shadowed_pixels;
    result.difference = describe("exported call", walk, exported);
    // A difference here ends the comparison before the planner is asked, so `triangle_major` still
    // has its initial value in that result.
    if (!result.difference.empty()) return result;

    // Records which renderer an ordinary call would use, so that a caller can tell whether the
    // scene reached the triangle-major code by default or was passed on.
    result.triangle_major = planFor(s).renderer == Renderer::kTriangleMajor;
    // Where the triangle-major renderer does not take the call, the plans that ask for it must
    // hand the call to the lane walk just as the exported call does.
    struct Forced {
        mellarin::RenderPlan request;
        const char* name;
    };
    // Entries that name two fields leave the shadow strategy at its default, and those with three
    // force one. A new strategy or instruction set needs its own entries here to be compared.
    const Forced plans[] = {
        {{Renderer::kTriangleMajor, InstructionSet::kScalar}, "triangle-major scalar"},
        {{Renderer::kTriangleMajor, InstructionSet::kAvx2}, "triangle-major avx2"},
        {{Renderer::kTriangleMajor, InstructionSet::kScalar, ShadowStrategy::kLeaves},
         "triangle-major scalar, leaves"},
        {{Renderer::kTriangleMajor, InstructionSet::kAvx2, ShadowStrategy::kLeaves},
         "triangle-major avx2, leaves"},
        {{Renderer::kTriangleMajor, InstructionSet::kScalar, ShadowStrategy::kLightOrder},
         "triangle-major scalar, light order"},
        {{Renderer::kTriangleMajor, InstructionSet::kAvx2, ShadowStrategy::kLightOrder},
         "triangle-major avx2, light order"},
        {{Renderer::kTriangleMajor, InstructionSet::kScalar, ShadowStrategy::kLightRegions},
         "triangle-major scalar, light regions"},
        {{Renderer::kTriangleMajor, InstructionSet::kAvx2, ShadowStrategy::kLightRegions},
         "triangle-major avx2, light regions"},
        {{Renderer::kLaneWalk, InstructionSet::kScalar}, "lane walk scalar"},
        {{Renderer::kLaneWalk, InstructionSet::kAvx2}, "lane walk avx2"}};
    for (const Forced& forced : plans) {
        // planFor returns the instruction set that would really run, which may not be the one
        // requested. Asking it avoids rendering the same scalar picture again under a label that
        // says avx2.
        if (forced.request.instructions == InstructionSet::kAvx2 &&
            planFor(s, forced.request).instructions != InstructionSet::kAvx2) {
            continue;  // it would run the scalar kernels again
        }
        result.difference = describe(forced.name, walk, renderWith(s, forced.request));
        // Stops at the first plan that differs, so `difference` names that plan. An empty string
        // at the end means that each plan that was run matched the walk.
        if (!result.difference.empty()) return result;
    }
    return result;
}

}  // namespace mellarin_test

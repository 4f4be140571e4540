// kel_render_mesh_rgba with every array it is handed (positions, normals, colours, indices,
// the parameter record and the output buffer) placed flush against an inaccessible page, at
// the sizes where an off-by-one or a wrapped index would step over the edge. Inputs are also
// read-only, and a buffer that must stay untouched is too, so a stray write kills as well.
// Beyond surviving, each call must give the same result as an equivalent call over ordinary
// memory in which the missing data is spelled out as its default.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "guarded_memory.h"
#include "mellarin_core.h"

namespace mellarin::test {
namespace {

constexpr int32_t kSize = 8;
constexpr int32_t kNeed = kSize * kSize * 4;

// An attribute array as a host passes it: absent, or present with a count that may disagree
// with the values actually there (only ever downwards, as a correct host would).
struct Attribute {
    std::optional<std::vector<float>> values;
    int32_t count = 0;
};

Attribute absent() {
    return {};
}
Attribute floats(std::vector<float> values) {
    const auto count = static_cast<int32_t>(values.size());
    return {std::move(values), count};
}
Attribute floatsWithCount(std::vector<float> values, int32_t count) {
    return {std::move(values), count};
}

struct RenderCall {
    Attribute positions;
    Attribute normals;
    Attribute colors;
    std::vector<uint32_t> indices;
    int32_t rgba_size = kNeed;
};

struct Result {
    kel_render_stats stats{};
    std::vector<uint8_t> rgba;
};

kel_render_params sceneParams() {
    kel_render_params p{};
    p.width = kSize;
    p.height = kSize;
    p.eye[2] = 3.0f;
    p.up[1] = 1.0f;
    p.fov_degrees = 60.0f;
    p.light_dir[0] = 0.4f;
    p.light_dir[1] = 0.6f;
    p.light_dir[2] = 1.0f;
    p.base_color[0] = 0.2f;
    p.base_color[1] = 0.4f;
    p.base_color[2] = 0.6f;
    p.background[2] = 0.25f;
    p.shadows = 1;
    return p;
}

constexpr uint8_t kUntouched = 0xC3;

// The call over guarded memory; every input read-only, the buffer too when it must not change.
Result renderGuarded(const RenderCall& call, GuardSide side, bool expect_write) {
    const auto place = [side](const Attribute& a) {
        return a.values ? std::optional<GuardedArray<float>>(std::in_place, *a.values, side)
                        : std::nullopt;
    };
    const std::optional<GuardedArray<float>> positions = place(call.positions);
    const std::optional<GuardedArray<float>> normals = place(call.normals);
    const std::optional<GuardedArray<float>> colors = place(call.colors);
    const GuardedArray<uint32_t> indices(call.indices, side);
    const GuardedArray<kel_render_params> params({sceneParams()}, side);
    const size_t rgba_bytes = call.rgba_size > 0 ? static_cast<size_t>(call.rgba_size) : 0;
    GuardedArray<uint8_t> rgba(std::vector<uint8_t>(rgba_bytes, kUntouched), side, !expect_write);

    const auto pointer = [](const std::optional<GuardedArray<float>>& a) -> const float* {
        return a ? a->data() : nullptr;
    };
    Result result;
    result.stats = kel_render_mesh_rgba(pointer(positions), call.positions.count, pointer(normals),
                                        call.normals.count, pointer(colors), call.colors.count,
                                        indices.data(), static_cast<int32_t>(call.indices.size()),
                                        params.data(), rgba.data(), call.rgba_size);
    result.rgba.assign(rgba.data(), rgba.data() + rgba.size());
    return result;
}

Result renderPlain(const RenderCall& call) {
    const auto pointer = [](const Attribute& a) { return a.values ? a.values->data() : nullptr; };
    const kel_render_params params = sceneParams();
    Result result;
    result.rgba.assign(call.rgba_size > 0 ? static_cast<size_t>(call.rgba_size) : 0, kUntouched);
    result.stats = kel_render_mesh_rgba(
        pointer(call.positions), call.positions.count, pointer(call.normals), call.normals.count,
        pointer(call.colors), call.colors.count, call.indices.data(),
        static_cast<int32_t>(call.indices.size()), &params, result.rgba.data(), call.rgba_size);
    return result;
}

// Three vertices of a triangle facing the camera, their normals (tilted, so that the default
// (0, 0, 1) shades differently) and colours (unlike the base colour).
const std::vector<float> kPositions = {-1.0f, -1.0f, 0.0f, 1.0f, -1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
const std::vector<float> kNormals = {0.5f, 0.0f, 1.0f, -0.5f, 0.0f, 1.0f, 0.0f, 0.7f, 0.7f};
const std::vector<float> kColors = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
// A fourth vertex holding exactly the defaults of a missing one, for the equivalent calls.
const std::vector<float> kDefaultPosition = {0.0f, 0.0f, 0.0f};
const std::vector<float> kDefaultNormal = {0.0f, 0.0f, 1.0f};
const std::vector<float> kBaseColor = {0.2f, 0.4f, 0.6f};

std::vector<float> concat(std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<float> firstFloats(const std::vector<float>& a, size_t n) {
    return std::vector<float>(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n));
}

struct GuardCase {
    std::string name;
    RenderCall guarded;
    RenderCall equivalent;  // same result expected, over ordinary memory
    bool accepted;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const GuardCase& guard_case, std::ostream* os) {
    *os << guard_case.name;
}

}  // namespace

void PrintTo(GuardSide side, std::ostream* os) {
    *os << guardSideName(side);
}

namespace {

RenderCall fullMesh() {
    return {floats(kPositions), floats(kNormals), floats(kColors), {0, 1, 2}, kNeed};
}

std::vector<GuardCase> guardCases() {
    std::vector<GuardCase> cases;
    const RenderCall full = fullMesh();

    // Positions of exactly 9 floats, 10 and 11 (spare floats that do not make a vertex), with a
    // corner on the vertex just past the end: it must sit at the origin.
    for (const size_t extra : {size_t{0}, size_t{1}, size_t{2}}) {
        RenderCall guarded = full;
        guarded.positions = floats(concat(kPositions, std::vector<float>(extra, 7.0f)));
        guarded.indices = {0, 1, 3};
        RenderCall equivalent = full;
        equivalent.positions = floats(concat(kPositions, kDefaultPosition));
        equivalent.indices = {0, 1, 3};
        cases.push_back(
            {"positions_" + std::to_string(9 + extra) + "_floats", guarded, equivalent, true});
    }
    // Normals and colours of 8 floats: the third vertex has none of its own.
    {
        RenderCall guarded = full;
        guarded.normals = floats(firstFloats(kNormals, 8));
        RenderCall equivalent = full;
        equivalent.normals = floats(concat(firstFloats(kNormals, 6), kDefaultNormal));
        cases.push_back({"normals_8_floats", guarded, equivalent, true});
    }
    {
        RenderCall guarded = full;
        guarded.colors = floats(firstFloats(kColors, 8));
        RenderCall equivalent = full;
        equivalent.colors = floats(concat(firstFloats(kColors, 6), kBaseColor));
        cases.push_back({"colors_8_floats", guarded, equivalent, true});
    }
    // Present arrays with no usable element: the pointer sits right at a guard page.
    for (const int32_t count : {0, -1, INT32_MIN}) {
        RenderCall guarded = full;
        guarded.normals = floatsWithCount({}, count);
        guarded.colors = floatsWithCount({}, count);
        RenderCall equivalent = full;
        equivalent.normals = absent();
        equivalent.colors = absent();
        cases.push_back(
            {"normals_and_colors_count_" + std::to_string(count).replace(0, count < 0, "minus"),
             guarded, equivalent, true});
    }
    // Index values whose triple lies past every array, including those that wrap to a small
    // element number when multiplied in 32 bits or go negative in a signed type.
    for (const uint32_t index :
         {0xFFFFFFFFu, 1431655766u, 1431655765u, 0xAAAAAAABu, 0x80000000u, 0x7FFFFFFFu}) {
        RenderCall guarded = full;
        guarded.indices = {0, 1, index};
        RenderCall equivalent = full;
        equivalent.positions = floats(concat(kPositions, kDefaultPosition));
        equivalent.normals = floats(concat(kNormals, kDefaultNormal));
        equivalent.colors = floats(concat(kColors, kBaseColor));
        equivalent.indices = {0, 1, 3};
        cases.push_back({"index_" + std::to_string(index), guarded, equivalent, true});
    }
    // One or two trailing index entries that do not complete a triangle are never read.
    for (const size_t extra : {size_t{1}, size_t{2}}) {
        RenderCall guarded = full;
        guarded.indices.resize(3 + extra, 1);
        cases.push_back({"index_count_" + std::to_string(3 + extra), guarded, full, true});
    }
    // The output buffer: exactly the image, one byte short and negative (both rejected, the
    // buffer read-only so that a single write kills).
    {
        RenderCall guarded = full;
        guarded.rgba_size = kNeed - 1;
        cases.push_back({"rgba_size_one_short", guarded, guarded, false});
        guarded.rgba_size = -1;
        cases.push_back({"rgba_size_negative", guarded, guarded, false});
    }
    // Below the smallest accepted counts: rejected without a read of the arrays.
    {
        RenderCall guarded = full;
        guarded.positions = floats(firstFloats(kPositions, 8));
        cases.push_back({"positions_8_floats", guarded, guarded, false});
        guarded = full;
        guarded.indices = {0, 1};
        cases.push_back({"index_count_2", guarded, guarded, false});
    }
    return cases;
}

class GuardPageRenderTest : public ::testing::TestWithParam<std::tuple<GuardCase, GuardSide>> {};

TEST_P(GuardPageRenderTest, StaysInsideTheArraysAndMatchesTheSpelledOutCall) {
    const auto& [guard_case, side] = GetParam();
    const Result guarded = renderGuarded(guard_case.guarded, side, guard_case.accepted);
    const Result equivalent = renderPlain(guard_case.equivalent);
    EXPECT_EQ(guarded.stats.width, kSize);
    EXPECT_EQ(guarded.stats.height, kSize);
    EXPECT_EQ(guarded.stats.hit_pixels, equivalent.stats.hit_pixels);
    EXPECT_EQ(guarded.stats.shadowed_pixels, equivalent.stats.shadowed_pixels);
    EXPECT_EQ(guarded.rgba, equivalent.rgba);
    if (guard_case.accepted) {
        EXPECT_GT(guarded.stats.hit_pixels, 0) << "the scene must show the triangle";
    } else {
        EXPECT_EQ(guarded.stats.hit_pixels, 0);
        EXPECT_EQ(guarded.rgba, std::vector<uint8_t>(guarded.rgba.size(), kUntouched));
    }
}

INSTANTIATE_TEST_SUITE_P(
    BoundarySizes, GuardPageRenderTest,
    ::testing::Combine(::testing::ValuesIn(guardCases()),
                       ::testing::Values(GuardSide::After, GuardSide::Before)),
    [](const ::testing::TestParamInfo<std::tuple<GuardCase, GuardSide>>& case_info) {
        return std::get<0>(case_info.param).name + "_" +
               guardSideName(std::get<1>(case_info.param));
    });

}  // namespace
}  // namespace mellarin::test

#include "meshprep/up_axis_choice.h"

#include <gtest/gtest.h>

namespace mellarin {
namespace {

// A square pyramid, base 2 x 2, height 2, resting on its base with its apex along `apex`
// (+y or +z; 'v': the base on top, the apex along -y); outward winding (but for 'v'), no
// normals or colours.
ImportedMesh pyramid(char apex) {
    ImportedMesh m;
    const float base[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& b : base) {
        if (apex == 'z') {
            m.positions.insert(m.positions.end(), {b[0], b[1], 0.0f});
        } else {
            m.positions.insert(m.positions.end(), {b[0], 0.0f, b[1]});
        }
    }
    if (apex == 'z') {
        m.positions.insert(m.positions.end(), {0.0f, 0.0f, 2.0f});
    } else {
        m.positions.insert(m.positions.end(), {0.0f, apex == 'v' ? -2.0f : 2.0f, 0.0f});
    }
    m.indices = {0, 2, 1, 0, 3, 2, 0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4};
    m.normals.assign(m.positions.size(), 0.0f);
    m.colors.assign(m.positions.size(), 0.0f);
    m.has_color.assign(5, 0);
    return m;
}

TEST(UpAxisChoice, APyramidStandsOnItsBaseOnlyOnItsBase) {
    const ImportedMesh m = pyramid('z');
    const RestingPose on_base = restingPose(m, UpAxis::kPosZ);
    EXPECT_TRUE(on_base.stands);
    EXPECT_NEAR(on_base.footprint, 1.0, 1e-9);           // the whole 2 x 2 base over an extent of 2
    EXPECT_FALSE(restingPose(m, UpAxis::kNegZ).stands);  // on its apex
    // With +y up, only the two corners at y = -1 lie within the contact band, and a hull of two
    // points has no area to stand on.
    EXPECT_FALSE(restingPose(m, UpAxis::kPosY).stands);  // on an edge of the base
    EXPECT_FALSE(restingPose(m, UpAxis::kNegX).stands);
}

TEST(UpAxisChoice, DeclaredThenConventionThenRestingTestWhereTheFormatNeedsIt) {
    const struct {
        const char* what;
        char apex;
        const char* ext;
        std::optional<UpAxis> declared;
        UpAxis requested;
        UpAxis want;
    } kCases[] = {
        {"asked for wins", 'z', "obj", UpAxis::kNegX, UpAxis::kPosX, UpAxis::kPosX},
        {"declared wins over the shape", 'z', "obj", UpAxis::kNegY, UpAxis::kAuto, UpAxis::kNegY},
        {"y-up format standing as it is", 'y', "obj", std::nullopt, UpAxis::kAuto, UpAxis::kPosY},
        {"z-up shape in a y-up format of no reliable convention", 'z', "obj", std::nullopt,
         UpAxis::kAuto, UpAxis::kPosZ},
        {"y-up shape in a z-up printing format", 'y', "stl", std::nullopt, UpAxis::kAuto,
         UpAxis::kPosY},
        {"z-up printing format standing as it is", 'z', "stl", std::nullopt, UpAxis::kAuto,
         UpAxis::kPosZ},
        {"a format with a reliable convention is not second-guessed", 'z', "dae", std::nullopt,
         UpAxis::kAuto, UpAxis::kPosY},
        // Balanced on its apex it cannot stand, and only upside down could it: it is left as
        // the file has it.
        {"never turned upside down", 'v', "obj", std::nullopt, UpAxis::kAuto, UpAxis::kPosY},
        {"z-up by convention", 'y', "smd", std::nullopt, UpAxis::kAuto, UpAxis::kPosZ},
        // The reader has already turned the format's z up into y (the root node's transform).
        {"z-up format its reader turns y-up", 'z', "3ds", std::nullopt, UpAxis::kAuto,
         UpAxis::kPosY},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(chooseUpAxis(c.requested, c.ext, c.declared, pyramid(c.apex)), c.want);
    }
}

TEST(UpAxisChoice, NothingToRestOnStandsNowhere) {
    ImportedMesh empty;
    EXPECT_FALSE(restingPose(empty, UpAxis::kPosY).stands);
    // No axis stands on an empty mesh, so the choice falls back to the +y convention of obj.
    EXPECT_EQ(chooseUpAxis(UpAxis::kAuto, "obj", std::nullopt, empty), UpAxis::kPosY);
}

}  // namespace
}  // namespace mellarin

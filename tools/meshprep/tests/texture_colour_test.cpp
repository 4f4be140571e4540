// Textured models: the base-colour texture becomes vertex colours, from a file beside the
// model (through the confined IO, so never from outside the folder) or embedded in it; a
// missing texture is a warning, not a failure. The textures are BMP files built here.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "meshprep/mesh_import.h"
#include "meshprep/texture_sampler.h"

namespace mellarin {
namespace {

namespace fs = std::filesystem;

struct Rgb {
    uint8_t r, g, b;
};

// A 24-bit BMP, rows given top first.
std::string bmp(int width, int height, const std::vector<Rgb>& top_first) {
    const int row = (3 * width + 3) / 4 * 4;
    const uint32_t pixels = uint32_t(row * height), size = 54 + pixels;
    std::string out = "BM";
    auto u32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) out += char((v >> (8 * k)) & 0xff);
    };
    auto u16 = [&](uint16_t v) {
        out += char(v & 0xff);
        out += char(v >> 8);
    };
    u32(size);
    u32(0);
    u32(54);
    u32(40);
    u32(uint32_t(width));
    u32(uint32_t(height));
    u16(1);
    u16(24);
    u32(0);
    u32(pixels);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    for (int y = height - 1; y >= 0; --y) {  // stored bottom row first
        for (int x = 0; x < width; ++x) {
            const Rgb& p = top_first[size_t(y * width + x)];
            out += char(p.b);
            out += char(p.g);
            out += char(p.r);
        }
        out.append(size_t(row - 3 * width), '\0');
    }
    return out;
}

// Top row red, green; bottom row blue, white.
const std::vector<Rgb> kQuadrants = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// The same four colours as quadrants of 8 x 8 texels.
std::vector<Rgb> quadrants8() {
    std::vector<Rgb> out;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) out.push_back(kQuadrants[size_t((y / 4) * 2 + x / 4)]);
    }
    return out;
}

class TextureColours : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/mellarin-texture-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        root_ = name;
        fs::create_directories(root_ / "model");
    }
    void TearDown() override { fs::remove_all(root_); }
    void write(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // An OBJ triangle whose corners sit at the given texture coordinates, textured by
    // map_Kd `texture` under a material of diffuse colour kd.
    void writeObj(const std::string& texture, const std::string& uvs, const char* kd = "1 1 1") {
        write(root_ / "model" / "part.mtl",
              std::string("newmtl skin\nKd ") + kd + "\nmap_Kd " + texture + "\n");
        write(root_ / "model" / "part.obj", "mtllib part.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n" + uvs +
                                                "usemtl skin\nf 1/1 2/2 3/3\n");
    }
    ImportedMesh import(std::string* error) {
        ImportedMesh m;
        EXPECT_TRUE(importMeshFromFile((root_ / "model" / "part.obj").string(), &m, error))
            << *error;
        return m;
    }
    fs::path root_;
};

// The colour of the vertex at position (x, y, 0).
std::vector<float> colourAt(const ImportedMesh& m, float x, float y) {
    for (size_t v = 0; v < m.vertexCount(); ++v) {
        if (m.positions[3 * v] == x && m.positions[3 * v + 1] == y) {
            return {m.colors[3 * v], m.colors[3 * v + 1], m.colors[3 * v + 2]};
        }
    }
    return {};
}

TEST_F(TextureColours, EachVertexTakesTheTexelUnderIt) {
    write(root_ / "model" / "skin.bmp", bmp(8, 8, quadrants8()));
    // Corners at the quadrants' centres: each stands for the texels of its own quadrant.
    // v = 0 is the bottom row.
    writeObj("skin.bmp", "vt 0.25 0.75\nvt 0.75 0.75\nvt 0.25 0.25\n");
    std::string error;
    const ImportedMesh m = import(&error);
    ASSERT_EQ(m.vertexCount(), 3u);
    for (uint8_t known : m.has_color) EXPECT_EQ(known, 1);
    EXPECT_EQ(colourAt(m, 0, 0), (std::vector<float>{1, 0, 0}));  // top left: red
    EXPECT_EQ(colourAt(m, 1, 0), (std::vector<float>{0, 1, 0}));  // top right: green
    EXPECT_EQ(colourAt(m, 0, 1), (std::vector<float>{0, 0, 1}));  // bottom left: blue
    EXPECT_TRUE(m.warnings.empty());
}

TEST_F(TextureColours, AForeignPathFindsTheTextureBesideTheModel) {
    // Written on another system: a drive letter, backslashes and another case.
    write(root_ / "model" / "skin.bmp", bmp(8, 8, quadrants8()));
    writeObj("C:\\work\\textures\\SKIN.BMP", "vt 0.25 0.75\nvt 0.75 0.75\nvt 0.25 0.25\n");
    std::string error;
    const ImportedMesh m = import(&error);
    EXPECT_EQ(colourAt(m, 0, 0), (std::vector<float>{1, 0, 0}));
    EXPECT_TRUE(m.warnings.empty()) << m.warnings[0];
}

TEST_F(TextureColours, TheMaterialColourTintsTheTexture) {
    write(root_ / "model" / "skin.bmp", bmp(2, 2, kQuadrants));
    writeObj("skin.bmp", "vt 0.75 0.25\nvt 0.75 0.25\nvt 0.75 0.25\n", "0.5 0.25 1");
    std::string error;
    const ImportedMesh m = import(&error);
    EXPECT_EQ(colourAt(m, 0, 0), (std::vector<float>{0.5f, 0.25f, 1.0f}));  // white texel
}

TEST_F(TextureColours, TrianglesCoveringTheTextureTakeItsMean) {
    // A 64 x 64 checkerboard of black and white under a triangle that spans it: each corner
    // gets the mean grey, not the texel it lands on.
    std::vector<Rgb> checker;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const uint8_t c = (x + y) % 2 ? 255 : 0;
            checker.push_back({c, c, c});
        }
    }
    write(root_ / "model" / "checker.bmp", bmp(64, 64, checker));
    writeObj("checker.bmp", "vt 0 0\nvt 1 0\nvt 0 1\n");
    std::string error;
    const ImportedMesh m = import(&error);
    for (size_t v = 0; v < m.vertexCount(); ++v) {
        EXPECT_NEAR(m.colors[3 * v], 0.5f, 0.01f) << v;
    }
}

TEST_F(TextureColours, MissingUnreadableAndOutsideTexturesAreWarnings) {
    write(root_ / "secret.bmp", bmp(2, 2, kQuadrants));
    write(root_ / "model" / "broken.bmp", "BM this is not a picture");
    struct Case {
        const char* texture;
        const char* warning;
    } cases[] = {
        {"gone.bmp", "the texture 'gone.bmp' cannot be read"},
        {"broken.bmp", "the texture 'broken.bmp' cannot be used"},
        {"../secret.bmp", "refused the reference '../secret.bmp'"},
    };
    for (const Case& c : cases) {
        writeObj(c.texture, "vt 0.25 0.75\nvt 0.75 0.75\nvt 0.25 0.25\n", "0.25 0.5 0.75");
        std::string error;
        const ImportedMesh m = import(&error);
        ASSERT_EQ(m.vertexCount(), 3u) << c.texture;
        // The material's own colour, not the texture's.
        EXPECT_EQ(colourAt(m, 0, 0), (std::vector<float>{0.25f, 0.5f, 0.75f})) << c.texture;
        bool said = false;
        for (const std::string& w : m.warnings) {
            said = said || w.find(c.warning) != std::string::npos;
            EXPECT_EQ(w.find('\n'), std::string::npos);
        }
        EXPECT_TRUE(said) << c.texture << ": " << (m.warnings.empty() ? "" : m.warnings[0]);
    }
}

TEST_F(TextureColours, GltfImagesOutsideTheFolderAreRefused) {
    write(root_ / "secret.bmp", bmp(2, 2, kQuadrants));
    write(root_ / "model" / "skin.bmp", bmp(2, 2, kQuadrants));
    // One triangle with texture coordinates (all at the top-left texel).
    const char* buffer =
        "AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAACAPgAAgD4AAIA+AACAPgAAgD4AAIA+";
    for (const std::string uri : {"skin.bmp", "../secret.bmp"}) {
        write(root_ / "model" / "scene.gltf", std::string(R"({"asset": {"version": "2.0"},
          "buffers": [{"byteLength": 60, "uri": "data:application/octet-stream;base64,)") +
                                                  buffer + R"("}],
          "bufferViews": [{"buffer": 0, "byteLength": 36},
                          {"buffer": 0, "byteOffset": 36, "byteLength": 24}],
          "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                         "min": [0, 0, 0], "max": [1, 1, 0]},
                        {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC2"}],
          "images": [{"uri": ")" + uri + R"("}],
          "textures": [{"source": 0}],
          "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
          "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1},
                                      "material": 0}]}],
          "nodes": [{"mesh": 0}], "scenes": [{"nodes": [0]}], "scene": 0})");
        ImportedMesh m;
        std::string error;
        ASSERT_TRUE(importMeshFromFile((root_ / "model" / "scene.gltf").string(), &m, &error))
            << error;
        ASSERT_EQ(m.vertexCount(), 3u);
        if (uri == "skin.bmp") {
            EXPECT_EQ(m.has_color[0], 1);
            EXPECT_EQ(colourAt(m, 0, 0), (std::vector<float>{1, 0, 0}));  // red
        } else {
            EXPECT_EQ(m.has_color[0], 0);
            ASSERT_FALSE(m.warnings.empty());
            EXPECT_NE(m.warnings[0].find("refused the reference '../secret.bmp'"),
                      std::string::npos)
                << m.warnings[0];
        }
    }
}

TEST(TextureSampler, DecodesAndRefusesByTheHeader) {
    TextureSampler sampler;
    std::string why;
    const std::string small = bmp(2, 2, kQuadrants);
    ASSERT_TRUE(
        sampler.decode(reinterpret_cast<const uint8_t*>(small.data()), small.size(), 16, &why))
        << why;
    EXPECT_EQ(sampler.width(), 2);
    float rgb[3];
    sampler.sample(0.75, 0.25, 0.0, rgb);  // bottom right
    EXPECT_EQ(rgb[0], 1.0f);
    EXPECT_EQ(rgb[2], 1.0f);
    sampler.sample(-0.25, 1.75, 0.0, rgb);  // repeats: the same texel
    EXPECT_EQ(rgb[1], 1.0f);
    // More pixels than allowed: refused from the header, before anything is decoded.
    EXPECT_FALSE(
        sampler.decode(reinterpret_cast<const uint8_t*>(small.data()), small.size(), 3, &why));
}

}  // namespace
}  // namespace mellarin

// Textured models: the base-colour texture becomes vertex colours, from a file beside the
// model (through the confined IO, so never from outside the folder) or embedded in it; a
// missing texture is a warning, not a failure. The textures are BMP files built here.
#include <assimp/scene.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "meshprep/beneath_open.h"
#include "meshprep/confined_io.h"
#include "meshprep/mesh_import.h"
#include "meshprep/texture_cache.h"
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

// A texture swapped for a link to a file outside the folder while models are read, again and
// again: what is checked must be what is read, so no import may ever show the outside file.
TEST_F(TextureColours, ALinkSwappedInDuringTheImportIsNeverFollowed) {
    const std::vector<Rgb> green(4, Rgb{0, 255, 0}), red(4, Rgb{255, 0, 0});
    write(root_ / "secret.bmp", bmp(2, 2, green));
    write(root_ / "model" / "red.bmp", bmp(2, 2, red));
    fs::create_hard_link(root_ / "model" / "red.bmp", root_ / "model" / "tex.bmp");
    writeObj("tex.bmp", "vt 0.5 0.5\nvt 0.5 0.5\nvt 0.5 0.5\n", "1 1 1");
    const std::string tex = (root_ / "model" / "tex.bmp").string();
    const std::string link = (root_ / "model" / "swap-link").string();
    const std::string hard = (root_ / "model" / "swap-file").string();
    const std::string red_file = (root_ / "model" / "red.bmp").string();
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        // Each swap is a rename over tex.bmp: it is always there, as a file or as a link.
        while (!stop) {
            ::unlink(link.c_str());
            if (::symlink("../secret.bmp", link.c_str()) == 0) ::rename(link.c_str(), tex.c_str());
            ::unlink(hard.c_str());
            if (::link(red_file.c_str(), hard.c_str()) == 0) ::rename(hard.c_str(), tex.c_str());
        }
    });
    int outside = 0, inside = 0;
    for (const bool openat2 : {true, false}) {
        allowOpenat2ForTesting(openat2);
        for (int i = 0; i < 300; ++i) {
            ImportedMesh m;
            std::string error;
            if (!importMeshFromFile((root_ / "model" / "part.obj").string(), &m, &error)) continue;
            const std::vector<float> c = colourAt(m, 0, 0);
            if (c == std::vector<float>{0, 1, 0}) ++outside;
            if (c == std::vector<float>{1, 0, 0}) ++inside;
        }
    }
    allowOpenat2ForTesting(true);
    stop = true;
    swapper.join();
    EXPECT_EQ(outside, 0);
    EXPECT_GT(inside, 0);  // the swaps did not keep the texture out altogether
}

// The cache below the import: textures told apart by file, not by name; header before body;
// one budget for all of a file's textures.
class TextureFiles : public TextureColours {
  protected:
    // Each name through one cache of the given budget; the textures it gave, in order.
    std::vector<const TextureSampler*> load(const std::vector<std::string>& names, size_t budget,
                                            TextureCache** cache_out = nullptr) {
        io_ = std::make_unique<ConfinedIOSystem>("model.obj", "", 0, (root_ / "model").string(),
                                                 ReferencePolicy::kFolderTree);
        cache_ = std::make_unique<TextureCache>(scene_, io_.get(), budget);
        std::vector<const TextureSampler*> out;
        for (const std::string& name : names) out.push_back(cache_->get(name));
        if (cache_out != nullptr) *cache_out = cache_.get();
        return out;
    }
    // The warning naming a texture, or empty.
    std::string warningAbout(const std::string& name) const {
        for (const std::string& w : cache_->warnings()) {
            if (w.find("'" + name + "'") != std::string::npos) return w;
        }
        return "";
    }
    aiScene scene_;
    std::unique_ptr<ConfinedIOSystem> io_;
    std::unique_ptr<TextureCache> cache_;
};

TEST_F(TextureFiles, EverySpellingOfOneFileIsDecodedOnce) {
    write(root_ / "model" / "skin.bmp", bmp(8, 8, quadrants8()));
    fs::create_directories(root_ / "model" / "sub");
    fs::create_hard_link(root_ / "model" / "skin.bmp", root_ / "model" / "hard.bmp");
    fs::create_symlink("skin.bmp", root_ / "model" / "alias.bmp");
    TextureCache* cache = nullptr;
    const std::vector<const TextureSampler*> got =
        load({"skin.bmp", "./skin.bmp", "sub/../skin.bmp", "hard.bmp", "alias.bmp", "SKIN.BMP",
              (root_ / "model" / "skin.bmp").string()},
             size_t(1) << 20, &cache);
    ASSERT_NE(got[0], nullptr);
    for (const TextureSampler* t : got) EXPECT_EQ(t, got[0]);
    EXPECT_EQ(cache->decodedBytes(), TextureSampler::decodedBytes(8, 8));
    EXPECT_TRUE(cache->warnings().empty());
}

TEST_F(TextureFiles, TexturesPastTheBudgetOrTheirLimitsAreLeftOut) {
    write(root_ / "model" / "a.bmp", bmp(8, 8, quadrants8()));
    write(root_ / "model" / "b.bmp", bmp(8, 8, quadrants8()));
    write(root_ / "model" / "broken.bmp", "BM this is not a picture");
    // A header claiming 8192 x 8193 pixels and nothing after it: refused from the header.
    std::string huge = bmp(1, 1, {{0, 0, 0}}).substr(0, 54);
    huge[22] = char(0x01);
    huge[23] = char(0x20);  // height 8193 (0x2001), width 1
    huge[18] = char(0x00);
    huge[19] = char(0x20);  // width 8192
    write(root_ / "model" / "huge.bmp", huge);
    // A file larger than any texture may be (sparse: no disk is used).
    {
        const int fd = ::open((root_ / "model" / "big.bmp").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(kMaxTextureFileBytes) + 1), 0);
        ::close(fd);
    }
    ASSERT_EQ(::mkfifo((root_ / "model" / "pipe.bmp").c_str(), 0600), 0);
    const std::vector<const TextureSampler*> got =
        load({"a.bmp", "b.bmp", "broken.bmp", "huge.bmp", "big.bmp", "pipe.bmp"},
             TextureSampler::decodedBytes(8, 8) * 3 / 2);
    EXPECT_NE(got[0], nullptr);
    for (size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i], nullptr) << i;
    struct Expected {
        const char* name;
        const char* says;
    } expected[] = {
        {"b.bmp", "decoded, the textures of this file would take more than 1 MiB"},
        {"broken.bmp", "cannot be used"},
        {"huge.bmp", "its 8192 x 8193 pixels are more than 8192 x 8192"},
        {"big.bmp", "the file is larger than 257 MiB"},
        {"pipe.bmp", "cannot be read"},
    };
    for (const Expected& e : expected) {
        const std::string w = warningAbout(e.name);
        EXPECT_NE(w.find(e.says), std::string::npos) << e.name << ": " << w;
        EXPECT_NE(w.find("the material's colour is used"), std::string::npos) << w;
    }
    EXPECT_EQ(warningAbout("a.bmp"), "");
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

namespace mellarin {
namespace {

// Textured triangles are split for the picture: finer for a larger one, never past a texel of
// the texture nor past the budget of new vertices, and not at all where the texture is uniform.
TEST_F(TextureColours, TrianglesAreSplitWhereTheTextureVaries) {
    const struct {
        const char* what;
        bool uniform;
        unsigned pixels;
        size_t at_least, at_most;  // vertices
    } kCases[] = {
        {"no picture size: no split", false, 0, 3, 3},
        {"a thumbnail's budget", false, 8, 4, 3 + 8 * 8},
        {"a picture", false, 64, 40, 3 + 64 * 64},
        // The triangle spans 8 texels: a huge picture splits it no further than 64 pixels do.
        {"a texel is the finest", false, 4096, 40, 200},
        {"uniform texture", true, 4096, 3, 3},
    };
    std::vector<Rgb> red(64, Rgb{255, 0, 0});
    size_t at_picture = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        write(root_ / "model" / "skin.bmp", bmp(8, 8, c.uniform ? red : quadrants8()));
        writeObj("skin.bmp", "vt 0 0\nvt 1 0\nvt 0 1\n");
        ImportOptions options;
        options.detail_pixels = c.pixels;
        ImportedMesh m;
        std::string error;
        ASSERT_TRUE(
            importMeshFromFile((root_ / "model" / "part.obj").string(), &m, &error, options))
            << error;
        EXPECT_GE(m.vertexCount(), c.at_least);
        EXPECT_LE(m.vertexCount(), c.at_most);
        if (c.pixels == 64) at_picture = m.vertexCount();
        if (c.pixels == 4096 && !c.uniform) {
            EXPECT_EQ(m.vertexCount(), at_picture);
        }
        // The split shows the quadrants: a pure red, green and blue vertex each.
        if (c.pixels >= 64 && !c.uniform) {
            for (const std::vector<float>& want :
                 {std::vector<float>{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}) {
                bool found = false;
                for (size_t v = 0; v < m.vertexCount() && !found; ++v) {
                    found = std::vector<float>(&m.colors[3 * v], &m.colors[3 * v] + 3) == want;
                }
                EXPECT_TRUE(found) << want[0] << "," << want[1] << "," << want[2];
            }
        }
        // Every piece faces the way the triangle did (+z).
        for (size_t t = 0; t < m.triangleCount(); ++t) {
            const float* a = &m.positions[3 * size_t(m.indices[3 * t])];
            const float* b = &m.positions[3 * size_t(m.indices[3 * t + 1])];
            const float* d = &m.positions[3 * size_t(m.indices[3 * t + 2])];
            EXPECT_GT((b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0]), 0.0f);
        }
    }
}

}  // namespace
}  // namespace mellarin

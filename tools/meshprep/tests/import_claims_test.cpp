// Small files that claim more than they hold or expand far beyond their size: each must be
// refused before the reader believes the claim, by its content whatever its name, and the
// honest files beside them must still import.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "meshprep/mesh_import.h"

namespace mellarin {
namespace {

using nlohmann::json;

// One triangle's positions (36 bytes) as a data URI.
const char* const kTriangleUri =
    "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA";

// A glTF 2 triangle whose root repeats it `fanout` times at each of `levels` levels.
json nestedGltf2(int levels, int fanout) {
    json nodes = json::array({{{"mesh", 0}}});
    for (int level = 1; level <= levels; ++level) {
        nodes.push_back({{"children", json::array()}});
        for (int k = 0; k < fanout; ++k) nodes.back()["children"].push_back(level - 1);
    }
    return {{"asset", {{"version", "2.0"}}},
            {"buffers", {{{"byteLength", 36}, {"uri", kTriangleUri}}}},
            {"bufferViews", {{{"buffer", 0}, {"byteLength", 36}}}},
            {"accessors",
             {{{"bufferView", 0},
               {"componentType", 5126},
               {"count", 3},
               {"type", "VEC3"},
               {"min", {0, 0, 0}},
               {"max", {1, 1, 0}}}}},
            {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", 0}}}}}}}}},
            {"nodes", nodes},
            {"scenes", {{{"nodes", {levels}}}}},
            {"scene", 0}};
}

// The same in glTF 1.0's layout: collections keyed by id, nodes naming lists of meshes.
json nestedGltf1(int levels, int fanout) {
    json nodes = {{"n0", {{"meshes", {"triangle"}}}}};
    for (int level = 1; level <= levels; ++level) {
        json children = json::array();
        for (int k = 0; k < fanout; ++k) children.push_back("n" + std::to_string(level - 1));
        nodes["n" + std::to_string(level)] = {{"children", children}};
    }
    return {
        {"asset", {{"version", "1.0"}}},
        {"buffers", {{"b", {{"byteLength", 36}, {"uri", kTriangleUri}}}}},
        {"bufferViews", {{"v", {{"buffer", "b"}, {"byteLength", 36}, {"target", 34962}}}}},
        {"accessors",
         {{"p",
           {{"bufferView", "v"},
            {"byteOffset", 0},
            {"componentType", 5126},
            {"count", 3},
            {"type", "VEC3"}}}}},
        {"meshes",
         {{"triangle", {{"primitives", {{{"attributes", {{"POSITION", "p"}}}, {"mode", 4}}}}}}}},
        {"nodes", nodes},
        {"scenes", {{"s", {{"nodes", {"n" + std::to_string(levels)}}}}}},
        {"scene", "s"}};
}

void put32(std::string* out, uint32_t v) {
    out->append(reinterpret_cast<const char*>(&v), 4);
}

// The binary container of glTF 2 (a JSON chunk, then a BIN chunk when bin is not empty), with
// the lengths given where they are to lie.
std::string glb2(const std::string& text, const std::string& bin, uint32_t json_claim = 0,
                 uint32_t total_claim = 0) {
    std::string padded = text;
    while (padded.size() % 4 != 0) padded += ' ';
    std::string chunks;
    put32(&chunks, json_claim != 0 ? json_claim : uint32_t(padded.size()));
    put32(&chunks, 0x4E4F534Au);
    chunks += padded;
    if (!bin.empty()) {
        put32(&chunks, uint32_t(bin.size()));
        put32(&chunks, 0x004E4942u);
        chunks += bin;
    }
    std::string out = "glTF";
    put32(&out, 2);
    put32(&out, total_claim != 0 ? total_claim : uint32_t(12 + chunks.size()));
    return out + chunks;
}

// glTF 1.0's binary container: a 20-byte header, the JSON, the body.
std::string glb1(const std::string& text) {
    std::string out = "glTF";
    put32(&out, 1);
    put32(&out, uint32_t(20 + text.size()));
    put32(&out, uint32_t(text.size()));
    put32(&out, 0);
    return out + text;
}

// A glTF 2 triangle with one more accessor as given (its POSITION stays the honest one).
json withAccessor(json accessor) {
    json g = nestedGltf2(0, 1);
    g["accessors"].push_back(std::move(accessor));
    g["meshes"][0]["primitives"][0]["attributes"]["NORMAL"] = 1;
    return g;
}

TEST(ImportClaims, FilesThatClaimMoreThanTheyHoldAreRefusedBeforeReading) {
    json huge_buffer = nestedGltf2(0, 1);
    huge_buffer["buffers"][0]["byteLength"] = 4000000000u;
    json view_outside = nestedGltf2(0, 1);
    view_outside["bufferViews"][0]["byteOffset"] = 24;
    json accessor_outside = nestedGltf2(0, 1);
    accessor_outside["accessors"][0]["count"] = 100000000;
    const json vec3 = {{"componentType", 5126}, {"type", "VEC3"}};
    json sparse = vec3;
    sparse["count"] = 100000000;
    sparse["sparse"] = {{"count", 1},
                        {"indices", {{"bufferView", 0}, {"componentType", 5125}}},
                        {"values", {{"bufferView", 0}, {"byteOffset", 4}}}};
    json zeros = vec3;
    zeros["count"] = 100000000;
    json honest_sparse = sparse;
    honest_sparse["count"] = 3;
    json sparse_past_view = honest_sparse;
    sparse_past_view["sparse"]["count"] = 3;
    sparse_past_view["sparse"]["values"]["byteOffset"] = 12;
    json glb_body = nestedGltf2(0, 1);
    glb_body["buffers"][0].erase("uri");
    const std::string triangle(36, '\0');
    glb_body["buffers"][0]["byteLength"] = 36;
    json glb_short = glb_body;
    glb_short["buffers"][0]["byteLength"] = 4000;

    struct Case {
        const char* what;
        std::string bytes;
        const char* hint;
        const char* says;  // nullptr: imports
    } cases[] = {
        // Instancing by content, not name, in both versions and containers.
        {"nested glTF named .json", nestedGltf2(7, 10).dump(), "json",
         "node instances (see --max-triangles)"},
        {"nested glTF named .xyz", nestedGltf2(7, 10).dump(), "xyz",
         "node instances (see --max-triangles)"},
        {"nested glTF 1.0", nestedGltf1(7, 10).dump(), "gltf",
         "node instances (see --max-triangles)"},
        {"nested binary glTF 1.0", glb1(nestedGltf1(7, 10).dump()), "glb",
         "node instances (see --max-triangles)"},
        {"empty nodes nested",
         [] {
             json g = nestedGltf2(7, 10);
             g["nodes"][0].erase("mesh");
             return g.dump();
         }(),
         "gltf", "more than 2000000 node instances"},
        {"glTF 1.0 of a few instances", nestedGltf1(2, 3).dump(), "gltf", nullptr},
        // The binary container's own lengths.
        {"JSON chunk of 4 GB", glb2(nestedGltf2(0, 1).dump(), "", 0xFFFFFFF0u), "glb",
         "claims a JSON chunk of 4294967280 bytes"},
        {"file length past its end", glb2(nestedGltf2(0, 1).dump(), "", 0, 1u << 30), "glb",
         "claims a binary glTF of 1073741824 bytes"},
        {"body buffer as long as its chunk", glb2(glb_body.dump(), triangle), "glb", nullptr},
        {"body buffer longer than its chunk", glb2(glb_short.dump(), triangle), "glb",
         "claims buffer 0 of 4000 bytes but has 36"},
        // Buffers, views, accessors, sparse accessors.
        {"buffer of 4 GB from 36 bytes", huge_buffer.dump(), "gltf",
         "claims buffer 0 of 4000000000 bytes but has 36"},
        {"view past its buffer", view_outside.dump(), "gltf",
         "claims buffer view 0 of 60 bytes but has 36"},
        {"accessor past its view", accessor_outside.dump(), "gltf",
         "claims accessor 0 of 1200000000 bytes but has 36"},
        {"sparse accessor of 10^8", withAccessor(sparse).dump(), "gltf",
         "claims 100000000 elements in accessor 1 without data"},
        {"zeros of 10^8", withAccessor(zeros).dump(), "gltf",
         "claims 100000000 elements in accessor 1 without data"},
        {"sparse values past their view", withAccessor(sparse_past_view).dump(), "gltf",
         "claims the sparse values of accessor 1 of 48 bytes but has 36"},
        {"honest sparse accessor", withAccessor(honest_sparse).dump(), "gltf", nullptr},
    };
    for (const Case& c : cases) {
        ImportedMesh m;
        std::string error;
        const bool ok = importMeshFromMemory(c.bytes.data(), c.bytes.size(), c.hint, &m, &error);
        EXPECT_LT(c.bytes.size(), 4096u) << c.what;
        if (c.says == nullptr) {
            EXPECT_TRUE(ok) << c.what << ": " << error;
            EXPECT_GT(m.triangleCount(), 0u) << c.what;
            continue;
        }
        EXPECT_FALSE(ok) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// A buffer in a file beside the model is held to that file's size.
TEST(ImportClaims, AnExternalBufferIsHeldToItsFile) {
    char name[] = "/tmp/mellarin-claims-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::filesystem::path root = name;
    std::ofstream(root / "part.bin", std::ios::binary) << std::string(36, '\0');
    for (const uint64_t claim : {36u, 4000000000u}) {
        json g = nestedGltf2(0, 1);
        g["buffers"][0] = {{"byteLength", claim}, {"uri", "part.bin"}};
        std::ofstream(root / "scene.gltf") << g.dump();
        ImportedMesh m;
        std::string error;
        const bool ok = importMeshFromFile((root / "scene.gltf").string(), &m, &error);
        EXPECT_EQ(ok, claim == 36) << claim << ": " << error;
        if (!ok) {
            EXPECT_NE(error.find("claims buffer 0 of 4000000000 bytes but has 36"),
                      std::string::npos)
                << error;
        }
    }
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace mellarin

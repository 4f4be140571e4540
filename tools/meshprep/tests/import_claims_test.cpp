// Small files that claim more than they hold or expand far beyond their size: each must be
// refused before the reader believes the claim, by its content whatever its name, and the
// honest files beside them must still import.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "meshprep/mesh_import.h"

namespace mellarin {
namespace {

using nlohmann::json;

// One triangle's positions (36 bytes) as a data URI.
const char* const kTriangleUri =
    "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA";

// A glTF 2 triangle whose root repeats it `fanout` times at each of `levels` levels.
json nestedGltf2(int levels, int fanout) {
    // Node 0 alone carries the mesh, and each level adds one node that lists the one before it
    // fanout times. The file grows with levels * fanout while the instances grow as fanout to the
    // power of levels: nestedGltf2(7, 10) has 8 nodes and 70 child references but stands for 10^7
    // triangles. With levels 0 the loop adds nothing and the scene names node 0 directly.
    json nodes = json::array({{{"mesh", 0}}});
    for (int level = 1; level <= levels; ++level) {
        nodes.push_back({{"children", json::array()}});
        // The node pushed in round `level` lands at index `level`, so level - 1 is the node from
        // the round before. References point backwards, which keeps the graph free of cycles.
        for (int k = 0; k < fanout; ++k) nodes.back()["children"].push_back(level - 1);
    }
    // The sizes agree with each other: three VEC3 elements of 12 bytes make the 36 bytes that the
    // buffer and its view both claim. The tests below rely on this document being honest and
    // change one part of it at a time. The scene's root is node `levels`, the last one built.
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
    // Ids take the place of indices here: "n0" names the mesh in a list, and "n" plus the level is
    // the key that the next level refers to.
    json nodes = {{"n0", {{"meshes", {"triangle"}}}}};
    for (int level = 1; level <= levels; ++level) {
        json children = json::array();
        // The same id is repeated, so the instances multiply just as in nestedGltf2:
        // nestedGltf1(2, 3) reaches the triangle 3 * 3 = 9 times.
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

// Copies the integer's bytes in the host's own order. The glTF containers store little-endian
// numbers, so the builders below need a little-endian host.
void put32(std::string* out, uint32_t v) {
    out->append(reinterpret_cast<const char*>(&v), 4);
}

// The binary container of glTF 2 (a JSON chunk, then a BIN chunk when bin is not empty), with
// the lengths given where they are to lie.
std::string glb2(const std::string& text, const std::string& bin, uint32_t json_claim = 0,
                 uint32_t total_claim = 0) {
    // Chunks in glTF 2 are aligned to four bytes and JSON is padded with spaces. The padding goes
    // in before the length is taken, so the honest chunk length includes it.
    std::string padded = text;
    while (padded.size() % 4 != 0) padded += ' ';
    // A claim changes the number written and never the bytes that follow it, which is how a small
    // file comes to announce a huge one. Zero means the true length, so a claim of zero cannot be
    // made through this function.
    std::string chunks;
    put32(&chunks, json_claim != 0 ? json_claim : uint32_t(padded.size()));
    put32(&chunks, 0x4E4F534Au);
    chunks += padded;
    // The body is written without padding, so a caller has to pass a length that is a multiple of
    // four, as the 36 bytes used below are.
    if (!bin.empty()) {
        put32(&chunks, uint32_t(bin.size()));
        put32(&chunks, 0x004E4942u);
        chunks += bin;
    }
    std::string out = "glTF";
    put32(&out, 2);
    // The total counts the header too: 4 bytes of magic, 4 of version and 4 for this length make
    // 12. A total_claim of 12 therefore describes a file with a header and no room for a chunk.
    put32(&out, total_claim != 0 ? total_claim : uint32_t(12 + chunks.size()));
    return out + chunks;
}

// glTF 1.0's binary container: a 20-byte header, the JSON, the body.
std::string glb1(const std::string& text) {
    // The magic and four 32-bit fields make the 20 bytes that the total length adds to the text.
    // The JSON carries its buffer as a data URI, so no body follows it.
    std::string out = "glTF";
    put32(&out, 1);
    put32(&out, uint32_t(20 + text.size()));
    put32(&out, uint32_t(text.size()));
    put32(&out, 0);
    return out + text;
}

// A glTF 2 triangle with one more accessor as given (its POSITION stays the honest one).
json withAccessor(json accessor) {
    // The base document has one accessor, so the pushed one gets index 1, the number the expected
    // messages name. Using it as NORMAL makes the triangle refer to it, so it is not just an
    // unused entry.
    json g = nestedGltf2(0, 1);
    g["accessors"].push_back(std::move(accessor));
    g["meshes"][0]["primitives"][0]["attributes"]["NORMAL"] = 1;
    return g;
}

// The damaged documents start from nestedGltf2(0, 1), an honest triangle, and alter the claim
// under test, so the expected text shows which check refused the file. Honest variants sit in the
// same table to show that the checks do not refuse too much.
TEST(ImportClaims, FilesThatClaimMoreThanTheyHoldAreRefusedBeforeReading) {
    json huge_buffer = nestedGltf2(0, 1);
    huge_buffer["buffers"][0]["byteLength"] = 4000000000u;
    json view_outside = nestedGltf2(0, 1);
    // The view keeps its length of 36, so it now ends at 24 + 36 = 60 in a buffer of 36 bytes. The
    // expected message names that end, not the length.
    view_outside["bufferViews"][0]["byteOffset"] = 24;
    // An offset and a length whose sum wraps past 2^64 to 0.
    json view_wrapping = nestedGltf2(0, 1);
    // Adding the two in 64 bits would give an end of 0, which looks as if it fits. The refusal is
    // expected to name 4611686018427387904 bytes, which is 2^62, instead of the wrapped sum.
    view_wrapping["bufferViews"][0]["byteOffset"] = uint64_t(1) << 63;
    view_wrapping["bufferViews"][0]["byteLength"] = uint64_t(1) << 63;
    json accessor_outside = nestedGltf2(0, 1);
    // At 12 bytes an element this needs 1200000000 bytes, the figure in the expected message, from
    // a view of 36.
    accessor_outside["accessors"][0]["count"] = 100000000;
    // This base has no bufferView on purpose: an accessor without one has no stored elements for
    // its count to be checked against.
    const json vec3 = {{"componentType", 5126}, {"type", "VEC3"}};
    json sparse = vec3;
    sparse["count"] = 100000000;
    // A single element is replaced. Its index and its value, which ends at byte 4 + 12 = 16, both
    // fit in the 36-byte view, so the element count is the one thing wrong with this accessor.
    sparse["sparse"] = {{"count", 1},
                        {"indices", {{"bufferView", 0}, {"componentType", 5125}}},
                        {"values", {{"bufferView", 0}, {"byteOffset", 4}}}};
    // With neither a view nor sparse data, glTF defines the elements as zeros. The file then pays
    // nothing for them, while a reader would have to allocate them all.
    json zeros = vec3;
    zeros["count"] = 100000000;
    json honest_sparse = sparse;
    // Three elements match the count of POSITION, so this accessor is a valid NORMAL and the file
    // must import.
    honest_sparse["count"] = 3;
    json sparse_past_view = honest_sparse;
    sparse_past_view["sparse"]["count"] = 3;
    // Three values of 12 bytes starting at byte 12 end at 12 + 36 = 48, past the view's 36. The
    // element count stays at 3, so it is the sparse values that have to be caught.
    sparse_past_view["sparse"]["values"]["byteOffset"] = 12;
    json glb_body = nestedGltf2(0, 1);
    // In a binary glTF 2, a first buffer without a uri is the BIN chunk, so its claim is measured
    // against that chunk and not against a data URI.
    glb_body["buffers"][0].erase("uri");
    // Thirty-six zero bytes put all three corners at the origin. The honest case still expects the
    // triangle to be counted, so it also relies on the import keeping a triangle without area.
    const std::string triangle(36, '\0');
    glb_body["buffers"][0]["byteLength"] = 36;
    json glb_short = glb_body;
    glb_short["buffers"][0]["byteLength"] = 4000;

    // The hint is what the importer is told about the format, and some rows give a wrong one so
    // that the content has to decide. `what` labels failures, and `says` is matched as a part of
    // the error, so the wording around it may change.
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
             // Without the mesh there is no triangle to count, so a limit on triangles alone would
             // let this through. The nodes still expand to 1 + 10 + ... + 10^7 = 11111111
             // instances, past the 2000000 in the expected message.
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
        {"length shorter than the header", glb2(nestedGltf2(0, 1).dump(), "", 0, 12), "glb",
         "the binary glTF is cut short (12 bytes)"},
        {"body buffer as long as its chunk", glb2(glb_body.dump(), triangle), "glb", nullptr},
        {"body buffer longer than its chunk", glb2(glb_short.dump(), triangle), "glb",
         "claims buffer 0 of 4000 bytes but has 36"},
        // Buffers, views, accessors, sparse accessors.
        {"buffer of 4 GB from 36 bytes", huge_buffer.dump(), "gltf",
         "claims buffer 0 of 4000000000 bytes but has 36"},
        {"view past its buffer", view_outside.dump(), "gltf",
         "claims buffer view 0 of 60 bytes but has 36"},
        {"view whose end wraps past 2^64", view_wrapping.dump(), "gltf",
         "claims buffer view 0 of 4611686018427387904 bytes but has 36"},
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
        // Keeps the inputs themselves small, so that a refusal is about what a file claims or
        // expands to and not about its own size.
        EXPECT_LT(c.bytes.size(), 4096u) << c.what;
        if (c.says == nullptr) {
            EXPECT_TRUE(ok) << c.what << ": " << error;
            EXPECT_GT(m.triangleCount(), 0u) << c.what;
            continue;
        }
        EXPECT_FALSE(ok) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
        // The error has to be a single line, whichever check produced it.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// A COLLADA document whose library nodes instance the one before `fanout` times at each of
// `levels` levels, over a geometry of one triangle; `cycle` makes the last instance itself.
std::string nestedCollada(int levels, int fanout, bool cycle = false) {
    // Only n0 holds geometry. The later nodes hold nothing but references, so the triangle count
    // is the number of paths that lead down to n0.
    std::string nodes = R"(<node id="n0"><instance_geometry url="#g"/></node>)";
    for (int level = 1; level <= levels; ++level) {
        nodes += "<node id=\"n" + std::to_string(level) + "\">";
        for (int k = 0; k < fanout; ++k) {
            // With `cycle`, the references of the last level point to that same level. For
            // nestedCollada(2, 2, true), n1 still instances n0 twice but n2 instances itself
            // twice, so following the references would never end. With levels 0 the loop does not
            // run and `cycle` has no effect.
            nodes += "<instance_node url=\"#n" +
                     std::to_string(cycle && level == levels ? level : level - 1) + "\"/>";
        }
        nodes += "</node>";
    }
    // The visual scene's root instances the last library node once, so it adds no factor of its
    // own: levels 2 and fanout 3 give the 9 triangles the test expects.
    return R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
<asset><up_axis>Y_UP</up_axis></asset>
<library_geometries><geometry id="g"><mesh>
<source id="p"><float_array id="pa" count="9">0 0 0 1 0 0 0 1 0</float_array>
<technique_common><accessor source="#pa" count="3" stride="3"><param name="X" type="float"/>
<param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
<vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
<triangles count="1"><input semantic="VERTEX" source="#v" offset="0"/><p>0 1 2</p></triangles>
</mesh></geometry></library_geometries>
<library_nodes>)" +
           nodes + R"(</library_nodes>
<library_visual_scenes><visual_scene id="s"><node id="root"><instance_node url="#n)" +
           std::to_string(levels) + R"("/></node></visual_scene></library_visual_scenes>
<scene><instance_visual_scene url="#s"/></scene>
</COLLADA>)";
}

// A 3MF model part: object 1 a triangle (or nothing), each further object `fanout` components
// of the one before, the build the last.
std::string threeMfModel(int levels, int fanout, bool triangle = true) {
    std::string objects =
        R"(<object id="1" type="model"><mesh><vertices><vertex x="0" y="0" z="0"/>)"
        R"(<vertex x="1" y="0" z="0"/><vertex x="0" y="1" z="0"/></vertices><triangles>)";
    // Without the triangle the mesh keeps its vertices but has nothing to count, which leaves the
    // number of object instances as the limit to be hit.
    if (triangle) objects += R"(<triangle v1="0" v2="1" v3="2"/>)";
    objects += "</triangles></mesh></object>";
    // Object ids start at 1, so the object of round `level` has id level + 1 and its components
    // name id `level`, the object before it. Threefold nesting over two rounds gives object 3 and
    // 9 triangles; tenfold over nine gives 10^9.
    for (int level = 1; level <= levels; ++level) {
        objects += "<object id=\"" + std::to_string(level + 1) + "\" type=\"model\"><components>";
        for (int k = 0; k < fanout; ++k) {
            objects += "<component objectid=\"" + std::to_string(level) + "\"/>";
        }
        objects += "</components></object>";
    }
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<model unit="millimeter" xml:lang="en-US" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">
<resources>)" +
           objects + R"(</resources><build><item objectid=")" + std::to_string(levels + 1) +
           R"("/></build></model>)";
}

// A ZIP package of the given entries, deflated, through a file (libzip writes archives there).
std::string zipPackage(const std::vector<std::pair<std::string, std::string>>& entries) {
    // Named for this process: CTest runs the tests that make one side by side.
    const std::string path =
        testing::TempDir() + "/claims-package-" + std::to_string(getpid()) + ".zip";
    int error = 0;
    // ZIP_TRUNCATE drops what an earlier run with the same process id may have left, so old
    // entries cannot slip into the new package.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    // The function returns a string, so it cannot use ASSERT, which returns nothing. It has to
    // leave by hand before libzip is given a null archive.
    if (archive == nullptr) return "";
    for (const auto& [name, bytes] : entries) {
        // The final 0 tells libzip not to free the buffer. It keeps a pointer to the bytes and
        // reads them in zip_close, so `entries` has to stay alive and unchanged until then. Once
        // added, the source belongs to the archive.
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        EXPECT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0) << name;
    }
    // The archive is compressed and written here and not when entries are added, so the file can
    // be read back only after this call.
    EXPECT_EQ(zip_close(archive), 0);
    std::ifstream in(path, std::ios::binary);
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return out;
}

// A 3MF package around a model part, with further entries beside it.
std::string threeMf(const std::string& model,
                    std::vector<std::pair<std::string, std::string>> more = {}) {
    // `more` is a copy, so the caller's list stays as it was. The three parts go in front: the
    // content types, the package relationship that points to /3D/3dmodel.model, and the model part
    // under that same name. If the two names drift apart, the relationship leads nowhere.
    more.insert(
        more.begin(),
        {{"[Content_Types].xml",
          R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
          R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
          R"(<Default Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/>)"
          R"(<Default Extension="png" ContentType="image/png"/></Types>)"},
         {"_rels/.rels",
          R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
          R"(<Relationship Target="/3D/3dmodel.model" Id="rel0" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/></Relationships>)"},
         {"3D/3dmodel.model", model}});
    return zipPackage(more);
}

// The same nesting as in the glTF test, now in COLLADA and 3MF, bare and zipped. It also covers
// the inflate budget, which has to apply to the parts in use without counting the others.
TEST(ImportClaims, InstancingInXmlFormatsIsCountedBeforeTheReaderExpandsIt) {
    // A used entry (the model refers to it) and an unused one, each inflating to 8 MiB of zeros.
    const std::string zeros(8u << 20, '\0');
    // The link to the texture is in the relationships of the model part; the model's XML does not
    // mention it. This part is what separates the used entry from the unused one.
    const std::string texture_rels =
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Target="/3D/Textures/t.png" Id="t" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dtexture"/></Relationships>)";
    // `triangles` is read only in rows that import. Refused rows leave it at 0.
    struct Case {
        const char* what;
        std::string bytes;
        const char* hint;
        const char* says;        // nullptr: imports
        uint64_t triangles = 0;  // then, this many
    } cases[] = {
        {"COLLADA instance_node nested", nestedCollada(7, 10), "dae",
         "node instances (see --max-triangles)"},
        {"COLLADA named .xml", nestedCollada(7, 10), "xml", "node instances (see --max-triangles)"},
        {"COLLADA instancing itself", nestedCollada(2, 2, true), "dae",
         "triangles (see --max-triangles)"},
        {"COLLADA of nine instances", nestedCollada(2, 3), "dae", nullptr, 9},
        // Zipped, as the document its manifest names or else the first one.
        {"zipped COLLADA nested",
         zipPackage({{"manifest.xml", "<dae_root>./my%20scene.dae</dae_root>"},
                     {"other.dae", nestedCollada(1, 1)},
                     {"my scene.dae", nestedCollada(7, 10)}}),
         "zae", "node instances (see --max-triangles)"},
        {"zipped COLLADA without a manifest", zipPackage({{"scene.dae", nestedCollada(7, 10)}}),
         "zae", "node instances (see --max-triangles)"},
        {"3MF components nested", threeMf(threeMfModel(9, 10)), "3mf",
         "more than 200000000 triangles"},
        {"3MF components of nothing", threeMf(threeMfModel(8, 10, false)), "3mf",
         "more than 2000000 object instances"},
        {"3MF named .bin", threeMf(threeMfModel(9, 10)), "bin", "more than 200000000 triangles"},
        {"3MF of nine instances", threeMf(threeMfModel(2, 3)), "3mf", nullptr, 9},
        // Of the package's entries only those in use count, each at most the budget (a test
        // budget of 4 MiB here).
        {"3MF with an unused entry of 8 MiB", threeMf(threeMfModel(1, 2), {{"unused.bin", zeros}}),
         "3mf", nullptr, 2},
        {"3MF using an entry of 8 MiB",
         threeMf(threeMfModel(1, 2),
                 {{"3D/_rels/3dmodel.model.rels", texture_rels}, {"3D/Textures/t.png", zeros}}),
         "3mf", "the package's model inflates to more than 4 MiB"},
        {"3MF model part of 8 MiB", threeMf(threeMfModel(1, 2) + std::string(8u << 20, ' ')), "3mf",
         "the package's model inflates to more than 4 MiB"},
    };
    for (const Case& c : cases) {
        ImportOptions options;
        // Half the size of the zero-filled entries, so using one breaks the budget while the small
        // model parts stay well below it.
        options.inflate_bytes = 4u << 20;
        ImportedMesh m;
        std::string error;
        const bool ok =
            importMeshFromMemory(c.bytes.data(), c.bytes.size(), c.hint, &m, &error, options);
        // The packages with 8 MiB of zeros or spaces pass this too, since deflate shrinks such
        // runs about a thousandfold.
        EXPECT_LT(c.bytes.size(), 65536u) << c.what;
        if (c.says == nullptr) {
            EXPECT_TRUE(ok) << c.what << ": " << error;
            // An exact count shows that the nesting was expanded in full and nothing was dropped:
            // threeMfModel(1, 2) with the unused entry beside it must still give 2 triangles.
            EXPECT_EQ(m.triangleCount(), c.triangles) << c.what;
            continue;
        }
        EXPECT_FALSE(ok) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
}

// PLY and OFF headers count their elements before the reader reads any; a count far past the
// bytes that follow is refused, a file cut short by a little (as real ones are) is not.
TEST(ImportClaims, HeaderCountsPastTheBytesThatFollowAreRefused) {
    // The N after "element vertex" is a placeholder, so this text is a template and not a valid
    // header until ply() has filled it in.
    const std::string ply_head =
        "ply\nformat binary_little_endian 1.0\nelement vertex N\nproperty float x\n"
        "property float y\nproperty float z\nelement face 1\n"
        "property list uchar int vertex_indices\nend_header\n";
    auto ply = [&](const std::string& format, const std::string& count, const std::string& body) {
        std::string head = ply_head;
        // 20 is the length of "binary_little_endian". The placeholder is searched for with its
        // space and newline, three characters in all, so that no other N can match. Both edits
        // work on a copy, which leaves the template fit for the next call.
        head.replace(head.find("binary_little_endian"), 20, format);
        head.replace(head.find(" N\n"), 3, " " + count + "\n");
        return head + body;
    };
    std::string triangle;
    // Nine floats make 36 bytes, 12 for each vertex. That is also where the expected figure comes
    // from: 10^8 vertices * 12 = 1200000000 bytes.
    for (const float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) {
        triangle.append(reinterpret_cast<const char*>(&v), 4);
    }
    // One count byte of 3 and three 4-byte indices, 0, 1 and 2, make 13 bytes. The length has to
    // be given because the literal contains zero bytes, and a string built without it would end
    // after the first byte.
    triangle += std::string("\x03\0\0\0\0\x01\0\0\0\x02\0\0\0", 13);
    struct Case {
        const char* what;
        std::string bytes;
        const char* hint;
        const char* says;  // nullptr: imports
    } cases[] = {
        {"binary PLY of 10^8 vertices", ply("binary_little_endian", "100000000", triangle), "ply",
         "the PLY header claims 100000000 vertex elements, which need at least 1200000000 bytes"},
        {"text PLY of 10^8 vertices", ply("ascii", "100000000", "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"),
         "ply", "the PLY header claims 100000000 vertex elements"},
        {"text PLY named .obj", ply("ascii", "100000000", "0 0 0\n"), "obj",
         "the PLY header claims 100000000 vertex elements"},
        {"binary PLY of a triangle", ply("binary_little_endian", "3", triangle), "ply", nullptr},
        {"OFF of 10^8 vertices", "OFF\n100000000 1 0\n0 0 0\n", "off",
         "the OFF header claims 100000000 vertex elements"},
        {"OFF of 10^8 faces", "OFF\n3 100000000 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", "off",
         "the OFF header claims 100000000 face elements"},
        {"OFF of a triangle, commented", "OFF\n# a comment\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2",
         "off", nullptr},
    };
    for (const Case& c : cases) {
        ImportedMesh m;
        std::string error;
        const bool ok = importMeshFromMemory(c.bytes.data(), c.bytes.size(), c.hint, &m, &error);
        if (c.says == nullptr) {
            EXPECT_TRUE(ok) << c.what << ": " << error;
            // The small files must yield their one face, so a check that let them pass but lost
            // the face would fail here.
            EXPECT_EQ(m.triangleCount(), 1u) << c.what;
            continue;
        }
        EXPECT_FALSE(ok) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
}

// A buffer in a file beside the model is held to that file's size.
TEST(ImportClaims, AnExternalBufferIsHeldToItsFile) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/mellarin-claims-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::filesystem::path root = name;
    // The temporary stream closes at the end of the statement, so the 36 bytes are on disk before
    // the import looks at the file's size.
    std::ofstream(root / "part.bin", std::ios::binary) << std::string(36, '\0');
    for (const uint64_t claim : {36u, 4000000000u}) {
        json g = nestedGltf2(0, 1);
        // Replaces the whole buffer entry, data URI included. The new uri is relative, so it is
        // found through the folder of scene.gltf, which is why this test imports from a file and
        // not from memory.
        g["buffers"][0] = {{"byteLength", claim}, {"uri", "part.bin"}};
        // Each round overwrites the scene of the round before, while part.bin stays the same, so
        // the claimed length is all that differs between the two imports.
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
    // The checks in the loop are EXPECTs, which carry on after a failure, so the folder is removed
    // in that case too.
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace mellarin

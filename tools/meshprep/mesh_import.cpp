#include "meshprep/mesh_import.h"

#include <assimp/GltfMaterial.h>
#include <assimp/material.h>
#include <assimp/metadata.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <utility>

#include "meshprep/confined_io.h"
#include "meshprep/gltf_document.h"
#include "meshprep/gltf_instance_count.h"
#include "meshprep/gltf_length_check.h"
#include "meshprep/header_count_check.h"
#include "meshprep/library_limits.h"
#include "meshprep/package_check.h"
#include "meshprep/polygon_split.h"
#include "meshprep/primitive_expansion.h"
#include "meshprep/rest_pose.h"
#include "meshprep/stl_binary_reader.h"
#include "meshprep/texture_cache.h"
#include "meshprep/texture_detail.h"
#include "meshprep/threemf_reader.h"
#include "meshprep/vertex_weld.h"
#include "meshprep/xml_instance_graph.h"

namespace mellarin {
namespace {

std::string oneLine(std::string text) {
    for (char& ch : text) {
        if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string assimpError(const char* raw) {
    std::string text = oneLine(raw != nullptr ? raw : "");
    if (text == "std::bad_alloc") {
        return "out of memory while importing (the file may claim more data than it holds; "
               "see --import-memory)";
    }
    return text.empty() ? "the importer gave no reason" : text;
}

bool setError(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
}

bool finite3(const float* v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// The diffuse colour of a material the file defines itself. When a file has no material (or
// names one it does not define) the importers make one up: named DefaultMaterial or, in 3DS,
// %%%DEFAULT, or nothing, or with their stock diffuse of 0.6 grey. Those colours are Assimp's,
// not the file's, and give way to --color. So does a black diffuse beside a texture or a
// specular colour: modellers leave the diffuse at zero when a map or the highlight carries the
// look (3DS/cube_with_specular_texture.3DS), and nobody paints a model pure black that way.
bool materialColor(const aiScene& scene, unsigned index, float rgb[3]) {
    if (scene.mMaterials == nullptr || index >= scene.mNumMaterials) return false;
    const aiMaterial* material = scene.mMaterials[index];
    if (material == nullptr) return false;
    aiString name;
    if (material->Get(AI_MATKEY_NAME, name) != AI_SUCCESS || name.length == 0 ||
        std::strcmp(name.C_Str(), AI_DEFAULT_MATERIAL_NAME) == 0 ||
        std::strcmp(name.C_Str(), "%%%DEFAULT") == 0) {
        return false;
    }
    aiColor4D color;
    if (material->Get(AI_MATKEY_COLOR_DIFFUSE, color) != AI_SUCCESS) return false;
    rgb[0] = static_cast<float>(color.r);
    rgb[1] = static_cast<float>(color.g);
    rgb[2] = static_cast<float>(color.b);
    if (rgb[0] == 0.6f && rgb[1] == 0.6f && rgb[2] == 0.6f) return false;
    if (rgb[0] == 0.0f && rgb[1] == 0.0f && rgb[2] == 0.0f) {
        aiColor4D specular;
        const bool shines = material->Get(AI_MATKEY_COLOR_SPECULAR, specular) == AI_SUCCESS &&
                            (specular.r > 0.0f || specular.g > 0.0f || specular.b > 0.0f);
        bool textured = false;
        for (int type = aiTextureType_DIFFUSE; type <= AI_TEXTURE_TYPE_MAX && !textured; ++type) {
            textured = material->GetTextureCount(static_cast<aiTextureType>(type)) > 0;
        }
        if (shines || textured) return false;
    }
    return finite3(rgb);
}

struct Transform {
    aiMatrix4x4 m;  // positions
    aiMatrix3x3 n;  // normals: inverse transpose of the linear part
    bool mirrored;  // negative determinant: winding must flip to keep faces outward
    bool normals_valid;
};

Transform makeTransform(const aiMatrix4x4& m) {
    Transform t;
    t.m = m;
    aiMatrix3x3 linear(m);
    const double det = static_cast<double>(linear.Determinant());
    t.mirrored = det < 0.0;
    t.normals_valid = std::isfinite(det) && det != 0.0;
    if (t.normals_valid) {
        t.n = linear;
        t.n.Inverse().Transpose();
    }
    return t;
}

// Whether a mesh's vertex colours mean anything. Some readers fill them with -1 where the
// file has none (BLEND), others with black while the material holds the colour (AMF, 3DS),
// or with transparent black where the file has no colour at all (AMF/test1.amf): taken as
// given, any of them paints the model black.
bool vertexColorsUsable(const aiMesh& mesh, bool has_material) {
    if (mesh.mColors[0] == nullptr) return false;
    bool all_black = true, all_clear = true;
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
        const aiColor4D& c = mesh.mColors[0][v];
        for (const float value : {c.r, c.g, c.b}) {
            if (!std::isfinite(value) || value < 0.0f || value > 1.0f) return false;
            all_black = all_black && value == 0.0f;
        }
        all_clear = all_clear && c.a == 0.0f;
    }
    return !(all_black && (has_material || all_clear));
}

// The scene's meshes, merged: triangles into the mesh, and points and segments on the side
// for a file that turns out to have no triangles.
struct SceneMerge {
    const aiScene& scene;
    uint64_t max_triangles;
    ImportedMesh* out;
    TextureCache* textures;  // decoded as the materials ask for them
    LoosePrimitives loose;
    std::vector<int8_t> colors_usable;  // per scene mesh: -1 not yet known, else 0 or 1
    const RestPose* pose;               // node transforms at time 0, skins
    TexturedSurface surface;            // what the texture detail pass needs
    bool gltf;                          // the file is glTF (its alpha modes apply)
};

// The alpha below which a material's base-colour texture cuts its surface out, or -1 when its
// alpha is not a cut-out: glTF says so (alphaMode MASK, with its cutoff); elsewhere a texture
// with an alpha channel is one (leaves and fences in OBJ, 3DS, FBX, ...).
float alphaCutoff(const aiMaterial* material, const TextureSampler& texture, bool gltf) {
    if (gltf) {
        aiString mode;
        if (material == nullptr || material->Get(AI_MATKEY_GLTF_ALPHAMODE, mode) != AI_SUCCESS ||
            std::strcmp(mode.C_Str(), "MASK") != 0) {
            return -1.0f;
        }
        float cutoff = 0.5f;
        material->Get(AI_MATKEY_GLTF_ALPHACUTOFF, cutoff);
        return std::isfinite(cutoff) ? cutoff : 0.5f;
    }
    return texture.hasAlpha() ? 0.5f : -1.0f;
}

// The base-colour texture of a material and the texture coordinates it uses, if it has one.
const TextureSampler* baseColorTexture(SceneMerge* merge, const aiMesh& mesh,
                                       unsigned* uv_channel) {
    const aiScene& scene = merge->scene;
    if (scene.mMaterials == nullptr || mesh.mMaterialIndex >= scene.mNumMaterials) return nullptr;
    const aiMaterial* material = scene.mMaterials[mesh.mMaterialIndex];
    if (material == nullptr) return nullptr;
    for (const aiTextureType type : {aiTextureType_BASE_COLOR, aiTextureType_DIFFUSE}) {
        if (material->GetTextureCount(type) == 0) continue;
        aiString path;
        unsigned channel = 0;
        if (material->GetTexture(type, 0, &path, nullptr, &channel) != AI_SUCCESS) continue;
        if (channel >= AI_MAX_NUMBER_OF_TEXTURECOORDS || mesh.mTextureCoords[channel] == nullptr) {
            return nullptr;
        }
        *uv_channel = channel;
        return merge->textures->get(path.C_Str());
    }
    return nullptr;
}

// Per vertex, how many texels across the part of the texture it stands for: half the longest
// edge of its triangles, in texels (the rest of each edge belongs to the vertex at its other
// end).
std::vector<float> textureFootprints(const aiMesh& mesh, unsigned channel,
                                     const TextureSampler& texture) {
    std::vector<float> footprint(mesh.mNumVertices, 0.0f);
    const aiVector3D* uv = mesh.mTextureCoords[channel];
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (face.mIndices == nullptr || face.mNumIndices != 3) continue;
        double longest = 0.0;
        for (unsigned k = 0; k < 3; ++k) {
            const unsigned a = face.mIndices[k], b = face.mIndices[(k + 1) % 3];
            if (a >= mesh.mNumVertices || b >= mesh.mNumVertices) continue;
            const double du = double(uv[a].x - uv[b].x) * texture.width();
            const double dv = double(uv[a].y - uv[b].y) * texture.height();
            const double edge = std::sqrt(du * du + dv * dv);
            if (std::isfinite(edge)) longest = std::max(longest, edge);
        }
        for (unsigned k = 0; k < 3; ++k) {
            const unsigned corner = face.mIndices[k];
            if (corner < mesh.mNumVertices) {
                footprint[corner] = std::max(footprint[corner], static_cast<float>(0.5 * longest));
            }
        }
    }
    return footprint;
}

bool tooManyTriangles(std::string* error, uint64_t max_triangles) {
    return setError(error, "the model expands to more than " + std::to_string(max_triangles) +
                               " triangles (see --max-triangles)");
}

aiVector3D transformed(const Transform& t, const aiVector3D& v, float p[3]) {
    const aiVector3D w = t.m * v;
    p[0] = static_cast<float>(w.x);
    p[1] = static_cast<float>(w.y);
    p[2] = static_cast<float>(w.z);
    return w;
}

// Appends one mesh instance, only the vertices its triangles use; its points and line
// segments go to merge->loose as long as no triangle has been seen.
// posed_positions and posed_normals, when given, replace the mesh's own (a skinned mesh placed
// by its joints), and t is then the identity.
bool appendMesh(SceneMerge* merge, unsigned mesh_index, const Transform& t, std::string* error,
                const aiVector3D* posed_positions = nullptr,
                const aiVector3D* posed_normals = nullptr) {
    const aiScene& scene = merge->scene;
    const aiMesh& mesh = *scene.mMeshes[mesh_index];
    ImportedMesh* out = merge->out;
    if (mesh.mVertices == nullptr) return true;
    // Counted before anything is expanded: a scene that repeats one mesh through nested
    // nodes can ask for billions of triangles from a kilobyte of file.
    if (out->triangleCount() + mesh.mNumFaces > merge->max_triangles) {
        return tooManyTriangles(error, merge->max_triangles);
    }
    float material_rgb[3] = {0, 0, 0};
    const bool has_material = materialColor(scene, mesh.mMaterialIndex, material_rgb);
    int8_t& usable = merge->colors_usable[mesh_index];
    if (usable < 0) usable = vertexColorsUsable(mesh, has_material) ? 1 : 0;
    const bool has_vertex_colors = usable == 1;
    const aiVector3D* const vertices =
        posed_positions != nullptr ? posed_positions : mesh.mVertices;
    const aiVector3D* const file_normals =
        posed_positions != nullptr ? posed_normals : mesh.mNormals;
    const bool has_normals = file_normals != nullptr && t.normals_valid;
    const bool has_triangles =
        (mesh.mPrimitiveTypes & (aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON)) != 0;

    unsigned uv_channel = 0;
    const TextureSampler* texture = baseColorTexture(merge, mesh, &uv_channel);
    std::vector<float> footprints;
    if (texture != nullptr) footprints = textureFootprints(mesh, uv_channel, *texture);
    // The triangles' material in the texture detail pass, -1 without a texture.
    int32_t detail_material = -1;
    if (texture != nullptr) {
        const aiMaterial* material =
            scene.mMaterials != nullptr && mesh.mMaterialIndex < scene.mNumMaterials
                ? scene.mMaterials[mesh.mMaterialIndex]
                : nullptr;
        const TexturedSurface::Material entry{texture,
                                              alphaCutoff(material, *texture, merge->gltf)};
        auto& materials = merge->surface.materials;
        auto known = std::find_if(materials.begin(), materials.end(), [&](const auto& m) {
            return m.texture == entry.texture && m.cutoff == entry.cutoff;
        });
        if (known == materials.end()) known = materials.insert(materials.end(), entry);
        detail_material = int32_t(known - materials.begin());
    }
    // The tint the texture is multiplied by at a vertex: its colour, the material's, or none.
    auto tintOf = [&](unsigned corner, float tint[3]) {
        tint[0] = tint[1] = tint[2] = 1.0f;
        if (has_vertex_colors) {
            const aiColor4D& vc = mesh.mColors[0][corner];
            tint[0] = vc.r;
            tint[1] = vc.g;
            tint[2] = vc.b;
        } else if (has_material) {
            std::memcpy(tint, material_rgb, 3 * sizeof(float));
        }
    };

    auto colorOf = [&](unsigned corner, float c[3]) {
        if (texture != nullptr) {
            // The texture times the colour it is tinted with: the vertex's, the material's,
            // or none.
            const aiVector3D& uv = mesh.mTextureCoords[uv_channel][corner];
            texture->sample(double(uv.x), double(uv.y), double(footprints[corner]), c);
            float tint[3];
            tintOf(corner, tint);
            for (int k = 0; k < 3; ++k) c[k] *= tint[k];
            return true;
        }
        if (has_vertex_colors) {
            const aiColor4D& vc = mesh.mColors[0][corner];
            c[0] = static_cast<float>(vc.r);
            c[1] = static_cast<float>(vc.g);
            c[2] = static_cast<float>(vc.b);
            return true;
        }
        if (has_material) {
            std::memcpy(c, material_rgb, 3 * sizeof(float));
            return true;
        }
        c[0] = c[1] = c[2] = 0.0f;
        return false;
    };

    // A point cloud may come as vertices without faces (PLY): each vertex is a point.
    if (mesh.mFaces == nullptr || mesh.mNumFaces == 0) {
        if (out->triangleCount() > 0) return true;
        for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
            float p[3], c[3];
            transformed(t, vertices[v], p);
            if (!finite3(p)) continue;
            const bool known = colorOf(v, c);
            merge->loose.points.push_back(static_cast<uint32_t>(merge->loose.vertexCount()));
            merge->loose.addVertex(p, known ? c : nullptr);
        }
        if (merge->loose.triangleCount() > merge->max_triangles) {
            return tooManyTriangles(error, merge->max_triangles);
        }
        return true;
    }
    std::vector<uint32_t> remap(mesh.mNumVertices, UINT32_MAX);
    std::vector<uint32_t> loose_remap;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (face.mIndices == nullptr || face.mNumIndices == 0) continue;
        const bool is_triangle = face.mNumIndices == 3 && has_triangles;
        if (!is_triangle) {
            // A point, a segment or a polyline: kept only while the file has shown no
            // triangle, for a file of points or lines only.
            if (out->triangleCount() > 0) continue;
            if (loose_remap.empty()) loose_remap.assign(mesh.mNumVertices, UINT32_MAX);
            std::vector<uint32_t> corners;
            for (unsigned k = 0; k < face.mNumIndices; ++k) {
                const unsigned corner = face.mIndices[k];
                if (corner >= mesh.mNumVertices) break;
                uint32_t& slot = loose_remap[corner];
                if (slot == UINT32_MAX) {
                    float p[3], c[3];
                    transformed(t, vertices[corner], p);
                    if (!finite3(p)) break;
                    const bool known = colorOf(corner, c);
                    slot = static_cast<uint32_t>(merge->loose.vertexCount());
                    merge->loose.addVertex(p, known ? c : nullptr);
                }
                corners.push_back(slot);
            }
            if (corners.size() != face.mNumIndices) continue;
            if (corners.size() == 1) {
                merge->loose.points.push_back(corners[0]);
            } else {
                for (size_t k = 0; k + 1 < corners.size(); ++k) {
                    merge->loose.segments.push_back(corners[k]);
                    merge->loose.segments.push_back(corners[k + 1]);
                }
            }
            if (merge->loose.triangleCount() > merge->max_triangles) {
                return tooManyTriangles(error, merge->max_triangles);
            }
            continue;
        }
        uint32_t corner[3];
        float p[3][3];
        bool ok = true;
        for (int k = 0; k < 3 && ok; ++k) {
            corner[k] = face.mIndices[k];
            if (corner[k] >= mesh.mNumVertices) {
                ok = false;
                break;
            }
            transformed(t, vertices[corner[k]], p[k]);
            ok = finite3(p[k]);
        }
        if (!ok) continue;  // a corner out of range or at infinity cannot be drawn
        if (t.mirrored) std::swap(corner[1], corner[2]);
        for (int k = 0; k < 3; ++k) {
            uint32_t& slot = remap[corner[k]];
            if (slot == UINT32_MAX) {
                const uint64_t next = out->vertexCount();
                if (next >= kMaxVertices) {
                    return setError(error, "the mesh has more vertices than the renderer takes (" +
                                               std::to_string(kMaxVertices) + ")");
                }
                slot = static_cast<uint32_t>(next);
                float position[3];
                transformed(t, vertices[corner[k]], position);
                out->positions.insert(out->positions.end(), position, position + 3);
                float n[3] = {0, 0, 0};
                if (has_normals) {
                    const aiVector3D fn = t.n * file_normals[corner[k]];
                    n[0] = static_cast<float>(fn.x);
                    n[1] = static_cast<float>(fn.y);
                    n[2] = static_cast<float>(fn.z);
                    const double len =
                        std::sqrt(double(n[0]) * double(n[0]) + double(n[1]) * double(n[1]) +
                                  double(n[2]) * double(n[2]));
                    if (std::isfinite(len) && len > 1e-20) {
                        for (float& c : n) c = static_cast<float>(double(c) / len);
                        out->has_file_normals = true;
                    } else {
                        n[0] = n[1] = n[2] = 0.0f;
                    }
                }
                out->normals.insert(out->normals.end(), n, n + 3);
                float c[3];
                const uint8_t known = colorOf(corner[k], c) ? 1 : 0;
                out->colors.insert(out->colors.end(), c, c + 3);
                out->has_color.push_back(known);
                float uv[2] = {0, 0}, tint[3] = {0, 0, 0};
                if (texture != nullptr) {
                    const aiVector3D& t_uv = mesh.mTextureCoords[uv_channel][corner[k]];
                    uv[0] = t_uv.x;
                    uv[1] = t_uv.y;
                    tintOf(corner[k], tint);
                }
                merge->surface.uv.insert(merge->surface.uv.end(), uv, uv + 2);
                merge->surface.tint.insert(merge->surface.tint.end(), tint, tint + 3);
            }
            out->indices.push_back(slot);
        }
        merge->surface.material.push_back(detail_material);
        if (out->triangleCount() > kMaxTriangles) {
            return setError(error, "the mesh has more triangles than the renderer takes (" +
                                       std::to_string(kMaxTriangles) + ")");
        }
    }
    return true;
}

// Walks the node tree without recursion: hostile files may nest deeply.
bool mergeScene(SceneMerge* merge, std::string* error) {
    const aiScene& scene = merge->scene;
    if (scene.mRootNode == nullptr) return setError(error, "the file has no scene");
    merge->colors_usable.assign(scene.mMeshes != nullptr ? scene.mNumMeshes : 0, -1);
    struct Item {
        const aiNode* node;
        aiMatrix4x4 parent;
    };
    std::vector<Item> stack{{scene.mRootNode, aiMatrix4x4()}};
    size_t visited = 0;
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        // A well-formed scene is a tree; this only guards against a node graph with cycles.
        if (++visited > 10000000) return setError(error, "the scene's node graph does not end");
        const aiMatrix4x4 world = item.parent * merge->pose->local(*item.node);
        const Transform t = makeTransform(world);
        const unsigned mesh_count = item.node->mMeshes != nullptr ? item.node->mNumMeshes : 0;
        for (unsigned i = 0; i < mesh_count; ++i) {
            const unsigned index = item.node->mMeshes[i];
            if (scene.mMeshes == nullptr || index >= scene.mNumMeshes ||
                scene.mMeshes[index] == nullptr) {
                continue;
            }
            const aiMesh& mesh = *scene.mMeshes[index];
            if (merge->pose->skinned(mesh) && mesh.mVertices != nullptr) {
                std::vector<aiVector3D> positions, normals;
                merge->pose->skin(mesh, world, &positions, &normals);
                if (!appendMesh(merge, index, makeTransform(aiMatrix4x4()), error, positions.data(),
                                normals.empty() ? nullptr : normals.data())) {
                    return false;
                }
                continue;
            }
            if (!appendMesh(merge, index, t, error)) return false;
        }
        const unsigned child_count = item.node->mChildren != nullptr ? item.node->mNumChildren : 0;
        for (unsigned i = child_count; i > 0; --i) {
            const aiNode* child = item.node->mChildren[i - 1];
            if (child != nullptr) stack.push_back({child, world});
        }
    }
    if (merge->out->indices.empty() &&
        (!merge->loose.points.empty() || !merge->loose.segments.empty())) {
        return expandPrimitives(merge->loose, merge->max_triangles, merge->out, error);
    }
    return true;
}

std::string lowerExtensionOf(const std::string& name) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = name.substr(dot + 1);
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return ext;
}

// The up axis a format fixes (reliable: glTF and X3D define y as up for every file, COLLADA because
// Assimp turns a file's declared up_axis to y itself) or merely tends to (a hint), as the
// scene comes out of Assimp. Its readers of some z-up formats (3DS, ASE, DXF, IFC, MD2, MD5,
// IQM) also turn the scene to y-up, but whether a given file was made z-up is its author's
// habit, so those stay hints.
void passOnUpAxisHint(const std::string& ext, ImportedMesh* out) {
    struct Convention {
        const char* ext;
        int up;
        bool reliable;
    };
    static const Convention kConventions[] = {
        {"gltf", 2, true},  {"glb", 2, true},  {"dae", 2, true},      {"x3d", 2, true},
        {"wrl", 2, true},   {"3ds", 2, false}, {"ase", 2, false},     {"dxf", 2, false},
        {"ifc", 2, false},  {"md2", 2, false}, {"md5mesh", 2, false}, {"iqm", 2, false},
        {"lwo", 2, false},  {"lws", 2, false}, {"cob", 3, false},     {"3mf", 3, false},
        {"amf", 3, false},  {"smd", 3, false}, {"stl", 3, false},     {"blend", 3, false},
        {"obj", 2, false},  {"ply", 2, false}, {"off", 2, false},     {"x", 2, false},
        {"fbx", 2, false},  // unless the file says (see declaredUpAxis)
        {"ms3d", 2, false}, {"ac", 2, false},  {"b3d", 2, false},
    };
    for (const Convention& c : kConventions) {
        if (ext == c.ext) {
            out->declared_up = c.up;
            out->declared_up_reliable = c.reliable;
            return;
        }
    }
}

// FBX files name their up axis (0, 1, 2 for x, y, z) and its sign; Assimp keeps both in
// the scene's metadata and leaves the geometry as it is.
void declaredUpAxis(const aiScene& scene, ImportedMesh* out) {
    if (scene.mMetaData == nullptr) return;
    int32_t axis = -1, sign = 1;
    if (!scene.mMetaData->Get("UpAxis", axis) || axis < 0 || axis > 2) return;
    if (!scene.mMetaData->Get("UpAxisSign", sign)) sign = 1;
    out->declared_up = (sign < 0 ? -1 : 1) * (axis + 1);
    out->declared_up_reliable = true;
}

// A whole file mapped for reading (the readers only read their buffer).
struct MappedFile {
    void* data = nullptr;
    size_t size = 0;
    bool map(int fd, size_t bytes) {
        void* at = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (at == MAP_FAILED) return false;
        data = at;
        size = bytes;
        return true;
    }
    ~MappedFile() {
        if (data != nullptr) ::munmap(data, size);
    }
};

// What a file claims, checked before a reader believes it. The readers that expand repeated
// nodes or components themselves (glTF 2 and 1.0, COLLADA, 3MF) are held to the triangle budget
// from the file's own graph, and to a budget of instances: each node the reader builds costs it
// about as much memory as a hundred triangles, and a hundred thousand are cheap whatever the
// budget. glTF's lengths, a ZIP package's entries in use and the element counts of PLY and OFF
// headers are compared with the bytes behind them. Each check is chosen by the content, as the
// readers choose, never by the name.
bool checkBeforeReading(const void* data, size_t size, const std::string& folder,
                        const ConfinedIOSystem* io, const ImportOptions& options,
                        std::string* error) {
    const uint64_t max_nodes = std::max<uint64_t>(options.max_triangles / 100, 100000);
    auto withinBudgets = [&](uint64_t triangles, uint64_t nodes) {
        return withinInstanceBudgets(InstanceCount{triangles, nodes}, options.max_triangles,
                                     max_nodes, "node", error);
    };
    if (!checkHeaderCounts(data, size, error)) return false;
    if (looksLikeZip(static_cast<const uint8_t*>(data), size)) {
        const PackageLimits limits{options.inflate_bytes, options.max_triangles, max_nodes};
        return checkModelPackage(data, size, limits, error);
    }
    if (looksLikeCollada(data, size)) {
        InstanceCount count;
        return !countColladaInstances(data, size, &count) ||
               withinBudgets(count.triangles, count.instances);
    }
    GltfDocument gltf;
    std::string why;
    switch (readGltfDocument(data, size, &gltf, &why)) {
        case GltfRead::kNotGltf:
            return true;
        case GltfRead::kBroken:
            return setError(error, why);
        case GltfRead::kGltf:
            break;
    }
    const GltfExpansion expansion = countGltfExpansion(gltf);
    if (!withinBudgets(expansion.triangles, expansion.nodes)) return false;
    const auto uri_size = [&](const std::string& uri) -> uint64_t {
        struct stat info {};
        std::string refusal;
        const int fd = io->openReference(folder + "/" + uri, &info, &refusal);
        if (fd < 0) return UINT64_MAX;
        ::close(fd);
        return uint64_t(info.st_size);
    };
    return checkGltfLengths(gltf, uri_size, error);
}

bool importBuffer(const void* data, size_t size, const std::string& name, const std::string& folder,
                  const ImportOptions& options, ImportedMesh* out, std::string* error) {
    *out = ImportedMesh();
    if (data == nullptr || size == 0) return setError(error, "the file is empty");
    const std::string ext = lowerExtensionOf(name);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if ((ext == "stl" || ext.empty()) && isBinaryStl(bytes, size)) {
        if (!readBinaryStl(bytes, size, options.max_triangles, out, error, options.threads)) {
            return false;
        }
        passOnUpAxisHint("stl", out);
        return true;
    }
    // The importer owns the IO system and deletes it; the checks use it first.
    std::unique_ptr<ConfinedIOSystem> own_io = std::make_unique<ConfinedIOSystem>(
        name, data, size, folder, options.references, options.also_readable);
    ConfinedIOSystem* io = own_io.get();
    if (!checkBeforeReading(data, size, folder, io, options, error)) return false;
    std::string three_mf_reason;  // why lib3mf could not open the package, if it could not
    if (ext == "3mf" || (ext.empty() && looksLikeZip(bytes, size) && size > 0)) {
        std::string why;
        bool unreadable = false;
        if (readThreeMf(bytes, size, options.max_triangles, out, &why, &unreadable)) {
            passOnUpAxisHint("3mf", out);
            return true;
        }
        // A package lib3mf cannot open (or an unnamed ZIP that is no 3MF) may still be one of
        // Assimp's; a model lib3mf read and refused (its budget) is not tried again.
        if (!unreadable) return setError(error, why);
        *out = ImportedMesh();
        three_mf_reason = why;
    }
    try {
        Assimp::Importer importer;
        importer.SetIOHandler(own_io.release());
        // No aiProcess_ValidateDataStructure: it rejects whole files over lights or cameras
        // that have no node; the merge below checks every pointer and index it follows. No
        // aiProcess_JoinIdenticalVertices: on a triangle soup of millions it costs seconds,
        // where the weld below is one pass.
        const aiScene* scene = importer.ReadFile(name, 0);
        if (scene != nullptr) {
            // The importer's triangulation costs the square of a polygon's corners: polygons
            // of very many are fanned first, the others triangulated as ever.
            splitLargePolygons(const_cast<aiScene*>(scene));
            scene = importer.ApplyPostProcessing(aiProcess_Triangulate);
        }
        const std::vector<std::string> refusals = io->refusals();
        out->warnings = refusals;
        if (scene == nullptr) {
            // A refused reference is the likely reason, and says more than the reader's
            // words (which may tell whether the file exists).
            // For a 3MF package neither reader opened, lib3mf's reason says more.
            return setError(error, !refusals.empty() ? refusals.front()
                                   : !three_mf_reason.empty()
                                       ? three_mf_reason
                                       : assimpError(importer.GetErrorString()));
        }
        TextureCache textures(*scene, io, options.texture_bytes);
        // glTF defines its rest pose (the first animation at time 0, skins by their joints);
        // the other formats' files are drawn as they are stored.
        const RestPose pose(*scene, ext == "gltf" || ext == "glb");
        SceneMerge merge{*scene, options.max_triangles,        out, &textures, {}, {}, &pose,
                         {},     ext == "gltf" || ext == "glb"};
        if (!mergeScene(&merge, error)) {
            *out = ImportedMesh();
            return false;
        }
        // Texture detail and cut-outs, while the textures are still decoded.
        refineTexturedTriangles(out, merge.surface, options.detail_pixels);
        merge.surface = TexturedSurface();
        // The textures' refusals and failures come after those of the reader.
        out->warnings = io->refusals();
        out->warnings.insert(out->warnings.end(), textures.warnings().begin(),
                             textures.warnings().end());
        // Text STL as binary STL is read: the facet normals say nothing the winding does not
        // (and are often wrong), so the corners weld by position.
        if (ext == "stl") {
            std::fill(out->normals.begin(), out->normals.end(), 0.0f);
            out->has_file_normals = false;
        }
        weldIdenticalVertices(out);
        passOnUpAxisHint(ext, out);
        declaredUpAxis(*scene, out);
    } catch (const std::bad_alloc&) {
        *out = ImportedMesh();
        return setError(error, "out of memory while importing");
    } catch (const std::exception& e) {
        *out = ImportedMesh();
        return setError(error, assimpError(e.what()));
    }
    if (out->indices.empty()) {
        // Where a reference was refused, that is the likely reason nothing is left.
        const std::string why =
            out->warnings.empty() ? "the file holds no triangles" : out->warnings.front();
        *out = ImportedMesh();
        return setError(error, why);
    }
    return true;
}

}  // namespace

bool importMeshFromMemory(const void* data, size_t size, const char* extension_hint,
                          ImportedMesh* out, std::string* error, const ImportOptions& options) {
    std::string hint = extension_hint != nullptr ? extension_hint : "";
    // The name only carries the hint to Assimp's choice of reader.
    if (hint.size() > 32 || hint.find('/') != std::string::npos) hint.clear();
    ImportOptions in_memory = options;
    in_memory.references = ReferencePolicy::kNone;
    return importBuffer(data, size, hint.empty() ? "input" : "input." + hint, "", in_memory, out,
                        error);
}

bool importMeshFromFile(const std::string& path, ImportedMesh* out, std::string* error,
                        const ImportOptions& options) {
    *out = ImportedMesh();
    // The model's own folder, after following links: the only place its references may lead.
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return setError(error, std::string("cannot open: ") + std::strerror(errno));
    }
    const std::string real_path = resolved;
    const std::string folder = real_path.substr(0, real_path.rfind('/'));
    // Without blocking: opening a FIFO for reading waits for a writer, and a device may wait
    // too; what was opened is checked before anything is read from it.
    const int fd = ::open(real_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return setError(error, std::string("cannot open: ") + std::strerror(errno));
    std::vector<char> bytes;
    const void* data = nullptr;
    size_t size = 0;
    MappedFile mapped;
    struct stat info {};
    std::string failure;
    if (::fstat(fd, &info) != 0) {
        failure = std::string("cannot read: ") + std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        failure = "not a regular file";
    } else if (options.map_file && info.st_size > 0 && mapped.map(fd, size_t(info.st_size))) {
        data = mapped.data;
        size = mapped.size;
    } else {
        try {
            bytes.resize(static_cast<size_t>(info.st_size));
        } catch (const std::exception&) {
            failure = "the file is too large to read";
        }
        size_t done = 0;
        while (failure.empty() && done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) failure = std::string("cannot read: ") + std::strerror(errno);
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        bytes.resize(done);
        data = bytes.data();
        size = bytes.size();
    }
    ::close(fd);
    if (!failure.empty()) return setError(error, failure);
    // Under its own name, so that readers find the files named after it (materials, buffers,
    // textures, animation parts) beside it. The extension is the one the user gave, which
    // a link's target may not share.
    const std::string ext = lowerExtensionOf(path);
    std::string name = real_path;
    if (lowerExtensionOf(real_path) != ext && !ext.empty()) name += "." + ext;
    return importBuffer(data, size, name, folder, options, out, error);
}

}  // namespace mellarin

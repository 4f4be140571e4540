#include "meshprep/mesh_import.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/MemoryIOWrapper.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <utility>

#include "meshprep/library_limits.h"

namespace mellarin {
namespace {

// Serves the model's bytes from memory under its name and, when a folder is allowed, the
// files it refers to from disk. A file imported from memory reaches no disk at all.
class BufferIOSystem : public Assimp::IOSystem {
  public:
    BufferIOSystem(std::string name, const void* data, size_t size, bool allow_disk)
        : name_(std::move(name)),
          data_(static_cast<const uint8_t*>(data)),
          size_(size),
          allow_disk_(allow_disk) {}
    bool Exists(const char* file) const override {
        if (isModel(file)) return true;
        return allow_disk_ && file != nullptr && disk_.Exists(file);
    }
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* file, const char* mode) override {
        // Nothing is ever written.
        if (mode == nullptr || std::strchr(mode, 'w') != nullptr ||
            std::strchr(mode, 'a') != nullptr || std::strchr(mode, '+') != nullptr) {
            return nullptr;
        }
        if (isModel(file)) return new Assimp::MemoryIOStream(data_, size_, false);
        if (!allow_disk_ || file == nullptr) return nullptr;
        return disk_.Open(file, mode);
    }
    void Close(Assimp::IOStream* stream) override { delete stream; }

  private:
    bool isModel(const char* file) const { return file != nullptr && name_ == file; }
    std::string name_;
    const uint8_t* data_;
    size_t size_;
    bool allow_disk_;
    mutable Assimp::DefaultIOSystem disk_;
};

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
// names one it does not define) the importers make one up: named DefaultMaterial or nothing,
// or with their stock diffuse of 0.6 grey. Those colours are Assimp's, not the file's, and
// give way to --color.
bool materialColor(const aiScene& scene, unsigned index, float rgb[3]) {
    if (scene.mMaterials == nullptr || index >= scene.mNumMaterials) return false;
    const aiMaterial* material = scene.mMaterials[index];
    if (material == nullptr) return false;
    aiString name;
    if (material->Get(AI_MATKEY_NAME, name) != AI_SUCCESS || name.length == 0 ||
        std::strcmp(name.C_Str(), AI_DEFAULT_MATERIAL_NAME) == 0) {
        return false;
    }
    aiColor4D color;
    if (material->Get(AI_MATKEY_COLOR_DIFFUSE, color) != AI_SUCCESS) return false;
    rgb[0] = static_cast<float>(color.r);
    rgb[1] = static_cast<float>(color.g);
    rgb[2] = static_cast<float>(color.b);
    if (rgb[0] == 0.6f && rgb[1] == 0.6f && rgb[2] == 0.6f) return false;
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

// Appends one mesh instance, only the vertices its triangles use.
bool appendMesh(const aiScene& scene, const aiMesh& mesh, const Transform& t, ImportedMesh* out,
                std::string* error) {
    if ((mesh.mPrimitiveTypes & aiPrimitiveType_TRIANGLE) == 0 || mesh.mVertices == nullptr ||
        mesh.mFaces == nullptr) {
        return true;
    }
    float material_rgb[3] = {0, 0, 0};
    const bool has_material = materialColor(scene, mesh.mMaterialIndex, material_rgb);
    const bool has_vertex_colors = mesh.mColors[0] != nullptr;
    const bool has_normals = mesh.mNormals != nullptr && t.normals_valid;

    std::vector<uint32_t> remap(mesh.mNumVertices, UINT32_MAX);
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (face.mNumIndices != 3 || face.mIndices == nullptr) continue;
        uint32_t corner[3];
        float p[3][3];
        bool ok = true;
        for (int k = 0; k < 3 && ok; ++k) {
            corner[k] = face.mIndices[k];
            if (corner[k] >= mesh.mNumVertices) {
                ok = false;
                break;
            }
            const aiVector3D v = t.m * mesh.mVertices[corner[k]];
            p[k][0] = static_cast<float>(v.x);
            p[k][1] = static_cast<float>(v.y);
            p[k][2] = static_cast<float>(v.z);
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
                const aiVector3D v = t.m * mesh.mVertices[corner[k]];
                out->positions.push_back(static_cast<float>(v.x));
                out->positions.push_back(static_cast<float>(v.y));
                out->positions.push_back(static_cast<float>(v.z));
                float n[3] = {0, 0, 0};
                if (has_normals) {
                    const aiVector3D fn = t.n * mesh.mNormals[corner[k]];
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
                float c[3] = {0, 0, 0};
                uint8_t known = 0;
                if (has_vertex_colors) {
                    const aiColor4D& vc = mesh.mColors[0][corner[k]];
                    c[0] = static_cast<float>(vc.r);
                    c[1] = static_cast<float>(vc.g);
                    c[2] = static_cast<float>(vc.b);
                    known = finite3(c) ? 1 : 0;
                }
                if (!known && has_material) {
                    std::memcpy(c, material_rgb, sizeof c);
                    known = 1;
                }
                if (!known) c[0] = c[1] = c[2] = 0.0f;
                out->colors.insert(out->colors.end(), c, c + 3);
                out->has_color.push_back(known);
            }
            out->indices.push_back(slot);
        }
        if (out->triangleCount() > kMaxTriangles) {
            return setError(error, "the mesh has more triangles than the renderer takes (" +
                                       std::to_string(kMaxTriangles) + ")");
        }
    }
    return true;
}

// Walks the node tree without recursion: hostile files may nest deeply.
bool mergeScene(const aiScene& scene, ImportedMesh* out, std::string* error) {
    if (scene.mRootNode == nullptr) return setError(error, "the file has no scene");
    struct Item {
        const aiNode* node;
        aiMatrix4x4 parent;
        unsigned depth;
    };
    std::vector<Item> stack{{scene.mRootNode, aiMatrix4x4(), 0}};
    size_t visited = 0;
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        // A well-formed scene is a tree; this only guards against a node graph with cycles.
        if (++visited > 10000000) return setError(error, "the scene's node graph does not end");
        const aiMatrix4x4 world = item.parent * item.node->mTransformation;
        const Transform t = makeTransform(world);
        const unsigned mesh_count = item.node->mMeshes != nullptr ? item.node->mNumMeshes : 0;
        for (unsigned i = 0; i < mesh_count; ++i) {
            const unsigned index = item.node->mMeshes[i];
            if (scene.mMeshes == nullptr || index >= scene.mNumMeshes ||
                scene.mMeshes[index] == nullptr) {
                continue;
            }
            if (!appendMesh(scene, *scene.mMeshes[index], t, out, error)) return false;
        }
        const unsigned child_count = item.node->mChildren != nullptr ? item.node->mNumChildren : 0;
        for (unsigned i = child_count; i > 0; --i) {
            const aiNode* child = item.node->mChildren[i - 1];
            if (child != nullptr) stack.push_back({child, world, item.depth + 1});
        }
    }
    return true;
}

bool importBuffer(const void* data, size_t size, const std::string& name, bool allow_disk,
                  ImportedMesh* out, std::string* error) {
    *out = ImportedMesh();
    if (data == nullptr || size == 0) return setError(error, "the file is empty");
    try {
        Assimp::Importer importer;
        // The importer owns the IO system and deletes it.
        importer.SetIOHandler(new BufferIOSystem(name, data, size, allow_disk));
        importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                                    aiPrimitiveType_POINT | aiPrimitiveType_LINE);
        // No aiProcess_ValidateDataStructure: it rejects whole files over lights or cameras
        // that have no node; the merge below checks every pointer and index it follows.
        const unsigned flags =
            aiProcess_Triangulate | aiProcess_SortByPType | aiProcess_JoinIdenticalVertices;
        const aiScene* scene = importer.ReadFile(name, flags);
        if (scene == nullptr) return setError(error, assimpError(importer.GetErrorString()));
        if (!mergeScene(*scene, out, error)) {
            *out = ImportedMesh();
            return false;
        }
    } catch (const std::bad_alloc&) {
        *out = ImportedMesh();
        return setError(error, "out of memory while importing");
    } catch (const std::exception& e) {
        *out = ImportedMesh();
        return setError(error, assimpError(e.what()));
    }
    if (out->indices.empty()) {
        *out = ImportedMesh();
        return setError(error, "the file holds no triangles");
    }
    return true;
}

}  // namespace

bool importMeshFromMemory(const void* data, size_t size, const char* extension_hint,
                          ImportedMesh* out, std::string* error) {
    std::string hint = extension_hint != nullptr ? extension_hint : "";
    // The name only carries the hint to Assimp's choice of reader.
    if (hint.size() > 32 || hint.find('/') != std::string::npos) hint.clear();
    return importBuffer(data, size, hint.empty() ? "input" : "input." + hint, false, out, error);
}

bool importMeshFromFile(const std::string& path, ImportedMesh* out, std::string* error) {
    *out = ImportedMesh();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return setError(error, std::string("cannot open: ") + std::strerror(errno));
    std::vector<char> bytes;
    struct stat info {};
    std::string failure;
    if (::fstat(fd, &info) != 0) {
        failure = std::string("cannot read: ") + std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        failure = "not a regular file";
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
    }
    ::close(fd);
    if (!failure.empty()) return setError(error, failure);
    // Under its own name, so that readers find the files named after it (materials, buffers,
    // textures, animation parts) beside it.
    return importBuffer(bytes.data(), bytes.size(), path, true, out, error);
}

}  // namespace mellarin

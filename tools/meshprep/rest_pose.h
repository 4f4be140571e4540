// The pose a glTF file shows at rest, as glTF viewers draw it at time 0: each node's transform
// with the first animation's value at time 0 in place of what it animates, and skinned meshes
// placed by their joints (the sum of each vertex's weights times joint world times inverse
// bind matrix), the skinned mesh's own node transform left out as glTF has it. Exporters
// that model parts around the origin and place them by joints or keyframes (a car's wheels)
// depend on both; without them the parts lie apart.
#pragma once

#include <assimp/scene.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace mellarin {

class RestPose {
  public:
    // With animate false, every node keeps its own transform (formats whose files are drawn as
    // they are stored).
    RestPose(const aiScene& scene, bool animate);

    // The node's transform relative to its parent, at time 0.
    aiMatrix4x4 local(const aiNode& node) const;

    // Whether the mesh is skinned and is to be placed by its joints.
    bool skinned(const aiMesh& mesh) const { return animate_ && mesh.mNumBones > 0 && mesh.mBones; }

    // The mesh's vertices (and normals, where it has them) in world space, placed by its
    // joints; vertices no weight reaches keep the mesh node's world transform.
    void skin(const aiMesh& mesh, const aiMatrix4x4& mesh_world, std::vector<aiVector3D>* positions,
              std::vector<aiVector3D>* normals) const;

  private:
    bool animate_;
    std::unordered_map<std::string, const aiNodeAnim*> channels_;  // by node name
    std::unordered_map<std::string, aiMatrix4x4> worlds_;          // by node name, at time 0
};

}  // namespace mellarin

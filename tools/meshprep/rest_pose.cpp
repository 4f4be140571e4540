/*
 * Works out where the nodes and skinned vertices of a scene stand at time 0. The constructor
 * indexes the first animation's channels by node name, then walks the node tree and stores each
 * node's world transform by name. That walk calls local, which reads the channel index, so the
 * index has to be filled first. skin later looks up each bone in the stored world transforms and
 * blends the vertices by weight. With animate false both maps stay empty and local returns the
 * node's own matrix.
 */
#include "meshprep/rest_pose.h"

#include <cmath>

namespace mellarin {
namespace {

// The value of a key track at time 0: the first key where the track starts later (glTF holds
// the first value before it), else interpolated between the keys around 0.
template <typename Key, typename Blend>
auto atTimeZero(const Key* keys, unsigned count, Blend blend) -> decltype(keys[0].mValue) {
    // Needs count of at least 1, which local checks before each call, and keys in ascending time.
    unsigned after = 0;
    while (after < count && keys[after].mTime < 0.0) ++after;
    if (after == 0) return keys[0].mValue;
    if (after == count) return keys[count - 1].mValue;
    const Key& a = keys[after - 1];
    const Key& b = keys[after];
    const double span = b.mTime - a.mTime;
    // Key a lies before 0 and b does not, so keys at -1 and 3 give f = 1 / 4 = 0.25. A NaN time in
    // b fails the span test and leaves a's value.
    const float f = span > 0.0 ? static_cast<float>((0.0 - a.mTime) / span) : 0.0f;
    return blend(a.mValue, b.mValue, f);
}

aiVector3D lerp(const aiVector3D& a, const aiVector3D& b, float f) {
    return a + (b - a) * f;
}

aiQuaternion slerp(const aiQuaternion& a, const aiQuaternion& b, float f) {
    aiQuaternion out;
    aiQuaternion::Interpolate(out, a, b, f);
    return out.Normalize();
}

}  // namespace

RestPose::RestPose(const aiScene& scene, bool animate) : animate_(animate) {
    if (!animate_ || scene.mRootNode == nullptr) return;
    // The first animation is the one viewers start.
    if (scene.mAnimations != nullptr && scene.mNumAnimations > 0 && scene.mAnimations[0]) {
        const aiAnimation& animation = *scene.mAnimations[0];
        for (unsigned c = 0; c < animation.mNumChannels && animation.mChannels; ++c) {
            const aiNodeAnim* channel = animation.mChannels[c];
            // emplace keeps the first channel when several name the same node.
            if (channel != nullptr) channels_.emplace(channel->mNodeName.C_Str(), channel);
        }
    }
    // World transforms by name, for the joints, without recursion (hostile files nest deeply);
    // the visit count guards against a node graph with cycles.
    struct Item {
        const aiNode* node;
        aiMatrix4x4 parent;
    };
    std::vector<Item> stack{{scene.mRootNode, aiMatrix4x4()}};
    size_t visited = 0;
    while (!stack.empty() && ++visited <= 10000000) {
        // Copied, because pop_back destroys the element and the pushes below may reallocate the
        // stack.
        const Item item = stack.back();
        stack.pop_back();
        const aiMatrix4x4 world = item.parent * local(*item.node);
        // Among nodes of the same name, the first one visited keeps its entry.
        worlds_.emplace(item.node->mName.C_Str(), world);
        for (unsigned i = 0; i < item.node->mNumChildren && item.node->mChildren; ++i) {
            if (item.node->mChildren[i] != nullptr)
                stack.push_back({item.node->mChildren[i], world});
        }
    }
}

aiMatrix4x4 RestPose::local(const aiNode& node) const {
    if (channels_.empty()) return node.mTransformation;
    const auto found = channels_.find(node.mName.C_Str());
    if (found == channels_.end()) return node.mTransformation;
    const aiNodeAnim& channel = *found->second;
    aiVector3D scaling, position;
    aiQuaternion rotation;
    // The node's own parts stand in for whichever of position, rotation and scaling the channel
    // has no keys for.
    node.mTransformation.Decompose(scaling, rotation, position);
    if (channel.mNumPositionKeys > 0 && channel.mPositionKeys != nullptr) {
        position = atTimeZero(channel.mPositionKeys, channel.mNumPositionKeys, lerp);
    }
    if (channel.mNumRotationKeys > 0 && channel.mRotationKeys != nullptr) {
        rotation = atTimeZero(channel.mRotationKeys, channel.mNumRotationKeys, slerp);
    }
    if (channel.mNumScalingKeys > 0 && channel.mScalingKeys != nullptr) {
        scaling = atTimeZero(channel.mScalingKeys, channel.mNumScalingKeys, lerp);
    }
    return aiMatrix4x4(scaling, rotation, position);
}

void RestPose::skin(const aiMesh& mesh, const aiMatrix4x4& mesh_world,
                    std::vector<aiVector3D>* positions, std::vector<aiVector3D>* normals) const {
    const unsigned n = mesh.mNumVertices;
    positions->assign(n, aiVector3D(0, 0, 0));
    normals->clear();
    if (mesh.mNormals != nullptr) normals->assign(n, aiVector3D(0, 0, 0));
    std::vector<float> weight(n, 0.0f);
    for (unsigned b = 0; b < mesh.mNumBones; ++b) {
        const aiBone* bone = mesh.mBones[b];
        if (bone == nullptr || bone->mWeights == nullptr) continue;
        const auto joint = worlds_.find(bone->mName.C_Str());
        if (joint == worlds_.end()) continue;
        // The offset matrix takes a vertex from mesh space to the joint's space, and the joint's
        // world transform takes it on from there, so mesh_world plays no part.
        const aiMatrix4x4 m = joint->second * bone->mOffsetMatrix;
        aiMatrix3x3 normal_matrix(m);
        // The inverse transpose keeps normals perpendicular to the surface under uneven scaling.
        normal_matrix.Inverse().Transpose();
        for (unsigned w = 0; w < bone->mNumWeights; ++w) {
            const aiVertexWeight& vw = bone->mWeights[w];
            // Written as a negated comparison so that a NaN weight is skipped too.
            if (vw.mVertexId >= n || !(vw.mWeight > 0.0f) || !std::isfinite(vw.mWeight)) continue;
            (*positions)[vw.mVertexId] += (m * mesh.mVertices[vw.mVertexId]) * vw.mWeight;
            if (!normals->empty()) {
                (*normals)[vw.mVertexId] +=
                    (normal_matrix * mesh.mNormals[vw.mVertexId]) * vw.mWeight;
            }
            weight[vw.mVertexId] += vw.mWeight;
        }
    }
    aiMatrix3x3 mesh_normals(mesh_world);
    mesh_normals.Inverse().Transpose();
    for (unsigned v = 0; v < n; ++v) {
        // Weights 0.5 and 0.3 leave a position scaled by 0.8, which the division undoes. Normals
        // keep their weighted length, so they are not unit vectors here.
        if (weight[v] > 0.0f) {
            // Weights that do not sum to one are normalised, as viewers do.
            (*positions)[v] /= weight[v];
        } else {
            (*positions)[v] = mesh_world * mesh.mVertices[v];
            if (!normals->empty()) (*normals)[v] = mesh_normals * mesh.mNormals[v];
        }
    }
}

}  // namespace mellarin

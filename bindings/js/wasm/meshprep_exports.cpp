// mellarin_meshprep.wasm: the program's mesh preparation (tools/meshprep's core, the same
// files the program is built from) for the JavaScript package and the viewer, which parse the
// files themselves and hand the arrays over. A mesh lives in the module between calls: the
// host makes one with meshprep_mesh_new, writes its arrays through the pointers the module
// gives, calls the steps and reads the arrays back (their pointers and counts may change with
// every step), then deletes it. Failures come back as codes; the module has no exceptions, and
// an allocation that fails traps.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "meshprep/framing.h"
#include "meshprep/lighting.h"
#include "meshprep/mesh_import.h"
#include "meshprep/mesh_preparation.h"
#include "meshprep/normals.h"
#include "meshprep/primitive_expansion.h"
#include "meshprep/sub_pixel_camera.h"
#include "meshprep/surface_orientation.h"
#include "meshprep/texture_detail.h"
#include "meshprep/vertex_weld.h"

using mellarin::ImportedMesh;

#define EXPORT(name) extern "C" __attribute__((export_name(#name)))

EXPORT(meshprep_alloc) void* meshprep_alloc(int32_t size) {
    return size > 0 ? std::malloc(size_t(size)) : nullptr;
}

EXPORT(meshprep_free) void meshprep_free(void* pointer) {
    std::free(pointer);
}

// A mesh of vertex_count vertices (zero normals and colours, no colour) and index_count
// indices (zero), for the host to fill.
EXPORT(meshprep_mesh_new)
ImportedMesh* meshprep_mesh_new(int32_t vertex_count, int32_t index_count,
                                int32_t has_file_normals) {
    if (vertex_count < 0 || index_count < 0) return nullptr;
    auto* mesh = new ImportedMesh;
    mesh->positions.assign(3 * size_t(vertex_count), 0.0f);
    mesh->normals.assign(3 * size_t(vertex_count), 0.0f);
    mesh->colors.assign(3 * size_t(vertex_count), 0.0f);
    mesh->has_color.assign(size_t(vertex_count), 0);
    mesh->indices.assign(size_t(index_count), 0);
    mesh->has_file_normals = has_file_normals != 0;
    return mesh;
}

EXPORT(meshprep_mesh_delete) void meshprep_mesh_delete(ImportedMesh* mesh) {
    delete mesh;
}

EXPORT(meshprep_mesh_copy) ImportedMesh* meshprep_mesh_copy(const ImportedMesh* mesh) {
    return new ImportedMesh(*mesh);
}

EXPORT(meshprep_vertex_count) int32_t meshprep_vertex_count(const ImportedMesh* mesh) {
    return int32_t(mesh->vertexCount());
}
EXPORT(meshprep_index_count) int32_t meshprep_index_count(const ImportedMesh* mesh) {
    return int32_t(mesh->indices.size());
}
EXPORT(meshprep_positions) float* meshprep_positions(ImportedMesh* mesh) {
    return mesh->positions.data();
}
EXPORT(meshprep_normals) float* meshprep_normals(ImportedMesh* mesh) {
    return mesh->normals.data();
}
EXPORT(meshprep_colors) float* meshprep_colors(ImportedMesh* mesh) {
    return mesh->colors.data();
}
EXPORT(meshprep_has_color) uint8_t* meshprep_has_color(ImportedMesh* mesh) {
    return mesh->has_color.data();
}
EXPORT(meshprep_indices) uint32_t* meshprep_indices(ImportedMesh* mesh) {
    return mesh->indices.data();
}

// The whole preparation (mesh_preparation.h) for a file of the given lower-case extension
// (extension_length bytes, no dot), up axis and normals automatic. Returns
// mellarin::PreparationResult's value; *chosen_up (when not null) receives the file's axis
// that now points up, as model_transform.h's UpAxis.
EXPORT(meshprep_prepare)
int32_t meshprep_prepare(ImportedMesh* mesh, const char* extension, int32_t extension_length,
                         int32_t* chosen_up) {
    mellarin::UpAxis up = mellarin::UpAxis::kAuto;
    const std::string ext(extension, extension_length > 0 ? size_t(extension_length) : 0);
    const auto result =
        mellarin::prepareForPictures(mesh, mellarin::PreparationSettings(), ext, &up);
    if (chosen_up != nullptr) *chosen_up = int32_t(up);
    return int32_t(result);
}

// Normals as the automatic mode gives them (normals.h), with the crease angle in degrees.
EXPORT(meshprep_assign_normals)
void meshprep_assign_normals(ImportedMesh* mesh, double crease_deg) {
    mellarin::assignNormals(mesh, mellarin::NormalMode::kAuto, crease_deg, nullptr);
}

// faceTowardsCamera (surface_orientation.h) for an eye at eye[0..3); returns how many
// vertices were doubled.
EXPORT(meshprep_face_towards_camera)
int32_t meshprep_face_towards_camera(ImportedMesh* mesh, const double* eye) {
    return int32_t(mellarin::faceTowardsCamera(mesh, eye, 1));
}

// The lights for a camera (eye, target, up: nine doubles at camera): key then fill, six
// doubles at out.
EXPORT(meshprep_lights_for_camera)
void meshprep_lights_for_camera(const double* camera, double* out) {
    mellarin::FramedCamera cam;
    for (int i = 0; i < 3; ++i) {
        cam.eye[i] = camera[i];
        cam.target[i] = camera[3 + i];
        cam.up[i] = camera[6 + i];
    }
    const mellarin::SceneLights lights = mellarin::lightsForCamera(cam);
    std::memcpy(out, lights.key, sizeof lights.key);
    std::memcpy(out + 3, lights.fill, sizeof lights.fill);
}

// The colours to hand the library (lighting.h) for base colour base[0..3), lights as
// meshprep_lights_for_camera gives them and levels {ambient, fill, diffuse}: written over the
// mesh's colours, every vertex then taken as coloured.
EXPORT(meshprep_light_colors)
void meshprep_light_colors(ImportedMesh* mesh, const float* base, const double* lights,
                           const double* levels) {
    mellarin::SceneLights scene;
    std::memcpy(scene.key, lights, sizeof scene.key);
    std::memcpy(scene.fill, lights + 3, sizeof scene.fill);
    mellarin::LightLevels light_levels;
    light_levels.ambient = levels[0];
    light_levels.fill = levels[1];
    light_levels.diffuse = levels[2];
    mesh->colors = mellarin::litVertexColors(*mesh, base, scene, light_levels, 1);
    mesh->has_color.assign(mesh->vertexCount(), 1);
}

// Points and segments as the program's small solids (primitive_expansion.h): vertex_count
// loose vertices (positions, colours and whether each has one), point_count point vertices
// and segment_entries / 2 segments. A new mesh (for the host to delete), its vertices in the
// order the program makes them, before any weld; null when nothing was asked.
EXPORT(meshprep_expand_primitives)
ImportedMesh* meshprep_expand_primitives(const float* positions, const float* colors,
                                         const uint8_t* has_color, int32_t vertex_count,
                                         const uint32_t* points, int32_t point_count,
                                         const uint32_t* segments, int32_t segment_entries) {
    if (vertex_count < 0 || point_count < 0 || segment_entries < 0) return nullptr;
    mellarin::LoosePrimitives loose;
    for (int32_t v = 0; v < vertex_count; ++v) {
        loose.addVertex(positions + 3 * v, has_color[v] != 0 ? colors + 3 * v : nullptr);
    }
    loose.points.assign(points, points + point_count);
    loose.segments.assign(segments, segments + segment_entries);
    auto* mesh = new ImportedMesh;
    // The host holds the file to its triangle budget before it asks.
    mellarin::expandPrimitives(loose, UINT64_MAX, mesh, nullptr);
    return mesh;
}

// The camera of sub-picture (sx, sy) of factor x factor (sub_pixel_camera.h) for a record of
// width x height with the camera at camera (eye, target, up: nine floats) and fov_degrees:
// its target, three floats at target_out.
EXPORT(meshprep_sub_pixel_target)
void meshprep_sub_pixel_target(int32_t width, int32_t height, const float* camera,
                               float fov_degrees, int32_t factor, int32_t sx, int32_t sy,
                               float* target_out) {
    kel_render_params params{};
    params.width = width;
    params.height = height;
    std::memcpy(params.eye, camera, sizeof params.eye);
    std::memcpy(params.target, camera + 3, sizeof params.target);
    std::memcpy(params.up, camera + 6, sizeof params.up);
    params.fov_degrees = fov_degrees;
    const kel_render_params out = mellarin::subPixelParams(params, factor, sx, sy);
    std::memcpy(target_out, out.target, sizeof out.target);
}

// A texture for meshprep_refine_textured, from its decoded texels (four bytes each, red, green,
// blue, alpha, top row first; has_alpha as the image file's channels say). The host deletes it.
EXPORT(meshprep_texture_new)
mellarin::TextureSampler* meshprep_texture_new(const uint8_t* rgba, int32_t width, int32_t height,
                                               int32_t has_alpha) {
    if (rgba == nullptr || width <= 0 || height <= 0) return nullptr;
    auto* texture = new mellarin::TextureSampler;
    texture->fromRgba(rgba, width, height, has_alpha != 0);
    return texture;
}

EXPORT(meshprep_texture_delete) void meshprep_texture_delete(mellarin::TextureSampler* texture) {
    delete texture;
}

// Splits and cuts the textured triangles of mesh for a picture whose smaller side is pixels
// (texture_detail.h): per vertex uv (two floats) and tint (three), per triangle its material
// (-1 for none), and per material its texture and alpha cutoff.
EXPORT(meshprep_refine_textured)
void meshprep_refine_textured(ImportedMesh* mesh, const float* uv, const float* tint,
                              const int32_t* material, mellarin::TextureSampler* const* textures,
                              const float* cutoffs, int32_t material_count, int32_t pixels) {
    mellarin::TexturedSurface surface;
    for (int32_t m = 0; m < material_count; ++m)
        surface.materials.push_back({textures[m], cutoffs[m]});
    const size_t vertices = mesh->vertexCount();
    surface.uv.assign(uv, uv + 2 * vertices);
    surface.tint.assign(tint, tint + 3 * vertices);
    surface.material.assign(material, material + mesh->triangleCount());
    mellarin::refineTexturedTriangles(mesh, surface, pixels > 0 ? unsigned(pixels) : 0);
}

// Merges the vertices that agree in position, normal and colour bit for bit, in the order of
// first appearance (vertex_weld.h), as the program's import ends.
EXPORT(meshprep_weld) void meshprep_weld(ImportedMesh* mesh) {
    mellarin::weldIdenticalVertices(mesh);
}

// The texture's colour and opacity at (u, v) over footprint texels (texture_sampler.h): red,
// green, blue and alpha, four floats at out.
EXPORT(meshprep_texture_sample)
void meshprep_texture_sample(const mellarin::TextureSampler* texture, double u, double v,
                             double footprint, float* out) {
    texture->sample(u, v, footprint, out, out + 3);
}

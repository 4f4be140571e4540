#include "meshprep/mesh_preparation.h"

#include <optional>

#include "meshprep/library_limits.h"
#include "meshprep/position_weld.h"
#include "meshprep/surface_orientation.h"
#include "meshprep/up_axis_choice.h"

namespace mellarin {
namespace {

// The up axis the file itself declares, when the import found one it can rely on.
std::optional<UpAxis> declaredUpAxis(const ImportedMesh& mesh) {
    if (!mesh.declared_up_reliable) return std::nullopt;
    switch (mesh.declared_up) {
        case 1:
            return UpAxis::kPosX;
        case -1:
            return UpAxis::kNegX;
        case 2:
            return UpAxis::kPosY;
        case -2:
            return UpAxis::kNegY;
        case 3:
            return UpAxis::kPosZ;
        case -3:
            return UpAxis::kNegZ;
        default:
            return std::nullopt;
    }
}

}  // namespace

PreparationResult prepareForPictures(ImportedMesh* mesh, const PreparationSettings& settings,
                                     const std::string& lower_extension, UpAxis* chosen_up) {
    if (mesh->indices.empty()) return PreparationResult::kNoTriangles;
    // Which corners meet at one point is decided once, on the file's own coordinates, for
    // both passes that follow the surface across its vertices.
    const PositionGroups groups = groupPositions(*mesh);
    const UpAxis up = chooseUpAxis(settings.up_axis, lower_extension, declaredUpAxis(*mesh), *mesh);
    if (chosen_up != nullptr) *chosen_up = up;
    orientAndNormalise(mesh, up);
    // The file's normals are kept as directions but made to agree with the winding, and parts
    // wound inwards are turned, before any normal is computed from the winding.
    if (mesh->has_file_normals && settings.normals != NormalMode::kFlat &&
        settings.normals != NormalMode::kSmooth) {
        orientNormalsToWinding(mesh);
    }
    turnClosedPartsOutwards(mesh, groups);
    const unsigned threads = settings.threads > 0 ? settings.threads : 1;
    if (!assignNormals(mesh, settings.normals, settings.crease_deg, groups, threads, nullptr)) {
        return PreparationResult::kNoFileNormals;
    }
    if (!meshFitsLibrary(mesh->vertexCount(), mesh->triangleCount())) {
        return PreparationResult::kTooLarge;
    }
    return PreparationResult::kPrepared;
}

}  // namespace mellarin

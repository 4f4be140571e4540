/*
 * Turns a model's up axis to +y and fits it around the origin at unit size. A name becomes an
 * axis, kAuto is settled from the file extension, and the mesh is then changed in place. That
 * order matters, because the rotation treats kAuto like +y and turns nothing. Positions take three
 * passes, for box, radius and writing, each rotating afresh from the stored floats so that no
 * rotated copy is needed.
 */
#include "meshprep/model_transform.h"

#include <cmath>
#include <limits>

namespace mellarin {
namespace {

// Maps a vector so that the chosen axis becomes +y, by a quarter or half turn.
void rotateToYUp(UpAxis up, double v[3]) {
    // Copied first, since the assignments below overwrite components they still have to read. With
    // kPosZ, (0, 0, 1) becomes (0, 1, 0).
    const double x = v[0], y = v[1], z = v[2];
    switch (up) {
        case UpAxis::kPosX:
            v[0] = -y, v[1] = x, v[2] = z;
            break;  // about z by +90
        case UpAxis::kNegX:
            v[0] = y, v[1] = -x, v[2] = z;
            break;  // about z by -90
        case UpAxis::kPosZ:
            v[0] = x, v[1] = z, v[2] = -y;
            break;  // about x by -90
        case UpAxis::kNegZ:
            v[0] = x, v[1] = -z, v[2] = y;
            break;  // about x by +90
        case UpAxis::kNegY:
            v[0] = x, v[1] = -y, v[2] = -z;
            break;  // about x by 180
        case UpAxis::kPosY:
        case UpAxis::kAuto:
            break;
    }
}

}  // namespace

// Matches exactly, case included; on false *out keeps its old value.
bool upAxisFromName(const std::string& name, UpAxis* out) {
    static const struct {
        const char* name;
        UpAxis axis;
    } kAxes[] = {{"auto", UpAxis::kAuto}, {"x", UpAxis::kPosX},  {"y", UpAxis::kPosY},
                 {"z", UpAxis::kPosZ},    {"+x", UpAxis::kPosX}, {"+y", UpAxis::kPosY},
                 {"+z", UpAxis::kPosZ},   {"-x", UpAxis::kNegX}, {"-y", UpAxis::kNegY},
                 {"-z", UpAxis::kNegZ}};
    for (const auto& a : kAxes) {
        if (name == a.name) {
            *out = a.axis;
            return true;
        }
    }
    return false;
}

// An explicit request wins over the extension, which must come in lower case and without a dot.
UpAxis resolveUpAxis(UpAxis requested, const std::string& lower_extension) {
    if (requested != UpAxis::kAuto) return requested;
    if (lower_extension == "stl" || lower_extension == "3mf" || lower_extension == "amf") {
        return UpAxis::kPosZ;
    }
    return UpAxis::kPosY;
}

void orientAndNormalise(ImportedMesh* mesh, UpAxis up) {
    std::vector<float>& pos = mesh->positions;
    const size_t n = pos.size() / 3;
    double lo[3], hi[3];
    // Starting from an inverted infinite box, the first finite vertex sets both bounds.
    for (int i = 0; i < 3; ++i) {
        lo[i] = std::numeric_limits<double>::infinity();
        hi[i] = -lo[i];
    }
    for (size_t k = 0; k < n; ++k) {
        double v[3] = {double(pos[3 * k]), double(pos[3 * k + 1]), double(pos[3 * k + 2])};
        rotateToYUp(up, v);
        for (int i = 0; i < 3; ++i) {
            if (v[i] < lo[i]) lo[i] = v[i];
            if (v[i] > hi[i]) hi[i] = v[i];
        }
    }
    // Without vertices the bounds are still infinite and their sum would be NaN, so the centre
    // stays 0.
    double c[3] = {0, 0, 0};
    if (n > 0) {
        for (int i = 0; i < 3; ++i) c[i] = (lo[i] + hi[i]) / 2.0;
    }
    // Needs the finished centre, hence a second pass. Vertices at x = 0 and 10 give centre 5,
    // radius 5 and scale 0.2, ending at -1 and 1.
    double radius = 0.0;
    for (size_t k = 0; k < n; ++k) {
        double v[3] = {double(pos[3 * k]), double(pos[3 * k + 1]), double(pos[3 * k + 2])};
        rotateToYUp(up, v);
        const double dx = v[0] - c[0], dy = v[1] - c[1], dz = v[2] - c[2];
        radius = std::fmax(radius, std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    // A single point (or nothing) has no size to normalise; it is only centred.
    const double scale = (radius > 0.0 && std::isfinite(radius)) ? 1.0 / radius : 1.0;
    for (size_t k = 0; k < n; ++k) {
        double v[3] = {double(pos[3 * k]), double(pos[3 * k + 1]), double(pos[3 * k + 2])};
        rotateToYUp(up, v);
        for (size_t i = 0; i < 3; ++i) pos[3 * k + i] = static_cast<float>((v[i] - c[i]) * scale);
    }
    // Rounding may have brought two positions together.
    mesh->positions_distinct = false;
    // Directions are only rotated; a (0, 0, 0) normal stays zero and still counts as missing in
    // assignNormals.
    std::vector<float>& nrm = mesh->normals;
    for (size_t k = 0; k + 2 < nrm.size(); k += 3) {
        double v[3] = {double(nrm[k]), double(nrm[k + 1]), double(nrm[k + 2])};
        rotateToYUp(up, v);
        for (size_t i = 0; i < 3; ++i) nrm[k + i] = static_cast<float>(v[i]);
    }
}

}  // namespace mellarin

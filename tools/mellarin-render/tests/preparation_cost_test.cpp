// Preparation must cost about n log n whatever the triangles are like: each adversarial family
// is imported and prepared at two sizes ten times apart, and the larger may cost at most 30
// times the smaller (n log n gives 10 to 13, a step that walks a fan for each of its faces
// 100). Costs are the thread's CPU time, the least of three runs, which a busy machine changes
// far less than a factor of three.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <cstring>

#include "mellarin-render/mesh_render.h"
#include "meshprep/framing.h"
#include "meshprep/mesh_import.h"
#include "meshprep/surface_orientation.h"
#include "meshprep/tests/adversarial_models.h"

namespace mellarin {
namespace {

double threadSeconds() {
    timespec t;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Import, preparation and the camera's framing and facing, as the program does for one file
// on one thread, without the render itself.
double prepareSeconds(const AdversarialModel& model) {
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
        const double start = threadSeconds();
        ImportedMesh mesh;
        std::string error;
        EXPECT_TRUE(importMeshFromMemory(model.bytes.data(), model.bytes.size(), model.extension,
                                         &mesh, &error))
            << model.family << ": " << error;
        RenderSettings settings;
        settings.render_threads = 1;
        EXPECT_TRUE(prepareMesh(&mesh, settings, model.extension, &error))
            << model.family << ": " << error;
        const FramedCamera camera =
            frameCamera(mesh.positions.data(), mesh.positions.size(), mesh.indices.data(),
                        mesh.indices.size(), settings.view, 64, 64, settings.fov_deg);
        faceTowardsCamera(&mesh, camera.eye, 1);
        best = std::min(best, threadSeconds() - start);
    }
    return best;
}

// AddressSanitizer's strict_string_checks makes every string call of the OBJ reader look at
// the whole rest of the line, which for one polygon of every corner is the whole file: the
// instrumentation, not the reader, is quadratic there.
bool stringCallsScanWholeLines() {
    const char* options = std::getenv("ASAN_OPTIONS");
    return options != nullptr && std::strstr(options, "strict_string_checks=1") != nullptr;
}

TEST(PreparationCost, GrowsAsNLogNWhateverTheTriangles) {
    constexpr uint32_t kSmall = 10000, kLarge = 100000;
    const std::vector<AdversarialModel> small = adversarialModels(kSmall);
    const std::vector<AdversarialModel> large = adversarialModels(kLarge);
    ASSERT_EQ(small.size(), large.size());
    for (size_t i = 0; i < small.size(); ++i) {
        if (std::strcmp(small[i].family, "one-polygon") == 0 && stringCallsScanWholeLines()) {
            continue;
        }
        const double a = prepareSeconds(small[i]);
        const double b = prepareSeconds(large[i]);
        // A floor of 1 ms for the small size, so that a clock's grain cannot make the ratio.
        EXPECT_LT(b, 30.0 * std::max(a, 1e-3)) << small[i].family << ": " << a << " s for "
                                               << kSmall << ", " << b << " s for " << kLarge;
    }
}

}  // namespace
}  // namespace mellarin

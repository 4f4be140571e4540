// What the hard cases of the differential suite cost: every seeded scene of every family is
// rendered through the exported call as it is and as its clean counterpart (the same scene
// without non-finite, wild or beyond-limit values and without the whole-scene scaling), and
// the time of the first is given as a multiple of the second, with the number of scenes the
// call hands to the lane walk (column "walk"). The goal is at most 3 x for
// every scene; families without such values have themselves as their counterpart.
// Usage: mellarin_family_cost [--seeds N] [--first-seed K] [--min-ms M] [--family NAME]
//                             [--path walk|lane-walk]
// --path renders the scenes that are not clean (their counterparts stay with the exported
// call) with that path forced, in the exported call's frame: what the walk or the lane walk
// would cost on them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/render_frame.h"
#include "render/camera.h"
#include "render/triangle_major/renderer_triangle_major.h"
#include "support/render_fixture.h"
#include "triangle_major/scene_families.h"

namespace {

using mellarin_test::Family;
using mellarin_test::Scene;
using mellarin_test::SceneVariant;

// The fastest of repeated calls, repeated until they have taken at least min_ms together;
// through the exported call, or with the plan asked for in `request` when there is one.
double renderMilliseconds(const Scene& scene, double min_ms, const mellarin::RenderPlan* request) {
    const int64_t w = scene.params.width < 1 ? 1 : scene.params.width;
    const int64_t h = scene.params.height < 1 ? 1 : scene.params.height;
    std::vector<uint8_t> rgba(static_cast<size_t>(w * h * 4));
    double best = 1e300;
    double total = 0.0;
    int calls = 0;
    while (calls < 3 || total < min_ms) {
        const auto start = std::chrono::steady_clock::now();
        if (request != nullptr) {
            (void)mellarin::renderFrame(scene.mesh.view(), &scene.params, rgba.data(),
                                        static_cast<int32_t>(rgba.size()), *request);
        } else {
            (void)mellarin::test::renderExported(scene.mesh.view(), &scene.params, rgba.data(),
                                                 static_cast<int32_t>(rgba.size()));
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        best = std::min(best, ms);
        total += ms;
        ++calls;
    }
    return best;
}

// Whether the exported call hands the scene to the lane walk (a camera or light outside what the
// fast path covers, or too many wild triangles).
bool takesWalk(const Scene& scene) {
    return mellarin_test::planFor(scene).renderer != mellarin::Renderer::kTriangleMajor;
}

}  // namespace

int main(int argc, char** argv) {
    int seeds = 20;
    unsigned long long first_seed = 1;
    double min_ms = 20.0;
    const char* only_family = nullptr;
    mellarin::RenderPlan forced;
    const mellarin::RenderPlan* path = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seeds") == 0) {
            seeds = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--first-seed") == 0) {
            first_seed = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (std::strcmp(argv[i], "--min-ms") == 0) {
            min_ms = std::atof(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--family") == 0) {
            only_family = argv[i + 1];
        } else if (std::strcmp(argv[i], "--path") == 0 &&
                   (std::strcmp(argv[i + 1], "walk") == 0 ||
                    std::strcmp(argv[i + 1], "lane-walk") == 0)) {
            forced.renderer = std::strcmp(argv[i + 1], "walk") == 0 ? mellarin::Renderer::kWalk
                                                                    : mellarin::Renderer::kLaneWalk;
            path = &forced;
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    std::printf("%-18s %6s %6s %10s %10s %8s %10s %12s %10s\n", "family", "scenes", "walk",
                "median x", "max x", "seed", "ms", "clean ms", "goal");
    bool all_met = true;
    for (int f = 0; f < static_cast<int>(Family::kCount); ++f) {
        const Family family = static_cast<Family>(f);
        if (only_family != nullptr &&
            std::strcmp(only_family, mellarin_test::familyName(family)) != 0) {
            continue;
        }
        std::vector<double> ratios;
        double worst = 0.0;
        unsigned long long worst_seed = 0;
        double worst_ms = 0.0;
        double worst_clean_ms = 0.0;
        int walked = 0;
        for (int n = 0; n < seeds; ++n) {
            const unsigned long long seed = first_seed + static_cast<unsigned long long>(n);
            const Scene as_is = mellarin_test::makeScene(family, seed);
            const Scene clean =
                mellarin_test::makeScene(family, seed, SceneVariant::kCleanCounterpart);
            walked += takesWalk(as_is) ? 1 : 0;
            const double ms = renderMilliseconds(as_is, min_ms, path);
            const double clean_ms = renderMilliseconds(clean, min_ms, nullptr);
            // Calls of a few microseconds are timer noise; a floor of 0.05 ms keeps them from
            // reading as large multiples.
            const double ratio = std::max(ms, 0.05) / std::max(clean_ms, 0.05);
            ratios.push_back(ratio);
            if (ratio > worst) {
                worst = ratio;
                worst_seed = seed;
                worst_ms = ms;
                worst_clean_ms = clean_ms;
            }
        }
        std::sort(ratios.begin(), ratios.end());
        const bool met = worst <= 3.0;
        all_met = all_met && met;
        std::printf("%-18s %6d %6d %10.2f %10.2f %8llu %10.3f %12.3f %10s\n",
                    mellarin_test::familyName(family), seeds, walked, ratios[ratios.size() / 2],
                    worst, worst_seed, worst_ms, worst_clean_ms, met ? "met" : "not met");
    }
    std::printf("every scene at most 3 x its clean counterpart: %s\n", all_met ? "yes" : "no");
    return 0;
}

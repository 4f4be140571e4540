// Render benchmark. For each scene, picture size and shadow setting: the exported call's time
// (median of repeats), million rays per second (primary plus shadow rays), the speed-up over
// the per-ray walk measured in the same run, and the time relative to Embree 3 on one thread
// at its fastest: each of its configurations (bench/embree_peer.h) is timed and the ratio is
// taken against the quickest, which the output names. Embree's hit and shadowed pixel counts
// and pictures are checked against ours (its ray test differs from ours on edges, so a few
// pixels may differ).
// When the walk would take longer than the budget, it is timed on a smaller picture of the
// same framing and scaled by the pixel count (marked "~").
//
// Usage: mellarin_render_bench [--quick] [--walk-budget SECONDS] [--min-time SECONDS]
//                              [--tsv FILE] [--no-walk] [--scene NAME] [--size SIDE]
//                              [--shadows on|off] [--no-peer]
// --scene, --size and --shadows keep only the matching cases (for profiling one case);
// --no-peer leaves Embree out (for profiling ours alone).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/render_frame.h"
#include "bench/bench_scenes.h"
#include "bench/embree_peer.h"
#include "mellarin_core.h"
#include "support/render_fixture.h"

namespace {

using namespace mellarin_bench;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Repeats fn until min_time has passed (at least 3 runs, at most 15); the median in seconds.
template <class Fn>
double timeMedian(double min_time, Fn fn) {
    std::vector<double> runs;
    const Clock::time_point start = Clock::now();
    while (runs.size() < 3 || (runs.size() < 15 && seconds(start, Clock::now()) < min_time)) {
        const Clock::time_point a = Clock::now();
        fn();
        runs.push_back(seconds(a, Clock::now()));
    }
    return median(runs);
}

kel_render_stats renderExported(const mellarin::test::OwnedMesh& m, const kel_render_params& p,
                                std::vector<uint8_t>& rgba) {
    return mellarin::test::renderExported(m.view(), &p, rgba.data(),
                                          static_cast<int32_t>(rgba.size()));
}

// The exported call's frame around the per-ray walk.
kel_render_stats renderWalk(const mellarin::test::OwnedMesh& m, const kel_render_params& p,
                            std::vector<uint8_t>& rgba) {
    return mellarin::renderFrame(m.view(), &p, rgba.data(), static_cast<int32_t>(rgba.size()),
                                 mellarin::RenderPlan{mellarin::Renderer::kWalk});
}

struct Options {
    bool quick = false;
    bool no_peer = false;
    bool walk = true;
    double walk_budget = 3.0;
    double min_time = 0.3;
    std::string tsv;
    std::string scene;  // empty: every scene
    int32_t size = 0;   // 0: every picture size
    int shadows = -1;   // -1: both settings
};

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick")
            opt.quick = true;
        else if (a == "--no-peer")
            opt.no_peer = true;
        else if (a == "--no-walk")
            opt.walk = false;
        else if (a == "--walk-budget" && i + 1 < argc)
            opt.walk_budget = std::atof(argv[++i]);
        else if (a == "--min-time" && i + 1 < argc)
            opt.min_time = std::atof(argv[++i]);
        else if (a == "--tsv" && i + 1 < argc)
            opt.tsv = argv[++i];
        else if (a == "--scene" && i + 1 < argc)
            opt.scene = argv[++i];
        else if (a == "--size" && i + 1 < argc)
            opt.size = std::atoi(argv[++i]);
        else if (a == "--shadows" && i + 1 < argc)
            opt.shadows = std::string(argv[++i]) == "on" ? 1 : 0;
        else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }

    std::vector<BenchScene> meshes;
    BenchScene bunny;
    if (loadBunny(MELLARIN_BUNNY_PATH, &bunny))
        meshes.push_back(std::move(bunny));
    else
        std::printf("note: bunny sample not loaded (%s)\n", MELLARIN_BUNNY_PATH);
    const int32_t frequencies[] = {22, 71, 224};  // 9680, 100820, 1003520 triangles
    for (const int32_t f : frequencies) {
        if (opt.quick && f > 71) continue;
        meshes.push_back(displacedSphere(f));
    }
    const int32_t lumpy_sizes[] = {10000, 100000, 1000000};
    for (const int32_t t : lumpy_sizes) {
        if (opt.quick && t > 100000) continue;
        meshes.push_back(lumpyScene(t));
    }
    // The variants of the 100k-triangle sphere: index order without locality, and one wild
    // vertex (used and NaN; unused and huge plus used beyond 2^24), framed as the clean one.
    for (size_t i = 0; i < meshes.size(); ++i) {
        if (meshes[i].name != "sphere-100820") continue;
        const int32_t clean = static_cast<int32_t>(i);
        BenchScene variants[] = {shuffledVariant(meshes[i]), nanVertexVariant(meshes[i]),
                                 farVertexVariant(meshes[i])};
        for (BenchScene& v : variants) {
            v.framed_by = clean;
            meshes.push_back(std::move(v));
        }
        break;
    }
    // The 100k lumpy mesh without locality in its index order too.
    for (size_t i = 0; i < meshes.size(); ++i) {
        if (meshes[i].name.rfind("lumpy-", 0) != 0 || meshes[i].mesh.triangles() < 50000 ||
            meshes[i].mesh.triangles() > 500000)
            continue;
        BenchScene v = shuffledVariant(meshes[i]);
        v.framed_by = static_cast<int32_t>(i);
        meshes.push_back(std::move(v));
        break;
    }
    std::vector<int32_t> sizes = {256, 512, 1024};
    if (opt.quick) sizes = {256, 512};

    const bool peer = !opt.no_peer && peerAvailable();
    std::printf("peer: %s\n",
                peer ? "Embree 3, one thread, device, scene and BVH made in every call; "
                       "low/8 = low-quality build with 8-ray packets over 4x2 pixel blocks, "
                       "med/8 = medium-quality build with those packets, med/1 = medium-quality "
                       "build, one ray at a time; ours/emb against the fastest of them (named)"
                     : "none (Embree 3 not available)");
    FILE* tsv = opt.tsv.empty() ? nullptr : std::fopen(opt.tsv.c_str(), "w");
    if (tsv) {
        std::fprintf(tsv,
                     "# "
                     "scene\ttriangles\tpixels\tshadows\tours_ms\twalk_ms\twalk_scaled\tembree_"
                     "ms\tmrays\tembree_low8_ms\tembree_med8_ms\tembree_med1_ms\tembree_"
                     "fastest\tembree_differing_pixels\n");
    }

    // The walk's cost per pixel and triangle, to choose the picture it is timed on.
    double walk_per_pixel_triangle = 0.0;
    if (opt.walk && !meshes.empty()) {
        const mellarin::test::OwnedMesh& m = meshes.front().mesh;
        const kel_render_params p = framedParams(m, 24, 24, true);
        std::vector<uint8_t> rgba(24 * 24 * 4);
        const double t = timeMedian(0.1, [&] { renderWalk(m, p, rgba); });
        walk_per_pixel_triangle = t / (24.0 * 24.0 * static_cast<double>(m.triangles()));
    }

    std::printf("%-24s %9s %9s %4s %9s %8s %12s %9s %8s %8s %8s %7s %8s %7s\n", "scene",
                "triangles", "pixels", "shd", "ours ms", "Mrays/s", "walk ms", "speed-up",
                "low/8 ms", "med/8 ms", "med/1 ms", "fastest", "ours/emb", "differ");
    for (const BenchScene& scene : meshes) {
        if (!opt.scene.empty() && scene.name != opt.scene) continue;
        const mellarin::test::OwnedMesh& m = scene.mesh;
        const mellarin::test::OwnedMesh& framing =
            scene.framed_by < 0 ? m : meshes[static_cast<size_t>(scene.framed_by)].mesh;
        for (const int32_t side : sizes) {
            if (opt.size != 0 && side != opt.size) continue;
            for (const bool shadows : {false, true}) {
                if (opt.shadows >= 0 && shadows != (opt.shadows == 1)) continue;
                const kel_render_params p = framedParams(framing, side, side, shadows);
                std::vector<uint8_t> rgba(static_cast<size_t>(side) * static_cast<size_t>(side) *
                                          4);
                kel_render_stats stats{};
                const double ours =
                    timeMedian(opt.min_time, [&] { stats = renderExported(m, p, rgba); });

                // Embree: same rays, everything made inside each call; also counts the shadow
                // rays. Each configuration's picture and counters are checked against ours.
                PeerRun peer_run;
                double embree = 0.0;
                double embree_ms[static_cast<int>(PeerConfig::kCount)] = {};
                PeerConfig fastest = PeerConfig::kLowPackets;
                int64_t differing = 0;
                if (peer) {
                    std::vector<uint8_t> peer_rgba(rgba.size());
                    for (int c = 0; c < static_cast<int>(PeerConfig::kCount); ++c) {
                        const PeerConfig config = static_cast<PeerConfig>(c);
                        PeerRun run;
                        const double t = timeMedian(
                            opt.min_time, [&] { run = renderWithPeer(config, m, p, peer_rgba); });
                        embree_ms[c] = t * 1e3;
                        if (embree == 0.0 || t < embree) {
                            embree = t;
                            fastest = config;
                        }
                        int64_t differ = 0;
                        for (size_t i = 0; i < rgba.size(); i += 4)
                            differ += std::memcmp(&rgba[i], &peer_rgba[i], 4) != 0 ? 1 : 0;
                        differing = std::max(differing, differ);
                        // Edges and shadow boundaries may fall either way; more than one pixel
                        // in a hundred apart means the peer traced other rays.
                        const double tolerance = 0.01 * static_cast<double>(side) * side;
                        const bool apart =
                            static_cast<double>(differ) > tolerance ||
                            std::abs(run.hit_pixels - stats.hit_pixels) > tolerance ||
                            std::abs(run.shadowed_pixels - stats.shadowed_pixels) > tolerance;
                        if (scene.peer_agrees && apart) {
                            std::printf(
                                "MISMATCH between Embree (%s) and the library on %s %d^2: %lld "
                                "pixels differ, hit %d vs %d, shadowed %d vs %d\n",
                                peerConfigName(config), scene.name.c_str(), side,
                                static_cast<long long>(differ), run.hit_pixels, stats.hit_pixels,
                                run.shadowed_pixels, stats.shadowed_pixels);
                            return 1;
                        }
                        if (c == 0) peer_run = run;
                    }
                }
                const double pixels = static_cast<double>(side) * side;
                const double rays = pixels + static_cast<double>(peer_run.shadow_rays);

                double walk = 0.0;
                bool scaled = false;
                if (opt.walk) {
                    const double predicted = walk_per_pixel_triangle * pixels *
                                             static_cast<double>(m.triangles()) *
                                             (shadows ? 1.5 : 1.0);
                    int32_t walk_side = side;
                    if (predicted > opt.walk_budget) {
                        walk_side =
                            static_cast<int32_t>(side * std::sqrt(opt.walk_budget / predicted));
                        walk_side = std::max(walk_side, 8);
                        scaled = true;
                    }
                    const kel_render_params wp =
                        framedParams(framing, walk_side, walk_side, shadows);
                    std::vector<uint8_t> walk_rgba(static_cast<size_t>(walk_side) *
                                                   static_cast<size_t>(walk_side) * 4);
                    const Clock::time_point a = Clock::now();
                    const kel_render_stats ws = renderWalk(m, wp, walk_rgba);
                    walk = seconds(a, Clock::now()) * pixels /
                           (static_cast<double>(walk_side) * walk_side);
                    if (!scaled &&
                        (ws.hit_pixels != stats.hit_pixels ||
                         ws.shadowed_pixels != stats.shadowed_pixels || walk_rgba != rgba)) {
                        std::printf("MISMATCH between the walk and the exported call on %s\n",
                                    scene.name.c_str());
                        return 1;
                    }
                }
                char walk_text[32] = "-";
                char speedup_text[32] = "-";
                if (opt.walk) {
                    std::snprintf(walk_text, sizeof walk_text, "%s%.0f", scaled ? "~" : "",
                                  walk * 1e3);
                    std::snprintf(speedup_text, sizeof speedup_text, "%.0fx", walk / ours);
                }
                char embree_text[3][32] = {"-", "-", "-"};
                char ratio_text[32] = "-";
                char differ_text[32] = "-";
                if (peer) {
                    for (int c = 0; c < 3; ++c)
                        std::snprintf(embree_text[c], sizeof embree_text[c], "%.2f", embree_ms[c]);
                    std::snprintf(ratio_text, sizeof ratio_text, "%.2f", ours / embree);
                    std::snprintf(differ_text, sizeof differ_text, "%.2f%%",
                                  100.0 * static_cast<double>(differing) / pixels);
                }
                std::printf("%-24s %9zu %9.0f %4s %9.2f %8.2f %12s %9s %8s %8s %8s %7s %8s %7s\n",
                            scene.name.c_str(), m.triangles(), pixels, shadows ? "on" : "off",
                            ours * 1e3, rays / ours * 1e-6, walk_text, speedup_text, embree_text[0],
                            embree_text[1], embree_text[2], peer ? peerConfigName(fastest) : "-",
                            ratio_text, differ_text);
                std::fflush(stdout);
                if (tsv) {
                    std::fprintf(tsv,
                                 "%s\t%zu\t%.0f\t%d\t%.4f\t%.4f\t%d\t%.4f\t%.3f\t%.4f\t%.4f\t%."
                                 "4f\t%s\t%lld\n",
                                 scene.name.c_str(), m.triangles(), pixels, shadows ? 1 : 0,
                                 ours * 1e3, walk * 1e3, scaled ? 1 : 0, embree * 1e3,
                                 rays / ours * 1e-6, embree_ms[0], embree_ms[1], embree_ms[2],
                                 peer ? peerConfigName(fastest) : "-",
                                 static_cast<long long>(differing));
                }
            }
        }
    }
    if (opt.walk)
        std::printf(
            "~ : the walk was timed on a smaller picture of the same framing and scaled by the "
            "pixel count\n");
    if (tsv) std::fclose(tsv);
    return 0;
}

// Long differential mode: seeded scenes of every family, compared byte for byte with the walk,
// until a scene count or a time budget is reached (whichever comes first).
// Usage: mellarin_differential_long [--scenes N] [--seconds S] [--first-seed K]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "triangle_major/scene_families.h"

int main(int argc, char** argv) {
    using namespace mellarin_test;
    long long scenes = 100000;
    double seconds = 120.0;
    unsigned long long first_seed = 1000000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--scenes") == 0) {
            scenes = std::atoll(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--seconds") == 0) {
            seconds = std::atof(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--first-seed") == 0) {
            first_seed = std::strtoull(argv[i + 1], nullptr, 10);
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    const int families = static_cast<int>(Family::kCount);
    long long passed = 0;
    long long failed = 0;
    for (long long n = 0; n < scenes; ++n) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed >= seconds) break;
        const Family family = static_cast<Family>(n % families);
        // The many-triangles family costs a hundred small scenes; run it less often.
        const bool slow = family == Family::kManyTriangles || family == Family::kLargePicture;
        if (slow && (n / families) % 20 != 0) continue;
        const unsigned long long seed = first_seed + static_cast<unsigned long long>(n / families);
        const Comparison c = compareWithWalk(makeScene(family, seed));
        if (c.difference.empty()) {
            ++passed;
        } else {
            ++failed;
            std::printf("FAIL %s seed %llu: %s\n", familyName(family), seed, c.difference.c_str());
        }
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("differential long mode: %lld scenes in %.1f s\n", passed + failed, elapsed);
    std::printf("%lld passed, %lld failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

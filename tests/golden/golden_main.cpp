// Renders the golden scene set and checks every output buffer against its committed digest,
// then does the same for the bit-level fingerprints of the arithmetic.
//   mellarin_golden               check; exit status 1 on any mismatch
//   mellarin_golden --print       print the digests (to update the table after a deliberate change)
//   mellarin_golden --dump DIR    also write each scene's raw buffer to DIR/<name>.rgba, so two
//                                 builds can be compared pixel by pixel (and DIR/<family>.bits)
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "golden/arithmetic_families.h"
#include "golden/golden_scenes.h"
#include "support/render_fixture.h"
#include "support/sha256.h"

// A mismatch is counted and the run goes on, so one run lists them all. Bad arguments or a failed
// write end it at once with status 2, which keeps them apart from a mismatch.
int main(int argc, char** argv) {
    using namespace mellarin::test;
    bool print = false;
    const char* dump_dir = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--print") == 0) {
            print = true;
        } else if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc) {
            // Steps over the directory so the loop does not read it as an option. A --dump without
            // one fails the test above and ends in the usage message.
            dump_dir = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--print] [--dump DIR]\n", argv[0]);
            return 2;
        }
    }
    int mismatches = 0;
    int checked = 0;
    for (const GoldenScene& scene : goldenScenes()) {
        // Four bytes per pixel. Both factors are widened first, so the product is not formed in 32
        // bits.
        const size_t bytes =
            static_cast<size_t>(scene.params.width) * static_cast<size_t>(scene.params.height) * 4;
        // The buffer has room for the statistics after the picture, and the digest covers both, so
        // a changed hit or shadow count shows even when no pixel differs. The renderer is told
        // only the size of the picture part.
        std::vector<uint8_t> out(bytes + sizeof(kel_render_stats));
        const OwnedMesh& m = scene.mesh;
        const kel_render_stats stats =
            renderExported(m.view(), &scene.params, out.data(), static_cast<int32_t>(bytes));
        std::memcpy(out.data() + bytes, &stats, sizeof stats);
        const std::string digest = sha256Hex(out.data(), out.size());
        // Writes exactly the bytes that were hashed, so the .rgba file ends with the raw
        // statistics after the last pixel.
        if (dump_dir != nullptr) {
            const std::string path = std::string(dump_dir) + "/" + scene.name + ".rgba";
            FILE* f = std::fopen(path.c_str(), "wb");
            // A short write counts as a failure too; a truncated dump would look like a difference
            // between builds.
            if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size()) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                return 2;
            }
            std::fclose(f);
        }
        // Comes after the dump, so --print and --dump work together, and before the counters, so
        // nothing is compared in this mode.
        if (print) {
            std::printf("%-20s %s  hit %d shadowed %d\n", scene.name.c_str(), digest.c_str(),
                        stats.hit_pixels, stats.shadowed_pixels);
            continue;
        }
        ++checked;
        if (digest != scene.digest) {
            ++mismatches;
            std::printf("MISMATCH %s: got %s, expected %s (hit %d, shadowed %d)\n",
                        scene.name.c_str(), digest.c_str(), scene.digest.c_str(), stats.hit_pixels,
                        stats.shadowed_pixels);
        } else {
            std::printf("ok %s\n", scene.name.c_str());
        }
    }
    // The families take the same steps as the scenes, but their bytes are hashed as they come,
    // with nothing appended.
    for (const ArithmeticFamily& family : arithmeticFamilies()) {
        const std::string digest = sha256Hex(family.bits.data(), family.bits.size());
        if (dump_dir != nullptr) {
            const std::string path = std::string(dump_dir) + "/" + family.name + ".bits";
            FILE* f = std::fopen(path.c_str(), "wb");
            if (f == nullptr ||
                std::fwrite(family.bits.data(), 1, family.bits.size(), f) != family.bits.size()) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                return 2;
            }
            std::fclose(f);
        }
        if (print) {
            std::printf("%-20s %s  %zu bytes\n", family.name.c_str(), digest.c_str(),
                        family.bits.size());
            continue;
        }
        ++checked;
        if (digest != family.digest) {
            ++mismatches;
            std::printf("MISMATCH arithmetic %s: got %s, expected %s\n", family.name.c_str(),
                        digest.c_str(), family.digest.c_str());
        } else {
            std::printf("ok arithmetic %s\n", family.name.c_str());
        }
    }
    // No digest was compared, so there is neither a summary nor a failure to report.
    if (print) return 0;
    std::printf("golden: %d passed, %d failed\n", checked - mismatches, mismatches);
    // Returns 1 and not the count, because many systems keep only eight bits of an exit status and
    // 256 mismatches would read as success.
    return mismatches == 0 ? 0 : 1;
}

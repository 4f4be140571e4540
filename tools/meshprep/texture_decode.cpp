// Decoding and sizing image files for TextureSampler (texture_sampler.h): Debian's stb, from
// memory or through a descriptor. Apart from the sampling, which the WebAssembly module shares
// without them (there the package decodes the images with the same stb).
#include <stb_image.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>

#include "meshprep/texture_sampler.h"

namespace mellarin {
namespace {

bool setWhy(std::string* why, const std::string& text) {
    if (why != nullptr) *why = text;
    return false;
}

// An image file read through its descriptor at an offset of its own.
struct DescriptorReader {
    int fd;
    off_t at = 0;
    bool ended = false;
};

int readDescriptor(void* user, char* data, int size) {
    auto* r = static_cast<DescriptorReader*>(user);
    for (;;) {
        const ssize_t n = ::pread(r->fd, data, size_t(size), r->at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            r->ended = true;
            return 0;
        }
        r->at += n;
        return int(n);
    }
}

void skipDescriptor(void* user, int n) {
    auto* r = static_cast<DescriptorReader*>(user);
    r->at = n < 0 && -off_t(n) > r->at ? 0 : r->at + n;
}

int descriptorEnded(void* user) {
    return static_cast<DescriptorReader*>(user)->ended ? 1 : 0;
}

}  // namespace

bool TextureSampler::declaredSize(int fd, int* width, int* height, std::string* why) {
    const stbi_io_callbacks callbacks{readDescriptor, skipDescriptor, descriptorEnded};
    DescriptorReader reader{fd};
    int channels = 0;
    if (!stbi_info_from_callbacks(&callbacks, &reader, width, height, &channels)) {
        return setWhy(why, stbi_failure_reason());
    }
    return *width > 0 && *height > 0 ? true : setWhy(why, "no pixels");
}

bool TextureSampler::declaredSize(const uint8_t* data, size_t size, int* width, int* height,
                                  std::string* why) {
    if (data == nullptr || size == 0 || size > size_t(INT_MAX)) return setWhy(why, "empty");
    int channels = 0;
    if (!stbi_info_from_memory(data, int(size), width, height, &channels)) {
        return setWhy(why, stbi_failure_reason());
    }
    return *width > 0 && *height > 0 ? true : setWhy(why, "no pixels");
}

bool TextureSampler::decode(const uint8_t* data, size_t size, size_t max_pixels, std::string* why) {
    if (data == nullptr || size == 0 || size > size_t(INT32_MAX)) return setWhy(why, "empty");
    int width = 0, height = 0, channels = 0;
    // The header first: a small file may claim a picture of gigabytes.
    if (!stbi_info_from_memory(data, int(size), &width, &height, &channels)) {
        return setWhy(why, stbi_failure_reason());
    }
    if (width <= 0 || height <= 0 || size_t(width) * size_t(height) > max_pixels) {
        return setWhy(why, "too large");
    }
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(data, int(size), &width, &height, &channels, 4), stbi_image_free);
    if (!pixels) return setWhy(why, stbi_failure_reason());
    fromRgba(pixels.get(), width, height, channels == 2 || channels == 4);
    return true;
}

}  // namespace mellarin

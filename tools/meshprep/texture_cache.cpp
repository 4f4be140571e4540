/*
 * Finds, decodes and keeps the textures that materials name, with get() as the way in. A name is
 * looked up among earlier answers, then among the scene's embedded textures, then as a file opened
 * through the ConfinedIOSystem. On each route withinBudget judges the dimensions before any pixels
 * are decoded, and take() adds what was decoded to the running total. The cache owns the samplers,
 * so the pointers it hands out last only as long as it does. Nothing here locks the maps or the
 * total.
 */
#include "meshprep/texture_cache.h"

#include <assimp/scene.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "meshprep/confined_io.h"

namespace mellarin {
namespace {

// Closes the file on every way out of the scope, including a bad_alloc thrown while decoding; a
// negative fd means nothing was opened.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Rounds up, so 1 byte reads as 1 MiB and 1048577 bytes as 2 MiB.
std::string mebibytes(size_t bytes) {
    return std::to_string((bytes + (size_t(1) << 20) - 1) >> 20) + " MiB";
}

}  // namespace

TextureCache::TextureCache(const aiScene& scene, ConfinedIOSystem* io, size_t budget_bytes)
    : scene_(scene), io_(io), budget_(budget_bytes) {}

bool TextureCache::withinBudget(int width, int height, std::string* why) const {
    // Widened before multiplying, since the product of two ints could overflow; exactly 8192 x
    // 8192 still passes.
    if (size_t(width) * size_t(height) > kMaxTexturePixels) {
        *why = "its " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels are more than 8192 x 8192";
        return false;
    }
    const size_t need = TextureSampler::decodedBytes(width, height);
    // Subtracting instead of adding keeps the sum from wrapping, and the first test keeps the
    // subtraction from doing so. With a budget of 100 and 70 used, a need of 30 fits and 40 does
    // not.
    if (need > budget_ || used_ > budget_ - need) {
        *why = "decoded, the textures of this file would take more than " + mebibytes(budget_);
        return false;
    }
    return true;
}

// To be called once for each new decode: withinBudget only reads the total, and a second call
// would charge the same pixels again.
void TextureCache::take(Outcome* outcome) {
    if (outcome->texture) {
        used_ +=
            TextureSampler::decodedBytes(outcome->texture->width(), outcome->texture->height());
    }
}

TextureCache::Outcome TextureCache::fromMemory(const uint8_t* data, size_t size) {
    Outcome out;
    int width = 0, height = 0;
    if (!TextureSampler::declaredSize(data, size, &width, &height, &out.why) ||
        !withinBudget(width, height, &out.why)) {
        return out;
    }
    auto texture = std::make_unique<TextureSampler>();
    // The sampler is handed over only on success, so a failed decode leaves the texture null and
    // the reason in why.
    if (texture->decode(data, size, kMaxTexturePixels, &out.why)) out.texture = std::move(texture);
    return out;
}

TextureCache::Outcome TextureCache::fromFile(int fd, size_t size) {
    Outcome out;
    if (size > kMaxTextureFileBytes) {
        out.why = "the file is larger than " + mebibytes(kMaxTextureFileBytes);
        return out;
    }
    // The header alone first: its dimensions decide whether the body is read at all.
    int width = 0, height = 0;
    if (!TextureSampler::declaredSize(fd, &width, &height, &out.why) ||
        !withinBudget(width, height, &out.why)) {
        return out;
    }
    std::vector<uint8_t> bytes(size);
    size_t done = 0;
    // pread may return less than asked, so it is repeated until the size is reached, the file ends
    // or an error other than an interruption occurs.
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    // Passes the bytes really read, not the size expected, so the zeroed tail of a short read is
    // not taken for image data. The dimensions are checked again on these bytes.
    return fromMemory(bytes.data(), done);
}

const TextureSampler* TextureCache::get(const std::string& name) {
    const auto known = by_name_.find(name);
    // A null answer is remembered too, so a texture left out is neither tried nor warned about
    // again under the same name.
    if (known != by_name_.end()) return known->second;
    std::string why;
    const TextureSampler* texture = nullptr;
    try {
        if (const aiTexture* embedded = scene_.GetEmbeddedTexture(name.c_str())) {
            Outcome outcome;
            if (embedded->pcData == nullptr) {
                outcome.why = "no data";
            } else if (embedded->mHeight == 0) {  // a compressed image file, mWidth bytes long
                outcome = fromMemory(reinterpret_cast<const uint8_t*>(embedded->pcData),
                                     embedded->mWidth);
            } else if (withinBudget(int(std::min(embedded->mWidth, 1u << 30)),
                                    int(std::min(embedded->mHeight, 1u << 30)), &outcome.why)) {
                // Raw texels have no header to size. A width of 3000000000 is cut to 2^30 for the
                // check, still beyond the pixel limit, where a plain cast to int could turn
                // negative.
                auto t = std::make_unique<TextureSampler>();
                if (t->fromBgra(reinterpret_cast<const uint8_t*>(embedded->pcData),
                                int(embedded->mWidth), int(embedded->mHeight), kMaxTexturePixels,
                                &outcome.why)) {
                    outcome.texture = std::move(t);
                }
            }
            take(&outcome);
            why = outcome.why;
            if (outcome.texture) {
                texture = outcome.texture.get();
                embedded_.push_back(std::move(outcome.texture));
            }
        } else if (name.empty() || name[0] == '*') {
            // Assimp refers to embedded textures as '*' and an index; one the scene lacks is not
            // tried as a path.
            why = "cannot be read: it is not in the file";
        } else {
            struct stat info {};
            std::string refusal;
            Descriptor file{io_ != nullptr ? io_->openReference(name, &info, &refusal) : -1};
            // The second try is only for a file that was not opened and not refused: a refusal is
            // final.
            if (file.fd < 0 && refusal.empty() && io_ != nullptr) {
                const std::string beside = io_->besideModel(name);
                if (!beside.empty() && beside != name) {
                    file.fd = io_->openReference(beside, &info, &refusal);
                }
            }
            if (file.fd < 0) {
                // A refusal is already among the import's warnings; the texture's line says
                // what that costs the picture.
                why = "cannot be read";
            } else {
                const std::pair<dev_t, ino_t> key{info.st_dev, info.st_ino};
                // Two names for one file share this slot, so it is decoded and charged once. If
                // decoding throws, the slot stays null and another name for the file tries afresh.
                auto& slot = by_file_[key];
                if (!slot) {
                    slot = std::make_shared<Outcome>(fromFile(file.fd, size_t(info.st_size)));
                    take(slot.get());
                }
                texture = slot->texture.get();
                why = slot->why;
            }
        }
    } catch (const std::bad_alloc&) {
        // Reset because the exception may come from storing the sampler, after the pointer was
        // set.
        texture = nullptr;
        why = "out of memory while decoding it";
    }
    if (texture == nullptr) {
        // Reasons that begin with "cannot" complete the sentence themselves; others, such as "no
        // data", become "cannot be used: no data".
        warnings_.push_back("the texture '" + name + "' " +
                            (why.rfind("cannot", 0) == 0 ? why : "cannot be used: " + why) +
                            "; the material's colour is used");
    }
    return by_name_[name] = texture;
}

}  // namespace mellarin

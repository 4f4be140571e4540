// The decoded textures of one import: each file read once, its header before its body, and all
// of them within one budget of decoded bytes.
//
// A texture is a file the model names, and a small file can claim a picture of gigabytes or be
// named many ways (24 spellings of one 694-byte JPEG declaring 8192 x 8192 once cost 6 GB). So
// files are told apart by device and inode, not by spelling; a file's size and then its
// header's dimensions are checked before its pixels are read; and the decoded textures of the
// file together may not pass the budget. A texture that fails any of this is left out with a
// warning naming it: the material's colour stands in, the model is still drawn.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "meshprep/texture_sampler.h"

struct aiScene;

namespace mellarin {

class ConfinedIOSystem;

// Textures above this many pixels (8192 x 8192) are not decoded: the colours of a picture do
// not need them.
constexpr size_t kMaxTexturePixels = size_t(1) << 26;
// Nor files larger than such a picture could be, stored without compression.
constexpr size_t kMaxTextureFileBytes = (size_t(1) << 28) + (size_t(1) << 20);

class TextureCache {
  public:
    // io: reads the textures beside the model (may be null: embedded ones only);
    // budget_bytes: what the decoded textures of the file may hold together.
    TextureCache(const aiScene& scene, ConfinedIOSystem* io, size_t budget_bytes);

    // The texture a material names, embedded in the file or a file beside the model; null,
    // with a warning once per name, when it is left out.
    const TextureSampler* get(const std::string& name);

    // One line per texture left out, in the order they were asked for.
    const std::vector<std::string>& warnings() const { return warnings_; }
    size_t decodedBytes() const { return used_; }

  private:
    struct Outcome {
        std::unique_ptr<TextureSampler> texture;  // null: left out, for why
        std::string why;
    };
    Outcome fromFile(int fd, size_t size);
    Outcome fromMemory(const uint8_t* data, size_t size);
    bool withinBudget(int width, int height, std::string* why) const;
    void take(Outcome* outcome);

    const aiScene& scene_;
    ConfinedIOSystem* io_;
    size_t budget_;
    size_t used_ = 0;
    std::map<std::string, const TextureSampler*> by_name_;
    std::map<std::pair<dev_t, ino_t>, std::shared_ptr<Outcome>> by_file_;
    std::vector<std::unique_ptr<TextureSampler>> embedded_;
    std::vector<std::string> warnings_;
};

}  // namespace mellarin

// The only way the importer reaches files: the model from memory and, where allowed, the
// files it refers to, each confined to the model's own folder.
//
// A model is untrusted input. Its references (OBJ materials, glTF buffers and images, scene
// files naming other meshes) are paths it chooses; opened unchecked, `../../.ssh/id_rsa` or a
// link pointing out of the folder reads any file of the user's into the picture. Every name
// is resolved after following links and must land in the model's folder; the refusal says
// which reference was refused but never whether its target exists.
#pragma once

#include <assimp/IOSystem.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "meshprep/mesh_import.h"

namespace mellarin {

class ConfinedIOSystem : public Assimp::IOSystem {
  public:
    // name: the model as the importer is asked for it, served from data[0..size);
    // folder: the model's folder, already resolved (absolute, no links), unless kNone.
    ConfinedIOSystem(std::string name, const void* data, size_t size, std::string folder,
                     ReferencePolicy policy);

    bool Exists(const char* file) const override;
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* file, const char* mode) override;
    void Close(Assimp::IOStream* stream) override;

    // Reads a referenced file whole (a texture); false when refused or unreadable, with the
    // reason noted like any other refusal.
    bool readReference(const std::string& reference, std::vector<uint8_t>* bytes);

    // The file directly in the model's folder that a reference most likely means when it
    // cannot be read as written: its last component, compared without case (models made on
    // other systems name "D:\\work\\Wood.JPG" for the wood.jpg beside them). Empty when
    // there is none.
    std::string besideModel(const std::string& reference) const;

    // One line per refused reference, in the order they were asked for, each once.
    const std::vector<std::string>& refusals() const { return refusals_; }

    // The file a reference resolves to, or empty when it may not be read (*refusal then says
    // so) or is missing (*refusal empty).
    std::string resolve(const std::string& reference, std::string* refusal) const;

  private:
    bool isModel(const char* file) const;
    void note(const std::string& refusal) const;
    std::string name_;
    const uint8_t* data_;
    size_t size_;
    std::string folder_;
    ReferencePolicy policy_;
    mutable std::vector<std::string> refusals_;
};

}  // namespace mellarin

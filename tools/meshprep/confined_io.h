// The only way the importer reaches files: the model from memory and, where allowed, the
// files it refers to, each confined to the model's own folder (or a folder the user allowed).
//
// A model is untrusted input. Its references (OBJ materials, glTF buffers and images, scene
// files naming other meshes) are paths it chooses; opened unchecked, `../../.ssh/id_rsa` or a
// link pointing out of the folder reads any file of the user's into the picture. A name is
// judged by its spelling first (below the folder, no hidden component), then opened once
// beneath a descriptor of that folder without any step leading out (beneath_open.h), and the
// descriptor it gives is checked (a regular file) and read: a link swapped in after the check
// cannot change what is read. The refusal says which reference was refused but never whether
// its target exists.
#pragma once

#include <sys/stat.h>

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
    // folder: the model's folder, already resolved (absolute, no links), unless kNone;
    // also_readable: further folders, resolved likewise, whose files may be read too.
    ConfinedIOSystem(std::string name, const void* data, size_t size, std::string folder,
                     ReferencePolicy policy, const std::vector<std::string>& also_readable = {});
    ~ConfinedIOSystem() override;
    ConfinedIOSystem(const ConfinedIOSystem&) = delete;
    ConfinedIOSystem& operator=(const ConfinedIOSystem&) = delete;

    bool Exists(const char* file) const override;
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* file, const char* mode) override;
    void Close(Assimp::IOStream* stream) override;

    // Opens a referenced file: its descriptor (the caller's to close) and *info from fstat,
    // or -1 when it may not be read (noted, and *refusal says so) or is missing (*refusal
    // empty).
    int openReference(const std::string& reference, struct stat* info, std::string* refusal) const;

    // The file directly in the model's folder that a reference most likely means when it
    // cannot be read as written: its last component, compared without case (models made on
    // other systems name "D:\\work\\Wood.JPG" for the wood.jpg beside them). Empty when
    // there is none.
    std::string besideModel(const std::string& reference) const;

    // One line per refused reference, in the order they were asked for, each once.
    const std::vector<std::string>& refusals() const { return refusals_; }

  private:
    struct Folder {
        std::vector<std::string> parts;  // the absolute path's components
        int fd;                          // opened once, for every reference below it
    };
    bool isModel(const char* file) const;
    void note(const std::string& refusal) const;
    std::string name_;
    const uint8_t* data_;
    size_t size_;
    std::string folder_;
    ReferencePolicy policy_;
    std::vector<Folder> readable_;  // the model's folder first
    mutable std::vector<std::string> refusals_;
};

}  // namespace mellarin

#include "meshprep/package_check.h"

#include <expat.h>
#include <strings.h>
#include <zip.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "meshprep/xml_instance_graph.h"

namespace mellarin {
namespace {

constexpr char kModelType[] = "http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel";
// Relationship parts are a few lines; one larger than this is not one.
constexpr uint64_t kMaxRelationshipBytes = uint64_t(1) << 20;

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct EntryCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string mebibytes(uint64_t bytes) {
    return std::to_string((bytes + (uint64_t(1) << 20) - 1) >> 20) + " MiB";
}

bool refuse(std::string* why, const std::string& text) {
    *why = text;
    return false;
}

// The targets of a relationships part, each with whether it is the 3D model.
struct Relationships {
    std::vector<std::pair<std::string, bool>> targets;
};

void XMLCALL relationshipStart(void* user, const char* name, const char** attributes) {
    const char* colon = std::strrchr(name, ':');
    if (std::strcmp(colon != nullptr ? colon + 1 : name, "Relationship") != 0) return;
    const char* target = nullptr;
    bool model = false;
    for (size_t i = 0; attributes[i] != nullptr; i += 2) {
        if (std::strcmp(attributes[i], "Target") == 0) target = attributes[i + 1];
        if (std::strcmp(attributes[i], "Type") == 0) {
            model = std::strcmp(attributes[i + 1], kModelType) == 0;
        }
    }
    if (target != nullptr) static_cast<Relationships*>(user)->targets.push_back({target, model});
}

// An entry's name as the package names parts: relative to the folder of the part whose
// relationships name it, without the leading slash of an absolute one.
std::string partName(const std::string& target, const std::string& folder) {
    if (!target.empty() && target[0] == '/') return target.substr(1);
    return folder + target;
}

class Package {
  public:
    Package(zip_t* archive, uint64_t size, uint64_t budget)
        : archive_(archive), size_(size), left_(budget), budget_(budget) {}

    // An entry by name (as the package's readers find it, without case), or -1.
    zip_int64_t find(const std::string& name) const {
        return zip_name_locate(archive_, name.c_str(), ZIP_FL_NOCASE);
    }

    // Charges an entry's claims to the budget; false with why when they cannot be right or
    // do not fit.
    bool charge(zip_int64_t index, const std::string& name, std::string* why) {
        if (!charged_.insert(index).second) return true;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive_, zip_uint64_t(index), 0, &st) != 0) return true;
        if ((st.valid & ZIP_STAT_COMP_SIZE) && st.comp_size > size_) {
            return refuse(why, "the package's entry '" + name + "' claims " +
                                   std::to_string(st.comp_size) +
                                   " compressed bytes in a file of " + std::to_string(size_));
        }
        if ((st.valid & ZIP_STAT_SIZE) && st.size > left_) return overBudget(why);
        if (st.valid & ZIP_STAT_SIZE) left_ -= st.size;
        return true;
    }

    // Inflates an entry in pieces into sink, never past what the budget granted it.
    template <typename Sink>
    bool inflate(zip_int64_t index, uint64_t allowed, Sink sink, std::string* why) {
        std::unique_ptr<zip_file_t, EntryCloser> file(
            zip_fopen_index(archive_, zip_uint64_t(index), 0));
        if (!file) return true;  // the reader says what is wrong with it
        std::vector<char> piece(1 << 16);
        uint64_t total = 0;
        for (;;) {
            const zip_int64_t n = zip_fread(file.get(), piece.data(), piece.size());
            if (n < 0) return true;
            total += uint64_t(n);
            if (total > allowed) return overBudget(why);
            if (!sink(piece.data(), size_t(n), n == 0)) return true;
            if (n == 0) return true;
        }
    }

    bool overBudget(std::string* why) const {
        return refuse(why, "the package's model inflates to more than " + mebibytes(budget_) +
                               " (see --import-memory)");
    }

    uint64_t left() const { return left_; }
    zip_int64_t entries() const { return zip_get_num_entries(archive_, 0); }
    std::string name(zip_int64_t index) const {
        const char* n = zip_get_name(archive_, zip_uint64_t(index), 0);
        return n != nullptr ? n : "";
    }
    // What an entry claims to inflate to, 0 when it does not say.
    uint64_t size(zip_int64_t index) const {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive_, zip_uint64_t(index), 0, &st) != 0) return 0;
        return (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    }

    // A small relationships part, read whole.
    bool relationships(const std::string& name, Relationships* out) {
        const zip_int64_t index = find(name);
        if (index < 0) return false;
        std::string text;
        std::string ignored;
        inflate(
            index, kMaxRelationshipBytes,
            [&](const char* data, size_t n, bool) {
                text.append(data, n);
                return true;
            },
            &ignored);
        if (!ignored.empty()) return false;
        XML_Parser parser = XML_ParserCreate(nullptr);
        if (parser == nullptr) return false;
        XML_SetUserData(parser, out);
        XML_SetStartElementHandler(parser, relationshipStart);
        const bool ok = XML_Parse(parser, text.data(), int(text.size()), 1) == XML_STATUS_OK;
        XML_ParserFree(parser);
        return ok;
    }

  private:
    zip_t* archive_;
    uint64_t size_;
    uint64_t left_;
    uint64_t budget_;
    std::set<zip_int64_t> charged_;
};

// The text of a manifest's dae_root element.
void XMLCALL manifestText(void* user, const char* text, int length) {
    static_cast<std::string*>(user)->append(text, size_t(length));
}

std::string percentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Zipped COLLADA: the document the manifest names, else the first .dae entry, as the reader
// chooses it.
bool checkColladaPackage(Package* package, const PackageLimits& limits, std::string* why) {
    std::string document;
    const zip_int64_t manifest = package->find("manifest.xml");
    if (manifest >= 0) {
        std::string text, ignored;
        package->inflate(
            manifest, kMaxRelationshipBytes,
            [&](const char* data, size_t n, bool) {
                text.append(data, n);
                return true;
            },
            &ignored);
        XML_Parser parser = XML_ParserCreate(nullptr);
        if (parser != nullptr) {
            XML_SetUserData(parser, &document);
            XML_SetCharacterDataHandler(parser, manifestText);
            if (XML_Parse(parser, text.data(), int(text.size()), 1) != XML_STATUS_OK) {
                document.clear();
            }
            XML_ParserFree(parser);
        }
        const size_t begin = document.find_first_not_of(" \t\r\n");
        const size_t end = document.find_last_not_of(" \t\r\n");
        document = begin == std::string::npos
                       ? ""
                       : percentDecoded(document.substr(begin, end - begin + 1));
        if (document.rfind("./", 0) == 0) document = document.substr(2);
    }
    zip_int64_t index = document.empty() ? -1 : package->find(document);
    for (zip_int64_t i = 0; index < 0 && i < package->entries(); ++i) {
        const std::string name = package->name(i);
        if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".dae") == 0) {
            index = i;
            document = name;
        }
    }
    if (index < 0) return true;  // neither 3MF nor COLLADA: not ours to judge
    if (!package->charge(index, document, why)) return false;
    std::string text, refusal;
    package->inflate(
        index, package->left() + package->size(index),
        [&](const char* data, size_t n, bool) {
            text.append(data, n);
            return true;
        },
        &refusal);
    if (!refusal.empty()) return refuse(why, refusal);
    InstanceCount count;
    if (!countColladaInstances(text.data(), text.size(), &count)) return true;
    return withinInstanceBudgets(count, limits.max_triangles, limits.max_instances, "node", why);
}

}  // namespace

bool checkModelPackage(const void* data, size_t size, const PackageLimits& limits,
                       std::string* why) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
    if (source == nullptr) return true;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        return true;
    }
    Package package(archive.get(), size, limits.inflate_bytes);
    // The package's start: its model part, named by the root relationships (else the usual
    // name, as readers fall back to).
    Relationships root;
    std::string model = "3D/3dmodel.model";
    if (package.relationships("_rels/.rels", &root)) {
        for (const auto& [target, is_model] : root.targets) {
            if (is_model) model = partName(target, "");
        }
    }
    const zip_int64_t model_index = package.find(model);
    if (model_index < 0) return checkColladaPackage(&package, limits, why);
    if (!package.charge(model_index, model, why)) return false;
    // What the model refers to (textures, thumbnails, further parts) is read by the reader too.
    const size_t slash = model.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : model.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? model : model.substr(slash + 1);
    Relationships used;
    if (package.relationships(folder + "_rels/" + base + ".rels", &used)) {
        for (const auto& [target, is_model] : used.targets) {
            const std::string name = partName(target, folder);
            const zip_int64_t index = package.find(name);
            if (index >= 0 && !package.charge(index, name, why)) return false;
        }
    }
    // The model itself, inflated at most to what is left of the budget besides the others.
    const uint64_t allowed = package.left() + package.size(model_index);
    ThreeMfModelCounter counter;
    bool parsed = true;
    std::string refusal;
    package.inflate(
        model_index, allowed,
        [&](const char* piece, size_t n, bool last) {
            parsed = counter.feed(piece, n, last);
            return parsed;
        },
        &refusal);
    if (!refusal.empty()) return refuse(why, refusal);
    if (!parsed) return true;  // XML the reader will refuse in its own words
    const InstanceCount count = counter.count();
    return withinInstanceBudgets(count, limits.max_triangles, limits.max_instances, "object", why);
}

}  // namespace mellarin

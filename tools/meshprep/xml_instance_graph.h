// Instancing counted in the XML formats before their readers expand it: COLLADA nodes that
// instance other nodes (instance_node), 3MF objects made of components.
//
// Both formats let a part name another part many times, at every level: a few kilobytes make
// billions of instances. The readers build a node per instance (COLLADA) or walk every
// instance (3MF) before any budget of ours can look, so the file's graph is counted first,
// streamed through an XML parser that keeps only the graph: each part's triangles and instances
// are its own plus its parts', once per part (memoised), so the count costs the size of the
// file however large the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mellarin {

struct InstanceCount {
    uint64_t triangles = 0;  // as the merged mesh would hold them, saturating at 2^62
    uint64_t instances = 0;  // nodes or objects the reader builds or walks
};

// False with a one-line reason when count passes either budget; `instances` names them as the
// format does ("node", "object").
bool withinInstanceBudgets(const InstanceCount& count, uint64_t max_triangles,
                           uint64_t max_instances, const char* instances, std::string* why);

// Whether the bytes start like a COLLADA document (the root element within the first kilobyte,
// as the reader looks for it).
bool looksLikeCollada(const void* data, size_t size);

// The counts of a COLLADA document over every visual scene's nodes; false when the XML cannot
// be parsed (then nothing is known). A cycle counts as endless.
bool countColladaInstances(const void* data, size_t size, InstanceCount* out);

// The same for a 3MF model part's XML (the build's items over objects and their components).
// Fed in pieces, as the part is inflated.
class ThreeMfModelCounter {
  public:
    ThreeMfModelCounter();
    ~ThreeMfModelCounter();
    ThreeMfModelCounter(const ThreeMfModelCounter&) = delete;
    ThreeMfModelCounter& operator=(const ThreeMfModelCounter&) = delete;
    // False when the XML cannot be parsed.
    bool feed(const char* data, size_t size, bool last);
    InstanceCount count() const;

    struct State;  // the parser and the graph so far, for the parser's handlers

  private:
    State* state_;
};

}  // namespace mellarin

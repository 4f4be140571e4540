/*
 * Counts the triangles and instances that a COLLADA or 3MF scene expands to, by streaming its XML
 * through expat without building the model. Each format's element handlers fill a PartGraph, whose
 * parts hold their own triangles and links to the parts they instance. References by id are set
 * aside until the XML has been read, because a part may be named before it appears. The graph is
 * then summed from the drawn roots, and a cycle of references is reported as saturated counts.
 */
#include "meshprep/xml_instance_graph.h"

#include <expat.h>

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "meshprep/saturating_count.h"

namespace mellarin {
namespace {

using saturating::add;
using saturating::kSaturated;
using saturating::multiply;

// An element's name without its namespace prefix (3MF files may write "m:object").
const char* localName(const char* name) {
    const char* colon = std::strrchr(name, ':');
    return colon != nullptr ? colon + 1 : name;
}

// Expat hands over names and values in turn, ended by a null, hence the steps of two. The first
// attribute whose local name matches wins; null means there is none.
const char* attribute(const char** attributes, const char* wanted) {
    for (size_t i = 0; attributes[i] != nullptr; i += 2) {
        if (std::strcmp(localName(attributes[i]), wanted) == 0) return attributes[i + 1];
    }
    return nullptr;
}

// Reads leading digits only: "12 " gives 12, while null, an empty text or a leading space gives 0.
// The saturating steps keep a long run of digits from wrapping round to a small count.
uint64_t number(const char* text) {
    if (text == nullptr) return 0;
    uint64_t v = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p)
        v = add(multiply(v, 10), uint64_t(*p - '0'));
    return v;
}

// A graph of parts, each with triangles of its own and parts it instances, by index.
struct PartGraph {
    // own, is_instance and children run in parallel, indexed by what addPart() returns; parts are
    // only appended, so an index stays valid.
    std::vector<uint64_t> own;
    std::vector<uint8_t> is_instance;  // 0 for a part the reader builds no node for
    // A part instanced twice by the same parent is listed twice, and so counts twice.
    std::vector<std::vector<size_t>> children;
    // Instances named by id before (or without) the part being seen, resolved at the end.
    std::vector<std::pair<size_t, std::string>> named;
    std::unordered_map<std::string, size_t> by_id;

    size_t addPart(bool instance = true) {
        own.push_back(0);
        is_instance.push_back(instance ? 1 : 0);
        children.emplace_back();
        return own.size() - 1;
    }
    // Run once all ids are known; an id that no part carries is dropped without an error. Clearing
    // the list keeps a second call from adding the same links again.
    void resolve() {
        for (const auto& [part, id] : named) {
            const auto found = by_id.find(id);
            if (found != by_id.end()) children[part].push_back(found->second);
        }
        named.clear();
    }
    // The count over the given roots, each part's memoised; false on a cycle.
    bool total(const std::vector<size_t>& roots, InstanceCount* out) const {
        // kOpen marks the parts on the path now being walked, so meeting one again means that a
        // part contains itself.
        enum : uint8_t { kNew, kOpen, kDone };
        const size_t n = own.size();
        std::vector<uint8_t> state(n, kNew);
        std::vector<uint64_t> triangles(n, 0), instances(n, 0);
        InstanceCount sum;
        for (const size_t root : roots) {
            if (state[root] == kNew) {
                // An explicit stack of part and next child, rather than recursion, so that deep
                // nesting does not use up the call stack.
                std::vector<std::pair<size_t, size_t>> stack{{root, 0}};
                state[root] = kOpen;
                while (!stack.empty()) {
                    // These are references into the stack, which push_back below may move, so next
                    // is advanced first and neither is used after the push.
                    auto& [part, next] = stack.back();
                    if (next < children[part].size()) {
                        const size_t child = children[part][next++];
                        if (state[child] == kOpen) return false;
                        if (state[child] == kNew) {
                            state[child] = kOpen;
                            stack.push_back({child, 0});
                        }
                        continue;
                    }
                    // Every child is done by now. If A has no triangles and lists B twice, and B
                    // has 12, A gets 24 triangles and, when both are instances, 1 + 1 + 1 = 3
                    // instances.
                    uint64_t t = own[part], i = is_instance[part];
                    for (const size_t child : children[part]) {
                        t = add(t, triangles[child]);
                        i = add(i, instances[child]);
                    }
                    triangles[part] = t;
                    instances[part] = i;
                    state[part] = kDone;
                    stack.pop_back();
                }
            }
            // Added per entry, so a root listed twice counts twice although it is walked once.
            sum.triangles = add(sum.triangles, triangles[root]);
            sum.instances = add(sum.instances, instances[root]);
        }
        *out = sum;
        return true;
    }
};

// COLLADA: <node>s nest, instance other nodes by url "#id" and geometries by url; a geometry's
// primitives say their counts. Geometries are parts too (instanced by nodes), so that a
// geometry met after the node naming it still counts.
struct ColladaState {
    PartGraph graph;
    std::vector<size_t> roots;
    std::vector<std::string> path;   // element names, outermost first
    std::vector<size_t> node_stack;  // open <node>s (and the open <geometry>)
    // SIZE_MAX while no geometry is open.
    size_t geometry = SIZE_MAX;
};

void XMLCALL colladaStart(void* user, const char* raw, const char** attributes) {
    auto* s = static_cast<ColladaState*>(user);
    const char* name = localName(raw);
    // Taken before this element is pushed, so that it names the enclosing one.
    const std::string parent = s->path.empty() ? "" : s->path.back();
    s->path.push_back(name);
    if (std::strcmp(name, "node") == 0) {
        const size_t part = s->graph.addPart();
        if (const char* id = attribute(attributes, "id")) s->graph.by_id[id] = part;
        // A nested node is a child of the open one, and a node directly under a visual scene is a
        // root. One that stands elsewhere, as in a library, counts only if something instances it.
        if (!s->node_stack.empty() && s->geometry == SIZE_MAX) {
            s->graph.children[s->node_stack.back()].push_back(part);
        } else if (parent == "visual_scene") {
            s->roots.push_back(part);
        }
        s->node_stack.push_back(part);
        return;
    }
    if (std::strcmp(name, "geometry") == 0) {
        s->geometry = s->graph.addPart(false);  // its instances share one mesh
        if (const char* id = attribute(attributes, "id")) {
            // The prefix keeps geometry ids apart from node ids in the shared map: the url "#box"
            // is looked up as "geometry:box" for a geometry, but as "box" for a node.
            s->graph.by_id[std::string("geometry:") + id] = s->geometry;
        }
        return;
    }
    const char* url = attribute(attributes, "url");
    if (!s->node_stack.empty() && s->geometry == SIZE_MAX && url != nullptr && url[0] == '#') {
        if (std::strcmp(name, "instance_node") == 0) {
            s->graph.named.push_back({s->node_stack.back(), url + 1});
        } else if (std::strcmp(name, "instance_geometry") == 0) {
            s->graph.named.push_back({s->node_stack.back(), std::string("geometry:") + (url + 1)});
        }
        return;
    }
    if (s->geometry != SIZE_MAX) {
        // Each primitive as the triangles it becomes at least; lines as their small solids.
        const uint64_t count = number(attribute(attributes, "count"));
        // Stays 0 for other elements, since accessors and arrays inside a geometry have a count
        // attribute too.
        uint64_t triangles = 0;
        if (std::strcmp(name, "triangles") == 0 || std::strcmp(name, "polylist") == 0 ||
            std::strcmp(name, "polygons") == 0 || std::strcmp(name, "trifans") == 0 ||
            std::strcmp(name, "tristrips") == 0) {
            triangles = count;
        } else if (std::strcmp(name, "lines") == 0 || std::strcmp(name, "linestrips") == 0) {
            // Eight triangles per counted line: a count of 5 adds 40.
            triangles = multiply(count, 8);
        }
        s->graph.own[s->geometry] = add(s->graph.own[s->geometry], triangles);
    }
}

void XMLCALL colladaEnd(void* user, const char* raw) {
    auto* s = static_cast<ColladaState*>(user);
    const char* name = localName(raw);
    if (!s->path.empty()) s->path.pop_back();
    if (std::strcmp(name, "node") == 0 && !s->node_stack.empty()) s->node_stack.pop_back();
    if (std::strcmp(name, "geometry") == 0) s->geometry = SIZE_MAX;
}

// 3MF: <object id> holds a <mesh> with <triangle>s or <components> of <component objectid>;
// the <build>'s <item objectid>s are what is drawn.
}  // namespace

// Kept between calls to feed(), so that an object may begin in one chunk and end in another.
struct ThreeMfModelCounter::State {
    XML_Parser parser = nullptr;
    PartGraph graph;
    // Ids rather than part indices, looked up in count() once the objects are known; repeated
    // items stay repeated.
    std::vector<std::string> roots_named;
    // The open object, or SIZE_MAX outside one, where triangles and components are ignored.
    size_t object = SIZE_MAX;
    bool failed = false;
};

namespace {

void XMLCALL threeMfStart(void* user, const char* raw, const char** attributes) {
    auto* s = static_cast<ThreeMfModelCounter::State*>(user);
    const char* name = localName(raw);
    if (std::strcmp(name, "object") == 0) {
        s->object = s->graph.addPart();
        if (const char* id = attribute(attributes, "id")) s->graph.by_id[id] = s->object;
    } else if (std::strcmp(name, "triangle") == 0 && s->object != SIZE_MAX) {
        s->graph.own[s->object] = add(s->graph.own[s->object], 1);
    } else if (std::strcmp(name, "component") == 0 && s->object != SIZE_MAX) {
        if (const char* id = attribute(attributes, "objectid")) {
            s->graph.named.push_back({s->object, id});
        }
    } else if (std::strcmp(name, "item") == 0) {
        if (const char* id = attribute(attributes, "objectid")) s->roots_named.push_back(id);
    }
}

void XMLCALL threeMfEnd(void* user, const char* raw) {
    auto* s = static_cast<ThreeMfModelCounter::State*>(user);
    if (std::strcmp(localName(raw), "object") == 0) s->object = SIZE_MAX;
}

}  // namespace

// A count equal to its limit still passes. Triangles are checked first, so they are the ones named
// when both limits are exceeded. The instances argument is the word put before "instances" in the
// message, and why may be null.
bool withinInstanceBudgets(const InstanceCount& count, uint64_t max_triangles,
                           uint64_t max_instances, const char* instances, std::string* why) {
    std::string text;
    if (count.triangles > max_triangles) {
        text = std::to_string(max_triangles) + " triangles";
    } else if (count.instances > max_instances) {
        text = std::to_string(max_instances) + " " + instances + " instances";
    } else {
        return true;
    }
    if (why != nullptr) *why = "the model expands to more than " + text + " (see --max-triangles)";
    return false;
}

bool looksLikeCollada(const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    // Only the first 1024 bytes are searched, in any letter case, and a shorter input up to its
    // end. sizeof includes the terminating null, hence the - 1 in the bounds.
    const size_t n = size < 1024 ? size : 1024;
    static const char kRoot[] = "<collada";
    for (size_t i = 0; i + sizeof kRoot - 1 <= n; ++i) {
        size_t k = 0;
        while (k < sizeof kRoot - 1 &&
               std::tolower(static_cast<unsigned char>(bytes[i + k])) == kRoot[k]) {
            ++k;
        }
        if (k == sizeof kRoot - 1) return true;
    }
    return false;
}

// False means that the XML could not be parsed; a cycle of references still returns true, with
// both counts saturated.
bool countColladaInstances(const void* data, size_t size, InstanceCount* out) {
    ColladaState state;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) return false;
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, colladaStart, colladaEnd);
    // Fed in pieces: expat takes an int length.
    const char* bytes = static_cast<const char*>(data);
    bool ok = true;
    for (size_t at = 0; ok;) {
        // At most 16 MiB at a time: 20 MiB go in as 16 and then 4, the second marked last. An
        // empty input still makes one final call, so that expat can judge the document as a whole.
        const size_t piece = size - at < (size_t(1) << 24) ? size - at : size_t(1) << 24;
        const bool last = at + piece == size;
        ok = XML_Parse(parser, bytes + at, int(piece), last ? 1 : 0) == XML_STATUS_OK;
        at += piece;
        if (last) break;
    }
    // Freed before the result is looked at, so that both outcomes release it.
    XML_ParserFree(parser);
    if (!ok) return false;
    state.graph.resolve();
    // total() leaves *out untouched on a cycle, so the counts are set here.
    if (!state.graph.total(state.roots, out)) out->triangles = out->instances = kSaturated;
    return true;
}

ThreeMfModelCounter::ThreeMfModelCounter() : state_(new State) {
    state_->parser = XML_ParserCreate(nullptr);
    if (state_->parser == nullptr) {
        // Makes every later feed() return false without touching the null parser.
        state_->failed = true;
        return;
    }
    XML_SetUserData(state_->parser, state_);
    XML_SetElementHandler(state_->parser, threeMfStart, threeMfEnd);
}

ThreeMfModelCounter::~ThreeMfModelCounter() {
    if (state_->parser != nullptr) XML_ParserFree(state_->parser);
    delete state_;
}

// Chunks must come in document order, with last set on the final one. A failure is remembered, and
// later calls return false at once.
bool ThreeMfModelCounter::feed(const char* data, size_t size, bool last) {
    if (state_->failed) return false;
    for (size_t at = 0;;) {
        const size_t piece = size - at < (size_t(1) << 24) ? size - at : size_t(1) << 24;
        const bool end = at + piece == size;
        // Expat is told of the end only on the last piece of the last chunk; the end of any other
        // chunk may fall in the middle of an element.
        if (XML_Parse(state_->parser, data + at, int(piece), end && last ? 1 : 0) !=
            XML_STATUS_OK) {
            state_->failed = true;
            return false;
        }
        at += piece;
        if (end) return true;
    }
}

InstanceCount ThreeMfModelCounter::count() const {
    // Resolved on a copy, so that the counter keeps its unresolved names and can be fed and
    // counted again.
    PartGraph graph = state_->graph;
    graph.resolve();
    std::vector<size_t> roots;
    for (const std::string& id : state_->roots_named) {
        const auto found = graph.by_id.find(id);
        // An item whose object was not found adds nothing.
        if (found != graph.by_id.end()) roots.push_back(found->second);
    }
    InstanceCount out;
    if (!graph.total(roots, &out)) out.triangles = out.instances = kSaturated;
    return out;
}

}  // namespace mellarin

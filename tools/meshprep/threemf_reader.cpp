/*
 * Reads a 3MF package from memory through lib3mf and flattens its build into one indexed mesh with
 * a colour per vertex. Each build item is walked down through its components to meshes, with
 * transforms and default colours passed along on the way. Every mesh adds its triangles to one
 * shared reader, which welds equal corners and keeps the running totals that the limits are
 * checked against. The welded records are unpacked into the output arrays only after the whole
 * build has been walked, so a failed import leaves the output mesh empty. Failures travel up as
 * false, with the text held in the reader.
 */
#include "meshprep/threemf_reader.h"

#include <Model/COM/NMR_DLLInterfaces.h>

#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "meshprep/library_limits.h"
#include "meshprep/vertex_weld.h"

namespace mellarin {
namespace {

using NMR::PLib3MFBase;

// Owns one lib3mf object and releases it.
struct Handle {
    // Null means there is nothing to release.
    PLib3MFBase* p = nullptr;
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // The source is left null, so exactly one destructor releases the object. This is what lets
    // handles live in a vector or a map although they cannot be copied.
    Handle(Handle&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
    ~Handle() {
        if (p != nullptr) NMR::lib3mf_release(p);
    }
    // For lib3mf calls that hand back an object. Use it on an empty handle: a pointer already held
    // would be overwritten without being released.
    PLib3MFBase** out() { return &p; }
};

bool fail(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
}

// A 3 x 4 affine transform, rows of (linear part, translation).
struct Affine {
    double m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
};

// Widens to double, so that a chain of nested transforms is multiplied in double and rounded to
// float only when a vertex is placed.
Affine fromModel(const NMR::MODELTRANSFORM& t) {
    Affine a;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) a.m[r][c] = double(t.m_fFields[r][c]);
    }
    return a;
}

// The result applies inner first, then outer. With an outer shift of 10 along x and an inner scale
// of 2, x = 1 becomes 2 and then 12; swapping the arguments would give 22.
Affine compose(const Affine& outer, const Affine& inner) {
    Affine r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            // Only the translation column picks up outer's own translation, as if inner had a
            // fourth row of 0, 0, 0, 1.
            double sum = j == 3 ? outer.m[i][3] : 0.0;
            for (int k = 0; k < 3; ++k) sum += outer.m[i][k] * inner.m[k][j];
            r.m[i][j] = sum;
        }
    }
    return r;
}

// Of the linear part only, since translation cannot mirror. A scale of (-1, 1, 1) gives -1.
double determinant(const Affine& a) {
    const auto& m = a.m;
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// One corner as the weld compares it: position, colour, whether the colour is the file's.
constexpr size_t kRecordWords = 7;

struct Colour {
    float rgb[3] = {0, 0, 0};
    // False means the file gave no colour, which keeps the zeros above distinct from a real black;
    // it ends up in has_color.
    bool known = false;
};

// Scales each channel to 0..1 and leaves the sRGB encoding as it is, so 128 becomes about 0.502.
// Opacity is dropped.
Colour fromSrgb(const NMR::MODELMESHCOLOR_SRGB& c) {
    Colour out;
    out.rgb[0] = float(c.m_Red) / 255.0f;
    out.rgb[1] = float(c.m_Green) / 255.0f;
    out.rgb[2] = float(c.m_Blue) / 255.0f;
    out.known = true;
    return out;
}

struct Reader {
    PLib3MFBase* model = nullptr;
    uint64_t max_triangles = 0;
    // Counted per placement, not per mesh in the file, and in 64 bits so that adding up many
    // 32-bit counts does not wrap.
    uint64_t triangles = 0;
    // Shared by all meshes of the build, so corners of different objects with equal records become
    // one vertex.
    VertexWelder weld{kRecordWords, 1024};
    std::vector<uint32_t> indices;
    std::map<uint32_t, Handle> material_groups;  // base material groups by resource id
    std::string error;

    // The last error of `from` (the model unless given: a reader keeps its own).
    bool lastError(const char* what, PLib3MFBase* from = nullptr) {
        DWORD code = 0;
        LPCSTR message = nullptr;
        NMR::lib3mf_getlasterror(from != nullptr ? from : model, &code, &message);
        error = std::string(what) +
                (message != nullptr && *message ? std::string(": ") + message : std::string());
        // Returned so that a caller can report and fail in one statement.
        return false;
    }

    // Looks a group up in lib3mf once and keeps its handle, as many triangles tend to name the
    // same group. The result has known == false when the group or the index cannot be read.
    Colour baseMaterial(uint32_t group, uint32_t index) {
        auto found = material_groups.find(group);
        if (found == material_groups.end()) {
            Handle h;
            if (NMR::lib3mf_model_getbasematerialbyid(model, group, h.out()) != LIB3MF_OK) {
                // The empty handle is stored too, so a group that cannot be found is not asked for
                // again by each triangle that names it.
                h.p = nullptr;
            }
            found = material_groups.emplace(group, std::move(h)).first;
        }
        Colour c;
        NMR::MODELMESHCOLOR_SRGB srgb{};
        if (found->second.p != nullptr && NMR::lib3mf_basematerial_getdisplaycolor(
                                              found->second.p, index, &srgb.m_Red, &srgb.m_Green,
                                              &srgb.m_Blue, &srgb.m_Alpha) == LIB3MF_OK) {
            c = fromSrgb(srgb);
        }
        return c;
    }

    // The colour an object gives triangles that have none of their own; `inherited` is what
    // the object holding it as a component gives.
    Colour objectDefault(PLib3MFBase* object, const Colour& inherited) {
        Handle handler;
        if (NMR::lib3mf_object_createdefaultpropertyhandler(object, handler.out()) != LIB3MF_OK) {
            return inherited;
        }
        NMR::eModelPropertyType type = NMR::MODELPROPERTYTYPE_NONE;
        if (NMR::lib3mf_defaultpropertyhandler_getpropertytype(handler.p, &type) != LIB3MF_OK) {
            return inherited;
        }
        if (type == NMR::MODELPROPERTYTYPE_COLOR) {
            NMR::MODELMESHCOLOR_SRGB srgb{};
            if (NMR::lib3mf_defaultpropertyhandler_getcolor(handler.p, 0, &srgb) == LIB3MF_OK) {
                return fromSrgb(srgb);
            }
        } else if (type == NMR::MODELPROPERTYTYPE_BASEMATERIALS) {
            DWORD group = 0, index = 0;
            if (NMR::lib3mf_defaultpropertyhandler_getbasematerial(handler.p, &group, &index) ==
                LIB3MF_OK) {
                return baseMaterial(group, index);
            }
        }
        return inherited;
    }

    // Places one mesh: moves its vertices by t, picks a colour for each corner, and welds the
    // corners into the shared vertex list. Called once per placement, so a mesh used by three
    // components is added three times.
    bool addMesh(PLib3MFBase* mesh, const Affine& t, const Colour& fallback) {
        DWORD vertex_count = 0, triangle_count = 0;
        if (NMR::lib3mf_meshobject_getvertexcount(mesh, &vertex_count) != LIB3MF_OK ||
            NMR::lib3mf_meshobject_gettrianglecount(mesh, &triangle_count) != LIB3MF_OK) {
            return lastError("cannot read a mesh");
        }
        triangles += triangle_count;
        // Tested before any buffer is sized from the file's counts. With a limit of 1000, a mesh
        // of 400 triangles fails at its third placement, when the total reaches 1200.
        if (triangles > max_triangles) {
            error = "the model expands to more than " + std::to_string(max_triangles) +
                    " triangles (see --max-triangles)";
            return false;
        }
        if (triangles > kMaxTriangles) {
            error = "the mesh has more triangles than the renderer takes (" +
                    std::to_string(kMaxTriangles) + ")";
            return false;
        }
        if (triangle_count == 0) return true;
        std::vector<NMR::MODELMESHVERTEX> vertices(vertex_count);
        std::vector<NMR::MODELMESHTRIANGLE> faces(triangle_count);
        DWORD got = 0;
        if ((vertex_count > 0 && NMR::lib3mf_meshobject_getvertices(
                                     mesh, vertices.data(), vertex_count, &got) != LIB3MF_OK) ||
            NMR::lib3mf_meshobject_gettriangleindices(mesh, faces.data(), triangle_count, &got) !=
                LIB3MF_OK) {
            return lastError("cannot read a mesh");
        }
        // Each vertex is transformed once here, however many triangles share it, and the corners
        // below look it up by index.
        std::vector<float> world(size_t(vertex_count) * 3);
        for (size_t v = 0; v < vertex_count; ++v) {
            const float* p = vertices[v].m_fPosition;
            for (int r = 0; r < 3; ++r) {
                world[3 * v + size_t(r)] =
                    float(t.m[r][0] * double(p[0]) + t.m[r][1] * double(p[1]) +
                          t.m[r][2] * double(p[2]) + t.m[r][3]);
            }
        }
        // A mirroring transform turns every triangle's winding around, which would make its front
        // face the back.
        const bool mirrored = determinant(t) < 0.0;
        Handle properties;
        if (NMR::lib3mf_meshobject_createpropertyhandler(mesh, properties.out()) != LIB3MF_OK) {
            // A mesh without readable properties is still drawn, all in the fallback colour.
            properties.p = nullptr;
        }
        for (DWORD f = 0; f < triangle_count; ++f) {
            // The object's colour stands unless the triangle has a readable one of its own: a
            // colour group gives one per corner, a base material one for all three.
            Colour corner_colour[3] = {fallback, fallback, fallback};
            NMR::eModelPropertyType type = NMR::MODELPROPERTYTYPE_NONE;
            if (properties.p != nullptr &&
                NMR::lib3mf_propertyhandler_getpropertytype(properties.p, f, &type) == LIB3MF_OK) {
                if (type == NMR::MODELPROPERTYTYPE_COLOR) {
                    NMR::MODELMESH_TRIANGLECOLOR_SRGB c{};
                    if (NMR::lib3mf_propertyhandler_getcolor(properties.p, f, &c) == LIB3MF_OK) {
                        for (int k = 0; k < 3; ++k) corner_colour[k] = fromSrgb(c.m_Colors[k]);
                    }
                } else if (type == NMR::MODELPROPERTYTYPE_BASEMATERIALS) {
                    DWORD group = 0, index = 0;
                    if (NMR::lib3mf_propertyhandler_getbasematerial(properties.p, f, &group,
                                                                    &index) == LIB3MF_OK) {
                        const Colour c = baseMaterial(group, index);
                        if (c.known) corner_colour[0] = corner_colour[1] = corner_colour[2] = c;
                    }
                }
            }
            uint32_t corner[3];
            bool ok = true;
            // One bad corner drops the whole triangle, while the rest of the mesh goes on.
            for (int k = 0; k < 3; ++k) {
                const DWORD index = faces[f].m_nIndices[k];
                if (index >= vertex_count) {
                    ok = false;
                    break;
                }
                const float* p = &world[3 * size_t(index)];
                ok = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
                if (!ok) break;
                uint32_t record[kRecordWords];
                const float values[6] = {p[0] + 0.0f,
                                         p[1] + 0.0f,
                                         p[2] + 0.0f,  // -0 as +0
                                         corner_colour[k].rgb[0],
                                         corner_colour[k].rgb[1],
                                         corner_colour[k].rgb[2]};
                // The float bits are copied unchanged into words 0 to 5, and word 6 holds the
                // flag. Two corners at one position but with different colours therefore stay two
                // vertices, which keeps colour borders sharp.
                std::memcpy(record, values, sizeof values);
                record[6] = corner_colour[k].known ? 1 : 0;
                corner[k] = weld.insert(record);
                // Tested after each insertion, so the list stops as soon as it is one over the
                // limit.
                if (weld.size() > kMaxVertices) {
                    error = "the mesh has more vertices than the renderer takes (" +
                            std::to_string(kMaxVertices) + ")";
                    return false;
                }
            }
            if (!ok) continue;  // a corner out of range or at infinity cannot be drawn
            // Swapping two corners restores the winding: 0, 1, 2 becomes 0, 2, 1.
            if (mirrored) std::swap(corner[1], corner[2]);
            indices.insert(indices.end(), corner, corner + 3);
        }
        return true;
    }

    // An object and what it is made of, without recursion: a hostile file may nest deeply or
    // refer to itself.
    bool addObject(PLib3MFBase* top, const Affine& top_transform) {
        struct Item {
            PLib3MFBase* object;  // owned by the model or by `owned`
            Affine transform;
            Colour inherited;
            // Components between this object and the build item, whose own object is at 0.
            int depth;
        };
        // The stack holds bare pointers, so the handles of component objects are kept here until
        // the walk ends; releasing one earlier could leave a pending item pointing at a freed
        // object.
        std::vector<Handle> owned;
        std::vector<Item> stack{{top, top_transform, Colour(), 0}};
        while (!stack.empty()) {
            // A copy, because the pop destroys the element and later pushes may move the others.
            const Item item = stack.back();
            stack.pop_back();
            // Also what ends a cycle: the newest item is taken first, so an object containing
            // itself is followed straight down until depth 65 fails the import.
            if (item.depth > 64) {
                error = "the file's components nest too deeply";
                return false;
            }
            // Worked out at each level, so a component without a default colour takes the one from
            // the nearest holder that has one.
            const Colour colour = objectDefault(item.object, item.inherited);
            BOOL is_mesh = false, is_components = false;
            NMR::lib3mf_object_ismeshobject(item.object, &is_mesh);
            if (is_mesh) {
                if (!addMesh(item.object, item.transform, colour)) return false;
                continue;
            }
            NMR::lib3mf_object_iscomponentsobject(item.object, &is_components);
            // An object that is neither a mesh nor a set of components adds nothing and is no
            // error.
            if (!is_components) continue;
            DWORD count = 0;
            if (NMR::lib3mf_componentsobject_getcomponentcount(item.object, &count) != LIB3MF_OK) {
                continue;
            }
            for (DWORD i = 0; i < count; ++i) {
                Handle component, object;
                if (NMR::lib3mf_componentsobject_getcomponent(item.object, i, component.out()) !=
                        LIB3MF_OK ||
                    NMR::lib3mf_component_getobjectresource(component.p, object.out()) !=
                        LIB3MF_OK) {
                    continue;
                }
                NMR::MODELTRANSFORM t{};
                BOOL has_transform = false;
                NMR::lib3mf_component_hastransform(component.p, &has_transform);
                // Stays the identity when the component has no transform or it cannot be read.
                Affine inner;
                if (has_transform &&
                    NMR::lib3mf_component_gettransform(component.p, &t) == LIB3MF_OK) {
                    inner = fromModel(t);
                }
                // The component's own transform applies first, then its holder's. The pointer has
                // to be read before the handle is moved on the next line, which leaves object.p
                // null.
                stack.push_back({object.p, compose(item.transform, inner), colour, item.depth + 1});
                owned.push_back(std::move(object));
            }
        }
        return true;
    }
};

}  // namespace

// The four bytes that open a ZIP file's first entry. The size is tested before any byte is read.
bool looksLikeZip(const uint8_t* data, size_t size) {
    return data != nullptr && size >= 4 && data[0] == 'P' && data[1] == 'K' && data[2] == 3 &&
           data[3] == 4;
}

bool readThreeMf(const uint8_t* data, size_t size, uint64_t max_triangles, ImportedMesh* out,
                 std::string* error, bool* unreadable) {
    *out = ImportedMesh();
    // Set before the first check, so that each early return below reports the package itself as
    // unreadable.
    if (unreadable != nullptr) *unreadable = true;
    if (!looksLikeZip(data, size)) return fail(error, "not a 3MF package (no ZIP header)");
    Reader reader;
    reader.max_triangles = max_triangles;
    Handle model, package_reader, items;
    if (NMR::lib3mf_createmodel(model.out()) != LIB3MF_OK) {
        return fail(error, "out of memory while importing");
    }
    reader.model = model.p;
    if (NMR::lib3mf_model_queryreader(model.p, "3mf", package_reader.out()) != LIB3MF_OK) {
        reader.lastError("cannot read 3MF");
        return fail(error, reader.error);
    }
    // Exporters differ in what they put beside the model; what lib3mf can read is drawn.
    NMR::lib3mf_reader_setstrictmodeactive(package_reader.p, false);
    if (NMR::lib3mf_reader_readfrombuffer(package_reader.p, const_cast<BYTE*>(data), size) !=
        LIB3MF_OK) {
        // The reader object keeps its own last error, so it is asked here instead of the model.
        reader.lastError("cannot read the 3MF package", package_reader.p);
        return fail(error, reader.error);
    }
    if (NMR::lib3mf_model_getbuilditems(model.p, items.out()) != LIB3MF_OK) {
        reader.lastError("cannot read the 3MF build");
        return fail(error, reader.error);
    }
    // From here on the package was read: a failure is the model's, not the package's.
    if (unreadable != nullptr) *unreadable = false;
    try {
        BOOL has_next = false;
        // The iterator starts before the first item, so it has to be advanced before the first
        // item is fetched.
        while (NMR::lib3mf_builditemiterator_movenext(items.p, &has_next) == LIB3MF_OK &&
               has_next) {
            Handle item, object;
            if (NMR::lib3mf_builditemiterator_getcurrent(items.p, item.out()) != LIB3MF_OK ||
                NMR::lib3mf_builditem_getobjectresource(item.p, object.out()) != LIB3MF_OK) {
                // An item that cannot be resolved is skipped, and the others are still drawn.
                continue;
            }
            Affine transform;
            BOOL has_transform = false;
            NMR::MODELTRANSFORM t{};
            NMR::lib3mf_builditem_hasobjecttransform(item.p, &has_transform);
            if (has_transform &&
                NMR::lib3mf_builditem_getobjecttransform(item.p, &t) == LIB3MF_OK) {
                transform = fromModel(t);
            }
            if (!reader.addObject(object.p, transform)) return fail(error, reader.error);
        }
    } catch (const std::bad_alloc&) {
        return fail(error, "out of memory while importing");
    }
    // Skipped items and dropped triangles raise no error of their own, so a build that yielded
    // nothing is caught here.
    if (reader.indices.empty()) return fail(error, "the file holds no triangles");
    const std::vector<uint32_t>& records = reader.weld.records();
    const size_t vertex_count = reader.weld.size();
    out->positions.resize(vertex_count * 3);
    out->colors.resize(vertex_count * 3);
    // A zero normal stands for none given; refineTexturedTriangles, for one, computes normals
    // where it finds zeros.
    out->normals.assign(vertex_count * 3, 0.0f);
    out->has_color.resize(vertex_count);
    for (size_t v = 0; v < vertex_count; ++v) {
        // Record v starts at word 7 * v: three words of position, three of colour, then the flag,
        // in the order addMesh packed them.
        const uint32_t* record = &records[v * kRecordWords];
        std::memcpy(&out->positions[3 * v], record, 3 * sizeof(float));
        std::memcpy(&out->colors[3 * v], record + 3, 3 * sizeof(float));
        out->has_color[v] = record[6] != 0 ? 1 : 0;
    }
    out->indices = std::move(reader.indices);
    return true;
}

}  // namespace mellarin

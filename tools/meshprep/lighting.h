// The lights of a picture: a key light for the three-quarter view and a fill light that the
// library cannot cast itself, folded into the vertex colours it is handed.
//
// The library has one directional light: shade = ambient + diffuse * lambert, the diffuse term
// dropped in shadow, times the vertex colour. A surface turned away from that light is left at
// bare ambient, flat and dark. The fill is a second, shadowless light from the viewer's left:
// each vertex colour c becomes c * T / L, where T is the shade wanted at the vertex (ambient,
// fill and key) and L the shade the library will compute there (its ambient raised by the
// fill's strength, plus the key). Where the key reaches, the picture is then c * T; in the key's
// shadow it keeps the fill and drops the key, so shadows stay readable. T <= L, so the colours
// stay within 0..1.
#pragma once

#include <vector>

#include "meshprep/framing.h"
#include "meshprep/mesh_import.h"

namespace mellarin {

struct SceneLights {
    double key[3];   // unit, from a surface towards the key light
    double fill[3];  // unit, towards the fill light
};

// The key from above and to the right of the viewer, reaching all three faces of a box seen
// from three-quarters; the fill from the viewer's left, level with the eye.
SceneLights lightsForCamera(const FramedCamera& camera);

struct LightLevels {  // defaults as the program's (render_settings.h)
    double ambient = 0.2;
    double fill = 0.25;
    double diffuse = 0.8;
};

// The ambient to hand the library: the fill's strength joins it (see above).
double libraryAmbient(const LightLevels& levels);

// The colours to hand the library, three per vertex: the vertex's own colour where has_color
// says so, else base, multiplied by T / L for the vertex's normal (unit, as after the normals
// were assigned). With fill 0 the colours are returned unscaled. The vertices are shared among
// `threads` threads; the colours do not depend on their number.
std::vector<float> litVertexColors(const ImportedMesh& mesh, const float base[3],
                                   const SceneLights& lights, const LightLevels& levels,
                                   unsigned threads = 1);

}  // namespace mellarin

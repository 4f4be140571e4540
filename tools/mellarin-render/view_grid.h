// Several views of one model in one picture (--views): a grid of cells, each the model framed
// from its own view exactly as a picture of that size alone would be, so that every cell shows
// the model at the same scale.
#pragma once

#include <string>

#include "mellarin-render/mesh_render.h"

namespace mellarin {

// The grid for `count` cells in a picture of width x height: the columns and rows that give
// the largest cells (by their smaller side, the one the framing fits; the fewer rows on a
// tie), filled row by row.
void gridShape(size_t count, int width, int height, int* columns, int* rows);

// Renders settings.views (two or more) into one picture of settings.width x settings.height;
// the pixels the cells leave over at the right and bottom edges take the background. The
// prepared mesh is copied for each cell, since a render turns it towards its camera. Fails
// when a cell would be smaller than a pixel, or (without allow_empty) no cell shows the model.
bool renderViewGrid(const ImportedMesh& prepared, const RenderSettings& settings,
                    RenderOutcome* outcome, std::string* error);

}  // namespace mellarin

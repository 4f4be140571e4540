// Several views of one model in one picture (--views): a grid of cells, each the model framed
// from its own view exactly as a picture of that size alone would be, so that every cell shows
// the model at the same scale.
#pragma once

#include <string>

#include "mellarin-render/mesh_render.h"

namespace mellarin {

// The grid for `count` cells: one row for up to three, else the smallest square that holds
// them, filled row by row.
void gridShape(size_t count, int* columns, int* rows);

// Renders settings.views (two or more) into one picture of settings.width x settings.height;
// the pixels the cells leave over at the right and bottom edges take the background. The
// prepared mesh is copied for each cell, since a render turns it towards its camera. Fails
// when a cell would be smaller than a pixel, or (without allow_empty) no cell shows the model.
bool renderViewGrid(const ImportedMesh& prepared, const RenderSettings& settings,
                    RenderOutcome* outcome, std::string* error);

}  // namespace mellarin

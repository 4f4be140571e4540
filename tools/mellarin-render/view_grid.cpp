/*
 * Draws several views of one prepared mesh as cells of a single picture. gridShape picks the
 * columns and rows; renderViewGrid then lays down the background, renders each view with
 * renderPreparedMesh at the size of a cell and copies the pixels into place. Hit and shadowed
 * pixels are summed over the cells, and only the sum decides whether the model was visible at all.
 */
#include "mellarin-render/view_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mellarin-render/supersample.h"

namespace mellarin {

// Tries each number of columns with just enough rows. For three cells in 300x200, one column gives
// a smaller side of 66, two give 100, and three also give 100 but in a single row, which wins the
// tie.
void gridShape(size_t count, int width, int height, int* columns, int* rows) {
    const int n = count > 0 ? int(count) : 1;
    *columns = n;
    *rows = 1;
    // Starts below 0 so that one column is accepted even if its cells come out 0 pixels high;
    // renderViewGrid refuses such a grid.
    int best = -1;
    for (int c = 1; c <= n; ++c) {
        const int r = (n + c - 1) / c;
        const int cell = std::min(width / c, height / r);
        if (cell > best || (cell == best && r < *rows)) {
            best = cell;
            *columns = c;
            *rows = r;
        }
    }
}

bool renderViewGrid(const ImportedMesh& prepared, const RenderSettings& s, RenderOutcome* outcome,
                    std::string* error) {
    int columns = 1, rows = 1;
    gridShape(s.views.size(), s.width, s.height, &columns, &rows);
    const int cell_width = s.width / columns, cell_height = s.height / rows;
    if (cell_width < 1 || cell_height < 1) {
        if (error != nullptr) {
            *error = "the picture " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                     " is too small for " + std::to_string(s.views.size()) + " views";
        }
        return false;
    }
    Image& grid = outcome->image;
    grid.width = s.width;
    grid.height = s.height;
    grid.has_alpha = s.transparent;
    grid.rgba.assign(size_t(s.width) * size_t(s.height) * 4, 0);
    if (!s.transparent) {
        float background[3];
        for (size_t c = 0; c < 3; ++c) background[c] = static_cast<float>(s.background[c]);
        const BackgroundBytes bytes = backgroundBytes(background);
        for (size_t i = 0; i < grid.rgba.size(); i += 4) {
            std::memcpy(&grid.rgba[i], bytes.rgb, 3);
            grid.rgba[i + 3] = 255;
        }
    }
    outcome->stats = kel_render_stats{};
    for (size_t v = 0; v < s.views.size(); ++v) {
        RenderSettings cell_settings = s;
        cell_settings.views.clear();
        cell_settings.view = s.views[v];
        cell_settings.width = cell_width;
        cell_settings.height = cell_height;
        cell_settings.allow_empty = true;  // one view may miss the model; the grid decides
        ImportedMesh mesh = prepared;
        RenderOutcome cell;
        if (!renderPreparedMesh(&mesh, cell_settings, &cell, error)) return false;
        // Cells fill row by row: with 3 columns, view 4 goes to column 1 of row 1, counted from 0.
        const int x0 = int(v % size_t(columns)) * cell_width;
        const int y0 = int(v / size_t(columns)) * cell_height;
        for (int y = 0; y < cell_height; ++y) {
            // The offsets are worked out in size_t, since a byte offset in a large picture can
            // pass the range of int.
            std::memcpy(&grid.rgba[(size_t(y0 + y) * size_t(s.width) + size_t(x0)) * 4],
                        &cell.image.rgba[size_t(y) * size_t(cell_width) * 4],
                        size_t(cell_width) * 4);
        }
        outcome->stats.hit_pixels += cell.stats.hit_pixels;
        outcome->stats.shadowed_pixels += cell.stats.shadowed_pixels;
        // Each cell is asked for at the same size, so the last one's render size times the columns
        // and rows stands for the whole. Triangles and vertices are taken from one cell and not
        // summed, as the cells show the same model.
        outcome->render_width = cell.render_width * columns;
        outcome->render_height = cell.render_height * rows;
        outcome->triangles = cell.triangles;
        outcome->vertices = cell.vertices;
    }
    if (outcome->stats.hit_pixels == 0 && !s.allow_empty) {
        if (error != nullptr) {
            *error =
                "nothing to show: no triangle of the model is visible in any view "
                "(--allow-empty writes the picture anyway)";
        }
        return false;
    }
    outcome->stats.width = outcome->render_width;
    outcome->stats.height = outcome->render_height;
    return true;
}

}  // namespace mellarin

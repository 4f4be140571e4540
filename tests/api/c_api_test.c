/* The public header used from plain C, against the shared library. */
#include <stdio.h>
#include <string.h>

#include "mellarin_core.h"

static int failures = 0;

/* A failed check is counted and the run goes on, so one run reports every failure. The do/while
   makes the macro a single statement that takes its own semicolon. */
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            failures++;                                                              \
        }                                                                            \
    } while (0)

int main(void) {
    static const float positions[9] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
    static const uint32_t indices[3] = {0, 1, 2};
    kel_render_params params;
    /* The picture needs 4 * 4 * 4 = 64 bytes; the last four are a guard that the render call must
       not write. */
    uint8_t rgba[4 * 4 * 4 + 4];
    kel_render_stats stats;
    kel_box_info box;

    CHECK(strcmp(kel_version(), "0.1.0") == 0);

    /* Zeroing leaves the target at the origin and shadows off, so the eye at z = 3 faces the
       triangle and no pixel may count as shadowed. */
    memset(&params, 0, sizeof params);
    params.width = 4;
    params.height = 4;
    params.eye[2] = 3;
    params.up[1] = 1;
    params.light_dir[2] = 1;
    params.base_color[0] = 1;
    memset(rgba, 7, sizeof rgba);
    stats =
        kel_render_mesh_rgba(positions, 9, NULL, 0, NULL, 0, indices, 3, &params, rgba, 4 * 4 * 4);
    CHECK(stats.width == 4 && stats.height == 4);
    CHECK(stats.hit_pixels > 0 && stats.hit_pixels <= 16);
    CHECK(stats.shadowed_pixels == 0);
    CHECK(rgba[3] == 255);
    CHECK(rgba[64] == 7); /* past the image */

    /* Without params there is no size to report, so even the width comes back as 0. */
    stats = kel_render_mesh_rgba(positions, 9, NULL, 0, NULL, 0, indices, 3, NULL, rgba, 64);
    CHECK(stats.width == 0 && stats.hit_pixels == 0);

    /* The bounds are half the sizes, 1, 2 and 3, which floats hold exactly, so == is enough. */
    box = kel_bake_box(2, 4, 6);
    CHECK(box.vertex_count == 24 && box.triangle_count == 12);
    CHECK(box.bounds_min[1] == -2.0f && box.bounds_max[2] == 3.0f);

    if (failures == 0) printf("C interface: all checks passed\n");
    return failures == 0 ? 0 : 1;
}

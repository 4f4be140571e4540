/*
 * Test helper for the Python binding: calls the library from C, with no ctypes in between.
 *
 *   render_probe layout   prints "name size" and "name.field offset" lines for the records
 *   render_probe render   reads a scene from stdin and writes the stats and pixels to stdout
 *
 * Scene on stdin (native byte order): int32 position_count, normal_count, color_count,
 * index_count, rgba_size (a negative normal or colour count means a null array, passed with
 * count 0); the 96-byte kel_render_params; then the positions, normals and colours as floats
 * and the indices as uint32. Output: the 16-byte kel_render_stats, then rgba_size bytes.
 */
#include <mellarin_core.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define FIELD(type, field) printf(#type "." #field " %zu\n", offsetof(type, field))

static int print_layout(void) {
    printf("kel_render_params %zu\n", sizeof(kel_render_params));
    FIELD(kel_render_params, width);
    FIELD(kel_render_params, height);
    FIELD(kel_render_params, eye);
    FIELD(kel_render_params, target);
    FIELD(kel_render_params, up);
    FIELD(kel_render_params, fov_degrees);
    FIELD(kel_render_params, light_dir);
    FIELD(kel_render_params, ambient);
    FIELD(kel_render_params, diffuse);
    FIELD(kel_render_params, base_color);
    FIELD(kel_render_params, background);
    FIELD(kel_render_params, shadows);
    printf("kel_render_stats %zu\n", sizeof(kel_render_stats));
    FIELD(kel_render_stats, width);
    FIELD(kel_render_stats, height);
    FIELD(kel_render_stats, hit_pixels);
    FIELD(kel_render_stats, shadowed_pixels);
    printf("kel_box_info %zu\n", sizeof(kel_box_info));
    FIELD(kel_box_info, vertex_count);
    FIELD(kel_box_info, triangle_count);
    FIELD(kel_box_info, bounds_min);
    FIELD(kel_box_info, bounds_max);
    return 0;
}

/* Reads count elements of size bytes into a fresh allocation (at least one byte). */
static void* read_array(size_t count, size_t size) {
    void* data = malloc(count * size + 1);
    if (data == NULL || fread(data, size, count, stdin) != count) {
        fprintf(stderr, "render_probe: short input\n");
        exit(2);
    }
    return data;
}

static size_t count_of(int32_t n) { return n > 0 ? (size_t)n : 0; }

static int render(void) {
    int32_t counts[5];
    kel_render_params params;
    if (fread(counts, sizeof counts, 1, stdin) != 1 || fread(&params, sizeof params, 1, stdin) != 1) {
        fprintf(stderr, "render_probe: short header\n");
        return 2;
    }
    float* positions = read_array(count_of(counts[0]), sizeof(float));
    float* normals = read_array(count_of(counts[1]), sizeof(float));
    float* colors = read_array(count_of(counts[2]), sizeof(float));
    uint32_t* indices = read_array(count_of(counts[3]), sizeof(uint32_t));
    uint8_t* rgba = calloc(count_of(counts[4]) + 1, 1);
    if (rgba == NULL) return 2;
    kel_render_stats stats = kel_render_mesh_rgba(
        positions, counts[0], counts[1] < 0 ? NULL : normals, counts[1] < 0 ? 0 : counts[1],
        counts[2] < 0 ? NULL : colors, counts[2] < 0 ? 0 : counts[2], indices, counts[3], &params,
        rgba, counts[4]);
    fwrite(&stats, sizeof stats, 1, stdout);
    fwrite(rgba, 1, count_of(counts[4]), stdout);
    free(rgba);
    free(indices);
    free(colors);
    free(normals);
    free(positions);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "layout") == 0) return print_layout();
    if (argc == 2 && strcmp(argv[1], "render") == 0) return render();
    fprintf(stderr, "usage: render_probe layout | render < scene\n");
    return 2;
}

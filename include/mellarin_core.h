/*
 * mellarin_core: a small, stateless mesh-to-picture renderer with a plain C interface.
 *
 * One ray per pixel through a pinhole camera, ambient plus Lambert shading from one
 * directional light, optional hard shadows. Every arithmetic step is fixed, so the same
 * inputs give the same bytes on every compiler and CPU.
 *
 * The library keeps no state, allocates nothing, does no I/O, starts no threads and reports
 * no errors: everything arrives in the arguments, everything produced goes to the caller's
 * buffer and the returned record. Every function is reentrant; concurrent calls are
 * independent as long as they write to different buffers.
 *
 * Usable from C99/C11 and C++.
 */
#ifndef MELLARIN_CORE_H
#define MELLARIN_CORE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(MELLARIN_CORE_BUILDING)
#define KEL_API __declspec(dllexport)
#elif defined(MELLARIN_CORE_STATIC)
#define KEL_API
#else
#define KEL_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define KEL_API __attribute__((visibility("default")))
#else
#define KEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Input record of a render call: 96 bytes, only 4-byte fields at fixed offsets.
 * The library only reads it, and keeps no pointer to it after the call.
 */
typedef struct kel_render_params {
    int32_t width;       /* offset 0: image width in pixels; values below 1 count as 1 */
    int32_t height;      /* offset 4: image height in pixels; values below 1 count as 1 */
    float eye[3];        /* offset 8: camera position x, y, z */
    float target[3];     /* offset 20: point the camera looks at */
    float up[3];         /* offset 32: up hint; need not be unit length */
    float fov_degrees;   /* offset 44: vertical field of view in degrees; 45 unless > 0 */
    float light_dir[3];  /* offset 48: direction from a surface towards the light; any length */
    float ambient;       /* offset 60: ambient term; 0.2 unless > 0 */
    float diffuse;       /* offset 64: weight of the Lambert term; 0.9 unless > 0 */
    float base_color[3]; /* offset 68: r, g, b in 0..1 for vertices without a colour */
    float background[3]; /* offset 80: r, g, b in 0..1 for pixels whose ray misses */
    int32_t shadows;     /* offset 92: any nonzero value turns shadow rays on */
} kel_render_params;

/* Result record of a render call: 16 bytes, returned by value. */
typedef struct kel_render_stats {
    int32_t width;           /* offset 0: width actually used; 0 only when params is null */
    int32_t height;          /* offset 4: height actually used; 0 only when params is null */
    int32_t hit_pixels;      /* offset 8: pixels whose primary ray hit a triangle */
    int32_t shadowed_pixels; /* offset 12: hit pixels found in shadow (never above hit_pixels) */
} kel_render_stats;

/* Box summary: 32 bytes, returned by value; every byte is defined. */
typedef struct kel_box_info {
    int32_t vertex_count;   /* offset 0: always 24 */
    int32_t triangle_count; /* offset 4: always 12 */
    float bounds_min[3];    /* offset 8: (-hx, -hy, -hz), exact negation of bounds_max */
    float bounds_max[3];    /* offset 20: (hx, hy, hz), the half-extents */
} kel_box_info;

/*
 * Returns the library's version text, "0.1.0".
 * The text is constant, NUL-terminated and lives as long as the library is loaded; every call
 * returns the same pointer. Do not modify or free it.
 */
KEL_API const char* kel_version(void);

/*
 * Renders an indexed triangle mesh into a caller-owned RGBA8 buffer.
 *
 * Mesh arrays (read in place, never kept after the call; counts are numbers of floats or of
 * index entries, not of vertices, and vertex k uses elements 3k, 3k+1, 3k+2 of each array):
 *   positions      x, y, z per vertex. Must not be null.
 *   position_count floats in positions. Must be at least 9.
 *   normals        nx, ny, nz per vertex, any length; may be null (a missing normal is (0,0,1)).
 *   normal_count   floats in normals; not validated, short arrays fall back per vertex.
 *   colors         r, g, b in 0..1 per vertex; may be null (a missing colour is base_color).
 *   color_count    floats in colors; not validated, short arrays fall back per vertex.
 *   indices        three vertex indices per triangle, any 32-bit value; an index past an array's
 *                  end takes that attribute's default (position (0,0,0)). Must not be null.
 *   index_count    entries in indices. Must be at least 3; trailing entries that do not
 *                  complete a triangle are ignored.
 * Parameters and output:
 *   params         the render record. If null, the call returns all zeros and touches nothing.
 *   rgba           output, row-major, top row first, 4 bytes per pixel (r, g, b, a = 255),
 *                  pixel (x, y) at byte 4 * (y * width + x); no alignment needed. Not null.
 *   rgba_size      bytes available at rgba. Must be at least width * height * 4 (after the
 *                  size clamp), computed without overflow; a negative value is always too small.
 *
 * Validation runs in the order above (params, positions, position_count, indices, index_count,
 * rgba, rgba_size). A rejected call returns the clamped width and height with both counters 0
 * and writes nothing. An accepted call first fills the whole image with the background, then
 * overwrites each pixel whose ray hits the mesh. Exactly the first width * height * 4 bytes of
 * rgba are written; bytes beyond them keep their content. While the call runs, the content of
 * those bytes is unspecified (the call may keep working state in them); only what they hold
 * when it returns is its result. A buffer that overlaps the mesh arrays or params is still
 * rendered as if the fill came first and then each pixel were written once, row by row.
 */
KEL_API kel_render_stats kel_render_mesh_rgba(const float* positions, int32_t position_count,
                                              const float* normals, int32_t normal_count,
                                              const float* colors, int32_t color_count,
                                              const uint32_t* indices, int32_t index_count,
                                              const kel_render_params* params, uint8_t* rgba,
                                              int32_t rgba_size);

/*
 * Box summary of an axis-aligned box of full extents width (x), height (y) and depth (z).
 * Each half-extent is max(0.0001, d) * 0.5, so zero, negative and NaN dimensions give about
 * 0.00005 and +infinity gives +infinity. Counts are 24 vertices and 12 triangles for every
 * input. Reads no memory and cannot fail.
 */
KEL_API kel_box_info kel_bake_box(float width, float height, float depth);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* Layout checks: hosts rely on these sizes and offsets. */
#if defined(__cplusplus)
#define KEL_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define KEL_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else
/* C99: a negative array size fails the build. */
#define KEL_STATIC_ASSERT_JOIN2(a, b) a##b
#define KEL_STATIC_ASSERT_JOIN(a, b) KEL_STATIC_ASSERT_JOIN2(a, b)
#define KEL_STATIC_ASSERT(cond, msg) \
    typedef char KEL_STATIC_ASSERT_JOIN(kel_layout_check_, __LINE__)[(cond) ? 1 : -1]
#endif

KEL_STATIC_ASSERT(sizeof(float) == 4, "float must be 32 bits");
KEL_STATIC_ASSERT(sizeof(kel_render_params) == 96, "kel_render_params is 96 bytes");
KEL_STATIC_ASSERT(offsetof(kel_render_params, width) == 0, "width at 0");
KEL_STATIC_ASSERT(offsetof(kel_render_params, height) == 4, "height at 4");
KEL_STATIC_ASSERT(offsetof(kel_render_params, eye) == 8, "eye at 8");
KEL_STATIC_ASSERT(offsetof(kel_render_params, target) == 20, "target at 20");
KEL_STATIC_ASSERT(offsetof(kel_render_params, up) == 32, "up at 32");
KEL_STATIC_ASSERT(offsetof(kel_render_params, fov_degrees) == 44, "fov_degrees at 44");
KEL_STATIC_ASSERT(offsetof(kel_render_params, light_dir) == 48, "light_dir at 48");
KEL_STATIC_ASSERT(offsetof(kel_render_params, ambient) == 60, "ambient at 60");
KEL_STATIC_ASSERT(offsetof(kel_render_params, diffuse) == 64, "diffuse at 64");
KEL_STATIC_ASSERT(offsetof(kel_render_params, base_color) == 68, "base_color at 68");
KEL_STATIC_ASSERT(offsetof(kel_render_params, background) == 80, "background at 80");
KEL_STATIC_ASSERT(offsetof(kel_render_params, shadows) == 92, "shadows at 92");
KEL_STATIC_ASSERT(sizeof(kel_render_stats) == 16, "kel_render_stats is 16 bytes");
KEL_STATIC_ASSERT(offsetof(kel_render_stats, width) == 0, "width at 0");
KEL_STATIC_ASSERT(offsetof(kel_render_stats, height) == 4, "height at 4");
KEL_STATIC_ASSERT(offsetof(kel_render_stats, hit_pixels) == 8, "hit_pixels at 8");
KEL_STATIC_ASSERT(offsetof(kel_render_stats, shadowed_pixels) == 12, "shadowed_pixels at 12");
KEL_STATIC_ASSERT(sizeof(kel_box_info) == 32, "kel_box_info is 32 bytes");
KEL_STATIC_ASSERT(offsetof(kel_box_info, vertex_count) == 0, "vertex_count at 0");
KEL_STATIC_ASSERT(offsetof(kel_box_info, triangle_count) == 4, "triangle_count at 4");
KEL_STATIC_ASSERT(offsetof(kel_box_info, bounds_min) == 8, "bounds_min at 8");
KEL_STATIC_ASSERT(offsetof(kel_box_info, bounds_max) == 20, "bounds_max at 20");

#endif /* MELLARIN_CORE_H */

/* What glibc's single-precision tangent needs from glibc's internal headers, for building it
   against wasi-libc: word access to floats and the kernel's prototype. */
#ifndef MELLARIN_GLIBC_SHIM_MATH_PRIVATE_H
#define MELLARIN_GLIBC_SHIM_MATH_PRIVATE_H

#include <stdint.h>
#include <string.h>

#define attribute_hidden __attribute__((visibility("hidden")))
#define __glibc_likely(cond) __builtin_expect((cond), 1)
#define __glibc_unlikely(cond) __builtin_expect((cond), 0)
#define __set_errno(value) (errno = (value))

#define GET_FLOAT_WORD(i, d) \
    do {                     \
        float f_ = (d);      \
        uint32_t w_;         \
        memcpy(&w_, &f_, 4); \
        (i) = (int32_t)w_;   \
    } while (0)
#define SET_FLOAT_WORD(d, i)         \
    do {                             \
        uint32_t w_ = (uint32_t)(i); \
        float f_;                    \
        memcpy(&f_, &w_, 4);         \
        (d) = f_;                    \
    } while (0)

float __kernel_tanf(float x, float y, int iy);

#endif

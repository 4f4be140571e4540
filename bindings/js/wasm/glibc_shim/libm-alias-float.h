/* The tangent is compiled under its public name directly (-D__tanf=tanf): no aliases. */
#define libm_alias_float(from, to)

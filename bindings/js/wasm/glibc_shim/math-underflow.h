/* Forcing the underflow exception changes no result; WebAssembly has no exception flags. */
#define math_check_force_underflow(x) ((void)0)

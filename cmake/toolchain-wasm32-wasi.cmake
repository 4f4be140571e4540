# WebAssembly (wasm32-wasi) with Debian's Clang 14, lld-14 (wasm-ld), wasi-libc and
# libclang-rt-14-dev-wasm32; the C++ programs (tests, the mesh preparation module) also need
# libc++-14-dev-wasm32 and libc++abi-14-dev-wasm32. The library itself uses neither libc++ nor
# the heap: only libm.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(MELLARIN_WASM_TRIPLE wasm32-wasi)

find_program(MELLARIN_WASM_CLANG NAMES clang-14 clang REQUIRED)
find_program(MELLARIN_WASM_CLANGXX NAMES clang++-14 clang++ REQUIRED)
set(CMAKE_C_COMPILER ${MELLARIN_WASM_CLANG})
set(CMAKE_CXX_COMPILER ${MELLARIN_WASM_CLANGXX})
set(CMAKE_C_COMPILER_TARGET ${MELLARIN_WASM_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${MELLARIN_WASM_TRIPLE})

# Debian installs the wasi-libc sysroot in /usr/{include,lib}/wasm32-wasi, where Clang finds it
# for this triple on its own, so no --sysroot is given.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Compiler checks link a program; a WASI command links fine with the sysroot's crt1.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Clang's wasm driver runs binaryen's wasm-opt after every optimised link when one is on PATH,
# without the module's target features, so a SIMD128 module then fails to link (and a plain one
# would be rewritten by whatever wasm-opt is installed). The link is no compile: an -O0 given
# after the build type's -O3 only stops that step. Stage 75 builds with a wasm-opt on PATH that
# fails if it is run.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-O0")

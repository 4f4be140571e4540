# Flags shared by every target of the project.
#
# The library's bytes depend on every float operation being rounded exactly as written:
# GCC fuses a * b + c into one FMA on its own in GNU mode and Clang does so within one
# expression, so contraction is switched off everywhere, and fast-math is never used.

set(MELLARIN_WARNINGS -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
                      -Wdouble-promotion -Wcast-qual -Wformat=2)

# Clang's -ffp-model=precise (its default) would turn contraction back on if it came after
# -ffp-contract=off, so no fp-model flag is given at all.
set(MELLARIN_FP_FLAGS -fno-fast-math -ffp-contract=off)

separate_arguments(MELLARIN_ARCH_FLAG_LIST UNIX_COMMAND "${MELLARIN_ARCH_FLAGS}")

# libFuzzer builds: every target carries the coverage instrumentation the fuzzers steer by.
set(MELLARIN_FUZZ_FLAGS "")
if(MELLARIN_BUILD_FUZZERS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(MELLARIN_FUZZ_FLAGS -fsanitize=fuzzer-no-link)
endif()

# mellarin_apply_common(<target>): warnings, exact floating point, architecture and sanitizers.
function(mellarin_apply_common target)
  target_compile_options(${target} PRIVATE ${MELLARIN_WARNINGS} ${MELLARIN_FP_FLAGS}
                                           ${MELLARIN_ARCH_FLAG_LIST} ${MELLARIN_FUZZ_FLAGS})
  if(MELLARIN_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${MELLARIN_SANITIZE}
                                             -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
    target_link_options(${target} PRIVATE -fsanitize=${MELLARIN_SANITIZE})
  endif()
endfunction()

# Installs the built project into a scratch prefix, then builds and runs a consumer against it
# twice: through find_package(mellarin_core) and through pkg-config.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(path include/mellarin_core.h lib/cmake/mellarin_core/mellarin_coreConfig.cmake
             lib/pkgconfig/mellarin_core.pc)
  if(NOT EXISTS ${prefix}/${path} AND NOT EXISTS ${prefix}/lib/x86_64-linux-gnu/${path})
    file(GLOB_RECURSE found ${prefix}/*/${path})
    if(NOT found AND NOT EXISTS ${prefix}/${path})
      message(FATAL_ERROR "not installed: ${path}")
    endif()
  endif()
endforeach()

foreach(mode cmake pkgconfig)
  set(build ${WORK_DIR}/consumer-${mode})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build}
                          -DCMAKE_PREFIX_PATH=${prefix} -DCONSUMER_MODE=${mode}
                          -DCMAKE_C_COMPILER=${C_COMPILER}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "consumer (${mode}) failed to configure:\n${out}\n${err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "consumer (${mode}) failed to build:\n${out}\n${err}")
  endif()
  execute_process(COMMAND ${build}/consumer RESULT_VARIABLE rc OUTPUT_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "0\\.1\\.0 24")
    message(FATAL_ERROR "consumer (${mode}) did not run correctly: ${rc} ${out}")
  endif()
endforeach()

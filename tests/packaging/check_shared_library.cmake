# Checks the built shared library: it exports exactly the three public functions, needs only
# the C and maths libraries (no C++ runtime, no libgcc_s), carries the expected SONAME, and
# its objects have no static initialisers.
#   cmake -DLIBRARY=... -DNM=... -DREADELF=... -P check_shared_library.cmake

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(exported "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  # Version-node symbols (type A) are not code or data.
  if(line MATCHES " A ")
    continue()
  endif()
  list(APPEND exported ${name})
endforeach()
list(SORT exported)
set(expected kel_bake_box kel_render_mesh_rgba kel_version)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exported symbols are [${exported}], expected exactly [${expected}]")
endif()

execute_process(COMMAND ${READELF} -d ${LIBRARY} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
foreach(entry IN LISTS needed)
  string(REGEX REPLACE "Shared library: \\[([^]]+)\\]" "\\1" lib "${entry}")
  if(NOT lib MATCHES "^(libc|libm)\\.so\\.[0-9]+$")
    message(FATAL_ERROR "the library needs ${lib}; only libc and libm are allowed")
  endif()
endforeach()
if(NOT dynamic MATCHES "Library soname: \\[libmellarin_core\\.so\\.0\\]")
  message(FATAL_ERROR "SONAME is not libmellarin_core.so.0:\n${dynamic}")
endif()

# Static initialisers would run code when a host loads the library.
file(GLOB_RECURSE objects ${OBJECTS_DIR}/CMakeFiles/mellarin_core_objects.dir/*.o)
if(NOT objects)
  message(FATAL_ERROR "no object files found under ${OBJECTS_DIR}")
endif()
foreach(object IN LISTS objects)
  execute_process(COMMAND ${READELF} -S -W ${object} OUTPUT_VARIABLE object_sections)
  if(object_sections MATCHES "\\.(init_array|ctors)")
    message(FATAL_ERROR "${object} has a static initialiser section")
  endif()
endforeach()
message(STATUS "exports: ${exported}; needed: ${needed}")

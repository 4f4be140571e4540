# The preparation itself (arrays in, arrays out): up axis, model transform, normals and their
# facing, lights, framing, sub-pixel cameras, points and lines as solids, textures' detail and
# their sampling (from decoded texels), the weld. No I/O, no exceptions of its own, no threads
# but through runParts (parallel_for.h) and the weld's table memory through weld_slots.h.
# Included by this folder's CMakeLists.txt (the program's build: runParts on threads, the table
# on huge pages) and by bindings/js/wasm (the WebAssembly module the JavaScript package prepares
# meshes with: runParts serial, the table from plain memory), so both compile the same files.
set(MELLARIN_MESHPREP_CORE_SOURCES
  framing.cpp
  lighting.cpp
  mesh_preparation.cpp
  model_transform.cpp
  normals.cpp
  position_weld.cpp
  primitive_expansion.cpp
  sub_pixel_camera.cpp
  surface_orientation.cpp
  texture_detail.cpp
  texture_sampler.cpp
  up_axis_choice.cpp
  vertex_weld.cpp)
list(TRANSFORM MELLARIN_MESHPREP_CORE_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)

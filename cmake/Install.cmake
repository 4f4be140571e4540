# cmake --install: the shared library, its header, a CMake package (mellarin::core) and a
# pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS mellarin_core EXPORT mellarin_coreTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT mellarin_coreTargets
  NAMESPACE mellarin::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/mellarin_core)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/mellarin_coreConfig.cmake.in
  ${PROJECT_BINARY_DIR}/mellarin_coreConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/mellarin_core)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/mellarin_coreConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/mellarin_coreConfig.cmake
              ${PROJECT_BINARY_DIR}/mellarin_coreConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/mellarin_core)

# The .pc file finds its prefix relative to itself, so an installed tree can be moved.
file(RELATIVE_PATH MELLARIN_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
     ${CMAKE_INSTALL_PREFIX})
configure_file(${PROJECT_SOURCE_DIR}/cmake/mellarin_core.pc.in
  ${PROJECT_BINARY_DIR}/mellarin_core.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/mellarin_core.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Installs the libraries, the programs, the CMake package (BALMOT::BALMOT,
# BALMOT::cvlegacy) and the pkg-config file balmot.pc.
include(CMakePackageConfigHelpers)

install(TARGETS BALMOT cvlegacy EXPORT BALMOTTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS inkflip snapreel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(BALMOT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/BALMOT)
install(EXPORT BALMOTTargets NAMESPACE BALMOT:: DESTINATION ${BALMOT_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/BALMOTConfig.cmake.in
  ${PROJECT_BINARY_DIR}/BALMOTConfig.cmake INSTALL_DESTINATION ${BALMOT_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/BALMOTConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/BALMOTConfig.cmake ${PROJECT_BINARY_DIR}/BALMOTConfigVersion.cmake
  DESTINATION ${BALMOT_CMAKE_DIR})

# The prefix is substituted when the file is installed, so that
# "cmake --install --prefix" gives a file that points at its own prefix.
install(CODE "
  set(PROJECT_DESCRIPTION \"${PROJECT_DESCRIPTION}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/balmot.pc.in\"
                 \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/balmot.pc\" @ONLY)
")

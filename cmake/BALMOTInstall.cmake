# The CMake package (BALMOT::BALMOT, BALMOT::cvlegacy) for the build tree and
# for installs, the pkg-config files balmot.pc and balmot-cvlegacy.pc, and the install rules in three
# components: runtime (the shared libraries), development (headers, static
# archives, the shared libraries' link names, the CMake package, balmot.pc)
# and programs (inkflip, snapreel).
include(CMakePackageConfigHelpers)

set(balmot_exported ${BALMOT_TARGETS} ${cvlegacy_TARGETS})
set(BALMOT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/BALMOT)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/BALMOTConfig.cmake.in
  ${PROJECT_BINARY_DIR}/BALMOTConfig.cmake INSTALL_DESTINATION ${BALMOT_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/BALMOTConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)  # while the major version is 0, each minor one may break
# find_package(BALMOT) with BALMOT_DIR set to the build folder works as well.
export(TARGETS ${balmot_exported} NAMESPACE BALMOT:: FILE ${PROJECT_BINARY_DIR}/BALMOTTargets.cmake)

# balmot.pc finds its prefix from where it lies (${pcfiledir}), so the same
# file serves /usr/local, a DESTDIR or "cmake --install --prefix". Installed
# for /usr (a distribution's package) it says prefix=/usr, as the system's own
# files do. Install folders given as absolute paths are written as they are.
file(RELATIVE_PATH balmot_pc_up "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
set(BALMOT_PC_PREFIX "\${pcfiledir}/${balmot_pc_up}")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(BALMOT_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(BALMOT_PC_${dir} "${CMAKE_INSTALL_FULL_${dir}}")
  else()
    set(BALMOT_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
# The shared library brings its OpenCV libraries itself: OpenCV is then only
# needed to compile against the headers and to link statically.
if(BALMOT_BUILD_SHARED)
  set(BALMOT_PC_REQUIRES "Requires.private: opencv4")
else()
  set(BALMOT_PC_REQUIRES "Requires: opencv4")
endif()
# One file a library, as the CMake targets: balmot.pc links the records'
# library alone, balmot-cvlegacy.pc the OpenCV 4 layer.
foreach(pc balmot balmot-cvlegacy)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
endforeach()

if(NOT BALMOT_INSTALL)
  return()
endif()

install(TARGETS ${balmot_exported} EXPORT BALMOTTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(BALMOT_BUILD_PROGRAMS)
  install(TARGETS inkflip snapreel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  install(FILES ${PROJECT_BINARY_DIR}/man/inkflip.1 ${PROJECT_BINARY_DIR}/man/snapreel.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
endif()
install(EXPORT BALMOTTargets NAMESPACE BALMOT:: DESTINATION ${BALMOT_CMAKE_DIR}
        COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/BALMOTConfig.cmake ${PROJECT_BINARY_DIR}/BALMOTConfigVersion.cmake
        DESTINATION ${BALMOT_CMAKE_DIR} COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/balmot.pc ${PROJECT_BINARY_DIR}/balmot-cvlegacy.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)


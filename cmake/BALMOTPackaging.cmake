# Debian packages with CPack ("cpack -G DEB" in a release build made with
# BALMOT_BUILD_SHARED=ON and CMAKE_INSTALL_PREFIX=/usr; scripts/package.sh):
#   libbalmot0     the shared libraries           (component runtime)
#   libbalmot-dev  headers, static archives, link names, CMake package, balmot.pc
#   balmot-tools   inkflip and snapreel           (component programs)
# The OpenCV runtime packages each one needs are found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME balmot)
set(CPACK_PACKAGE_VENDOR "BALMOT")
set(CPACK_PACKAGE_CONTACT "BALMOT developers <balmot@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libbalmot${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libbalmot-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "libbalmot${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION}), libopencv-dev")
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME balmot-tools)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION graphics)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "BALMOT colour image building blocks (shared libraries)")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "BALMOT headers, static archives, CMake and pkg-config")
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION "inkflip and snapreel, programs built on BALMOT")
set(CPACK_COMPONENTS_ALL runtime development programs)
include(CPack)

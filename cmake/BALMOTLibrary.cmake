if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(BALMOT_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
else()
  set(BALMOT_SOVERSION ${PROJECT_VERSION_MAJOR})
endif()

# balmot_add_library(NAME OPENCV MODULES... SOURCES SOURCES...): the static library NAME (what the
# programs and the tests link) and, with BALMOT_BUILD_SHARED, the shared
# library NAME_shared beside it: the same sources, SONAME libNAME.so.0.1 (the
# major and minor versions while the major one is 0, since each 0.x minor
# version may break the ABI; the major version alone from 1.0) and the full
# version on the file, hidden visibility so that only what the headers mark
# (and cmake/NAME.map names, under its version node NAME_0.1) is exported. The CMake package's BALMOT::NAME is the shared one where it is
# built (the static one is then BALMOT::NAME_static), the static one otherwise.
function(balmot_add_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "OPENCV;SOURCES")
  set(kinds ${name})
  add_library(${name} STATIC ${arg_SOURCES})
  if(BALMOT_BUILD_SHARED)
    add_library(${name}_shared SHARED ${arg_SOURCES})
    set_target_properties(${name}_shared PROPERTIES
      OUTPUT_NAME ${name}
      EXPORT_NAME ${name}
      VERSION ${PROJECT_VERSION}
      SOVERSION ${BALMOT_SOVERSION}
      CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON
      LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/${name}.map)
    # The version script keeps local what hidden visibility cannot reach.
    target_link_options(${name}_shared PRIVATE
      "LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/${name}.map")
    set_target_properties(${name} PROPERTIES EXPORT_NAME ${name}_static)
    list(APPEND kinds ${name}_shared)
    add_library(BALMOT::${name} ALIAS ${name}_shared)
    # The installed package's name for the archive, in the build tree too.
    add_library(BALMOT::${name}_static ALIAS ${name})
  else()
    add_library(BALMOT::${name} ALIAS ${name})
  endif()
  foreach(target IN LISTS kinds)
    # The public headers only, laid out in the build tree as they are
    # installed (see balmot_public_headers): not the source root, which holds
    # detail/, programs/ and tests/ too.
    target_include_directories(${target} PUBLIC
      $<BUILD_INTERFACE:${BALMOT_GENERATED_INCLUDE_DIR}>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    target_compile_features(${target} PUBLIC cxx_std_17)
    # Only the OpenCV modules the library calls, in its exported targets too.
    target_link_libraries(${target} PUBLIC ${arg_OPENCV})
    target_compile_options(${target} PRIVATE ${BALMOT_WARNING_OPTIONS} ${BALMOT_FLOAT_OPTIONS})
  endforeach()
  set(${name}_TARGETS ${kinds} PARENT_SCOPE)
endfunction()

# balmot_public_headers(FOLDER HEADERS...): links each header, a path below
# the current source folder, into FOLDER of the build tree's include folder,
# where the libraries' users find them as <FOLDER/HEADER> as after an install.
# Links, not copies: an edit or a compiler message goes to the source file.
function(balmot_public_headers folder)
  foreach(header IN LISTS ARGN)
    set(link ${BALMOT_GENERATED_INCLUDE_DIR}/${folder}/${header})
    get_filename_component(link_folder ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${link_folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${link} SYMBOLIC COPY_ON_ERROR)
  endforeach()
endfunction()

# The API reference: HTML made by Doxygen from the public headers' comments,
# target doc, into build/FOLDER/reference/html. Any Doxygen warning fails it,
# so that an undocumented function, parameter or return value cannot slip in.
# BALMOT_BUILD_DOCS: AUTO (the target exists when Doxygen is found), ON
# (Doxygen is required) or OFF. Installed (component doc) when it was built.
set(BALMOT_BUILD_DOCS AUTO CACHE STRING "Make the API reference with Doxygen: AUTO, ON or OFF")
set_property(CACHE BALMOT_BUILD_DOCS PROPERTY STRINGS AUTO ON OFF)
if(BALMOT_BUILD_DOCS STREQUAL "OFF")
  return()
endif()
if(BALMOT_BUILD_DOCS STREQUAL "ON")
  find_package(Doxygen REQUIRED)
else()
  find_package(Doxygen QUIET)
endif()
if(NOT DOXYGEN_FOUND)
  return()
endif()

set(BALMOT_REFERENCE_DIR ${PROJECT_BINARY_DIR}/reference)
set(reference_headers)
foreach(header IN LISTS BALMOT_PUBLIC_HEADERS)
  list(APPEND reference_headers ${PROJECT_SOURCE_DIR}/BALMOT/${header})
endforeach()
list(APPEND reference_headers ${BALMOT_GENERATED_INCLUDE_DIR}/BALMOT/BALMOTVersion.h
     ${PROJECT_SOURCE_DIR}/cvlegacy/cvlegacy.h)
# The main page is an input too (newer Doxygens insist). One file a line.
set(reference_main_page ${PROJECT_SOURCE_DIR}/docs/reference/mainpage.md)
list(JOIN reference_headers " \\\n    " BALMOT_REFERENCE_INPUT)
string(APPEND BALMOT_REFERENCE_INPUT " \\\n    ${reference_main_page}")
configure_file(${PROJECT_SOURCE_DIR}/docs/reference/Doxyfile.in ${BALMOT_REFERENCE_DIR}/Doxyfile
               @ONLY)

# A stamp made only when Doxygen succeeds, so that a failed run is run again.
set(reference_stamp ${BALMOT_REFERENCE_DIR}/html.stamp)
add_custom_command(OUTPUT ${reference_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${BALMOT_REFERENCE_DIR}/html ${reference_stamp}
  COMMAND Doxygen::doxygen ${BALMOT_REFERENCE_DIR}/Doxyfile
  COMMAND ${CMAKE_COMMAND} -E touch ${reference_stamp}
  DEPENDS ${reference_headers} ${reference_main_page} ${BALMOT_REFERENCE_DIR}/Doxyfile
  WORKING_DIRECTORY ${BALMOT_REFERENCE_DIR}
  COMMENT "Making the API reference in ${BALMOT_REFERENCE_DIR}/html"
  VERBATIM)
add_custom_target(doc DEPENDS ${reference_stamp})

if(BALMOT_INSTALL)
  # Only what was built: a build without the doc target installs no reference.
  install(DIRECTORY ${BALMOT_REFERENCE_DIR}/html/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/html
          COMPONENT doc OPTIONAL)
  # The guide and the pages it links to, beside the reference: its main page
  # links ../library-guide.md.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc
          FILES_MATCHING PATTERN "*.md" PATTERN "*.png" PATTERN "man" EXCLUDE
          PATTERN "reference" EXCLUDE)
endif()

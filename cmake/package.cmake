# A quick package from a build tree: `cpack -G DEB` there. The distribution's
# package is built from debian/ (scripts/package); this one reads from
# debian/control what the two share, so that the maintainer, the description
# and the packages needed at run time are written down once.
set(control_file ${PROJECT_SOURCE_DIR}/debian/control)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${control_file})
file(READ ${control_file} control)
# The binary package's paragraph: the one after the first blank line.
string(REGEX REPLACE "^.*\n\n(Package:)" "\\1" binary "${control}")
# A field's value, its continuation lines joined; none gives "".
function(tarvel_control_field out paragraph name)
  if("\n${paragraph}" MATCHES "\n${name}:([^\n]*)((\n[ \t][^\n]*)*)")
    set(${out} "${CMAKE_MATCH_1}${CMAKE_MATCH_2}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()
# A relation field as CPack wants it: one line, without debhelper's ${…}.
function(tarvel_control_relations out paragraph name)
  tarvel_control_field(value "${paragraph}" ${name})
  string(REGEX REPLACE "\\$\\{[^}]*\\}," "" value "${value}")
  string(REGEX REPLACE "[ \t\n]+" " " value "${value}")
  string(STRIP "${value}" value)
  string(REGEX REPLACE ",$" "" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

tarvel_control_field(maintainer "${control}" Maintainer)
string(STRIP "${maintainer}" maintainer)
tarvel_control_field(section "${control}" Section)
string(STRIP "${section}" section)
tarvel_control_field(description "${binary}" Description)
# The first line is the summary; the rest is indented by one space, with
# " ." for an empty line.
string(FIND "${description}" "\n" end)
string(SUBSTRING "${description}" 0 ${end} summary)
string(STRIP "${summary}" summary)
string(SUBSTRING "${description}" ${end} -1 long)
string(REPLACE "\n .\n" "\n\n" long "${long}")
string(REPLACE "\n " "\n" long "${long}")
string(STRIP "${long}" long)
tarvel_control_relations(depends "${binary}" Depends)
tarvel_control_relations(recommends "${binary}" Recommends)
if(maintainer STREQUAL "" OR summary STREQUAL "" OR depends STREQUAL "")
  message(FATAL_ERROR "debian/control lacks the Maintainer, Description or Depends field")
endif()

set(CPACK_PACKAGE_NAME tarvel-ja)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The tarvel-ja developers")
set(CPACK_PACKAGE_CONTACT "${maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${summary}")
set(CPACK_PACKAGE_DESCRIPTION "${long}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "${section}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(NOT TARVEL_HOMEPAGE_URL STREQUAL "")
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TARVEL_HOMEPAGE_URL}")
endif()
# The libraries the programs link come from dpkg-shlibdeps; debian/control
# names what they load or talk to at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${recommends}")
set(CPACK_GENERATOR DEB)
include(CPack)

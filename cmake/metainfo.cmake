# Fills in the AppStream metadata: the version, its day and the project's web
# addresses. An address that is not set leaves its element out, so the
# metadata never points at a page that does not exist.
#
# Also a script, so that a test can fill the template with addresses set:
#   cmake -DIN=… -DOUT=… -DPROJECT_VERSION=… -DTARVEL_RELEASE_DATE=…
#         [-DTARVEL_HOMEPAGE_URL=… …] -P cmake/metainfo.cmake

function(tarvel_xml_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(tarvel_write_metainfo in out)
  set(TARVEL_METAINFO_URLS "")
  foreach(pair "homepage;TARVEL_HOMEPAGE_URL" "bugtracker;TARVEL_BUGTRACKER_URL"
               "vcs-browser;TARVEL_VCS_URL")
    list(GET pair 0 type)
    list(GET pair 1 var)
    if(NOT "${${var}}" STREQUAL "")
      tarvel_xml_escape(address "${${var}}")
      string(APPEND TARVEL_METAINFO_URLS "\n  <url type=\"${type}\">${address}</url>")
    endif()
  endforeach()

  set(TARVEL_METAINFO_SCREENSHOTS "")
  if(NOT "${TARVEL_SCREENSHOT_URL}" STREQUAL "")
    tarvel_xml_escape(address "${TARVEL_SCREENSHOT_URL}")
    string(CONCAT TARVEL_METAINFO_SCREENSHOTS
      "\n  <screenshots>"
      "\n    <screenshot type=\"default\">"
      "\n      <caption>The article of a word, with its word-form table</caption>"
      "\n      <caption xml:lang=\"ja\">単語の記事と語形変化表</caption>"
      "\n      <image type=\"source\">${address}</image>"
      "\n    </screenshot>"
      "\n  </screenshots>")
  endif()
  configure_file(${in} ${out} @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  tarvel_write_metainfo(${IN} ${OUT})
endif()

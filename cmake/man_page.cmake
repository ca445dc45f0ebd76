# cmake -DPROGRAM=path -DTEMPLATE=man/NAME.1.in -DVERSION=x.y.z -DDATE=yyyy-mm-dd -DOUT=page
#       -P man_page.cmake
# A tool's manual page: the text written for people in the template, with @OPTIONS@ replaced
# by the OPTIONS the program declares (what its --help lists too), so an option added to the
# program is in its page without touching the page.
execute_process(COMMAND ${PROGRAM} --print-declaration=man
                OUTPUT_VARIABLE options ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR options STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --print-declaration=man failed: ${errors}")
endif()
file(READ ${TEMPLATE} page)
string(REPLACE "@OPTIONS@\n" "${options}" page "${page}")
string(REPLACE "@PROJECT_VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@TRELVIK_RELEASE_DATE@" "${DATE}" page "${page}")
if(page MATCHES "@[A-Z_]+@")
  message(FATAL_ERROR "${TEMPLATE} holds a placeholder this script does not fill: ${CMAKE_MATCH_0}")
endif()
file(WRITE ${OUT}.part "${page}")
file(RENAME ${OUT}.part ${OUT})

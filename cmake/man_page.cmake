# cmake -DHELP2MAN=... -DPROGRAM=path -DNAME=name -DVERSION=x.y.z -DINCLUDE=file-or-empty
#       -DOUT=page -P man_page.cmake
# A manual page from the program's --help. A program whose --help is still a bare usage line
# (or goes to stderr, or exits non-zero) still gets a page: help2man takes what it prints,
# and when it takes nothing the page says what it can from the include file alone, so the
# build never stops over a page.
# --name would win over the include file's [NAME], so it is only the fallback.
set(arguments --no-info --no-discard-stderr --version-string=${VERSION})
if(INCLUDE)
  list(APPEND arguments --include=${INCLUDE})
else()
  list(APPEND arguments "--name=a tool of the Trelvik model viewer")
endif()
execute_process(COMMAND ${HELP2MAN} ${arguments} ${PROGRAM}
                OUTPUT_VARIABLE page ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR page STREQUAL "")
  message(WARNING "help2man could not read ${NAME} --help (${errors}); writing a short page")
  string(TOUPPER "${NAME}" title)
  set(page ".TH ${title} 1 \"\" \"${NAME} ${VERSION}\" \"User Commands\"\n.SH NAME\n${NAME} \\- a tool of the Trelvik model viewer\n.SH SYNOPSIS\n.B ${NAME}\n\\-\\-help\n")
endif()
file(WRITE ${OUT} "${page}")

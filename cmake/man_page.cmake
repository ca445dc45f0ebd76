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
  # A stand-in of the same name whose --help is one usage line carries the include file's
  # sections into the page all the same.
  message(WARNING "help2man could not read ${NAME} --help (${errors}); the page has no options")
  set(stand_in_dir ${OUT}.stand-in)
  file(MAKE_DIRECTORY ${stand_in_dir})
  file(WRITE ${stand_in_dir}/${NAME} "#!/bin/sh\necho 'Usage: ${NAME} [OPTIONS]...'\n")
  file(CHMOD ${stand_in_dir}/${NAME} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  execute_process(COMMAND ${HELP2MAN} ${arguments} ${stand_in_dir}/${NAME}
                  OUTPUT_VARIABLE page RESULT_VARIABLE result)
  file(REMOVE_RECURSE ${stand_in_dir})
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "help2man cannot write a page for ${NAME}")
  endif()
endif()
file(WRITE ${OUT} "${page}")

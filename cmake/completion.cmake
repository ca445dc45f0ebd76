# cmake -DTEMPLATE=completion/trelvik.bash -DPROGRAMS="path|path|..." -DOUT=file -P completion.cmake
# The one completion file of every program: the hand-written script, then each tool's option
# declaration as it prints it, so the options complete exactly as the programs declare them.
file(READ ${TEMPLATE} script)
string(REPLACE "|" ";" programs "${PROGRAMS}")
foreach(program ${programs})
  execute_process(COMMAND ${program} --print-declaration=bash
                  OUTPUT_VARIABLE declared ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR declared STREQUAL "")
    message(FATAL_ERROR "${program} --print-declaration=bash failed: ${errors}")
  endif()
  string(APPEND script "\n${declared}")
endforeach()
file(WRITE ${OUT}.part "${script}")
file(RENAME ${OUT}.part ${OUT})

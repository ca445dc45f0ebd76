# cmake --install: the programs, the viewer's desktop entry (for "Open with"), the MIME types
# of the model formats and the file manager thumbnailer, all under CMAKE_INSTALL_PREFIX.
include(GNUInstallDirs)

foreach(program trelvik trelvik-info trelvik-shot)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(FILES desktop/trelvik-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME trelvik.xml)

# The entries name the programs by absolute path, and the prefix is known only when installing
# (cmake --install --prefix), so they are filled in then.
set(TRELVIK_ENTRIES)
if(TARGET trelvik)
  list(APPEND TRELVIK_ENTRIES "trelvik.desktop|${CMAKE_INSTALL_DATADIR}/applications")
endif()
if(TARGET trelvik-shot)
  list(APPEND TRELVIK_ENTRIES "trelvik.thumbnailer|${CMAKE_INSTALL_DATADIR}/thumbnailers")
endif()
foreach(entry ${TRELVIK_ENTRIES})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 folder)
  install(CODE "
    set(TRELVIK_BIN_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/desktop/${name}.in\" \"${CMAKE_CURRENT_BINARY_DIR}/desktop/${name}\" @ONLY)
    file(INSTALL \"${CMAKE_CURRENT_BINARY_DIR}/desktop/${name}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${folder}\")
  ")
endforeach()

# Refresh the MIME and desktop caches of the prefix when installing for real (not into a
# staging DESTDIR, where packaging does it) and the tools are there.
install(CODE [[
  if("$ENV{DESTDIR}" STREQUAL "")
    find_program(TRELVIK_UPDATE_MIME update-mime-database)
    find_program(TRELVIK_UPDATE_DESKTOP update-desktop-database)
    if(TRELVIK_UPDATE_MIME)
      execute_process(COMMAND ${TRELVIK_UPDATE_MIME} "${CMAKE_INSTALL_PREFIX}/share/mime" RESULT_VARIABLE result)
    endif()
    if(TRELVIK_UPDATE_DESKTOP)
      execute_process(COMMAND ${TRELVIK_UPDATE_DESKTOP} "${CMAKE_INSTALL_PREFIX}/share/applications" RESULT_VARIABLE result)
    endif()
  endif()
]])

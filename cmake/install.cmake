# cmake --install and the Debian package: the programs with their manual pages and Tab
# completion, the viewer's desktop entry (for "Open with"), its icon and AppStream metadata,
# the MIME types of the model formats and the file manager thumbnailer.
include(GNUInstallDirs)
# Folders made on the way get 755 whatever the umask of the one who builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The AppStream component id (reverse DNS); the metainfo file is named after it.
set(TRELVIK_APPSTREAM_ID org.trelvik.Trelvik)
# The day PROJECT_VERSION was released: the AppStream release and the package changelog carry
# it. Change it together with the version.
set(TRELVIK_RELEASE_DATE 2026-12-22)

find_program(TRELVIK_GZIP gzip)

set(TRELVIK_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# The tools whose option declarations go into the completion file, as "path|path".
set(TRELVIK_DECLARING_PROGRAMS "")

# One program with everything that belongs to it: the binary, its manual page and its
# completion. A program that is not built this time (no OSMesa, no viewer) is skipped, so
# every program the tree may hold can be listed below.
#
# The viewer's manual page is man/trelvik.1 (with @PROJECT_VERSION@ filled in). A tool's page
# is man/PROGRAM.1.in with its OPTIONS filled in from the tool's own option declaration, the
# one its --help prints. Pages are compressed as Debian wants them (gzip -9n: no name or time
# stamp, so the bytes are reproducible).
function(trelvik_install_program program)
  if(NOT TARGET ${program})
    return()
  endif()
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A stripped install (the package) drops the compilers' .comment notes too, as Debian's own
  # stripping does.
  if(CMAKE_OBJCOPY)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\")
      endif()
    ")
  endif()

  set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1)
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/man/${program}.1)
  set(template ${CMAKE_CURRENT_SOURCE_DIR}/man/${program}.1.in)
  if(EXISTS ${source})
    configure_file(${source} ${page} @ONLY)
    set(page_depends ${source})
  elseif(EXISTS ${template})
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DTEMPLATE=${template}
              -DVERSION=${PROJECT_VERSION} -DDATE=${TRELVIK_RELEASE_DATE} -DOUT=${page} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/man_page.cmake
      DEPENDS ${program} ${template} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/man_page.cmake
      COMMENT "Manual page for ${program}" VERBATIM)
    set(page_depends ${program})
  else()
    message(FATAL_ERROR "No manual page for ${program}: write man/${program}.1 or man/${program}.1.in")
  endif()
  if(page AND TRELVIK_GZIP)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${TRELVIK_GZIP} -9nc ${page} > ${page}.gz
      DEPENDS ${page} ${page_depends} VERBATIM)
    add_custom_target(${program}-man ALL DEPENDS ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  elseif(page)
    add_custom_target(${program}-man ALL DEPENDS ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()

  # bash-completion loads a command's completion from a file of the command's name: the
  # viewer's is the one file (installed below), the others link to it.
  if(NOT program STREQUAL "trelvik")
    install(CODE "
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TRELVIK_COMPLETION_DIR}\")
      file(CREATE_LINK trelvik \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TRELVIK_COMPLETION_DIR}/${program}\" SYMBOLIC)
    ")
    set(TRELVIK_DECLARING_PROGRAMS "${TRELVIK_DECLARING_PROGRAMS}|$<TARGET_FILE:${program}>" PARENT_SCOPE)
    set(TRELVIK_DECLARING_TARGETS ${TRELVIK_DECLARING_TARGETS} ${program} PARENT_SCOPE)
  endif()
endfunction()

set(TRELVIK_PROVIDED_BINARIES "")
set(TRELVIK_DECLARING_TARGETS "")
foreach(program trelvik trelvik-info trelvik-shot trelvik-convert)
  trelvik_install_program(${program})
  if(TARGET ${program})
    string(APPEND TRELVIK_PROVIDED_BINARIES "\n    <binary>${program}</binary>")
  endif()
endforeach()

# The one completion file: the script of completion/ and the tools' declarations.
string(REGEX REPLACE "^\\|" "" TRELVIK_DECLARING_PROGRAMS "${TRELVIK_DECLARING_PROGRAMS}")
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/completion/trelvik
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/completion
  COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${CMAKE_CURRENT_SOURCE_DIR}/completion/trelvik.bash
          -DPROGRAMS=${TRELVIK_DECLARING_PROGRAMS} -DOUT=${CMAKE_CURRENT_BINARY_DIR}/completion/trelvik
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/completion.cmake
  DEPENDS ${TRELVIK_DECLARING_TARGETS} ${CMAKE_CURRENT_SOURCE_DIR}/completion/trelvik.bash
          ${CMAKE_CURRENT_SOURCE_DIR}/cmake/completion.cmake
  COMMENT "Bash completion" VERBATIM)
add_custom_target(trelvik-completion ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/completion/trelvik)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/completion/trelvik DESTINATION ${TRELVIK_COMPLETION_DIR})

install(FILES desktop/trelvik-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME trelvik.xml)

# The entries name the programs by absolute path, and the prefix is known only when installing
# (cmake --install --prefix), so they are filled in then.
set(TRELVIK_ENTRIES)
if(TARGET trelvik)
  list(APPEND TRELVIK_ENTRIES "trelvik.desktop|${CMAKE_INSTALL_DATADIR}/applications")
  install(FILES desktop/trelvik.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  configure_file(desktop/trelvik.metainfo.xml.in ${CMAKE_CURRENT_BINARY_DIR}/desktop/trelvik.metainfo.xml @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/desktop/trelvik.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo RENAME ${TRELVIK_APPSTREAM_ID}.metainfo.xml)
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

# A package leaves the MIME and desktop caches to dpkg's triggers, and a staging DESTDIR is
# never the live tree; only a plain install into a prefix refreshes that prefix's caches
# itself, since nothing else will (a prefix outside XDG_DATA_DIRS is read by nobody anyway).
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

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)

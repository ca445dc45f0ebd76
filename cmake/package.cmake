# cpack -G DEB in the build folder: trelvik_VERSION_ARCH.deb holding what cmake --install
# installs, under /usr, with its library dependencies worked out by dpkg-shlibdeps. The MIME,
# desktop and icon caches are left to the triggers of shared-mime-info, desktop-file-utils
# and the icon theme: the package carries no maintainer scripts.

set(TRELVIK_MAINTAINER "Trelvik maintainers <maintainers@trelvik.example>")
set(TRELVIK_SUMMARY "viewer for game model files")

# Debian wants a copyright file and a compressed changelog in the package's doc folder.
set(doc_dir ${CMAKE_CURRENT_BINARY_DIR}/package-doc)
execute_process(COMMAND date -u -R -d "${TRELVIK_RELEASE_DATE}" OUTPUT_VARIABLE changelog_date
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE date_result)
if(NOT date_result EQUAL 0)
  message(FATAL_ERROR "TRELVIK_RELEASE_DATE ${TRELVIK_RELEASE_DATE} is not a date")
endif()
file(WRITE ${doc_dir}/changelog
  "trelvik (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
  "  * Release ${PROJECT_VERSION}.\n\n"
  " -- ${TRELVIK_MAINTAINER}  ${changelog_date}\n")
if(TRELVIK_GZIP)
  add_custom_command(OUTPUT ${doc_dir}/changelog.gz
    COMMAND ${TRELVIK_GZIP} -9nc ${doc_dir}/changelog > ${doc_dir}/changelog.gz
    DEPENDS ${doc_dir}/changelog VERBATIM)
  add_custom_target(trelvik-changelog ALL DEPENDS ${doc_dir}/changelog.gz)
  install(FILES ${doc_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES desktop/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trelvik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TRELVIK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${TRELVIK_SUMMARY}")
# Install with DESTDIR and the real prefix, so the desktop entries name /usr/bin and the
# plain-install cache refresh above stays out of the package.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The summary is the synopsis line; CPack indents this text under it and turns the empty line
# into Debian's paragraph mark.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Trelvik opens X-Ray OGF and object files, 4A-engine model and mesh files,
orion msh, ds2md, DDS textures and 3DS files in one window: turn, move and
zoom the model in wireframe, solid or bounding-box drawing, with a ground
grid, axes and a status overlay.

trelvik-info reports what a file holds (as text or JSON), trelvik-shot
draws pictures of models without a window (file managers use it for
thumbnails of model files) and trelvik-convert writes models out as glTF,
OBJ, PLY, STL, COLLADA or FBX for other tools.")
include(CPack)

# trelvik-shot: the viewer's frame rendered into memory by Mesa's off-screen interface and
# written as PNG. Needs no display server; built only when OSMesa and libpng are there.
option(TRELVIK_SHOT "Build trelvik-shot (needs OSMesa and libpng)" ON)

if(TRELVIK_SHOT AND TARGET trelvik_render)
  if(PkgConfig_FOUND)
    pkg_check_modules(OSMESA IMPORTED_TARGET osmesa)
  endif()
  find_package(PNG)
  if(OSMESA_FOUND AND PNG_FOUND)
    add_library(trelvik_shot STATIC
      tools/shot/shot_options.cpp
      tools/shot/palette.cpp
      tools/shot/shot_batch.cpp
      tools/shot/offscreen.cpp
      tools/shot/texture_thumbnail.cpp)
    # OSMesa comes first on the link line: it carries its own GL entry points, and they must
    # win over the window system's libGL that the frame library also links.
    target_link_libraries(trelvik_shot PUBLIC PkgConfig::OSMESA trelvik_render trelvik_png trelvik_batch trelvik_core)
    target_include_directories(trelvik_shot PRIVATE ${STB_INCLUDE_DIR})
    target_link_libraries(trelvik_shot PRIVATE ${STB_LIBRARY})
    add_executable(trelvik-shot tools/trelvik_shot.cpp)
    target_link_libraries(trelvik-shot PRIVATE PkgConfig::OSMESA trelvik_shot trelvik_core)
  else()
    message(STATUS "trelvik-shot not built: needs OSMesa (libosmesa6-dev) and libpng (libpng-dev)")
  endif()
endif()

# The core library: the model records, every reader, the detail record and texture decoding,
# with no window and no GL. The desktop programs, the tests, the fuzz targets, the web build and
# the Python package all link this one target, so none of them carries a copy of a reader.
#
# Expects lib3ds::lib3ds, SQUISH_INCLUDE_DIR, SQUISH_LIBRARY, STB_INCLUDE_DIR and STB_LIBRARY
# from the including project (the desktop build finds Debian's; a cross build brings its own).
set(TRELVIK_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
configure_file(${TRELVIK_ROOT}/cmake/version.h.in ${CMAKE_CURRENT_BINARY_DIR}/generated/trelvik_version.h @ONLY)

file(GLOB TRELVIK_CORE_SOURCES CONFIGURE_DEPENDS ${TRELVIK_ROOT}/loaders/*.cpp)
list(APPEND TRELVIK_CORE_SOURCES ${TRELVIK_ROOT}/model/model.cpp ${TRELVIK_ROOT}/model/detail.cpp
  ${TRELVIK_ROOT}/model/framing.cpp ${TRELVIK_ROOT}/model/export_mesh.cpp ${TRELVIK_ROOT}/model/pose.cpp)
add_library(trelvik_core STATIC ${TRELVIK_CORE_SOURCES})
target_include_directories(trelvik_core PUBLIC ${TRELVIK_ROOT} ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_include_directories(trelvik_core PRIVATE ${SQUISH_INCLUDE_DIR} ${STB_INCLUDE_DIR})
target_link_libraries(trelvik_core PRIVATE lib3ds::lib3ds ${SQUISH_LIBRARY} ${STB_LIBRARY})

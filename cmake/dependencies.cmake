# The libraries the core library and the batch tools' shared code need, found the way Debian
# installs them. Included by the top-level build and by the Python package's build, so both
# compile the same sources against the same libraries.
find_package(nlohmann_json 3 REQUIRED)
find_package(Threads REQUIRED)
find_package(CLI11 REQUIRED)

# lib3ds ships neither a pkg-config nor a CMake file.
find_path(LIB3DS_INCLUDE_DIR lib3ds/file.h REQUIRED)
find_library(LIB3DS_LIBRARY NAMES 3ds REQUIRED)
if(NOT TARGET lib3ds::lib3ds)
  add_library(lib3ds::lib3ds UNKNOWN IMPORTED)
  set_target_properties(lib3ds::lib3ds PROPERTIES
    IMPORTED_LOCATION "${LIB3DS_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${LIB3DS_INCLUDE_DIR}")
endif()

# Textures: libsquish for the DXT blocks, stb_image for PNG, JPEG, TGA and BMP.
# Debian's libsquish.pc names an include folder that does not exist: find it directly.
find_path(SQUISH_INCLUDE_DIR squish.h REQUIRED)
find_library(SQUISH_LIBRARY NAMES squish REQUIRED)
find_path(STB_INCLUDE_DIR stb/stb_image.h REQUIRED)
find_library(STB_LIBRARY NAMES stb REQUIRED)

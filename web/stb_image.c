// The one translation unit that holds stb_image's code in the browser build (the desktop build
// links Debian's libstb instead).
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

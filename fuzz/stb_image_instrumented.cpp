// stb_image compiled into the fuzz targets with their coverage and sanitizers. The ordinary
// build links Debian's libstb, which the fuzzer could neither see into (no coverage to steer
// the image target's mutations by) nor check (no AddressSanitizer on its reads); the fuzz
// targets find these definitions first.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

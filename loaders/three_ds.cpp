#include "loaders/loaders.h"

bool read3ds(const ByteReader&, Model&, std::string& reason)
{
    reason = "3DS reader not available";
    return false;
}

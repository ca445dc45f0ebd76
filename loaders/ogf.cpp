#include "loaders/loaders.h"

bool readOgfModel(ByteReader&, uint32_t, Model&, std::string& reason)
{
    reason = "OGF reader not available";
    return false;
}

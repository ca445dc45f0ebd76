#include "loaders/loaders.h"

bool read4aModel(ByteReader&, const char*, const FileSource&, Model&, std::string& reason)
{
    reason = "4A-engine reader not available";
    return false;
}

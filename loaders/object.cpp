#include "loaders/loaders.h"

bool readObjectModel(ByteReader&, Model&, std::string& reason)
{
    reason = "X-Ray object reader not available";
    return false;
}

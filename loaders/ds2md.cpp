#include "loaders/loaders.h"

bool readDs2mdModel(ByteReader&, Model&, std::string& reason)
{
    reason = "ds2md reader not available";
    return false;
}

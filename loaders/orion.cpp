#include "loaders/loaders.h"

bool readOrionMesh(ByteReader&, Model&, std::string& reason)
{
    reason = "orion msh reader not available";
    return false;
}

#include "model/detail.h"

void clearDetail(ModelDetail& detail)
{
    detail = ModelDetail();
}

MeshDetail& meshDetail(ModelDetail& detail, uint32_t m)
{
    if (detail.meshes.size() <= m)
        detail.meshes.resize(size_t(m) + 1);
    return detail.meshes[m];
}

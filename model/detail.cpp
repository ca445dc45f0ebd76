/*
 * Resets, grows and marks the record kept beside a Model.
 */
#include "model/detail.h"

void clearDetail(ModelDetail& detail)
{
    detail = ModelDetail();
}

MeshDetail& meshDetail(ModelDetail& detail, uint32_t m)
{
    if (detail.meshes.size() <= m)
        detail.meshes.resize(size_t(m) + 1);
    // Later growth of `meshes` invalidates this reference.
    return detail.meshes[m];
}

void markStoredNormals(ModelDetail* detail, const Model& model)
{
    if (!detail || !model.meshCount)
        return;
    // Touching the last mesh first gives each one an entry.
    meshDetail(*detail, model.meshCount - 1);
    for (MeshDetail& mesh : detail->meshes)
        mesh.storedNormals = true;
}

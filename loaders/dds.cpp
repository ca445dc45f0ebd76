// A DDS texture has no geometry: show it as one flat rectangle with the texture's proportions.
#include <cstring>
#include <new>

#include "loaders/loaders.h"

bool readDdsQuad(ByteReader& file, const ReadContext& context, Model& model, std::string& reason)
{
    uint32_t height = 0, width = 0;
    if (!seekTo(file, 12) || !readU32(file, height) || !readU32(file, width))
        return failLoad(reason, "header is cut short before its width and height");

    MeshVertex quad[4] = {
        {-1, -1, 0, 0, 1},
        {1, -1, 0, 1, 1},
        {1, 1, 0, 1, 0},
        {-1, 1, 0, 0, 0},
    };
    static const uint16_t quadIndices[6] = {0, 3, 1, 1, 3, 2};

    // The longer side spans two units. The larger value is non-zero whenever the sides
    // differ, so neither ratio divides by zero; two zero sides give the square.
    if (width > height) {
        const float a = float(height) / float(width);
        for (MeshVertex& v : quad) v.y *= a;
    } else if (height > width) {
        const float b = float(width) / float(height);
        for (MeshVertex& v : quad) v.x *= b;
    }
    for (MeshVertex& v : quad) v.y = -v.y;

    Mesh* mesh = appendMesh(model);
    Material* material = mesh ? appendMaterial(model) : nullptr;
    if (!material)
        return failLoad(reason, "out of memory");
    mesh->vertices = new (std::nothrow) MeshVertex[4];
    mesh->normals = new (std::nothrow) Vec3[4];
    mesh->indices = new (std::nothrow) uint16_t[6];
    // Drop the extension; a path of four characters or fewer has nothing before it.
    const char* path = context.path;
    const size_t pathLength = std::strlen(path);
    material->textureName = copyString(path, pathLength > 4 ? pathLength - 4 : 0);
    material->shaderName = copyString("default");
    if (!mesh->vertices || !mesh->normals || !mesh->indices || !material->textureName || !material->shaderName)
        return failLoad(reason, "out of memory");
    mesh->vertexCount = 4;
    mesh->indexCount = 6;
    std::memcpy(mesh->vertices, quad, sizeof quad);
    std::memcpy(mesh->indices, quadIndices, sizeof quadIndices);
    for (int i = 0; i < 4; ++i)
        mesh->normals[i] = Vec3{0, 0, -1};
    mesh->materialIndex = 0;
    return true;
}

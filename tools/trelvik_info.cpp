// trelvik-info FILE [--json] [--full] [--seed N]: what the viewer's loader makes of a file,
// without a window. Colours come from rand() seeded with --seed, so output is reproducible.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "loaders/loaders.h"

namespace {

nlohmann::json vec(const Vec3& v) { return nlohmann::json::array({v.x, v.y, v.z}); }
nlohmann::json rgb(const uint8_t c[3]) { return nlohmann::json::array({c[0], c[1], c[2]}); }

nlohmann::json toJson(const Model& model, bool full)
{
    nlohmann::json out;
    out["formatTag"] = model.formatTag;
    out["meshCount"] = model.meshCount;
    out["materialCount"] = model.materialCount;
    out["vertexTotal"] = model.vertexTotal;
    out["indexTotal"] = model.indexTotal;
    out["triangleCount"] = model.indexTotal / 3;
    out["center"] = vec(model.center);
    nlohmann::json meshes = nlohmann::json::array();
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        const Mesh& mesh = model.meshes[m];
        nlohmann::json j;
        j["vertexCount"] = mesh.vertexCount;
        j["indexCount"] = mesh.indexCount;
        j["materialIndex"] = mesh.materialIndex;
        j["boxMin"] = vec(mesh.boxMin);
        j["boxMax"] = vec(mesh.boxMax);
        j["center"] = vec(mesh.center);
        j["radius"] = mesh.radius;
        if (full) {
            nlohmann::json vertices = nlohmann::json::array(), normals = nlohmann::json::array(),
                           indices = nlohmann::json::array();
            for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
                const MeshVertex& v = mesh.vertices[i];
                vertices.push_back({v.x, v.y, v.z, v.u, v.v});
                normals.push_back(vec(mesh.normals[i]));
            }
            for (uint32_t i = 0; i < mesh.indexCount; ++i)
                indices.push_back(mesh.indices[i]);
            j["vertices"] = std::move(vertices);
            j["normals"] = std::move(normals);
            j["indices"] = std::move(indices);
        }
        meshes.push_back(std::move(j));
    }
    out["meshes"] = std::move(meshes);
    nlohmann::json materials = nlohmann::json::array();
    for (uint32_t i = 0; i < model.materialCount; ++i) {
        const Material& material = model.materials[i];
        materials.push_back({{"textureName", material.textureName},
                             {"shaderName", material.shaderName},
                             {"litColor", rgb(material.litColor)},
                             {"unlitColor", rgb(material.unlitColor)}});
    }
    out["materials"] = std::move(materials);
    return out;
}

void printText(const Model& model, bool full)
{
    std::printf("format 0x%X: %u meshes, %u materials, %u vertices, %u indices, %u triangles\n", model.formatTag,
                model.meshCount, model.materialCount, model.vertexTotal, model.indexTotal, model.indexTotal / 3);
    std::printf("center %g %g %g\n", model.center.x, model.center.y, model.center.z);
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        const Mesh& mesh = model.meshes[m];
        std::printf("mesh %u: %u vertices, %u indices, material %d, box (%g %g %g)-(%g %g %g), radius %g\n", m,
                    mesh.vertexCount, mesh.indexCount, mesh.materialIndex, mesh.boxMin.x, mesh.boxMin.y,
                    mesh.boxMin.z, mesh.boxMax.x, mesh.boxMax.y, mesh.boxMax.z, mesh.radius);
        if (!full)
            continue;
        for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
            const MeshVertex& v = mesh.vertices[i];
            const Vec3& n = mesh.normals[i];
            std::printf("  v %u: %g %g %g  uv %g %g  n %g %g %g\n", i, v.x, v.y, v.z, v.u, v.v, n.x, n.y, n.z);
        }
        for (uint32_t i = 0; i + 2 < mesh.indexCount; i += 3)
            std::printf("  tri %u: %u %u %u\n", i / 3, mesh.indices[i], mesh.indices[i + 1], mesh.indices[i + 2]);
    }
    for (uint32_t i = 0; i < model.materialCount; ++i) {
        const Material& material = model.materials[i];
        std::printf("material %u: texture \"%s\", shader \"%s\", colour %u %u %u\n", i, material.textureName,
                    material.shaderName, material.litColor[0], material.litColor[1], material.litColor[2]);
    }
}

int usage()
{
    std::fprintf(stderr, "usage: trelvik-info FILE [--json] [--full] [--seed N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const char* path = nullptr;
    bool json = false, full = false;
    unsigned seed = 1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--json")) json = true;
        else if (!std::strcmp(argv[i], "--full")) full = true;
        else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc) seed = unsigned(std::strtoul(argv[++i], nullptr, 10));
        else if (argv[i][0] == '-' && argv[i][1] == '-') return usage();
        else if (!path) path = argv[i];
        else return usage();
    }
    if (!path)
        return usage();

    std::srand(seed);
    std::string reason;
    // It never draws, so no wireframe edges.
    Model* model = loadModel(path, reason, false);
    if (!model) {
        std::fprintf(stderr, "trelvik-info: %s: %s\n", path, reason.c_str());
        return 1;
    }
    if (json) {
        // Texture names in game files are often not UTF-8; replace rather than throw.
        const std::string text = toJson(*model, full).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        std::printf("%s\n", text.c_str());
    } else {
        printText(*model, full);
    }
    destroyModel(model);
    return 0;
}

/*
 * Prepares a model's textured meshes from its detail record and draws them with fixed-function
 * OpenGL client arrays. bindModelDetail runs first and turns the export scene into the binding's
 * mesh list, or leaves that list empty. drawSolidTextured then sets the GL state, picks the plain
 * or the detailed path by whether the list is empty, and puts the state back. The binding keeps
 * pointers to meshes, so these must still exist at every draw. GL_VERTEX_ARRAY is not switched
 * here, so the caller must have enabled it.
 */
#include "model/texture_draw.h"

#include <GL/gl.h>

#include <new>

#include "model/detail.h"
#include "model/export_mesh.h"

namespace {

// The Model material an export material stands for; a file material no Model mesh names
// draws as the mesh's own.
uint32_t modelMaterialOf(const ExportScene& scene, int32_t material, const Mesh& mesh)
{
    // The sign is tested before the cast, since -1 as size_t would be a huge index. Both a bad
    // index and an entry with a negative modelMaterial end as -1, which selects the mesh's own
    // material.
    const int32_t j = material >= 0 && size_t(material) < scene.materials.size()
                          ? scene.materials[size_t(material)].modelMaterial
                          : -1;
    return uint32_t(j >= 0 ? j : mesh.materialIndex);
}

// True when the export mesh would draw just as the plain Mesh does. The caller passes the material
// already mapped to the Model's numbering, because the primitive's own number counts export
// materials.
bool changesNothing(const ExportMesh& mesh, uint32_t material)
{
    return mesh.vertexSource.empty() && mesh.normals.empty() && mesh.indices.empty() && mesh.primitives.size() == 1 &&
           material == uint32_t(mesh.mesh->materialIndex);
}

} // namespace

bool bindModelDetail(const Model& model, const ModelDetail& detail, TextureBinding& binding, std::string& reason)
{
    // Cleared before anything can fail, so after a false return the model still draws through its
    // plain meshes.
    binding.meshes.clear();
    ExportScene scene;
    if (!buildExportScene(model, &detail, scene, reason))
        return false;
    try {
        bool changed = false;
        // Filled apart from the binding and moved in only at the end, so the binding holds either
        // the whole list or nothing.
        std::vector<TexturedMesh> meshes(scene.meshes.size());
        for (size_t m = 0; m < scene.meshes.size(); ++m) {
            const ExportMesh& from = scene.meshes[m];
            TexturedMesh& to = meshes[m];
            to.mesh = from.mesh;
            to.modelMesh = from.modelMesh;
            for (const ExportPrimitive& p : from.primitives)
                to.parts.push_back({modelMaterialOf(scene, p.material, *from.mesh), p.firstIndex, p.indexCount});
            // An unchanged mesh keeps its entry with one part and empty arrays: once any mesh
            // differs, the list replaces the plain path for the whole model.
            if (to.parts.size() == 1 && changesNothing(from, to.parts[0].material))
                continue;
            changed = true;
            to.vertexSource = from.vertexSource;
            // Copies out one vertex per entry: a vertexSource of 0, 1, 1 gives three vertices, the
            // last two alike but free to carry different normals.
            if (!from.vertexSource.empty()) {
                to.vertices.resize(from.vertexSource.size());
                for (size_t i = 0; i < from.vertexSource.size(); ++i)
                    to.vertices[i] = from.mesh->vertices[from.vertexSource[i]];
            }
            // Reached through the scene because `from` is const, and std::move on a const vector
            // would copy it.
            to.normals = std::move(scene.meshes[m].normals);
            to.indices = std::move(scene.meshes[m].indices);
        }
        if (changed)
            binding.meshes = std::move(meshes);
        return true;
    } catch (const std::bad_alloc&) {
        binding.meshes.clear();
        reason = "out of memory while preparing the meshes";
        return false;
    }
}

namespace {

// The texture (with its alpha test) or the colour of Model material `materialIndex`.
void useMaterial(const Model& model, uint32_t materialIndex, bool lit, const TextureBinding& textures)
{
    const Material& material = model.materials[materialIndex];
    // The name list may be shorter than the material list; a material past its end counts as
    // untextured.
    const GLuint name = materialIndex < textures.glNames.size() ? textures.glNames[materialIndex] : 0;
    if (name) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, name);
        // Set both ways, since the previous material's setting would otherwise carry over.
        if (materialIndex < textures.alphaTested.size() && textures.alphaTested[materialIndex])
            glEnable(GL_ALPHA_TEST);
        else
            glDisable(GL_ALPHA_TEST);
        glColor3ub(255, 255, 255);
    } else {
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_ALPHA_TEST);
        glColor3ubv(lit ? material.litColor : material.unlitColor);
    }
}

void drawMeshes(const Model& model, bool lit, const TextureBinding& textures)
{
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        const Mesh& mesh = model.meshes[m];
        useMaterial(model, uint32_t(mesh.materialIndex), lit, textures);
        if (lit)
            glNormalPointer(GL_FLOAT, sizeof(Vec3), mesh.normals);
        glVertexPointer(3, GL_FLOAT, sizeof(MeshVertex), mesh.vertices);
        // Texture coordinates are interleaved with the positions, hence the same stride and a
        // start at u.
        glTexCoordPointer(2, GL_FLOAT, sizeof(MeshVertex), mesh.vertices ? &mesh.vertices->u : nullptr);
        glDrawElements(GL_TRIANGLES, GLsizei(mesh.indexCount), GL_UNSIGNED_SHORT, mesh.indices);
    }
}

void drawDetailMeshes(const Model& model, bool lit, const TextureBinding& textures)
{
    // A posed copy of the Model (its meshes' vertices elsewhere): the split vertices are taken
    // from the pose, and lit with the pose's turned normals, since the file's own normals
    // belong to the bind pose.
    static std::vector<MeshVertex> posedVertices;
    // Static so their storage is reused between draws. The next mesh may overwrite them, because
    // glDrawElements has read the client arrays by the time it returns.
    static std::vector<Vec3> posedNormals;
    for (const TexturedMesh& t : textures.meshes) {
        const MeshVertex* vertices = t.vertices.empty() ? t.mesh->vertices : t.vertices.data();
        const Vec3* normals = t.normals.empty() ? t.mesh->normals : t.normals.data();
        const Mesh* shown = t.modelMesh < model.meshCount ? &model.meshes[t.modelMesh] : nullptr;
        // A different vertex pointer is what marks a posed copy. The counts must match too, as
        // vertexSource indexes the posed arrays; otherwise the bind pose is drawn.
        if (shown && shown->vertices != t.mesh->vertices && shown->vertexCount == t.mesh->vertexCount) {
            if (t.vertexSource.empty()) {
                vertices = shown->vertices;
                normals = shown->normals;
            } else {
                posedVertices.resize(t.vertexSource.size());
                posedNormals.resize(t.vertexSource.size());
                for (size_t i = 0; i < t.vertexSource.size(); ++i) {
                    posedVertices[i] = shown->vertices[t.vertexSource[i]];
                    posedNormals[i] = shown->normals[t.vertexSource[i]];
                }
                vertices = posedVertices.data();
                normals = posedNormals.data();
            }
        }
        if (lit)
            glNormalPointer(GL_FLOAT, sizeof(Vec3), normals);
        glVertexPointer(3, GL_FLOAT, sizeof(MeshVertex), vertices);
        glTexCoordPointer(2, GL_FLOAT, sizeof(MeshVertex), vertices ? &vertices->u : nullptr);
        for (const TexturedMesh::Part& part : t.parts) {
            // Checked here because useMaterial indexes the material array directly.
            if (part.material >= model.materialCount)
                continue;
            useMaterial(model, part.material, lit, textures);
            // The type must match the array: the Mesh's indices are 16-bit, the binding's own
            // 32-bit. firstIndex counts indices, so 300 starts 600 bytes into the former and 1200
            // into the latter.
            if (t.indices.empty())
                glDrawElements(GL_TRIANGLES, GLsizei(part.indexCount), GL_UNSIGNED_SHORT, t.mesh->indices + part.firstIndex);
            else
                glDrawElements(GL_TRIANGLES, GLsizei(part.indexCount), GL_UNSIGNED_INT, t.indices.data() + part.firstIndex);
        }
    }
}

} // namespace

void drawSolidTextured(const Model& model, uint8_t variant, const TextureBinding& textures)
{
    const bool lit = variant != 0;
    if (lit) {
        glEnable(GL_LIGHTING);
        glEnableClientState(GL_NORMAL_ARRAY);
    }
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Foliage and fences: a texel is kept from half alpha up.
    glAlphaFunc(GL_GEQUAL, 0.5f);
    if (textures.meshes.empty())
        drawMeshes(model, lit, textures);
    else
        drawDetailMeshes(model, lit, textures);
    // These are fixed values, not ones saved on entry, so they must change together with the
    // frame's own setup.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.0f);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (lit) {
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisable(GL_LIGHTING);
    }
}

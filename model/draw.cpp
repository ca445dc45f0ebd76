#include "model/draw.h"

#include <GL/gl.h>

#include "model/texture_draw.h"

namespace {

// One GL_LINES draw of each triangle's three edges rasterises the same pixels as a line loop
// per triangle, without 100,000 draw calls for a 100,000-triangle model.
void drawEdgeList(const Mesh& mesh)
{
    glVertexPointer(3, GL_FLOAT, sizeof(MeshVertex), mesh.vertices);
    glDrawElements(GL_LINES, GLsizei(mesh.edgeIndexCount), GL_UNSIGNED_SHORT, mesh.edgeIndices);
}

} // namespace

void (*outlineMesh)(const Mesh& mesh) = drawEdgeList;

namespace {

void drawWireframe(const Model& model, uint8_t variant)
{
    if (variant == 1)
        glColor3ub(255, 255, 0);
    else if (variant == 2)
        glColor3ub(255, 255, 255);
    else
        glColor3ub(0, 0, 0);
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        const Mesh& mesh = model.meshes[m];
        if (mesh.edgeIndexCount != 0)
            outlineMesh(mesh);
    }
}

void drawSolid(const Model& model, uint8_t variant)
{
    const bool lit = variant != 0;
    if (lit) {
        glEnable(GL_LIGHTING);
        glEnableClientState(GL_NORMAL_ARRAY);
    }
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        const Mesh& mesh = model.meshes[m];
        const Material& material = model.materials[mesh.materialIndex];
        if (lit) {
            glColor3ubv(material.litColor);
            glNormalPointer(GL_FLOAT, sizeof(Vec3), mesh.normals);
        } else {
            glColor3ubv(material.unlitColor);
        }
        glVertexPointer(3, GL_FLOAT, sizeof(MeshVertex), mesh.vertices);
        glDrawElements(GL_TRIANGLES, GLsizei(mesh.indexCount), GL_UNSIGNED_SHORT, mesh.indices);
    }
    if (lit) {
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisable(GL_LIGHTING);
    }
}

void drawBoxes(const Model& model)
{
    glColor3ub(255, 255, 0);
    for (uint32_t i = 0; i < model.meshCount; ++i) {
        const Vec3& m = model.meshes[i].boxMin;
        const Vec3& M = model.meshes[i].boxMax;
        glBegin(GL_LINE_LOOP);
        glVertex3f(m.x, m.y, m.z);
        glVertex3f(m.x, M.y, m.z);
        glVertex3f(M.x, M.y, m.z);
        glVertex3f(M.x, m.y, m.z);
        glVertex3f(M.x, m.y, M.z);
        glVertex3f(M.x, M.y, M.z);
        glVertex3f(m.x, M.y, M.z);
        glVertex3f(m.x, m.y, M.z);
        glEnd();
        glBegin(GL_LINES);
        glVertex3f(m.x, m.y, m.z); glVertex3f(M.x, m.y, m.z);
        glVertex3f(m.x, m.y, M.z); glVertex3f(M.x, m.y, M.z);
        glVertex3f(m.x, M.y, m.z); glVertex3f(m.x, M.y, M.z);
        glVertex3f(M.x, M.y, m.z); glVertex3f(M.x, M.y, M.z);
        glEnd();
    }
}

} // namespace

void drawModel(const Model* model, uint8_t mode, uint8_t variant) { drawModel(model, mode, variant, nullptr); }

void drawModel(const Model* model, uint8_t mode, uint8_t variant, const TextureBinding* textures)
{
    if (!model)
        return;
    switch (mode) {
    case 0: drawWireframe(*model, variant); break;
    case 1:
        if (textures)
            drawSolidTextured(*model, variant, *textures);
        else
            drawSolid(*model, variant);
        break;
    case 2: drawBoxes(*model); break;
    default: break;
    }
}

#include "model/draw.h"

#include <GL/gl.h>

namespace {

void outlineTriangles(const Mesh& mesh)
{
    glVertexPointer(3, GL_FLOAT, sizeof(MeshVertex), mesh.vertices);
    glDrawElements(GL_TRIANGLES, GLsizei(mesh.indexCount), GL_UNSIGNED_SHORT, mesh.indices);
}

} // namespace

void (*outlineMesh)(const Mesh& mesh) = outlineTriangles;

namespace {

void drawWireframe(const Model& model, uint8_t variant)
{
    if (variant == 1)
        glColor3ub(255, 255, 0);
    else if (variant == 2)
        glColor3ub(255, 255, 255);
    else
        glColor3ub(0, 0, 0);
    // Polygons drawn as lines are outlined edge by edge in their own vertex order, which is
    // exactly one line loop per triangle, in one draw per mesh straight from the triangle
    // list. Outlines are drawn for back faces too, so culling is off while they are drawn.
    const GLboolean culling = glIsEnabled(GL_CULL_FACE);
    if (culling)
        glDisable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        const Mesh& mesh = model.meshes[m];
        if (mesh.indexCount != 0)
            outlineMesh(mesh);
    }
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    if (culling)
        glEnable(GL_CULL_FACE);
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

void drawModel(const Model* model, uint8_t mode, uint8_t variant)
{
    if (!model)
        return;
    switch (mode) {
    case 0: drawWireframe(*model, variant); break;
    case 1: drawSolid(*model, variant); break;
    case 2: drawBoxes(*model); break;
    default: break;
    }
}

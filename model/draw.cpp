/*
 * Draws a Model with fixed-function OpenGL as outlines, solid triangles or boxes. Both drawModel
 * overloads end in one switch on the mode, which picks a helper that walks the meshes. Outlines go
 * through the outlineMesh pointer, so the edge drawing can be swapped at run time. Colours set
 * here stay current in the GL context afterwards.
 */
#include "model/draw.h"

#include <GL/gl.h>

#include "model/texture_draw.h"

namespace {

// The triangles' directed edges as the load chained them: llvmpipe rasterises each segment
// of a strip as it would the same pair in GL_LINES, so this is the picture of a line loop per
// triangle, with half the indices and a draw call per long walk instead of per triangle.
void drawEdgeList(const Mesh& mesh)
{
    glVertexPointer(3, GL_FLOAT, sizeof(MeshVertex), mesh.vertices);
    if (mesh.edgeLineIndexCount != 0)
        glDrawElements(GL_LINES, GLsizei(mesh.edgeLineIndexCount), GL_UNSIGNED_SHORT, mesh.edgeIndices);
    // Strips follow the line pairs in the same index array, and edgeStripEnds holds absolute ends.
    // With 12 line indices and ends 40 and 70, the strips cover 12..39 and 40..69.
    uint32_t from = mesh.edgeLineIndexCount;
    for (uint32_t k = 0; k < mesh.edgeStripCount; from = mesh.edgeStripEnds[k++])
        glDrawElements(GL_LINE_STRIP, GLsizei(mesh.edgeStripEnds[k] - from), GL_UNSIGNED_SHORT, mesh.edgeIndices + from);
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
        // A mesh without edge data is skipped, so an outlineMesh replacement is not called for it
        // either.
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
        // The index is not checked here, so each mesh must already name an existing material, even
        // when drawn unlit.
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
    // The normal array must go off again, or later draws would still read normals through the last
    // mesh's pointer.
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
        // The loop visits all eight corners and closes itself, giving eight of the box's twelve
        // edges; the four separate lines below add the rest.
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

/*
 * Draws every mesh of a model as filled triangles from client-side arrays, with one glDrawElements
 * call per mesh. State shared by the whole pass is set before the loop, and the choice between
 * texture and flat colour is made for each mesh inside it. The arrays are read straight from the
 * model's memory, so the pointers are set again for every mesh.
 */
#include "model/texture_draw.h"

#include <GL/gl.h>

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
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        const Mesh& mesh = model.meshes[m];
        const uint32_t materialIndex = uint32_t(mesh.materialIndex);
        const Material& material = model.materials[materialIndex];
        // A material past the end of glNames counts as untextured, so an empty binding draws the
        // whole model in plain colours.
        const GLuint name = materialIndex < textures.glNames.size() ? textures.glNames[materialIndex] : 0;
        if (name) {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, name);
            if (materialIndex < textures.alphaTested.size() && textures.alphaTested[materialIndex])
                glEnable(GL_ALPHA_TEST);
            else
                glDisable(GL_ALPHA_TEST);
            // White is the neutral factor for GL_MODULATE; a material colour left from the
            // previous mesh would tint the texture.
            glColor3ub(255, 255, 255);
        } else {
            glDisable(GL_TEXTURE_2D);
            glDisable(GL_ALPHA_TEST);
            glColor3ubv(lit ? material.litColor : material.unlitColor);
        }
        if (lit)
            glNormalPointer(GL_FLOAT, sizeof(Vec3), mesh.normals);
        glVertexPointer(3, GL_FLOAT, sizeof(MeshVertex), mesh.vertices);
        // u follows x, y and z, so texture coordinates start 12 bytes into the record and share
        // its 20-byte stride.
        glTexCoordPointer(2, GL_FLOAT, sizeof(MeshVertex), mesh.vertices ? &mesh.vertices->u : nullptr);
        glDrawElements(GL_TRIANGLES, GLsizei(mesh.indexCount), GL_UNSIGNED_SHORT, mesh.indices);
    }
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

/*
 * Gathers the driver's identity strings and two texture limits and shows them in a message box.
 * showGlInfo asks GL, clears the errors its queries may raise and passes plain values to
 * formatGlInfo, which makes no GL calls and so needs no context. The text goes through
 * viewState.textBuffer, which the overlay and the window title also use, so it holds only until
 * the next of them is written.
 */
#include <cstdio>

#include <GL/gl.h>

#include "app/view_state.h"

#ifndef GL_SHADING_LANGUAGE_VERSION
#define GL_SHADING_LANGUAGE_VERSION 0x8B8C
#endif
#ifndef GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT 0x84FF
#endif

int formatGlInfo(char* out, int size, const char* vendor, const char* renderer, const char* version,
                 const char* glsl, int maxTextureSize, float maxAnisotropy)
{
    // With no room even for a terminator, `out` is left untouched.
    if (size <= 0)
        return 0;
    // A driver without a shading language answers null; that must not reach the formatting.
    auto shown = [](const char* s) { return s ? s : "n/a"; };
    const int written = std::snprintf(out, size_t(size),
                                      "Vendor: %s\rRenderer: %s\rVersion: %s\rGLSL version: %s\rMaximum texture "
                                      "size: %dx%d\rMaximum anisotropy: %.1f",
                                      shown(vendor), shown(renderer), shown(version), shown(glsl), maxTextureSize,
                                      maxTextureSize, double(maxAnisotropy));
    if (written < 0) {
        out[0] = '\0';
        return 0;
    }
    return written < size ? written : size - 1;
}

void showGlInfo()
{
    // A failed query writes nothing, so these zeros are what the panel then shows.
    GLint maxTextureSize = 0;
    GLfloat maxAnisotropy = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy);
    // The query above fails on drivers without the extension; its error is of no interest.
    // Bounded: without a context some dispatchers report an error on every call.
    for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {}
    const char* glsl = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    // The shading language query can fail as well; an error left pending would be taken for an
    // upload failure by the glGetError check in uploadLevels.
    for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {}
    formatGlInfo(viewState.textBuffer, int(sizeof viewState.textBuffer), vendor, renderer, version, glsl,
                 maxTextureSize, maxAnisotropy);
    glFinish();
    if (viewState.overlayDc && viewState.overlayDc->messageBox)
        viewState.overlayDc->messageBox("OpenGL Info Panel", viewState.textBuffer);
}

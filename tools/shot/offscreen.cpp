#include "tools/shot/offscreen.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <new>

#include <GL/osmesa.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include "app/pose_view.h"
#include "app/textures.h"
#include "app/view_state.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "model/framing.h"
#include "tools/common/model_files.h"
#include "tools/shot/palette.h"

namespace {

// Any 4:3 screen makes the viewer's aspect correction (for a 4:3 display) exactly
// width / height: square pixels, which is what an image file wants.
constexpr int squarePixelScreenWidth = 1280;
constexpr int squarePixelScreenHeight = 960;

int screenWidth = squarePixelScreenWidth;
int screenHeight = squarePixelScreenHeight;

// Single-buffered: the frame is complete once the GL work is.
void finishFrame() { glFinish(); }
void reportScreenSize(int& width, int& height)
{
    width = screenWidth;
    height = screenHeight;
}

const WindowSurface offscreenSurface = {finishFrame, reportScreenSize, nullptr, nullptr, nullptr};

// One context for every image the process draws: making one costs more than drawing a
// thumbnail (llvmpipe starts its threads and compiles its shaders per context). Each image
// starts from the state a new context has (pushed once, popped after every image).
struct Context {
    OSMesaContext context = nullptr;
    unsigned char* buffer = nullptr;
    size_t bufferBytes = 0;
    OverlayFont* labelFont = nullptr;
    bool labelFontTried = false;
};

// Kept until the process ends and never torn down: at exit Mesa's own state may be gone
// before a destructor of ours would run.
Context& sharedContext()
{
    static Context* gl = new Context;
    return *gl;
}

void applyOptions(const ShotOptions& options, ViewState& state)
{
    applyStartView(state);
    state.drawMode = options.drawMode;
    state.lightMode = options.lightMode;
    state.hideGuides = options.noGuides ? 1 : 0;
    state.bgIndex = options.background;
    state.rotX = options.rotX;
    state.rotY = options.rotY;
    state.rotZ = options.rotZ;
    state.zoom = options.zoom;
    state.tranX = options.tranX;
    state.tranY = options.tranY;
    state.tranZ = options.tranZ;
    if (options.fovY > 0)
        state.fovY = options.fovY;
    state.aspectIndex = options.aspectIndex;
    const float* colour = backgroundColors[state.bgIndex];
    glClearColor(colour[0], colour[1], colour[2], 0.0f);
    // What the viewer's light key sets up when it turns the light on in solid mode; the
    // frame only aims the light.
    if (state.drawMode == 1 && state.lightMode != 0)
        switchOnLight0();
}

// The viewer's projection cannot hold a model of any size between its fixed planes, so the
// thumbnail sets its own: the viewer's camera direction, cropped to the model.
void drawThumbnail(const ShotOptions& options, ViewState& state, int bottom)
{
    Vec3 low{}, high{};
    if (!state.model) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);   // a contact sheet cell for a file that failed
        return;
    }
    // The pose drawn is what is framed.
    if (!modelBounds(*poseModelToDraw(state.model), low, high)) {
        reshapeView(options.width, options.height);
        return;
    }
    const Framing framing = frameBox(low, high, state.rotX, state.rotY, state.rotZ, state.fovY, 0.9f,
                                     double(options.width) / double(options.height));
    state.zoom = framing.zoom;
    state.tranX = framing.tranX;
    state.tranY = framing.tranY;
    state.tranZ = framing.tranZ;
    state.viewWidth = options.width;
    state.viewHeight = options.height;
    glViewport(0, bottom, options.width, options.height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(framing.left, framing.right, framing.bottom, framing.top, framing.nearPlane, framing.farPlane);
    glMatrixMode(GL_MODELVIEW);
    displayFrame();
}

// The label strip of a contact sheet cell, under the picture: the text centred, cut with
// "..." when it is wider than the cell.
void drawLabel(const ShotOptions& options, int imageHeight, Context& gl)
{
    glViewport(0, 0, options.width, imageHeight);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, options.width, shotLabelHeight);
    glClearColor(0.12f, 0.12f, 0.12f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    if (!gl.labelFontTried) {
        gl.labelFont = createOverlayFont("Verdana", 9);
        gl.labelFontTried = true;
    }
    OverlayFont* font = gl.labelFont;
    if (!font)
        return;
    if (options.labelFailed)
        setTextColor(font, 255, 110, 110);
    else
        setTextColor(font, 255, 255, 255);
    std::string text = options.label;
    const int room = options.width - 4;
    if (textWidth(font, text.data(), int(text.size())) > room) {
        while (!text.empty() && textWidth(font, (text + "...").data(), int(text.size()) + 3) > room)
            text.pop_back();
        text += "...";
    }
    const int width = textWidth(font, text.data(), int(text.size()));
    const int top = options.height + (shotLabelHeight - overlayLineHeight(font)) / 2;
    textOut(font, std::max(0, (options.width - width) / 2), top, text.data(), int(text.size()));
    glFinish();
}

} // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRELVIK_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TRELVIK_LEAK_CHECKED)
// Mesa keeps the framebuffers it makes for OSMesaMakeCurrent until the process ends, and
// fontconfig part of its configuration; those are the libraries', not leaks of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libOSMesa.so\nleak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace {

// The pose the options ask for into poseView; the bind pose unless they ask for one. Only the
// skeleton is copied: the rest of the record is the textured view's.
bool applyPose(const ShotOptions& options, const ModelDetail* detail, std::string& reason)
{
    ModelDetail skeleton;
    if (detail && options.posing()) {
        skeleton.bones = detail->bones;
        skeleton.motions = detail->motions;
        skeleton.meshes.resize(detail->meshes.size());
        for (size_t m = 0; m < detail->meshes.size(); ++m)
            skeleton.meshes[m].weights = detail->meshes[m].weights;
    }
    setPoseDetail(std::move(skeleton));
    poseView.skeletonShown = options.skeleton;
    if (options.motion.empty() && !options.frameGiven)
        return true;
    const int motion = findMotion(poseView.detail, options.motion.empty() ? "1" : options.motion, reason);
    if (motion < 0)
        return false;
    selectMotion(motion);
    if (options.frameGiven)
        setPoseFrame(options.frame);
    return true;
}

} // namespace

bool renderShot(const ShotOptions& options, Model* model, RgbImage& image, std::string& reason,
                const ModelDetail* detail, std::vector<std::string>* read)
{
    static std::mutex oneAtATime;
    std::lock_guard<std::mutex> guard(oneAtATime);
    if (!applyPose(options, detail, reason)) {
        setPoseDetail(ModelDetail{});
        return false;
    }
    const int width = options.width;
    const int height = options.height + (options.label.empty() ? 0 : shotLabelHeight);
    if (width <= 0 || height <= 0 || width > maxShotSide || height > maxShotSide) {
        reason = "image size out of range";
        return false;
    }
    Context& gl = sharedContext();
    const bool fresh = !gl.context;
    // The viewer's window has a 24-bit RGB colour buffer with a depth buffer and no stencil.
    if (fresh)
        gl.context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    if (!gl.context) {
        reason = "cannot create an off-screen GL context";
        return false;
    }
    const size_t bytes = size_t(width) * size_t(height) * 4;
    if (bytes > gl.bufferBytes) {
        delete[] gl.buffer;
        gl.bufferBytes = 0;
        gl.buffer = new (std::nothrow) unsigned char[bytes];
        if (!gl.buffer) {
            reason = "not enough memory for a " + std::to_string(width) + "x" + std::to_string(height) + " image";
            return false;
        }
        gl.bufferBytes = bytes;
    }
    if (!OSMesaMakeCurrent(gl.context, gl.buffer, GL_UNSIGNED_BYTE, width, height)) {
        reason = "cannot make the off-screen GL context current at " + std::to_string(width) + "x" +
                 std::to_string(height);
        return false;
    }
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    for (GLenum matrix : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
        glMatrixMode(matrix);
        glLoadIdentity();
    }

    if (options.screenWidth > 0 && options.screenHeight > 0) {
        screenWidth = options.screenWidth;
        screenHeight = options.screenHeight;
    } else {
        screenWidth = squarePixelScreenWidth;
        screenHeight = squarePixelScreenHeight;
    }

    // The same state, in the same order, as the viewer's start-up.
    ViewState& state = viewState;
    resetViewStateStatics(state);
    state.overlayDc = &offscreenSurface;
    applyInitialGlState();
    if (options.overlay) {
        state.overlayFont = createOverlayFont("Verdana", 9);
        setTextColor(state.overlayFont, 255, 255, 255);
    }
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glEnableClientState(GL_VERTEX_ARRAY);
    state.counterFrequency = counterFrequency();
    // Thumbnails are the same every time and tell materials apart, whatever the seed.
    if (model && options.thumbnailSize > 0)
        applyThumbnailPalette(*model);
    state.model = model;
    applyOptions(options, state);
    if (options.view == ShotView::largest && model) {
        const Vec3 turn = largestViewTurn(*poseModelToDraw(model));
        state.rotX = turn.x;
        state.rotY = turn.y;
        state.rotZ = turn.z;
    }
    TextureBinding textures;
    // Only solid mode draws textures: no file is read for a wireframe or box picture.
    if (options.textured && model && options.drawMode == 1) {
        TextureSearch search;
        search.extraRoots = options.textureDirs;
        search.index = runTextureIndex();
        std::vector<std::string> problems;
        loadTexturesForView(*model, options.inputPath, search, textures, problems, detail, read);
        // A texture that is not found is a note, not a failure: --quiet keeps it to itself.
        for (const std::string& problem : problems)
            if (!options.quiet)
                std::fprintf(stderr, "trelvik-shot: texture %s\n", problem.c_str());
        state.textures = &textures;
        state.texturesShown = 1;
    }

    if (options.thumbnailSize > 0)
        drawThumbnail(options, state, height - options.height);
    else
        reshapeView(width, height);
    glFinish();
    if (!options.label.empty())
        drawLabel(options, height, gl);

    // Mesa's off-screen image has its bottom row first. The clear leaves alpha 0 and every
    // fragment drawn has more (the alpha test drops texels under half), so alpha marks what
    // the model covers; covered pixels are made opaque, since a texture's alpha is not always
    // meant as transparency.
    const int channels = options.transparent ? 4 : 3;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.pixels.resize(size_t(width) * size_t(height) * size_t(channels));
    for (int y = 0; y < height; ++y) {
        const unsigned char* from = gl.buffer + size_t(height - 1 - y) * size_t(width) * 4;
        uint8_t* to = image.pixels.data() + size_t(y) * size_t(width) * size_t(channels);
        for (int x = 0; x < width; ++x) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            if (channels == 4)
                to[3] = from[3] ? 255 : 0;
            from += 4;
            to += channels;
        }
    }
    destroyOverlayFont(state.overlayFont);
    releaseModelTextures(textures);
    state.textures = nullptr;
    state.texturesShown = 0;
    glPopClientAttrib();
    glPopAttrib();
    state.model = nullptr;
    state.overlayDc = nullptr;
    state.overlayFont = nullptr;
    setPoseDetail(ModelDetail{});
    return true;
}

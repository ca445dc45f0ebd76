// The window half of the toolkit over SDL2, with the swap interval and the modal message box.
// Events are only translated here: a batch of whatever queued up while the last frame was
// drawn goes to the routing of toolkit.cpp, which folds what piled up. The loop blocks in
// SDL_WaitEvent, so an idle viewer uses no processor time.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/swap.h"
#include "platform/text.h"
#include "platform/toolkit.h"

namespace {

int initialX = 0, initialY = 0, initialWidth = 640, initialHeight = 480;
unsigned displayMode = tkDoubleBuffer | tkDepth16;

SDL_Window* window = nullptr;
SDL_GLContext context = nullptr;
bool closed = false;
DisplayRoutine displayRoutine = nullptr;
// The window system lost the picture (expose, map, restore) and no frame has been presented
// since.
bool repaintPending = false;
// The display size the projection was last computed for, to notice a move to another one.
int usedScreenWidth = 0, usedScreenHeight = 0;
// Events taken from the queue in one go; more than this waits for the next batch.
constexpr int batchLimit = 1024;
constexpr int displayLimit = 64;
// The last key press, for the text it types (SDL sends the text as an event of its own).
bool lastPressRepeat = false;
unsigned lastPressModifiers = 0;

void escapeRoutine() {
    // Escape ends the process at once, as a successful exit.
    std::exit(0);
}

void deliverReshape() {
    ReshapeRoutine routine = tkReshapeRoutine();
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(window, &width, &height);
    if (routine) routine(width, height);
}

void holdingDisplaySize(int& width, int& height) {
    width = height = 0;
    if (!window) return;
    std::vector<DisplayBounds> displays;
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count && i < displayLimit; ++i) {
        SDL_Rect r;
        if (SDL_GetDisplayBounds(i, &r) == 0) displays.push_back({r.x, r.y, r.w, r.h});
    }
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    const int chosen = tkDisplayHolding(displays.data(), int(displays.size()), x + w / 2, y + h / 2);
    if (chosen < 0) return;
    width = displays[size_t(chosen)].width;
    height = displays[size_t(chosen)].height;
}

// A move may put the window's centre on a display of another shape.
void checkDisplay() {
    int width = 0, height = 0;
    holdingDisplaySize(width, height);
    if (width > 0 && (width != usedScreenWidth || height != usedScreenHeight)) deliverReshape();
}

// The window as X11 sees it, for text written over the presented frame.
struct X11Window {
    bool tried = false;
    Display* display = nullptr;
    ::Window id = 0;
    Picture picture = 0;
};
X11Window x11;

bool openX11Window() {
    if (x11.tried) return x11.picture != 0;
    x11.tried = true;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    int eventBase = 0, errorBase = 0;
    if (!XRenderQueryExtension(display, &eventBase, &errorBase)) return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, info.info.x11.window, &attributes)) return false;
    XRenderPictFormat* format = XRenderFindVisualFormat(display, attributes.visual);
    if (!format) return false;
    x11.display = display;
    x11.id = info.info.x11.window;
    x11.picture = XRenderCreatePicture(display, x11.id, format, 0, nullptr);
    return x11.picture != 0;
}

void setClassHint() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    static char name[] = "trelvik";
    XClassHint hint;
    hint.res_name = name;
    hint.res_class = name;
    XSetClassHint(info.info.x11.display, info.info.x11.window, &hint);
}

// Appends the input in `e` to the batch. Window events act at once, after handing on the
// input that came before them.
void translate(const SDL_Event& e, std::vector<InputEvent>& batch) {
    InputEvent in;
    switch (e.type) {
    case SDL_KEYDOWN:
        in.kind = InputEvent::kindKey;
        in.code = tkTranslateKey(e.key.keysym.sym, e.key.keysym.mod);
        in.repeat = e.key.repeat != 0;
        // The text this press types follows it and is an auto-repeat as the press is.
        lastPressRepeat = in.repeat;
        lastPressModifiers = e.key.keysym.mod;
        if (in.code >= 0) batch.push_back(in);
        break;
    case SDL_TEXTINPUT:
        in.kind = InputEvent::kindKey;
        in.repeat = lastPressRepeat;
        for (int code : tkTranslateText(e.text.text, lastPressModifiers)) {
            in.code = code;
            batch.push_back(in);
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        in.kind = InputEvent::kindButton;
        in.button = e.button.button;
        in.pressed = e.type == SDL_MOUSEBUTTONDOWN;
        in.x = e.button.x;
        in.y = e.button.y;
        batch.push_back(in);
        break;
    case SDL_MOUSEMOTION:
        in.kind = InputEvent::kindMotion;
        in.x = e.motion.x;
        in.y = e.motion.y;
        batch.push_back(in);
        break;
    case SDL_MOUSEWHEEL:
        in.kind = InputEvent::kindWheel;
        in.notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        if (in.notches != 0) batch.push_back(in);
        break;
    case SDL_DROPFILE:
        if (e.drop.file) {
            in.kind = InputEvent::kindDrop;
            in.path = e.drop.file;
            SDL_free(e.drop.file);
            batch.push_back(in);
        }
        break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            repaintPending = true;
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            tkDispatchBatch(batch);
            batch.clear();
            deliverReshape();
            break;
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            tkDispatchBatch(batch);
            batch.clear();
            checkDisplay();
            break;
        case SDL_WINDOWEVENT_CLOSE:
            closed = true;
            break;
        default:
            break;
        }
        break;
    case SDL_QUIT:
        closed = true;
        break;
    default:
        // A watched file changed: what the input before it asked for comes first.
        if (e.type >= SDL_USEREVENT) {
            tkDispatchBatch(batch);
            batch.clear();
            tkHandleChangeEvent(e.type);
        }
        break;
    }
}

// Input that reached the queue while a modal box was open belongs to no one: the viewer was
// not taking it. Releases stay, so a drag does not go on without its button.
int dropInputFilter(void*, SDL_Event* e) {
    switch (e->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEWHEEL:
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE:
    case SDL_DROPTEXT:
        return 0;
    case SDL_DROPFILE:
        SDL_free(e->drop.file);
        return 0;
    default:
        return 1;
    }
}

}  // namespace

void tkInitPosition(int x, int y, int width, int height) {
    initialX = x;
    initialY = y;
    initialWidth = width;
    initialHeight = height;
}

void tkInitDisplayMode(unsigned mode) { displayMode = mode; }

bool tkInitWindow(const char* title) {
    if (window) return false;
    // A viewer is no game: the screen saver and the compositor go on working, and signals
    // keep their usual meaning instead of turning into a quit event.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    // Without a display SDL falls back to drawing nowhere; a viewer then has nothing to show
    // and would wait forever. Only a user who asks for such a driver gets it.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!SDL_GetHint(SDL_HINT_VIDEODRIVER) && driver &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        SDL_Quit();
        SDL_SetError("no display to open it on (DISPLAY or WAYLAND_DISPLAY is not set)");
        return false;
    }

    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, (displayMode & tkDoubleBuffer) ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, (displayMode & tkDepth16) ? 16 : 0);

    // Hidden until the class hint is set: window managers read it when the window is mapped.
    window = SDL_CreateWindow(title ? title : "", initialX, initialY, initialWidth, initialHeight,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE |
                                  SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) return false;
    context = SDL_GL_CreateContext(window);
    if (!context || SDL_GL_MakeCurrent(window, context) != 0) return false;
    setClassHint();
    SDL_ShowWindow(window);

    tkKeyDownFunc(keyEscape, escapeRoutine);
    // Digits and letters are read as the text typed, so they follow the keyboard layout.
    SDL_StartTextInput();
    // The window is on screen before anything slow (the model load) happens.
    SDL_PumpEvents();
    return true;
}

const char* tkWindowError() {
    const char* error = SDL_GetError();
    return error && *error ? error : "unknown error";
}

void tkSetTitle(const char* title) {
    if (window) SDL_SetWindowTitle(window, title ? title : "");
}

void tkSwapBuffers() {
    if (!window || closed) return;
    repaintPending = false;
    SDL_GL_SwapWindow(window);
}

void tkDrawText(OverlayFont* font, int x, int top, const char* text, int length) {
    if (!window || closed || !openX11Window()) return;
    TextCoverage coverage = textCoverage(font, text, length);
    if (coverage.width <= 0 || coverage.height <= 0) return;
    Display* display = x11.display;
    XRenderPictFormat* alphaFormat = XRenderFindStandardFormat(display, PictStandardA8);
    if (!alphaFormat) return;
    // The coverage goes to the server as an 8-bit mask; the colour is blended through it onto
    // the window, as the GL text blends it into a frame.
    const Pixmap mask = XCreatePixmap(display, x11.id, unsigned(coverage.width), unsigned(coverage.height), 8);
    XImage* image = XCreateImage(display, nullptr, 8, ZPixmap, 0, reinterpret_cast<char*>(coverage.alpha.data()),
                                 unsigned(coverage.width), unsigned(coverage.height), 8, coverage.width);
    if (image) {
        GC gc = XCreateGC(display, mask, 0, nullptr);
        XPutImage(display, mask, gc, image, 0, 0, 0, 0, unsigned(coverage.width), unsigned(coverage.height));
        XFreeGC(display, gc);
        image->data = nullptr;  // the vector's
        XDestroyImage(image);
        uint8_t red = 0, green = 0, blue = 0;
        textColor(font, red, green, blue);
        const XRenderColor colour = {uint16_t(red * 257), uint16_t(green * 257), uint16_t(blue * 257), 0xffff};
        const Picture source = XRenderCreateSolidFill(display, &colour);
        const Picture maskPicture = XRenderCreatePicture(display, mask, alphaFormat, 0, nullptr);
        XRenderComposite(display, PictOpOver, source, maskPicture, x11.picture, 0, 0, 0, 0, x + coverage.left,
                         top + coverage.up, unsigned(coverage.width), unsigned(coverage.height));
        XRenderFreePicture(display, maskPicture);
        XRenderFreePicture(display, source);
    }
    XFreePixmap(display, mask);
    XFlush(display);
}

bool tkCanDrawText() { return window && openX11Window(); }

namespace {

int ignoreXError(Display*, XErrorEvent*) { return 0; }

// The shift that brings a colour mask's top 8 bits down to bits 0..7 (masks of 1..32 bits).
int topByteShift(unsigned long mask) {
    int high = 31;
    while (high >= 0 && !(mask & (1ul << high))) --high;
    return high - 7;
}

uint8_t channel(unsigned long pixel, unsigned long mask, int shift) {
    const unsigned long value = pixel & mask;
    if (shift >= 0) return uint8_t(value >> shift);
    // Fewer than 8 bits: widened, with the top bits repeated below.
    unsigned v = unsigned(value << -shift);
    const int bits = 8 + shift;
    return uint8_t(v | (v >> bits));
}

}  // namespace

bool tkReadWindow(int& width, int& height, std::vector<unsigned char>& rgb, std::string& reason) {
    if (!window || closed) {
        reason = "no window";
        return false;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        reason = "the window system offers no way to read the window";
        return false;
    }
    Display* display = info.info.x11.display;
    const ::Window id = info.info.x11.window;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, id, &attributes) || attributes.width <= 0 || attributes.height <= 0) {
        reason = "the window has no size";
        return false;
    }
    // A window not wholly on the screen is an X error (BadMatch), whose default handler would
    // end the process: the error is caught here and the capture refused.
    XSync(display, False);
    XErrorHandler previous = XSetErrorHandler(ignoreXError);
    XImage* image = XGetImage(display, id, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                              ZPixmap);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (!image) {
        reason = "the window cannot be read: it is not wholly on the screen";
        return false;
    }
    width = image->width;
    height = image->height;
    rgb.resize(size_t(width) * size_t(height) * 3);
    const unsigned long red = image->red_mask, green = image->green_mask, blue = image->blue_mask;
    const int redShift = topByteShift(red), greenShift = topByteShift(green), blueShift = topByteShift(blue);
    const bool plain = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && red == 0xff0000 &&
                       green == 0xff00 && blue == 0xff;
    for (int y = 0; y < height; ++y) {
        unsigned char* to = rgb.data() + size_t(y) * size_t(width) * 3;
        if (plain) {
            // The usual 24-bit visual: B, G, R, unused in each 32-bit pixel.
            const unsigned char* from = reinterpret_cast<const unsigned char*>(image->data) +
                                        size_t(y) * size_t(image->bytes_per_line);
            for (int x = 0; x < width; ++x, from += 4, to += 3) {
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
            }
            continue;
        }
        for (int x = 0; x < width; ++x, to += 3) {
            const unsigned long pixel = XGetPixel(image, x, y);
            to[0] = channel(pixel, red, redShift);
            to[1] = channel(pixel, green, greenShift);
            to[2] = channel(pixel, blue, blueShift);
        }
    }
    XDestroyImage(image);
    return true;
}

void tkScreenSize(int& width, int& height) {
    holdingDisplaySize(width, height);
    usedScreenWidth = width;
    usedScreenHeight = height;
}

void tkExec(DisplayRoutine display) {
    if (!window || closed) return;
    displayRoutine = display;
    deliverReshape();
    std::vector<InputEvent> batch;
    Uint64 nextTick = 0;
    while (!closed) {
        SDL_Event e;
        // Waiting for events alone unless something ticks, so an idle viewer sleeps.
        if (TickRoutine tick = tkTickRoutine()) {
            const Uint64 now = SDL_GetTicks64();
            if (nextTick == 0 || nextTick > now + Uint64(tkTickInterval())) nextTick = now + Uint64(tkTickInterval());
            if (!SDL_WaitEventTimeout(&e, now >= nextTick ? 0 : int(nextTick - now))) {
                if (SDL_GetTicks64() >= nextTick) {
                    tick();
                    nextTick = SDL_GetTicks64() + Uint64(tkTickInterval());
                }
                continue;
            }
        } else {
            nextTick = 0;
            if (!SDL_WaitEvent(&e)) return;
        }
        int taken = 0;
        do {
            translate(e, batch);
        } while (!closed && ++taken < batchLimit && SDL_PollEvent(&e));
        if (closed) return;
        tkDispatchBatch(batch);
        batch.clear();
        // A frame drawn by a routine has already repaired the picture.
        if (repaintPending && displayRoutine && !closed) {
            repaintPending = false;
            displayRoutine();
        }
        // A steady stream of events (a drag) must not hold the ticks back.
        if (TickRoutine tick = tkTickRoutine(); tick && !closed && nextTick && SDL_GetTicks64() >= nextTick) {
            tick();
            nextTick = SDL_GetTicks64() + Uint64(tkTickInterval());
        }
    }
}

void setSwapInterval(int flag) {
    // SDL checks the driver's extension list itself; under Xvfb it reports -1 and changes
    // nothing.
    if (window) SDL_GL_SetSwapInterval(flag ? 1 : 0);
}

void showMessageBox(const char* caption, const char* text) {
    if (!window || closed) return;
    // The box breaks lines at line feeds; the caller separates them with carriage returns.
    std::string lines = text ? text : "";
    for (char& c : lines)
        if (c == '\r') c = '\n';
    SDL_MessageBoxButtonData ok = {};
    ok.flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    ok.buttonid = 0;
    ok.text = "OK";
    SDL_MessageBoxData box = {};
    box.flags = SDL_MESSAGEBOX_INFORMATION;
    box.window = window;
    box.title = caption ? caption : "";
    box.message = lines.c_str();
    box.numbuttons = 1;
    box.buttons = &ok;
    int pressed = -1;
    SDL_ShowMessageBox(&box, &pressed);
    // The box has its own connection and loop; what the viewer's window was sent meanwhile
    // waits in its queue.
    SDL_PumpEvents();
    SDL_FilterEvents(dropInputFilter, nullptr);
    // What the box covered is repainted once this key's routines are done.
    repaintPending = true;
}

// Swap interval over GLX. glvnd hands out a dispatch stub for any glX name, so a non-null
// pointer says nothing about the driver; under Xvfb calling those stubs crashed. Only an
// extension listed for the screen is used.
#include "platform/swap.h"

#include <GL/glx.h>

#include <cstring>

namespace {

// Whole-word search in a space-separated extension list of any length.
bool hasExtension(const char* list, const char* name) {
    if (!list || !name || !*name) return false;
    size_t length = std::strlen(name);
    for (const char* at = list; (at = std::strstr(at, name)) != nullptr; at += length) {
        bool startsWord = at == list || at[-1] == ' ';
        bool endsWord = at[length] == ' ' || at[length] == '\0';
        if (startsWord && endsWord) return true;
    }
    return false;
}

}  // namespace

void setSwapInterval(int flag) {
    Display* display = glXGetCurrentDisplay();
    GLXDrawable drawable = glXGetCurrentDrawable();
    if (!display || !drawable) return;
    int interval = flag ? 1 : 0;
    const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    if (hasExtension(extensions, "GLX_EXT_swap_control")) {
        using SwapIntervalExt = void (*)(Display*, GLXDrawable, int);
        auto function = reinterpret_cast<SwapIntervalExt>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")));
        if (function) function(display, drawable, interval);
        return;
    }
    if (hasExtension(extensions, "GLX_MESA_swap_control")) {
        using SwapIntervalMesa = int (*)(unsigned);
        auto function = reinterpret_cast<SwapIntervalMesa>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA")));
        if (function) function(unsigned(interval));
    }
}

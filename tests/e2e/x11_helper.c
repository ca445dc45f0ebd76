/* Small X11 jobs the end-to-end tests need and xdotool cannot do.
 *   x11_helper close WINDOW_ID   asks a window to close the way a window manager's close box
 *                                does (a WM_DELETE_WINDOW ClientMessage); xdotool's windowclose
 *                                destroys the window behind the client's back instead.
 *   x11_helper watch-map SECONDS prints "ready", then the name of the first top-level window
 *                                mapped on the screen; exit 1 if none is mapped in time. It
 *                                catches windows of processes that end a moment later. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/time.h>

static int closeWindow(Display* display, Window window) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return 0;
}

static int ignoreErrors(Display* display, XErrorEvent* error) {
    (void)display;
    (void)error;
    return 0;
}

static int watchMap(Display* display, double seconds) {
    XSetErrorHandler(ignoreErrors);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    printf("ready\n");
    fflush(stdout);
    struct timeval start, now;
    gettimeofday(&start, NULL);
    int fd = ConnectionNumber(display);
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify) continue;
            /* The client names its window before mapping it. */
            char* name = NULL;
            XFetchName(display, event.xmap.window, &name);
            printf("0x%lx %s\n", (unsigned long)event.xmap.window, name ? name : "");
            if (name) XFree(name);
            return 0;
        }
        gettimeofday(&now, NULL);
        double left = seconds - ((double)(now.tv_sec - start.tv_sec) + (double)(now.tv_usec - start.tv_usec) / 1e6);
        if (left <= 0) return 1;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        struct timeval wait = {(long)left, (long)((left - (long)left) * 1e6)};
        select(fd + 1, &readable, NULL, NULL, &wait);
    }
}

int main(int argc, char** argv) {
    if (argc < 3 || (strcmp(argv[1], "close") != 0 && strcmp(argv[1], "watch-map") != 0)) {
        fprintf(stderr, "usage: x11_helper close WINDOW_ID | watch-map SECONDS\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "x11_helper: cannot open display\n");
        return 2;
    }
    int result = strcmp(argv[1], "close") == 0 ? closeWindow(display, (Window)strtoul(argv[2], NULL, 0))
                                                : watchMap(display, atof(argv[2]));
    XCloseDisplay(display);
    return result;
}

/* Small X11 jobs the end-to-end tests need and xdotool cannot do.
 *   x11_helper close WINDOW_ID   asks a window to close the way a window manager's close box
 *                                does (a WM_DELETE_WINDOW ClientMessage); xdotool's windowclose
 *                                destroys the window behind the client's back instead.
 *   x11_helper watch-map SECONDS prints "ready", then the name of the first top-level window
 *                                mapped on the screen; exit 1 if none is mapped in time. It
 *                                catches windows of processes that end a moment later.
 *   x11_helper cover X Y W H     maps a black window there, prints "mapped" once it is on
 *                                screen, and destroys it when a line (or the end) comes on
 *                                standard input.
 *   x11_helper drop WINDOW PATH  drops the file on the window as a file manager does (the
 *                                XDND protocol, text/uri-list); exit 1 if the drop is refused
 *                                or not finished within 30 seconds. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/time.h>

/* Only sends the request: the result is 0 whether or not the client acts on it, so a caller who
   needs the window gone has to wait for that itself. */
static int closeWindow(Display* display, Window window) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    /* Format 32 means the payload is read through data.l, as longs. */
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    /* With an empty event mask the server hands the event to the client that created the window. */
    XSendEvent(display, window, False, NoEventMask, &event);
    /* Waits until the server has processed the request, before main closes the connection. */
    XSync(display, False);
    return 0;
}

/* Xlib's default handler ends the process on a protocol error. watchMap asks about windows that
   may already be gone, and such an error must not stop it. */
static int ignoreErrors(Display* display, XErrorEvent* error) {
    (void)display;
    (void)error;
    return 0;
}

static int watchMap(Display* display, double seconds) {
    XSetErrorHandler(ignoreErrors);
    /* Selected on the root window, this mask reports the mapping of its direct children, the
       top-level windows. */
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    /* The selection must be in force before "ready" is printed, or a window mapped right after
       that could be missed. The flush below matters as well, since output into a pipe is buffered. */
    XSync(display, False);
    printf("ready\n");
    fflush(stdout);
    struct timeval start, now;
    gettimeofday(&start, NULL);
    int fd = ConnectionNumber(display);
    for (;;) {
        /* Events already in Xlib's queue do not make the socket readable, so the queue has to be
           emptied before select waits on it. */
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
        /* The microsecond part may be negative and still adds up: from 100 s 900000 to 103 s
           100000 is 3 - 0.8 = 2.2 seconds. */
        double left = seconds - ((double)(now.tv_sec - start.tv_sec) + (double)(now.tv_usec - start.tv_usec) / 1e6);
        if (left <= 0) return 1;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        /* Whole seconds and the rest in microseconds: 7.8 left becomes 7 and 800000. Both this and
           the set are built anew each time round, because select may change them. */
        struct timeval wait = {(long)left, (long)((left - (long)left) * 1e6)};
        /* The result is not needed, as the loop looks at the queue and the clock again either way. */
        select(fd + 1, &readable, NULL, NULL, &wait);
    }
}

static int cover(Display* display, int x, int y, int width, int height) {
    XSetWindowAttributes attributes;
    attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
    attributes.override_redirect = True; /* placed exactly, with or without a window manager */
    Window window = XCreateWindow(display, DefaultRootWindow(display), x, y, (unsigned)width, (unsigned)height, 0,
                                  CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect,
                                  &attributes);
    /* Selected before mapping, so that the Expose event the loop below waits for cannot be missed. */
    XSelectInput(display, window, ExposureMask | StructureNotifyMask);
    XMapRaised(display, window);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == Expose) break;
    }
    /* Paints the background, and the sync makes sure that is done before the caller reads
       "mapped". */
    XClearWindow(display, window);
    XSync(display, False);
    printf("mapped\n");
    fflush(stdout);
    char line[64];
    /* Blocks until the caller sends a line or closes the pipe; what the line says does not matter. */
    if (!fgets(line, sizeof line, stdin)) line[0] = 0;
    XDestroyWindow(display, window);
    XSync(display, False);
    return 0;
}

/* file:// URI of an absolute path, every byte but the unreserved ones percent-encoded. */
static void fileUri(const char* path, char* out, size_t size) {
    static const char hex[] = "0123456789ABCDEF";
    size_t at = (size_t)snprintf(out, size, "file://");
    /* Each step may add three bytes, such as %20 for a space, and the terminator needs one more.
       Reading the path as unsigned char keeps bytes above 127 positive, so *p >> 4 stays within
       the 16 hex digits. */
    for (const unsigned char* p = (const unsigned char*)path; *p && at + 4 < size; ++p) {
        if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || strchr("/-_.~", *p)) {
            out[at++] = (char)*p;
        } else {
            out[at++] = '%';
            out[at++] = hex[*p >> 4];
            out[at++] = hex[*p & 15];
        }
    }
    out[at] = 0;
}

/* Sends one message of the drag conversation. The source window goes first in each of them, so
   that the target knows whom to answer; l1 to l4 depend on the message type. */
static void sendXdnd(Display* display, Window target, Atom type, long l1, long l2, long l3, long l4, Window source) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)source;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

/* Waits up to `seconds` for an event on the connection; 0 when none came. */
static int waitEvent(Display* display, XEvent* event, double seconds) {
    struct timeval start, now;
    gettimeofday(&start, NULL);
    /* Data on the socket need not add up to an event, so the loop checks the queue again and waits
       just for the time that remains. */
    for (;;) {
        if (XPending(display) > 0) {
            XNextEvent(display, event);
            return 1;
        }
        gettimeofday(&now, NULL);
        double left = seconds - ((double)(now.tv_sec - start.tv_sec) + (double)(now.tv_usec - start.tv_usec) / 1e6);
        if (left <= 0) return 0;
        int fd = ConnectionNumber(display);
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        struct timeval wait = {(long)left, (long)((left - (long)left) * 1e6)};
        select(fd + 1, &readable, NULL, NULL, &wait);
    }
}

/* Plays the source side of a drag: announce the type and a position, wait for the target's status,
   send the drop, hand over the data when the target asks for the selection, and succeed on
   XdndFinished. A refusal or a wait that runs out returns 1. */
static int drop(Display* display, Window target, const char* path) {
    Atom aware = XInternAtom(display, "XdndAware", False), selection = XInternAtom(display, "XdndSelection", False);
    Atom enter = XInternAtom(display, "XdndEnter", False), position = XInternAtom(display, "XdndPosition", False);
    Atom status = XInternAtom(display, "XdndStatus", False), dropAtom = XInternAtom(display, "XdndDrop", False);
    Atom finished = XInternAtom(display, "XdndFinished", False), leave = XInternAtom(display, "XdndLeave", False);
    Atom copy = XInternAtom(display, "XdndActionCopy", False), uriList = XInternAtom(display, "text/uri-list", False);

    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* value = NULL;
    /* Asks for one 32-bit item. A missing property is still a Success with no items, hence the
       check on count. */
    if (XGetWindowProperty(display, target, aware, 0, 1, False, AnyPropertyType, &actual, &format, &count, &after,
                           &value) != Success || count < 1) {
        fprintf(stderr, "x11_helper: the window takes no drops\n");
        return 1;
    }
    /* Xlib delivers format-32 items as longs, whatever the size of a long. The lower of the
       target's version and 5 is used. */
    long version = *(long*)value < 5 ? *(long*)value : 5;
    XFree(value);

    /* Not mapped. It exists to own the selection and to receive the target's messages. */
    Window source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    /* Ownership comes before the first message, because the target fetches the data from whoever
       owns the selection. */
    XSetSelectionOwner(display, selection, source, CurrentTime);
    char uri[8192];
    /* The two bytes held back are for the line ending that strcat adds, which text/uri-list
       requires after each entry. */
    fileUri(path, uri, sizeof uri - 2);
    strcat(uri, "\r\n");

    Window child;
    int rootX = 0, rootY = 0;
    XWindowAttributes geometry;
    XGetWindowAttributes(display, target, &geometry);
    /* The position message needs root coordinates, and the middle of the window is used: a 640 x
       480 window at (100, 50) gives (420, 290). */
    XTranslateCoordinates(display, target, DefaultRootWindow(display), geometry.width / 2, geometry.height / 2, &rootX,
                          &rootY, &child);
    /* The version goes in the top byte, so 5 becomes 0x05000000. The low bit stays 0: the types
       offered fit into the message itself. */
    sendXdnd(display, target, enter, version << 24, (long)uriList, 0, 0, source);
    /* x fills the upper 16 bits and y the lower: (420, 290) becomes 420 * 65536 + 290. */
    sendXdnd(display, target, position, 0, ((long)rootX << 16) | rootY, CurrentTime, (long)copy, source);
    int dropped = 0;
    XEvent event;
    while (waitEvent(display, &event, 30.0)) {
        if (event.type == ClientMessage && event.xclient.message_type == status && !dropped) {
            /* Bit 0 of the status says whether the target accepts. On a refusal it is told that
               the drag has left. */
            if (!(event.xclient.data.l[1] & 1)) {
                sendXdnd(display, target, leave, 0, 0, 0, 0, source);
                fprintf(stderr, "x11_helper: the drop was refused\n");
                return 1;
            }
            sendXdnd(display, target, dropAtom, 0, CurrentTime, 0, 0, source);
            /* Makes the loop pass over later status messages, so the drop is sent once. */
            dropped = 1;
        } else if (event.type == SelectionRequest) {
            XSelectionRequestEvent* request = &event.xselectionrequest;
            XEvent reply;
            memset(&reply, 0, sizeof reply);
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request->requestor;
            reply.xselection.selection = request->selection;
            reply.xselection.target = request->target;
            reply.xselection.time = request->time;
            /* None tells the requestor that the conversion was refused. It stays that way for any
               target type but the URI list. */
            reply.xselection.property = None;
            if (request->target == uriList) {
                /* The data must be on the requestor's window before the notification below, which
                   tells it to read the property. */
                XChangeProperty(display, request->requestor, request->property, uriList, 8, PropModeReplace,
                                (unsigned char*)uri, (int)strlen(uri));
                reply.xselection.property = request->property;
            }
            XSendEvent(display, request->requestor, False, NoEventMask, &reply);
            XFlush(display);
        } else if (event.type == ClientMessage && event.xclient.message_type == finished) {
            return 0;
        }
    }
    fprintf(stderr, "x11_helper: the drop did not finish\n");
    return 1;
}

int main(int argc, char** argv) {
    /* close and watch-map tolerate extra arguments; cover and drop need the exact number. */
    int known = argc >= 3 && (strcmp(argv[1], "close") == 0 || strcmp(argv[1], "watch-map") == 0);
    known = known || (argc == 6 && strcmp(argv[1], "cover") == 0) || (argc == 4 && strcmp(argv[1], "drop") == 0);
    if (!known) {
        fprintf(stderr, "usage: x11_helper close WINDOW_ID | watch-map SECONDS | cover X Y W H | drop WINDOW PATH\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "x11_helper: cannot open display\n");
        return 2;
    }
    /* Becomes the exit code: 0 when the job was done, 1 when it was not. Wrong usage and a missing
       display returned 2 above. */
    int result;
    if (strcmp(argv[1], "close") == 0)
        result = closeWindow(display, (Window)strtoul(argv[2], NULL, 0));
    else if (strcmp(argv[1], "watch-map") == 0)
        result = watchMap(display, atof(argv[2]));
    else if (strcmp(argv[1], "cover") == 0)
        result = cover(display, atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]));
    else
        result = drop(display, (Window)strtoul(argv[2], NULL, 0), argv[3]);
    /* Closing the connection also destroys the windows made on it, such as the source window in
       drop. */
    XCloseDisplay(display);
    return result;
}

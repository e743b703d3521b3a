// Asks a window to close the way a window manager does when its close
// button is pressed: a WM_PROTOCOLS client message carrying
// WM_DELETE_WINDOW, sent to the window's own client.
//   close_window WINDOW
// WINDOW is the window's id (decimal, or hex with 0x), as xdotool prints
// it; the display is the one DISPLAY names. Exits 0 once the message is
// with the X server; otherwise 1 with one line on why (2 when called
// wrongly).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

int xErrors = 0;
int lastErrorCode = 0;

int noteError(Display*, XErrorEvent* error) {
  ++xErrors;
  lastErrorCode = error->error_code;
  return 0;
}

int failWith(const char* why, unsigned long window) {
  std::fprintf(stderr, "close_window: window 0x%lx: %s\n", window, why);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: close_window WINDOW\n");
    return 2;
  }
  char* end = nullptr;
  errno = 0;
  const unsigned long id = std::strtoul(argv[1], &end, 0);
  if (errno != 0 || end == argv[1] || *end != '\0' || id == 0) {
    std::fprintf(stderr, "close_window: '%s' is no window id\n", argv[1]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "close_window: cannot open the display '%s'\n", XDisplayName(nullptr));
    return 1;
  }
  XSetErrorHandler(noteError);
  const auto window = static_cast<Window>(id);

  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0) return failWith("no such window", id);

  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  Atom* taken = nullptr;
  int count = 0;
  bool takesDelete = false;
  if (XGetWMProtocols(display, window, &taken, &count) != 0) {
    for (int i = 0; i < count; ++i) takesDelete = takesDelete || taken[i] == deleteWindow;
    XFree(taken);
  }
  XSync(display, False);
  if (xErrors != 0) return failWith("the X server refused to read its WM_PROTOCOLS", id);
  if (!takesDelete) return failWith("does not take WM_DELETE_WINDOW", id);

  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(deleteWindow);
  event.xclient.data.l[1] = CurrentTime;
  // An empty event mask sends it to the client that made the window.
  if (XSendEvent(display, window, False, NoEventMask, &event) == 0) return failWith("cannot send to it", id);
  XFlush(display);
  XSync(display, False);
  if (xErrors != 0) {
    char text[128];
    XGetErrorText(display, lastErrorCode, text, sizeof text);
    return failWith(text, id);
  }
  XCloseDisplay(display);
  return 0;
}

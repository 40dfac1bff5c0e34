// the desktop's scale and the frame of a window on X11 (desk.h), through
// SDL's own connection to the X server
#include "desk.h"

#include <SDL_syswm.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#define DESK_X11 1
#endif

namespace desk {

#ifdef DESK_X11
static bool x11(SDL_Window* w, Display*& d, Window& win) {
  SDL_SysWMinfo i;
  SDL_VERSION(&i.version);
  if (!w || !SDL_GetWindowWMInfo(w, &i) || i.subsystem != SDL_SYSWM_X11) return false;
  d = i.info.x11.display;
  win = i.info.x11.window;
  return d != nullptr;
}

// a whole number from 1 to 16, else 0
static int whole(const char* s) {
  if (!s || !*s) return 0;
  char* e = nullptr;
  const long v = std::strtol(s, &e, 10);
  return *e == '\0' && v >= 1 && v <= 16 ? int(v) : 0;
}

static int xftdpi(Display* d) {
  const char* rm = XResourceManagerString(d); // the root's RESOURCE_MANAGER, as read at connection
  if (!rm) return 0;
  XrmInitialize();
  XrmDatabase db = XrmGetStringDatabase(rm);
  if (!db) return 0;
  char* type = nullptr;
  XrmValue v{};
  int dpi = 0;
  if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &v) && v.addr) dpi = std::atoi(v.addr);
  XrmDestroyDatabase(db);
  return dpi;
}
#endif

int scale(SDL_Window* w) {
#ifdef DESK_X11
  Display* d;
  Window win;
  if (!x11(w, d, win)) return 1;
  if (const int g = whole(std::getenv("GDK_SCALE"))) return g;
  // the toolkit of the dialogs, when it is up, has read the settings
  // manager's Gdk/WindowScalingFactor (GNOME's and Xfce's window scale): the
  // editor at the chooser's scale
  if (GdkDisplay* gd = gdk_display_get_default())
    if (GdkMonitor* m = gdk_display_get_monitor(gd, 0))
      if (const int g = gdk_monitor_get_scale_factor(m); g > 1) return std::min(g, 16);
  const int dpi = xftdpi(d);
  return dpi >= 96 ? std::min(dpi / 96, 16) : 1;
#else
  (void)w;
  return 1;
#endif
}

#ifdef DESK_X11
// the four cardinals of a property, or false when it is not there
static bool cardinals(Display* d, Window win, Atom a, long out[4]) {
  Atom type;
  int fmt;
  unsigned long n = 0, left = 0;
  unsigned char* data = nullptr;
  const bool ok = XGetWindowProperty(d, win, a, 0, 4, False, XA_CARDINAL, &type, &fmt, &n, &left, &data) == Success &&
                  type == XA_CARDINAL && fmt == 32 && n == 4 && data;
  if (ok) std::memcpy(out, data, sizeof(long) * 4); // format 32 comes as longs
  if (data) XFree(data);
  return ok;
}

static bool managed(Display* d) {
  Atom type;
  int fmt;
  unsigned long n = 0, left = 0;
  unsigned char* data = nullptr;
  const Atom a = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
  if (a == None) return false;
  const bool ok = XGetWindowProperty(d, DefaultRootWindow(d), a, 0, 1, False, XA_WINDOW, &type, &fmt, &n, &left,
                                     &data) == Success &&
                  type == XA_WINDOW && n == 1;
  if (data) XFree(data);
  return ok;
}
#endif

frame borders(SDL_Window* w, int guess) {
  frame f;
#ifdef DESK_X11
  Display* d;
  Window win;
  if (!x11(w, d, win) || !managed(d)) return f;
  const Atom ext = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
  long v[4];
  if (!cardinals(d, win, ext, v)) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = win;
    e.xclient.message_type = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
    e.xclient.format = 32;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d);
    // the manager answers with the property, usually within a round trip
    // or two; a start-up waits for it a quarter of a second at most
    bool got = false;
    for (int i = 0; i < 50 && !(got = cardinals(d, win, ext, v)); i++) SDL_Delay(5);
    if (!got) {
      f.top = guess;
      return f;
    }
  }
  f.left = int(v[0]), f.right = int(v[1]), f.top = int(v[2]), f.bottom = int(v[3]);
#else
  (void)w;
  (void)guess;
#endif
  return f;
}

} // namespace desk

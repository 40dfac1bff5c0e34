/*
 * Ends the process once the display connection breaks. Under X11, watch() installs a handler
 * through which Xlib itself calls fail(); under Wayland, gone() merely reports the error and its
 * caller decides. Both client libraries are looked up at run time.
 */
#include "lost.h"

#include <SDL_syswm.h>
#include <dlfcn.h>
#include <libintl.h>
#include <unistd.h>

#include <cstdio>

#include "save.h"

namespace lost {

void (*before)() = nullptr;

void fail(what w) {
  if (before) before();
  // Read before abandon(), because the message tells whether an export was under way.
  const bool saving = save::busy();
  save::abandon();
  const char* how = w == xserver ? gettext("the X server closed the connection")
                                 : gettext("the Wayland compositor closed the connection");
  std::fprintf(stderr, gettext("mirutera: the display is gone (%s)%s\n"), how,
               saving ? gettext("; the export being written is removed") : "");
  // _exit skips stdio's flushing, so buffered output would be lost.
  std::fflush(stdout);
  // nothing else may run: atexit handlers and destructors would talk to
  // the display that is gone
  _exit(STATUS);
}

static int onio(void*) { fail(xserver); }

void watch() {
  // the handler's type is Xlib's: int (*)(Display*)
  using handler = int (*)(void*);
  using setter = handler (*)(handler);
  // RTLD_NOLOAD gives a handle only if Xlib is already loaded; dlclose drops just this reference.
  void* x = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!x) return;
  if (auto set = reinterpret_cast<setter>(dlsym(x, "XSetIOErrorHandler"))) set(onio);
  dlclose(x);
}

bool gone(SDL_Window* w) {
  const char* drv = SDL_GetCurrentVideoDriver();
  if (!w || !drv || SDL_strcmp(drv, "wayland") != 0) return false;
  SDL_SysWMinfo info;
  // SDL checks this version before filling info.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_WAYLAND || !info.info.wl.display) return false;
  void* l = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
  if (!l) return false;
  using get = int (*)(void*);
  auto f = reinterpret_cast<get>(dlsym(l, "wl_display_get_error"));
  const bool lost = f && f(info.info.wl.display) != 0;
  dlclose(l);
  return lost;
}

} // namespace lost

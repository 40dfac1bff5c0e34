// what the desktop tells of itself that SDL 2.26 does not pass on: its scale
// on X11 (GTK's GDK_SCALE or the settings manager's window scale, else the
// Xft.dpi resource that GNOME's and KDE's settings write) and the window manager's frame around a window not yet
// shown. other drivers answer with nothing: Wayland gives its scale through
// the window's pixel size
#pragma once
#include <SDL.h>

namespace desk {

// the desktop's integer scale on X11 (1, 2, 3...): GDK_SCALE when it is a
// whole number, else the window scale GTK found (the settings manager's
// Gdk/WindowScalingFactor) when GTK is up and says more than 1, else
// Xft.dpi / 96 rounded down; 1 when none is set or the driver is not X11
int scale(SDL_Window* w);

struct frame {
  int top = 0, left = 0, bottom = 0, right = 0;
};
// the frame the window manager will put around w (hidden), asked for as
// EWMH asks (_NET_REQUEST_FRAME_EXTENTS) and waited for a moment; no window
// manager: none. a manager that does not answer gets `guess` on top
frame borders(SDL_Window* w, int guess);

} // namespace desk

/* xsettings NAME VALUE: a desktop's settings manager holding one integer
** setting (Gdk/WindowScalingFactor 2, as GNOME and Xfce give at 200 %): it
** owns the screen's _XSETTINGS_S0 selection and its window carries the
** settings, in the XSETTINGS layout; it says "ready" and stays until killed. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv) {
  Display *d;
  Window w;
  Atom sel, prop;
  unsigned char buf[256];
  size_t n, len, pad;
  long v;
  XEvent e;

  if (argc != 3) { fprintf(stderr, "usage: xsettings NAME VALUE\n"); return 2; }
  len = strlen(argv[1]);
  if (len > 200) { fprintf(stderr, "xsettings: name too long\n"); return 2; }
  v = strtol(argv[2], NULL, 10);
  d = XOpenDisplay(NULL);
  if (!d) { fprintf(stderr, "xsettings: cannot open display\n"); return 1; }
  w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  sel = XInternAtom(d, "_XSETTINGS_S0", False);
  prop = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
  /* byte order, 3 unused, serial, count; then the setting: type 0 (an
  ** integer), unused, the name's length, the name padded to 4, its serial,
  ** the value. all in this machine's order, which the first byte names */
  memset(buf, 0, sizeof buf);
  {
    unsigned int one = 1;
    buf[0] = *(unsigned char *)&one ? LSBFirst : MSBFirst;
  }
  n = 4;
  { unsigned int serial = 0, count = 1; memcpy(buf + n, &serial, 4); memcpy(buf + n + 4, &count, 4); n += 8; }
  buf[n] = 0;
  { unsigned short l = (unsigned short)len; memcpy(buf + n + 2, &l, 2); }
  n += 4;
  memcpy(buf + n, argv[1], len);
  pad = (len + 3) & ~(size_t)3;
  n += pad;
  { unsigned int serial = 0; int iv = (int)v; memcpy(buf + n, &serial, 4); memcpy(buf + n + 4, &iv, 4); n += 8; }
  XChangeProperty(d, w, prop, prop, 8, PropModeReplace, buf, (int)n);
  XSetSelectionOwner(d, sel, w, CurrentTime);
  if (XGetSelectionOwner(d, sel) != w) { fprintf(stderr, "xsettings: another manager owns the selection\n"); return 1; }
  /* the manager's announcement, as the protocol asks */
  memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = DefaultRootWindow(d);
  e.xclient.message_type = XInternAtom(d, "MANAGER", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = CurrentTime;
  e.xclient.data.l[1] = (long)sel;
  e.xclient.data.l[2] = (long)w;
  XSendEvent(d, DefaultRootWindow(d), False, StructureNotifyMask, &e);
  XSync(d, False);
  printf("ready\n");
  fflush(stdout);
  for (;;) XNextEvent(d, &e);
}

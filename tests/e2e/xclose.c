/* xclose WID: asks a window to close, as a window manager's close button
** does. `xdotool windowclose` destroys the window instead, which a program
** sees as an X error, not as a close request. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  Display *dpy;
  XEvent e;
  Window w;
  char *end;

  if (argc != 2) { fprintf(stderr, "usage: xclose WID\n"); return 2; }
  w = (Window) strtoul(argv[1], &end, 0);
  if (*argv[1] == '\0' || *end != '\0') { fprintf(stderr, "xclose: bad window id '%s'\n", argv[1]); return 2; }
  dpy = XOpenDisplay(NULL);
  if (!dpy) { fprintf(stderr, "xclose: cannot open display\n"); return 1; }

  e.xclient.type = ClientMessage;
  e.xclient.serial = 0;
  e.xclient.send_event = True;
  e.xclient.display = dpy;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long) XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  e.xclient.data.l[1] = CurrentTime;
  e.xclient.data.l[2] = e.xclient.data.l[3] = e.xclient.data.l[4] = 0;
  XSendEvent(dpy, w, False, NoEventMask, &e);
  XSync(dpy, False); /* a bad id fails here, through the default handler */
  XCloseDisplay(dpy);
  return 0;
}

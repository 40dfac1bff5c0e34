#include "dialog.h"

#include <SDL.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <libintl.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>

#include "lost.h"

namespace dlg {

static bool ready = false;

// GTK's own dialog, the chooser's fallback, is made out of our reach: it is
// met as it is realized, to place it in the middle of the monitor, and as it
// maps, where it makes itself taller than the editor's window
constexpr int DW = 760, DH = 520;
static gboolean on_realize(GSignalInvocationHint*, guint, const GValue* v, gpointer) {
  GObject* o = static_cast<GObject*>(g_value_get_object(&v[0]));
  if (!GTK_IS_FILE_CHOOSER_DIALOG(o)) return TRUE; // stay hooked
  GtkWindow* w = GTK_WINDOW(o);
  gtk_window_set_keep_above(w, TRUE);
  GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w));
  if (GdkMonitor* m = gdk_display_get_primary_monitor(d) ? gdk_display_get_primary_monitor(d)
                                                         : gdk_display_get_monitor(d, 0)) {
    GdkRectangle r;
    gdk_monitor_get_workarea(m, &r);
    gtk_window_move(w, r.x + std::max(0, (r.width - DW) / 2), r.y + std::max(0, (r.height - DH) / 2));
  }
  return TRUE;
}
static gboolean on_map(GSignalInvocationHint*, guint, const GValue* v, gpointer) {
  GObject* o = static_cast<GObject*>(g_value_get_object(&v[0]));
  if (GTK_IS_FILE_CHOOSER_DIALOG(o)) gtk_window_resize(GTK_WINDOW(o), DW, DH);
  return TRUE;
}

// GDK's Wayland backend meets a lost compositor in its own loop, says so in
// a message of its own and ends the program (status 1, no word of ours): it
// is the display going away, said as the editor says it. GDK logs through
// GLib's structured log, whose writer is the one place that sees it; every
// other message goes on to GLib's own writer
static GLogWriterOutput on_log(GLogLevelFlags level, const GLogField* f, gsize n, gpointer) {
  static const char* const LOST[] = {"Error reading events from display", "Lost connection to Wayland compositor",
                                     "Error flushing display", "dispatching to Wayland display"};
  const char *domain = nullptr, *text = nullptr;
  for (gsize i = 0; i < n; i++)
    if (f[i].length < 0 && !std::strcmp(f[i].key, "GLIB_DOMAIN"))
      domain = static_cast<const char*>(f[i].value);
    else if (f[i].length < 0 && !std::strcmp(f[i].key, "MESSAGE"))
      text = static_cast<const char*>(f[i].value);
  if (domain && text && !std::strcmp(domain, "Gdk"))
    for (const char* l : LOST)
      if (std::strstr(text, l)) lost::fail(lost::compositor);
  return g_log_writer_default(level, f, n, nullptr);
}

static failure gtk_prep() {
  // the dialogs belong to the program's desktop entry: GTK gives this name
  // as their app id on Wayland and their class on X11
  g_set_prgname(MIRUTERA_ID);
  // once a process, before GTK logs anything
  static bool writer = (g_log_set_writer_func(on_log, nullptr, nullptr), true);
  (void)writer;
  // the user's locale, so that GTK speaks the desktop's language and X gets
  // the window's title in the right encoding; numbers stay as C writes them
  if (!gtk_init_check(nullptr, nullptr)) {
    std::setlocale(LC_NUMERIC, "C");
    const char* x = g_getenv("DISPLAY");
    const char* w = g_getenv("WAYLAND_DISPLAY");
    // in the user's language where the program has a catalogue (gettext)
    if ((!x || !*x) && (!w || !*w)) return std::string(gettext("DISPLAY and WAYLAND_DISPLAY are unset"));
    return std::string(gettext("GTK cannot open the display ")) + (x && *x ? x : w);
  }
  std::setlocale(LC_NUMERIC, "C");
  g_signal_add_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), 0, on_realize, nullptr, nullptr);
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, on_map, nullptr, nullptr);
  ready = true;
  return std::nullopt;
}

// while a dialog runs GTK's loop, nothing reads SDL's queue and SDL's signal
// handlers only raise a flag there: our own handler wakes GTK's loop through
// a pipe instead, and the dialog closes as cancelled
static int sigp[2] = {-1, -1};
static volatile sig_atomic_t caught = 0;
static void (*closer)(void*) = nullptr;
static void* closing = nullptr;

static void on_signal(int) {
  const int e = errno;
  caught = 1;
  const char c = 1;
  if (write(sigp[1], &c, 1) < 0) {
  } // full: a wake-up is pending anyway
  errno = e;
}

static void drainpipe() {
  char b[64];
  while (read(sigp[0], b, sizeof b) > 0) {
  }
}

static gboolean on_wake(gint, GIOCondition, gpointer) {
  drainpipe();
  if (closer) closer(closing);
  return G_SOURCE_CONTINUE;
}

static void quit() {
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
}

void (*meanwhile)() = nullptr;

static gboolean on_tick(gpointer) {
  if (meanwhile) meanwhile();
  return G_SOURCE_CONTINUE;
}

// the time one dialog is open: signals close it, and the editor's window is
// kept drawn
struct watch {
  struct sigaction oldterm {}, oldint{};
  guint src = 0, tick = 0;
  watch(void (*close)(void*), void* what) {
    if (sigp[0] < 0 && g_unix_open_pipe(sigp, FD_CLOEXEC, nullptr)) {
      g_unix_set_fd_nonblocking(sigp[0], TRUE, nullptr);
      g_unix_set_fd_nonblocking(sigp[1], TRUE, nullptr);
    }
    closer = close;
    closing = what;
    caught = 0;
    if (sigp[0] >= 0) src = g_unix_fd_add(sigp[0], G_IO_IN, on_wake, nullptr);
    tick = g_timeout_add(50, on_tick, nullptr);
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    // a signal the program was started to ignore (SIGINT in the background)
    // stays ignored
    sigaction(SIGTERM, nullptr, &oldterm);
    sigaction(SIGINT, nullptr, &oldint);
    if (oldterm.sa_handler != SIG_IGN) sigaction(SIGTERM, &sa, nullptr);
    if (oldint.sa_handler != SIG_IGN) sigaction(SIGINT, &sa, nullptr);
  }
  ~watch() {
    sigaction(SIGTERM, &oldterm, nullptr);
    sigaction(SIGINT, &oldint, nullptr);
    if (src) g_source_remove(src);
    g_source_remove(tick);
    if (sigp[0] >= 0) drainpipe();
    closer = nullptr;
    closing = nullptr;
    if (caught) quit(); // the loop ends as on SDL's own handlers
  }
  bool stopped() const { return caught != 0; }
};

// a quit already waiting (a signal during the frame, say): no dialog
static bool quitting() {
  SDL_PumpEvents();
  return SDL_HasEvent(SDL_QUIT);
}

// a closed dialog stays drawn over the editor until GTK has handled its
// unmapping, and nothing else runs GTK's loop. its requests to the X server
// may even wait in GTK's buffer until the next dialog: the window would stay
// mapped, unpainted, taking clicks. sync sends them and waits for the server
static void drain() {
  if (GdkDisplay* d = gdk_display_get_default()) gdk_display_sync(d);
  while (gtk_events_pending()) gtk_main_iteration();
  if (GdkDisplay* d = gdk_display_get_default()) gdk_display_flush(d);
}

static bool isdir(const std::string& p) { return !p.empty() && g_file_test(p.c_str(), G_FILE_TEST_IS_DIR); }

// a modal chooser of local files opened in a folder: from if it is one, else
// the pictures folder or home (opened on "Recent" the chooser has no folder
// for Return to accept)
static GtkFileChooserNative* chooser(const char* title, GtkFileChooserAction act, const std::string& from) {
  GtkFileChooserNative* d = gtk_file_chooser_native_new(title, nullptr, act, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(d);
  gtk_file_chooser_set_local_only(fc, TRUE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(d), TRUE);
  const char* pics = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
  const std::string start = isdir(from) ? from : pics && isdir(pics) ? pics : g_get_home_dir();
  gtk_file_chooser_set_current_folder(fc, start.c_str());
  return d;
}

// runs the chooser until it closes and lets it go: the path accepted, or
// nothing (cancelled, or the program asked to end meanwhile)
static std::optional<std::string> chosen(GtkFileChooserNative* d) {
  std::optional<std::string> out;
  {
    watch w([](void* p) { gtk_native_dialog_hide(GTK_NATIVE_DIALOG(p)); }, d);
    const int r = gtk_native_dialog_run(GTK_NATIVE_DIALOG(d));
    if (r == GTK_RESPONSE_ACCEPT && !w.stopped()) {
      if (char* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
        out = std::string(f);
        g_free(f);
      }
    }
  }
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(d));
  g_object_unref(d);
  drain();
  return out;
}

static std::optional<std::string> gtk_folder(const char* title, const std::string& from) {
  if (!ready || quitting()) return std::nullopt;
  return chosen(chooser(title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, from));
}

static std::optional<std::string> gtk_file(const char* title, const std::string& from, const std::string& name,
                                           bool save) {
  if (!ready || quitting()) return std::nullopt;
  GtkFileChooserNative* d =
      chooser(title, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, from);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(d);
  GtkFileFilter* svg = gtk_file_filter_new();
  gtk_file_filter_set_name(svg, "SVG");
  gtk_file_filter_add_pattern(svg, "*.svg");
  gtk_file_filter_add_pattern(svg, "*.SVG");
  gtk_file_chooser_add_filter(fc, svg); // the chooser owns it
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    gtk_file_chooser_set_current_name(fc, name.c_str());
  }
  return chosen(d);
}

static void gtk_error(const char* title, const std::string& text) {
  if (!ready || quitting()) return;
  GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                        text.c_str());
  gtk_window_set_title(GTK_WINDOW(d), title);
  gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
  {
    watch w([](void* p) { gtk_dialog_response(GTK_DIALOG(p), GTK_RESPONSE_CANCEL); }, d);
    gtk_dialog_run(GTK_DIALOG(d));
  }
  gtk_widget_destroy(d);
  drain();
}

const ops gtk{gtk_prep, gtk_folder, gtk_error, gtk_file};

} // namespace dlg

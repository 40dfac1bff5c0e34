#include "dialog.h"

#include <gtk/gtk.h>

namespace dlg {

static bool ready = false;

static std::string gtk_prep() {
  // the editor's number formatting and messages stay in the C locale
  gtk_disable_setlocale();
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* x = g_getenv("DISPLAY");
    const char* w = g_getenv("WAYLAND_DISPLAY");
    if ((!x || !*x) && (!w || !*w)) return "GTK finds no display (DISPLAY and WAYLAND_DISPLAY are unset)";
    return std::string("GTK cannot open the display ") + (x && *x ? x : w);
  }
  ready = true;
  return "";
}

// a closed dialog stays drawn over the editor until GTK has handled its
// unmapping, and nothing else runs GTK's loop
static void drain() {
  while (gtk_events_pending()) gtk_main_iteration();
}

static bool isdir(const std::string& p) { return !p.empty() && g_file_test(p.c_str(), G_FILE_TEST_IS_DIR); }

static std::string gtk_folder(const char* title, const std::string& from) {
  if (!ready) return "";
  GtkWidget* d = gtk_file_chooser_dialog_new(title, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                             GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(d);
  gtk_file_chooser_set_local_only(fc, TRUE);
  gtk_window_set_modal(GTK_WINDOW(d), TRUE);
  gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
  // the chooser sizes itself as it maps, taller than the editor's window
  g_signal_connect_after(d, "map", G_CALLBACK(+[](GtkWidget* w, gpointer) { gtk_window_resize(GTK_WINDOW(w), 760, 520); }),
                         nullptr);
  gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER);
  // opened on "Recent" the chooser has no folder for Return to accept
  const char* pics = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
  std::string start = isdir(from) ? from : pics && isdir(pics) ? pics : g_get_home_dir();
  gtk_file_chooser_set_current_folder(fc, start.c_str());
  std::string out;
  if (gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
    if (char* f = gtk_file_chooser_get_filename(fc)) {
      out = f;
      g_free(f);
    }
  }
  gtk_widget_destroy(d);
  drain();
  return out;
}

static void gtk_error(const char* title, const std::string& text) {
  if (!ready) return;
  GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                        text.c_str());
  gtk_window_set_title(GTK_WINDOW(d), title);
  gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
  gtk_dialog_run(GTK_DIALOG(d));
  gtk_widget_destroy(d);
  drain();
}

const ops gtk{gtk_prep, gtk_folder, gtk_error};

} // namespace dlg

// the native dialogs: a folder chooser, a file chooser and an error box. the editor reaches
// them through an ops table, so tests put their own in place and never open one.
// what can fail says so in what it returns, never as an empty string
#pragma once
#include <optional>
#include <string>

#include "base.h"

namespace dlg {

struct ops {
  // readies the toolkit without a window of its own; fails with why it
  // cannot be
  failure (*prep)();
  // modal folder chooser opened in `from` (when it is a folder); the chosen
  // path, or nothing on cancel
  std::optional<std::string> (*folder)(const char* title, const std::string& from);
  // modal error box
  void (*error)(const char* title, const std::string& text);
  // modal file chooser opened in `from` (when it is a folder): with save, a
  // new or existing file to write, `name` proposed (an existing one is
  // confirmed before it is chosen); else an existing file to open. the
  // chosen path, or nothing on cancel
  std::optional<std::string> (*file)(const char* title, const std::string& from, const std::string& name, bool save);
};

// GTK 3: the desktop's own chooser (its portal, where one runs), else GTK's.
// SIGTERM or SIGINT while one is open closes it as a cancel and queues
// SDL_QUIT, as SDL's own handlers do the rest of the time
extern const ops gtk;

// called on this thread about 20 times a second while a dialog of gtk is
// open, so that the editor can draw its window again when the desktop
// uncovers it (a dialog moved over it); null: nothing is called
extern void (*meanwhile)();

} // namespace dlg

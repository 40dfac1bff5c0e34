// the native dialogs: a folder chooser and an error box. the editor reaches
// them through an ops table, so tests put their own in place and never open one.
#pragma once
#include <string>

namespace dlg {

struct ops {
  // readies the toolkit without a window of its own; "" or why it cannot
  std::string (*prep)();
  // modal folder chooser opened in `from` (when it is a folder); the chosen
  // path, or "" on cancel
  std::string (*folder)(const char* title, const std::string& from);
  // modal error box
  void (*error)(const char* title, const std::string& text);
};

extern const ops gtk; // GTK 3

} // namespace dlg

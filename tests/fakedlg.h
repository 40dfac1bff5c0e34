// scripted dialogs: tests answer the folder and file choosers and read the error boxes
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "dialog.h"

namespace fake {

inline std::optional<std::string> answer; // what the chooser returns; nothing: cancel
inline std::vector<std::string> titles; // chooser titles, in order
inline std::vector<std::string> froms;  // where each chooser opened
inline std::vector<std::string> errors; // error box texts
inline std::function<void()> during; // what happens while a dialog is open
inline std::optional<std::string> fileanswer; // what the file chooser returns; nothing: cancel
inline std::vector<std::string> names; // the names the file chooser proposed ("" for open)

inline failure prep() { return std::nullopt; }
inline std::optional<std::string> folder(const char* title, const std::string& from) {
  titles.push_back(title);
  froms.push_back(from);
  if (during) during();
  return answer;
}
inline std::optional<std::string> file(const char* title, const std::string& from, const std::string& name, bool) {
  titles.push_back(title);
  froms.push_back(from);
  names.push_back(name);
  if (during) during();
  return fileanswer;
}
inline void error(const char*, const std::string& text) {
  errors.push_back(text);
  if (during) during();
}
inline void clear() {
  answer.reset();
  fileanswer.reset();
  names.clear();
  titles.clear();
  froms.clear();
  errors.clear();
  during = nullptr;
}

inline const dlg::ops dialogs{prep, folder, error, file};

} // namespace fake

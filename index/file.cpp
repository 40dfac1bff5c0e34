// the drawing as a file (doc.h): Ctrl+S saves it, the first time through
// the desktop's file chooser and afterwards over the same file; Ctrl+Shift+S
// under a new name; Ctrl+O opens one, and so does the file named at start.
// saving goes through save::over, so the file is the old one or the whole
// new one. opening is a step like any change: Ctrl+Z brings back the
// drawing it replaced. a failure leaves the drawing as it is and says so,
// one English line on stderr with the reason and a box in Japanese
#include <cstdio>
#include <cstring>
#include <string>

#include "../platform/save.h"
#include "doc.h"
#include "internal.h"
#include "journal.h"
#include "tr.h"

namespace idx {

static const char* const TITLE_SAVE = "線画を保存：ファイル名を決めてください";
static const char* const TITLE_SAVEAS = "別の名前で保存：ファイル名を決めてください";
static const char* const TITLE_OPEN = "線画を開く：ファイルを選んでください";

static std::string folderof(const std::string& p) {
  const std::size_t s = p.rfind('/');
  return s == std::string::npos ? "." : s == 0 ? "/" : p.substr(0, s);
}
static std::string nameof(const std::string& p) {
  const std::size_t s = p.rfind('/');
  return s == std::string::npos ? p : p.substr(s + 1);
}

// a message of the catalogue with its two %s filled in
static std::string fill(const char* f, const std::string& a, const std::string& b) {
  std::string s = f;
  std::size_t at = s.find("%s");
  if (at != std::string::npos) s.replace(at, 2, a), at = s.find("%s", at + a.size());
  if (at != std::string::npos) s.replace(at, 2, b);
  return s;
}

// the line on stderr in the user's language (tr.h), the box in Japanese
static void tell(const std::string& line, const std::string& ja) {
  std::fprintf(stderr, "%s", line.c_str());
  if (window) paint(), present();
  dialogs.error("ミルテラ", ja + "\n描画はそのまま残っています。");
  settle();
}

doc::state current() {
  doc::state s;
  s.editor_x = editor_x, s.editor_y = editor_y, s.pointer_x = pointer_x, s.pointer_y = pointer_y;
  s.temp_p = temp_p, s.senpx = senpx, s.pxx = pxx;
  s.list.assign(p_list.begin(), p_list.end());
  return s;
}

bool dirty() { return hnow() != core.savedat; }

void savefile(bool asnew) {
  std::string path = core.path;
  if (asnew || path.empty()) {
    const std::string from = path.empty() ? core.lastfolder : folderof(path);
    const std::string name = path.empty() ? std::to_string(events.secs()) + ".svg" : nameof(path);
    const auto got = dialogs.file(asnew ? TITLE_SAVEAS : TITLE_SAVE, from, name, true);
    settle();
    if (!got || got->empty()) return; // cancelled
    path = *got;
  }
  const doc::state s = current();
  if (const auto why = doc::check(s)) {
    tell(fill(_("mirutera: cannot save %s: %s\n"), path, *why), "保存できませんでした。\n保存先: " + path + "\n理由: " + *why);
    return;
  }
  const save::saved r = save::over(path, doc::write(s));
  if (!r.ok) {
    tell(fill(_("mirutera: cannot save %s: %s\n"), path, r.why),
         "保存できませんでした。\n保存先: " + path + "\n理由: " + (r.eno ? std::strerror(r.eno) : r.why));
    return;
  }
  core.path = path;
  core.savedat = hnow();
  core.lastfolder = folderof(path);
  journal::base();
  note("保存しました");
}

bool openpath(const std::string& path) {
  doc::state d;
  if (const auto why = doc::load(path, d)) {
    tell(fill(_("mirutera: cannot open %s: %s\n"), path, *why), "開けませんでした。\nファイル: " + path + "\n理由: " + *why);
    return false;
  }
  hopen(d, path);
  core.lastfolder = folderof(path);
  journal::base();
  return true;
}

void openfile() {
  const auto got = dialogs.file(TITLE_OPEN, core.path.empty() ? core.lastfolder : folderof(core.path), "", false);
  settle();
  if (!got || got->empty()) return;
  if (openpath(*got)) note("開きました");
}

} // namespace idx

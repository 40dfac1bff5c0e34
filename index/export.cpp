// the export: the drawing as B found it, written as a PNG into the folder
// the user chooses, with a progress panel over the window while it lasts
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "../nmlib/nmlib.h"
#include "../platform/gfx.h"
#include "../platform/pngband.h"
#include "../platform/rast.h"
#include "../platform/save.h"
#include "internal.h"
#include "tr.h"

namespace idx {

static const char* const TITLE_BB = "BB_PNGモード：出力先を選択してください";
static const char* const TITLE_T = "透過PNGモード：出力先を選択してください";

// the export image: 10 * pxx pixels per grid unit, and a unit of margin
// round the outermost points. the band shows the same numbers
static long long unit() { return 10LL * pxx; }
long long exportw() { return unit() * (editor_x + 1); }
long long exporth() { return unit() * (editor_y + 1); }

snap snapshot(int transparent) {
  snap s{{}, senpx, pxx, editor_x, editor_y, transparent, exportw(), exporth()};
  for (const seg& g : p_list)
    if (g[0] != NONE) s.segs.push_back(g);
  return s;
}

failure writepng(const snap& s, sink out, void* ctx,
                 const std::function<bool(double)>& tick) {
  if (s.w > pngband::MAXSIDE || s.h > pngband::MAXSIDE) return "too large for a PNG";
  const long long u = 10LL * s.pxx;
  std::vector<rast::line> lines;
  lines.reserve(s.segs.size());
  for (const seg& g : s.segs)
    lines.push_back({int(u * (g[0].x + 1)), int(u * (g[0].y + 1)), int(u * (g[1].x + 1)), int(u * (g[1].y + 1)),
                     s.senpx * s.pxx});
  // the key colour of the transparent mode is blue made clear
  const std::uint8_t ground[4] = {0, 0, 255, std::uint8_t(s.transparent ? 0 : 255)}, ink[4] = {255, 255, 255, 255};
  const rast::scene sc = rast::make(int(s.w), int(s.h), lines, ground, ink);
  return pngband::write(
      int(s.w), int(s.h), [&](int y, int x0, int x1, std::uint8_t* px) { rast::row(sc, y, x0, x1, px); }, out, ctx,
      tick, exportthreads);
}

std::string outname(long long secs, int n) {
  return std::to_string(secs) + (n > 1 ? "-" + std::to_string(n) : "") + ".png";
}

// an export that fails says so and leaves the drawing as it is: on stderr,
// for logs, in the messages' language (the box's words on one line where
// that is Japanese, else English), and in Japanese in the box, as the rest
// of what the user reads (logja: the box's words as the log takes them, the
// folder quoted, where they differ). the window shows a whole frame behind
// the box, not what a dialog left there
static void tell(const std::string& line, const std::string& ja, const std::string& logja = "") {
  std::string said = line;
  if (tr::lang() == "ja") {
    said = save::native(logja.empty() ? ja : logja); // the box's UTF-8 in the log's charset
    std::replace(said.begin(), said.end(), '\n', ' ');
  }
  std::fprintf(stderr, "mirutera: %s\n", said.c_str());
  if (window) paint(), present();
  dialogs.error("ミルテラ", ja + "\n描画はそのまま残っています。");
  settle();
}

// the export's progress over the drawing: a panel with a bar and the share
// written. nothing when it is shown, else the library's reason
static failure progress(double f) {
  core.band.inpanel = true;
  paint();
  core.band.inpanel = false;
  if (!core.band.why.empty()) return core.band.why;
  const int pw = 560, ph = 96, x = (SCREENSIZE[0] - pw) / 2, y = (SCREENSIZE[1] - ph) / 2;
  const int pct = std::min(99, int(f * 100)); // 100 only once the file is whole
  gfx::rect(screen, x - 2, y - 2, pw + 4, ph + 4, WHITE);
  gfx::rect(screen, x, y, pw, ph, SDL_Color{0, 0, 96, 255});
  try {
    nm::mojihyo("PNGを書き出しています  " + std::to_string(pct) + "%", screen, nm::col{255, 255, 255}, 20, x + 20,
                y + 14);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  const int bx = x + 20, by = y + 50, bw = pw - 40, bh = 26;
  gfx::rect(screen, bx, by, bw, bh, SDL_Color{0, 0, 0, 255});
  gfx::rect(screen, bx, by, int(bw * std::min(f, 1.0)), bh, BAR);
  present();
  return std::nullopt;
}

// the export after the dialog: written in bands while the window stays
// alive. a close request stops it and ends the program; Escape while the
// panel shows drops it (cancelled); other keys are dropped.
// a panel that cannot be drawn stops it too, with the library's reason in
// panel. a file that cannot fit (need bytes at least) is refused before a
// byte is written
static save::saved ship(const snap& sn, const std::string& path, long long secs, long long need, bool& stopped,
                        bool& cancelled, std::string& panel) {
  const unsigned long long t0 = events.ms();
  unsigned long long drawn = 0;
  auto tick = [&](double f) {
    SDL_Event e;
    while (events.poll(&e))
      if (closing(e))
        stopped = true;
      else if (drawn && e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE)
        cancelled = true;
    if (stopped) {
      mainloop = 0;
      return false;
    }
    if (cancelled) return false;
    const unsigned long long now = events.ms();
    if (window && now - t0 >= PANELMS && now - drawn >= PANELEVERY) {
      if (const auto why = progress(f)) {
        panel = *why;
        return false;
      }
      drawn = now;
    }
    return true;
  };
  return save::put(
      path, [&](int n) { return outname(secs, n); },
      [&](sink out, void* ctx) { return writepng(sn, out, ctx, tick); }, need);
}

// the C library's text for an error number, in the language of the locale
// taken from the environment at start (tr::init; GTK's init, before the
// chooser, sets the same one again), as UTF-8 for the box whatever that
// locale's charset
static std::string local(int eno) { return save::local(eno); }

// why a save failed, in the log's words and in the box's
static void worded(const save::saved& r, const std::string& size, const std::string& panel, std::string& en,
                   std::string& ja) {
  if (!panel.empty()) {
    en = "cannot show the export's progress: " + panel;
    ja = "書き出しの進み具合を表示できませんでした（" + panel + "）";
    return;
  }
  en = r.why;
  switch (r.at) {
  case save::create: ja = "このフォルダーにはファイルを作れません（" + local(r.eno) + "）"; break;
  case save::room:
    en = save::english(r.eno) + ": " + size + " pixels needs at least " + save::amount(r.need, true) + ", " +
         save::amount(r.have, false) + " is free";
    ja = "空き容量が足りません。" + size + " ピクセルの画像には少なくとも " + save::amount(r.need, true) +
         " 必要ですが、空きは " + save::amount(r.have, false) + " です（" + local(r.eno) + "）";
    break;
  case save::name:
    ja = r.eno ? "ファイルに名前を付けられませんでした（" + local(r.eno) + "）" : "空いているファイル名がありません";
    break;
  default:
    ja = r.eno ? "書き込めませんでした（" + local(r.eno) + "）" : "PNGを作れませんでした（" + r.why + "）";
    break;
  }
}

// the folder as the note can show it: whole where the font has each of its
// characters, its end after "..." where it is too long for the note's room,
// and "" where the font lacks a character (the whole path is on stderr)
static std::string shownfolder(const std::string& dir, std::size_t room) {
  std::u32string u;
  try {
    u = nm::u8dec(dir);
  } catch (const std::exception&) {
    return "";
  }
  for (char32_t c : u) // spaces are stepped over, not drawn
    if (c != U' ' && c != U'\u3000' && nm::tsearch(nm::u8enc(std::u32string(1, c))) < 0) return "";
  if (u.size() <= room) return dir;
  return "..." + nm::u8enc(u.substr(u.size() - (room - 3)));
}

// what an export did, said without a box: a note in the window, and a line
// on stderr for logs
static void told(const save::saved& r, const std::string& dir, bool cancelled) {
  if (cancelled) {
    std::fputs(_("mirutera: export cancelled; nothing was written\n"), stderr);
    note("書き出しをキャンセルしました。ファイルは作られていません");
    return;
  }
  std::fprintf(stderr, _("mirutera: exported %s\n"), save::quoted(r.path).c_str()); // one line, as a log takes it
  const std::string name = r.path.substr(r.path.rfind('/') + 1);
  // some 88 characters fit the note's strip; the name and the words take their share
  const std::size_t room = 88 - name.size() - 12;
  const std::string f = shownfolder(dir, room);
  note(f.empty() ? name + " を選んだフォルダに書き出しました" : name + " を " + f + " に書き出しました");
}

void exportpng() {
  const int transparent = keysh;
  const long long w = exportw(), h = exporth();
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  if (w > pngband::MAXSIDE || h > pngband::MAXSIDE) {
    tell("cannot make the export image: " + size + " pixels is beyond what a PNG can hold",
         "出力画像を作れませんでした。\n理由: " + size + " ピクセルはPNGに収まりません（一辺は " +
             std::to_string(pngband::MAXSIDE) + " ピクセルまで）");
    return;
  }
  // taken before the dialog: the file shows the drawing as B found it. the
  // copy needs memory: the caches make room when it runs out
  snap sn;
  try {
    sn = snapshot(transparent);
  } catch (const std::bad_alloc&) {
    lowmem();
    try {
      sn = snapshot(transparent);
    } catch (const std::bad_alloc&) {
      tell("cannot make the export image: out of memory", "出力画像を作れませんでした。\n理由: メモリが足りません");
      return;
    }
  }
  // the editor's state keeps a cancel as no folder, ""
  outputfolder = dialogs.folder(transparent ? TITLE_T : TITLE_BB, core.lastfolder).value_or("");
  settle();
  if (!outputfolder.empty()) {
    // a close request while the chooser was up: the frame runs to its end,
    // the export the user confirmed included, and then the program ends
    SDL_Event e;
    while (events.poll(&e))
      if (closing(e))
        mainloop = 0;
      else if (e.type == SDL_WINDOWEVENT)
        winevent(e.window.event);
  }
  if (window) {
    paint(), present(); // the drawing, not what the chooser left on the screen
  }
  const long long secs = events.secs(); // after the dialog, as the user waited
  if (!outputfolder.empty()) {
    core.lastfolder = outputfolder;
    bool stopped = false, cancelled = false;
    std::string panel;
    const save::saved r = ship(sn, outputfolder, secs, pngband::minsize(w, h), stopped, cancelled, panel);
    if (r.ok || (cancelled && !stopped)) told(r, outputfolder, !r.ok);
    else if (!stopped) {
      std::string en, ja;
      worded(r, size, panel, en, ja);
      // one line for logs whatever the folder's name holds
      tell("cannot save a PNG in " + save::quoted(outputfolder) + ": " + en,
           "PNGを保存できませんでした。\n保存先: " + outputfolder + "\n理由: " + ja,
           "PNGを保存できませんでした。\n保存先: " + save::quoted(outputfolder) + "\n理由: " + ja);
    }
  }
  // the frame goes on to draw its band over the drawing, as without an export
  if (window) scene();
}

} // namespace idx

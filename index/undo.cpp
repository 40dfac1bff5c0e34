// undo and redo of the drawing's changes: a segment added (Space), the
// segments one Shift+Space removed, and Escape's reset. each costs what it
// changed, never the drawing's size: an undone Space takes the newest
// segment off the list, the index and the kept tiles; an undone removal
// gives the segments their first points back; Escape moves the whole
// drawing, its index included, into the history and its undo moves it back.
// what a step keeps is at most what the drawing held: an added segment
// keeps nothing while it is in the list (its first point was the pending
// point before it), and its 16 bytes once undone (beside the 16 of every
// step); a removal 12 bytes a segment; Escape the drawing it took away, moved and not copied
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "doc.h"
#include "internal.h"
#include "journal.h"
#include "tiles.h"

namespace idx {

namespace {

enum kind : std::uint8_t { ADD, CUT, WIPE, SWAP };

struct gone { // the drawing Escape took away, or the one an opened file replaced
  std::deque<seg> list;
  segidx::store ix{nullptr, nullptr};
  tiles::store tk{nullptr, nullptr};
  pt temp;
  int ex, ey, px, py;
  int sen = 1, mul = 1;  // SWAP: the settings too
  std::string path;      // SWAP: its file
  unsigned long long at; // SWAP: the step its file holds
};

struct extra {
  std::vector<std::pair<std::uint32_t, pt>> cut; // CUT: ids and their first points
  std::unique_ptr<gone> g;                      // WIPE
};

struct step { // 16 bytes
  std::unique_ptr<extra> x;
  unsigned long long k : 8;   // its kind
  unsigned long long id : 56; // which change: the drawing's state is the newest undo's
  step(kind kk, std::unique_ptr<extra> xx) : x(std::move(xx)), k(kk), id(0) {}
};
unsigned long long serial; // the ids given

std::vector<step> undos, redos;
std::vector<seg> undone; // the segments of the ADD steps in redos, in their order

void changed() { core.ver++; }

// the drawing into g, and the start's grid, cursor and pending point left
void wipeinto(gone& g) {
  sync(); // the index holds the whole list
  g.list = std::move(p_list);
  p_list.clear();
  g.ix = segidx::take(*core.ix);
  g.tk = tiles::take(*core.kt);
  g.temp = temp_p, g.ex = editor_x, g.ey = editor_y, g.px = pointer_x, g.py = pointer_y;
  temp_p = NONE;
  editor_x = 4, editor_y = 6;
  pointer_x = pointer_y = 0;
}

// and back over the empty drawing the later steps' undoing left
void wipeback(gone& g) {
  sync();
  p_list = std::move(g.list);
  g.list.clear();
  segidx::put(*core.ix, std::move(g.ix));
  tiles::put(*core.kt, std::move(g.tk));
  temp_p = g.temp, editor_x = g.ex, editor_y = g.ey, pointer_x = g.px, pointer_y = g.py;
}

// the drawing as it is and g trade places: opening a file, and its undo
void swapwith(gone& g) {
  sync();
  gone t;
  t.list = std::move(p_list);
  p_list.clear();
  t.ix = segidx::take(*core.ix), t.tk = tiles::take(*core.kt);
  t.temp = temp_p, t.ex = editor_x, t.ey = editor_y, t.px = pointer_x, t.py = pointer_y;
  t.sen = senpx, t.mul = pxx, t.path = core.path, t.at = core.savedat;
  p_list = std::move(g.list);
  if (g.ix) segidx::put(*core.ix, std::move(g.ix)); // else sync() reads the list in
  if (g.tk) tiles::put(*core.kt, std::move(g.tk));
  temp_p = g.temp, editor_x = g.ex, editor_y = g.ey, pointer_x = g.px, pointer_y = g.py;
  senpx = g.sen, pxx = g.mul, core.path = g.path, core.savedat = g.at;
  g = std::move(t);
}

void cutout(const std::vector<std::pair<std::uint32_t, pt>>& c) {
  for (const auto& e : c) {
    seg& s = byid(e.first);
    tiles::removed(*core.kt, e.first, s[0].x, s[0].y, s[1].x, s[1].y);
    s[0] = NONE;
  }
}

void cutback(const std::vector<std::pair<std::uint32_t, pt>>& c) {
  for (auto i = c.rbegin(); i != c.rend(); ++i) {
    seg& s = byid(i->first);
    s[0] = i->second;
    tiles::revived(*core.kt, i->first, s[0].x, s[0].y, s[1].x, s[1].y);
  }
}

void done(step&& s) {
  redos.clear(), undone.clear(); // a new change: what was undone cannot come back
  s.id = ++serial;
  undos.push_back(std::move(s));
  changed();
}

} // namespace

void hadd() { done(step(ADD, nullptr)); }

void hcut(std::vector<std::pair<std::uint32_t, pt>>&& firsts) {
  if (firsts.empty()) return; // nothing changed
  auto x = std::make_unique<extra>();
  x->cut = std::move(firsts);
  done(step(CUT, std::move(x)));
}

void hwipe() {
  if (p_list.empty() && temp_p == NONE && editor_x == 4 && editor_y == 6 && pointer_x == 0 && pointer_y == 0) {
    core.ver++;
    return; // the start already: nothing to undo
  }
  auto x = std::make_unique<extra>();
  x->g = std::make_unique<gone>();
  wipeinto(*x->g);
  done(step(WIPE, std::move(x)));
}

bool undo() {
  if (undos.empty()) return false;
  step s = std::move(undos.back());
  undos.pop_back();
  switch (kind(s.k)) {
  case ADD: {
    sync();
    const std::uint32_t id = std::uint32_t(p_list.size() - 1);
    const seg g = p_list.front();
    tiles::dropped(*core.kt, id, g[0].x, g[0].y, g[1].x, g[1].y);
    segidx::pop(*core.ix, g[0].x, g[0].y, g[1].x, g[1].y);
    p_list.pop_front();
    temp_p = g[0]; // the first point, pending again as before the Space
    undone.push_back(g);
    break;
  }
  case CUT: cutback(s.x->cut); break;
  case WIPE: wipeback(*s.x->g); break;
  case SWAP: swapwith(*s.x->g); break;
  }
  journal::stepped(s.id);
  redos.push_back(std::move(s));
  changed();
  return true;
}

bool redo() {
  if (redos.empty()) return false;
  step s = std::move(redos.back());
  redos.pop_back();
  switch (kind(s.k)) {
  case ADD:
    p_list.push_front(undone.back());
    undone.pop_back();
    temp_p = NONE;
    break;
  case CUT: cutout(s.x->cut); break;
  case WIPE: wipeinto(*s.x->g); break;
  case SWAP: swapwith(*s.x->g); break;
  }
  journal::stepped(s.id);
  undos.push_back(std::move(s));
  changed();
  return true;
}

void hopen(const doc::state& d, const std::string& path) {
  auto x = std::make_unique<extra>();
  x->g = std::make_unique<gone>();
  gone& g = *x->g;
  g.list.assign(d.list.begin(), d.list.end());
  g.temp = d.temp_p, g.ex = d.editor_x, g.ey = d.editor_y, g.px = d.pointer_x, g.py = d.pointer_y;
  g.sen = d.senpx, g.mul = d.pxx, g.path = path;
  g.at = serial + 1; // the step this is: the drawing is its file's
  swapwith(g);
  done(step(SWAP, std::move(x)));
}

unsigned long long hserial() { return serial; }

unsigned long long hnow() { return undos.empty() ? 0 : undos.back().id; }

void hclear() { undos.clear(), redos.clear(), undone.clear(); }

std::size_t hbytes() {
  std::size_t b = (undos.capacity() + redos.capacity()) * sizeof(step) + undone.capacity() * sizeof(seg);
  for (const auto* v : {&undos, &redos})
    for (const step& s : *v)
      if (s.x) b += sizeof(extra) + s.x->cut.capacity() * sizeof(s.x->cut[0]);
  return b;
}

} // namespace idx

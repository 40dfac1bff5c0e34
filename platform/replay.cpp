/*
 * Turns recorded input text into SDL events and back, and feeds such a recording to the editor
 * through a table of event functions. parse() splits text into frames, with event() and keyname()
 * reading each token; line() writes a frame again from the same name tables. play() loads a run,
 * step() moves one frame at a time into the queue, and the s_ functions behind script take events
 * from that queue. The run, position, queue and clock are plain statics with no lock, so one run
 * plays at a time and play() resets them all.
 */
#include "replay.h"

#include "../index/keytab.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <sstream>

namespace input {

// --- the recording's text ---

struct name {
  const char* s;
  SDL_Keycode sym;
  SDL_Scancode sc;
};
// Searched before the editor's key table in both directions, so a name or key found here wins over
// an entry there.
static const name KEYS[] = {
    {"up", SDLK_UP, SDL_SCANCODE_UP},          {"down", SDLK_DOWN, SDL_SCANCODE_DOWN},
    {"left", SDLK_LEFT, SDL_SCANCODE_LEFT},    {"right", SDLK_RIGHT, SDL_SCANCODE_RIGHT},
    {"esc", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE}, {"space", SDLK_SPACE, SDL_SCANCODE_SPACE},
    {"return", SDLK_RETURN, SDL_SCANCODE_RETURN}, {"tab", SDLK_TAB, SDL_SCANCODE_TAB},
    {"comma", SDLK_COMMA, SDL_SCANCODE_COMMA}, {"lshift", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT},
    {"rshift", SDLK_RSHIFT, SDL_SCANCODE_RSHIFT}, {"lctrl", SDLK_LCTRL, SDL_SCANCODE_LCTRL},
    {"rctrl", SDLK_RCTRL, SDL_SCANCODE_RCTRL}, {"lalt", SDLK_LALT, SDL_SCANCODE_LALT},
};
struct mod {
  const char* s;
  Uint16 m;
};
// Held modifiers outside this list, such as right alt, are dropped when line() writes a key.
static const mod MODS[] = {{"lshift", KMOD_LSHIFT}, {"rshift", KMOD_RSHIFT}, {"lctrl", KMOD_LCTRL},
                           {"rctrl", KMOD_RCTRL},   {"lalt", KMOD_LALT},     {"caps", KMOD_CAPS},     {"num", KMOD_NUM}};
struct win {
  const char* s;
  Uint8 ev;
};
static const win WINS[] = {{"exposed", SDL_WINDOWEVENT_EXPOSED},   {"shown", SDL_WINDOWEVENT_SHOWN},
                           {"hidden", SDL_WINDOWEVENT_HIDDEN},     {"moved", SDL_WINDOWEVENT_MOVED},
                           {"resized", SDL_WINDOWEVENT_RESIZED},   {"size-changed", SDL_WINDOWEVENT_SIZE_CHANGED},
                           {"restored", SDL_WINDOWEVENT_RESTORED}, {"maximized", SDL_WINDOWEVENT_MAXIMIZED},
                           {"focus-gained", SDL_WINDOWEVENT_FOCUS_GAINED},
                           {"focus-lost", SDL_WINDOWEVENT_FOCUS_LOST}, {"close", SDL_WINDOWEVENT_CLOSE}};

// a key by name: those here, the editor's by the names of its key table
// (keytab.h), letters and digits by themselves, or a number: 0x446
static bool keyname(const std::string& t, SDL_Keycode& sym, SDL_Scancode& sc) {
  // sym and sc are set together on success; on false they are left as they were.
  for (const name& k : KEYS)
    if (t == k.s) return sym = k.sym, sc = k.sc, true;
  // An entry without a place falls through to the tests below.
  if (const keytab::key* k = keytab::named(t.c_str()))
    if (k->at != SDL_SCANCODE_UNKNOWN) return sym = k->sym, sc = k->at, true;
  if (t.size() == 1 && t[0] >= 'a' && t[0] <= 'z')
    return sym = t[0], sc = static_cast<SDL_Scancode>(SDL_SCANCODE_A + (t[0] - 'a')), true;
  // SDL numbers the digit places 1 to 9 and then 0, so 0 needs its own case: "3" is SDL_SCANCODE_1
  // + 2.
  if (t.size() == 1 && t[0] >= '0' && t[0] <= '9')
    return sym = t[0], sc = static_cast<SDL_Scancode>(t[0] == '0' ? SDL_SCANCODE_0 : SDL_SCANCODE_1 + (t[0] - '1')),
           true;
  // At most ten characters means eight hex digits, which fit in 32 bits. Capitals are refused;
  // hex() writes small letters.
  if (t.size() > 2 && t.compare(0, 2, "0x") == 0 && t.find_first_not_of("0123456789abcdef", 2) == std::string::npos &&
      t.size() <= 10) {
    sym = static_cast<SDL_Keycode>(std::strtoul(t.c_str() + 2, nullptr, 16));
    sc = SDL_SCANCODE_UNKNOWN; // a number is a key, never a place
    return true;
  }
  return false;
}

// one event: a window event, quit, mouse, or a key press as
// [mod+...]key[@place], where repeat+ and release+ say what kind of press
static bool event(const std::string& t, SDL_Event& e) {
  // Cleared first because modifiers are or-ed in below and repeat is set only when named.
  e = SDL_Event{};
  for (const win& w : WINS)
    if (t == w.s) {
      e.type = SDL_WINDOWEVENT;
      e.window.event = w.ev;
      return true;
    }
  if (t == "quit") return e.type = SDL_QUIT, true;
  if (t == "mouse") return e.type = SDL_MOUSEMOTION, true;
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  std::string k = t;
  // Each pass strips one prefix: "lctrl+a" gives m = "lctrl" and leaves k = "a". A plus that ends
  // the token is not a separator and stays in the key's name.
  for (std::size_t p; (p = k.find('+')) != std::string::npos && p + 1 < k.size(); k.erase(0, p + 1)) {
    const std::string m = k.substr(0, p);
    bool known = false;
    for (const mod& o : MODS)
      if (m == o.s) e.key.keysym.mod |= o.m, known = true;
    if (m == "repeat") e.key.repeat = 1, known = true;
    if (m == "release") e.type = SDL_KEYUP, e.key.state = SDL_RELEASED, known = true;
    if (!known) return false;
  }
  const std::size_t at = k.find('@');
  SDL_Keycode sym, psym;
  SDL_Scancode sc;
  if (!keyname(k.substr(0, at), sym, sc)) return false;
  if (at != std::string::npos) { // its place, by a key's name or a number
    if (!keyname(k.substr(at + 1), psym, sc)) return false;
    // A numeric place comes back from keyname() as a key with no scancode, so the number itself is
    // the place: "a@0x1d" gives scancode 29.
    if (sc == SDL_SCANCODE_UNKNOWN) sc = static_cast<SDL_Scancode>(psym);
  }
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = sc;
  return true;
}

// On failure out still holds the frames of the lines before the bad one.
failure parse(const std::string& text, run& out) {
  out.clear();
  std::istringstream in(text);
  std::string l;
  for (int n = 1; std::getline(in, l); n++) {
    // With no # find gives npos and substr keeps the whole line. Lines left empty make no frame
    // but still count in n.
    l = l.substr(0, l.find('#'));
    std::istringstream ws(l);
    std::vector<std::string> toks;
    for (std::string t; ws >> t;) toks.push_back(t);
    if (toks.empty()) continue;
    long times = 1;
    // A count needs an event or "." before it; a lone "*3" is read as an event.
    if (toks.size() > 1 && toks.back()[0] == '*') {
      char* end;
      times = std::strtol(toks.back().c_str() + 1, &end, 10);
      // "*" without digits yields 0 and is refused by the range test, as is a number too big for
      // long, which strtol clamps.
      if (*end || times < 1 || times > 100000) return "line " + std::to_string(n) + ": bad count '" + toks.back() + "'";
      toks.pop_back();
    }
    // The count is already off, so ". *3" gives three empty frames.
    frame f;
    if (!(toks.size() == 1 && toks[0] == "."))
      for (const std::string& t : toks) {
        SDL_Event e;
        if (!event(t, e)) return "line " + std::to_string(n) + ": unknown event '" + t + "'";
        f.push_back(e);
      }
    out.insert(out.end(), times, f);
  }
  return std::nullopt;
}

static std::string hex(unsigned v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

// a key's own name, else its number
static std::string symtext(SDL_Keycode sym) {
  for (const name& n : KEYS)
    if (sym == n.sym) return n.s;
  for (std::size_t i = 0; i < keytab::COUNT; i++)
    if (sym == keytab::TABLE[i].sym) return keytab::TABLE[i].name;
  if ((sym >= 'a' && sym <= 'z') || (sym >= '0' && sym <= '9')) return std::string(1, char(sym));
  return hex(unsigned(sym));
}
// Places known to the editor's key table alone come out as numbers, which event() accepts after
// the @.
static std::string sctext(SDL_Scancode sc) {
  for (const name& n : KEYS)
    if (sc == n.sc) return n.s;
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return std::string(1, char('a' + (sc - SDL_SCANCODE_A)));
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) return std::string(1, sc == SDL_SCANCODE_0 ? '0' : char('1' + (sc - SDL_SCANCODE_1)));
  return hex(unsigned(sc));
}
// the key, with its place only when that is not the key's own
static std::string keytext(const SDL_Keysym& k) {
  const std::string s = symtext(k.sym);
  SDL_Keycode sym;
  SDL_Scancode sc;
  // Reads the name back as parse() would and leaves the place out only if it comes out the same.
  // Key a pressed at q's place becomes "a@q".
  if (keyname(s, sym, sc) && sc == k.scancode) return s;
  return s + "@" + sctext(k.scancode);
}

std::string line(const frame& f) {
  std::string s;
  for (const SDL_Event& e : f) {
    if (!s.empty()) s += ' ';
    if (e.type == SDL_QUIT) {
      s += "quit";
    } else if (e.type == SDL_MOUSEMOTION) {
      s += "mouse";
    } else if (e.type == SDL_WINDOWEVENT) {
      // Fallback for window events not in WINS; event() has no such form, so this text serves for
      // reading, not replay.
      std::string w = "window-" + std::to_string(e.window.event);
      for (const win& o : WINS)
        if (e.window.event == o.ev) w = o.s;
      s += w;
    } else if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
      if (e.type == SDL_KEYUP) s += "release+";
      if (e.key.repeat) s += "repeat+";
      for (const mod& o : MODS)
        if (e.key.keysym.mod & o.m) s += std::string(o.s) + "+";
      s += keytext(e.key.keysym);
    } else {
      s += "event-" + hex(e.type);
    }
  }
  return s.empty() ? "." : s;
}

// --- the scripted source ---

static run rec;
// Index of the frame step() queues next, and the source of s_ms: after one step it reads 25 / 3 =
// 8 ms, after three 25.
static std::size_t next;
static std::deque<SDL_Event> q;
static long long clocksecs;

// Goes through SDL's queue, not q, so the scripted source does not see it.
void press(SDL_Keycode k, SDL_Scancode sc, Uint16 mod, int repeat) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.repeat = static_cast<Uint8>(repeat);
  e.key.keysym.sym = k;
  e.key.keysym.scancode = sc != SDL_SCANCODE_UNKNOWN ? sc : SDL_GetScancodeFromKey(k);
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
}

// Copies the run, so the caller's may go away afterwards.
void play(const run& r, long long secs) {
  rec = r;
  next = 0;
  q.clear();
  clocksecs = secs;
}

// Adds behind events still waiting. An empty frame also returns true and advances the clock.
bool step() {
  if (next >= rec.size()) return false;
  q.insert(q.end(), rec[next].begin(), rec[next].end());
  next++;
  return true;
}

std::size_t waiting() { return q.size(); }

static void s_pump() {}
// A null e still takes the event off the queue.
static int s_poll(SDL_Event* e) {
  if (q.empty()) return 0;
  if (e) *e = q.front();
  q.pop_front();
  return 1;
}
// Moves up to n window events out and leaves the rest in order; erase returns the next element, so
// i advances only when nothing was taken.
static int s_windows(SDL_Event* e, int n) {
  int k = 0;
  for (auto i = q.begin(); i != q.end() && k < n;)
    if (i->type == SDL_WINDOWEVENT)
      e[k++] = *i, i = q.erase(i);
    else
      ++i;
  return k;
}
static void s_push(SDL_Event* e) { q.push_back(*e); }
// The range covers key down, key up, text editing and text input, which SDL numbers in a row.
static void s_forget() {
  for (auto i = q.begin(); i != q.end();)
    if (i->type >= SDL_KEYDOWN && i->type <= SDL_TEXTINPUT)
      i = q.erase(i);
    else
      ++i;
}
// Never blocks and ignores the timeout. It steps one frame at most, so an empty frame returns 0
// while later frames may remain.
static int s_wait(int) {
  if (q.empty()) step();
  return !q.empty();
}
static long long s_secs() { return clocksecs; }
// a recorded frame lasts a 120th of a second
static unsigned long long s_ms() { return next * 25 / 3; }

// Filled by position, so the order must match the members of ops.
const ops script{s_pump, s_poll, s_windows, s_push, s_forget, s_wait, s_secs, s_ms};

} // namespace input

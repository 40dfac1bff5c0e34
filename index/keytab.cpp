// the editor's keys, one row each (keytab.h)
#include "keytab.h"

#include <cstring>
#include <string>

#include "index.h"

namespace keytab {

using namespace idx;

// a key's help lines are on its first row; rows after it for the same
// lines have none. the first six rows' lines are what --help always said
const key TABLE[] = {
    {"up", SDLK_UP, SDL_SCANCODE_UNKNOWN, PLAIN, &keyu, NOCMD,
     "  arrow keys            move the cursor one point\n"},
    {"down", SDLK_DOWN, SDL_SCANCODE_UNKNOWN, PLAIN, &keyd, NOCMD, nullptr},
    {"right", SDLK_RIGHT, SDL_SCANCODE_UNKNOWN, PLAIN, &keyr, NOCMD, nullptr},
    {"left", SDLK_LEFT, SDL_SCANCODE_UNKNOWN, PLAIN, &keyl, NOCMD, nullptr},
    {"space", SDLK_SPACE, SDL_SCANCODE_UNKNOWN, PLAIN, &keysp, NOCMD,
     "  Space                 pick the first point; again: join it to the cursor\n"
     "  left Shift + Space    cancel the first point, or remove the segments at the cursor\n"},
    {"esc", SDLK_ESCAPE, SDL_SCANCODE_UNKNOWN, PLAIN, &keyes, NOCMD,
     "  Escape                clear the drawing, the grid and the cursor\n"},
    {"w", SDLK_w, SDL_SCANCODE_W, PLAIN, &keyw, NOCMD, "  W                     next line thickness (1 to 9)\n"},
    {"s", SDLK_s, SDL_SCANCODE_S, PLAIN, &idx::keys, NOCMD, "  S                     next export multiplier (1 to 16)\n"},
    {"b", SDLK_b, SDL_SCANCODE_B, PLAIN, &keyb, NOCMD,
     "  B                     export as PNG, white lines on blue\n"
     "  left Shift + B        export as PNG, the blue transparent\n"},
    {"z", SDLK_z, SDL_SCANCODE_Z, CTRL, nullptr, UNDO,
     "  Ctrl + Z              undo the last change (a segment, a removal, Escape)\n"},
    {"z", SDLK_z, SDL_SCANCODE_Z, CTRLSHIFT, nullptr, REDO,
     "  Ctrl + Shift + Z      redo what was undone (also Ctrl + Y)\n"},
    {"y", SDLK_y, SDL_SCANCODE_Y, CTRL, nullptr, REDO, nullptr},
    {"s", SDLK_s, SDL_SCANCODE_S, CTRL, nullptr, SAVE,
     "  Ctrl + S              save the drawing as SVG (the first time, choose the file)\n"},
    {"s", SDLK_s, SDL_SCANCODE_S, CTRLSHIFT, nullptr, SAVEAS,
     "  Ctrl + Shift + S      save the drawing under a new name\n"},
    {"o", SDLK_o, SDL_SCANCODE_O, CTRL, nullptr, OPEN, "  Ctrl + O              open a saved drawing\n"},
};
const std::size_t COUNT = sizeof TABLE / sizeof TABLE[0];

static bool fits(const key& r, Uint16 mod) {
  const bool ctrl = mod & KMOD_CTRL, shift = mod & KMOD_SHIFT;
  return r.mods == PLAIN ? !ctrl : r.mods == CTRL ? ctrl && !shift : ctrl && shift;
}

// by the key the layout gives (AZERTY's W is where QWERTY has Z); where it
// gives no Latin character (Cyrillic, Greek…), by its place on the keyboard
const key* of(const SDL_Keysym& k) {
  for (const key& r : TABLE)
    if (k.sym == r.sym && fits(r, k.mod)) return &r;
  if (k.sym > 0x20 && k.sym < 0x7f) return nullptr; // some other character of ASCII
  for (const key& r : TABLE)
    if (r.at != SDL_SCANCODE_UNKNOWN && k.scancode == r.at && fits(r, k.mod)) return &r;
  return nullptr;
}

const key* named(const char* name) {
  for (const key& r : TABLE)
    if (std::strcmp(r.name, name) == 0) return &r;
  return nullptr;
}

const char* helptext() {
  static const std::string t = [] {
    std::string s;
    for (const key& r : TABLE)
      if (r.help) s += r.help;
    return s;
  }();
  return t.c_str();
}

} // namespace keytab

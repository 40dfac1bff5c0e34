// the editor's keys, one row each (keytab.h)
#include "keytab.h"

#include <cstring>
#include <string>

#include "index.h"

// a help line for the catalogue (po/), translated where --help shows it
#define N_(s) s

namespace keytab {

using namespace idx;

// a key's help lines are on its first row; rows after it for the same
// lines have none. the lines of the rows before the Ctrl keys are what
// --help said before there were any
const key TABLE[] = {
    {"up", SDLK_UP, SDL_SCANCODE_UNKNOWN, PLAIN, &keyu, NOCMD,
     {N_("  arrow keys            move the cursor one point\n")}},
    {"down", SDLK_DOWN, SDL_SCANCODE_UNKNOWN, PLAIN, &keyd, NOCMD, {}},
    {"right", SDLK_RIGHT, SDL_SCANCODE_UNKNOWN, PLAIN, &keyr, NOCMD, {}},
    {"left", SDLK_LEFT, SDL_SCANCODE_UNKNOWN, PLAIN, &keyl, NOCMD, {}},
    {"space", SDLK_SPACE, SDL_SCANCODE_UNKNOWN, PLAIN, &keysp, NOCMD,
     {N_("  Space                 pick the first point; again: join it to the cursor\n"),
      N_("  left Shift + Space    cancel the first point, or remove the segments at the cursor\n")}},
    {"esc", SDLK_ESCAPE, SDL_SCANCODE_UNKNOWN, PLAIN, &keyes, NOCMD,
     {N_("  Escape                clear the drawing, the grid and the cursor\n")}},
    {"w", SDLK_w, SDL_SCANCODE_W, PLAIN, &keyw, NOCMD,
     {N_("  W                     next line thickness (1 to 9)\n")}},
    {"s", SDLK_s, SDL_SCANCODE_S, PLAIN, &idx::keys, NOCMD,
     {N_("  S                     next export multiplier (1 to 16)\n")}},
    {"b", SDLK_b, SDL_SCANCODE_B, PLAIN, &keyb, NOCMD,
     {N_("  B                     export as PNG, white lines on blue\n"),
      N_("  left Shift + B        export as PNG, the blue transparent\n")}},
    {"z", SDLK_z, SDL_SCANCODE_Z, CTRL, nullptr, UNDO,
     {N_("  Ctrl + Z              undo the last change (a segment, a removal, Escape)\n")}},
    {"z", SDLK_z, SDL_SCANCODE_Z, CTRLSHIFT, nullptr, REDO,
     {N_("  Ctrl + Shift + Z      redo what was undone (also Ctrl + Y)\n")}},
    {"y", SDLK_y, SDL_SCANCODE_Y, CTRL, nullptr, REDO, {}},
    {"s", SDLK_s, SDL_SCANCODE_S, CTRL, nullptr, SAVE,
     {N_("  Ctrl + S              save the drawing as SVG (the first time, choose the file)\n")}},
    {"s", SDLK_s, SDL_SCANCODE_S, CTRLSHIFT, nullptr, SAVEAS,
     {N_("  Ctrl + Shift + S      save the drawing under a new name\n")}},
    {"o", SDLK_o, SDL_SCANCODE_O, CTRL, nullptr, OPEN,
     {N_("  Ctrl + O              open a saved drawing\n")}},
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
      for (const char* l : r.help)
        if (l) s += l;
    return s;
  }();
  return t.c_str();
}

} // namespace keytab

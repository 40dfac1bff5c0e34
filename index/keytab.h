// the editor's keys in one table: which press sets which of the frame's
// flags or gives which command, and the help's line for it. escf, the
// help and the recordings' names all read it, so a key is one row here.
// a press with Ctrl held is the command's alone: it sets no flag, so
// Ctrl+S never changes the multiplier and Ctrl+Space adds nothing
#pragma once
#include <SDL.h>

#include <cstddef>

namespace keytab {

enum cmd { NOCMD, UNDO, REDO, SAVE, SAVEAS, OPEN };
// the modifiers a row asks for: PLAIN is any press without Ctrl (Shift
// passes, as W and Shift+W are the same); CTRL without Shift; CTRLSHIFT both
enum mods { PLAIN, CTRL, CTRLSHIFT };

struct key {
  const char* name;  // the key's name in recordings and on the help's line
  SDL_Keycode sym;   // by the character the layout gives
  SDL_Scancode at;   // and where the layout gives no Latin one, by its place (0: not)
  int mods;
  int* flag;         // the frame's flag it sets, or null
  cmd c;             // or the command it gives
  const char* help[2]; // its lines in --help ("  KEYS<pad>WHAT\n", each a message of the catalogue), or null
};

extern const key TABLE[];
extern const std::size_t COUNT;

// the row a press matches, or null: a press the editor passes over
const key* of(const SDL_Keysym& k);
// the named key of the table, or null
const key* named(const char* name);
// the help's "Keys:" block, the lines of the rows in order, untranslated
const char* helptext();

} // namespace keytab

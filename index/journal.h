// the recovery journal (journal.cpp): the unsaved drawing kept on disk,
// brought back after an unclean end
#pragma once
#include <cstddef>
#include <string>

#include "../platform/base.h"

namespace idx {
namespace journal {

std::string folder(); // $XDG_STATE_HOME/mirutera, or ~/.local/state/mirutera
// at start-up, the window open: a slot of this run's, and an earlier run's
// unsaved drawing brought back from it (said on stderr and in a note); a
// journal that cannot be read is set aside, renamed, with a message. without
// recover (a file named at start) an earlier run's drawing is left for a
// later start, and said so
void start(bool recover = true);
void frame();  // at a frame's end: what its keys did, or the drawing anew where due
void base();   // the drawing is to be written whole (a file saved or opened)
void stepped(unsigned long long id); // that step was undone or redone
void flush();  // what is due written and synced, now (tests, benchmarks)
void end();    // a clean end: the slot's files go
void abandon(); // as a crash would leave it (tests): the writer stopped, the slot let go, the files kept
bool quieted(); // a journal is being played: the rows it prints were printed already
std::string file(); // this run's journal
// a journal's text played into the editor from reset(); nothing, or why
// not. used: how much of it was whole records (a crash may cut the last)
failure replay(const std::string& text, std::size_t* used = nullptr);

} // namespace journal
} // namespace idx

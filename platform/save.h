// new files that appear whole or not at all, and never over another file.
// like the rest of the platform layer it reports failures in what it
// returns, with the system's own text, and never throws
#pragma once
#include <cstddef>
#include <functional>
#include <string>

#include "base.h"

namespace save {

// writes the file's bytes into the sink; fails with why they are not all
// there
using fill_fn = std::function<failure(sink out, void* ctx)>;

// the step a save failed at: the caller words each in its own language
enum step {
  made,   // no failure: the file is whole
  create, // no file could be made in the folder (eno)
  room,   // the folder's disk has less free than the file needs (need, have)
  write,  // the bytes did not all reach the disk (eno), or the filler gave up
          // (eno 0: its own words in why)
  name,   // no name could be given to the whole file (eno; 0: every name is taken)
};

struct saved {
  bool ok;          // the file is whole under path
  std::string path; // when ok: in the folder as it is named now
  std::string why;  // when not: the reason in English, with the system's text
  step at = made;   // when not: where it failed
  int eno = 0;      // the system's error number, 0 where it gave none
  long long need = 0, have = 0; // at room: bytes the file takes at least, bytes free
};

// fills a new file in dir, then gives it the first free name of name(1),
// name(2), ... without ever replacing a file, even one that appears
// meanwhile; refused before the first byte when the disk reports less than
// need bytes free. the folder is opened once, so a folder renamed meanwhile
// still gets the file. the file has no name until it is whole where the file
// system allows (O_TMPFILE), so a killed process leaves nothing; elsewhere it
// is a hidden .mirutera-export-HOST-PID-XXXXXX.part, locked while it is
// written, and each put removes the ones nobody holds locked. on file
// systems without RENAME_NOREPLACE and hard links (FAT, exFAT) the final
// name is reserved by an exclusive create and the whole file renamed over
// it. the folder is synced before the file is said to be saved. when a save
// fails nothing is left behind
// named: the named temporary even where unnamed files work (its tests take
// both ways on any file system)
saved put(const std::string& dir, const std::function<std::string(int)>& name, const fill_fn& fill,
          long long need = 0, bool named = false);

// the bytes as the file at path, over the one there if any, atomically: a
// temporary beside it, written, synced, renamed over it and the folder
// synced, all relative to a descriptor of the folder, so that the path
// holds the old file or the whole new one, never part of either. the old
// file's permissions are kept (a new file's follow the umask); a path that
// names a link is written where the link points. at names the step that
// failed (create, write or name), eno the system's reason
saved over(const std::string& path, const std::string& bytes);

// the named temporary's name up to its random part: .mirutera-export-HOST-PID-
std::string tmpstem();

// the system's text for an error number, in English whatever the locale
std::string english(int eno);
// the same in the user's language, as UTF-8 whatever the locale's charset
std::string local(int eno);
// text in the locale's charset as UTF-8 (bytes it does not hold as U+FFFD)
std::string utf8(const std::string& s);
// UTF-8 text in the locale's charset, for a terminal or a log (characters
// the charset lacks as ?)
std::string native(const std::string& s);
// s for a one-line log: control characters, backslashes and bytes that are
// not UTF-8 written as \n, \t, \r, \\ and \xHH
std::string quoted(const std::string& s);

// removes the temporary of a save under way and a name it reserved, for a
// program that must end in the middle of one (its display gone); the
// calling thread's put then never returns
void abandon();
// a put is under way (its filler runs, or its file is being named)
bool busy();
// a size as people read it: under 1 MiB in KiB, else in MiB; up rounds a
// need up, else an amount free is rounded down, so that a need over what is
// free never reads as less
std::string amount(long long bytes, bool up);

#ifdef MIRUTERA_OLDER // the tests' build (older.h): the program calls the system's own
// the write(2) that files go through; tests put a failing one in its place
extern long (*writefn)(int fd, const void* data, size_t n);
// the renameat2(2) and linkat(2) that name the temporary; tests put ones
// that fail as a file system lacking them does
extern int (*renamefn)(int, const char*, int, const char*, unsigned);
extern int (*linkfn)(int, const char*, int, const char*, int);
#endif

} // namespace save

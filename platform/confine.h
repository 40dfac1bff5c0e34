// running fragile decoders in a helper program of their own: whatever a file
// makes them do (crash, loop for good, eat memory, or worse) stays in the
// helper, and the caller gets an answer in bounded time.
//
// the helper is its own executable (mirutera-decode, installed under
// libexec; MIRUTERA_DECODER names another, for the build tree and tests),
// started with posix_spawn and held by a pidfd taken right after: it is
// signalled and reaped only through that, so a caller that ignores SIGCHLD
// or reaps every child cannot make it kill a stranger. it confines itself
// before it reads a byte of a file (see jail.h) and is handed each input as
// a descriptor, opened by the caller.
//
// image jobs go to a small pool: a caller takes an idle helper or starts
// one, and gives it back after the job, so callers on other threads run
// side by side and each keeps its own time. a forked child starts its own
// helpers. music gets a helper per piece, which plays it into a socket
// (see play)
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace confine {

enum { done, died, late, nostart };

struct slot; // one helper
struct slot_back {
  void operator()(slot* s) const; // back to the pool, or ended
};
using lease = std::unique_ptr<slot, slot_back>;

struct res {
  int st = nostart;
  int code = 0;          // done: the job's value
  std::string why;       // nostart, died: what happened, in words
  int fd = -1;           // done: the answer's file (pread it; do not close it), good while held is
  std::uint64_t len = 0; // the answer's length in fd
  int pid = 0;           // the helper that ran the job
  lease held;            // the helper, until this result goes
};

// a job for an image helper: kind and args as the helper's jobs read them,
// the input descriptor (-1: none), the wall time in seconds, and how far
// the helper's address space may grow for it, in MB
res ask(char kind, const std::vector<std::uint8_t>& args, int in, double sec, double mb);

// the path of the helper program
std::string program();

// how a helper that did not answer ended: "killed by SIGSEGV (signal 11)",
// "exit status 3", ...
std::string ending(int pidfd);

// a helper playing one piece of music: its samples (16-bit, the given rate
// and channels, interleaved) come on data until the piece ends (EOF)
struct player {
  int pidfd = -1, ctl = -1, data = -1, pid = 0, owner = 0;
  ~player(); // ends the helper
};
struct played {
  int st = nostart;
  std::string why; // what failed, in words: the decoder's own message when it refused the piece
  bool refused = false; // the decoder refused it (why is its message)
  std::unique_ptr<player> p;
};
// the piece in `in` (cap bytes at most) played plays times (as the mixer
// counts, -1: without end) at freq Hz over ch channels; returns once its
// first samples are there, within sec seconds. a helper for the next piece
// is made ready behind it
played play(int in, int freq, int ch, int plays, std::uint64_t cap, double sec, double mb);

// writes all of p; false on failure
bool put(int fd, const void* p, std::size_t n);

} // namespace confine

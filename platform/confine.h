// running fragile decoders in a helper program of their own: whatever a file
// makes them do (crash, loop for good, eat memory, or worse) stays in the
// helper, and the caller gets an answer in bounded time.
//
// the helper is its own executable, named by the caller (see names: the
// library's is mirutera-decode under libexec, and MIRUTERA_DECODER names
// another, for the build tree and tests), started with posix_spawn and
// held by a pidfd taken right after: it is signalled and reaped only
// through that, so a caller that ignores SIGCHLD or reaps every child
// cannot make it kill a stranger. it confines itself before it reads a
// byte of a file (see jail.h) and is handed each input as a descriptor,
// opened by the caller.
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

// what the caller calls its helper: the helper's path, the environment
// variable that names another one in its place (when set and not empty),
// and the name the answer files carry (/proc/PID/fd shows it). one set a
// process: the pool of helpers does not tell callers apart
struct names {
  const char* path;
  const char* env;
  const char* answer;
};

// how a job went
enum status {
  done,    // the helper answered (the job's own value in code)
  died,    // the helper ended on the job without an answer
  late,    // no answer in the time given: the helper was ended
  nostart, // no helper could be started, or it failed to confine itself
};

struct slot; // one helper
struct slot_back {
  void operator()(slot* s) const; // back to the pool, or ended
};
using lease = std::unique_ptr<slot, slot_back>;

// what a job came to
struct res {
  status st = nostart;
  int code = 0;          // done: the job's value, 0 when it worked
  std::string why;       // nostart, died: what happened, in words; done with code != 0: the helper's reason
  int fd = -1;           // done: the answer's file (pread it; do not close it), good while held is
  std::uint64_t len = 0; // done: the answer's length in fd
  int pid = 0;           // the helper that ran the job (0: none started)
  lease held;            // the helper, until this result goes
};

// a job for an image helper: kind and args as the helper's jobs read them,
// the input descriptor (-1: none), the wall time in seconds, and how far
// the helper's address space may grow for it, in MB
res ask(const names& nm, char kind, const std::vector<std::uint8_t>& args, int in, double sec, double mb);

// the path of the helper program: the environment's choice, else nm.path
std::string program(const names& nm);

// how a helper that did not answer ended: "killed by SIGSEGV (signal 11)",
// "exit status 3", ...
std::string ending(int pidfd);

// a helper playing one piece of music: its samples (16-bit, the given rate
// and channels, interleaved) come on data until the piece ends (EOF)
struct player {
  int pidfd = -1; // the helper, held by this
  int ctl = -1;   // its control socket
  int data = -1;  // the samples' socket: read it
  int pid = 0;    // the helper's process
  int owner = 0;  // the process that started it: only that one ends it
  ~player(); // ends the helper
};
// what starting a piece came to
struct played {
  status st = nostart;
  std::string why; // what failed, in words: the decoder's own message when it refused the piece
  bool refused = false; // done, but the decoder refused it (why is its message)
  std::unique_ptr<player> p; // done and not refused: the piece playing
};
// the piece in `in` (cap bytes at most) played plays times (as the mixer
// counts, -1: without end) at freq Hz over ch channels; returns once its
// first samples are there, within sec seconds. a helper for the next piece
// is made ready behind it
played play(const names& nm, int in, int freq, int ch, int plays, std::uint64_t cap, double sec, double mb);

// writes all of p; false on failure
bool put(int fd, const void* p, std::size_t n);

} // namespace confine

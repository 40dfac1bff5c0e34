// running a fragile decoder in a child process: whatever it does (crash,
// loop for good, eat memory) stays in the child, and the caller gets an
// answer in bounded time.
//
// the caller starts, once, a helper: this program's own file again
// (/proc/self/exe), stopped before main by the role check of the code that
// uses confine (see serve). it has one thread and nothing of the caller's
// state, and runs one job at a time within a limit on its address space,
// while the caller keeps the time. a helper that dies or runs late is
// replaced, and so is one whose job failed, since a decoder that failed
// may have left its state astray. (forking the caller for each job cost
// 3 ms in the editor, 12 ms with 100 MB more, and forked its threads'
// locks; forking the helper cost 1-3 ms on a loaded machine: too much for
// a small image)
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace confine {

enum { done, died, late, nostart };

struct res {
  int st = nostart;
  int code = 0;                  // the exit status (done) or the signal (died)
  std::vector<std::uint8_t> out; // the worker's answer (see ask)
  int fd = -1;                   // the answer's file, when ask was told to keep it: read it (pread), do
                                 // not close it; good until the next ask
  std::uint64_t len = 0;         // the answer's length in fd
  std::string why;               // for nostart: what failed
};

// a job: req is what ask was given; the answer goes to fd; 0 for success.
// it runs in the helper
using job = int (*)(const std::vector<std::uint8_t>& req, int fd);

// in main's place, when this process was started as the helper: call it
// from a static initialiser, before anything else runs. prep runs once in
// the helper, to load and warm what every worker needs. returns only when
// this process is not the helper
void serve(job j, void (*prep)() = nullptr);

// runs the job on req in the helper, which may grow by mb MB for it, and
// waits sec seconds at most. done with code = the job's value, died with
// the signal, late. the answer is read into out, or left in fd when keepfd
// (for large answers read straight into place). the answer goes through a
// file in memory that the helper keeps and rewrites, so its pages are
// there already
// alone: in a helper of its own, started for this job and ended after it
res ask(const std::vector<std::uint8_t>& req, double sec, double mb, bool keepfd = false, bool alone = false);

// writes all of p; false on failure
bool put(int fd, const void* p, std::size_t n);

} // namespace confine

// running a fragile decoder in a child process: whatever it does (crash,
// loop for good, eat memory) stays in the child, and the caller gets an
// answer in bounded time
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace confine {

enum { done, died, late, nostart };

struct res {
  int st = nostart;
  int code = 0;                  // the exit status (done) or the signal (died)
  std::vector<std::uint8_t> out; // every byte the child wrote to its answer
  std::string why;               // for nostart: what failed
};

// forks; the child holds its address space to mb MB beyond what it has,
// runs f(fd), writes its answer to fd and ends with f's value. the child
// must not return into the caller's code: it leaves with _exit. after sec
// seconds it is killed. fork keeps only this thread in the child, so f
// should touch nothing another thread may hold (the mixer, the display)
res fork_run(const std::function<int(int fd)>& f, double sec, double mb);

// starts this program's own file afresh (posix_spawn of /proc/self/exe)
// with NMLIB_ROLE=role and the extra environment env; the child reads in
// from fd 3 and writes its answer to fd 4. a fresh process shares no lock
// with this one, so it may open its own audio device
res exec_run(const char* role, const std::vector<std::uint8_t>& in, const std::vector<std::string>& env,
             double sec);

// in a child started by exec_run: hold the address space to mb MB beyond
// what it has now, and die with the parent
void child_limits(double mb);

// the whole of fd, read until its end
std::vector<std::uint8_t> slurp(int fd);
// writes all of p; false on failure
bool put(int fd, const void* p, std::size_t n);

} // namespace confine

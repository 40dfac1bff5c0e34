// one decoding helper as its caller holds it, shared by confine.cpp (which
// starts a helper and greets it), pool.cpp (the image helpers kept for the
// next job) and music.cpp (a helper per piece). not for anyone else: the
// rest of the program sees confine.h
#pragma once
#include <sys/types.h>

#include <cerrno>

#include <memory>
#include <string>
#include <vector>

#include "confine.h"

namespace confine {

struct slot {
  pid_t pid = 0, owner = 0;
  int pidfd = -1, ctl = -1, aux = -1;
  int jobs = 0;      // jobs it answered, hello included
  bool bad = false;  // not to be used again
  bool gone = false; // ended and reaped
  bool greeted = false; // sent its hello
  std::string spec;  // the limits (and for music the rate and channels) it was started with
  bool music = false;
  std::string exe;   // the program it runs
  std::string end(); // ends and reaps it (when this process owns it): how it ended, or ""
  ~slot();
};

// the monotonic clock, in seconds
double now();
// what failed, with the system's reason: "what: strerror(e)"
std::string err(const char* what, int e = errno);
// SIGKILL through a pidfd (fails harmlessly when the process has ended)
int pidfd_kill(int fd);

// the caller's ends of its helpers' sockets, which a forked child lets go
// of at once (while the child held one, the helper would live on): hold
// registers one, drop unregisters and closes it
void hold(int fd);
void drop(int fd);

// the helper started with its arguments (the role first); its answer file
// or socket at AUX. nullptr and why when it cannot be
std::unique_ptr<slot> start(const names& nm, const std::vector<std::string>& args, int aux, std::string& why);
// the next message on ctl before end: its length; 0 when the helper has
// gone; -1 out of time
ssize_t answer(slot& s, void* p, std::size_t n, double end);
// the first words with a started helper, sent now; its answer read later
// by hello
bool greet(slot& s);
// waits for the hello's answer: done once its sandbox is up; late when it
// did not answer before end; nostart (and why) when it ended or refused
status hello(slot& s, double end, std::string& why);
// ended, or stopped by a signal (it would take a job and never answer)
bool exited(const slot& s);

// the lock both kinds of helper kept for later are under. the first lock
// in a forked child lets its parent's go (without signalling them): the
// image pool's and the music's, through these two
void lock();
void unlock();
void pool_forget();
void music_forget();

} // namespace confine

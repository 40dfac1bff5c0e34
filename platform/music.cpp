// the music helpers: one per piece, playing it into a socket the caller
// reads, and one started ahead for the next piece (play)
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "confine.h"
#include "slot.h"
#include "wire.h"

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace confine {

static slot* spare = nullptr; // started for the next piece
static std::vector<int>& dying = *new std::vector<int>; // pidfds of helpers killed, not yet reaped

// in a forked child, under lock: the parent's helpers let go unsignalled
void music_forget() {
  delete spare;
  spare = nullptr;
  for (int fd : dying) close(fd);
  dying.clear();
}

// helpers killed and not yet reaped are reaped without waiting by later
// calls, so that letting a piece go costs no wait for its exit
static void reap() {
  for (size_t i = 0; i < dying.size();) {
    siginfo_t si{};
    const int r = waitid(idtype_t(P_PIDFD), id_t(dying[i]), &si, WEXITED | WNOHANG);
    if (r == 0 && si.si_pid == 0) {
      i++;
      continue;
    }
    close(dying[i]);
    dying[i] = dying.back();
    dying.pop_back();
  }
}

player::~player() {
  for (int fd : {ctl, data})
    if (fd >= 0) drop(fd);
  if (pidfd < 0) return;
  if (owner != getpid()) {
    close(pidfd);
    return;
  }
  pidfd_kill(pidfd);
  lock();
  dying.push_back(pidfd);
  reap();
  unlock();
}

// a music helper for rate and channels, started (its hello comes later)
static std::unique_ptr<slot> start_music(const names& nm, const std::string& spec, int& data, std::string& why) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    why = err("socketpair");
    return nullptr;
  }
  hold(sv[0]);
  std::vector<std::string> args{"music"};
  for (size_t at = 0, sp; at < spec.size(); at = sp + 1) {
    sp = std::min(spec.find(' ', at), spec.size());
    args.push_back(spec.substr(at, sp - at));
  }
  auto s = start(nm, args, sv[1], why);
  if (!s) {
    drop(sv[0]), close(sv[1]);
    return nullptr;
  }
  close(sv[1]);
  s->aux = -1;
  s->spec = spec;
  s->music = true;
  data = sv[0];
  return s;
}

// the spare helper when it has these limits and answers, else a fresh one
// greeted; its samples' socket in data. nullptr, with r's status and
// reason, when neither can be had
static std::unique_ptr<slot> ready(const names& nm, const std::string& spec, double end, int& data, played& r) {
  lock();
  std::unique_ptr<slot> s(spare);
  spare = nullptr;
  unlock();
  data = s ? s->aux : -1;
  if (s && (s->spec != spec || exited(*s))) {
    s.reset(); // its samples' socket with it
    data = -1;
  }
  if (s) s->aux = -1;
  // a helper made ready that does not answer (stopped, or gone) is
  // replaced by a fresh one before the call fails
  if (s && hello(*s, std::min(end, now() + 0.5), r.why) != done) {
    s.reset();
    drop(data);
    data = -1;
  }
  if (s) return s;
  if (!(s = start_music(nm, spec, data, r.why))) {
    r.st = nostart;
    return nullptr;
  }
  if ((r.st = hello(*s, end, r.why)) != done) {
    drop(data);
    return nullptr;
  }
  return s;
}

// the piece handed over: the length of the helper's answer in b, 0 when it
// has gone, -1 out of time
static ssize_t hand(slot& s, int in, int plays, std::uint64_t cap, double mb, double end, char (&b)[wire::MAX]) {
  std::vector<std::uint8_t> m(sizeof(wire::ask) + 12);
  const wire::ask h{'M', mb, 12};
  const std::int32_t n = plays;
  std::memcpy(m.data(), &h, sizeof h);
  std::memcpy(m.data() + sizeof h, &n, 4);
  std::memcpy(m.data() + sizeof h + 4, &cap, 8);
  return wire::send(s.ctl, m.data(), m.size(), in) ? answer(s, b, sizeof b, end) : 0;
}

// after the helper took the piece, its first samples on data: 1 when they
// are there, 0 when it has gone with nothing played, -1 out of time
static int first(int data, int pidfd, double end) {
  for (;;) {
    const double left = end - now();
    if (left <= 0) return -1;
    pollfd q[2] = {{data, POLLIN, 0}, {pidfd, POLLIN, 0}};
    const int e = poll(q, 2, int(left * 1000) + 1);
    if (e < 0 && errno == EINTR) continue;
    if (e <= 0) continue;
    char c;
    if ((q[0].revents & POLLIN) && recv(data, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 1) return 1;
    return 0;
  }
}

// the next piece's helper, starting while this one plays: it is greeted
// now, and its answer waits for the next piece
static void ahead(const names& nm, const std::string& spec) {
  std::string why;
  int d2 = -1;
  if (auto nx = start_music(nm, spec, d2, why)) {
    nx->aux = d2;
    greet(*nx);
    slot* was = nx.release();
    lock();
    std::swap(spare, was);
    unlock();
    delete was;
  }
}

played play(const names& nm, int in, int freq, int ch, int plays, std::uint64_t cap, double sec, double mb) {
  played r;
  char mbs[32];
  std::snprintf(mbs, sizeof mbs, "%.17g", mb);
  const std::string spec = std::to_string(freq) + " " + std::to_string(ch) + " " + mbs;
  const double end = now() + sec;
  int data = -1;
  std::unique_ptr<slot> s = ready(nm, spec, end, data, r);
  if (!s) return r;
  // the samples' socket stays the caller's; the slot holds the rest
  auto p = std::make_unique<player>();
  p->data = data;
  char b[wire::MAX];
  ssize_t k = hand(*s, in, plays, cap, mb, end, b);
  wire::ans a{};
  if (k >= ssize_t(sizeof a)) std::memcpy(&a, b, sizeof a);
  if (k >= ssize_t(sizeof a) && a.code == 0) {
    const int f = first(data, s->pidfd, end);
    if (f <= 0) k = f;
  }
  if (k < 0) {
    s->end();
    r.st = late;
    return r;
  }
  if (k < ssize_t(sizeof a)) {
    r.why = s->end();
    r.st = died;
    return r;
  }
  if (a.code != 0) {
    r.why = std::string(b + sizeof a, std::min<std::size_t>(a.n, std::size_t(k) - sizeof a));
    if (r.why.empty()) r.why = "the decoder gave no reason (code " + std::to_string(a.code) + ")";
    r.refused = true;
    r.st = done;
    return r;
  }
  r.st = done;
  p->pidfd = s->pidfd, p->ctl = s->ctl, p->pid = s->pid, p->owner = s->owner;
  s->pidfd = s->ctl = -1;
  s->gone = true;
  r.p = std::move(p);
  ahead(nm, spec);
  return r;
}

} // namespace confine

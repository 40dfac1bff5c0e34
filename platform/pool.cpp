// the image helpers: a job takes an idle helper with its limits or starts
// one, and gives it back after the job (ask)
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "confine.h"
#include "slot.h"
#include "wire.h"

namespace confine {

// never destroyed: a result let go at exit, after this file's statics,
// still hands its helper over
static std::vector<slot*>& idle = *new std::vector<slot*>;
constexpr std::size_t KEEP = 4;            // idle helpers kept
constexpr off_t KEEP_BYTES = 16 << 20;     // answer pages kept for the next job
constexpr int JOBS = 64;                   // jobs a helper serves before a fresh one takes over

// in a forked child, under lock: the parent's helpers let go (~slot
// signals only its owner's)
void pool_forget() {
  for (slot* s : idle) delete s;
  idle.clear();
}

void slot_back::operator()(slot* p) const {
  std::unique_ptr<slot> s(p);
  struct stat st;
  if (!s->music && s->aux >= 0 && fstat(s->aux, &st) == 0 && st.st_size > KEEP_BYTES && ftruncate(s->aux, 0) != 0)
    s->bad = true;
  if (s->bad || s->jobs > JOBS || s->owner != getpid() || exited(*s)) return;
  lock();
  if (idle.size() < KEEP) idle.push_back(s.release());
  unlock();
}

// the limits an image helper is started with, for good: its address space
// may grow by mb MB, and its processor time is bounded by its jobs' wall
// time (a job over it is ended by the caller), so that a helper nobody
// waits on cannot spin for ever
static std::string image_spec(double sec, double mb) {
  char b[64];
  std::snprintf(b, sizeof b, "%.17g %.17g", mb, std::ceil(sec * (JOBS + 1) + 10));
  return b;
}

// an idle helper with these limits, or a new one; else nullptr, with st
// and why saying what stopped it
static lease take(const names& nm, const std::string& spec, double end, status& st, std::string& why) {
  lock();
  slot* s = nullptr;
  for (size_t i = idle.size(); i-- > 0 && !s;) {
    if (idle[i]->spec != spec) continue;
    s = idle[i];
    idle.erase(idle.begin() + long(i));
    if (exited(*s)) delete s, s = nullptr;
  }
  unlock();
  if (s) return lease(s);
  const int mfd = memfd_create(nm.answer, MFD_CLOEXEC);
  if (mfd < 0) {
    why = err("memfd_create");
    st = nostart;
    return nullptr;
  }
  const auto sp = spec.find(' ');
  auto n = start(nm, {"image", spec.substr(0, sp), spec.substr(sp + 1)}, mfd, why);
  if (!n) {
    close(mfd);
    st = nostart;
    return nullptr;
  }
  n->spec = spec;
  if ((st = hello(*n, end, why)) != done) return nullptr;
  return lease(n.release());
}

res ask(const names& nm, char kind, const std::vector<std::uint8_t>& args, int in, double sec, double mb) {
  res r;
  for (int tries = 0; tries < 2; tries++) {
    const double end = now() + sec;
    lease s = take(nm, image_spec(sec, mb), end, r.st, r.why);
    if (!s) return r;
    const bool fresh = s->jobs == 1;
    std::vector<std::uint8_t> m(sizeof(wire::ask) + args.size());
    const wire::ask h{kind, mb, std::uint32_t(args.size())};
    std::memcpy(m.data(), &h, sizeof h);
    std::copy(args.begin(), args.end(), m.begin() + sizeof h);
    char b[wire::MAX];
    const ssize_t k = wire::send(s->ctl, m.data(), m.size(), in) ? answer(*s, b, sizeof b, end) : 0;
    r.pid = s->pid;
    if (k < 0) {
      s->bad = true;
      s->end();
      r.st = late;
      return r;
    }
    wire::ans a{};
    if (k < ssize_t(sizeof a)) {
      // died on the job. one that served others before may have been hurt
      // by them: the file gets a fresh helper before it is blamed
      s->bad = true;
      r.why = s->end();
      if (!fresh) continue;
      r.st = died;
      return r;
    }
    std::memcpy(&a, b, sizeof a);
    s->jobs++;
    r.st = done, r.code = a.code, r.len = a.len, r.fd = s->aux;
    r.why.assign(b + sizeof a, std::min<std::size_t>(a.n, std::size_t(k) - sizeof a));
    if (a.code != 0 && r.why.empty()) r.why = "the decoder gave no reason (code " + std::to_string(a.code) + ")";
    // a job that failed may leave the decoder's state astray
    if (a.code != 0) s->bad = true;
    r.held = std::move(s);
    return r;
  }
  r.st = died;
  return r;
}

} // namespace confine

#include "bin.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace bin {

namespace {

struct worker {
  std::mutex mu;
  std::condition_variable cv, done;
  std::deque<std::unique_ptr<item>> q;
  bool busy = false;
  std::thread t;
  void run() {
    std::unique_lock<std::mutex> lk(mu);
    for (;;) {
      cv.wait(lk, [&] { return !q.empty(); });
      std::unique_ptr<item> p = std::move(q.front());
      q.pop_front();
      busy = true;
      lk.unlock();
      p.reset();
      lk.lock();
      busy = false;
      if (q.empty()) done.notify_all();
    }
  }
};

// never destroyed: what is left to free goes with the process, and a
// forked child's exit must not join a thread it does not have
worker& the() {
  static worker& w = *new worker;
  return w;
}

} // namespace

void put(std::unique_ptr<item> p) {
  if (inplace) return;
  worker& w = the();
  std::lock_guard<std::mutex> lk(w.mu);
  if (!w.t.joinable()) {
    try {
      w.t = std::thread([&w] { w.run(); });
    } catch (const std::system_error&) {
      return; // no thread to be had: freed here, as p goes
    }
  }
  w.q.push_back(std::move(p));
  w.cv.notify_one();
}

void wait() {
  worker& w = the();
  std::unique_lock<std::mutex> lk(w.mu);
  w.done.wait(lk, [&] { return w.q.empty() && !w.busy; });
}

} // namespace bin

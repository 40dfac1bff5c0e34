#include "pngband.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "zrow.h"

namespace pngband {

constexpr size_t CHUNK = 1 << 20; // IDAT chunk size
constexpr int LEVEL = 1;          // the zlib coder's: with Z_RLE and the Up
                                  // filter, fast and near libpng's size

int cores() {
  int n = int(std::thread::hardware_concurrency());
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = n > 0 ? std::min(n, CPU_COUNT(&set)) : CPU_COUNT(&set);
  return std::max(n, 1);
}

long long minsize(long long w, long long h) {
  const double n = double(h) * double(4 * w + 1) / 1032 + 100; // beyond 64 bits at PNG's largest
  return n >= 9e18 ? (long long)9e18 : (long long)n;
}

namespace {

// how the image is cut: whole rows, `rows` at a time, or for rows wider than
// a piece, each row in `slices` pieces
struct plan {
  int w, h;   // the image's size
  int rows;   // rows a piece (1 when rows are sliced)
  int slices; // pieces a row (1 when pieces are whole rows)
  long long n; // pieces in all, numbered from the top, left to right
  void at(long long i, int& y0, int& y1, int& x0, int& x1) const {
    assert(i >= 0 && i < n);
    if (slices == 1) {
      // 64 bits: a piece's end passes the int range near PNG's tallest image
      const long long a = i * rows;
      y0 = int(a), y1 = int(std::min<long long>(h, a + rows)), x0 = 0, x1 = w;
    } else {
      y0 = int(i / slices), y1 = y0 + 1;
      long long j = i % slices;
      x0 = int(w * j / slices), x1 = int(w * (j + 1) / slices);
    }
    // every piece holds pixels, and lies inside the image
    assert(0 <= y0 && y0 < y1 && y1 <= h && 0 <= x0 && x0 < x1 && x1 <= w);
  }
};

plan cut(int w, int h) {
  assert(w > 0 && h > 0); // the callers turn an empty image away first
  const size_t rowb = size_t(w) * 4 + 1;
  plan p{w, h, 1, 1, 0};
  if (rowb <= piece) {
    p.rows = int(std::min<size_t>(size_t(h), piece / rowb));
    p.n = ((long long)h + p.rows - 1) / p.rows; // h + rows passes the int range
  } else {
    p.slices = int((rowb + piece - 1) / piece);
    p.n = (long long)h * p.slices;
  }
  assert(p.rows >= 1 && p.slices >= 1 && p.n >= 1);
  return p;
}

struct done {
  bool ready = false;
  std::vector<std::uint8_t> z; // raw deflate, ends byte-aligned
  uLong adler = 1;
  long long len = 0;
};

// one worker's deflater and rows
struct worker {
  z_stream z{};
  bool zon = false; // zlib's deflater started: the older coder's alone (~300 KB)
  bool ok = false;
  std::vector<std::uint8_t> prev, cur, filt, pfilt;
  worker() {
    zon = zlibcoder && deflateInit2(&z, LEVEL, Z_DEFLATED, -15, 8, Z_RLE) == Z_OK;
    ok = !zlibcoder || zon;
  }
  ~worker() {
    if (zon) deflateEnd(&z);
  }
  bool feed(done& d, const std::uint8_t* p, size_t n, int flush) {
    z.next_in = const_cast<Bytef*>(p);
    z.avail_in = uInt(n);
    size_t pos = d.z.size();
    for (;;) {
      if (d.z.size() - pos < 4096) d.z.resize(std::max<size_t>(d.z.size() * 2, pos + 65536));
      z.next_out = d.z.data() + pos;
      z.avail_out = uInt(d.z.size() - pos);
      int r = deflate(&z, flush);
      pos = d.z.size() - z.avail_out;
      if (r == Z_STREAM_ERROR) return false;
      if (z.avail_in) continue;
      if (flush == Z_NO_FLUSH || (flush == Z_FINISH ? r == Z_STREAM_END : z.avail_out != 0)) break;
    }
    d.z.resize(pos);
    return true;
  }
  // piece i: its rows filtered Up (the row above comes from rows() too, so a
  // piece needs no other), deflated with a sync flush, the last one finished
  bool piece(const plan& pl, const rows_fn& rows, long long i, done& d) {
    int y0, y1, x0, x1;
    pl.at(i, y0, y1, x0, x1);
    const size_t n = size_t(x1 - x0) * 4, lead = x0 == 0;
    prev.resize(n), cur.resize(n), filt.resize(n + 1), pfilt.resize(n + 1);
    if (zlibcoder && deflateReset(&z) != Z_OK) return false;
    d.z.clear();
    zrow::coder zc(d.z);
    d.adler = adler32(0, nullptr, 0);
    d.len = 0;
    if (y0 > 0)
      rows(y0 - 1, x0, x1, prev.data());
    else
      std::fill(prev.begin(), prev.end(), 0);
    for (int y = y0; y < y1; y++) {
      rows(y, x0, x1, cur.data());
      filt[0] = 2; // Up
      std::uint8_t* f = filt.data() + lead;
      const std::uint8_t *c = cur.data(), *u = prev.data();
      for (size_t k = 0; k < n; k++) f[k] = std::uint8_t(c[k] - u[k]);
      const size_t m = n + lead;
      d.len += (long long)m;
      if (!zlibcoder) {
        d.adler = zrow::adler(std::uint32_t(d.adler), filt.data(), m);
        zc.row(filt.data(), y > y0 ? pfilt.data() : nullptr, m);
        if (y + 1 == y1) zc.end(i + 1 == pl.n);
        std::swap(filt, pfilt);
      } else {
        d.adler = adler32_z(d.adler, filt.data(), m);
        const int flush = y + 1 < y1 ? Z_NO_FLUSH : i + 1 < pl.n ? Z_SYNC_FLUSH : Z_FINISH;
        if (!feed(d, filt.data(), m, flush)) return false;
      }
      std::swap(prev, cur);
    }
    return true;
  }
};

void be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24), p[1] = std::uint8_t(v >> 16), p[2] = std::uint8_t(v >> 8), p[3] = std::uint8_t(v);
}

bool chunk(sink out, void* ctx, const char* type, const std::uint8_t* data, size_t n) {
  std::uint8_t head[8], tail[4];
  be32(head, std::uint32_t(n));
  std::copy(type, type + 4, head + 4);
  uLong crc = crc32(0, head + 4, 4);
  if (n) crc = crc32_z(crc, data, n); // zlib gives 0 for no buffer
  be32(tail, std::uint32_t(crc));
  return out(ctx, head, 8) && (n == 0 || out(ctx, data, n)) && out(ctx, tail, 4);
}

// a worker's stack: its calls are shallow (a row, the coder, zlib), and
// under an address-space limit the default 8 MiB of each is what runs out
constexpr size_t STACK = size_t(1) << 21;

// address space left under RLIMIT_AS, -1 without a limit. a limit whose use
// cannot be read (no /proc) leaves none to spare
long long room() {
  rlimit r{};
  if (getrlimit(RLIMIT_AS, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return -1;
  long long pages = -1;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%lld", &pages) != 1) pages = -1;
    std::fclose(f);
  }
  if (pages < 0) return 0;
  return std::max(0LL, (long long)r.rlim_cur - pages * (long long)sysconf(_SC_PAGESIZE));
}

// the workers that fit in what the address space has left: each takes its
// stack, its rows, its share of the pieces waiting and zlib's state, and new
// threads are kept from making malloc arenas of their own (64 MiB of address
// space each). at least one: an export that cannot have it fails as memory
// running out, with nothing written
int fit(const plan& pl, int threads) {
  const long long left = room();
  if (left < 0) return threads;
  mallopt(M_ARENA_MAX, 1);
  const long long rowb = std::min<long long>(4LL * pl.w / pl.slices + 1, (long long)piece);
  const long long per = (long long)STACK + 4 * rowb + 2 * (long long)piece + (1 << 20);
  const long long keep = 2LL * CHUNK + 2 * (long long)piece + (8 << 20); // the writer's
  return int(std::max(1LL, std::min<long long>(threads, (left - keep) / per)));
}

// a worker thread with the stack above
struct thread {
  pthread_t t{};
  bool up = false;
  std::function<void()> f;
  static void* run(void* p) {
    static_cast<thread*>(p)->f();
    return nullptr;
  }
  int start(std::function<void()> fn) {
    f = std::move(fn);
    pthread_attr_t a;
    if (int e = pthread_attr_init(&a)) return e;
    pthread_attr_setstacksize(&a, STACK);
    const int e = pthread_create(&t, &a, run, this);
    pthread_attr_destroy(&a);
    up = e == 0;
    return e;
  }
  void join() {
    if (up) pthread_join(t, nullptr), up = false;
  }
};

} // namespace

int workers(int w, int h, int threads) {
  if (w <= 0 || h <= 0) return 0;
  const plan pl = cut(w, h);
  if (threads <= 0) threads = cores();
  threads = int(std::min<long long>(threads, pl.n));
  return fit(pl, threads);
}

// the signature and the header: 8-bit RGBA, deflate, no interlace
static bool head(int w, int h, sink out, void* ctx) {
  std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, ihdr[13];
  be32(ihdr, std::uint32_t(w));
  be32(ihdr + 4, std::uint32_t(h));
  ihdr[8] = 8, ihdr[9] = 6, ihdr[10] = ihdr[11] = ihdr[12] = 0;
  return out(ctx, sig, 8) && chunk(out, ctx, "IHDR", ihdr, 13);
}

// the writer's side: a piece's deflate z joins the stream in idat, which
// goes out in whole IDAT chunks; after the last piece (with the checksum
// adler of all) the rest goes too. false when a chunk could not be written
static bool joined(std::vector<std::uint8_t>& idat, const std::vector<std::uint8_t>& z, bool last, uLong adler,
                   sink out, void* ctx) {
  idat.insert(idat.end(), z.begin(), z.end());
  if (last) {
    std::uint8_t t[4];
    be32(t, std::uint32_t(adler));
    idat.insert(idat.end(), t, t + 4);
  }
  bool ok = true;
  size_t at = 0;
  while (ok && (idat.size() - at >= CHUNK || (last && at < idat.size()))) {
    const size_t n = std::min(CHUNK, idat.size() - at);
    ok = chunk(out, ctx, "IDAT", idat.data() + at, n);
    at += n;
  }
  idat.erase(idat.begin(), idat.begin() + long(at));
  return ok;
}

namespace {

// what the workers and the writer share, under m
struct shared {
  const plan& pl;
  const rows_fn& rows;
  const long long ahead; // pieces may run this far ahead of the writer: memory stays bounded
  std::vector<done> ring; // piece i at i % ahead, until written
  std::mutex m;
  std::condition_variable more, ready; // room for a piece; a piece ready, or the end
  long long next = 0, written = 0;     // the next piece to make; pieces written
  bool stop = false;
  std::string werr; // the first failure's words
  shared(const plan& p, const rows_fn& r, long long a) : pl(p), rows(r), ahead(a), ring(size_t(a)) {}
};

// a worker's run: the next piece taken, made outside the lock and put in
// the ring, until none is left or the encoding stops
void work(shared& s) {
  worker k;
  std::unique_lock<std::mutex> lk(s.m);
  if (!k.ok) {
    s.stop = true, s.werr = "cannot start zlib";
    s.ready.notify_all();
    return;
  }
  for (;;) {
    s.more.wait(lk, [&] { return s.stop || s.next >= s.pl.n || s.next < s.written + s.ahead; });
    if (s.stop || s.next >= s.pl.n) return;
    const long long i = s.next++;
    done d;
    lk.unlock();
    bool ok;
    std::string why = "zlib failed";
    try {
      ok = k.piece(s.pl, s.rows, i, d);
    } catch (const std::bad_alloc&) {
      ok = false, why = "out of memory";
    } catch (const std::exception& e) {
      ok = false, why = e.what();
    } catch (...) {
      ok = false, why = "a row could not be made";
    }
    lk.lock();
    if (!ok) {
      s.stop = true;
      if (s.werr.empty()) s.werr = why;
      s.ready.notify_all();
      s.more.notify_all();
      return;
    }
    s.ring[size_t(i % s.ahead)] = std::move(d);
    s.ring[size_t(i % s.ahead)].ready = true;
    s.ready.notify_all();
  }
}

// the workers' threads: every way out stops and joins them
struct crew {
  shared& s;
  std::vector<thread> pool; // never moved: each runs with its own address
  crew(shared& sh, int threads) : s(sh), pool(static_cast<size_t>(threads)) {}
  ~crew() {
    {
      std::lock_guard<std::mutex> g(s.m);
      s.stop = true;
    }
    s.more.notify_all();
    for (auto& t : pool) t.join();
  }
  // as many as the system gives (fewer workers only make it slower): how
  // many started, why the first that did not failed
  int start(int& why) {
    int started = 0;
    for (auto& t : pool) {
      if (const int e = t.start([this] { work(s); })) {
        why = e;
        break;
      }
      started++;
    }
    return started;
  }
};

using steady = std::chrono::steady_clock;

// the writer's wait for piece i, telling tick the share written about every
// 15 ms meanwhile: false when the encoding stopped (a tick said so or threw,
// or a worker failed). lk holds s.m
bool await(shared& s, std::unique_lock<std::mutex>& lk, long long i, const tick_fn& tick, steady::time_point& last) {
  const done& d = s.ring[size_t(i % s.ahead)];
  for (;;) {
    if (steady::now() - last >= std::chrono::milliseconds(15)) {
      lk.unlock();
      std::string terr; // a tick that throws stops the encoding with its words
      bool go;
      try {
        go = !tick || tick(double(i) / double(s.pl.n));
      } catch (const std::exception& e) {
        go = false, terr = e.what();
      } catch (...) {
        go = false, terr = "the progress could not be shown";
      }
      lk.lock();
      last = steady::now();
      if (!go) {
        s.stop = true;
        if (s.werr.empty()) s.werr = terr.empty() ? "stopped" : terr;
        s.more.notify_all();
      }
    }
    if (s.stop || d.ready) break;
    s.ready.wait_for(lk, std::chrono::milliseconds(15));
  }
  return !s.stop;
}

} // namespace

// the workers make the pieces; this thread writes them in order as they come
static failure encode(int w, int h, const rows_fn& rows, sink out, void* ctx, const tick_fn& tick, int threads) {
  if (w <= 0 || h <= 0) return "no image to write";
  const plan pl = cut(w, h);
  if (threads <= 0) threads = cores();
  threads = fit(pl, int(std::min<long long>(threads, pl.n)));
  shared s(pl, rows, 2LL * threads + 2);
  crew c(s, threads);
  int why = 0;
  if (!c.start(why)) return std::string("cannot start a worker thread: ") + std::strerror(why);

  bool ok = head(w, h, out, ctx);
  std::vector<std::uint8_t> idat = {0x78, 0x01}; // zlib header: deflate, 32K window, fastest
  uLong adler = adler32(0, nullptr, 0);
  auto last = steady::now() - std::chrono::seconds(1);

  std::unique_lock<std::mutex> lk(s.m);
  for (long long i = 0; ok && i < pl.n; i++) {
    if (!await(s, lk, i, tick, last)) {
      ok = false;
      break;
    }
    done& d = s.ring[size_t(i % s.ahead)];
    std::vector<std::uint8_t> z = std::move(d.z);
    const uLong a = d.adler;
    const long long len = d.len;
    d = done();
    s.written++;
    s.more.notify_all();
    lk.unlock();
    adler = adler32_combine64(adler, a, len);
    ok = joined(idat, z, i + 1 == pl.n, adler, out, ctx);
    lk.lock(); // werr is the workers' too
    if (!ok && s.werr.empty()) s.werr = "the bytes could not be written";
  }
  lk.unlock();
  if (ok) ok = chunk(out, ctx, "IEND", nullptr, 0);
  if (ok) return std::nullopt;
  std::lock_guard<std::mutex> g(s.m);
  return s.werr.empty() ? "the bytes could not be written" : s.werr;
}

// nothing thrown leaves: the workers are joined on the way out, and a
// failure to allocate or to start a thread becomes the reason
failure write(int w, int h, const rows_fn& rows, sink out, void* ctx, const tick_fn& tick,
                                 int threads) {
  try {
    return encode(w, h, rows, out, ctx, tick, threads);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return "the encoder failed";
  }
}

} // namespace pngband

// pixelate filter and scale2x on a window-sized image, each beside a plain
// copy of the same image, so the ratios hold on any machine
#include <benchmark/benchmark.h>

#include <cstring>

#include <SDL_image.h>
#include <unistd.h>

#include <string>

#include "base64.h"
#include "headless.h"
#include "nmlib.h"

static surf_ptr screen() {
  surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, 1366, 768, 32, SDL_PIXELFORMAT_RGB888));
  // noise with runs, so scale2x meets both equal and unequal neighbours
  Uint32 v = 12345;
  for (int y = 0; y < s->h; y++) {
    auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < s->w; x++) {
      v = v * 1103515245u + 12345u;
      row[x] = (v >> 16) & 3 ? (x ? row[x - 1] : 0) : v & 0xffffff;
    }
  }
  return s;
}

static void BM_copy(benchmark::State& st) {
  auto s = screen();
  for (auto _ : st) {
    surf_ptr d(SDL_DuplicateSurface(s.get()));
    benchmark::DoNotOptimize(d->pixels);
  }
}
BENCHMARK(BM_copy)->Unit(benchmark::kMillisecond);

// second arg 1: the loop before, each block filled by SDL_FillRect (which
// streams its stores past the cache)
static surf_ptr filter_sdlfill(SDL_Surface* s, int lv) {
  surf_ptr d(SDL_DuplicateSurface(s));
  for (int y = 0; y < s->h; y += lv) {
    const Uint32* r = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < s->w; x += lv) {
      SDL_Rect b{x, y, SDL_min(lv, s->w - x), SDL_min(lv, s->h - y)};
      SDL_FillRect(d.get(), &b, r[x]);
    }
  }
  return d;
}
static void BM_filterPX(benchmark::State& st) {
  auto s = screen();
  const bool old = st.range(1) == 1;
  for (auto _ : st) {
    auto d = old ? filter_sdlfill(s.get(), int(st.range(0))) : nm::filterPX(s.get(), double(st.range(0)));
    benchmark::DoNotOptimize(d->pixels);
  }
}
BENCHMARK(BM_filterPX)->ArgsProduct({{1, 2, 8, 16, 17, 24, 64, 256}, {0, 1}})->Unit(benchmark::kMillisecond);

// an RLE glyph of every cell filled, by size; second arg 1: its squares
// filled by SDL_FillRect as before. cells_px is the pixels it writes
static void BM_tedit(benchmark::State& st) {
  auto s = screen();
  const std::string cells(1200, 'z');
  const double size = double(st.range(0));
  const bool old = st.range(1) == 1;
  const Uint32 c = SDL_MapRGB(s->format, 255, 200, 0);
  for (auto _ : st) {
    if (!old) {
      nm::tedit(cells, s.get(), 3, 5, size, {255, 200, 0});
      continue;
    }
    const double p = size / 40, side = p < 1 ? 1 : p;
    double x = 3, y = 5;
    for (int k = 0, row = 0; row < 40 && k < 1199; row++, x -= 30 * p, y += p)
      for (int col = 0; col < 30 && k < 1199; col++, k++, x += p) {
        SDL_Rect r{int(x), int(y), int(side), int(side)};
        SDL_FillRect(s.get(), &r, c);
      }
  }
  const double side = size / 40 < 1 ? 1 : int(size / 40);
  st.counters["cells_px"] = 1199 * side * side;
}
BENCHMARK(BM_tedit)->ArgsProduct({{40, 400, 760, 1600}, {0, 1}})->Unit(benchmark::kMicrosecond);

static void BM_i2x(benchmark::State& st) {
  auto s = screen();
  for (auto _ : st) {
    auto d = nm::i2x(s.get());
    benchmark::DoNotOptimize(d->pixels);
  }
}
BENCHMARK(BM_i2x)->Unit(benchmark::kMillisecond);

// iload beside what it did before the decoder moved into a child: the
// same decoding and conversion in this process. real time, since the
// child's work is not this process's cpu time
static std::string file(int kind) {
  static std::string f[2];
  if (f[kind].empty()) {
    headless();
    f[kind] = "/tmp/bench_img_" + std::to_string(getpid()) + (kind ? "_small.png" : "_screen.png");
    if (kind) {
      surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, 30, 40, 24, SDL_PIXELFORMAT_RGB24));
      SDL_FillRect(s.get(), nullptr, SDL_MapRGB(s->format, 0, 0, 255));
      IMG_SavePNG(s.get(), f[kind].c_str());
    } else {
      IMG_SavePNG(screen().get(), f[kind].c_str());
    }
  }
  return f[kind];
}

static void BM_iload_in_process(benchmark::State& st) {
  const std::string f = file(int(st.range(0)));
  const Uint32 fmt = nm::dispfmt();
  for (auto _ : st) {
    surf_ptr img(IMG_Load(f.c_str()));
    surf_ptr out(SDL_ConvertSurfaceFormat(img.get(), fmt, 0));
    benchmark::DoNotOptimize(out->pixels);
  }
}
BENCHMARK(BM_iload_in_process)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_iload(benchmark::State& st) {
  const std::string f = file(int(st.range(0)));
  for (auto _ : st) {
    auto d = nm::iload(f);
    benchmark::DoNotOptimize(d->pixels);
  }
}
BENCHMARK(BM_iload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// mp's check of a piece (a fresh process that renders it), beside loading
// and starting it directly as mp did before
static std::string piece() {
  const int n = 44100; // 1 s of 16-bit stereo
  std::vector<Uint8> v(44 + n * 4);
  auto w32 = [&](int o, Uint32 x) { for (int i = 0; i < 4; i++) v[o + i] = Uint8(x >> 8 * i); };
  auto w16 = [&](int o, int x) { v[o] = Uint8(x), v[o + 1] = Uint8(x >> 8); };
  std::memcpy(&v[0], "RIFF", 4);
  w32(4, 36 + n * 4);
  std::memcpy(&v[8], "WAVEfmt ", 8);
  w32(16, 16), w16(20, 1), w16(22, 2), w32(24, 44100), w32(28, 44100 * 4), w16(32, 4), w16(34, 16);
  std::memcpy(&v[36], "data", 4);
  w32(40, Uint32(n * 4));
  return b64::enc(v.data(), v.size());
}

static void BM_mp_in_process(benchmark::State& st) {
  headless();
  const std::string t = piece();
  for (auto _ : st) {
    std::vector<std::uint8_t> b;
    b64::dec(t, b);
    mus_ptr m(Mix_LoadMUS_RW(SDL_RWFromConstMem(b.data(), int(b.size())), 1));
    Mix_PlayMusic(m.get(), 1);
    Mix_HaltMusic();
  }
}
BENCHMARK(BM_mp_in_process)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_mp(benchmark::State& st) {
  headless();
  const std::string t = piece();
  std::fflush(stdout);
  for (auto _ : st) {
    nm::mp(t, 0);
    nm::mp("", 2);
  }
}
BENCHMARK(BM_mp)->Unit(benchmark::kMillisecond)->UseRealTime();

// a glyph of the given height drawn at the top-left of a window-sized
// target, whatever its size: the cost follows the pixels in view
static void BM_tblit_tall(benchmark::State& st) {
  headless();
  surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, 1366, 768, 32, nm::dispfmt()));
  const int k = nm::tsearch("保");
  for (auto _ : st) nm::tblit(k, s.get(), -double(st.range(0)) / 4, -double(st.range(0)) / 3, double(st.range(0)), nm::col{255, 0, 0});
}
BENCHMARK(BM_tblit_tall)->Arg(513)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);


BENCHMARK_MAIN();

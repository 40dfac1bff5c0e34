// the status band: the translucent band over the picture's top rows, made
// fast by tables of its blend, and its fourteen texts
#include <SDL.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../nmlib/nmlib.h"
#include "../platform/px.h"
#include "internal.h"
#include "tr.h"

namespace idx {

// menubg is one colour at one alpha, so what its blend makes of each value
// of each channel fits in a table: the same pixels as blitting it, at a
// fraction of the cost. kept only when the tables reproduce the blit over
// every value of every channel; otherwise the band is blitted. the tables
// are core.band's; this makes them, and gives the format they are for or 0
static Uint32 flatband() {
  auto& tab = core.band.tab;
  auto& sh = core.band.sh;
  const SDL_PixelFormat* f = screen->format;
  if (f->BytesPerPixel != 4 || f->Rloss || f->Gloss || f->Bloss || f->Rmask != 0xffu << f->Rshift ||
      f->Gmask != 0xffu << f->Gshift || f->Bmask != 0xffu << f->Bshift)
    return 0;
  surf_ptr t1(SDL_CreateRGBSurfaceWithFormat(0, 256, BANDH, 32, f->format));
  surf_ptr t2(SDL_CreateRGBSurfaceWithFormat(0, 256, BANDH, 32, f->format));
  if (!t1 || !t2 || SDL_MUSTLOCK(t1.get())) return 0;
  auto at = [](SDL_Surface* s, int x, int y) -> Uint32& {
    return reinterpret_cast<Uint32*>(px::row(s, y))[x];
  };
  sh[0] = f->Rshift, sh[1] = f->Gshift, sh[2] = f->Bshift, sh[3] = 0;
  while ((0xffu << sh[3]) & (f->Rmask | f->Gmask | f->Bmask)) sh[3] += 8;
  // a ramp of every byte, blended by SDL, read back into the tables
  for (int x = 0; x < 256; x++) at(t1.get(), x, 0) = Uint32(x) * 0x01010101u;
  SDL_BlitSurface(menubg.get(), nullptr, t1.get(), nullptr);
  for (int c = 0; c < 4; c++)
    for (int x = 0; x < 256; x++) tab[c][x] = at(t1.get(), x, 0) & (0xffu << sh[c]);
  // every value of every byte: the tables against the blit
  for (int y = 0; y < BANDH; y++)
    for (int x = 0; x < 256; x++)
      at(t1.get(), x, y) = Uint32(x) << sh[0] | Uint32(y) << sh[1] | Uint32(x ^ (y + 116)) << sh[2] |
                           Uint32((x + y) & 255) << sh[3];
  SDL_BlitSurface(t1.get(), nullptr, t2.get(), nullptr);
  SDL_BlitSurface(menubg.get(), nullptr, t1.get(), nullptr);
  for (int y = 0; y < BANDH; y++)
    for (int x = 0; x < 256; x++) {
      const Uint32 v = at(t2.get(), x, y);
      Uint32 o = 0;
      for (int c = 0; c < 4; c++) o |= tab[c][(v >> sh[c]) & 255];
      if (o != at(t1.get(), x, y)) return 0;
    }
  return f->format;
}

// the blit's pixel for v, through the tables
static inline Uint32 blended(Uint32 v) {
  const auto& tab = core.band.tab;
  const auto& sh = core.band.sh;
  return tab[0][(v >> sh[0]) & 255] | tab[1][(v >> sh[1]) & 255] | tab[2][(v >> sh[2]) & 255] |
         tab[3][(v >> sh[3]) & 255];
}

// the band laid in advance: the scene draws the band's rows in the blend's
// colours, and status() lays no band over them. every primitive writes its
// colour without blending, so that is the band laid afterwards, at no cost.
// the tables must hold for the screen as it is, its clip at the corner
void underband(std::initializer_list<under> cols) {
  const SDL_Rect& cr = screen->clip_rect;
  const bool pre = !lateband && !plainband && core.band.flat && screen->format->format == core.band.flat &&
                   cr.x == 0 && cr.y == 0 && !SDL_MUSTLOCK(screen);
  for (const under& u : cols) {
    u.v[0] = SDL_MapRGBA(screen->format, u.c.r, u.c.g, u.c.b, u.c.a);
    u.v[1] = pre ? blended(u.v[0]) : u.v[0];
  }
  if (pre) core.band.pre = screen;
}

// the tables as a multiply-add per channel, (v * lm + lk) >> 8, kept only
// when it gives every table entry exactly (1), else 0. why: SSE2 has no
// gather, so sixteen pixels of mixed colours cannot be looked up in the
// tables at once; but a blend of one colour at one alpha is linear in the
// value under it, and a multiply-add in 16-bit lanes is what SSE2 does
// eight at a time. the pixels stay the blit's either way
static int fitband() {
  const auto& tab = core.band.tab;
  const auto& sh = core.band.sh;
  auto& lm = core.band.lm;
  auto& lk = core.band.lk;
  for (int c = 0; c < 4; c++) {
    const int byte = sh[c] / 8;
    bool found = false;
    for (int m = 0; m <= 256 && !found; m++) {
      long long klo = 0, khi = 65535;
      for (int v = 0; v < 256; v++) {
        const long long o = (tab[c][v] >> sh[c]) & 255;
        klo = std::max(klo, o * 256 - 1LL * v * m);
        khi = std::min(khi, o * 256 + 255 - 1LL * v * m);
      }
      if (klo <= khi && 255LL * m + klo <= 65535) lm[byte] = Uint16(m), lk[byte] = Uint16(klo), found = true;
    }
    if (!found) return 0;
  }
  for (int c = 0; c < 4; c++) // the fit, read back
    for (int v = 0; v < 256; v++) {
      const int byte = sh[c] / 8;
      if (((v * lm[byte] + lk[byte]) >> 8) != int((tab[c][v] >> sh[c]) & 255)) return 0;
    }
  return 1;
}

// the band over what the frame drew: the blit's pixels, through the tables.
// under the band lie long runs of one colour (the black ground, a grid
// ring's white, a segment's green), so a pixel equal to the one before takes
// the blend found for that one: sixteen at a time while the run lasts; a
// block of mixed colours through the tables' fit when they have one, else
// the tables one pixel at a time
static void blendband() {
  const SDL_Rect& cr = screen->clip_rect;
  const int w = std::min(cr.x + cr.w, SCREENSIZE[0]), h = std::min(cr.y + cr.h, BANDH);
  if (cr.x != 0 || cr.y != 0 || SDL_MUSTLOCK(screen)) {
    SDL_BlitSurface(menubg.get(), nullptr, screen, nullptr);
    return;
  }
  const px::rows rows(screen);
  if (plainband) {
    for (int y = 0; y < h; y++) {
      Uint32* p = reinterpret_cast<Uint32*>(rows[y]);
      for (int x = 0; x < w; x++) p[x] = blended(p[x]);
    }
    return;
  }
  for (int y = 0; y < h; y++) {
    Uint32* p = reinterpret_cast<Uint32*>(rows[y]);
    Uint32 v = p[0], o = blended(v);
    int x = 0;
    while (x < w) {
      // the run of v from x, sixteen at a time. SSE2 because every x86-64
      // processor has it: no choice at run time, as gfx makes for wider ones
#ifdef __SSE2__
      __m128i vv = _mm_set1_epi32(int(v)), oo = _mm_set1_epi32(int(o));
      for (; x + 16 <= w; x += 16) {
        __m128i* q = reinterpret_cast<__m128i*>(p + x);
        const __m128i a = _mm_loadu_si128(q), b = _mm_loadu_si128(q + 1), c = _mm_loadu_si128(q + 2),
                      d = _mm_loadu_si128(q + 3);
        const __m128i e = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(a, vv), _mm_cmpeq_epi32(b, vv)),
                                        _mm_and_si128(_mm_cmpeq_epi32(c, vv), _mm_cmpeq_epi32(d, vv)));
        if (_mm_movemask_epi8(e) == 0xffff) {
          _mm_storeu_si128(q, oo), _mm_storeu_si128(q + 1, oo), _mm_storeu_si128(q + 2, oo), _mm_storeu_si128(q + 3, oo);
          continue;
        }
        if (!core.band.linear) break;
        // not one colour: the sixteen blended by the fit
        const Uint16 *lm = core.band.lm, *lk = core.band.lk;
        const __m128i z = _mm_setzero_si128(), mv = _mm_setr_epi16(lm[0], lm[1], lm[2], lm[3], lm[0], lm[1], lm[2], lm[3]),
                      kv = _mm_setr_epi16(lk[0], lk[1], lk[2], lk[3], lk[0], lk[1], lk[2], lk[3]);
        auto mix = [&](__m128i u) {
          const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(u, z), mv), kv), 8);
          const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(u, z), mv), kv), 8);
          return _mm_packus_epi16(lo, hi);
        };
        const Uint32 u = p[x + 15]; // the run goes on from the last of them
        _mm_storeu_si128(q, mix(a)), _mm_storeu_si128(q + 1, mix(b)), _mm_storeu_si128(q + 2, mix(c)),
            _mm_storeu_si128(q + 3, mix(d));
        if (u != v) v = u, o = blended(u);
        vv = _mm_set1_epi32(int(v)), oo = _mm_set1_epi32(int(o));
      }
#else
      const std::uint64_t v2 = std::uint64_t(v) << 32 | v, o2 = std::uint64_t(o) << 32 | o;
      for (; x + 16 <= w; x += 16) {
        std::uint64_t q[8];
        std::memcpy(q, p + x, 64);
        std::uint64_t d = 0;
        for (int i = 0; i < 8; i++) d |= q[i] ^ v2;
        if (d) break;
        for (int i = 0; i < 8; i++) q[i] = o2;
        std::memcpy(p + x, q, 64);
      }
#endif
      // up to the next sixteen, one by one
      for (const int e = std::min(x + 16, w); x < e; x++) {
        const Uint32 u = p[x];
        if (u != v) v = u, o = blended(u);
        p[x] = o;
      }
    }
  }
}

void bandtables() {
  core.band.flat = flatband();
  core.band.linear = core.band.flat ? fitband() : 0;
}

// the status band
// kaizodo (resolution): kaizodo_zero the grid's size in points ("4x6"),
// kaizodo_t the size in pixels an export made now would have ("50x70")
std::string kaizodo_zero, kaizodo_t;

// the shortest text that reads back as v, with a decimal point: 1.0, 2.5
static std::string numtext(double v) {
  char b[32];
  for (int p = 1; p <= 17; p++) {
    std::snprintf(b, sizeof b, "%.*g", p, v);
    if (std::strtod(b, nullptr) == v) break;
  }
  std::string s = b;
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

const std::array<btext, 14>& bandtexts() {
  // at size 20 a cell is 15 px: the runs of spaces line the columns up.
  // made once; each frame only the values are written in, into their own
  // strings, so drawing the band allocates nothing
  static std::array<btext, 14> t{{
      {"Esc   リセット", 20, 10, 10},
      {"Space 制御点追加 / Space+Shift 削除", 20, 10, 30},
      {"B       PNGとして保存する(BB)", 20, 10, 50},
      {"B+Shift PNGとして保存する(透過)", 20, 10, 70},
      {"W     線太さ調整", 20, 10, 90},
      {"S     出力画像解像度倍率変更", 20, 10, 110},
      {"線太さ", 20, 400, 90},
      {"解像度倍率  x", 20, 400, 110},
      {"", 20, 500, 90},  // senpx
      {"", 20, 520, 110}, // pxx, right after the label's x
      {"", 20, 700, 110}, // kaizodo_t
      {"", 20, 700, 90},  // kaizodo_zero
      {"version", 20, 1200, 90},
      {numtext(VERSION), 25, 1250, 110},
  }};
  t[8].text = std::to_string(senpx);
  t[9].text = std::to_string(pxx);
  t[10].text = kaizodo_t;
  t[11].text = kaizodo_zero;
  return t;
}

void status() {
  kaizodo_zero = std::to_string(editor_x) + "x" + std::to_string(editor_y);
  kaizodo_t = std::to_string(exportw()) + "x" + std::to_string(exporth());
  const SDL_Surface* pre = core.band.pre; // the scene drew the band's rows in the blend's colours
  core.band.pre = nullptr;
  if (!screen) return; // the window's surface is being fetched again
  if (pre != screen) {
    if (core.band.flat && screen->format->format == core.band.flat)
      blendband();
    else
      SDL_BlitSurface(menubg.get(), nullptr, screen, nullptr);
  }
  // the library's failure is said once, and the frames go on without the texts
  try {
    for (const btext& t : bandtexts()) nm::mojihyo(t.text, screen, nm::col{255, 255, 255}, t.size, t.x, t.y);
  } catch (const std::exception& e) {
    if (core.band.why.empty() && !core.band.inpanel)
      std::fprintf(stderr, _("mirutera: cannot draw the status band: %s\n"), e.what());
    core.band.why = e.what();
    return;
  }
  core.band.why.clear();
}

} // namespace idx

/*
 * Turns an SDL surface into an RGBA PNG through libpng, converting one row at a time into a
 * scratch buffer and passing the compressed bytes to the caller's sink. write owns the message,
 * the buffer and the surface lock; encode only borrows them, since a libpng error jumps back into
 * encode without running destructors. A refused write takes the same path: on_write raises a
 * libpng error, on_error keeps its text, and write returns it.
 */
#include "pngw.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "px.h"

namespace pngw {

// the Up filter turns a row equal to the one above into zeros, and Z_RLE looks only for runs of
// one byte, which such rows are
const opts DEFAULT{PNG_FILTER_UP, 1, Z_RLE};

namespace {
struct st {
  sink out;
  void* ctx;
  std::string* err;
};
} // namespace

static void on_error(png_structp p, png_const_charp msg) {
  auto* s = static_cast<st*>(png_get_error_ptr(p));
  // the first message wins; the jump must follow, as libpng expects its error handler not to
  // return
  if (s->err->empty()) *s->err = msg;
  png_longjmp(p, 1);
}
static void on_warning(png_structp, png_const_charp) {}
static void on_write(png_structp p, png_bytep data, png_size_t n) {
  auto* s = static_cast<st*>(png_get_io_ptr(p));
  if (!s->out(s->ctx, data, n)) png_error(p, "the bytes could not be written");
}
// needed though empty: given a null flush callback, libpng uses its own, which takes the io
// pointer for a FILE
static void on_flush(png_structp) {}

// one row as R, G, B, A bytes
static void row(SDL_Surface* s, int y, bool keyed, Uint32 key, png_bytep dst) {
  const Uint8* src = px::row(s, y);
  if (s->format->format == SDL_PIXELFORMAT_RGBA32) {
    std::memcpy(dst, src, size_t(s->w) * 4);
    if (keyed)
      for (int x = 0; x < s->w; x++)
        if (px::get<4>(src + x * 4) == key) dst[x * 4 + 3] = 0;
    return;
  }
  px::bpp(s, [&](auto n) {
    constexpr int N = decltype(n)::v;
    for (int x = 0; x < s->w; x++) {
      // v stays in the surface's own format, as the colour key does, so the two compare without
      // conversion
      const Uint32 v = px::get<N>(src + x * N);
      Uint8* d = dst + x * 4;
      SDL_GetRGBA(v, s->format, d, d + 1, d + 2, d + 3);
      if (keyed && v == key) d[3] = 0;
    }
  });
}

// libpng reports errors by longjmp: keep this frame free of objects that
// need destroying and hand everything in from the caller
static bool encode(SDL_Surface* s, st* state, png_bytep scratch, const opts& o) {
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, state, on_error, on_warning);
  if (!p) {
    *state->err = "cannot start libpng";
    return false;
  }
  png_infop info = png_create_info_struct(p);
  // a libpng error further down comes back here with setjmp non-zero; p and info are set before it
  // and not changed in between, so both still hold
  if (!info || setjmp(png_jmpbuf(p))) {
    png_destroy_write_struct(&p, info ? &info : nullptr);
    if (state->err->empty()) *state->err = "cannot start libpng";
    return false;
  }
  png_set_write_fn(p, state, on_write, on_flush);
  png_set_user_limits(p, 0x7fffffff, 0x7fffffff); // PNG's own, not libpng's million
  png_set_IHDR(p, info, png_uint_32(s->w), png_uint_32(s->h), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(p, PNG_FILTER_TYPE_BASE, o.filter);
  png_set_compression_level(p, o.level);
  png_set_compression_strategy(p, o.strategy);
  png_set_compression_buffer_size(p, 1 << 18); // fewer, larger writes
  png_write_info(p, info);
  Uint32 key = 0;
  const bool keyed = SDL_GetColorKey(s, &key) == 0;
  for (int y = 0; y < s->h; y++) {
    row(s, y, keyed, key, scratch);
    png_write_row(p, scratch);
  }
  png_write_end(p, info);
  png_destroy_write_struct(&p, &info);
  return true;
}

failure write(SDL_Surface* s, sink out, void* ctx, const opts& o) {
  if (!s || s->w <= 0 || s->h <= 0) return "no image to write";
  std::string err;
  std::vector<png_byte> scratch(size_t(s->w) * 4);
  st state{out, ctx, &err};
  px::lock lk(s);
  if (!lk.ok) return lk.why;
  if (encode(s, &state, scratch.data(), o)) return std::nullopt;
  return err.empty() ? "the bytes could not be written" : err;
}

} // namespace pngw

// pngpix FILE [=WxH] [X Y RRGGBB[AA]]...: checks a picture's size and pixel
// colours (alpha too when eight digits are given). prints one line per
// mismatch and exits 1 if there was any; 2 if it cannot read. the picture is
// read row by row with libpng, to its end (every CRC and the stream's
// checksum), so a huge export needs no memory of its size.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

struct want {
  long x, y;
  bool alpha;
  unsigned long v;
};

static void on_error(png_structp p, png_const_charp msg) {
  std::fprintf(stderr, "pngpix: %s\n", msg);
  png_longjmp(p, 1);
}

int main(int argc, char** argv) {
  int i = 2;
  static int bad = 0; // static: kept across the longjmp
  long ww = -1, wh = -1;
  if (argc > 2 && argv[2][0] == '=') {
    if (std::sscanf(argv[2], "=%ldx%ld", &ww, &wh) != 2) ww = -2;
    i = 3;
  }
  if (argc < 2 || ww == -2 || (argc - i) % 3 != 0) {
    std::fprintf(stderr, "usage: pngpix FILE [=WxH] [X Y RRGGBB[AA]]...\n");
    return 2;
  }
  std::vector<want> ws;
  for (; i + 2 < argc; i += 3)
    ws.push_back({std::atol(argv[i]), std::atol(argv[i + 1]), std::strlen(argv[i + 2]) == 8,
                  std::strtoul(argv[i + 2], nullptr, 16)});
  FILE* f = std::fopen(argv[1], "rb");
  if (!f) {
    std::perror(argv[1]);
    return 2;
  }
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, nullptr);
  png_infop info = png_create_info_struct(p);
  static std::vector<png_byte> row; // outside the longjmp's frame
  if (setjmp(png_jmpbuf(p))) {
    std::fprintf(stderr, "pngpix: %s: cannot read\n", argv[1]);
    return 2;
  }
  png_set_user_limits(p, 0x7fffffff, 0x7fffffff);
  png_init_io(p, f);
  png_read_info(p, info);
  // one known layout, whatever the file stored: 8-bit RGBA
  png_set_expand(p);
  png_set_strip_16(p);
  png_set_gray_to_rgb(p);
  png_set_filler(p, 0xff, PNG_FILLER_AFTER);
  png_read_update_info(p, info);
  const long w = long(png_get_image_width(p, info)), h = long(png_get_image_height(p, info));
  if (png_get_interlace_type(p, info) != PNG_INTERLACE_NONE) {
    std::fprintf(stderr, "pngpix: interlaced pictures are not read\n");
    return 2;
  }
  if (ww >= 0 && (w != ww || h != wh)) {
    std::printf("  size %ldx%ld, want %ldx%ld\n", w, h, ww, wh);
    bad = 1;
  }
  for (const want& q : ws)
    if (q.x < 0 || q.y < 0 || q.x >= w || q.y >= h) {
      std::printf("  (%ld,%ld): outside the %ldx%ld picture\n", q.x, q.y, w, h);
      bad = 1;
    }
  row.resize(png_get_rowbytes(p, info));
  for (long y = 0; y < h; y++) {
    png_read_row(p, row.data(), nullptr);
    for (const want& q : ws) {
      if (q.y != y || q.x >= w) continue;
      const png_byte* c = &row[size_t(q.x) * 4];
      unsigned long got = (unsigned long)c[0] << 16 | (unsigned long)c[1] << 8 | c[2];
      if (q.alpha) got = got << 8 | c[3];
      if (got != q.v) {
        std::printf("  (%ld,%ld): want %0*lx, got %0*lx\n", q.x, q.y, q.alpha ? 8 : 6, q.v, q.alpha ? 8 : 6, got);
        bad = 1;
      }
    }
  }
  png_read_end(p, nullptr);
  png_destroy_read_struct(&p, &info, nullptr);
  std::fclose(f);
  if (ww == -1 && ws.empty()) std::printf("%ldx%ld\n", w, h); // asked for nothing: says the size
  return bad;
}

// pngzoom SHOT X Y W H REF [RX RY [LW LH]]: whether the rect W x H at (X, Y)
// of the screenshot SHOT shows the picture REF (its 1366x768 part at
// (RX, RY), the whole of it unless given) scaled to W x H as the window
// shows it: larger by nearest neighbour at pixel centres (at an integer
// factor every k x k block one colour, REF's pixel), smaller by the mean of
// the pixels under each, weighted by the area shared, rounded to the
// nearest. LW x LH: the picture was scaled to that size first and then each
// of those pixels shown as a whole block (a compositor's output scale).
// prints the mismatches (the first 20 and a count), exits 1 if there was
// any, 2 if a picture cannot be read
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

struct img {
  long w = 0, h = 0;
  std::vector<unsigned char> px; // RGB
  unsigned long at(long x, long y) const {
    const unsigned char* c = &px[size_t(y * w + x) * 3];
    return (unsigned long)c[0] << 16 | (unsigned long)c[1] << 8 | c[2];
  }
};

static bool load(const char* name, img& m) {
  png_image p{};
  p.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&p, name)) {
    std::fprintf(stderr, "pngzoom: %s: %s\n", name, p.message);
    return false;
  }
  p.format = PNG_FORMAT_RGB;
  m.w = p.width, m.h = p.height;
  m.px.resize(PNG_IMAGE_SIZE(p));
  if (!png_image_finish_read(&p, nullptr, m.px.data(), 0, nullptr)) {
    std::fprintf(stderr, "pngzoom: %s: %s\n", name, p.message);
    return false;
  }
  return true;
}

// the source index under the centre of destination index i, n over m
static long centre(long i, long n, long m) {
  const long v = (2 * i + 1) * m / (2 * n);
  return v < m ? v : m - 1;
}

int main(int argc, char** argv) {
  if (argc != 7 && argc != 9 && argc != 11) {
    std::fprintf(stderr, "usage: pngzoom SHOT X Y W H REF [RX RY [LW LH]]\n");
    return 2;
  }
  const long x = std::atol(argv[2]), y = std::atol(argv[3]), w = std::atol(argv[4]), h = std::atol(argv[5]);
  const long rx = argc > 7 ? std::atol(argv[7]) : 0, ry = argc > 7 ? std::atol(argv[8]) : 0;
  const long lw = argc > 9 ? std::atol(argv[9]) : w, lh = argc > 9 ? std::atol(argv[10]) : h;
  const long PW = 1366, PH = 768;
  img s, r;
  if (!load(argv[1], s) || !load(argv[6], r)) return 2;
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > s.w || y + h > s.h) {
    std::printf("  the rect %ldx%ld+%ld+%ld is not inside the %ldx%ld screenshot\n", w, h, x, y, s.w, s.h);
    return 1;
  }
  if (rx < 0 || ry < 0 || rx + PW > r.w || ry + PH > r.h) {
    std::printf("  the reference %ldx%ld has no 1366x768 picture at (%ld,%ld)\n", r.w, r.h, rx, ry);
    return 1;
  }
  if (lw <= 0 || lh <= 0 || w % lw || h % lh) {
    std::printf("  %ldx%ld is not whole blocks of %ldx%ld\n", w, h, lw, lh);
    return 1;
  }
  // the picture at LW x LH, worked out pixel by pixel
  std::vector<unsigned long> pic(size_t(lw * lh));
  const bool smaller = lw < PW || lh < PH;
  for (long j = 0; j < lh; j++)
    for (long i = 0; i < lw; i++) {
      if (!smaller) {
        pic[size_t(j * lw + i)] = r.at(rx + centre(i, lw, PW), ry + centre(j, lh, PH));
        continue;
      }
      // source pixel (u, v) covers [u*lw, (u+1)*lw) x [v*lh, (v+1)*lh), this
      // one [i*PW, (i+1)*PW) x [j*PH, (j+1)*PH), all in 1/(lw*lh) units
      unsigned long long sum[3] = {0, 0, 0};
      for (long v = j * PH / lh; v * lh < (j + 1) * PH; v++)
        for (long u = i * PW / lw; u * lw < (i + 1) * PW; u++) {
          const long ox = std::min((i + 1) * PW, (u + 1) * lw) - std::max(i * PW, u * lw);
          const long oy = std::min((j + 1) * PH, (v + 1) * lh) - std::max(j * PH, v * lh);
          if (ox <= 0 || oy <= 0) continue;
          const unsigned long c = r.at(rx + u, ry + v);
          for (int k = 0; k < 3; k++) sum[k] += (unsigned long long)(ox * oy) * (c >> (16 - 8 * k) & 255);
        }
      const unsigned long long all = (unsigned long long)PW * PH;
      unsigned long c = 0;
      for (int k = 0; k < 3; k++) c = c << 8 | (unsigned long)((sum[k] + all / 2) / all);
      pic[size_t(j * lw + i)] = c;
    }
  const long bx = w / lw, by = h / lh;
  long bad = 0;
  for (long j = 0; j < h; j++)
    for (long i = 0; i < w; i++) {
      const unsigned long want = pic[size_t((j / by) * lw + i / bx)], got = s.at(x + i, y + j);
      if (want == got) continue;
      if (bad++ < 20)
        std::printf("  (%ld,%ld) in the rect: %06lx, want %06lx (the scaled picture's (%ld,%ld))\n", i, j, got, want,
                    i / bx, j / by);
    }
  if (bad) std::printf("  %ld of %ld pixels differ\n", bad, w * h);
  return bad ? 1 : 0;
}

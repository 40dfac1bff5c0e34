// PNG encoder for images made row by row: the rows are asked for in pieces
// on worker threads, each piece filtered and deflated on its own (by zrow's
// coder for such rows) and ended byte-aligned as by a sync flush, and the pieces joined in order into one zlib stream
// (the checksum by adler32_combine). memory is a few pieces, whatever the
// image's size; the bytes are the same for any thread count. like stb's
// writer it hands its bytes to a sink.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "base.h"
#include "older.h"

namespace pngband {
// pixels [x0, x1) of row y as R, G, B, A bytes; called from several threads
// at once
using rows_fn = std::function<void(int y, int x0, int x1, std::uint8_t* rgba)>;
// called often on the calling thread with the share written so far (0..1);
// false stops the encoding
using tick_fn = std::function<bool(double done)>;

constexpr long long MAXSIDE = 0x7fffffff; // PNG's own limit on a side

// the image into out, threads 0: one per core. fails with why the image
// is not whole ("stopped" after a tick said so; the words of a row or tick
// that threw). nothing thrown leaves it
[[nodiscard]] failure write(int w, int h, const rows_fn& rows, sink out, void* ctx, const tick_fn& tick,
                            int threads = 0);

// raw bytes a piece aims at; tests make it small to cut small images often
OLDER(size_t, piece, 1 << 21);
// true: every filtered byte through zlib's deflate instead of zrow's coder
// (the benchmark compares the two)
OLDER(bool, zlibcoder, false);

// the cores this process may run on
int cores();
// the worker threads write() takes for a w x h image: threads (0: one per
// core), fewer under an address-space limit (RLIMIT_AS), as many as fit
int workers(int w, int h, int threads = 0);

// the smallest file an image of w x h can become: deflate packs at most
// 1032 bytes into one
long long minsize(long long w, long long h);

} // namespace pngband

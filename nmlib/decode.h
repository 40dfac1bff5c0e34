// the confined decoders: images and music are decoded by a helper program
// (mirutera-decode, see platform/confine.h) in its sandbox, with limits on
// time and memory, so a file that crashes, hangs or bloats the system
// decoders is refused with a reason, and nothing it makes them do reaches
// this process. the caller only opens the file and hands it over
#pragma once
#include <SDL.h>

#include <cstdint>
#include <string>

#include "confine.h"
#include "sdlptr.h"

namespace nm::dec {

// the helper as the library calls it: installed where the build says,
// MIRUTERA_DECODER naming another (the build tree's, in tests), its answer
// files "mirutera-answer"
extern const confine::names names;

// seconds of wall time per call and megabytes of decoded image (checked
// by the caller), also the largest file read
void limits(double seconds, double megabytes);
// filename decoded by SDL_image and converted to fmt in the helper; fails
// as iload, with the header's size checked against the limit first
surf_ptr image(const std::string& filename, Uint32 fmt);

// a descriptor the caller owns: closed with it
struct fd_own {
  int fd = -1;
  fd_own() = default;
  explicit fd_own(int f) : fd(f) {}
  fd_own(fd_own&& o) noexcept : fd(o.fd) { o.fd = -1; }
  fd_own& operator=(fd_own&& o) noexcept;
  ~fd_own();
};
// path opened for a helper to read: a regular file within the limit,
// opened without waiting (a FIFO or device is refused, not waited on).
// fails as fn
fd_own openin(const char* fn, const std::string& path);
// n bytes as a descriptor for a helper to read, sealed unless more are to
// be added (memput) before memseal; fails as fn
fd_own memin(const char* fn, const void* p, std::size_t n, bool seal = true);
void memput(const char* fn, const fd_own& f, const void* p, std::size_t n);
void memseal(const fd_own& f);
// the largest file or stream handed over, in bytes
std::uint64_t incap();

// the piece in `in` decoded and played plays times (as the mixer counts,
// -1: without end) by a helper; its samples come to this mixer as a
// stream of plain PCM. fails as fn
mus_ptr music(const char* fn, int in, int plays);

// what the image helper writes to its answer file: this, the palette's
// colours, then the rows
struct im_wire {
  Uint32 fmt, key;
  Sint32 w, h, blend, ncol;
  Uint8 haskey, rle, cm[3], am;
};

} // namespace nm::dec

// the confined decoders: images and music are first decoded in a child
// process (this program started again, see platform/confine.h) with limits
// on time and memory, so a file that crashes, hangs or bloats the system
// decoders is refused with a reason. the child's side (the jobs) lives in
// decode.cpp too, registered when the program starts
#pragma once
#include <SDL.h>

#include <string>
#include <vector>

#include "sdlptr.h"

namespace nm::dec {

// seconds of wall time per call and megabytes of decoded image (checked
// by the caller)
void limits(double seconds, double megabytes);
// filename decoded by SDL_image and converted to fmt in the child; fails
// as iload, with the header's size checked against the limit first
surf_ptr image(const std::string& filename, Uint32 fmt);
// the piece loaded and its first seconds rendered in the child, plays as
// the mixer counts them (-1: without end); fails as fn
void music(const char* fn, const std::vector<Uint8>& bytes, int plays);

} // namespace nm::dec
